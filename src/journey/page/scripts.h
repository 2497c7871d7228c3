#pragma once
// The constant JavaScript texts the page code runs in the page. Values never enter these
// texts: they travel as call arguments or as JSON string literals.

#include <string>
#include <string_view>

namespace mvd::journey {

// Finds the element of a text, css, xpath or pierce selector, preferring a visible one.
extern const std::string_view kFindFunction;
// Whether the element (or a text node's parent) is connected, shown and of some size.
extern const std::string_view kVisibleFunction;
// The element's lower-case tag and its collapsed text, cut to 200 characters.
extern const std::string_view kDescribeFunction;
// Readies a field for a fill: "done", "type" or "not-editable".
extern const std::string_view kPrepareFillFunction;
// Empties a field or a contenteditable element; false when it is neither.
extern const std::string_view kClearFunction;
extern const std::string_view kChangeEventFunction;
// A field's value (never a password's), else the element's text, cut to 65536 units.
extern const std::string_view kReadTextFunction;
extern const std::string_view kBodyTextExpression;
// Run at the start of every document: takes away the constructors of peer-to-peer
// connections, whose UDP and TCP traffic the host guard could not see.
extern const std::string_view kNoPeerConnectionsScript;

// Called on the first of several elements with the others as arguments: the index, in
// that order, of the first that kVisibleFunction finds visible, or -1.
const std::string& first_visible_function();

// The finder applied to the kind and the value as JSON string literals.
std::string find_expression(std::string_view kind, std::string_view value);

}  // namespace mvd::journey
