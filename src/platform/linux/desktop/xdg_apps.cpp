#include "platform/linux/desktop/xdg_apps.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "base/env.h"
#include "base/process/child.h"
#include "platform/linux/desktop/desktop_entry.h"

namespace mvd::platform::linux_desktop {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxDepth = 7;
constexpr std::uintmax_t kMaxEntrySize = 1 << 20;

void walk(const fs::path& root, const fs::path& dir, int depth, std::set<std::string>& seen,
          std::vector<desktop::ShortcutFind>& out) {
  if (depth >= kMaxDepth) return;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  std::vector<fs::directory_entry> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(*it);
  }
  for (const auto& entry : entries) {
    if (entry.is_directory(ec)) {
      walk(root, entry.path(), depth + 1, seen, out);
      continue;
    }
    if (entry.path().extension() != ".desktop" || !entry.is_regular_file(ec) || entry.file_size(ec) > kMaxEntrySize)
      continue;
    // The desktop file id: the path below the folder with slashes made hyphens.
    auto id = entry.path().lexically_relative(root).string();
    for (auto& c : id)
      if (c == '/') c = '-';
    if (!seen.insert(id).second) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto keys = read_desktop_entry(text);
    auto get = [&](const char* key) {
      auto k = keys.find(key);
      return k == keys.end() ? std::string() : k->second;
    };
    if (get("Type") != "Application" || get("NoDisplay") == "true" || get("Hidden") == "true") continue;
    auto args = split_exec(get("Exec"));
    if (!args) continue;
    auto program = base::find_on_path(args->front(), std::getenv("PATH"));
    if (!program) continue;
    // The real file, as /proc names a running process's image, so that the app's windows
    // and processes are told by their path.
    std::error_code real_ec;
    auto real = fs::canonical(*program, real_ec);
    if (real_ec) continue;
    args->erase(args->begin());
    out.push_back({get("Name"), real.string(), join_command_line(*args), get("Path")});
  }
}

}  // namespace

std::vector<std::string> xdg_application_dirs() {
  std::vector<std::string> dirs;
  dirs.push_back(base::env_or("XDG_DATA_HOME", base::env_or("HOME", "/root") + "/.local/share") + "/applications");
  const auto data_dirs = base::env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  std::size_t start = 0;
  while (start <= data_dirs.size()) {
    const auto colon = data_dirs.find(':', start);
    const auto dir = data_dirs.substr(start, colon - start);
    if (!dir.empty()) dirs.push_back(dir + "/applications");
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return dirs;
}

std::vector<desktop::ShortcutFind> XdgApps::shortcuts() {
  std::vector<desktop::ShortcutFind> out;
  std::set<std::string> seen;
  for (const auto& dir : xdg_application_dirs()) walk(dir, dir, 0, seen, out);
  return out;
}

bool XdgApps::is_program(const std::string& path) {
  return !path.empty() && path.front() == '/' && is_file(path) && ::access(path.c_str(), X_OK) == 0;
}

bool XdgApps::is_file(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool XdgApps::is_directory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::optional<std::string> XdgApps::environment(const std::string& name) { return base::env_value(name.c_str()); }

}  // namespace mvd::platform::linux_desktop
