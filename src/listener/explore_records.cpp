/*
 * Reads the poll reply and an open request's body, maps operation names to ExploreOp, and builds
 * an operation's outcome as a JSON object.
 */
#include "listener/explore_records.h"

namespace mvd::listener {

base::Result<ExplorePoll> decode_explore_poll(std::string_view body) { return base::from_json_text<ExplorePoll>(body); }

std::optional<ExploreOp> parse_explore_op(std::string_view op) {
  // "do" and "try" map to `do_` and `try_` because the plain names are C++ keywords; any other
  // text, "Open" included, gives none.
  static constexpr std::pair<std::string_view, ExploreOp> kOps[] = {
      {"open", ExploreOp::open},   {"do", ExploreOp::do_}, {"observe", ExploreOp::observe},
      {"close", ExploreOp::close}, {"try", ExploreOp::try_}, {"run", ExploreOp::run},
  };
  for (const auto& [name, value] : kOps)
    if (op == name) return value;
  return std::nullopt;
}

base::Result<OpenOptions> decode_open_options(const base::Json& body) {
  return base::from_json_without_path<OpenOptions>(body);
}

base::Json ExploreOutcome::to_value() const {
  auto optional = [](const auto& value) -> base::Json {
    if (!value) return nullptr;
    return base::Json(*value);
  };
  base::Json value = base::Json::object();
  value["result"] = std::string(journey::to_string(result));
  value["message"] = optional(message);
  value["line"] = optional(line);
  value["output"] = optional(output);
  // `url`, `title` and `snapshot` are written even when empty; only `app` is left out when absent.
  value["url"] = url;
  value["title"] = title;
  if (app) value["app"] = *app;
  value["snapshot"] = snapshot;
  value["screenshot"] = optional(screenshot);
  return value;
}

}  // namespace mvd::listener
