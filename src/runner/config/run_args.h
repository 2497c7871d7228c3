#pragma once
// What `run` takes from the command line (or the options' environment variables), before
// it is merged with agent.toml.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace mvd::runner {

// The fixed prefix the platform gives enrollment tokens.
inline constexpr std::string_view kEnrollmentTokenPrefix = "mve_";

struct RunArgs {
  std::optional<std::filesystem::path> config;
  std::optional<std::string> server_url;
  std::optional<std::string> enrollment_token;
  std::optional<std::filesystem::path> state_dir;
  std::optional<std::filesystem::path> chromium;
  bool no_sandbox = false;
  std::optional<uint32_t> concurrency;
  std::optional<std::filesystem::path> client_cert;
  std::optional<std::filesystem::path> client_key;
  std::optional<std::filesystem::path> ca_cert;
  bool explore = false;
  std::optional<uint32_t> explore_sessions;
  std::optional<std::string> desktop_user;
  std::optional<std::string> desktop_apps;  // one text; the run configuration splits it
};

}  // namespace mvd::runner
