/*
 * Turns the result queue into the text of results.json and back. render_spool moves each result's
 * evidence bytes into a parallel list of base64 texts. decode_spool puts those texts back on the
 * evidence items by position. load_spool and save_spool read and write that text in the state
 * directory.
 */
#include "runner/result_spool.h"

#include "base/base64.h"
#include "base/record.h"
#include "platform/private_file.h"
#include "runner/state.h"

namespace mvd::runner {

namespace {

// The record form of a result leaves the evidence bytes out; the spool keeps them beside
// it, one base64 text per evidence item, in the items' order.
struct SpoolEntry {
  journey::RunResult result;
  std::vector<std::string> evidence_data;

  static constexpr auto record() {
    using base::field;
    return base::record("SpoolEntry", field("result", &SpoolEntry::result),
                        field("evidence_data", &SpoolEntry::evidence_data));
  }
};

struct SpoolFile {
  std::uint64_t dropped = 0;
  std::vector<SpoolEntry> results;

  static constexpr auto record() {
    using base::field;
    return base::record("SpoolFile", field("dropped", &SpoolFile::dropped), field("results", &SpoolFile::results));
  }
};

}  // namespace

std::string render_spool(const SpooledResults& spool) {
  SpoolFile file{spool.dropped, {}};
  file.results.reserve(spool.results.size());
  for (const auto& result : spool.results) {
    // The entry holds a copy of the result, so clearing the copy's evidence bytes leaves the
    // caller's const spool unchanged.
    SpoolEntry entry{result, {}};
    for (auto& item : entry.result.evidence) {
      entry.evidence_data.push_back(base::base64_encode(item.data));
      item.data.clear();
    }
    file.results.push_back(std::move(entry));
  }
  // Compact JSON: the whole spool, evidence included, is one text rewritten on each save.
  return base::to_json_text(file, base::JsonStyle::compact);
}

base::Result<SpooledResults> decode_spool(std::string_view text) {
  auto file = base::from_json_text<SpoolFile>(text);
  if (!file) return std::move(file).error();
  SpooledResults spool{file->dropped, {}};
  for (auto& entry : file->results) {
    // Texts and items must match one for one. A result with three evidence items but two texts
    // fails the whole decode rather than putting bytes on the wrong item.
    if (entry.evidence_data.size() != entry.result.evidence.size()) {
      return base::fail("the evidence of run " + entry.result.run_id.to_string() + " is incomplete");
    }
    for (std::size_t i = 0; i < entry.evidence_data.size(); ++i) {
      // One text that is not valid base64 fails the whole decode, naming the run; no partial spool
      // is returned.
      auto data = base::base64_decode_checked(entry.evidence_data[i]);
      if (!data) return base::fail("the evidence of run " + entry.result.run_id.to_string() + ": " + data.error().message);
      entry.result.evidence[i].data = std::move(*data);
    }
    spool.results.push_back(std::move(entry.result));
  }
  return spool;
}

base::Result<std::optional<SpooledResults>> load_spool(const std::filesystem::path& state_dir) {
  const auto path = state_dir / kResultSpoolFileName;
  auto bytes = read_state_file(path);
  if (!bytes) return std::move(bytes).error();
  // An absent file is not an error; it gives nothing, which is not the same as an empty spool.
  if (!*bytes) return std::optional<SpooledResults>{};
  auto spool = decode_spool(**bytes);
  // Decode errors get the file's path in front; read errors come back as read_state_file gave
  // them.
  if (!spool) return base::fail(path.string() + ": " + spool.error().message);
  return std::optional<SpooledResults>(std::move(*spool));
}

base::Result<void> save_spool(const std::filesystem::path& state_dir, const SpooledResults& spool) {
  return platform::write_private_file(state_dir / kResultSpoolFileName, render_spool(spool));
}

}  // namespace mvd::runner
