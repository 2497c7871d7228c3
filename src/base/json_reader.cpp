/*
 * A strict pull reader over JSON text that codecs drive through Source calls. peek looks at the
 * byte under the cursor. It reads a scalar whole into scalar_ there, but only notes an array or
 * object in peeked_ and leaves pos_ on its bracket. value_open_ says whether a value still awaits
 * consumption, and frames_ holds one entry for each array or object entered. next_element and
 * next_key skip any value the caller left unread before moving on. parse_json_text takes one value
 * with take_value and then calls finish to refuse anything after it.
 */
#include "base/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "base/utf8.h"

namespace mvd::base {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives the value of one hex digit in either case, or -1 for any other byte, which read_hex_escape
// turns into "invalid escape".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the character at `pos` is well-formed UTF-8; moves `pos` past it (or past the
// bytes that make it malformed).
bool read_utf8_char(std::string_view text, std::size_t& pos) {
  // A decoded kReplacementChar counts as malformed unless the bytes consumed are exactly that
  // character's own three-byte UTF-8 encoding, which is a real character.
  const std::size_t start = pos;
  char32_t c = decode_utf8_at(text, pos);
  return c != kReplacementChar || text.substr(start, pos - start) == "\xEF\xBF\xBD";
}

}  // namespace

JsonReader::JsonReader(std::string_view text) : text_(text) {}

// Counts the newlines before offset to find the line; the column is offset minus the start of that
// line. error_at(pos_) therefore gives the bytes already read on the line, and peek_error's pos_ +
// 1 gives the 1-based column of the byte under the cursor. Each call rescans the text from its
// start.
Error JsonReader::error_at(std::size_t offset, std::string_view message) const {
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return fail(fmt::format("{} at line {} column {}", message, line, offset - line_start));
}

Error JsonReader::error(std::string_view message) {
  // A fault about an array or object that was looked at but not entered points at its
  // opening bracket.
  if (peeked_ == JsonKind::array || peeked_ == JsonKind::object) return peek_error(message);
  // Other faults point at pos_ as it stands. The readers below move past a bad byte before
  // reporting it, so the column lands on that byte.
  return error_at(pos_, message);
}

Error JsonReader::peek_error(std::string_view message) {
  // std::min keeps the offset inside the text when the cursor already stands at its end.
  return error_at(std::min(pos_ + 1, text_.size()), message);
}

Error JsonReader::too_many_elements() {
  // Skips white space so the column lands on the first byte of the surplus element rather than on
  // blanks before it.
  skip_white_space();
  return peek_error("trailing characters");
}

// Only space, tab, newline and carriage return are skipped; any other byte stops the loop and is
// left for the caller to judge.
void JsonReader::skip_white_space() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

// Matches the remaining letters of null, true or false one by one. pos_ advances before each
// comparison, so "nul" at the end gives the EOF fault and "nulx" reports "expected ident" at the
// 'x'.
Result<void> JsonReader::read_literal(std::string_view rest) {
  for (char want : rest) {
    if (pos_ >= text_.size()) return error("EOF while parsing a value");
    if (text_[pos_++] != want) return error("expected ident");
  }
  return ok();
}

