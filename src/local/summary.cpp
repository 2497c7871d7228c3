#include "local/summary.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/unicode.h"
#include "base/utf8.h"

namespace mvd::local {

std::string_view step_result_word(journey::Outcome outcome) {
  return outcome == journey::Outcome::not_run ? "not run" : journey::to_string(outcome);
}

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t c = base::decode_utf8_at(text, pos);
    if (!base::is_white_space(c)) end = pos;
  }
  return text.substr(0, end);
}

namespace {

// Pads to `width` characters (not bytes); a longer text stays whole.
std::string pad_right(std::string_view text, std::size_t width) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) base::decode_utf8_at(text, pos);
  std::string out(text);
  if (count < width) out.append(width - count, ' ');
  return out;
}

}  // namespace

std::string format_run_summary(const journey::RunResult& result, std::string_view engine_label,
                               std::chrono::nanoseconds timeout) {
  std::string out = fmt::format("{}: {} in {} ms ({}, timeout {}s)\n", result.journey, journey::to_string(result.result),
                                result.duration_ms, engine_label,
                                std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
  std::size_t number = 0;
  for (const auto& step : result.steps) {
    out += fmt::format("  {:02} {} {:>7} ms  {}", ++number, pad_right(step.name, 32), step.duration_ms,
                       step_result_word(step.result));
    if (step.line) out += fmt::format(" (line {})", *step.line);
    if (step.error) out += fmt::format(": {}", *step.error);
    out += '\n';
  }
  if (result.message) out += *result.message + "\n";
  if (result.output) out += fmt::format("--- output\n{}\n", trim_white_space_end(*result.output));
  // Names, messages and output carry page text: a page must not be able to steer the
  // terminal or fake the lines above. result.json keeps the text as it was.
  return base::terminal_safe(out);
}

}  // namespace mvd::local
