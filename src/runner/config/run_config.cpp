/*
 * Builds the checked RunConfig from agent.toml and the `run` options. load_run_config and
 * load_run_config_file choose and read the file, and merge_run_config then picks each value with
 * the option first, then the file, then a default. Along the way it reads the enrollment token
 * file when needed and rejects combinations that break RunConfig's rules. check_server_url, with
 * names_loopback_host, allows plain http only to this computer.
 */
#include "runner/config/run_config.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include <arpa/inet.h>

#include "base/file.h"
#include "base/unicode.h"
#include "platform/paths.h"
#include "runner/state.h"

namespace mvd::runner {

namespace {

using base::fail;
using base::Result;

// Used only when neither an option nor the file gives a value.
constexpr uint32_t kDefaultConcurrency = 2;
constexpr uint32_t kDefaultExploreSessions = 2;

// Whether an http URL's host is this computer. Anything unusual in the authority (user
// information, backslashes, encoded or abbreviated addresses) counts as not loopback, so
// that no reading of the URL by the HTTP client can land on another host.
bool names_loopback_host(std::string_view url) {
  std::string_view rest = url.substr(std::string_view("http://").size());
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find_first_of("@\\%") != std::string_view::npos) return false;
  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 literal; anything after ']' must be ":" and a port.
  if (authority.starts_with("[")) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
    in6_addr address{};
    std::string text(host);
    if (inet_pton(AF_INET6, text.c_str(), &address) != 1) return false;
    if (!IN6_IS_ADDR_LOOPBACK(&address)) return false;
  } else {
    // The first colon splits host from port: "localhost:8080" gives host "localhost" and port
    // "8080".
    size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (base::ascii_lower(host) != "localhost") {
      in_addr address{};
      std::string text(host);
      // inet_pton with AF_INET accepts only four dotted decimal parts, so short forms such as
      // "127.1" or a bare number fail here.
      if (inet_pton(AF_INET, text.c_str(), &address) != 1) return false;
      if ((ntohl(address.s_addr) >> 24) != 127) return false;
    }
  }
  // An empty port passes, as does no port at all; otherwise only digits are allowed, and the range
  // is not checked.
  return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<void> check_server_url(std::string_view url) {
  // https is accepted without looking at the host.
  if (url.starts_with("https://")) return base::ok();
  if (!url.starts_with("http://")) return fail("server_url must be an http(s) URL");
  if (!names_loopback_host(url)) {
    return fail(
        "server_url must use https unless its host is this computer (localhost, 127.0.0.0/8 or ::1): "
        "tokens must not cross the network in the clear");
  }
  return base::ok();
}

namespace {

template <class T>
std::optional<T> first_of(std::optional<T>&& option, std::optional<T>&& file) {
  // The option wins even when the file also sets the value; the value is moved out of whichever
  // source is chosen.
  return option ? std::move(option) : std::move(file);
}

// The token is read only to enroll: once an identity is stored, a missing token file is
// one that was used up, not a broken configuration.
bool token_file_spent(const Path& token_file, const Path& state_dir) {
  std::error_code ec;
  // If existence cannot be determined, the file counts as not spent, so the later read is
  // attempted and reports its own error.
  if (std::filesystem::exists(token_file, ec) || ec) return false;
  // An existing state file means the runner has enrolled. For example, a missing token file next
  // to a stored state file gives no token and no error.
  return std::filesystem::exists(state_dir / kStateFileName, ec);
}

}  // namespace

Path default_state_dir() { return platform::program_data_dir() / "marovindale-agent"; }

std::vector<std::string> split_comma_list(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // Using <= lets the text after the last comma be read as an item, so "a, ,b," gives ["a", "b"],
  // and an empty text gives none.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = base::trim_white_space(text.substr(start, comma - start));
    if (!item.empty()) out.emplace_back(item);
    start = comma + 1;
  }
  return out;
}

RunOverrides overrides_of(const RunArgs& a) {
  // Copies every option except config.
  return {.server_url = a.server_url,
          .enrollment_token = a.enrollment_token,
          .state_dir = a.state_dir,
          .chromium = a.chromium,
          .no_sandbox = a.no_sandbox,
          .concurrency = a.concurrency,
          .client_cert = a.client_cert,
          .client_key = a.client_key,
          .ca_cert = a.ca_cert,
          .explore = a.explore,
          .explore_sessions = a.explore_sessions,
          .desktop_user = a.desktop_user,
          .desktop_apps = a.desktop_apps};
}

