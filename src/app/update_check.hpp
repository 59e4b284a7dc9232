#pragma once
// Asking the maker's update service whether a newer version is out.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "util/json.hpp"

namespace app {

struct UpdateInfo {
  std::string version;  // as the service wrote it
  std::string current;
  std::string url;  // the download page
  std::string notes;
};
util::Json to_json(const UpdateInfo& info);

struct UpdateSettings {
  std::string base;                          // scheme and host of the service
  std::string download_page;                 // UpdateInfo.url
  std::string current;                       // the running version
  std::chrono::milliseconds timeout{20000};  // the whole exchange

  // The settings this program was built with.
  static UpdateSettings from_build();
};

// Up to four numbers read from the digit runs of a version text.
std::vector<std::uint64_t> version_key(const std::string& text);

// The service's reply body read against the running version: an UpdateInfo only for a newer one.
std::optional<UpdateInfo> read_update_reply(const std::string& body, const UpdateSettings& settings);

// One GET to the service; every failure (address, connection, TLS, time-out, body) is none.
std::optional<UpdateInfo> check_update(const UpdateSettings& settings);

// The `check_update` command with these settings. It runs off the main thread so that a slow
// service never holds up the window.
Command check_update_command(UpdateSettings settings);

}  // namespace app
