#pragma once
// The crossing between the script engine thread and the runner's task: requests go one
// way on an unbounded channel that the engine thread sends into without blocking, each
// answer comes back on its own one-shot reply on which the engine thread blocks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/async/channel.h"
#include "base/async/oneshot.h"
#include "base/json.h"
#include "base/result.h"

namespace mvd::journey {

// What a script's call answers once its run is over.
inline constexpr std::string_view kRunEnded = "the run has ended";

// The answer to one script call: a JSON value, or an error text the script will throw.
struct ScriptReply {
  base::Result<base::Json, std::string> answer;

  static ScriptReply value(base::Json v) { return ScriptReply{std::move(v)}; }
  static ScriptReply error(std::string text) { return ScriptReply{std::move(text)}; }
  bool ok() const { return answer.has_value(); }
  const base::Json& json() const { return *answer; }
  const std::string& error_text() const { return answer.error(); }
};

struct ScriptRequest {
  std::string op;
  std::vector<base::Json> args;
  std::optional<std::uint32_t> line;
  // Dropping it unanswered tells the script that the run has ended.
  base::OneShotSender<ScriptReply> reply;
};

using RequestSender = base::Sender<ScriptRequest>;
using RequestReceiver = base::Receiver<ScriptRequest>;

}  // namespace mvd::journey