// Called with pos_ on a '-' or digit. Follows the JSON number grammar: an optional minus, then
// either a lone 0 or digits without a leading zero, then an optional fraction and an optional
// exponent. A number with neither fraction nor exponent becomes an integer kind when it fits 64
// bits; anything else is parsed as a double.
Result<void> JsonReader::read_number(JsonScalar& out) {
  const std::size_t start = pos_;
  const std::size_t size = text_.size();
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  // After a '-', a '.' or an exponent mark the text must go on with digits: "1." fails with the
  // EOF fault, and "1.x" fails with "invalid number" at the 'x'.
  auto digits_follow = [&]() -> Result<void> {
    if (pos_ >= size) return error("EOF while parsing a value");
    if (!is_digit(text_[pos_])) return peek_error("invalid number");
    while (pos_ < size && is_digit(text_[pos_])) ++pos_;
    return ok();
  };
  // A leading 0 stands alone: "012" is refused at the '1', while "0.5" and "0e1" go on.
  if (pos_ < size && text_[pos_] == '0') {
    ++pos_;
    if (pos_ < size && is_digit(text_[pos_])) return peek_error("invalid number");
  } else {
    MVD_TRY(digits_follow());
  }
  bool is_float = false;
  if (pos_ < size && text_[pos_] == '.') {
    ++pos_;
    MVD_TRY(digits_follow());
    is_float = true;
  }
  if (pos_ < size && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < size && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    MVD_TRY(digits_follow());
    is_float = true;
  }
  const std::string_view token = text_.substr(start, pos_ - start);
  if (!is_float) {
    // The unsigned from_chars takes no minus sign, so only the digits are parsed and the sign is
    // handled apart.
    std::string_view digits = negative ? token.substr(1) : token;
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec == std::errc() && end == digits.data() + digits.size()) {
      if (!negative) {
        out.kind = JsonKind::non_negative;
        out.non_negative = magnitude;
        return ok();
      }
      // A negative integer may reach 2^63 in magnitude, which does not fit std::int64_t, so that
      // one value is assigned as the minimum directly instead of being cast and negated. "-0" has
      // magnitude 0 and falls through to the float path, where it becomes -0.0.
      constexpr auto kMinMagnitude = std::uint64_t{1} << 63;
      if (magnitude != 0 && magnitude <= kMinMagnitude) {
        out.kind = JsonKind::negative;
        out.negative = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(magnitude);
        return ok();
      }
    }
    // Too large for 64 bits, or minus zero: the value is kept as a float.
  }
  // For example, "18446744073709551616" (2^64) fails the integer parse above and arrives here as
  // the double 1.8446744073709552e19.
  double value = 0;
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports underflow like overflow; strtod tells them apart.
    value = std::strtod(std::string(token).c_str(), nullptr);
  }
  // After strtod, an exponent far too small such as 1e-400 gives a finite value near zero and is
  // accepted, while 1e400 gives infinity and is refused here.
  if (!std::isfinite(value)) return error("number out of range");
  out.kind = JsonKind::floating;
  out.floating = value;
  return ok();
}

// Reads exactly four hex digits, most significant first, so the result lies between 0 and 0xFFFF.
// A bad digit is reported after it has been consumed.
Result<unsigned> JsonReader::read_hex_escape() {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    if (pos_ >= text_.size()) return error("EOF while parsing a string");
    int digit = hex_value(text_[pos_++]);
    if (digit < 0) return error("invalid escape");
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

// Called with pos_ on the opening quote. Escapes are translated, ASCII bytes are copied, and each
// non-ASCII character is checked as UTF-8 and copied unchanged. On success pos_ ends just past the
// closing quote.
Result<std::string> JsonReader::read_string() {
  ++pos_;  // the opening quote
  std::string out;
  const std::size_t size = text_.size();
  while (true) {
    if (pos_ >= size) return error("EOF while parsing a string");
    const auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c == '\\') {
      ++pos_;
      if (pos_ >= size) return error("EOF while parsing a string");
      char escape = text_[pos_++];
      switch (escape) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          MVD_TRY_LET(first, read_hex_escape());
          unsigned cp = first;
          // A low surrogate half with no high half before it is refused.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ + 1 >= size || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              return error("unexpected end of hex escape");
            }
            pos_ += 2;
            MVD_TRY_LET(second, read_hex_escape());
            if (second < 0xDC00 || second > 0xDFFF) {
              return error("lone leading surrogate in hex escape");
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (second - 0xDC00);
          }
          append_utf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          return error("invalid escape");
      }
      continue;
    }
    // Raw bytes below 0x20 must be escaped. pos_ moves past the byte first so the column names it.
    if (c < 0x20) {
      ++pos_;
      return error("control character (\\u0000-\\u001F) found while parsing a string");
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++pos_;
      continue;
    }
    const std::size_t start = pos_;
    if (!read_utf8_char(text_, pos_)) return error("invalid unicode code point");
    out.append(text_.substr(start, pos_ - start));
  }
}

