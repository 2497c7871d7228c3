/*
 * Renders the agent configuration as TOML text: a fixed header line, then one `key = value` line
 * per setting, with paths and names passed through toml_quote and optional settings written only
 * when given.
 */
#include "host/agent_toml.h"

#include "host/toml_quote.h"

namespace mvd::host {

namespace {

constexpr std::string_view kHeader = "# Marovindale Agent (docs/operations.md §11); written by marovindale-agent install.";

}  // namespace

base::Result<std::string> render_agent_toml(const InstallArgs& args,
                                            const std::filesystem::path& enrollment_token_file) {
  std::string text;
  // Values arrive already in TOML form: quoted strings, the bare `true` of explore, or the
  // bracketed app array.
  auto line = [&](std::string_view key, const std::string& value) {
    text += std::string(key) + " = " + value + "\n";
  };
  text += std::string(kHeader) + "\n";
  line("server_url", toml_quote(args.server_url));
  line("enrollment_token_file", toml_quote(enrollment_token_file.string()));
  if (args.ca_cert) line("ca_cert", toml_quote(args.ca_cert->string()));
  if (args.client_cert) line("client_cert", toml_quote(args.client_cert->string()));
  if (args.client_key) line("client_key", toml_quote(args.client_key->string()));
  if (args.explore) line("explore", "true");
  if (args.desktop_user) {
    // A missing --desktop-apps is passed as empty text, and any input that yields no app fails
    // before the desktop lines are written.
    const auto apps = quote_desktop_apps(args.desktop_apps.value_or(""));
    if (apps.empty()) {
      return base::fail(
          "--desktop-user needs --desktop-apps: the apps desktop journeys may start (`marovindale-agent desktop apps`), "
          "or \"*\"");
    }
    line("desktop_user", toml_quote(*args.desktop_user));
    std::string list;
    // Joins the already quoted apps with ", ", so two apps give a line of the form `desktop_apps =
    // [first, second]`.
    for (const auto& app : apps) list += (list.empty() ? "" : ", ") + app;
    line("desktop_apps", "[" + list + "]");
  }
  return text;
}

}  // namespace mvd::host
