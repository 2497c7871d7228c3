#include "journey/script/engine.h"

namespace mvd::journey {

// The only way scripts reach the runner. The bridge is captured in the closure and
// its global removed before the journey runs.
std::string_view api_prelude() {
  return R"JS((function (mvd) {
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
  const app = Object.freeze({
    step: function (name) { call("step", [String(name)]); },
    find: function (sel) { return call("find", [opt(sel)]); },
    waitFor: function (sel, opts) { return call("waitFor", [opt(sel), opt(opts)]); },
    click: function (sel, opts) { call("click", [opt(sel), opt(opts)]); },
    fill: function (sel, value) { call("fill", [opt(sel), val(value)]); },
    clear: function (sel) { call("clear", [opt(sel)]); },
    press: function (key) { call("press", [String(key)]); },
    typeText: function (text) { call("typeText", [val(text)]); },
    readText: function (sel) { return call("readText", [opt(sel)]); },
    drag: function (from, to) { call("drag", [opt(from), opt(to)]); },
    clickAt: function (x, y) { call("clickAt", [Number(x), Number(y)]); },
    assert: function (cond, message) {
      if (!cond) call("assert", [message === undefined ? null : String(message)]);
    },
    snapshot: function () { return call("snapshot", []); },
    screenshot: function (label) { call("screenshot", [label === undefined ? null : String(label)]); },
    wait: function (ms) { call("wait", [Number(ms)]); },
    navigate: function (url) { call("navigate", [String(url)]); },
    secret: function (name) {
      const n = String(name);
      call("secret", [n]);
      return Object.freeze({ secret: n });
    },
  });
  const cons = Object.freeze({ log: out });
  const fixed = { writable: false, configurable: false, enumerable: true };
  Object.defineProperty(globalThis, "app", Object.assign({ value: app }, fixed));
  Object.defineProperty(globalThis, "print", Object.assign({ value: out }, fixed));
  Object.defineProperty(globalThis, "console", Object.assign({ value: cons }, fixed));
})(__mvd);
delete globalThis.__mvd;
)JS";
}

}  // namespace mvd::journey
