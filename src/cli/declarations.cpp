#include "cli/declarations.h"

#include <cctype>

// The tables name only the properties an option has; the rest keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace mvd::cli {

namespace {

using K = ValueKind;

std::string str(std::string_view a, std::string_view b = {}, std::string_view c = {}) {
  std::string out(a);
  out += b;
  out += c;
  return out;
}

CommandDecl run_command() {
  return {
      .name = "run",
      .about = "Run the runner service: enroll, check in, run journeys, post results",
      .options = {
          {.id = "config", .kind = K::Path,
           .help = "Config file (TOML); default /etc/marovindale-agent/agent.toml if present",
           .env = "MAROVINDALE_AGENT_CONFIG"},
          {.id = "server_url", .kind = K::Text,
           .help = str("Marovindale agent listener, e.g. ", kExampleListenerUrl),
           .env = "MAROVINDALE_SERVER_URL"},
          {.id = "enrollment_token", .kind = K::Text,
           .help = str("Enrollment token (", kEnrollmentTokenPrefix, "\u2026), used on first start only"),
           .env = "MAROVINDALE_ENROLLMENT_TOKEN", .hide_env_value = true},
          {.id = "state_dir", .kind = K::Path,
           .help = "Directory for the runner token and the applied config",
           .env = "MAROVINDALE_STATE_DIR"},
          {.id = "chromium", .kind = K::Path,
           .help = "Chromium executable; auto-detected when unset", .env = "MAROVINDALE_CHROMIUM"},
          {.id = "no_sandbox", .kind = K::Flag,
           .help = "Pass --no-sandbox to Chromium (implied when running as root)",
           .env = "MAROVINDALE_NO_SANDBOX"},
          {.id = "concurrency", .kind = K::U32, .help = "Journeys run at once (default 2)",
           .env = "MAROVINDALE_CONCURRENCY"},
          {.id = "client_cert", .kind = K::Path, .help = "Client certificate (PEM) for mTLS",
           .env = "MAROVINDALE_CLIENT_CERT"},
          {.id = "client_key", .kind = K::Path, .help = "Client key (PEM) for mTLS",
           .env = "MAROVINDALE_CLIENT_KEY"},
          {.id = "ca_cert", .kind = K::Path,
           .help = "Additional CA certificates (PEM) to trust for the server",
           .env = "MAROVINDALE_CA_CERT"},
          {.id = "explore", .kind = K::Flag,
           .help = "Serve exploration sessions and trial runs (docs/journeys.md \u00a78.2)",
           .env = "MAROVINDALE_EXPLORE"},
          {.id = "explore_sessions", .kind = K::U32,
           .help = "Exploration sessions and trial runs at once (default 2)",
           .env = "MAROVINDALE_EXPLORE_SESSIONS"},
          {.id = "desktop_user", .kind = K::Text,
           .help = "Windows: the account whose session runs desktop journeys",
           .env = "MAROVINDALE_DESKTOP_USER"},
          {.id = "desktop_apps", .kind = K::Text,
           .help = "The apps desktop journeys may start, comma-separated, or \"*\"",
           .env = "MAROVINDALE_DESKTOP_APPS"},
      }};
}

CommandDecl journey_command() {
  return {
      .name = "journey",
      .about = "Journeys",
      .subcommands = {{
          .name = "run",
          .about = "Run a Journey file once, locally, without enrollment or server",
          .options = {
              {.id = "file", .kind = K::Path, .required = true, .positional = true},
              {.id = "out", .kind = K::Path, .help = "Write result.json and full evidence per step here"},
              {.id = "headed", .kind = K::Flag, .help = "Show the browser window"},
              {.id = "step", .kind = K::Text, .help = "Stop after this step"},
              {.id = "chromium", .kind = K::Path, .help = "Chromium executable; auto-detected when unset",
               .env = "MAROVINDALE_CHROMIUM"},
              {.id = "no_sandbox", .kind = K::Flag, .help = "Pass --no-sandbox to Chromium",
               .env = "MAROVINDALE_NO_SANDBOX"},
              {.id = "secrets", .kind = K::Path,
               .help = "Secret values by name (TOML, name = \"value\"); else MAROVINDALE_SECRET_<NAME>"},
          }}}};
}

CommandDecl explore_command() {
  return {
      .name = "explore",
      .about = "Lend this computer as your exploration runner until stopped (Ctrl-C)",
      .options = {
          {.id = "server_url", .kind = K::Text,
           .help = "Marovindale agent listener, as shown with the pairing code",
           .env = "MAROVINDALE_SERVER_URL", .required = true},
          {.id = "pair", .kind = K::Text,
           .help = str("Pairing code (", kPairingCodePrefix,
                       "\u2026) from the Journeys page or `marovictl journey explore pair`"),
           .env = "MAROVINDALE_PAIRING_CODE", .hide_env_value = true, .required = true},
          {.id = "sessions", .kind = K::U32, .help = "Sessions and trial runs at once",
           .default_value = "2"},
          {.id = "headed", .kind = K::Flag, .help = "Show the browser windows"},
          {.id = "chromium", .kind = K::Path, .help = "Chromium executable; auto-detected when unset",
           .env = "MAROVINDALE_CHROMIUM"},
          {.id = "no_sandbox", .kind = K::Flag, .help = "Pass --no-sandbox to Chromium",
           .env = "MAROVINDALE_NO_SANDBOX"},
          {.id = "ca_cert", .kind = K::Path,
           .help = "Additional CA certificates (PEM) to trust for the server", .env = "MAROVINDALE_CA_CERT"},
          {.id = "desktop", .kind = K::Flag, .help = "Windows: also explore apps on this desktop"},
      }};
}

CommandDecl desktop_command() {
  return {
      .name = "desktop",
      .about = "What desktop journeys can drive, seen from this session (Windows)",
      .subcommands = {
          {.name = "apps",
           .about = "The apps a desktop journey can name",
           .options = {{.id = "json", .kind = K::Flag}}},
          {.name = "inspect",
           .about = "Start an app, print its snapshot as a journey sees it, end it",
           .options = {
               {.id = "app", .kind = K::Text, .required = true, .positional = true},
               {.id = "screenshot", .kind = K::Path, .help = "Also save a screenshot (PNG)"},
           }},
      }};
}

CommandDecl install_command() {
  return {
      .name = "install",
      .about = "Windows: install (or upgrade) the runner as a service",
      .options = {
          {.id = "server_url", .kind = K::Text,
           .help = str("Marovindale agent listener, e.g. ", kExampleListenerUrl), .required = true},
          {.id = "enrollment_token_file", .kind = K::Path,
           .help = str("File with the enrollment token (", kEnrollmentTokenPrefix,
                       "\u2026); else MAROVINDALE_ENROLLMENT_TOKEN or a prompt")},
          {.id = "desktop_user", .kind = K::Text, .help = "The account whose session runs desktop journeys"},
          {.id = "desktop_apps", .kind = K::Text,
           .help = "The apps desktop journeys may start, comma-separated, or \"*\""},
          {.id = "autologon", .kind = K::Flag,
           .help = "Log the desktop user on at boot (prompts for its password, or MAROVINDALE_DESKTOP_PASSWORD)"},
          {.id = "explore", .kind = K::Flag, .help = "Serve exploration sessions and trial runs"},
          {.id = "ca_cert", .kind = K::Path, .help = "Additional CA certificates (PEM) to trust for the server"},
          {.id = "client_cert", .kind = K::Path, .help = "Client certificate (PEM) for mTLS"},
          {.id = "client_key", .kind = K::Path, .help = "Client key (PEM) for mTLS"},
          {.id = "force", .kind = K::Flag, .help = "Replace an existing agent.toml"},
      }};
}

CommandDecl build_tree() {
  CommandDecl top{.name = kProgramName, .about = std::string(kAbout)};
  top.subcommands.push_back(run_command());
  top.subcommands.push_back(journey_command());
  top.subcommands.push_back(explore_command());
  top.subcommands.push_back(desktop_command());
  top.subcommands.push_back(
      {.name = "desktop-worker",
       .about = "The desktop worker: started by the runner, speaks on stdin and stdout",
       .hidden = true,
       .options = {{.id = "paired", .kind = K::Flag,
                    .help = "Started by a paired runner (its tray icon offers to stop sharing)"}}});
  top.subcommands.push_back(
      {.name = "usage-worker",
       .about = "The usage sampler of one session: started by the runner, reports on stdout "
                "(docs/usage.md \u00a74)",
       .hidden = true,
       .options = {
           {.id = "idle_after", .kind = K::U64,
            .help = "Seconds without input before the session counts as idle", .default_value = "60"},
           {.id = "domains", .kind = K::TextList, .help = "Allowlisted domains, comma separated"},
       }});
  top.subcommands.push_back(install_command());
  top.subcommands.push_back(
      {.name = "uninstall",
       .about = "Windows: remove the service",
       .options = {{.id = "purge", .kind = K::Flag, .help = "Also remove the enrollment, config and logs"}}});
  top.subcommands.push_back({.name = "service",
                             .about = "The Windows service, as Windows starts it",
                             .hidden = true,
                             .options = {{.id = "config", .kind = K::Path}}});
  return top;
}

}  // namespace

const CommandDecl& command_tree() {
  static const CommandDecl tree = build_tree();
  return tree;
}

std::string long_option(std::string_view id) {
  std::string out = "--";
  for (char c : id) out += c == '_' ? '-' : c;
  return out;
}

std::string value_name(std::string_view id) {
  std::string out;
  for (char c : id) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace mvd::cli
