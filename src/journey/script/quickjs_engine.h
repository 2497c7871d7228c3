#pragma once
// The script engine: a QuickJS-ng runtime on a thread of its own per run, the native
// bridge that turns every API call into a ScriptRequest, and the conversion of thrown
// values into ScriptErrors.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journey/script/channel.h"

struct JSContext;
struct JSRuntime;

namespace mvd::journey {

// Asked by the engine between the script's instructions, on the engine thread: once it
// answers true the script is interrupted. An empty token never stops the script.
class StopToken {
 public:
  StopToken() = default;
  explicit StopToken(std::function<bool()> stopped) : stopped_(std::move(stopped)) {}
  bool stop_requested() const { return stopped_ && stopped_(); }

 private:
  std::function<bool()> stopped_;
};

struct ScriptError {
  std::string message;
  std::optional<std::uint32_t> line;
  friend bool operator==(const ScriptError&, const ScriptError&) = default;
};

inline constexpr std::size_t kEngineMemoryLimit = 64 * 1024 * 1024;
inline constexpr std::size_t kEngineStackLimit = 1024 * 1024;
inline constexpr const char* kScriptName = "journey.js";
inline constexpr const char* kPreludeName = "eval_script";

// The body of the engine thread: installs the prelude (build_api_prelude) and runs the
// script until it ends or `stop` asks; answers nothing when the script ran to its end.
std::optional<ScriptError> run_script_engine(std::string script, std::string_view prelude, RequestSender sender,
                                             StopToken stop);

// Installs the prelude and evaluates the script in the context.
std::optional<ScriptError> eval_journey_script(JSContext* ctx, RequestSender& sender, std::string_view prelude,
                                               const std::string& script);

// Compiles without running; for the script checks. The script holds no NUL byte.
std::optional<ScriptError> compile_script(JSContext* ctx, const std::string& script);

// One bridge call: operation, JSON text of the argument list, stack text; answers the
// {"ok":…} or {"err":…} text.
std::string bridge_call(RequestSender& sender, std::string_view op, std::string_view args_json, std::string_view stack);

// The number after the first "journey.js:" in a stack text.
std::optional<std::uint32_t> script_line_from_stack(std::string_view stack);

// The argument list of a bridge call; empty when the text is not one JSON array.
std::vector<base::Json> parse_bridge_args(std::string_view text);

// Owns a runtime and a full context, as the checks and the engine thread make them.
class EngineContext {
 public:
  EngineContext();
  ~EngineContext();
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;
  bool ok() const { return ctx_ != nullptr; }
  const std::string& failure() const { return failure_; }
  JSRuntime* runtime() const { return rt_; }
  JSContext* context() const { return ctx_; }

 private:
  JSRuntime* rt_ = nullptr;
  JSContext* ctx_ = nullptr;
  std::string failure_;
};

}  // namespace mvd::journey
