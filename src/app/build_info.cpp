/*
 * Gives out the version, build time, platform and update addresses from macros fixed at compile
 * time. The preprocessor picks processor and system, and any other target stops the build. Each
 * text is a local static made on first call, so the returned reference stays valid while the
 * program runs.
 */
#include "app/build_info.hpp"

#include "app/build_stamp.hpp"  // generated: MOLVARA_BUILD_TS

#ifndef MOLVARA_VERSION
#error "MOLVARA_VERSION is set by src/app/CMakeLists.txt"
#endif

namespace app {

namespace {
#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#elif defined(__i386__)
constexpr const char* kArch = "x86";
#else
#error "unknown processor architecture"
#endif
#if defined(__linux__)
constexpr const char* kSystem = "linux";
#else
#error "this build targets Linux"
#endif
}  // namespace

const std::string& program_version() {
  static const std::string v = MOLVARA_VERSION;
  return v;
}

std::int64_t build_timestamp() { return MOLVARA_BUILD_TS; }

const std::string& platform_name() {
  // A 64-bit Arm build gives "linux aarch64".
  static const std::string p = std::string(kSystem) + " " + kArch;
  return p;
}

const std::string& update_base_address() {
  static const std::string b = MOLVARA_UPDATE_BASE;
  return b;
}

const std::string& download_page() {
  static const std::string d = MOLVARA_DOWNLOAD_PAGE;
  return d;
}

}  // namespace app
