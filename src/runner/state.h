#pragma once
// The runner's two state files in its state directory: state.json, its identity with the
// listener, and config.json, the configuration it applied last (without secret values).
// Both are written through the private-file writer; a missing file reads as nothing.

#include <filesystem>
#include <optional>
#include <string>

#include "base/record.h"
#include "base/result.h"
#include "listener/agent_config.h"

namespace mvd::runner {

// state.json: the listener the identity belongs to, the runner's instance id and token.
struct State {
  std::string server_url{};
  std::string instance_id{};
  std::string token{};

  static constexpr auto record() {
    using base::field;
    return base::record("State", field("server_url", &State::server_url),
                        field("instance_id", &State::instance_id), field("token", &State::token));
  }
  friend bool operator==(const State&, const State&) = default;
};

inline constexpr const char* kStateFileName = "state.json";
inline constexpr const char* kAppliedFileName = "config.json";

// The pretty text of state.json.
std::string render_state(const State& state);

base::Result<std::optional<State>> load_state(const std::filesystem::path& state_dir);
base::Result<void> save_state(const std::filesystem::path& state_dir, const State& state);

base::Result<std::optional<listener::Applied>> load_applied(const std::filesystem::path& state_dir);
// Writes config.json without the configuration's secret values; with nothing, deletes it
// (and always succeeds).
base::Result<void> save_applied(const std::filesystem::path& state_dir, const listener::Applied* applied);

// The whole file at `path`, or nothing when it or a folder on its way does not exist. A
// symbolic link at `path` is not followed: "{path}: is a symbolic link, which is not
// followed". Any other failure is "{path}: {system message}".
base::Result<std::optional<std::string>> read_state_file(const std::filesystem::path& path);

}  // namespace mvd::runner
