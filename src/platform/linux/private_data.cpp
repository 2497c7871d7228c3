/*
 * Keeps, in a JSON file of the form {"keys": [...]}, only the names of keys that have a secret
 * stored, never the secrets. open checks once that the file's folder takes writes. store and holds
 * reload the whole file on each call, so they always see what is on disk. store rewrites the file
 * through write_private_file only when the set really changes.
 */
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "base/file.h"
#include "base/json.h"
#include "base/os_error.h"
#include "platform/linux/stand_ins.h"
#include "platform/private_file.h"

namespace mvd::platform {

namespace {

namespace fs = std::filesystem;

class FilePrivateData final : public PrivateData {
 public:
  explicit FilePrivateData(fs::path file) : file_(std::move(file)) {}

  base::Result<void> open() override {
    // The nearest existing folder must take writes, as only root's may.
    auto folder = file_.parent_path();
    std::error_code ec;
    while (!folder.empty() && !fs::exists(folder, ec) && folder != folder.parent_path()) folder = folder.parent_path();
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0) return base::fail(base::last_os_error_text());
    opened_ = true;
    return base::ok();
  }

  base::Result<void> store(std::string_view key, std::optional<std::string_view> secret) override {
    if (!opened_) return base::fail("the private data store is not open");
    auto keys = load();
    if (!keys) return std::move(keys).error();
    // A present secret adds the key and an absent one removes it. insert's second and erase's
    // count tell whether the set changed, so storing a key twice writes nothing the second time.
    const bool changed = secret ? keys->insert(std::string(key)).second : keys->erase(std::string(key)) > 0;
    if (!changed) return base::ok();
    return write_private_file(file_, base::Json{{"keys", *keys}}.dump(2) + "\n");
  }

  bool holds(std::string_view key) const override {
    auto keys = load();
    return keys && keys->contains(std::string(key));
  }

 private:
  base::Result<std::set<std::string>> load() const {
    auto text = base::read_file_if_present(file_);
    if (!text) return std::move(text).error();
    // A missing file is an empty set, so holds answers false before the first store. List entries
    // that are not strings are skipped.
    if (!*text) return std::set<std::string>{};
    auto json = base::Json::parse(**text, nullptr, /*allow_exceptions=*/false);
    if (json.is_discarded() || !json.is_object() || !json.contains("keys") || !json["keys"].is_array()) {
      return base::fail("private data file: not a list of keys");
    }
    std::set<std::string> keys;
    for (const auto& k : json["keys"]) {
      if (k.is_string()) keys.insert(k.get<std::string>());
    }
    return keys;
  }

  fs::path file_;
  bool opened_ = false;
};

}  // namespace

std::unique_ptr<PrivateData> file_private_data(fs::path file) {
  return std::make_unique<FilePrivateData>(std::move(file));
}

std::unique_ptr<PrivateData> machine_private_data() { return file_private_data(stand_in_dir() / "private-data.json"); }

}  // namespace mvd::platform
