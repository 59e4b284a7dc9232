#pragma once
// The tail the command handlers share: a call's failure, or its value as the interface's JSON;
// a query under the index's lock; a long job on copies of the state's handles.
#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/command_table.hpp"
#include "db/records.hpp"

namespace app {

template <class T>
struct is_list : std::false_type {};
template <class T>
struct is_list<std::vector<T>> : std::true_type {};

// The call's failure, or its value as JSON: null for none, an array for a list, the value's own
// to_json where it has one, else the value itself.
template <class T>
util::Result<util::Json> answer(const util::Result<T>& r) {
  if (!r) return util::fail(r.error());
  if constexpr (std::is_void_v<T>)
    return util::Json(nullptr);
  else if constexpr (is_list<T>::value)
    return db::to_json_list(*r);
  else if constexpr (requires { to_json(*r); })
    return to_json(*r);
  else
    return util::Json(*r);
}

// A query under the index's lock, held for the call only: the JSON is written after it.
template <class F>
util::Result<util::Json> query_index(CommandContext& c, F&& call) {
  return answer(c.state.db->with(std::forward<F>(call)));
}

// A long call given the index and the cancel flag: copies of the handles keep both alive for the
// whole run.
template <class F>
util::Result<util::Json> run_on_handles(CommandContext& c, F&& call) {
  std::shared_ptr<db::Locked> db = c.state.db;
  std::shared_ptr<std::atomic<bool>> cancel = c.state.cancel;
  return answer(std::forward<F>(call)(*db, *cancel));
}

}  // namespace app
