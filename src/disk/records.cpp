/*
 * Turns the records into JSON objects, one to_json overload for each record type, nested from the
 * report down. list_json makes an array of a vector by calling the overload for its element type,
 * so a DiskReport carries its nodes, files, offenders and buckets, and an Offender its own files.
 * Times and volume sizes that may be absent go through util::json_or_null, so their keys are set
 * either way.
 */
#include "disk/records.hpp"

namespace disk {

namespace {

template <class T>
util::Json list_json(const std::vector<T>& items) {
  util::Json a = util::Json::array();
  // An empty vector gives an empty array, and the order of the items is kept.
  for (const auto& i : items) a.push_back(to_json(i));
  return a;
}

}  // namespace

util::Json to_json(const FileEntry& e) {
  util::Json j = util::Json::object();
  j["size"] = e.size;
  j["path"] = e.path;
  j["modified"] = util::json_or_null(e.modified);
  j["isDir"] = e.is_dir;
  return j;
}

util::Json to_json(const Node& n) {
  util::Json j = util::Json::object();
  j["path"] = n.path;
  j["name"] = n.name;
  j["isDir"] = n.is_dir;
  j["size"] = n.size;
  j["alloc"] = n.alloc;
  j["files"] = n.files;
  j["dirs"] = n.dirs;
  j["modified"] = util::json_or_null(n.modified);
  j["hasChildren"] = n.has_children;
  return j;
}

util::Json to_json(const Bucket& b) {
  util::Json j = util::Json::object();
  j["name"] = b.name;
  j["count"] = b.count;
  j["size"] = b.size;
  return j;
}

util::Json to_json(const Offender& o) {
  util::Json j = util::Json::object();
  j["kind"] = o.kind;
  j["label"] = o.label;
  j["hint"] = o.hint;
  j["size"] = o.size;
  j["count"] = o.count;
  j["paths"] = list_json(o.paths);
  return j;
}

util::Json to_json(const std::vector<Node>& nodes) { return list_json(nodes); }

util::Json to_json(const DiskReport& r) {
  util::Json j = util::Json::object();
  // Keys are spelled out apart from the field names (total_size becomes totalSize), so renaming a
  // field leaves the JSON unchanged.
  j["root"] = r.root;
  j["totalSize"] = r.total_size;
  j["totalAlloc"] = r.total_alloc;
  j["totalFiles"] = r.total_files;
  j["totalDirs"] = r.total_dirs;
  j["skipped"] = r.skipped;
  j["volumeTotal"] = util::json_or_null(r.volume_total);
  j["volumeFree"] = util::json_or_null(r.volume_free);
  j["children"] = list_json(r.children);
  j["largestFiles"] = list_json(r.largest_files);
  j["offenders"] = list_json(r.offenders);
  j["extensions"] = list_json(r.extensions);
  j["ages"] = list_json(r.ages);
  j["elapsedMs"] = r.elapsed_ms;
  return j;
}

}  // namespace disk
