// The engine's counterpart here is libesedb, which reads database files without the
// engine itself: it never replays logs, so it opens a copy as it was copied.
#include <libesedb.h>

#include <fstream>

#include "platform/ese.h"

namespace mvd::platform {

namespace {

struct ErrorGuard {
  libesedb_error_t* error = nullptr;
  ~ErrorGuard() {
    if (error) libesedb_error_free(&error);
  }
  libesedb_error_t** out() {
    if (error) libesedb_error_free(&error);
    return &error;
  }
};

class LibesedbTable final : public EseTable {
 public:
  explicit LibesedbTable(libesedb_table_t* table) : table_(table) {}
  ~LibesedbTable() override {
    if (record_) libesedb_record_free(&record_, nullptr);
    libesedb_table_free(&table_, nullptr);
  }

  base::Result<std::vector<EseColumn>> columns() override {
    ErrorGuard error;
    int count = 0;
    if (libesedb_table_get_number_of_columns(table_, &count, 0, error.out()) != 1) {
      return jet_error("JetGetTableColumnInfo", kJetDatabaseCorrupted);
    }
    std::vector<EseColumn> out;
    for (int i = 0; i < count; ++i) {
      libesedb_column_t* column = nullptr;
      if (libesedb_table_get_column(table_, i, &column, 0, error.out()) != 1) {
        return jet_error("JetMove over columns", kJetDatabaseCorrupted);
      }
      EseColumn info;
      std::size_t size = 0;
      uint32_t id = 0;
      uint32_t type = 0;
      bool ok = libesedb_column_get_identifier(column, &id, error.out()) == 1 &&
                libesedb_column_get_type(column, &type, error.out()) == 1 &&
                libesedb_column_get_utf8_name_size(column, &size, error.out()) == 1;
      if (ok && size > 0) {
        std::string name(size, '\0');
        ok = libesedb_column_get_utf8_name(column, reinterpret_cast<uint8_t*>(name.data()), size, error.out()) == 1;
        name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
        info.name = std::move(name);
      }
      libesedb_column_free(&column, nullptr);
      if (!ok) return jet_error("JetRetrieveColumn", kJetDatabaseCorrupted);
      info.id = id;
      info.type = type;
      entries_.push_back(id);
      out.push_back(std::move(info));
    }
    return out;
  }

  base::Result<bool> next_row() override {
    ErrorGuard error;
    if (row_count_ < 0 && libesedb_table_get_number_of_records(table_, &row_count_, error.out()) != 1) {
      return jet_error("JetMove over rows", kJetDatabaseCorrupted);
    }
    if (entries_.empty()) MVD_TRY(columns());
    if (record_) libesedb_record_free(&record_, nullptr);
    if (++row_ >= row_count_) return false;
    if (libesedb_table_get_record(table_, row_, &record_, error.out()) != 1) {
      return jet_error("JetMove over rows", kJetDatabaseCorrupted);
    }
    return true;
  }

  base::Result<std::string> value(std::uint32_t column_id) override {
    if (!record_) return jet_error("JetRetrieveColumn", kJetNoCurrentRecord);
    int entry = -1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i] == column_id) entry = static_cast<int>(i);
    }
    if (entry < 0) return jet_error("JetRetrieveColumn", -1507);  // JET_errColumnNotFound
    ErrorGuard error;
    int values = 0;
    if (libesedb_record_get_number_of_values(record_, &values, error.out()) != 1) {
      return jet_error("JetRetrieveColumn size", kJetDatabaseCorrupted);
    }
    if (entry >= values) return std::string();
    if (libesedb_record_is_long_value(record_, entry, error.out()) == 1) {
      libesedb_long_value_t* long_value = nullptr;
      const int got = libesedb_record_get_long_value(record_, entry, &long_value, error.out());
      if (got == 0) return std::string();
      if (got != 1) return jet_error("JetRetrieveColumn", kJetDatabaseCorrupted);
      size64_t size = 0;
      std::string bytes;
      bool ok = libesedb_long_value_get_data_size(long_value, &size, error.out()) == 1;
      if (ok && size > 0) {
        bytes.resize(size);
        ok = libesedb_long_value_get_data(long_value, reinterpret_cast<uint8_t*>(bytes.data()), size, error.out()) == 1;
      }
      libesedb_long_value_free(&long_value, nullptr);
      if (!ok) return jet_error("JetRetrieveColumn", kJetDatabaseCorrupted);
      return bytes;
    }
    std::size_t size = 0;
    if (libesedb_record_get_value_data_size(record_, entry, &size, error.out()) != 1) {
      return jet_error("JetRetrieveColumn size", kJetDatabaseCorrupted);
    }
    std::string bytes(size, '\0');
    if (size > 0 &&
        libesedb_record_get_value_data(record_, entry, reinterpret_cast<uint8_t*>(bytes.data()), size, error.out()) != 1) {
      return jet_error("JetRetrieveColumn", kJetDatabaseCorrupted);
    }
    return bytes;
  }

 private:
  libesedb_table_t* table_;
  libesedb_record_t* record_ = nullptr;
  int row_count_ = -1;
  int row_ = -1;
  std::vector<std::uint32_t> entries_;  // column id by value entry
};

class LibesedbDatabase final : public EseDatabase {
 public:
  explicit LibesedbDatabase(libesedb_file_t* file) : file_(file) {}
  ~LibesedbDatabase() override {
    libesedb_file_close(file_, nullptr);
    libesedb_file_free(&file_, nullptr);
  }

  base::Result<std::unique_ptr<EseTable>> open_table(std::string_view name) override {
    ErrorGuard error;
    libesedb_table_t* table = nullptr;
    const int got = libesedb_file_get_table_by_utf8_name(file_, reinterpret_cast<const uint8_t*>(name.data()),
                                                         name.size(), &table, error.out());
    const auto step = "JetOpenTable " + std::string(name);
    if (got == 0) return jet_error(step, kJetObjectNotFound);
    if (got != 1) return jet_error(step, kJetDatabaseCorrupted);
    return std::unique_ptr<EseTable>(std::make_unique<LibesedbTable>(table));
  }

 private:
  libesedb_file_t* file_;
};

class LibesedbEngine final : public EseEngine {
 public:
  base::Result<std::unique_ptr<EseDatabase>> open(const std::filesystem::path& database,
                                                  const std::filesystem::path&) override {
    std::error_code exists_error;
    if (!std::filesystem::is_regular_file(database, exists_error)) {
      return jet_error("JetAttachDatabase", kJetFileNotFound);
    }
    ErrorGuard error;
    if (libesedb_check_file_signature(database.c_str(), error.out()) != 1) {
      return jet_error("JetAttachDatabase", kJetDatabaseCorrupted);
    }
    libesedb_file_t* file = nullptr;
    if (libesedb_file_initialize(&file, error.out()) != 1) return jet_error("JetInit", -1011);  // out of memory
    if (libesedb_file_open(file, database.c_str(), libesedb_get_access_flags_read(), error.out()) != 1) {
      libesedb_file_free(&file, nullptr);
      return jet_error("JetAttachDatabase", kJetDatabaseCorrupted);
    }
    return std::unique_ptr<EseDatabase>(std::make_unique<LibesedbDatabase>(file));
  }
};

}  // namespace

std::unique_ptr<EseEngine> machine_ese_engine() { return std::make_unique<LibesedbEngine>(); }

}  // namespace mvd::platform
