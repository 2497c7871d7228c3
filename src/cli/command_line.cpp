#include "cli/command_line.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/declarations.h"

namespace mvd::cli {

namespace {

using base::Error;
using base::fail;
using base::Result;

// Reads the fields of one record from one command level's matches. Values were checked
// against their kinds by the parser; here only presence is decided.
class Fields {
 public:
  explicit Fields(const Matches& m) : m_(m) {}

  const std::vector<std::string>* values(std::string_view id) const {
    auto it = m_.values.find(id);
    return it == m_.values.end() || it->second.empty() ? nullptr : &it->second;
  }

  bool flag(std::string_view id) const { return values(id) != nullptr; }

  std::optional<std::string> text(std::string_view id) const {
    if (auto v = values(id)) return v->front();
    return std::nullopt;
  }

  std::optional<Path> path(std::string_view id) const {
    if (auto v = values(id)) return Path(v->front());
    return std::nullopt;
  }

  template <class N>
  std::optional<N> number(std::string_view id) const {
    auto v = values(id);
    if (!v) return std::nullopt;
    N n{};
    const std::string& s = v->front();
    std::from_chars(s.data(), s.data() + s.size(), n);
    return n;
  }

  std::vector<std::string> list(std::string_view id) const {
    if (auto v = values(id)) return *v;
    return {};
  }

  template <class T>
  Result<T> required(std::optional<T> value, std::string_view id) const {
    if (!value) return fail("the following required argument was not provided: " + std::string(id));
    return std::move(*value);
  }

