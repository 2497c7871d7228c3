/*
 * Tests how the command line is parsed into a Cli value or an Exit by reducing each outcome to one
 * line of text and comparing it with the expected line. Dump and dump turn a parsed command into
 * its name followed by each set field in a fixed order. describe returns that text, or the exit
 * status with the first printed line and the stream it went to. Tables of cases cover help and
 * version handling, misspelled names and their suggestions, option values and ranges, environment
 * variables and their precedence, and the mapping of raw matches into commands.
 */
#include "cli/command_line.h"

#include "local/chromium_options.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>

namespace mvd::cli {
namespace {

// Combines several lambdas into one visitor for std::visit; each base's call operator is brought
// into scope, so overload resolution picks the one for the held alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// A compact text of a parsed command: the command and every field that is set.
class Dump {
 public:
  // The text starts with the command name; every later call appends a space-separated piece and
  // returns the same Dump for chaining.
  explicit Dump(std::string_view command) { out_ << command; }
  // A flag shows as its bare name when on and leaves no trace when off, so a false flag reads the
  // same as one never given.
  Dump& flag(std::string_view name, bool on) {
    if (on) out_ << ' ' << name;
    return *this;
  }
  template <class T>
  Dump& opt(std::string_view name, const std::optional<T>& v) {
    if (v) field(name, *v);
    return *this;
  }
  template <class T>
  Dump& field(std::string_view name, const T& v) {
    out_ << ' ' << name << '=';
    // Paths are written through string(), so they appear as raw text, as in state_dir=/s.
    if constexpr (std::is_same_v<T, Path>) out_ << v.string();
    else out_ << v;
    return *this;
  }
  Dump& list(std::string_view name, const std::vector<std::string>& v) {
    // Items are joined with | inside brackets: an empty list shows as [] and three domains as
    // [a.com|b.com|c.com].
    out_ << ' ' << name << "=[";
    for (size_t i = 0; i < v.size(); ++i) out_ << (i ? "|" : "") << v[i];
    out_ << ']';
    return *this;
  }
  std::string str() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

std::string dump(const Cli& cli) {
  return std::visit(
      Overloaded{
          [](const RunArgs& a) {
            return Dump("run")
                .opt("config", a.config).opt("server_url", a.server_url).opt("enrollment_token", a.enrollment_token)
                .opt("state_dir", a.state_dir).opt("chromium", a.chromium).flag("no_sandbox", a.no_sandbox)
                .opt("concurrency", a.concurrency).opt("client_cert", a.client_cert).opt("client_key", a.client_key)
                .opt("ca_cert", a.ca_cert).flag("explore", a.explore).opt("explore_sessions", a.explore_sessions)
                .opt("desktop_user", a.desktop_user).opt("desktop_apps", a.desktop_apps).str();
          },
          [](const JourneyCommand& c) {
            // A journey command is taken to hold run arguments; std::get throws if it holds
            // anything else, which fails the test.
            const auto& a = std::get<JourneyRunArgs>(c);
            return Dump("journey run").field("file", a.file).opt("out", a.out).flag("headed", a.headed)
                .opt("step", a.step).opt("chromium", a.chromium).flag("no_sandbox", a.no_sandbox)
                .opt("secrets", a.secrets).str();
          },
          [](const ExploreArgs& a) {
            // server_url, pair and sessions are printed unconditionally, so sessions=2 shows even
            // when sessions was not given.
            return Dump("explore").field("server_url", a.server_url).field("pair", a.pair)
                .field("sessions", a.sessions).flag("headed", a.headed).opt("chromium", a.chromium)
                .flag("no_sandbox", a.no_sandbox).opt("ca_cert", a.ca_cert).flag("desktop", a.desktop).str();
          },
          [](const DesktopCommand& c) {
            // A desktop command is itself a variant, visited a second time to tell apps from
            // inspect.
            return std::visit(Overloaded{[](const DesktopAppsArgs& a) { return Dump("desktop apps").flag("json", a.json).str(); },
                                         [](const DesktopInspectArgs& a) {
                                           return Dump("desktop inspect").field("app", a.app)
                                               .opt("screenshot", a.screenshot).str();
                                         }},
                              c);
          },
          [](const DesktopWorkerArgs& a) { return Dump("desktop-worker").flag("paired", a.paired).str(); },
          [](const UsageWorkerArgs& a) {
            // idle_after is printed unconditionally, so its default shows as idle_after=60.
            return Dump("usage-worker").field("idle_after", a.idle_after).list("domains", a.domains).str();
          },
          [](const InstallArgs& a) {
            return Dump("install").field("server_url", a.server_url)
                .opt("enrollment_token_file", a.enrollment_token_file).opt("desktop_user", a.desktop_user)
                .opt("desktop_apps", a.desktop_apps).flag("autologon", a.autologon).flag("explore", a.explore)
                .opt("ca_cert", a.ca_cert).opt("client_cert", a.client_cert).opt("client_key", a.client_key)
                .flag("force", a.force).str();
          },
          [](const UninstallArgs& a) { return Dump("uninstall").flag("purge", a.purge).str(); },
          [](const ServiceArgs& a) { return Dump("service").opt("config", a.config).str(); },
      },
      cli.command);
}

// The parse as one text: the dump of the command, or "exit N" with the first line the
// process would print (on the stream it goes to).
std::string describe(std::vector<std::string> words, const Environment& env = {}) {
  // A full path stands as the program word; as UsageErrorLayout shows, usage lines keep only the
  // part after the last slash.
  words.insert(words.begin(), "/usr/bin/marovindale-agent");
  auto outcome = parse_command_line(words, env);
  if (auto* cli = std::get_if<Cli>(&outcome)) return dump(*cli);
  const auto& exit = std::get<Exit>(outcome);
  // The error text wins when present, else standard output, cut to its first line, so the err: or
  // out: label tells which stream spoke and the expected texts stay one line long.
  const std::string& text = exit.err.empty() ? exit.out : exit.err;
  return "exit " + std::to_string(exit.status) + (exit.err.empty() ? " out: " : " err: ") +
         text.substr(0, text.find('\n'));
}

// One parse case: the words after the program name, the environment handed to the parser, and the
// text describe must return.
struct Case {
  std::vector<std::string> words;
  Environment env;
  std::string want;
};

void check(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    std::string label;
    // The label joins the words, each followed by a space, so a failing case can be told apart.
    for (const auto& w : c.words) label += w + " ";
    EXPECT_EQ(describe(c.words, c.env), c.want) << label;
  }
}

// A bare call is an error that shows the top-level help. help, -h and --help print help with
// status 0 wherever help sits, as in help journey run or journey help run. Version flags work only
// at the top level and are unknown arguments after run. An option before the subcommand is
// rejected, since run's options belong to run.
TEST(CommandLine, TopLevelHelpVersionAndUnknownNames) {
  check({
      {{}, {}, "exit 2 err: Marovindale Agent: the journey runner"},
      {{"-V"}, {}, "exit 0 out: marovindale-agent 1.0.0-rc.7 (1ffc91c7c818)"},
      {{"--version"}, {}, "exit 0 out: marovindale-agent 1.0.0-rc.7 (1ffc91c7c818)"},
      {{"--help"}, {}, "exit 0 out: Marovindale Agent: the journey runner"},
      {{"-h"}, {}, "exit 0 out: Marovindale Agent: the journey runner"},
      {{"help"}, {}, "exit 0 out: Marovindale Agent: the journey runner"},
      {{"help", "run"}, {}, "exit 0 out: Run the runner service: enroll, check in, run journeys, post results"},
      {{"run", "--help"}, {}, "exit 0 out: Run the runner service: enroll, check in, run journeys, post results"},
      {{"run", "-h"}, {}, "exit 0 out: Run the runner service: enroll, check in, run journeys, post results"},
      {{"help", "service"}, {}, "exit 0 out: The Windows service, as Windows starts it"},
      {{"help", "journey", "run"}, {}, "exit 0 out: Run a Journey file once, locally, without enrollment or server"},
      {{"journey", "help", "run"}, {}, "exit 0 out: Run a Journey file once, locally, without enrollment or server"},
      {{"desktop", "help", "inspect"}, {}, "exit 0 out: Start an app, print its snapshot as a journey sees it, end it"},
      {{"help", "help"}, {}, "exit 0 out: Print this message or the help of the given subcommand(s)"},
      {{"help", "--help"}, {}, "exit 0 out: Print this message or the help of the given subcommand(s)"},
      {{"help", "nope"}, {}, "exit 2 err: error: unrecognized subcommand 'nope'"},
      {{"help", "run", "extra"}, {}, "exit 2 err: error: unexpected argument 'extra' found"},
      {{"journey"}, {}, "exit 2 err: Journeys"},
      {{"desktop"}, {}, "exit 2 err: What desktop journeys can drive, seen from this session (Windows)"},
      {{"run", "--version"}, {}, "exit 2 err: error: unexpected argument '--version' found"},
      {{"run", "-V"}, {}, "exit 2 err: error: unexpected argument '-V' found"},
      {{"rnu"}, {}, "exit 2 err: error: unrecognized subcommand 'rnu'"},
      {{"journey", "runn", "x"}, {}, "exit 2 err: error: unrecognized subcommand 'runn'"},
      {{"--concurrency", "3", "run"}, {}, "exit 2 err: error: unexpected argument '--concurrency' found"},
      {{"-x"}, {}, "exit 2 err: error: unexpected argument '-x' found"},
  });
}

// A tip appears only for a name close to a declared one. It follows the error after a blank line,
// ahead of the usage line of the command being parsed, which is run's usage for the misspelled
// option.
TEST(CommandLine, SuggestsTheNearestDeclaredName) {
  // Returns only the error stream of a parse that must end in an Exit.
  auto err = [](std::vector<std::string> words) {
    words.insert(words.begin(), "marovindale-agent");
    return std::get<Exit>(parse_command_line(words, {})).err;
  };
  EXPECT_EQ(err({"rnu"}),
            "error: unrecognized subcommand 'rnu'\n\n"
            "  tip: a similar subcommand exists: 'run'\n\n"
            "Usage: marovindale-agent <COMMAND>\n\n"
            "For more information, try '--help'.\n");
  EXPECT_NE(err({"instal"}).find("tip: a similar subcommand exists: 'install'"), std::string::npos);
  EXPECT_NE(err({"desktop", "inspekt"}).find("tip: a similar subcommand exists: 'inspect'"), std::string::npos);
  EXPECT_EQ(err({"run", "--concurency", "3"}),
            "error: unexpected argument '--concurency' found\n\n"
            "  tip: a similar argument exists: '--concurrency'\n\n"
            "Usage: marovindale-agent run [OPTIONS]\n\n"
            "For more information, try '--help'.\n");
  EXPECT_NE(err({"install", "--server-url", "https://x", "--forse"}).find("'--force'"), std::string::npos);
  // Nothing close: no tip.
  EXPECT_EQ(err({"zzzzzz"}).find("tip:"), std::string::npos);
  EXPECT_EQ(err({"run", "--zzzzzz"}).find("tip:"), std::string::npos);
}

// A value comes as the next word or after an equals sign. --concurrency takes plain decimal digits
// only, with no sign, prefix or space, within the range its error states. Leading zeros pass, so
// 007 gives 7, and an empty value gets its own message. A next word starting with a dash is not
// taken as a value, so --concurrency -1 reports a missing value, while --concurrency=-1 is read
// and then rejected. Flags refuse values, and no option may repeat.
TEST(CommandLine, OptionsOfRun) {
  // Text options such as --desktop-user reject bytes that are not valid UTF-8, while the last case
  // shows a path keeping such a byte unchanged.
  check({
      {{"run"}, {}, "run"},
      {{"run", "--server-url", "https://a", "--concurrency=3", "--explore", "--no-sandbox"}, {},
       "run server_url=https://a no_sandbox concurrency=3 explore"},
      {{"run", "--config", "/etc/a.toml", "--state-dir=/s", "--chromium", "/c", "--client-cert", "c.pem",
        "--client-key", "k.pem", "--ca-cert", "ca.pem", "--explore-sessions", "0", "--desktop-user", "bob",
        "--desktop-apps", "notepad, calc", "--enrollment-token", "mve_x"},
       {},
       "run config=/etc/a.toml enrollment_token=mve_x state_dir=/s chromium=/c client_cert=c.pem client_key=k.pem "
       "ca_cert=ca.pem explore_sessions=0 desktop_user=bob desktop_apps=notepad, calc"},
      {{"run", "--server-url="}, {}, "run server_url="},
      {{"run", "--concurrency", "0"}, {}, "run concurrency=0"},
      {{"run", "--concurrency", "4294967295"}, {}, "run concurrency=4294967295"},
      {{"run", "--concurrency", "4294967296"}, {},
       "exit 2 err: error: invalid value '4294967296' for '--concurrency <CONCURRENCY>': out of range (0 to 4294967295)"},
      {{"run", "--concurrency", "-1"}, {},
       "exit 2 err: error: a value is required for '--concurrency <CONCURRENCY>' but none was supplied"},
      {{"run", "--concurrency=-1"}, {},
       "exit 2 err: error: invalid value '-1' for '--concurrency <CONCURRENCY>': not a whole decimal number"},
      {{"run", "--concurrency=+1"}, {},
       "exit 2 err: error: invalid value '+1' for '--concurrency <CONCURRENCY>': not a whole decimal number"},
      {{"run", "--concurrency=0x10"}, {},
       "exit 2 err: error: invalid value '0x10' for '--concurrency <CONCURRENCY>': not a whole decimal number"},
      {{"run", "--concurrency= 1"}, {},
       "exit 2 err: error: invalid value ' 1' for '--concurrency <CONCURRENCY>': not a whole decimal number"},
      {{"run", "--concurrency="}, {},
       "exit 2 err: error: invalid value '' for '--concurrency <CONCURRENCY>': a whole number is required"},
      {{"run", "--concurrency", "007"}, {}, "run concurrency=7"},
      {{"run", "--server-url"}, {},
       "exit 2 err: error: a value is required for '--server-url <SERVER_URL>' but none was supplied"},
      {{"run", "--server-url", "--explore"}, {},
       "exit 2 err: error: a value is required for '--server-url <SERVER_URL>' but none was supplied"},
      {{"run", "--explore=true"}, {},
       "exit 2 err: error: unexpected value 'true' for '--explore' found; no more were expected"},
      {{"run", "--no-sandbox", "--no-sandbox"}, {},
       "exit 2 err: error: the argument '--no-sandbox' cannot be used multiple times"},
      {{"run", "--server-url", "a", "--server-url", "b"}, {},
       "exit 2 err: error: the argument '--server-url <SERVER_URL>' cannot be used multiple times"},
      {{"run", "extra"}, {}, "exit 2 err: error: unexpected argument 'extra' found"},
      {{"run", "--desktop-user", "\xff"}, {},
       "exit 2 err: error: invalid value '\xEF\xBF\xBD' for '--desktop-user <DESKTOP_USER>': not valid UTF-8"},
      // Paths are taken as they come.
      {{"run", "--state-dir", "/x\xff"}, {}, "run state_dir=/x\xff"},
  });
}

// A variable fills an option only when the command line leaves it out; its value is then checked
// like a typed one, and the error names the variable. Only the config variable the help names
// feeds --config, and the other config name is ignored. An empty variable still counts as set, so
// an empty token is kept, while an empty number or boolean is an error. Booleans take exactly
// lowercase true or false, and false cannot turn off a flag given on the command line.
TEST(CommandLine, EnvironmentOfRun) {
  check({
      {{"run"}, {{"MAROVINDALE_SERVER_URL", "https://env"}}, "run server_url=https://env"},
      {{"run", "--server-url", "https://cli"}, {{"MAROVINDALE_SERVER_URL", "https://env"}},
       "run server_url=https://cli"},
      {{"run"}, {{"MAROVINDALE_AGENT_CONFIG", "/a.toml"}}, "run config=/a.toml"},
      {{"run"}, {{"MAROVINDALE_CONFIG", "/a.toml"}}, "run"},
      {{"run"}, {{"MAROVINDALE_ENROLLMENT_TOKEN", ""}}, "run enrollment_token="},
      {{"run"}, {{"MAROVINDALE_CONCURRENCY", "word"}},
       "exit 2 err: error: invalid value 'word' for '--concurrency <CONCURRENCY>' from MAROVINDALE_CONCURRENCY: "
       "not a whole decimal number"},
      {{"run"}, {{"MAROVINDALE_CONCURRENCY", ""}},
       "exit 2 err: error: invalid value '' for '--concurrency <CONCURRENCY>' from MAROVINDALE_CONCURRENCY: "
       "a whole number is required"},
      // The command line wins, and the variable is then not even parsed.
      {{"run", "--concurrency", "3"}, {{"MAROVINDALE_CONCURRENCY", "word"}}, "run concurrency=3"},
      {{"run"}, {{"MAROVINDALE_EXPLORE", "true"}}, "run explore"},
      {{"run"}, {{"MAROVINDALE_EXPLORE", "false"}}, "run"},
      {{"run"}, {{"MAROVINDALE_EXPLORE", "1"}},
       "exit 2 err: error: invalid value '1' for '--explore' from MAROVINDALE_EXPLORE: must be true or false"},
      {{"run"}, {{"MAROVINDALE_EXPLORE", "TRUE"}},
       "exit 2 err: error: invalid value 'TRUE' for '--explore' from MAROVINDALE_EXPLORE: must be true or false"},
      {{"run"}, {{"MAROVINDALE_EXPLORE", ""}},
       "exit 2 err: error: invalid value '' for '--explore' from MAROVINDALE_EXPLORE: must be true or false"},
      {{"run", "--explore"}, {{"MAROVINDALE_EXPLORE", "false"}}, "run explore"},
      {{"run", "--explore"}, {{"MAROVINDALE_EXPLORE", "junk"}}, "run explore"},
      {{"run"}, {{"MAROVINDALE_NO_SANDBOX", "true"}, {"MAROVINDALE_EXPLORE_SESSIONS", "5"}},
       "run no_sandbox explore_sessions=5"},
      {{"run"}, {{"MAROVINDALE_DESKTOP_APPS", "a, b"}}, "run desktop_apps=a, b"},
      // A secret's value is never echoed, not even in an error.
      {{"run"}, {{"MAROVINDALE_ENROLLMENT_TOKEN", "mve_\xff"}},
       "exit 2 err: error: invalid value for '--enrollment-token <ENROLLMENT_TOKEN>' from "
       "MAROVINDALE_ENROLLMENT_TOKEN: not valid UTF-8"},
  });
}

// After --, a word starting with a dash is taken as the file. Explore defaults to sessions=2 and
// takes its server URL and pairing code from the environment, while install ignores the server URL
// variable and so still needs --server-url. --domains may repeat and splits on commas, but
// --idle-after may not repeat and is capped by the range its error states. service ignores the
// config variable that run reads. An app name must be valid UTF-8, while a journey file keeps any
// bytes.
TEST(CommandLine, OtherSubcommands) {
  check({
      {{"journey", "run", "j.toml"}, {}, "journey run file=j.toml"},
      {{"journey", "run", "--out", "o", "--headed", "--step", "login", "--secrets=s.toml", "j.toml"}, {},
       "journey run file=j.toml out=o headed step=login secrets=s.toml"},
      {{"journey", "run", "--", "-j.toml"}, {}, "journey run file=-j.toml"},
      {{"journey", "run"}, {}, "exit 2 err: error: the following required arguments were not provided:"},
      {{"journey", "run", "a", "b"}, {}, "exit 2 err: error: unexpected argument 'b' found"},
      {{"journey", "run", "j", "--headed", "--headed"}, {},
       "exit 2 err: error: the argument '--headed' cannot be used multiple times"},
      {{"journey", "run", "j"}, {{"MAROVINDALE_NO_SANDBOX", "true"}, {"MAROVINDALE_CHROMIUM", "/c"}},
       "journey run file=j chromium=/c no_sandbox"},
      {{"journey", "run", "j"}, {{"MAROVINDALE_NO_SANDBOX", "1"}},
       "exit 2 err: error: invalid value '1' for '--no-sandbox' from MAROVINDALE_NO_SANDBOX: must be true or false"},
      {{"explore", "--server-url", "https://a", "--pair", "mvp_1"}, {}, "explore server_url=https://a pair=mvp_1 sessions=2"},
      {{"explore", "--pair", "mvp_1"}, {}, "exit 2 err: error: the following required arguments were not provided:"},
      {{"explore", "--pair", "mvp_1"}, {{"MAROVINDALE_SERVER_URL", "https://env"}},
       "explore server_url=https://env pair=mvp_1 sessions=2"},
      {{"explore"}, {{"MAROVINDALE_SERVER_URL", "https://env"}, {"MAROVINDALE_PAIRING_CODE", "mvp_2"}},
       "explore server_url=https://env pair=mvp_2 sessions=2"},
      {{"explore", "--server-url", "https://cli"}, {{"MAROVINDALE_SERVER_URL", "https://env"}, {"MAROVINDALE_PAIRING_CODE", "p"}},
       "explore server_url=https://cli pair=p sessions=2"},
      {{"explore", "--sessions", "0", "--desktop", "--headed"}, {{"MAROVINDALE_SERVER_URL", "u"}, {"MAROVINDALE_PAIRING_CODE", "p"}},
       "explore server_url=u pair=p sessions=0 headed desktop"},
      {{"explore", "--sessions", "4294967296"}, {{"MAROVINDALE_SERVER_URL", "u"}, {"MAROVINDALE_PAIRING_CODE", "p"}},
       "exit 2 err: error: invalid value '4294967296' for '--sessions <SESSIONS>': out of range (0 to 4294967295)"},
      {{"explore", "--sessions", "two"}, {{"MAROVINDALE_SERVER_URL", "u"}, {"MAROVINDALE_PAIRING_CODE", "p"}},
       "exit 2 err: error: invalid value 'two' for '--sessions <SESSIONS>': not a whole decimal number"},
      {{"explore", "--headed", "--headed"}, {{"MAROVINDALE_SERVER_URL", "u"}, {"MAROVINDALE_PAIRING_CODE", "p"}},
       "exit 2 err: error: the argument '--headed' cannot be used multiple times"},
      {{"desktop", "apps"}, {}, "desktop apps"},
      {{"desktop", "apps", "--json"}, {}, "desktop apps json"},
      {{"desktop", "inspect", "notepad", "--screenshot", "s.png"}, {}, "desktop inspect app=notepad screenshot=s.png"},
      {{"desktop", "inspect"}, {}, "exit 2 err: error: the following required arguments were not provided:"},
      {{"desktop", "inspect", "\xc3"}, {}, "exit 2 err: error: invalid value '\xEF\xBF\xBD' for '<APP>': not valid UTF-8"},
      {{"journey", "run", "j\xc3.toml"}, {}, "journey run file=j\xc3.toml"},
      {{"desktop-worker"}, {}, "desktop-worker"},
      {{"desktop-worker", "--paired"}, {}, "desktop-worker paired"},
      {{"usage-worker"}, {}, "usage-worker idle_after=60 domains=[]"},
      {{"usage-worker", "--domains", "a.com,b.com", "--domains=c.com", "--idle-after", "0"}, {},
       "usage-worker idle_after=0 domains=[a.com|b.com|c.com]"},
      {{"usage-worker", "--idle-after", "18446744073709551615"}, {}, "usage-worker idle_after=18446744073709551615 domains=[]"},
      {{"usage-worker", "--idle-after", "18446744073709551616"}, {},
       "exit 2 err: error: invalid value '18446744073709551616' for '--idle-after <IDLE_AFTER>': out of range (0 to "
       "18446744073709551615)"},
      {{"usage-worker", "--idle-after", "1", "--idle-after", "2"}, {},
       "exit 2 err: error: the argument '--idle-after <IDLE_AFTER>' cannot be used multiple times"},
      {{"install", "--server-url", "https://a", "--autologon"}, {}, "install server_url=https://a autologon"},
      {{"install", "--server-url", "https://a", "--desktop-apps", "a,b", "--force", "--explore"}, {},
       "install server_url=https://a desktop_apps=a,b explore force"},
      {{"install"}, {{"MAROVINDALE_SERVER_URL", "https://env"}},
       "exit 2 err: error: the following required arguments were not provided:"},
      {{"uninstall"}, {}, "uninstall"},
      {{"uninstall", "--purge"}, {}, "uninstall purge"},
      {{"service"}, {}, "service"},
      {{"service", "--config", "C:/agent.toml"}, {}, "service config=C:/agent.toml"},
      {{"service"}, {{"MAROVINDALE_AGENT_CONFIG", "/x"}}, "service"},
  });
}

// `journey run` and `explore` both launch the browser a person at this computer asked for.
TEST(CommandLine, JourneyRunAndExploreAskForTheBrowserAlike) {
  // The environment supplies explore's required server URL and pairing code, so both commands
  // parse with no options at all.
  const Environment env = {{"MAROVINDALE_SERVER_URL", "u"}, {"MAROVINDALE_PAIRING_CODE", "p"}};
  const std::vector<std::string> journey = {"mva", "journey", "run", "j.toml"};
  const std::vector<std::string> explore = {"mva", "explore"};
  for (const auto& command : {journey, explore}) {
    // Each command is parsed with and without the browser options; the Chromium options must carry
    // exactly what was given, and never extra arguments or the local-service setting.
    for (bool given : {false, true}) {
      auto words = command;
      if (given) words.insert(words.end(), {"--chromium", "/opt/c", "--headed", "--no-sandbox"});
      const auto cli = std::get<Cli>(parse_command_line(words, env));
      // Any other command would give default options; only the two commands in this test reach the
      // first two lambdas.
      const auto options = std::visit(
          Overloaded{[](const JourneyCommand& c) { return local::local_chromium_options(std::get<JourneyRunArgs>(c)); },
                     [](const ExploreArgs& a) { return local::local_chromium_options(a); },
                     [](const auto&) { return browser::ChromiumOptions{}; }},
          cli.command);
      const std::string label = command[1] + (given ? " given" : " found");
      EXPECT_EQ(options.chromium, given ? std::optional<std::string>("/opt/c") : std::nullopt) << label;
      EXPECT_EQ(options.headed, given) << label;
      EXPECT_EQ(options.no_sandbox, given) << label;
      EXPECT_TRUE(options.chromium_args.empty()) << label;
      EXPECT_FALSE(options.as_local_service) << label;
    }
  }
}

// A usage error lists each missing requirement indented under the error line, then after blank
// lines the failing subcommand's usage with the program name cut after the last slash and a
// pointer to --help, all on the error stream with status 2 and nothing on standard output.
TEST(CommandLine, UsageErrorLayout) {
  auto words = std::vector<std::string>{"./bin/mva", "explore", "--pair", "p"};
  auto exit = std::get<Exit>(parse_command_line(words, {}));
  EXPECT_EQ(exit.status, 2);
  EXPECT_EQ(exit.out, "");
  EXPECT_EQ(exit.err,
            "error: the following required arguments were not provided:\n"
            "  --server-url <SERVER_URL>\n\n"
            "Usage: mva explore [OPTIONS] --server-url <SERVER_URL> --pair <PAIR>\n\n"
            "For more information, try '--help'.\n");
  words = {"mva", "journey", "run"};
  EXPECT_EQ(std::get<Exit>(parse_command_line(words, {})).err,
            "error: the following required arguments were not provided:\n"
            "  <FILE>\n\n"
            "Usage: mva journey run [OPTIONS] <FILE>\n\n"
            "For more information, try '--help'.\n");
}

TEST(CommandLine, MappingFaultsAreUsageErrors) {
  // map_matches turns raw Matches into a command; here it gets hand-built Matches, and each
  // missing or unknown piece must come back as an error worded like the parser's own usage errors.
  Matches top;
  top.name = "marovindale-agent";
  EXPECT_EQ(map_matches(top).error().message, "a subcommand is required but one was not provided");
  top.subcommand.push_back(Matches{"bogus", {}, {}});
  EXPECT_EQ(map_matches(top).error().message, "the subcommand 'bogus' wasn't recognized");
  top.subcommand = {Matches{"journey", {}, {}}};
  // With no subcommand under journey the error says one is required, just as at the top level.
  EXPECT_EQ(map_matches(top).error().message, "a subcommand is required but one was not provided");
  top.subcommand = {Matches{"journey", {}, {Matches{"run", {}, {}}}}};
  // A missing requirement is named by its field name, such as file or idle_after, not by a
  // placeholder like <FILE>. A usage-worker with no arguments fails here, so the default of 60
  // seen when parsing is not applied by this mapping.
  EXPECT_EQ(map_matches(top).error().message, "the following required argument was not provided: file");
  top.subcommand = {Matches{"usage-worker", {}, {}}};
  EXPECT_EQ(map_matches(top).error().message, "the following required argument was not provided: idle_after");
  top.subcommand = {Matches{"explore", {{"server_url", {"u"}}}, {}}};
  EXPECT_EQ(map_matches(top).error().message, "the following required argument was not provided: pair");

  // usage_error wraps such a message in the usual layout, with the error line, the named command's
  // usage and the --help pointer, at status 2.
  auto exit = usage_error(command_tree(), "marovindale-agent", "a subcommand is required but one was not provided");
  EXPECT_EQ(exit.status, 2);
  EXPECT_EQ(exit.err,
            "error: a subcommand is required but one was not provided\n\n"
            "Usage: marovindale-agent <COMMAND>\n\n"
            "For more information, try '--help'.\n");
}

}  // namespace
}  // namespace mvd::cli
