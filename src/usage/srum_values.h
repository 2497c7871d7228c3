#pragma once
// Column values of the SRUM database decoded by their engine column type.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace mvd::usage {

struct DateTime {
  double days = 0;  // days since 1899-12-30, the engine's date-time form
};

// null (monostate), integer, float, date-time, text, binary.
struct Binary {
  std::string bytes;
};
using ColumnValue = std::variant<std::monostate, std::int64_t, double, DateTime, std::string, Binary>;

// Engine column type codes.
enum EseType : std::uint32_t {
  kEseBit = 1,
  kEseUnsignedByte = 2,
  kEseShort = 3,
  kEseLong = 4,
  kEseCurrency = 5,
  kEseSingle = 6,
  kEseDouble = 7,
  kEseDateTime = 8,
  kEseText = 10,
  kEseLongText = 12,
  kEseUnsignedLong = 14,
  kEseLongLong = 15,
  kEseUnsignedShort = 17,
  kEseUnsignedLongLong = 18,
};

ColumnValue decode_column_value(std::string_view bytes, std::uint32_t type);

// Odd or short byte runs as UTF-8, others as UTF-16LE; trailing NULs removed.
std::string decode_column_text(std::string_view bytes);

// A float's whole part within the signed 64-bit range, not-a-number as 0.
std::int64_t float_to_i64(double value);

// The engine's date-time as Unix seconds.
double unix_seconds(DateTime time);

}  // namespace mvd::usage
