/*
 * Checks how log events become one text line each, plain or coloured, and that a shared stream
 * sink keeps lines whole under concurrent writes. The installed global destination is process-wide
 * and permanent. So every test that installs one runs in a forked child or a death-test child, and
 * checks its output or exit status.
 */
#include "base/log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace mvd::base::log {
namespace {

using namespace std::chrono;

// 2026-12-14T05:21:24.123456Z
const system_clock::time_point kTime = sys_days{year{2026} / 12 / 14} + 5h + 21min + 24s + 123456us;

struct FormatCase {
  Level level;
  std::string_view message;
  std::vector<Field> fields;
  std::string_view want;
};

// Level names are padded to five characters, so INFO and WARN get an extra space. Fields follow
// the message as key=value. An empty message leaves only the fields.
const FormatCase kFormatCases[] = {
    {Level::Info, "checked in", {{"artifact", "a1"}, {"next", "30"}},
     "2026-12-14T05:21:24.123456Z  INFO marovindale_agent::service: checked in artifact=a1 next=30\n"},
    {Level::Warn, "slow", {}, "2026-12-14T05:21:24.123456Z  WARN marovindale_agent::service: slow\n"},
    {Level::Error, "failed", {}, "2026-12-14T05:21:24.123456Z ERROR marovindale_agent::service: failed\n"},
    {Level::Debug, "d", {}, "2026-12-14T05:21:24.123456Z DEBUG marovindale_agent::service: d\n"},
    {Level::Trace, "t", {}, "2026-12-14T05:21:24.123456Z TRACE marovindale_agent::service: t\n"},
    {Level::Info, "", {{"a", "1"}}, "2026-12-14T05:21:24.123456Z  INFO marovindale_agent::service: a=1\n"},
};

TEST(Log, FormatsOneLinePerEvent) {
  for (const auto& c : kFormatCases) {
    const Event event{kTime, c.level, "marovindale_agent::service", c.message, c.fields};
    EXPECT_EQ(format_line(event, false), c.want);
  }
  // One microsecond before the epoch formats as the last microsecond of 1969, so times before the
  // epoch are rounded down rather than toward zero.
  const Event before_epoch{system_clock::time_point(-1us), Level::Info, "t", "m", {}};
  EXPECT_EQ(format_line(before_epoch, false), "1969-12-31T23:59:59.999999Z  INFO t: m\n");
}

// The timestamp and target are dimmed, WARN is yellow, and the field name is italic with a dimmed
// '='.
TEST(Log, ColoursLevelsAndDimsTheRest) {
  const std::vector<Field> fields = {{"n", "1"}};
  const Event event{kTime, Level::Warn, "mvd_journey::browser", "started", fields};
  EXPECT_EQ(format_line(event, true),
            "\x1b[2m2026-12-14T05:21:24.123456Z\x1b[0m \x1b[33m WARN\x1b[0m "
            "\x1b[2mmvd_journey::browser:\x1b[0m started \x1b[3mn\x1b[0m\x1b[2m=\x1b[0m1\n");
}

// Eight threads write 200 events each into one sink. Every line must match the coloured shape, and
// its message length and letter must match its thread, so interleaved writes would fail.
TEST(Log, StreamSinkKeepsLinesWholeUnderConcurrency) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  ASSERT_NE(stream, nullptr);
  constexpr int kThreads = 8, kEvents = 200;
  {
    StreamSink sink(stream, true);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&sink, t] {
        const std::string target = "worker::" + std::to_string(t);
        const std::string message(100 + t * 10, 'a' + t);
        for (int i = 0; i < kEvents; ++i) {
          const std::vector<Field> fields = {{"i", std::to_string(i)}};
          sink.write(Event{system_clock::now(), Level::Info, target, message, fields});
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  // open_memstream only settles buffer and size on flush or close, and the sink's scope has ended,
  // so no write is still pending.
  std::fclose(stream);
  std::istringstream lines(std::string(buffer, size));
  std::free(buffer);
  const std::regex shape(
      "\x1b\\[2m\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z\x1b\\[0m \x1b\\[32m INFO\x1b\\[0m "
      "\x1b\\[2mworker::(\\d):\x1b\\[0m ([a-h]+) \x1b\\[3mi\x1b\\[0m\x1b\\[2m=\x1b\\[0m\\d+");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    const int t = std::stoi(m[1]);
    EXPECT_EQ(m[2].str(), std::string(100 + t * 10, 'a' + t));
  }
  EXPECT_EQ(count, kThreads * kEvents);
}

// The installed destination is process-wide and permanent, so every installation runs
// in a child process.

// In a forked child: sets the environment, installs the console sink, logs a few events
// and ends; gives what the child wrote on standard output, or "exit status N".
std::string console_run(const char* env, const char* no_colour, std::string_view defaults) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  // Flushing before fork keeps buffered output from being written twice, once by each process.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDOUT_FILENO);
    close(fds[0]);
    close(fds[1]);
    if (env) setenv("MAROVINDALE_LOG", env, 1); else unsetenv("MAROVINDALE_LOG");
    if (no_colour) setenv("NO_COLOR", no_colour, 1); else unsetenv("NO_COLOR");
    // Before init_logging nothing is enabled; exit status 3 reports otherwise.
    if (enabled(Level::Error, "x")) std::_Exit(3);
    error("x", "dropped, nothing is installed yet");
    init_logging(defaults);
    debug("marovindale_agent::service::loop", "shown debug");
    debug("marovindale_agent::paired", "hidden debug");
    warn("marovindale_agent::paired", "shown warn", {{"attempt", "2"}});
    info("mvd_journey::browser", "info at the default");
    std::fflush(stdout);
    // _Exit skips exit handlers, so stdout is flushed by hand just above.
    std::_Exit(0);
  }
  // The parent closes its write end so read sees end of file once the child exits.
  close(fds[1]);
  std::string out;
  char chunk[4096];
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "exit status " + std::to_string(status);
  return out;
}

