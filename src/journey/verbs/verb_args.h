#pragma once
// What the surface verbs share for reading their arguments: selectors, option objects,
// deadlines of waiting verbs, text arguments that may name a secret, and the wait for
// the one visible element an action needs.

#include <boost/asio/awaitable.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "journey/model/selector.h"
#include "journey/model/step_error.h"
#include "journey/verbs/surface.h"

namespace mvd::journey {

class RunRecorder;

inline constexpr std::chrono::seconds kElementWaitLimit{10};

base::Json arg_value(const std::vector<base::Json>& args, std::size_t index);
StepOutcome<Selector> arg_selector(const std::vector<base::Json>& args, std::size_t index);
// Null when there are no options, else the options object.
StepOutcome<base::Json> check_options(const std::vector<base::Json>& args, std::initializer_list<std::string_view> known);
base::MonoTime step_deadline(RunRecorder& recorder, std::optional<double> timeout_ms);
StepOutcome<std::string> resolve_text_arg(RunRecorder& recorder, const base::Json& value);
boost::asio::awaitable<StepOutcome<ElementHandle>> resolve_action_element(RunRecorder& recorder, const Selector& selector);
boost::asio::awaitable<StepError> explain_not_editable(StepError error, RunRecorder& recorder, const ElementHandle& element,
                                                       const Selector& selector);

}  // namespace mvd::journey
