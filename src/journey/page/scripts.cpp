/*
 * Holds the JavaScript texts that the page code sends to the browser, and builds two more texts
 * from them. The element functions run with `this` bound to a found node, and a text node stands
 * for its parent; they are called on that object through a function call. kFindFunction is used
 * differently: find_expression wraps it into one expression that is evaluated whole, with the
 * selector kind and value spliced in as JSON string literals. first_visible_function embeds
 * kVisibleFunction so that one call can test several elements in order.
 */
#include "journey/page/scripts.h"

#include "base/text.h"

namespace mvd::journey {

// Any kind other than css, xpath or pierce is a text selector. Text selectors collapse whitespace
// and first look for elements whose whole text equals the value, then for elements whose text
// contains it, ignoring case. deepest keeps only hits that have no hit among their children, so
// for <div><p>Pay</p></div> and the value "Pay" the p is chosen, not the div. pick returns the
// first visible match, else the first match, else null. XPath text-node hits count as their parent
// element. Pierce recurses into every shadowRoot it can reach.
const std::string_view kFindFunction = R"JS(function (kind, v) {
  const visible = (el) => {
    const st = getComputedStyle(el);
    if (st.visibility === 'hidden' || st.display === 'none') return false;
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  };
  const pick = (list) => {
    for (const el of list) if (visible(el)) return el;
    return list.length ? list[0] : null;
  };
  if (kind === 'css') return pick(Array.from(document.querySelectorAll(v)));
  if (kind === 'xpath') {
    const snap = document.evaluate(v, document, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
    const found = [];
    for (let i = 0; i < snap.snapshotLength; i++) {
      const n = snap.snapshotItem(i);
      const el = n.nodeType === 1 ? n : n.parentElement;
      if (el) found.push(el);
    }
    return pick(found);
  }
  if (kind === 'pierce') {
    const found = [];
    const walk = (root) => {
      for (const el of root.querySelectorAll(v)) found.push(el);
      for (const el of root.querySelectorAll('*')) if (el.shadowRoot) walk(el.shadowRoot);
    };
    walk(document);
    return pick(found);
  }
  const norm = (s) => (s === null || s === undefined ? '' : String(s)).replace(/\s+/g, ' ').trim();
  const want = norm(v);
  const lw = want.toLowerCase();
  const skip = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE']);
  const all = document.body ? Array.from(document.body.querySelectorAll('*')) : [];
  const texts = new Map();
  for (const el of all) texts.set(el, norm(el.innerText !== undefined ? el.innerText : el.textContent));
  const deepest = (test) => {
    const hits = new Set(all.filter((el) => !skip.has(el.tagName) && test(texts.get(el))));
    return all.filter((el) => hits.has(el) && !Array.from(el.children).some((c) => hits.has(c)));
  };
  const exact = deepest((t) => t === want);
  return pick(exact.length ? exact : deepest((t) => t.toLowerCase().includes(lw)));
})JS";

// This test also rejects 'collapse', which the test inside kFindFunction does not. A detached node
// counts as hidden, and so does a box of zero width or height, whatever its styles say.
const std::string_view kVisibleFunction =
    "function () {\n"
    "  const el = this.nodeType === 1 ? this : this.parentElement;\n"
    "  if (!el || !el.isConnected) return false;\n"
    "  const st = getComputedStyle(el);\n"
    "  if (st.visibility === 'hidden' || st.visibility === 'collapse' || st.display === 'none') return false;\n"
    "  const r = el.getBoundingClientRect();\n"
    "  return r.width > 0 && r.height > 0;\n"
    "}";

const std::string_view kDescribeFunction =
    "function () {\n"
    "  const el = this.nodeType === 1 ? this : this.parentElement;\n"
    "  const text = ((el && (el.innerText || el.textContent)) || '').replace(/\\s+/g, ' ').trim().slice(0, 200);\n"
    "  return { tag: el ? el.tagName.toLowerCase() : '', text };\n"
    "}";

// A select is filled right here by setting its value and firing input and change, so nothing is
// left to type. For inputs, textareas and contenteditable elements, the current content is
// selected instead, so that the keys typed next replace it rather than add to it.
const std::string_view kPrepareFillFunction = R"JS(function (v) {
  const el = this.nodeType === 1 ? this : this.parentElement;
  el.scrollIntoView({ block: 'center', inline: 'center' });
  el.focus();
  if (el instanceof HTMLSelectElement) {
    el.value = v;
    el.dispatchEvent(new Event('input', { bubbles: true }));
    el.dispatchEvent(new Event('change', { bubbles: true }));
    return 'done';
  }
  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) {
    if (el.readOnly || el.disabled) return 'not-editable';
    el.select();
    return 'type';
  }
  if (el.isContentEditable) {
    const range = document.createRange();
    range.selectNodeContents(el);
    const selection = window.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
    return 'type';
  }
  return 'not-editable';
})JS";

// Calling the value setter found on the prototype reaches that setter even if the element itself
// defines its own value property. The input and change events follow, so listeners see the emptied
// field.
const std::string_view kClearFunction =
    "function () {\n"
    "  const el = this.nodeType === 1 ? this : this.parentElement;\n"
    "  el.focus();\n"
    "  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) {\n"
    "    const d = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value');\n"
    "    if (d && d.set) d.set.call(el, ''); else el.value = '';\n"
    "  } else if (el.isContentEditable) {\n"
    "    el.textContent = '';\n"
    "  } else {\n"
    "    return false;\n"
    "  }\n"
    "  el.dispatchEvent(new Event('input', { bubbles: true }));\n"
    "  el.dispatchEvent(new Event('change', { bubbles: true }));\n"
    "  return true;\n"
    "}";

const std::string_view kChangeEventFunction =
    "function () { this.dispatchEvent(new Event('change', { bubbles: true })); }";

// slice counts UTF-16 code units, so the cap is in units, not characters.
const std::string_view kReadTextFunction =
    "function () {\n"
    "  const el = this.nodeType === 1 ? this : this.parentElement;\n"
    "  if (!el) return '';\n"
    "  if (el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement) return el.type === 'password' ? '' : "
    "el.value;\n"
    "  return (el.innerText || el.textContent || '').slice(0, 65536);\n"
    "}";

const std::string_view kBodyTextExpression = "document.body ? document.body.innerText : ''";

// Built on the first call and kept for the rest of the program. Example: called on A with B and C
// as arguments, where only C is visible, it returns 2.
const std::string& first_visible_function() {
  static const std::string text = std::string("function (...others) {\n  const visible = ") +
                                  std::string(kVisibleFunction) +
                                  ";\n  return [this, ...others].findIndex((el) => visible.call(el) === true);\n}";
  return text;
}

// The parentheses turn the function into an expression that can be invoked at once. A value
// containing quotes or a closing parenthesis stays inside its JSON string literal.
std::string find_expression(std::string_view kind, std::string_view value) {
  std::string expression = "(";
  expression += kFindFunction;
  expression += ")(";
  expression += base::json_string(kind);
  expression += ", ";
  expression += base::json_string(value);
  expression += ")";
  return expression;
}

// Each name is redefined as a non-writable, non-configurable undefined, so page scripts cannot put
// it back. The try lets a failure on one name leave the others to be processed.
const std::string_view kNoPeerConnectionsScript = R"JS((() => {
  for (const name of ["RTCPeerConnection", "webkitRTCPeerConnection", "RTCIceTransport"]) {
    try { Object.defineProperty(globalThis, name, {value: undefined, writable: false, configurable: false}); } catch (e) {}
  }
})();)JS";

}  // namespace mvd::journey
