#include <boost/asio/this_coro.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <mutex>

#include "base/async/deadline.h"
#include "base/async/oneshot.h"
#include "base/async/task.h"
#include "base/env.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/process/line_reader.h"
#include "base/uuid.h"
#include "browser/cdp/protocol/call.h"
#include "browser/chromium.h"
#include "browser/discovery.h"
#include "browser/leftovers.h"
#include "browser/preferences.h"
#include "platform/service_account.h"

namespace mvd::browser {

namespace {

constexpr std::size_t kKeptLines = 20;
constexpr const char* kLogTarget = "chromium";
// After the pipe ends, how long the rest of the error stream may take to arrive.
constexpr auto kLastWordsLimit = std::chrono::seconds(2);

// The last lines of the browser's error stream, for the message when it ends early.
struct LastLines {
  std::mutex mutex;
  std::deque<std::string> lines;

  void keep(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
    if (lines.size() > kKeptLines) lines.pop_front();
  }
  std::string joined() {
    std::lock_guard lock(mutex);
    std::string out;
    for (const auto& line : lines) {
      if (!out.empty()) out.push_back('\n');
      out += line;
    }
    return out;
  }
};

// The browser blocks once its error pipe fills, so the stream is read for its whole life.
base::Awaitable<void> read_chromium_errors(base::LineReader reader, std::shared_ptr<LastLines> last,
                                           base::OneShotSender<bool> ended) {
  for (;;) {
    auto line = co_await reader.next();
    if (!line) break;
    base::log::trace(kLogTarget, *line);
    last->keep(std::move(*line));
  }
  ended.send(true);
}

// The started process, the reader of its error stream and our ends of the DevTools pipe.
struct Spawned {
  base::Child child;
  base::Fd stderr_pipe;
  base::Fd to_browser;
  base::Fd from_browser;
};

base::Result<Spawned> spawn_chromium(const std::string& program, const std::vector<std::string>& args,
                                     std::map<std::string, std::string> env,
                                     const std::optional<platform::ServiceAccount>& account) {
  MVD_TRY_LET(commands, base::make_pipe());  // the browser reads its commands on descriptor 3
  MVD_TRY_LET(replies, base::make_pipe());  // and writes its answers and events to descriptor 4
  base::ChildOptions spawn;
  spawn.program = program;
  spawn.args = args;
  spawn.stderr_mode = base::Stdio::Pipe;
  spawn.clear_env = true;
  spawn.env = std::move(env);
  spawn.extra_fds = {commands.read.get(), replies.write.get()};
  MVD_TRY_LET(child, account ? platform::spawn_as_account(*account, std::move(spawn)) : base::Child::spawn(spawn));
  base::Fd err = std::move(child.stderr_pipe);
  return Spawned{std::move(child), std::move(err), std::move(commands.write), std::move(replies.read)};
}

// Made new (a folder already there is refused), readable by its owner only, and given to
// the browser's account when it runs under one.
// The folder carries this runner's stamp, so that a later runner removes it should this
// one be killed before it can.
base::Result<void> make_private_dir(const std::string& path, const std::optional<platform::ServiceAccount>& account) {
  if (::mkdir(path.c_str(), 0700) != 0) return base::fail("creating " + path + ": " + base::os_error_text(errno));
  MVD_TRY(stamp_browser_dir(path));
  if (account) MVD_TRY(platform::give_to_account(path, *account));
  return base::ok();
}

}  // namespace

std::string browser_base_dir(const std::string& temp_dir) {
  if (temp_dir.size() <= kMaxBrowserBaseLength) return temp_dir;
  return platform::service_temp_dir();
}

base::Awaitable<base::Result<Chromium>> Chromium::launch(ChromiumOptions options, LaunchLimits limits) {
  auto program = find_chromium(options.chromium);
  if (!program) {
    co_return base::fail(std::string("chromium not found (set ") + kChromiumEnv +
                         " or the chromium path in the config)");
  }

  // A runner with full rights never hands them to the browser.
  options.as_local_service = options.as_local_service || platform::running_as_system();
  std::optional<platform::ServiceAccount> account;
  std::string temp_dir;
  if (options.as_local_service) {
    auto found = platform::lookup_account(options.service_account.value_or(platform::service_account_name()));
    if (!found) co_return base::fail("starting " + *program + ": " + found.error().message);
    // An account with full rights would undo the whole point of the switch.
    if (found->uid == 0) co_return base::fail("starting " + *program + ": the account " + found->name + " has full rights");
    account = std::move(*found);
    temp_dir = platform::service_temp_dir();
  } else {
    std::error_code error;
    temp_dir = browser_base_dir(std::filesystem::temp_directory_path(error).string());
    if (error) co_return base::fail(error.message());
  }
  const auto executor = co_await boost::asio::this_coro::executor;
  // The first launch removes what runners killed before they could clean up left here;
  // this runner's own folders carry its stamp and are kept.
  auto sweep = sweep_abandoned_browser_dirs_once(temp_dir, account ? account->uid : ::geteuid());
  co_await std::move(sweep);
  auto uuid = base::Uuid::v7().to_string();
  auto profile_dir = (std::filesystem::path(temp_dir) / (std::string(kProfilePrefix) + uuid)).string();
  // Not inside the profile: the browser puts a socket in it, and socket paths are short.
  auto browser_temp = (std::filesystem::path(temp_dir) / (std::string(kTempPrefix) + uuid.substr(24))).string();
  auto discard = [&] { remove_browser_dirs_later(executor, {profile_dir, browser_temp}); };
  if (auto made = make_private_dir(profile_dir, account); !made) {
    discard();
    co_return base::fail("starting " + *program + ": " + made.error().message);
  }
  if (auto written = write_profile_preferences(profile_dir, account); !written) {
    discard();
    co_return base::fail("starting " + *program + ": " + written.error().message);
  }
  if (auto made = make_private_dir(browser_temp, account); !made) {
    discard();
    co_return base::fail("starting " + *program + ": " + made.error().message);
  }

  auto args = chromium_args(options, profile_dir);
  auto env = chromium_environment(options, profile_dir, browser_temp,
                                  [](const std::string& name) { return base::env_value(name.c_str()); });
  auto spawned = spawn_chromium(*program, args, std::move(env), account);
  if (!spawned) {
    discard();
    co_return base::fail("starting " + *program + ": " + spawned.error().message);
  }
  // From here on a failure drops the process: it is killed and its folders removed.
  auto process = std::make_unique<ChromiumProcess>(executor, std::move(spawned->child), profile_dir, browser_temp);
  auto last = std::make_shared<LastLines>();
  auto [errors_ended, errors_end] = base::make_oneshot<bool>(executor);
  base::spawn_detached(executor, read_chromium_errors(base::LineReader(executor, std::move(spawned->stderr_pipe)),
                                                      last, std::move(errors_ended)));
  auto connection =
      CdpConnection::over_pipe(executor, std::move(spawned->to_browser), std::move(spawned->from_browser));

  auto first_answer = base::with_timeout(cdp::call(connection, cdp::browser::GetVersion{}), limits.first_answer);
  auto reply = co_await std::move(first_answer);
  if (!reply) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.first_answer).count();
    co_return base::fail("chromium did not start within " + std::to_string(seconds) + "s");
  }
  if (!*reply) {
    if (!connection.is_closed()) co_return std::move(*reply).error();
    // The browser went before answering: what it said on the way out tells why.
    process->child().kill();
    auto last_words = base::with_timeout(errors_end.recv(), kLastWordsLimit);
    co_await std::move(last_words);
    co_return base::fail("chromium exited before listening: " + last->joined());
  }
  co_return Chromium(std::move(process), version_from_product(**reply), std::move(connection));
}
base::Awaitable<void> Chromium::close(Chromium browser) {
  // The outcome does not matter; the wait for the exit follows either way.
  auto closing = base::with_timeout(cdp::call(browser.connection_, cdp::browser::Close{}), kBrowserCloseCallLimit);
  co_await std::move(closing);
  auto exiting = base::with_timeout(browser.process_->child().wait(), kBrowserExitLimit);
  co_await std::move(exiting);
  // Dropping the browser ends whatever still runs and removes the profile.
}

}  // namespace mvd::browser
