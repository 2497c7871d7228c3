#include <boost/asio/this_coro.hpp>

#include <deque>
#include <filesystem>

#include "base/async/deadline.h"
#include "base/async/task.h"
#include "base/log.h"
#include "base/uuid.h"
#include "browser/chromium.h"
#include "browser/discovery.h"
#include "platform/service_account.h"

namespace mvd::browser {

namespace {

constexpr std::string_view kDevToolsPrefix = "DevTools listening on ";
constexpr std::size_t kKeptLines = 20;
constexpr const char* kLogTarget = "chromium";

std::string trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return "";
  auto last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last - first + 1));
}

base::Awaitable<void> log_chromium_output(base::LineReader reader) {
  while (auto line = co_await reader.next()) base::log::trace(kLogTarget, *line);
}

// The started process and the reader of its error stream.
struct Spawned {
  base::Child child;
  base::Fd stderr_pipe;
};

base::Result<Spawned> spawn_chromium(const std::string& program, const std::vector<std::string>& args,
                                     const std::string& profile_dir, const std::string& browser_temp,
                                     const std::optional<platform::ServiceAccount>& account) {
  // The browser's temporary files go to a folder of its own that goes with the profile.
  std::map<std::string, std::string> env = {{"TMPDIR", browser_temp}};
  if (account) {
    env["HOME"] = profile_dir;
    MVD_TRY_LET(child, platform::spawn_as_account(*account, program, args, env));
    child.stdin_pipe.reset();
    child.stdout_pipe.reset();
    base::Fd err = std::move(child.stderr_pipe);
    return Spawned{std::move(child), std::move(err)};
  }
  base::ChildOptions spawn;
  spawn.program = program;
  spawn.args = args;
  spawn.stderr_mode = base::Stdio::Pipe;
  spawn.env = std::move(env);
  MVD_TRY_LET(child, base::Child::spawn(spawn));
  base::Fd err = std::move(child.stderr_pipe);
  return Spawned{std::move(child), std::move(err)};
}

base::Result<void> make_private_dir(const std::string& path, const std::optional<platform::ServiceAccount>& account) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return base::fail(error.message());
  if (account) MVD_TRY(platform::give_to_account(path, *account));
  return base::ok();
}

}  // namespace

base::Awaitable<base::Result<std::string>> wait_for_devtools_url(base::LineReader& reader) {
  std::deque<std::string> kept;
  while (auto line = co_await reader.next()) {
    if (std::string_view(*line).substr(0, kDevToolsPrefix.size()) == kDevToolsPrefix) {
      co_return trim(std::string_view(*line).substr(kDevToolsPrefix.size()));
    }
    kept.push_back(std::move(*line));
    if (kept.size() > kKeptLines) kept.pop_front();
  }
  std::string joined;
  for (const auto& line : kept) {
    if (!joined.empty()) joined.push_back('\n');
    joined += line;
  }
  co_return base::fail("chromium exited before listening: " + joined);
}

base::Awaitable<base::Result<Chromium>> Chromium::launch(ChromiumOptions options, LaunchLimits limits) {
  auto program = find_chromium(options.chromium);
  if (!program) {
    co_return base::fail(std::string("chromium not found (set ") + kChromiumEnv +
                         " or the chromium path in the config)");
  }

  std::optional<platform::ServiceAccount> account;
  std::string temp_dir;
  if (options.as_local_service) {
    auto found = platform::lookup_account(options.service_account);
    if (!found) co_return base::fail("starting " + *program + ": " + found.error().message);
    account = std::move(*found);
    temp_dir = platform::service_temp_dir();
  } else {
    std::error_code error;
    temp_dir = std::filesystem::temp_directory_path(error).string();
    if (error) co_return base::fail(error.message());
  }
  auto uuid = base::Uuid::v7().to_string();
  auto profile_dir = (std::filesystem::path(temp_dir) / ("marovindale-chromium-" + uuid)).string();
  // Not inside the profile: the browser puts a socket in it, and socket paths are short.
  auto browser_temp = (std::filesystem::path(temp_dir) / ("marovindale-tmp-" + uuid.substr(24))).string();
  const auto executor = co_await boost::asio::this_coro::executor;
  auto discard = [&] { remove_browser_dirs_later(executor, {profile_dir, browser_temp}); };
  if (auto made = make_private_dir(profile_dir, account); !made) {
    discard();
    co_return std::move(made).error();
  }
  if (auto made = make_private_dir(browser_temp, account); !made) {
    discard();
    co_return std::move(made).error();
  }

  auto args = chromium_args(options, profile_dir);
  auto spawned = spawn_chromium(*program, args, profile_dir, browser_temp, account);
  if (!spawned) {
    discard();
    co_return base::fail("starting " + *program + ": " + spawned.error().message);
  }
  // From here on a failure drops the process: it is killed and its folders removed.
  auto process = std::make_unique<ChromiumProcess>(executor, std::move(spawned->child), profile_dir, browser_temp);
  base::LineReader reader(executor, std::move(spawned->stderr_pipe));

  auto url = co_await base::with_timeout(wait_for_devtools_url(reader), limits.devtools_line);
  if (!url) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.devtools_line).count();
    co_return base::fail("chromium did not start within " + std::to_string(seconds) + "s");
  }
  if (!*url) co_return std::move(*url).error();
  // The browser blocks once its error pipe fills, so the rest is read for its whole life.
  base::spawn_detached(executor, log_chromium_output(std::move(reader)));

  auto connection = co_await base::with_timeout(CdpConnection::connect(**url), limits.connect);
  if (!connection) co_return CdpError::connect("timed out").to_error();
  if (!*connection) co_return std::move(*connection).error();

  auto reply = co_await base::with_timeout((*connection)->call("Browser.getVersion", base::Json::object()),
                                           limits.version);
  if (!reply) co_return base::fail("Browser.getVersion: timed out");
  if (!*reply) co_return std::move(*reply).error();
  co_return Chromium(std::move(process), version_from_product(**reply), std::move(**connection));
}

base::Awaitable<void> Chromium::close(Chromium browser) {
  // The outcome does not matter; the wait for the exit follows either way.
  co_await base::with_timeout(browser.connection_.call("Browser.close", base::Json::object()),
                              kBrowserCloseCallLimit);
  co_await base::with_timeout(browser.process_->child().wait(), kBrowserExitLimit);
  // Dropping the browser ends whatever still runs and removes the profile.
}

}  // namespace mvd::browser
