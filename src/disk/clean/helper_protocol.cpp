/*
 * Writes requests and reports as a run of fields and reads them back. Records carry no length, so
 * a decoder must take the fields in the exact order its encoder writes them. Kept copies go before
 * the targets, since a target names its kept copy by position among those already read. A bad
 * request is rejected whole, while a bad report ends the list and leaves the ones before it.
 */
#include "disk/clean/helper_protocol.hpp"

#include <array>
#include <charconv>

#include "disk/clean/nul_fields.hpp"

namespace disk {

namespace {

// In the order of Outcome: encode uses the enum's value as the index and decode_reports casts the
// position back, so "recusado" at 2 is Refused. A new outcome needs its word at the same place.
constexpr std::array<std::string_view, 6> kOutcomes = {"apagado", "ausente", "recusado",
                                                       "falhou",  "reposto", "por repor"};
constexpr std::string_view kNoKept = "-";

}  // namespace

std::string encode(const AdminRequest& r) {
  std::string out;
  for (const KeptCopy& k : r.kept) {
    field(out, "K");
    field(out, k.path);
    field(out, k.size);
    field(out, k.id.dev);
    field(out, k.id.ino);
    field(out, digest_hex(k.digest));
  }
  for (const AdminTarget& t : r.targets) {
    field(out, "T");
    field(out, t.checked.real);
    field(out, t.checked.parent.dev);
    field(out, t.checked.parent.ino);
    field(out, t.checked.target.dev);
    field(out, t.checked.target.ino);
    // Empty: not a copy; "-": a copy that names no kept copy.
    field(out, t.keep ? std::to_string(*t.keep) : std::string(t.is_copy() ? kNoKept : ""));
    // The decoder expects these two fields exactly when the field before them is not empty.
    if (t.is_copy()) {
      field(out, t.size);
      field(out, digest_hex(t.digest));
    }
  }
  return out;
}

util::Result<AdminRequest> decode_request(std::string_view bytes) {
  AdminRequest r;
  Fields f{bytes};
  while (f.ok && !f.rest.empty()) {
    std::string_view kind = f.next();
    if (kind == "K") {
      KeptCopy k;
      k.path = std::string(f.next());
      k.size = f.number();
      k.id = f.id();
      k.digest = f.digest();
      r.kept.push_back(std::move(k));
    } else if (kind == "T") {
      AdminTarget t;
      t.checked.real = std::string(f.next());
      t.checked.parent = f.id();
      t.checked.target = f.id();
      std::string_view keep = f.next();
      if (!keep.empty()) {
        t.copy = true;
        if (keep != kNoKept) {
          std::size_t n = 0;
          auto [p, ec] = std::from_chars(keep.data(), keep.data() + keep.size(), n);
          // The whole field must be a number and point at a kept copy already read: with two of
          // them, "0" and "1" pass, "2" and "1x" do not.
          if (ec != std::errc() || p != keep.data() + keep.size() || n >= r.kept.size()) f.ok = false;
          t.keep = n;
        }
        t.size = f.number();
        t.digest = f.digest();
      }
      r.targets.push_back(std::move(t));
    } else {
      f.ok = false;
    }
  }
  // A failure inside a record only ends the loop; the half-filled entry it leaves in `r` is
  // dropped here.
  if (!f.ok) return util::fail("pedido ilegível");
  return r;
}

std::string encode(const TargetReport& r) {
  std::string out;
  field(out, r.index);
  field(out, kOutcomes[static_cast<std::size_t>(r.outcome)]);
  field(out, r.bytes);
  field(out, r.about ? 1 : 0);
  field(out, r.tail);
  return out;
}

std::vector<TargetReport> decode_reports(std::string_view bytes) {
  std::vector<TargetReport> out;
  Fields f{bytes};
  while (!f.rest.empty()) {
    TargetReport r;
    r.index = f.number();
    std::string_view word = f.next();
    r.bytes = f.number();
    const auto about = f.number();
    r.about = about == 1;
    r.tail = std::string(f.next());
    std::size_t k = 0;
    while (k < kOutcomes.size() && kOutcomes[k] != word) ++k;
    // A record cut short, an unknown word or an `about` over 1 ends the reading: without lengths,
    // the start of the next record cannot be found.
    if (!f.ok || k == kOutcomes.size() || about > 1) break;
    r.outcome = static_cast<Outcome>(k);
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace disk