std::string without_times(const std::string& text) {
  // Replaces each timestamp with "T " so the expected lines do not depend on the clock.
  static const std::regex time_prefix("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{6}Z ");
  return std::regex_replace(text, time_prefix, "T ");
}

struct ConsoleCase {
  const char* env;
  const char* no_colour;
  std::string_view defaults;
  std::string_view want;
};

constexpr std::string_view kShownWarn = "T  WARN marovindale_agent::paired: shown warn attempt=2\n";

// The first case shows service::loop at debug through the prefix rule and leaves paired debug and
// browser info hidden. The void "debug,bad=level" falls back to the "warn" default. An empty
// variable shows nothing.
const ConsoleCase kConsoleCases[] = {
    {"marovindale_agent::service=debug,warn", "1", "info",
     "T DEBUG marovindale_agent::service::loop: shown debug\n"
     "T  WARN marovindale_agent::paired: shown warn attempt=2\n"},
    {nullptr, "yes", "info",
     "T  WARN marovindale_agent::paired: shown warn attempt=2\n"
     "T  INFO mvd_journey::browser: info at the default\n"},
    {nullptr, "1", "warn", kShownWarn},
    {"", "1", "info", ""},
    {"debug,bad=level", "1", "warn", kShownWarn},
};

TEST(LogDeathTest, ConsoleSinkFollowsTheVariable) {
  for (const auto& c : kConsoleCases) {
    EXPECT_EQ(without_times(console_run(c.env, c.no_colour, c.defaults)), c.want) << (c.env ? c.env : "unset");
  }
}

TEST(LogDeathTest, ColourUnlessNoColorIsNonEmpty) {
  // Colour is used when NO_COLOR is unset or empty; only a non-empty value turns it off.
  for (const char* no_colour : {static_cast<const char*>(nullptr), ""}) {
    const std::string out = console_run(nullptr, no_colour, "warn");
    EXPECT_NE(out.find("\x1b[33m WARN\x1b[0m"), std::string::npos) << out;
  }
  const std::string plain = console_run(nullptr, "1", "warn");
  EXPECT_FALSE(plain.empty());
  EXPECT_EQ(plain.find('\x1b'), std::string::npos) << plain;
}

TEST(LogDeathTest, BadDefaultDirectivesAreReportedOnStandardError) {
  // The warning goes to standard error and is matched by the death test's pattern. The exit code
  // confirms that the surviving "info" directive still applies.
  EXPECT_EXIT(
      {
        unsetenv("MAROVINDALE_LOG");
        init_logging("info,x=bogus");
        std::exit(enabled(Level::Info, "y") && !enabled(Level::Debug, "y") ? 0 : 1);
      },
      testing::ExitedWithCode(0), "ignoring `x=bogus`: invalid level `bogus`");
}

TEST(LogDeathTest, SecondInstallationStopsTheProgram) {
  EXPECT_DEATH(
      {
        init_logging("info");
        init_logging("info");
      },
      "Unable to install global subscriber");
}

// The second try_install returns false and leaves the first destination in place. The empty target
// in the first filter matches every target at Info.
TEST(LogDeathTest, TryInstallRefusesASecondDestination) {
  EXPECT_EXIT(
      {
        const bool first = try_install(Filter({{"", Level::Info}}), std::make_shared<StreamSink>(stderr, false));
        const bool second = try_install(Filter(), std::make_shared<StreamSink>(stderr, false));
        info("svc", "still the first");
        std::exit(first && !second ? 0 : 1);
      },
      testing::ExitedWithCode(0), " INFO svc: still the first");
}

}  // namespace
}  // namespace mvd::base::log