// Caches the kind in peeked_ so repeated calls do not read again. value_open_ is false once the
// value was taken, or after a container was entered and before next_element or next_key placed the
// cursor on a value; peeking then is a fault.
Result<JsonKind> JsonReader::peek() {
  if (peeked_) return *peeked_;
  if (!value_open_) return error("expected value");
  skip_white_space();
  if (pos_ >= text_.size()) return error("EOF while parsing a value");
  JsonScalar scalar;
  switch (text_[pos_]) {
    // Brackets are not consumed here: pos_ stays on them so that a later fault about the container
    // points at its bracket.
    case '[':
      peeked_ = JsonKind::array;
      return *peeked_;
    case '{':
      peeked_ = JsonKind::object;
      return *peeked_;
    case '"': {
      MVD_TRY_LET(text, read_string());
      scalar.kind = JsonKind::string;
      scalar.string = std::move(text);
      break;
    }
    case 'n':
      ++pos_;
      MVD_TRY(read_literal("ull"));
      scalar.kind = JsonKind::null;
      break;
    case 't':
      ++pos_;
      MVD_TRY(read_literal("rue"));
      scalar.kind = JsonKind::boolean;
      scalar.boolean = true;
      break;
    case 'f':
      ++pos_;
      MVD_TRY(read_literal("alse"));
      scalar.kind = JsonKind::boolean;
      break;
    default:
      // Anything else must start a number, so "+1" or ".5" fails here.
      if (text_[pos_] != '-' && !is_digit(text_[pos_])) return peek_error("expected value");
      MVD_TRY(read_number(scalar));
  }
  // The scalar waits in scalar_ until take_scalar moves it out; pos_ is already past it.
  peeked_ = scalar.kind;
  scalar_ = std::move(scalar);
  return *peeked_;
}

Result<JsonScalar> JsonReader::take_scalar() {
  MVD_TRY_LET(kind, peek());
  if (!is_scalar(kind)) return error("expected a scalar value");
  // Clearing peeked_ and value_open_ marks the value consumed, so next_element, next_key and skip
  // do not skip it again.
  peeked_.reset();
  value_open_ = false;
  return std::move(scalar_);
}

Result<void> JsonReader::enter(bool array) {
  MVD_TRY_LET(kind, peek());
  if (kind != (array ? JsonKind::array : JsonKind::object)) {
    return error(array ? "expected an array" : "expected an object");
  }
  // frames_ holds one entry per open container, so with 127 already open the next one is refused.
  // skip enters containers through here too, so unread values obey the same limit.
  if (frames_.size() + 1 >= kDepthLimit) return peek_error("recursion limit exceeded");
  ++pos_;
  peeked_.reset();
  value_open_ = false;
  frames_.push_back(Frame{.array = array});
  return ok();
}

Result<void> JsonReader::begin_array() { return enter(true); }
Result<void> JsonReader::begin_object() { return enter(false); }

// An element the caller left unread is skipped first. Then a closing bracket ends the array, or,
// after the first element, a comma must come. Once closed, further calls keep returning false. In
// "[1,]" the second call meets ']' right after the comma and reports "trailing comma" at column 4.
Result<bool> JsonReader::next_element() {
  if (frames_.empty() || !frames_.back().array) return error("expected an array");
  if (frames_.back().closed) return false;
  if (value_open_) MVD_TRY(skip());
  // The reference is taken after skip because skipping a container pushes and pops frames_, which
  // may reallocate the vector.
  Frame& frame = frames_.back();
  skip_white_space();
  if (pos_ >= text_.size()) return error("EOF while parsing a list");
  if (text_[pos_] == ']') {
    ++pos_;
    frame.closed = true;
    return false;
  }
  if (!frame.first) {
    if (text_[pos_] != ',') return peek_error("expected `,` or `]`");
    ++pos_;
    skip_white_space();
    if (pos_ >= text_.size()) return error("EOF while parsing a value");
    if (text_[pos_] == ']') return peek_error("trailing comma");
  }
  frame.first = false;
  value_open_ = true;
  return true;
}

// Drains the elements that remain, skipping each unread one, so the caller may stop reading early.
// The array then counts as one consumed value of its parent.
Result<void> JsonReader::end_array() {
  while (true) {
    MVD_TRY_LET(more, next_element());
    if (!more) break;
  }
  frames_.pop_back();
  value_open_ = false;
  return ok();
}

