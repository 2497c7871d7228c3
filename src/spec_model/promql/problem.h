#pragma once
// A problem found in an expression, and where.

#include <cstdint>
#include <string>
#include <string_view>

namespace mvd::spec::promql {

struct Problem {
  std::uint32_t offset = 0;  // byte offset in the expression's text
  std::string message;
};

// "line:column: message", both counted from 1, the column in bytes.
std::string describe_problem(std::string_view text, const Problem& problem);

}  // namespace mvd::spec::promql
