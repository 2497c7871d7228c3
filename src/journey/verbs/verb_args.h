#pragma once
// The arguments of each verb of the journey API as a record, read once from the script's
// argument list with the exact messages the script receives; and what the verbs share
// beyond reading: deadlines of waiting verbs, text arguments that may name a secret, and
// the wait for the one visible element an action needs.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "journey/model/selector.h"
#include "journey/model/step_error.h"
#include "journey/verbs/operations.h"
#include "journey/verbs/verb_recorder.h"

namespace mvd::journey {

inline constexpr std::chrono::seconds kElementWaitLimit{10};
inline constexpr std::uint32_t kMaxClickCount = 3;

// The script's arguments of one call, in order.
using VerbArgs = std::vector<base::Json>;

base::Json arg_value(const VerbArgs& args, std::size_t index);
StepOutcome<Selector> arg_selector(const VerbArgs& args, std::size_t index);
// Null when there are no options, else the options object.
StepOutcome<base::Json> check_options(const VerbArgs& args, std::initializer_list<std::string_view> known);

// A text argument: the text itself, or the name of one of the journey's secrets.
struct SecretName {
  std::string name;
};
using TextArg = std::variant<std::string, SecretName>;
StepOutcome<TextArg> read_text_arg(const base::Json& value);
StepOutcome<std::string> resolve_text(VerbRecorder& recorder, const TextArg& text);
// Both at once.
StepOutcome<std::string> resolve_text_arg(VerbRecorder& recorder, const base::Json& value);

// The runner's own operations.
struct PrintArgs {
  std::string text;
  static StepOutcome<PrintArgs> read(const VerbArgs& args);
};
struct StepArgs {
  std::string name;
  static StepOutcome<StepArgs> read(const VerbArgs& args);
};
struct AssertArgs {
  std::string message;
  static StepOutcome<AssertArgs> read(const VerbArgs& args);
};
struct SecretArgs {
  std::string name;
  static StepOutcome<SecretArgs> read(const VerbArgs& args);
};

// The verbs on the surface.
struct FindArgs {
  Selector selector;
  static StepOutcome<FindArgs> read(const VerbArgs& args);
};
struct WaitForArgs {
  struct Url {
    std::string pattern;
  };
  struct Window {
    std::string title;
  };
  std::variant<Selector, Url, Window> target;
  std::optional<double> timeout_ms;
  WaitState state = WaitState::visible;
  static StepOutcome<WaitForArgs> read(const VerbArgs& args);
};
struct ClickArgs {
  Selector selector;
  std::uint32_t count = 1;
  static StepOutcome<ClickArgs> read(const VerbArgs& args);
};
struct FillArgs {
  Selector selector;
  TextArg text;
  static StepOutcome<FillArgs> read(const VerbArgs& args);
};
struct ClearArgs {
  Selector selector;
  static StepOutcome<ClearArgs> read(const VerbArgs& args);
};
struct PressArgs {
  std::string combination;
  static StepOutcome<PressArgs> read(const VerbArgs& args);
};
struct TypeTextArgs {
  TextArg text;
  static StepOutcome<TypeTextArgs> read(const VerbArgs& args);
};
struct ReadTextArgs {
  std::optional<Selector> selector;  // nothing: the whole page
  static StepOutcome<ReadTextArgs> read(const VerbArgs& args);
};
struct DragArgs {
  Selector from;
  Selector to;
  static StepOutcome<DragArgs> read(const VerbArgs& args);
};
struct ClickAtArgs {
  double x = 0;
  double y = 0;
  static StepOutcome<ClickAtArgs> read(const VerbArgs& args);
};
struct SnapshotArgs {
  static StepOutcome<SnapshotArgs> read(const VerbArgs&) { return SnapshotArgs{}; }
};
struct ScreenshotArgs {
  std::optional<std::string> label;
  static StepOutcome<ScreenshotArgs> read(const VerbArgs& args);
};
struct WaitArgs {
  std::chrono::nanoseconds duration{0};
  static StepOutcome<WaitArgs> read(const VerbArgs& args);
};
struct NavigateArgs {
  std::string url;
  static StepOutcome<NavigateArgs> read(const VerbArgs& args);
};

base::MonoTime step_deadline(RunLife& run, std::optional<double> timeout_ms);
boost::asio::awaitable<StepOutcome<ElementHandle>> resolve_action_element(SurfaceOperations& surface, RunLife& run,
                                                                          const Selector& selector);
boost::asio::awaitable<StepError> explain_not_editable(StepError error, SurfaceOperations& surface,
                                                       const ElementHandle& element, const Selector& selector);

}  // namespace mvd::journey