 private:
  const Matches& m_;
};

#define MVD_REQUIRED(target, expr, id)      \
  do {                                      \
    auto required_ = f.required(expr, id);  \
    if (!required_) return std::move(required_).error(); \
    target = std::move(*required_);         \
  } while (false)

Result<RunArgs> map_run(const Fields& f) {
  RunArgs a;
  a.config = f.path("config");
  a.server_url = f.text("server_url");
  a.enrollment_token = f.text("enrollment_token");
  a.state_dir = f.path("state_dir");
  a.chromium = f.path("chromium");
  a.no_sandbox = f.flag("no_sandbox");
  a.concurrency = f.number<uint32_t>("concurrency");
  a.client_cert = f.path("client_cert");
  a.client_key = f.path("client_key");
  a.ca_cert = f.path("ca_cert");
  a.explore = f.flag("explore");
  a.explore_sessions = f.number<uint32_t>("explore_sessions");
  a.desktop_user = f.text("desktop_user");
  a.desktop_apps = f.text("desktop_apps");
  return a;
}

Result<JourneyRunArgs> map_journey_run(const Fields& f) {
  JourneyRunArgs a;
  MVD_REQUIRED(a.file, f.path("file"), "file");
  a.out = f.path("out");
  a.headed = f.flag("headed");
  a.step = f.text("step");
  a.chromium = f.path("chromium");
  a.no_sandbox = f.flag("no_sandbox");
  a.secrets = f.path("secrets");
  return a;
}

Result<ExploreArgs> map_explore(const Fields& f) {
  ExploreArgs a;
  MVD_REQUIRED(a.server_url, f.text("server_url"), "server_url");
  MVD_REQUIRED(a.pair, f.text("pair"), "pair");
  MVD_REQUIRED(a.sessions, f.number<uint32_t>("sessions"), "sessions");
  a.headed = f.flag("headed");
  a.chromium = f.path("chromium");
  a.no_sandbox = f.flag("no_sandbox");
  a.ca_cert = f.path("ca_cert");
  a.desktop = f.flag("desktop");
  return a;
}

Result<DesktopInspectArgs> map_desktop_inspect(const Fields& f) {
  DesktopInspectArgs a;
  MVD_REQUIRED(a.app, f.text("app"), "app");
  a.screenshot = f.path("screenshot");
  return a;
}

Result<UsageWorkerArgs> map_usage_worker(const Fields& f) {
  UsageWorkerArgs a;
  MVD_REQUIRED(a.idle_after, f.number<uint64_t>("idle_after"), "idle_after");
  a.domains = f.list("domains");
  return a;
}

Result<InstallArgs> map_install(const Fields& f) {
  InstallArgs a;
  MVD_REQUIRED(a.server_url, f.text("server_url"), "server_url");
  a.enrollment_token_file = f.path("enrollment_token_file");
  a.desktop_user = f.text("desktop_user");
  a.desktop_apps = f.text("desktop_apps");
  a.autologon = f.flag("autologon");
  a.explore = f.flag("explore");
  a.ca_cert = f.path("ca_cert");
  a.client_cert = f.path("client_cert");
  a.client_key = f.path("client_key");
  a.force = f.flag("force");
  return a;
}

#undef MVD_REQUIRED

Result<const Matches*> chosen(const Matches& m) {
  if (m.subcommand.empty()) return fail("a subcommand is required but one was not provided");
  return &m.subcommand.front();
}

Error unrecognized(std::string_view name) { return fail("the subcommand '" + std::string(name) + "' wasn't recognized"); }

template <class Alternative, class T>
Result<Alternative> wrap(Result<T> r) {
  if (!r) return std::move(r).error();
  return Alternative(std::move(*r));
}

Result<CliCommand> map_command(const Matches& sub) {
  Fields f(sub);
  const std::string& name = sub.name;
  if (name == "run") return wrap<CliCommand>(map_run(f));
  if (name == "journey") {
    auto nested = chosen(sub);
    if (!nested) return std::move(nested).error();
    if ((*nested)->name != "run") return unrecognized((*nested)->name);
    auto run = map_journey_run(Fields(**nested));
    if (!run) return std::move(run).error();
    return CliCommand(JourneyCommand(std::move(*run)));
  }
  if (name == "explore") return wrap<CliCommand>(map_explore(f));
  if (name == "desktop") {
    auto nested = chosen(sub);
    if (!nested) return std::move(nested).error();
    Fields nf(**nested);
    if ((*nested)->name == "apps") return CliCommand(DesktopCommand(DesktopAppsArgs{nf.flag("json")}));
    if ((*nested)->name == "inspect") {
      auto inspect = map_desktop_inspect(nf);
      if (!inspect) return std::move(inspect).error();
      return CliCommand(DesktopCommand(std::move(*inspect)));
    }
    return unrecognized((*nested)->name);
  }
  if (name == "desktop-worker") return CliCommand(DesktopWorkerArgs{f.flag("paired")});
  if (name == "usage-worker") return wrap<CliCommand>(map_usage_worker(f));
  if (name == "install") return wrap<CliCommand>(map_install(f));
  if (name == "uninstall") return CliCommand(UninstallArgs{f.flag("purge")});
  if (name == "service") return CliCommand(ServiceArgs{f.path("config")});
  return unrecognized(name);
}

std::string program_name(std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.empty() ? std::string(kProgramName) : std::string(name);
}

}  // namespace

Result<Cli> map_matches(const Matches& top) {
  auto sub = chosen(top);
  if (!sub) return std::move(sub).error();
  auto command = map_command(**sub);
  if (!command) return std::move(command).error();
  return Cli{std::move(*command)};
}

std::variant<Cli, Exit> parse_command_line(std::span<const std::string> words, const Environment& env) {
  std::string program = words.empty() ? std::string(kProgramName) : program_name(words.front());
  auto rest = words.empty() ? words : words.subspan(1);
  auto outcome = parse_words(command_tree(), rest, program, env);
  if (auto* exit = std::get_if<Exit>(&outcome)) return std::move(*exit);
  auto cli = map_matches(std::get<Matches>(outcome));
  if (!cli) return usage_error(command_tree(), program, cli.error().message);
  return std::move(*cli);
}

Cli Cli::parse(std::span<const char* const> argv) {
  std::vector<std::string> words(argv.begin(), argv.end());
  auto outcome = parse_command_line(words, capture_environment());
  if (auto* cli = std::get_if<Cli>(&outcome)) return std::move(*cli);
  const Exit& exit = std::get<Exit>(outcome);
  std::fwrite(exit.out.data(), 1, exit.out.size(), stdout);
  std::fwrite(exit.err.data(), 1, exit.err.size(), stderr);
  std::fflush(nullptr);
  std::_Exit(exit.status);
}

}  // namespace mvd::cli
