#pragma once
// Finding the browser executable. A configured path wins and is never second-guessed;
// without one, MAROVINDALE_CHROMIUM and CHROME_PATH are consulted, then the usual install
// locations, then the directories of PATH. A failed search is an absent result.

#include <optional>
#include <string>

namespace mvd::browser {

// What the search asks of the system; tests give their own.
class DiscoveryProbe {
 public:
  virtual ~DiscoveryProbe() = default;
  virtual std::optional<std::string> env(const std::string& name) const = 0;
  // Anything is there (following links), a directory included.
  virtual bool exists(const std::string& path) const = 0;
  // A file (following links), not a directory.
  virtual bool is_file(const std::string& path) const = 0;
};

const DiscoveryProbe& system_probe();

inline constexpr const char* kChromiumEnv = "MAROVINDALE_CHROMIUM";

std::optional<std::string> find_chromium(const std::optional<std::string>& configured,
                                         const DiscoveryProbe& probe = system_probe());

}  // namespace mvd::browser
