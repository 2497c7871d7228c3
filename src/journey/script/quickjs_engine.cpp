/*
 * Runs a journey script inside a QuickJS runtime on the calling thread and turns each script API
 * call into a ScriptRequest for the runner. run_script_engine creates an EngineContext with memory
 * and stack limits and hooks the StopToken in as the interrupt handler. eval_journey_script then
 * registers the native `__mvd` function, evaluates the prelude and evaluates the script. Each
 * `__mvd` call lands in bridge_function, which reads the RequestSender from the context's opaque
 * pointer and blocks in bridge_call until the runner answers or drops the request. Thrown values
 * become a ScriptError with a message and, when it can be found, the script line.
 */
#include "base/json_writer.h"
#include "journey/script/quickjs_engine.h"

#include <quickjs.h>

#include <charconv>
#include <limits>

#include "base/json_nesting.h"
#include "base/utf8.h"

namespace mvd::journey {
namespace {

// This is the nesting limit given to json_nesting_reaches; argument text that reaches it is never
// parsed and yields an empty argument list.
constexpr std::size_t kMaxArgsDepth = 128;

std::string to_text(JSContext* ctx, JSValueConst value) {
  size_t len = 0;
  const char* chars = JS_ToCStringLen(ctx, &len, value);
  // A null result means the conversion threw, which gives an empty string; otherwise the text is
  // copied before the engine's buffer is freed.
  if (!chars) return {};
  // Lone surrogates come out of the engine as bytes that are not UTF-8.
  std::string out = base::make_valid_utf8(std::string_view(chars, len));
  JS_FreeCString(ctx, chars);
  return out;
}

// JSON text with \uD800-style escapes of lone surrogates made into \uFFFD, which the
// JSON reader would otherwise refuse.
std::string repair_surrogate_escapes(std::string_view text) {
  auto hex_at = [&](std::size_t i, unsigned& v) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    auto r = std::from_chars(text.data() + i + 2, text.data() + i + 6, v, 16);
    return r.ec == std::errc() && r.ptr == text.data() + i + 6;
  };
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Escapes can only occur inside JSON strings, so everything outside a string is copied
    // unchanged.
    if (!in_string) {
      if (c == '"') in_string = true;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    unsigned v = 0, w = 0;
    if (hex_at(i, v) && v >= 0xD800 && v <= 0xDFFF) {
      if (v <= 0xDBFF && hex_at(i + 6, w) && w >= 0xDC00 && w <= 0xDFFF) {
        out.append(text, i, 12);
        i += 12;
      } else {
        out += "\\ufffd";
        i += 6;
      }
      continue;
    }
    // Any other escape is copied as two bytes, so an escaped quote does not end the string; the
    // min keeps a final lone backslash in bounds.
    out.append(text, i, std::min<std::size_t>(2, text.size() - i));
    i += 2;
  }
  return out;
}

// QuickJS calls this while the script runs; a nonzero answer makes it abort the script with an
// exception.
int interrupt_when_stopped(JSRuntime*, void* opaque) {
  return static_cast<const StopToken*>(opaque)->stop_requested() ? 1 : 0;
}

// Only the ToString text of the pending exception, used for failures while the prelude is
// installed, where no script line applies.
std::string pending_description(JSContext* ctx) {
  JSValue ex = JS_GetException(ctx);
  std::string text = to_text(ctx, ex);
  JS_FreeValue(ctx, ex);
  return text;
}

// Names the kind of a thrown value that is neither an Error nor a string: `throw 5` gives
// "uncaught int" and `throw null` gives "uncaught null".
const char* type_name(JSContext* ctx, JSValueConst v) {
  switch (JS_VALUE_GET_NORM_TAG(v)) {
    case JS_TAG_UNDEFINED: return "undefined";
    case JS_TAG_NULL: return "null";
    case JS_TAG_BOOL: return "bool";
    case JS_TAG_INT: return "int";
    case JS_TAG_FLOAT64: return "float";
    case JS_TAG_SYMBOL: return "symbol";
    case JS_TAG_BIG_INT:
    case JS_TAG_SHORT_BIG_INT: return "big_int";
    default: break;
  }
  if (!JS_IsObject(v)) return "object";
  if (JS_IsArray(v)) return "array";
  // A constructor is also a function, so this test has to come first for "constructor" to be
  // reported at all.
  if (JS_IsConstructor(ctx, v)) return "constructor";
  if (JS_IsFunction(ctx, v)) return "function";
  if (JS_IsPromise(v)) return "promise";
  if (JS_IsProxy(v)) return "proxy";
  return "object";
}

// ToString of a property; absent, undefined, null or a throwing conversion is nothing.
std::optional<std::string> property_text(JSContext* ctx, JSValueConst obj, const char* name) {
  JSValue v = JS_GetPropertyStr(ctx, obj, name);
  if (JS_IsException(v)) {
    // The exception is taken and dropped so the context is not left with a pending exception.
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  if (JS_IsUndefined(v) || JS_IsNull(v)) {
    JS_FreeValue(ctx, v);
    return std::nullopt;
  }
  JSValue s = JS_ToString(ctx, v);
  JS_FreeValue(ctx, v);
  if (JS_IsException(s)) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  std::string text = to_text(ctx, s);
  JS_FreeValue(ctx, s);
  return text;
}

// Builds the message from name and message: a TypeError with message "x" gives "TypeError: x", and
// a plain Error gives just "x". The line comes from the stack text first and from a numeric
// lineNumber otherwise.
ScriptError error_from_exception(JSContext* ctx, JSValueConst value) {
  if (JS_IsError(value)) {
    ScriptError err;
    std::string message = property_text(ctx, value, "message").value_or("");
    std::optional<std::string> name;
    JSValue n = JS_GetPropertyStr(ctx, value, "name");
    if (JS_IsException(n)) JS_FreeValue(ctx, JS_GetException(ctx));
    else if (JS_IsString(n)) name = to_text(ctx, n);
    JS_FreeValue(ctx, n);
    if (auto stack = property_text(ctx, value, "stack")) err.line = script_line_from_stack(*stack);
    if (!err.line) {
      JSValue ln = JS_GetPropertyStr(ctx, value, "lineNumber");
      if (JS_IsException(ln)) {
        JS_FreeValue(ctx, JS_GetException(ctx));
      } else if (JS_IsNumber(ln)) {
        double d = 0;
        if (JS_ToFloat64(ctx, &d, ln) == 0 && d >= 0 && d <= 4294967295.0) err.line = static_cast<std::uint32_t>(d);
      }
      JS_FreeValue(ctx, ln);
    }
    err.message = (!name || name->empty() || *name == "Error") ? message : *name + ": " + message;
    return err;
  }
  if (JS_IsString(value)) return ScriptError{to_text(ctx, value), std::nullopt};
  return ScriptError{std::string("uncaught ") + type_name(ctx, value), std::nullopt};
}

ScriptError take_exception(JSContext* ctx) {
  JSValue ex = JS_GetException(ctx);
  ScriptError err = error_from_exception(ctx, ex);
  JS_FreeValue(ctx, ex);
  return err;
}

JSValue bridge_function(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  // The prelude's `call` always passes three strings; any other call throws a TypeError inside the
  // script.
  if (argc < 3 || !JS_IsString(argv[0]) || !JS_IsString(argv[1]) || !JS_IsString(argv[2]))
    return JS_ThrowTypeError(ctx, "the bridge takes three strings");
  // Set by install_script_api, so the sender must outlive every script call.
  auto* sender = static_cast<RequestSender*>(JS_GetContextOpaque(ctx));
  const std::string op = to_text(ctx, argv[0]);
  const std::string args = to_text(ctx, argv[1]);
  const std::string stack = to_text(ctx, argv[2]);
  // Blocks the engine thread until the runner answers or drops the request.
  const std::string answer = bridge_call(*sender, op, args, stack);
  return JS_NewStringLen(ctx, answer.data(), answer.size());
}

}  // namespace

// For "at f (journey.js:12:5)" the answer is 12. A marker with no digits after it, or digits
// beyond the uint32 range, gives nothing.
std::optional<std::uint32_t> script_line_from_stack(std::string_view stack) {
  constexpr std::string_view kMarker = "journey.js:";
  const auto at = stack.find(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t end = at + kMarker.size();
  while (end < stack.size() && stack[end] >= '0' && stack[end] <= '9') ++end;
  const auto digits = stack.substr(at + kMarker.size(), end - at - kMarker.size());
  std::uint32_t value = 0;
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || r.ec != std::errc()) return std::nullopt;
  return value;
}

std::vector<base::Json> parse_bridge_args(std::string_view text) {
  // Invalid JSON, a non-array, or text that is too deep all give the same empty list, so a call
  // cannot tell them apart from no arguments.
  if (base::json_nesting_reaches(text, kMaxArgsDepth)) return {};
  auto parsed = base::Json::parse(repair_surrogate_escapes(text), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) return {};
  return parsed.get<std::vector<base::Json>>();
}

std::string bridge_call(RequestSender& sender, std::string_view op, std::string_view args_json, std::string_view stack) {
  // Each call gets its own one-shot reply, which is carried inside the request.
  auto [reply_sender, reply_receiver] = base::make_blocking_oneshot<ScriptReply>();
  ScriptRequest request{std::string(op), parse_bridge_args(args_json), script_line_from_stack(stack),
                        std::move(reply_sender)};
  // This default stands when the runner has closed the receiver or destroys the request without
  // sending a reply.
  ScriptReply reply = ScriptReply::error(std::string(kRunEnded));
  if (sender.send(std::move(request))) {
    // Nothing when the runner dropped the request unanswered.
    if (auto answer = reply_receiver.wait()) reply = std::move(*answer);
  }
  base::Json answer = base::Json::object();
  if (reply.ok()) answer["ok"] = reply.json();
  else answer["err"] = reply.error_text();
  // Produces {"ok":value} or {"err":text}; the prelude's `call` returns `ok` or throws `err`.
  return base::write_json_text(answer);
}

EngineContext::EngineContext() {
  rt_ = JS_NewRuntime();
  if (!rt_) {
    // On either allocation failure failure_ holds the text and ok() stays false; the destructor
    // frees whatever was created.
    failure_ = "Allocation failed while creating object";
    return;
  }
  // The limits go on the runtime before the context is created.
  JS_SetMemoryLimit(rt_, kEngineMemoryLimit);
  JS_SetMaxStackSize(rt_, kEngineStackLimit);
  ctx_ = JS_NewContext(rt_);
  if (!ctx_) failure_ = "Allocation failed while creating object";
}

EngineContext::~EngineContext() {
  if (ctx_) JS_FreeContext(ctx_);
  if (rt_) JS_FreeRuntime(rt_);
}

std::optional<ScriptError> compile_script(JSContext* ctx, const std::string& script) {
  JSValue compiled =
      JS_Eval(ctx, script.c_str(), script.size(), kScriptName, JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_COMPILE_ONLY);
  if (JS_IsException(compiled)) return take_exception(ctx);
  JS_FreeValue(ctx, compiled);
  return std::nullopt;
}

namespace {

// Order matters: the opaque pointer and the `__mvd` global have to exist before the prelude runs,
// because the prelude captures the global and then deletes it.
std::optional<std::string> install_script_api(JSContext* ctx, RequestSender& sender, std::string_view prelude) {
  JS_SetContextOpaque(ctx, &sender);
  JSValue fn = JS_NewCFunction(ctx, bridge_function, "__mvd", 3);
  if (JS_IsException(fn)) return pending_description(ctx);
  JSValue global = JS_GetGlobalObject(ctx);
  // JS_SetPropertyStr consumes fn, so fn is not freed here.
  const int set = JS_SetPropertyStr(ctx, global, "__mvd", fn);
  JS_FreeValue(ctx, global);
  if (set < 0) return pending_description(ctx);
  const std::string text(prelude);
  // Under kPreludeName the prelude's frames never match the "journey.js:" marker, so a line taken
  // from a stack text belongs to the script.
  JSValue r = JS_Eval(ctx, text.c_str(), text.size(), kPreludeName, JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
  if (JS_IsException(r)) return pending_description(ctx);
  JS_FreeValue(ctx, r);
  return std::nullopt;
}

}  // namespace

std::optional<ScriptError> eval_journey_script(JSContext* ctx, RequestSender& sender, std::string_view prelude,
                                               const std::string& script) {
  if (auto failure = install_script_api(ctx, sender, prelude))
    return ScriptError{"script engine: " + *failure, std::nullopt};
  // Evaluated under kScriptName, the name that line lookup in stack texts depends on.
  JSValue r = JS_Eval(ctx, script.c_str(), script.size(), kScriptName, JS_EVAL_TYPE_GLOBAL);
  if (JS_IsException(r)) {
    if (JS_HasException(ctx)) return take_exception(ctx);
    // An exception result with nothing pending gives this generic message.
    return ScriptError{"the script engine failed", std::nullopt};
  }
  JS_FreeValue(ctx, r);
  return std::nullopt;
}

std::optional<ScriptError> run_script_engine(std::string script, std::string_view prelude, RequestSender sender,
                                             StopToken stop) {
  std::optional<ScriptError> result;
  {
    EngineContext engine;
    // Without a runtime there is nothing to attach the interrupt handler to, so this check comes
    // first; a missing context is reported just after.
    if (!engine.runtime()) return ScriptError{"script engine: " + engine.failure(), std::nullopt};
    JS_SetInterruptHandler(engine.runtime(), interrupt_when_stopped, &stop);
    if (!engine.ok()) return ScriptError{"script engine: " + engine.failure(), std::nullopt};
    result = eval_journey_script(engine.context(), sender, prelude, script);
    // The engine is freed here, before the token it asks.
  }
  // `sender` goes with this frame, which closes the channel for the runner.
  return result;
}

}  // namespace mvd::journey
