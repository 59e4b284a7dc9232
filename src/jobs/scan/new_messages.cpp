#include "jobs/scan/new_messages.hpp"

#include <algorithm>
#include <span>

#include "jobs/scan/batch_writer.hpp"
#include "jobs/scan/fetch_resilient.hpp"

namespace jobs {
namespace {

// Full fetches sent together: a distant server then costs one round trip per group, not per batch.
constexpr std::size_t kBatchesInFlight = 8;

using Batches = std::span<const std::vector<std::uint32_t>>;

// What ended the fetching of a folder: the error, and what its batch had counted until then.
struct FetchFailure {
  util::Error error;
  ScanSummary counts;
};

// A group whose pipelined fetch failed is taken as a failed fetch of its first batch: a new
// session, then each batch read on its own.
std::optional<FetchFailure> fetch_one_by_one(ScanRun& run, const FolderName& folder, Batches group,
                                             BatchWriter& writer) {
  if (auto r = reconnect(run.conn, run.account, folder.raw); !r) return FetchFailure{r.error(), {}};
  for (const auto& uids : group) {
    if (run.cancel.load() || writer.stopped()) return std::nullopt;
    FetchedBatch batch;
    auto rows = fetch_resilient(run.conn, run.account, folder, uids, batch.counts);
    if (!rows) return FetchFailure{rows.error(), std::move(batch.counts)};
    batch.rows = std::move(*rows);
    writer.push(std::move(batch));
  }
  return std::nullopt;
}

// The batches of `group` with their full fetches in flight together; each batch's responses are
// left for the writer to decode, what the server left out is read light here.
std::optional<FetchFailure> fetch_group(ScanRun& run, const FolderName& folder, Batches group,
                                        BatchWriter& writer) {
  auto fetched = run.conn.fetch_summaries(group);
  if (!fetched) return fetch_one_by_one(run, folder, group, writer);

  // One response per asked UID (repeats merged, foreign ones dropped), sorted out by batch: the
  // batches hold ascending runs of the folder's new UIDs.
  std::shared_ptr<const imap_src::ReplyBuffer> buffer(std::move(fetched->buffer));
  std::vector<FetchedBatch> batches(group.size());
  std::vector<std::uint32_t> firsts;
  for (const auto& uids : group) firsts.push_back(uids.front());
  for (auto& m : fetched->messages) {
    const auto at = std::upper_bound(firsts.begin(), firsts.end(), *m.uid) - firsts.begin() - 1;
    batches[static_cast<std::size_t>(at)].full.push_back(std::move(m));
  }
  for (std::size_t i = 0; i < group.size(); ++i) {
    FetchedBatch& batch = batches[i];
    batch.buffer = buffer;
    auto light =
        read_light(run.conn, run.account, folder.raw, missing_uids(group[i], batch.full), batch.counts);
    if (!light) return FetchFailure{light.error(), std::move(batch.counts)};
    batch.rows = std::move(*light);
    batch.counts.partial += unread_structures(batch.full);
    writer.push(std::move(batch));
  }
  return std::nullopt;
}

}  // namespace

util::Result<void> fetch_new_messages(ScanRun& run, const FolderName& folder,
                                      const std::vector<std::uint32_t>& uids, std::string_view detail) {
  std::vector<std::vector<std::uint32_t>> batches;
  for (std::size_t at = 0; at < uids.size(); at += kBatchSize)
    batches.emplace_back(uids.begin() + static_cast<std::ptrdiff_t>(at),
                         uids.begin() + static_cast<std::ptrdiff_t>(std::min(uids.size(), at + kBatchSize)));
  const std::uint64_t total = uids.size();
  BatchWriter writer(
      {run.db, run.sink, run.account.id, folder.raw}, run.cancel, run.summary, [&](std::size_t committed) {
        run.progress("mensagens", std::min<std::uint64_t>(total, committed * kBatchSize), total, detail);
      });
  std::optional<FetchFailure> failure;
  for (std::size_t at = 0; at < batches.size() && !failure; at += kBatchesInFlight) {
    if (run.cancel.load() || writer.stopped()) break;
    failure = fetch_group(
        run, folder, Batches(batches).subspan(at, std::min(kBatchesInFlight, batches.size() - at)), writer);
  }
  // A failed write comes before any fetch that followed it.
  if (auto written = writer.finish()) return util::fail(*written);
  if (failure) {
    add_counts(run.summary, std::move(failure->counts));
    return util::fail(failure->error);
  }
  return {};
}

}  // namespace jobs
