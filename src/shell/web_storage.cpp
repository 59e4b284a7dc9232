#include "shell/web_storage.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/platform_paths.hpp"

namespace shell {

namespace {

constexpr const char* kWebviewFolder = "/webview";
// Earlier builds let WebKit pick the folder: the data folder named after the program file.
constexpr const char* kEarlierFolder = "/molvara-mail";

// Moves the folder `earlier` to `now` when `now` does not exist and `earlier` is a folder (not a
// link); anything else leaves both as they are.
void carry_over(const std::string& earlier, const std::string& now) {
  struct stat st;
  if (::lstat(now.c_str(), &st) == 0 || errno != ENOENT) return;
  if (::lstat(earlier.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
  // A rename within one data folder: the storage is whole in one place or the other.
  if (::rename(earlier.c_str(), now.c_str()) != 0)
    std::fprintf(stderr, "molvara: a pasta %s ficou onde estava: %s\n", earlier.c_str(),
                 std::strerror(errno));
}

}  // namespace

WebKitWebContext* create_web_context() {
  auto home = app::home_folder();
  // Without a home the program stops at its setup; the window only needs a context until then.
  if (!home) return webkit_web_context_get_default();
  const std::string data = app::data_folder(*home) + kWebviewFolder;
  const std::string cache = app::cache_folder(*home) + kWebviewFolder;
  // The interface keeps its preferences (theme and the like) in local storage: an earlier
  // build's are moved over once, not left behind.
  if (app::create_private_folder(app::data_folder(*home)))
    carry_over(app::data_home(*home) + kEarlierFolder, data);
  for (const std::string& folder : {data, cache})
    if (auto made = app::create_private_folder(folder); !made)
      std::fprintf(stderr, "molvara: %s: %s\n", folder.c_str(), made.error().text().c_str());
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

}  // namespace shell
