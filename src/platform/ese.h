#pragma once
// Read-only access to a copy of an Extensible Storage Engine database: its tables, their
// columns and the raw bytes of each row's values. Failures read "{step}: JET error {code}"
// with the engine's negative error code, whichever implementation stands behind it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mvd::platform {

// Error codes of the engine that implementations report.
inline constexpr int kJetFileNotFound = -1811;
inline constexpr int kJetDatabaseCorrupted = -1206;
inline constexpr int kJetObjectNotFound = -1305;
inline constexpr int kJetNoCurrentRecord = -1603;

base::Error jet_error(std::string_view step, int code);

struct EseColumn {
  std::string name;
  std::uint32_t id = 0;
  std::uint32_t type = 0;  // the engine's column type code
};

class EseTable {
 public:
  virtual ~EseTable() = default;
  // Every column of the table, in the engine's order.
  virtual base::Result<std::vector<EseColumn>> columns() = 0;
  // Moves to the first row on the first call, then to the next; false past the last.
  virtual base::Result<bool> next_row() = 0;
  // The bytes of one value of the current row; empty for a null value.
  virtual base::Result<std::string> value(std::uint32_t column_id) = 0;
};

class EseDatabase {
 public:
  virtual ~EseDatabase() = default;
  virtual base::Result<std::unique_ptr<EseTable>> open_table(std::string_view name) = 0;
};

class EseEngine {
 public:
  virtual ~EseEngine() = default;
  // Opens the database file read-only; the engine's own files go into `work`.
  virtual base::Result<std::unique_ptr<EseDatabase>> open(const std::filesystem::path& database,
                                                          const std::filesystem::path& work) = 0;
};

// The machine's engine.
std::unique_ptr<EseEngine> machine_ese_engine();

}  // namespace mvd::platform
