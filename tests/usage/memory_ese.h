#pragma once
// An engine whose databases are tables held in memory, with helpers that encode values
// as the engine stores them. Any database path opens the tables given; a failure can be
// asked for on the next opens.

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ese.h"
#include "usage/srum.h"
#include "usage/srum_values.h"

namespace mvd::usage::testing {

struct MemoryTable {
  std::vector<platform::EseColumn> columns;
  std::vector<std::map<std::uint32_t, std::string>> rows;  // column id to bytes
};

template <class T>
std::string le(T value) {
  std::string bytes(sizeof(T), '\0');
  std::memcpy(bytes.data(), &value, sizeof(T));
  return bytes;
}
inline std::string utf16(std::u16string_view text) {
  std::string bytes;
  for (char16_t c : text) bytes += le<std::uint16_t>(c);
  return bytes;
}
inline std::string date_time(double unix_seconds) { return le<double>(unix_seconds / 86400 + 25569); }

class MemoryEngine final : public platform::EseEngine {
 public:
  std::map<std::string, MemoryTable, std::less<>> tables;
  int failures_left = 0;  // opens that fail before one succeeds
  int opens = 0;

  base::Result<std::unique_ptr<platform::EseDatabase>> open(const std::filesystem::path&,
                                                            const std::filesystem::path&) override;
};

class MemoryDatabase final : public platform::EseDatabase {
 public:
  explicit MemoryDatabase(const MemoryEngine& engine) : engine_(engine) {}
  base::Result<std::unique_ptr<platform::EseTable>> open_table(std::string_view name) override;

 private:
  const MemoryEngine& engine_;
};

class MemoryCursor final : public platform::EseTable {
 public:
  explicit MemoryCursor(const MemoryTable& table) : table_(table) {}
  base::Result<std::vector<platform::EseColumn>> columns() override { return table_.columns; }
  base::Result<bool> next_row() override { return ++row_ < table_.rows.size(); }
  base::Result<std::string> value(std::uint32_t id) override {
    auto found = table_.rows[row_].find(id);
    return found == table_.rows[row_].end() ? std::string() : found->second;
  }

 private:
  const MemoryTable& table_;
  std::size_t row_ = static_cast<std::size_t>(-1);
};

inline base::Result<std::unique_ptr<platform::EseDatabase>> MemoryEngine::open(const std::filesystem::path&,
                                                                               const std::filesystem::path&) {
  ++opens;
  if (failures_left > 0) {
    --failures_left;
    return platform::jet_error("JetAttachDatabase", platform::kJetDatabaseCorrupted);
  }
  return std::unique_ptr<platform::EseDatabase>(std::make_unique<MemoryDatabase>(*this));
}

inline base::Result<std::unique_ptr<platform::EseTable>> MemoryDatabase::open_table(std::string_view name) {
  auto found = engine_.tables.find(name);
  if (found == engine_.tables.end()) return platform::jet_error("JetOpenTable " + std::string(name), platform::kJetObjectNotFound);
  return std::unique_ptr<platform::EseTable>(std::make_unique<MemoryCursor>(found->second));
}

// A SRUM database with the two tables and their usual column types.
inline void add_srum_tables(MemoryEngine& engine) {
  engine.tables[std::string(kIdMapTable)].columns = {{"IdType", 1, kEseUnsignedByte}, {"IdIndex", 2, kEseLong},
                                                     {"IdBlob", 3, 11}};
  engine.tables[std::string(kAppTimelineTable)].columns = {
      {"TimeStamp", 1, kEseDateTime}, {"appid", 2, kEseLong}, {"InFocusS", 3, kEseLongLong},
      {"UserInputS", 4, kEseLongLong}};
}

inline void add_app(MemoryEngine& engine, std::int32_t id, std::u16string_view name, std::uint8_t type = 0) {
  engine.tables[std::string(kIdMapTable)].rows.push_back(
      {{1, le<std::uint8_t>(type)}, {2, le<std::int32_t>(id)}, {3, utf16(name) + std::string(2, '\0')}});
}

inline void add_usage(MemoryEngine& engine, double when, std::int32_t app, std::int64_t in_focus,
                      std::optional<std::int64_t> user_input) {
  std::map<std::uint32_t, std::string> row = {{1, date_time(when)}, {2, le<std::int32_t>(app)},
                                              {3, le<std::int64_t>(in_focus)}};
  if (user_input) row[4] = le<std::int64_t>(*user_input);
  engine.tables[std::string(kAppTimelineTable)].rows.push_back(std::move(row));
}

}  // namespace mvd::usage::testing
