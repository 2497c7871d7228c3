/*
 * Keeps registry keys and values in one JSON file, and RegistryStore does the lookups and edits in
 * memory. Every call loads the whole file afresh. Writers load, change and save it back through
 * write_private_file, so the path is the only state kept between calls.
 */
#include <cerrno>
#include <fstream>
#include <sstream>

#include "base/file.h"
#include "base/os_error.h"
#include "platform/linux/stand_ins.h"
#include "platform/paths.h"
#include "platform/private_file.h"
#include "platform/registry_store.h"

namespace mvd::platform {

namespace {

class FileRegistry final : public Registry {
 public:
  explicit FileRegistry(std::filesystem::path file) : file_(std::move(file)) {}

  base::Result<std::vector<std::string>> subkeys(std::string_view key, RegistryView view) const override {
    MVD_TRY_LET(store, load());
    return store.subkeys(key, view);
  }

  std::optional<std::string> read_string(std::string_view key, std::string_view value,
                                         RegistryView view) const override {
    // Here an unreadable file or bad JSON reads as an absent value, while subkeys and the writers
    // pass the error on.
    auto store = load();
    if (!store) return std::nullopt;
    return store->read_string(key, value, view);
  }

  std::optional<std::uint32_t> read_number(std::string_view key, std::string_view value,
                                           RegistryView view) const override {
    auto store = load();
    if (!store) return std::nullopt;
    return store->read_number(key, value, view);
  }

  base::Result<void> write_string(std::string_view key, std::string_view value, std::string_view text) override {
    MVD_TRY_LET(store, load());
    store.set(key, value, std::string(text));
    return save(store);
  }

  base::Result<void> delete_value(std::string_view key, std::string_view value) override {
    MVD_TRY_LET(store, load());
    if (!store.erase(key, value)) return base::ok();  // nothing to delete, nothing to write
    return save(store);
  }

 private:
  base::Result<RegistryStore> load() const {
    auto text = base::read_file_if_present(file_);
    if (!text) return std::move(text).error();
    // A missing file is an empty store, so the first write creates it. A file that is not JSON
    // makes every write fail instead of being overwritten.
    if (!*text) return RegistryStore{};
    auto json = base::Json::parse(**text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded()) return base::fail("registry file: not JSON");
    return RegistryStore::from_json(json);
  }

  base::Result<void> save(const RegistryStore& store) const {
    return write_private_file(file_, store.to_json().dump(2) + "\n");
  }

  std::filesystem::path file_;
};

}  // namespace

// The folder under program_data_dir (ProgramData from the environment, else /var/lib) that holds
// both the machine registry file and the private data file.
std::filesystem::path stand_in_dir() { return program_data_dir() / "marovindale-registry"; }

std::unique_ptr<Registry> file_registry(std::filesystem::path file) {
  return std::make_unique<FileRegistry>(std::move(file));
}

std::unique_ptr<Registry> machine_registry() { return file_registry(stand_in_dir() / "machine.json"); }

}  // namespace mvd::platform
