// Typed records read from JSON text (state files, listener replies, run results): any
// text gives a record or a message, and a record written out reads back equal.

#include <concepts>

#include "base/record.h"
#include "journey/model/run_result.h"
#include "listener/agent_config.h"
#include "listener/checkin_records.h"
#include "listener/explore_records.h"
#include "listener/results_records.h"
#include "property.h"
#include "runner/state.h"

namespace {

// Reads the text as T, and a refusal must carry a message. An accepted record is written, read
// back and written again. The two written texts must match exactly, so the written form is a fixed
// point even for types that have no ==.
template <class T>
void read_and_write_back(std::string_view text) {
  using namespace mvd;
  auto record = base::from_json_text<T>(text);
  if (!record) {
    mvd::fuzz::require(!record.error().message.empty(), "an error has a message");
    return;
  }
  const auto written = base::to_json_text(*record);
  auto again = base::from_json_text<T>(written);
  mvd::fuzz::require(again.has_value(), "a written record reads back", written);
  mvd::fuzz::require(base::to_json_text(*again) == written, "a written record is written the same again",
                     written);
  // Chosen at compile time: only types with == get this check, and the others still compile with
  // the text comparison alone.
  if constexpr (std::equality_comparable<T>) {
    mvd::fuzz::require(*again == *record, "a written record reads back equal", written);
  }
}

}  // namespace

// The same bytes go in turn to the readers of all eight record types, so one corpus exercises
// every one of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mvd::runner;
  using namespace mvd::listener;
  const auto text = mvd::fuzz::as_text(data, size);
  read_and_write_back<State>(text);
  read_and_write_back<Applied>(text);
  read_and_write_back<EnrollResponse>(text);
  read_and_write_back<CheckinResponse>(text);
  read_and_write_back<MarovindaleAgentConfig>(text);
  read_and_write_back<ExplorePoll>(text);
  read_and_write_back<ResultsResponse>(text);
  read_and_write_back<mvd::journey::RunResult>(text);
  return 0;
}
