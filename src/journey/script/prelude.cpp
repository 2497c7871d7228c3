/*
 * Produces the JavaScript prelude that is evaluated before each journey script. A fixed head
 * defines helpers that JSON-encode an argument list, pass the operation name, the arguments and
 * the current stack text to the native bridge, and throw an Error when the reply carries `err`. A
 * generated middle adds one method to a frozen `app` object for each ApiMember whose `member` flag
 * is set, and the fixed tail publishes app, print and console. is_api_member uses the same filter
 * to say whether a name became an app method.
 */
#include "journey/script/api.h"

namespace mvd::journey {

namespace {

// The bridge is captured in the closure and its global removed before the journey runs.
constexpr std::string_view kPreludeHead = R"JS((function (mvd) {
  "use strict";
  function call(op, args) {
    const text = JSON.stringify(args);
    let stack = new Error().stack;
    if (stack === undefined || stack === null || stack === "") stack = "";
    const r = JSON.parse(mvd(op, text, String(stack)));
    if (r.err !== undefined) throw new Error(r.err);
    return r.ok;
  }
  function fmt(v) {
    if (typeof v === "string") return v;
    if (v === undefined) return "undefined";
    let s;
    try { s = JSON.stringify(v); } catch (e) { return String(v); }
    return s === undefined ? String(v) : s;
  }
  function out() {
    call("print", [Array.prototype.map.call(arguments, fmt).join(" ")]);
  }
  function opt(v) { return v === undefined ? null : v; }
  function val(v) {
    if (v !== null && typeof v === "object" && typeof v.secret === "string") return { secret: v.secret };
    if (v === undefined || v === null) return "";
    return String(v);
  }
)JS";

// The three globals are non-writable and non-configurable, so assignments in the script cannot
// replace app, print or console.
constexpr std::string_view kPreludeTail = R"JS(  const cons = Object.freeze({ log: out });
  const fixed = { writable: false, configurable: false, enumerable: true };
  Object.defineProperty(globalThis, "app", Object.assign({ value: app }, fixed));
  Object.defineProperty(globalThis, "print", Object.assign({ value: out }, fixed));
  Object.defineProperty(globalThis, "console", Object.assign({ value: cons }, fixed));
})(__mvd);
delete globalThis.__mvd;
)JS";

}  // namespace

// The only way scripts reach the runner.
std::string build_api_prelude(std::span<const ApiMember> members) {
  std::string text(kPreludeHead);
  text += "  const app = Object.freeze({\n";
  for (const auto& m : members) {
    if (!m.member) continue;
    text += "    ";
    text += m.name;
    text += ": function (";
    text += m.params;
    // Each method body sees a local `op` that holds the method's own name; the name, params and
    // body are pasted in verbatim.
    text += ") { const op = \"";
    text += m.name;
    text += "\"; ";
    text += m.body;
    text += " },\n";
  }
  text += "  });\n";
  text += kPreludeTail;
  return text;
}

bool is_api_member(std::span<const ApiMember> members, std::string_view name) {
  for (const auto& m : members)
    if (m.member && m.name == name) return true;
  return false;
}

}  // namespace mvd::journey
