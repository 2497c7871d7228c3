/*
 * Decodes raw SRUM column bytes into typed values according to the engine column type. Every
 * multi-byte number is read little-endian through little_endian. A byte run too short for its
 * type, or of an unknown type, falls back to Binary. Text is read as UTF-16LE when it has an even
 * length, and as UTF-8 otherwise. float_to_i64 clamps floats into the 64-bit range, and
 * unix_seconds converts the engine's day count to Unix seconds.
 */
#include "usage/srum_values.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/utf8.h"

namespace mvd::usage {

namespace {

// Assembles the first sizeof(T) bytes, lowest first, into 64 bits, then copies that bit pattern at
// T's width into T, so signed and floating types keep their exact bits. The caller must supply at
// least sizeof(T) bytes. For example, bytes 01 02 read as uint16 give 513.
template <class T>
T little_endian(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= std::uint64_t(static_cast<unsigned char>(bytes[i])) << (8 * i);
  T out;
  if constexpr (sizeof(T) == 8) {
    std::memcpy(&out, &value, 8);
  } else {
    using U = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint8_t>>;
    U narrow = static_cast<U>(value);
    std::memcpy(&out, &narrow, sizeof(T));
  }
  return out;
}

// The Unix epoch expressed in DateTime.days, subtracted before scaling to seconds.
constexpr double kUnixEpochDay = 25569;
constexpr double kSecondsPerDay = 86400;

}  // namespace

std::string decode_column_text(std::string_view bytes) {
  std::string text;
  // Odd lengths and single bytes are read as UTF-8, and even lengths as UTF-16LE; for example, 61
  // 00 62 00 gives "ab".
  if (bytes.size() % 2 == 1 || bytes.size() < 2) {
    text = base::make_valid_utf8(bytes);
  } else {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) units[i] = little_endian<char16_t>(bytes.substr(2 * i, 2));
    text = base::utf16_to_utf8(units);
  }
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

ColumnValue decode_column_value(std::string_view bytes, std::uint32_t type) {
  // Empty bytes are null for every type, text included.
  if (bytes.empty()) return std::monostate{};
  const auto at_least = [&](std::size_t n) { return bytes.size() >= n; };
  switch (type) {
    case kEseBit: return std::int64_t(bytes[0] != 0 ? 1 : 0);
    case kEseUnsignedByte: return std::int64_t(static_cast<unsigned char>(bytes[0]));
    case kEseShort:
      if (at_least(2)) return std::int64_t(little_endian<std::int16_t>(bytes));
      break;
    case kEseLong:
      if (at_least(4)) return std::int64_t(little_endian<std::int32_t>(bytes));
      break;
    case kEseCurrency:
    case kEseLongLong:
    case kEseUnsignedLongLong:
      if (at_least(8)) return little_endian<std::int64_t>(bytes);
      break;
    case kEseSingle:
      if (at_least(4)) return double(little_endian<float>(bytes));
      break;
    case kEseDouble:
      if (at_least(8)) return little_endian<double>(bytes);
      break;
    case kEseDateTime:
      if (at_least(8)) return DateTime{little_endian<double>(bytes)};
      break;
    case kEseText:
    case kEseLongText: return decode_column_text(bytes);
    case kEseUnsignedLong:
      if (at_least(4)) return std::int64_t(little_endian<std::uint32_t>(bytes));
      break;
    case kEseUnsignedShort:
      if (at_least(2)) return std::int64_t(little_endian<std::uint16_t>(bytes));
      break;
    default: break;
  }
  // Unknown types, and known types with too few bytes, come back as Binary; for example, a Long
  // with two bytes.
  return Binary{std::string(bytes)};
}

std::int64_t float_to_i64(double value) {
  // Values at or beyond ±2^63, infinities included, clamp to the limits. Anything else truncates
  // toward zero, so -2.7 gives -2.
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

// For example, days 25570.5 give (25570.5 - 25569) * 86400 = 129600 seconds.
double unix_seconds(DateTime time) { return (time.days - kUnixEpochDay) * kSecondsPerDay; }

}  // namespace mvd::usage
