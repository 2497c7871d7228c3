/*
 * Builds the one command tree that the parser, the help and the record mapping all read. Each
 * subcommand is a CommandDecl. Leaves come from leaf<A>, which pairs a command's name and about
 * text with option bindings that tie each id to a field of the record type A. build_tree gathers
 * the subcommands under the program name, and command_tree builds the tree once on first use.
 * long_option and value_name derive the names the help prints from an option id.
 */
#include "cli/declarations.h"

#include <cctype>

#include "cli/option_binding.h"

// The tables name only the properties an option has; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace mvd::cli {

namespace {

// Joins up to three pieces into an owned string, because help texts are std::string while the
// prefixes and the example address are string_views.
std::string str(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  std::string out(a);
  out += b;
  out += c;
  return out;
}

// Every run option also names an environment variable. Each id is the field's own name, and its
// long option is the kebab-case form, for example --state-dir.
CommandDecl run_command() {
  using A = RunArgs;
  // The enrollment token sets hide_env_value, so the help names its variable but never prints the
  // token itself.
  return leaf<A>(
      {.name = "run", .about = "Run the runner service: enroll, check in, run journeys, post results"},
      {
          option(&A::config, {.id = "config",
               .help = "Config file (TOML); default /etc/marovindale-agent/agent.toml if present",
               .env = "MAROVINDALE_AGENT_CONFIG"}),
          option(&A::server_url, {.id = "server_url",
               .help = str("Marovindale agent listener, e.g. ", kExampleListenerUrl),
               .env = "MAROVINDALE_SERVER_URL"}),
          option(&A::enrollment_token, {.id = "enrollment_token",
               .help = str("Enrollment token (", kEnrollmentTokenPrefix, "\u2026), used on first start only"),
               .env = "MAROVINDALE_ENROLLMENT_TOKEN", .hide_env_value = true}),
          option(&A::state_dir, {.id = "state_dir",
               .help = "Directory for the runner token and the applied config",
               .env = "MAROVINDALE_STATE_DIR"}),
          option(&A::chromium, {.id = "chromium",
               .help = "Chromium executable; auto-detected when unset", .env = "MAROVINDALE_CHROMIUM"}),
          option(&A::no_sandbox, {.id = "no_sandbox",
               .help = "Pass --no-sandbox to Chromium (implied when running as root)",
               .env = "MAROVINDALE_NO_SANDBOX"}),
          option(&A::concurrency, {.id = "concurrency", .help = "Journeys run at once (default 2)",
               .env = "MAROVINDALE_CONCURRENCY"}),
          option(&A::client_cert, {.id = "client_cert", .help = "Client certificate (PEM) for mTLS",
               .env = "MAROVINDALE_CLIENT_CERT"}),
          option(&A::client_key, {.id = "client_key", .help = "Client key (PEM) for mTLS",
               .env = "MAROVINDALE_CLIENT_KEY"}),
          option(&A::ca_cert, {.id = "ca_cert",
               .help = "Additional CA certificates (PEM) to trust for the server",
               .env = "MAROVINDALE_CA_CERT"}),
          option(&A::explore, {.id = "explore",
               .help = "Serve exploration sessions and trial runs (docs/journeys.md \u00a78.2)",
               .env = "MAROVINDALE_EXPLORE"}),
          option(&A::explore_sessions, {.id = "explore_sessions",
               .help = "Exploration sessions and trial runs at once (default 2)",
               .env = "MAROVINDALE_EXPLORE_SESSIONS"}),
          option(&A::desktop_user, {.id = "desktop_user",
               .help = "Windows: the account whose session runs desktop journeys",
               .env = "MAROVINDALE_DESKTOP_USER"}),
          option(&A::desktop_apps, {.id = "desktop_apps",
               .help = "The apps desktop journeys may start, comma-separated, or \"*\"",
               .env = "MAROVINDALE_DESKTOP_APPS"}),
      });
}

// journey is an inner node with no build and one subcommand, run, so map_matches always descends
// one more level below it.
CommandDecl journey_command() {
  using A = JourneyRunArgs;
  // CliCommand lists JourneyCommand, not JourneyRunArgs, among its alternatives, and leaf is given
  // JourneyCommand as its second type.
  return {
      .name = "journey",
      .about = "Journeys",
      .subcommands = {leaf<A, JourneyCommand>(
          {.name = "run", .about = "Run a Journey file once, locally, without enrollment or server"},
          {
              option(&A::file, {.id = "file", .positional = true}),
              option(&A::out, {.id = "out", .help = "Write result.json and full evidence per step here"}),
              option(&A::headed, {.id = "headed", .help = "Show the browser window"}),
              option(&A::step, {.id = "step", .help = "Stop after this step"}),
              option(&A::chromium, {.id = "chromium", .help = "Chromium executable; auto-detected when unset",
                   .env = "MAROVINDALE_CHROMIUM"}),
              option(&A::no_sandbox, {.id = "no_sandbox", .help = "Pass --no-sandbox to Chromium",
                   .env = "MAROVINDALE_NO_SANDBOX"}),
              option(&A::secrets, {.id = "secrets",
                   .help = "Secret values by name (TOML, name = \"value\"); else MAROVINDALE_SECRET_<NAME>"}),
          })}};
}

// The sessions default "2" agrees with the initializer of ExploreArgs::sessions, and the pairing
// code hides its environment value as the enrollment token does.
CommandDecl explore_command() {
  using A = ExploreArgs;
  return leaf<A>(
      {.name = "explore", .about = "Lend this computer as your exploration runner until stopped (Ctrl-C)"},
      {
          option(&A::server_url, {.id = "server_url",
               .help = "Marovindale agent listener, as shown with the pairing code",
               .env = "MAROVINDALE_SERVER_URL"}),
          option(&A::pair, {.id = "pair",
               .help = str("Pairing code (", kPairingCodePrefix,
                           "\u2026) from the Journeys page or `marovictl journey explore pair`"),
               .env = "MAROVINDALE_PAIRING_CODE", .hide_env_value = true}),
          option(&A::sessions, {.id = "sessions", .help = "Sessions and trial runs at once", .default_value = "2"}),
          option(&A::headed, {.id = "headed", .help = "Show the browser windows"}),
          option(&A::chromium, {.id = "chromium", .help = "Chromium executable; auto-detected when unset",
               .env = "MAROVINDALE_CHROMIUM"}),
          option(&A::no_sandbox, {.id = "no_sandbox", .help = "Pass --no-sandbox to Chromium",
               .env = "MAROVINDALE_NO_SANDBOX"}),
          option(&A::ca_cert, {.id = "ca_cert",
               .help = "Additional CA certificates (PEM) to trust for the server", .env = "MAROVINDALE_CA_CERT"}),
          option(&A::desktop, {.id = "desktop", .help = "Windows: also explore apps on this desktop"}),
      });
}

// Both leaves name DesktopCommand as their second type, the variant in CliCommand that holds
// either record. inspect takes the app as a positional word.
CommandDecl desktop_command() {
  return {
      .name = "desktop",
      .about = "What desktop journeys can drive, seen from this session (Windows)",
      .subcommands = {
          leaf<DesktopAppsArgs, DesktopCommand>({.name = "apps", .about = "The apps a desktop journey can name"},
                                                {option(&DesktopAppsArgs::json, {.id = "json"})}),
          leaf<DesktopInspectArgs, DesktopCommand>(
              {.name = "inspect", .about = "Start an app, print its snapshot as a journey sees it, end it"},
              {
                  option(&DesktopInspectArgs::app, {.id = "app", .positional = true}),
                  option(&DesktopInspectArgs::screenshot, {.id = "screenshot", .help = "Also save a screenshot (PNG)"}),
              }),
      }};
}

// Unlike run, none of install's options names an environment variable; the token and password
// variables appear only in help text.
CommandDecl install_command() {
  using A = InstallArgs;
  return leaf<A>(
      {.name = "install", .about = "Windows: install (or upgrade) the runner as a service"},
      {
          option(&A::server_url, {.id = "server_url",
               .help = str("Marovindale agent listener, e.g. ", kExampleListenerUrl)}),
          option(&A::enrollment_token_file, {.id = "enrollment_token_file",
               .help = str("File with the enrollment token (", kEnrollmentTokenPrefix,
                           "\u2026); else MAROVINDALE_ENROLLMENT_TOKEN or a prompt")}),
          option(&A::desktop_user, {.id = "desktop_user", .help = "The account whose session runs desktop journeys"}),
          option(&A::desktop_apps, {.id = "desktop_apps",
               .help = "The apps desktop journeys may start, comma-separated, or \"*\""}),
          option(&A::autologon, {.id = "autologon",
               .help = "Log the desktop user on at boot (prompts for its password, or MAROVINDALE_DESKTOP_PASSWORD)"}),
          option(&A::explore, {.id = "explore", .help = "Serve exploration sessions and trial runs"}),
          option(&A::ca_cert, {.id = "ca_cert", .help = "Additional CA certificates (PEM) to trust for the server"}),
          option(&A::client_cert, {.id = "client_cert", .help = "Client certificate (PEM) for mTLS"}),
          option(&A::client_key, {.id = "client_key", .help = "Client key (PEM) for mTLS"}),
          option(&A::force, {.id = "force", .help = "Replace an existing agent.toml"}),
      });
}

// The top level has no options and no build, so one of its subcommands is always required, which
// map_matches enforces through chosen.
CommandDecl build_tree() {
  CommandDecl top{.name = kProgramName, .about = std::string(kAbout)};
  // Subcommands are pushed in the same order in which CliCommand lists its alternatives, from run
  // to service.
  top.subcommands.push_back(run_command());
  top.subcommands.push_back(journey_command());
  top.subcommands.push_back(explore_command());
  top.subcommands.push_back(desktop_command());
  // Hidden commands are parsed like the others but left out of the help's command list.
  top.subcommands.push_back(leaf<DesktopWorkerArgs>(
      {.name = "desktop-worker",
       .about = "The desktop worker: started by the runner, speaks on stdin and stdout",
       .hidden = true},
      {option(&DesktopWorkerArgs::paired, {.id = "paired",
            .help = "Started by a paired runner (its tray icon offers to stop sharing)"})}));
  // The idle_after default "60" agrees with the initializer of UsageWorkerArgs::idle_after.
  top.subcommands.push_back(leaf<UsageWorkerArgs>(
      {.name = "usage-worker",
       .about = "The usage sampler of one session: started by the runner, reports on stdout "
                "(docs/usage.md \u00a74)",
       .hidden = true},
      {
          option(&UsageWorkerArgs::idle_after, {.id = "idle_after",
               .help = "Seconds without input before the session counts as idle", .default_value = "60"}),
          option(&UsageWorkerArgs::domains, {.id = "domains", .help = "Allowlisted domains, comma separated"}),
      }));
  top.subcommands.push_back(install_command());
  top.subcommands.push_back(leaf<UninstallArgs>(
      {.name = "uninstall", .about = "Windows: remove the service"},
      {option(&UninstallArgs::purge, {.id = "purge", .help = "Also remove the enrollment, config and logs"})}));
  // service takes only a config path, with no help text and no environment variable.
  top.subcommands.push_back(leaf<ServiceArgs>(
      {.name = "service", .about = "The Windows service, as Windows starts it", .hidden = true},
      {option(&ServiceArgs::config, {.id = "config"})}));
  return top;
}

}  // namespace

// A function-local static is built on the first call, only once even when first calls happen
// concurrently, and the returned reference stays valid for the life of the program.
const CommandDecl& command_tree() {
  static const CommandDecl tree = build_tree();
  return tree;
}

std::string long_option(std::string_view id) {
  std::string out = "--";
  // Only underscores change: "no_sandbox" becomes "--no-sandbox", and every other character is
  // copied as it is.
  for (char c : id) out += c == '_' ? '-' : c;
  return out;
}

std::string value_name(std::string_view id) {
  std::string out;
  // The cast to unsigned char keeps std::toupper defined for bytes above 127; "server_url" becomes
  // "SERVER_URL".
  for (char c : id) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace mvd::cli
