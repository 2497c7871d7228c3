/*
 * Finds the browser executable by asking a DiscoveryProbe about candidates, so the same search
 * runs against the real file system or a probe supplied by tests. A configured path is returned
 * only if it exists, with no fallback. Otherwise the two environment variables are tried, then the
 * fixed install paths, then each PATH directory with each name, and the first hit wins.
 */
#include "browser/discovery.h"

#include <sys/stat.h>

#include <string_view>

#include "base/env.h"

namespace mvd::browser {

namespace {

// The install locations of the Chromium-family browsers, in the order they are tried.
constexpr std::string_view kInstallCandidates[] = {"/usr/lib/chromium/chromium", "/usr/bin/chromium"};
// Names looked for in each PATH directory, in order.
constexpr std::string_view kPathNames[] = {"chromium", "chromium-browser", "google-chrome"};

class SystemProbe final : public DiscoveryProbe {
 public:
  std::optional<std::string> env(const std::string& name) const override { return base::env_value(name.c_str()); }
  bool exists(const std::string& path) const override {
    struct stat info;
    // An empty path is refused before stat is called. stat follows links, so a link to a real file
    // counts.
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
  }
  bool is_file(const std::string& path) const override {
    struct stat info;
    // Only directories are refused: anything else stat finds passes, sockets and devices included.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
  }
};

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  // A slash is added only when missing, so "/usr/bin" with "chromium" gives "/usr/bin/chromium",
  // while "/" gives "/chromium".
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

}  // namespace

const DiscoveryProbe& system_probe() {
  // A single function-local instance is built on first use and shared by every caller.
  static const SystemProbe probe;
  return probe;
}

std::optional<std::string> find_chromium(const std::optional<std::string>& configured,
                                         const DiscoveryProbe& probe) {
  if (configured) {
    if (probe.exists(*configured)) return *configured;
    // A configured path that is missing yields absent rather than falling through to the other
    // candidates.
    return std::nullopt;
  }
  for (const char* name : {kChromiumEnv, "CHROME_PATH"}) {
    auto value = probe.env(name);
    // A variable that is set but empty is skipped, like an unset one.
    if (value && !value->empty() && probe.exists(*value)) return *value;
  }
  for (auto candidate : kInstallCandidates) {
    if (probe.exists(std::string(candidate))) return std::string(candidate);
  }
  auto path = probe.env("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  while (true) {
    auto colon = rest.find(':');
    auto dir = rest.substr(0, colon);
    // Empty entries, as in "a::b" or a trailing colon, are skipped rather than read as the current
    // directory.
    if (!dir.empty()) {
      for (auto name : kPathNames) {
        auto candidate = join(dir, name);
        // PATH entries use is_file, unlike the earlier candidates, so a directory named "chromium"
        // is passed over.
        if (probe.is_file(candidate)) return candidate;
      }
    }
    // The last segment is checked before stopping: for "/a:/b", "/a" is tried, then "/b", then the
    // result is absent.
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace mvd::browser
