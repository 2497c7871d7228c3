/*
 * Checks the help texts the command-line parser produces by parsing word lists that end in --help
 * and reading the Exit it returns. Top-level help and the help of run are compared in full. Run's
 * help must show environment values while hiding the enrollment token. Other subcommands are
 * checked for lines they must contain. Help that is asked for comes back with status 0 on standard
 * output, while a bare call gives the same text as a usage error with status 2. Hidden subcommands
 * must answer --help yet stay off the top-level list.
 */
#include <gtest/gtest.h>

#include "cli/command_line.h"

namespace mvd::cli {
namespace {

// Prepends the program name and appends --help, then requires the parse to end in an Exit with
// status 0 and an empty error stream; std::get throws, failing the test, if the parse yields a
// command instead.
std::string help_of(std::vector<std::string> words, const Environment& env = {}) {
  words.insert(words.begin(), "marovindale-agent");
  words.push_back("--help");
  auto outcome = parse_command_line(words, env);
  const auto& exit = std::get<Exit>(outcome);
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(exit.err, "");
  return exit.out;
}

TEST(CommandLineHelp, TopLevel) {
  // Descriptions are aligned two spaces after the longest command name, uninstall, and the help
  // entry comes last.
  const std::string want =
      "Marovindale Agent: the journey runner\n"
      "\n"
      "Usage: marovindale-agent <COMMAND>\n"
      "\n"
      "Commands:\n"
      "  run        Run the runner service: enroll, check in, run journeys, post results\n"
      "  journey    Journeys\n"
      "  explore    Lend this computer as your exploration runner until stopped (Ctrl-C)\n"
      "  desktop    What desktop journeys can drive, seen from this session (Windows)\n"
      "  install    Windows: install (or upgrade) the runner as a service\n"
      "  uninstall  Windows: remove the service\n"
      "  help       Print this message or the help of the given subcommand(s)\n"
      "\n"
      "Options:\n"
      "  -h, --help     Print help\n"
      "  -V, --version  Print version\n";
  EXPECT_EQ(help_of({}), want);
  // The help word must reach the same text as the --help flag.
  std::vector<std::string> help_word = {"marovindale-agent", "help"};
  EXPECT_EQ(std::get<Exit>(parse_command_line(help_word, {})).out, want);
  // Without any argument the same help is a usage error.
  std::vector<std::string> nothing = {"marovindale-agent"};
  auto bare = std::get<Exit>(parse_command_line(nothing, {}));
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_EQ(bare.err, want);
}

TEST(CommandLineHelp, RunShowsVariablesButNotTheToken) {
  const Environment env = {{"MAROVINDALE_SERVER_URL", "https://listener.test"},
                           {"MAROVINDALE_ENROLLMENT_TOKEN", "mve_secret"}};
  // Each option's env note shows the variable's value after an equals sign, empty when unset as
  // for the config variable. The enrollment token's note has no equals sign at all, so its value
  // has nowhere to appear.
  const std::string want =
      "Run the runner service: enroll, check in, run journeys, post results\n"
      "\n"
      "Usage: marovindale-agent run [OPTIONS]\n"
      "\n"
      "Options:\n"
      "      --config <CONFIG>\n"
      "          Config file (TOML); default /etc/marovindale-agent/agent.toml if present [env: MAROVINDALE_AGENT_CONFIG=]\n"
      "\n"
      "      --server-url <SERVER_URL>\n"
      "          Marovindale agent listener, e.g. https://listener.example.com [env: MAROVINDALE_SERVER_URL=https://listener.test]\n"
      "\n"
      "      --enrollment-token <ENROLLMENT_TOKEN>\n"
      "          Enrollment token (mve_\u2026), used on first start only [env: MAROVINDALE_ENROLLMENT_TOKEN]\n"
      "\n"
      "      --state-dir <STATE_DIR>\n"
      "          Directory for the runner token and the applied config [env: MAROVINDALE_STATE_DIR=]\n"
      "\n"
      "      --chromium <CHROMIUM>\n"
      "          Chromium executable; auto-detected when unset [env: MAROVINDALE_CHROMIUM=]\n"
      "\n"
      "      --no-sandbox\n"
      "          Pass --no-sandbox to Chromium (implied when running as root) [env: MAROVINDALE_NO_SANDBOX=]\n"
      "\n"
      "      --concurrency <CONCURRENCY>\n"
      "          Journeys run at once (default 2) [env: MAROVINDALE_CONCURRENCY=]\n"
      "\n"
      "      --client-cert <CLIENT_CERT>\n"
      "          Client certificate (PEM) for mTLS [env: MAROVINDALE_CLIENT_CERT=]\n"
      "\n"
      "      --client-key <CLIENT_KEY>\n"
      "          Client key (PEM) for mTLS [env: MAROVINDALE_CLIENT_KEY=]\n"
      "\n"
      "      --ca-cert <CA_CERT>\n"
      "          Additional CA certificates (PEM) to trust for the server [env: MAROVINDALE_CA_CERT=]\n"
      "\n"
      "      --explore\n"
      "          Serve exploration sessions and trial runs (docs/journeys.md \u00a78.2) [env: MAROVINDALE_EXPLORE=]\n"
      "\n"
      "      --explore-sessions <EXPLORE_SESSIONS>\n"
      "          Exploration sessions and trial runs at once (default 2) [env: MAROVINDALE_EXPLORE_SESSIONS=]\n"
      "\n"
      "      --desktop-user <DESKTOP_USER>\n"
      "          Windows: the account whose session runs desktop journeys [env: MAROVINDALE_DESKTOP_USER=]\n"
      "\n"
      "      --desktop-apps <DESKTOP_APPS>\n"
      "          The apps desktop journeys may start, comma-separated, or \"*\" [env: MAROVINDALE_DESKTOP_APPS=]\n"
      "\n"
      "  -h, --help\n"
      "          Print help\n";
  // The same text must come from run --help and from help run.
  EXPECT_EQ(help_of({"run"}, env), want);
  std::vector<std::string> words = {"marovindale-agent", "help", "run"};
  EXPECT_EQ(std::get<Exit>(parse_command_line(words, env)).out, want);
  // Both outputs above must equal want, so finding no token value in want proves neither help
  // shows it.
  EXPECT_EQ(want.find("mve_secret"), std::string::npos);
}

// Every about and help text, as each command's help shows it.
TEST(CommandLineHelp, EveryCommandCarriesItsTexts) {
  // Each line must appear verbatim somewhere in that command's help, newline included, so a partly
  // changed or differently wrapped line fails.
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> lines;
  };
  // Hidden subcommands such as desktop-worker, usage-worker and service still answer --help, even
  // though the top-level list leaves them out.
  const Case cases[] = {
      {{"journey"},
       {"Journeys\n", "Usage: marovindale-agent journey <COMMAND>\n",
        "  run   Run a Journey file once, locally, without enrollment or server\n",
        "  help  Print this message or the help of the given subcommand(s)\n"}},
      {{"journey", "run"},
       {"Run a Journey file once, locally, without enrollment or server\n",
        "Usage: marovindale-agent journey run [OPTIONS] <FILE>\n", "Arguments:\n  <FILE>\n",
        "      --out <OUT>\n          Write result.json and full evidence per step here\n",
        "      --headed\n          Show the browser window\n",
        "      --step <STEP>\n          Stop after this step\n",
        "      --chromium <CHROMIUM>\n          Chromium executable; auto-detected when unset [env: MAROVINDALE_CHROMIUM=]\n",
        "      --no-sandbox\n          Pass --no-sandbox to Chromium [env: MAROVINDALE_NO_SANDBOX=]\n",
        "      --secrets <SECRETS>\n          Secret values by name (TOML, name = \"value\"); else MAROVINDALE_SECRET_<NAME>\n"}},
      {{"explore"},
       {"Lend this computer as your exploration runner until stopped (Ctrl-C)\n",
        "Usage: marovindale-agent explore [OPTIONS] --server-url <SERVER_URL> --pair <PAIR>\n",
        "          Marovindale agent listener, as shown with the pairing code [env: MAROVINDALE_SERVER_URL=]\n",
        "          Pairing code (mvp_\u2026) from the Journeys page or `marovictl journey explore pair` "
        "[env: MAROVINDALE_PAIRING_CODE]\n",
        "      --sessions <SESSIONS>\n          Sessions and trial runs at once [default: 2]\n",
        "      --headed\n          Show the browser windows\n",
        "          Pass --no-sandbox to Chromium [env: MAROVINDALE_NO_SANDBOX=]\n",
        "          Additional CA certificates (PEM) to trust for the server [env: MAROVINDALE_CA_CERT=]\n",
        "      --desktop\n          Windows: also explore apps on this desktop\n"}},
      {{"desktop"},
       {"What desktop journeys can drive, seen from this session (Windows)\n",
        "  apps     The apps a desktop journey can name\n",
        "  inspect  Start an app, print its snapshot as a journey sees it, end it\n"}},
      {{"desktop", "apps"}, {"The apps a desktop journey can name\n", "      --json\n"}},
      {{"desktop", "inspect"},
       {"Usage: marovindale-agent desktop inspect [OPTIONS] <APP>\n",
        "      --screenshot <SCREENSHOT>  Also save a screenshot (PNG)\n"}},
      {{"desktop-worker"},
       {"The desktop worker: started by the runner, speaks on stdin and stdout\n",
        "      --paired  Started by a paired runner (its tray icon offers to stop sharing)\n"}},
      {{"usage-worker"},
       {"The usage sampler of one session: started by the runner, reports on stdout (docs/usage.md \u00a74)\n",
        "          Seconds without input before the session counts as idle [default: 60]\n",
        "          Allowlisted domains, comma separated\n"}},
      {{"install"},
       {"Windows: install (or upgrade) the runner as a service\n",
        "Usage: marovindale-agent install [OPTIONS] --server-url <SERVER_URL>\n",
        "          Marovindale agent listener, e.g. https://listener.example.com\n",
        "          File with the enrollment token (mve_\u2026); else MAROVINDALE_ENROLLMENT_TOKEN or a prompt\n",
        "          The account whose session runs desktop journeys\n",
        "          The apps desktop journeys may start, comma-separated, or \"*\"\n",
        "          Log the desktop user on at boot (prompts for its password, or MAROVINDALE_DESKTOP_PASSWORD)\n",
        "          Serve exploration sessions and trial runs\n",
        "          Client certificate (PEM) for mTLS\n", "          Client key (PEM) for mTLS\n",
        "          Replace an existing agent.toml\n"}},
      {{"uninstall"}, {"Windows: remove the service\n", "      --purge  Also remove the enrollment, config and logs\n"}},
      {{"service"}, {"The Windows service, as Windows starts it\n", "      --config <CONFIG>\n"}},
  };
  for (const auto& c : cases) {
    // Every help is built with a pairing code in the environment, and its value must never show,
    // matching the explore note that names the variable without an equals sign.
    std::string help = help_of(c.command, {{"MAROVINDALE_PAIRING_CODE", "mvp_secret"}});
    // The failure message names the first command word and the missing line, so it shows which
    // text drifted.
    for (const auto& line : c.lines) EXPECT_NE(help.find(line), std::string::npos) << c.command.front() << ": " << line;
    EXPECT_EQ(help.find("mvp_secret"), std::string::npos);
    // Subcommands carry no version option.
    EXPECT_EQ(help.find("--version"), std::string::npos) << c.command.front();
  }
}

TEST(CommandLineHelp, HiddenSubcommandsAreNotListed) {
  std::string help = help_of({});
  // Each hidden name is looked for at the start of a listing line, two spaces in and followed by a
  // space, so the name inside other text does not count.
  for (const char* hidden : {"desktop-worker", "usage-worker", "service"}) {
    EXPECT_EQ(help.find("\n  " + std::string(hidden) + " "), std::string::npos) << hidden;
  }
}

}  // namespace
}  // namespace mvd::cli