Result<RunConfig> merge_run_config(FileConfig file, RunOverrides o) {
  RunConfig c;

  auto server_url = first_of(std::move(o.server_url), std::move(file.server_url));
  if (!server_url) return fail("server_url is not set (config file, --server-url or MAROVINDALE_SERVER_URL)");
  MVD_TRY(check_server_url(*server_url));
  c.server_url = std::move(*server_url);

  // Must be set before the token is chosen, because token_file_spent looks for the state file in
  // this directory.
  c.state_dir = first_of(std::move(o.state_dir), std::move(file.state_dir)).value_or(default_state_dir());

  // Only the first source present counts: a token given otherwise leaves the file unread.
  if (o.enrollment_token) {
    c.enrollment_token = std::move(o.enrollment_token);
  } else if (file.enrollment_token) {
    c.enrollment_token = std::move(file.enrollment_token);
  } else if (file.enrollment_token_file && !token_file_spent(*file.enrollment_token_file, c.state_dir)) {
    MVD_TRY_LET(text, base::read_utf8_file(*file.enrollment_token_file));
    // Surrounding white space in the token file, such as a trailing newline, is trimmed away.
    c.enrollment_token = std::string(base::trim_white_space(text));
  }

  // Option, then file, then default: with no option and 4 in the file this gives 4; with neither
  // it gives 2. A zero from either source is refused.
  c.concurrency = o.concurrency.value_or(file.concurrency.value_or(kDefaultConcurrency));
  if (c.concurrency == 0) return fail("concurrency must be at least 1");

  // Either source can switch exploring on, and a false option cannot switch off a true in the
  // file. When exploring is off, explore_sessions stays 0 even if a count was set.
  const bool exploring = o.explore || file.explore.value_or(false);
  if (exploring) {
    c.explore_sessions = o.explore_sessions.value_or(file.explore_sessions.value_or(kDefaultExploreSessions));
    if (c.explore_sessions == 0) return fail("explore_sessions must be at least 1");
  }

  auto desktop_user = first_of(std::move(o.desktop_user), std::move(file.desktop_user));
  // A blank name, made only of white space, counts as unset; a name that is kept is kept
  // untrimmed.
  if (desktop_user && !base::trim_white_space(*desktop_user).empty()) c.desktop_user = std::move(desktop_user);

  // An option list replaces the file's list entirely, even when it splits into no items.
  c.desktop_apps = o.desktop_apps ? split_comma_list(*o.desktop_apps) : std::move(file.desktop_apps);
  if (c.desktop_user && c.desktop_apps.empty()) {
    return fail(
        "desktop_user is set but desktop_apps lists no app (names from `marovindale-agent desktop apps`, or \"*\")");
  }

  // Keeps the rule that a present token is never empty, for example after a token file that held
  // only white space.
  if (c.enrollment_token && c.enrollment_token->empty()) c.enrollment_token.reset();

  c.chromium = first_of(std::move(o.chromium), std::move(file.chromium));
  c.client_cert = first_of(std::move(o.client_cert), std::move(file.client_cert));
  c.client_key = first_of(std::move(o.client_key), std::move(file.client_key));
  c.ca_cert = first_of(std::move(o.ca_cert), std::move(file.ca_cert));
  // As with explore, an option of false cannot override a file that says true.
  c.no_sandbox = o.no_sandbox || file.no_sandbox.value_or(false);
  // chromium_args has no option, so it comes only from the file.
  c.chromium_args = std::move(file.chromium_args);
  return c;
}

Result<RunConfig> load_run_config(const RunArgs& args) {
  FileConfig file;
  if (args.config) {
    // A file named with --config must exist and parse, or the run fails.
    MVD_TRY_LET(read, read_file_config(*args.config));
    file = std::move(read);
  } else {
    Path path = default_config_path();
    std::error_code ec;
    (void)std::filesystem::status(path, ec);
    // The default file is read only when status reports no error; otherwise the merge works from
    // the options and defaults alone.
    if (!ec) {
      MVD_TRY_LET(read, read_file_config(path));
      file = std::move(read);
    }
  }
  return merge_run_config(std::move(file), overrides_of(args));
}

Result<RunConfig> load_run_config_file(const std::optional<Path>& path) {
  // No existence check is made here: a missing file fails the read.
  MVD_TRY_LET(file, read_file_config(path.value_or(default_config_path())));
  // Empty overrides leave the file values and the defaults as the only sources.
  return merge_run_config(std::move(file), RunOverrides{});
}

}  // namespace mvd::runner