// Each key is returned as written, repeats included, with the cursor left on its value after the
// colon. For example, {"a" 1} fails with "expected `:`" at the '1'.
Result<std::optional<std::string>> JsonReader::next_key() {
  if (frames_.empty() || frames_.back().array) return error("expected an object");
  if (frames_.back().closed) return std::optional<std::string>();
  if (value_open_) MVD_TRY(skip());
  Frame& frame = frames_.back();
  skip_white_space();
  if (pos_ >= text_.size()) return error("EOF while parsing an object");
  if (text_[pos_] == '}') {
    ++pos_;
    frame.closed = true;
    return std::optional<std::string>();
  }
  if (!frame.first) {
    if (text_[pos_] != ',') return peek_error("expected `,` or `}`");
    ++pos_;
    skip_white_space();
    if (pos_ >= text_.size()) return error("EOF while parsing a value");
    if (text_[pos_] == '}') return peek_error("trailing comma");
  }
  frame.first = false;
  if (text_[pos_] != '"') return peek_error("key must be a string");
  MVD_TRY_LET(key, read_string());
  skip_white_space();
  if (pos_ >= text_.size()) return error("EOF while parsing an object");
  if (text_[pos_] != ':') return peek_error("expected `:`");
  ++pos_;
  value_open_ = true;
  return std::optional<std::string>(std::move(key));
}

// As end_array does for elements, unread members are skipped before the frame is popped.
Result<void> JsonReader::end_object() {
  while (true) {
    MVD_TRY_LET(key, next_key());
    if (!key) break;
  }
  frames_.pop_back();
  value_open_ = false;
  return ok();
}

// Does nothing when no value stands at the cursor. Otherwise it walks the value with the calls a
// reader would make, so its strings, numbers, brackets and depth are checked as strictly as if it
// were read.
Result<void> JsonReader::skip() {
  if (!value_open_) return ok();
  MVD_TRY_LET(kind, peek());
  if (is_scalar(kind)) {
    MVD_TRY(take_scalar());
    return ok();
  }
  if (kind == JsonKind::array) {
    MVD_TRY(begin_array());
    while (true) {
      MVD_TRY_LET(more, next_element());
      if (!more) break;
      MVD_TRY(skip());
    }
    return end_array();
  }
  MVD_TRY(begin_object());
  while (true) {
    MVD_TRY_LET(key, next_key());
    if (!key) break;
    MVD_TRY(skip());
  }
  return end_object();
}

// Builds the Json recursively. enter bounds the nesting, and with it the depth of this recursion.
Result<Json> JsonReader::take_value() {
  auto kind = peek();
  if (!kind) return kind.error();
  switch (*kind) {
    case JsonKind::array: {
      MVD_TRY(begin_array());
      Json out = Json::array();
      while (true) {
        MVD_TRY_LET(more, next_element());
        if (!more) break;
        MVD_TRY_LET(element, take_value());
        out.push_back(std::move(element));
      }
      MVD_TRY(end_array());
      return out;
    }
    case JsonKind::object: {
      MVD_TRY(begin_object());
      Json out = Json::object();
      while (true) {
        auto key = next_key();
        if (!key) return key.error();
        if (!*key) break;
        MVD_TRY_LET(member, take_value());
        out[**key] = std::move(member);  // a repeated key keeps its last value
      }
      MVD_TRY(end_object());
      return out;
    }
    default:
      break;
  }
  MVD_TRY_LET(scalar, take_scalar());
  // Integers keep their sign in the Json value, so a non-negative integer above INT64_MAX is
  // stored unsigned without loss.
  switch (scalar.kind) {
    case JsonKind::null: return Json(nullptr);
    case JsonKind::boolean: return Json(scalar.boolean);
    case JsonKind::negative: return Json(scalar.negative);
    case JsonKind::non_negative: return Json(scalar.non_negative);
    case JsonKind::floating: return Json(scalar.floating);
    default: return Json(std::move(scalar.string));
  }
}

// A value left untaken is skipped first, so the caller need not read it whole before finishing.
Result<void> JsonReader::finish() {
  if (value_open_) MVD_TRY(skip());
  skip_white_space();
  if (pos_ < text_.size()) return peek_error("trailing characters");
  return ok();
}

// A fault from finish replaces the value, so text such as "1 2" fails with "trailing characters".
Result<Json> parse_json_text(std::string_view text) {
  JsonReader reader(text);
  auto value = reader.take_value();
  if (!value) return value;
  MVD_TRY(reader.finish());
  return value;
}

}  // namespace mvd::base
