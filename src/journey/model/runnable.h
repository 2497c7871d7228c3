#pragma once
// A journey ready to run, as the journey preparation and the local loader hand it to a
// run. The runner only reads it.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace mvd::journey {

struct Viewport {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct BrowserTarget {
  std::string start_url;
  std::vector<std::string> allow_hosts;
  std::optional<Viewport> viewport;
};

struct DesktopTarget {
  std::string app;
};

struct RunnableJourney {
  std::string name;
  std::string script;
  std::string script_hash;
  std::int64_t revision = 0;
  std::chrono::nanoseconds timeout{std::chrono::seconds(60)};
  std::variant<BrowserTarget, DesktopTarget> target;
  // Secret values by name, ordered by name.
  std::map<std::string, std::string> secrets;
  // Secrets the journey uses that carry no value in this run (trial runs, exploration).
  std::set<std::string> withheld_secrets;
  // Capture a screenshot and snapshot of every step that ends failed or error.
  bool evidence = false;

  bool is_browser() const { return std::holds_alternative<BrowserTarget>(target); }
};

}  // namespace mvd::journey
