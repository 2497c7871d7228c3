/*
 * Checks a journey script in two passes. It first compiles the script in an engine context of its
 * own. On failure it reports the syntax error, adds one hint if an async or await token appears,
 * and stops. Otherwise it tokenizes the script and runs `rule_for` on each identifier token,
 * collecting one text per problem. `rule_for` looks only at the token before and the two after, so
 * its rules are local patterns rather than a parse.
 */
#include "journey/script/check.h"

#include <fmt/format.h>

#include <array>
#include <optional>

#include "journey/script/quickjs_engine.h"

namespace mvd::journey {
namespace {

using Kind = ScriptToken::Kind;

constexpr std::array<std::string_view, 6> kAutomationGlobals = {"cy", "page", "driver", "browser", "puppeteer", "playwright"};
constexpr std::array<std::string_view, 23> kUnavailableGlobals = {
    "fetch",        "XMLHttpRequest", "WebSocket",     "EventSource", "setTimeout", "setInterval",
    "setImmediate", "clearTimeout",   "clearInterval", "queueMicrotask", "Worker", "SharedArrayBuffer",
    "Atomics",      "WebAssembly",    "eval",          "Function",    "require",    "globalThis",
    "process",      "os",             "std",           "Deno",        "Bun"};

template <std::size_t N>
bool in(const std::array<std::string_view, N>& names, std::string_view name) {
  for (auto n : names)
    if (n == name) return true;
  return false;
}

constexpr const char* kSynchronousHint =
    "the journey API is synchronous: no async or await (app.click(sel), not await page.click(sel); see "
    "/catalog/journey/api.d.ts)";

std::optional<std::string> rule_for(const std::vector<ScriptToken>& t, std::size_t k, std::span<const ApiMember> api) {
  const ScriptToken& tok = t[k];
  const ScriptToken* prev = k > 0 ? &t[k - 1] : nullptr;
  const ScriptToken* t1 = k + 1 < t.size() ? &t[k + 1] : nullptr;
  const ScriptToken* t2 = k + 2 < t.size() ? &t[k + 2] : nullptr;
  // A name after "." or "?." is a property such as x.fetch, not a global, so no rule applies.
  if (prev && (prev->is_punct(".") || prev->is_punct("?."))) return std::nullopt;
  // Catches a key such as "{ fetch: 1 }" or ", eval:". Only the unavailable-globals rule honours
  // this; async, app and the rest are still checked.
  const bool object_key = prev && (prev->is_punct("{") || prev->is_punct(",")) && t1 && t1->is_punct(":");
  const std::string& n = tok.text;
  const auto line = tok.line;

  if (n == "async" || n == "await")
    return fmt::format("line {}: {} is not supported; the journey API is synchronous", line, n);
  if (n == "import" || n == "export") return fmt::format("line {}: modules are not available in journey scripts", line);
  if (n == "console") {
    // Bare console and console.log pass; console.error gets a message naming error.
    if (t1 && t1->is_punct(".") && t2 && t2->kind == Kind::Ident && t2->text != "log")
      return fmt::format("line {}: console.{} is not available; use console.log or print", line, t2->text);
    return std::nullopt;
  }
  if (n == "app") {
    // Both app.click and app?.click are checked against the members given in `api`.
    if (t1 && (t1->is_punct(".") || t1->is_punct("?.")) && t2 && t2->kind == Kind::Ident) {
      if (!is_api_member(api, t2->text))
        return fmt::format("line {}: app.{} is not part of the journey API", line, t2->text);
      // The call tokens start at k + 3, just after "app . assert". app.assert("ok") and
      // app.assert({ ... }) are flagged; app.assert(x) is not.
      if (t2->text == "assert" && is_literal_call(t.data() + k + 3, t.size() - (k + 3)))
        return fmt::format(
            "line {}: app.assert with a literal condition never fails; assert on a value, e.g. "
            "app.assert(app.find({{ text: \"monatlich\" }}), \"price missing\")",
            line);
      return std::nullopt;
    }
    // app["click"] and other bracket access are refused, since the member name cannot be checked.
    if (t1 && t1->is_punct("[")) return fmt::format("line {}: dynamic access to app is not allowed", line);
    return std::nullopt;
  }
  if (in(kAutomationGlobals, n)) {
    // page.goto(...) or page(...) is flagged unless an earlier const, let or var declares the same
    // name.
    if (t1 && (t1->is_punct(".") || t1->is_punct("(")) && !is_declared(t, k))
      return fmt::format(
          "line {}: {} is not defined: journey scripts use the journey API, app.* (app.click({{ role: \"button\", "
          "name: \"\u2026\" }}); see /catalog/journey/api.d.ts)",
          line, n);
    return std::nullopt;
  }
  if (!object_key && in(kUnavailableGlobals, n))
    return fmt::format("line {}: {} is not available in journey scripts", line, n);
  return std::nullopt;
}

}  // namespace

bool is_declared(const std::vector<ScriptToken>& tokens, std::size_t index) {
  // Only tokens before `index` are scanned, so tokens[k + 1] is at most tokens[index]. Only a name
  // directly after the keyword counts as declared.
  for (std::size_t k = 0; k < index; ++k) {
    const auto& a = tokens[k];
    if (a.kind == Kind::Ident && (a.text == "const" || a.text == "let" || a.text == "var") &&
        tokens[k + 1].same_as(tokens[index]))
      return true;
  }
  return false;
}

bool is_literal_call(const ScriptToken* t, std::size_t count) {
  // Fewer than two tokens, or no opening parenthesis, is not a call.
  if (count < 2 || !t[0].is_punct("(")) return false;
  const auto& second = t[1];
  // A string or other literal counts only when it is the whole first argument, as in ("ok") or
  // ("ok", msg); ("a" + x) does not count.
  if (second.kind == Kind::Str || second.kind == Kind::Other)
    return count >= 3 && (t[2].is_punct(",") || t[2].is_punct(")"));
  // An object literal as first argument counts whatever follows it; an identifier does not.
  return second.is_punct("{");
}

std::vector<std::string> check_script(std::string_view script, std::span<const ApiMember> api) {
  std::vector<std::string> problems;
  std::optional<ScriptError> script_error;
  // A NUL byte is reported without starting an engine.
  if (script.find('\0') != std::string_view::npos) {
    script_error = ScriptError{"script contains a NUL byte", std::nullopt};
  } else {
    EngineContext engine;  // a runtime of its own, dropped after this step
    if (!engine.ok()) script_error = ScriptError{engine.failure(), std::nullopt};
    else script_error = compile_script(engine.context(), std::string(script));
  }

  // Tokenized even after a failed compile, only to look for async or await for the hint.
  auto tokens = tokenize_script(script);
  if (script_error) {
    problems.push_back(script_error->line ? fmt::format("line {}: syntax error: {}", *script_error->line, script_error->message)
                                          : fmt::format("syntax error: {}", script_error->message));
    if (tokens) {
      for (const auto& tok : *tokens) {
        // Only the first async or await token gets the hint.
        if (tok.kind == Kind::Ident && (tok.text == "await" || tok.text == "async")) {
          problems.push_back(fmt::format("line {}: {}", tok.line, kSynchronousHint));
          break;
        }
      }
    }
    return problems;
  }
  // A tokenizer error is reported only when the script compiled.
  if (!tokens) {
    problems.push_back(fmt::format("line {}: {}", tokens.error().line, tokens.error().message));
    return problems;
  }
  const auto& list = *tokens;
  for (std::size_t k = 0; k < list.size(); ++k) {
    if (list[k].kind != Kind::Ident) continue;
    if (auto problem = rule_for(list, k, api)) {
      // Consecutive identical texts collapse into one. Two uses of fetch on the same line give one
      // problem; on different lines the texts differ and both stay.
      if (problems.empty() || problems.back() != *problem) problems.push_back(std::move(*problem));
    }
  }
  return problems;
}

}  // namespace mvd::journey
