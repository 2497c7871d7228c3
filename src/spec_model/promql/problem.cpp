/*
 * Turns a byte offset into a line and column counted from 1, by counting newlines before the
 * offset; an offset past the end is clamped to the text's length.
 */
#include "spec_model/promql/problem.h"

#include <algorithm>

#include <fmt/format.h>

namespace mvd::spec::promql {

std::string describe_problem(std::string_view text, const Problem& problem) {
  const auto before = text.substr(0, std::min<std::size_t>(problem.offset, text.size()));
  const auto line = 1 + std::count(before.begin(), before.end(), '\n');
  const auto last_break = before.rfind('\n');
  // For "ab\ncde" at offset 5, before is "ab\ncd", the line is 2 and the column is 5 - 2 = 3, the
  // "e".
  const auto column = last_break == std::string_view::npos ? before.size() + 1 : before.size() - last_break;
  return fmt::format("{}:{}: {}", line, column, problem.message);
}

}  // namespace mvd::spec::promql
