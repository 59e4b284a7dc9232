/*
 * Loads libcurl at run time and keeps its function pointers in one table for the whole process.
 * The first call to curl_lib opens the library, looks up each function and runs the global set-up;
 * later calls, and the handle deleters in the header, reuse that result.
 */
#include "util/curl_lib.hpp"

#include <dlfcn.h>

#include <optional>
#include <type_traits>

namespace util {

namespace {

// The soname of the libcurl the headers describe (ABI 4 since 2006).
constexpr const char* kSoname = "libcurl.so.4";

// Either `lib` is set, or `why` says what failed.
struct Opened {
  std::optional<CurlLib> lib;
  std::string why;
};

Opened open_curl() {
  Opened o;
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);  // never closed: handles outlive callers
  if (!handle) {
    const char* e = dlerror();
    o.why = e ? e : std::string("cannot open ") + kSoname;
    return o;
  }
  CurlLib l{};
  decltype(&curl_global_init) global_init = nullptr;
  // Stores one symbol with the type of its destination. The && chain below stops at the first
  // missing name, so `why` names that one.
  auto get = [&](auto& out, const char* name) {
    out = reinterpret_cast<std::remove_reference_t<decltype(out)>>(dlsym(handle, name));
    if (!out) o.why = std::string(kSoname) + " has no " + name;
    return out != nullptr;
  };
  if (!(get(global_init, "curl_global_init") && get(l.easy_init, "curl_easy_init") &&
        get(l.easy_setopt, "curl_easy_setopt") && get(l.easy_perform, "curl_easy_perform") &&
        get(l.easy_cleanup, "curl_easy_cleanup") && get(l.easy_strerror, "curl_easy_strerror") &&
        get(l.slist_append, "curl_slist_append") && get(l.slist_free_all, "curl_slist_free_all") &&
        get(l.url, "curl_url") && get(l.url_set, "curl_url_set") && get(l.url_get, "curl_url_get") &&
        get(l.url_cleanup, "curl_url_cleanup") && get(l.free_text, "curl_free")))
    return o;
  // Global set-up must succeed before the table is handed out, so callers needn't run it
  // themselves.
  if (CURLcode rc = global_init(CURL_GLOBAL_DEFAULT); rc != CURLE_OK) {
    o.why = std::string(kSoname) + " could not be set up (code " + std::to_string(rc) + ")";
    return o;
  }
  o.lib = l;
  return o;
}

}  // namespace

const CurlLib* curl_lib(std::string* why) {
  static const Opened opened = open_curl();  // once, thread-safe
  // A failure is remembered too: later calls report the same reason without trying again.
  if (!opened.lib && why) *why = opened.why;
  return opened.lib ? &*opened.lib : nullptr;
}

}  // namespace util
