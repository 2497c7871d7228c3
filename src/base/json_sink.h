#pragma once
// Where record writers put JSON: into a value in memory (members then come out in
// ascending byte order) or straight into text (members in the order they are written,
// which for a record is its declaration order).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace mvd::base {

class Sink {
 public:
  virtual ~Sink() = default;
  virtual void begin_object() = 0;
  virtual void key(std::string_view key) = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void null() = 0;
  virtual void boolean(bool value) = 0;
  virtual void integer(std::int64_t value) = 0;
  virtual void unsigned_integer(std::uint64_t value) = 0;
  // A float that is not finite is written as null.
  virtual void floating(double value) = 0;
  virtual void string(std::string_view value) = 0;
  virtual void value(const Json& value) = 0;
};

// Builds a JSON value. Putting a key twice keeps the last value in the key's place.
class JsonValueBuilder final : public Sink {
 public:
  void begin_object() override;
  void key(std::string_view key) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void null() override;
  void boolean(bool value) override;
  void integer(std::int64_t value) override;
  void unsigned_integer(std::uint64_t value) override;
  void floating(double value) override;
  void string(std::string_view value) override;
  void value(const Json& value) override;

  Json take() { return std::move(result_); }

 private:
  void put(Json value);

  Json result_;
  std::vector<Json> open_;
  std::vector<std::string> keys_;
};

}  // namespace mvd::base
