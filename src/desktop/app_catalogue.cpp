/*
 * Builds the list of apps a desktop journey may open from what AppSources reports: shortcuts,
 * registered app paths and packaged apps. gather_candidates sends each executable find through
 * push_candidate's checks. build_catalogue merges finds that show the same command line, gives
 * each entry a slug name made unique with a numeric suffix, and sorts by title. AppCatalogue keeps
 * the built list under a mutex for 60 seconds of its clock, and list and resolve both read through
 * discover.
 */
#include "desktop/app_catalogue.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"
#include "desktop/app_names.h"
#include "desktop/command_line.h"

namespace mvd::desktop {

namespace {

// discover reuses the cache only while now minus the build time is under this, so a call at
// exactly 60 seconds rebuilds.
constexpr auto kCatalogueAge = std::chrono::seconds(60);
// Matched anywhere in the lower-cased title, so "Repair Tool" is dropped as well as "Uninstall
// Foo".
constexpr std::string_view kUninstallerWords[] = {"uninstall", "uninstaller", "deinstall", "repair"};
// build_catalogue adds this to the arguments of a program whose stem slugs to "code", unless it is
// already there.
constexpr std::string_view kForceAccessibility = "--force-renderer-accessibility";

std::string trim(std::string_view text) { return std::string(base::trim_white_space(text)); }

// Strips every leading and every trailing quote, not one matched pair; a string of quotes only
// becomes empty.
std::string strip_quotes(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return std::string(text);
}

// Both separators count, so "C:\Apps/x.exe" gives "x.exe"; a path with neither is its own name.
std::string file_name(std::string_view path) {
  const auto cut = path.find_last_of("\\/");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// The name without its last extension; a name that starts with its only dot is all stem.
std::string file_stem(std::string_view path) {
  auto name = file_name(path);
  const auto dot = name.rfind('.');
  // Only the last extension goes: "x.tar.gz" gives "x.tar".
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Only ASCII letters are folded, so non-ASCII letters must match in case.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return base::ascii_lower(a) == base::ascii_lower(b);
}

}  // namespace

// The target is trimmed, unquoted and environment-expanded through sources before any check, and
// it is stored in that expanded form; a refused find simply pushes nothing.
void push_candidate(platform::desktop::AppSources& sources, bool from_app_paths, const std::string& title,
                    const std::string& raw_target, const std::string& args,
                    const std::optional<std::string>& workdir, std::vector<AppCandidate>& out) {
  auto env = [&](const std::string& name) { return sources.environment(name); };
  const auto target = expand_env(strip_quotes(trim(raw_target)), env);
  if (!sources.is_program(target)) return;
  const auto lower_title = base::to_lower(title);
  for (auto word : kUninstallerWords)
    if (lower_title.find(word) != std::string::npos) return;
  const auto lower_name = base::to_lower(file_name(target));
  // The name is lower-cased first, so "unins000.exe" and "Setup.exe" are both skipped.
  if (lower_name.size() >= 5 && (lower_name.starts_with("unins") || lower_name.starts_with("setup"))) return;
  std::optional<std::string> dir;
  // A working directory that does not expand to an existing directory is dropped, but the
  // candidate is still admitted.
  if (workdir) {
    auto expanded = expand_env(*workdir, env);
    if (sources.is_directory(expanded)) dir = std::move(expanded);
  }
  AppCandidate c;
  // A blank title falls back to the target's stem, so "C:\x\tool.exe" gets "tool"; a non-blank
  // title is stored untrimmed and trimmed later in build_catalogue.
  c.title = trim(title).empty() ? file_stem(target) : title;
  c.target = target;
  c.args = args;
  c.workdir = std::move(dir);
  c.from_app_paths = from_app_paths;
  out.push_back(std::move(c));
}

std::vector<AppCandidate> gather_candidates(platform::desktop::AppSources& sources) {
  std::vector<AppCandidate> out;
  for (const auto& s : sources.shortcuts()) {
    if (s.target.empty()) continue;
    push_candidate(sources, false, s.title, s.target, s.args,
                   s.workdir.empty() ? std::nullopt : std::optional<std::string>(s.workdir), out);
  }
  auto env = [&](const std::string& name) { return sources.environment(name); };
  for (const auto& a : sources.app_paths()) {
    std::string title;
    // The description lookup uses the unquoted, expanded value and runs before push_candidate has
    // checked that the value is a program.
    if (auto description = sources.file_description(expand_env(strip_quotes(a.value), env)))
      title = trim(*description);
    // Without a description the key name is used with trailing ".exe" or ".EXE" removed:
    // "notepad.exe" gives "notepad".
    if (title.empty()) {
      title = a.key;
      while (title.ends_with(".exe")) title.resize(title.size() - 4);
      while (title.ends_with(".EXE")) title.resize(title.size() - 4);
    }
    push_candidate(sources, true, title, a.value, "", std::nullopt, out);
  }
  for (const auto& p : sources.packaged()) {
    // Only parsing names with a "!" and no backslash are kept; packaged entries carry an aumid and
    // no target, and they skip push_candidate.
    if (p.parsing_name.find('!') == std::string::npos || p.parsing_name.find('\\') != std::string::npos) continue;
    AppCandidate c;
    c.title = p.title;
    c.aumid = p.parsing_name;
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<ResolvedApp> build_catalogue(std::vector<AppCandidate> candidates) {
  // This order decides which candidate wins a merge and which keeps the unsuffixed name: shortcuts
  // before app paths, then shorter titles, then case-insensitive title. The sort is stable, so
  // ties keep gathering order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const AppCandidate& a, const AppCandidate& b) {
    if (a.from_app_paths != b.from_app_paths) return !a.from_app_paths;
    if (a.title.size() != b.title.size()) return a.title.size() < b.title.size();
    return base::to_lower(a.title) < base::to_lower(b.title);
  });
  struct Entry {
    bool from_app_paths;
    ResolvedApp resolved;
    std::string merge_key;
  };
  std::vector<Entry> entries;
  for (auto& c : candidates) {
    const auto t = trim(c.title);
    if (t.empty()) continue;
    std::vector<std::string> aliases;
    std::string kind, display;
    AppLaunch launch;
    if (c.target) {
      const auto stem = app_slug(file_stem(*c.target));
      std::vector<std::string> args;
      // The args are split behind a placeholder program word "x", which is then removed, so only
      // the args' own words remain.
      if (c.args && !trim(*c.args).empty()) {
        args = split_command_line("x " + *c.args);
        args.erase(args.begin());
      }
      if (stem == "code" && std::find(args.begin(), args.end(), kForceAccessibility) == args.end())
        args.emplace_back(kForceAccessibility);
      // The lower-cased display text is the merge key, so finds of one program with the same
      // arguments merge even when they differ in case.
      display = *c.target;
      for (const auto& a : args) display += " " + a;
      aliases = {stem, t};
      kind = "exe";
      launch = ExeLaunch{*c.target, std::move(args), c.workdir};
    } else if (c.aumid) {
      display = *c.aumid;
      aliases = {t};
      kind = "packaged";
      launch = PackagedLaunch{*c.aumid};
    } else {
      continue;
    }
    auto key = base::to_lower(display);
    // A later candidate with a known key only adds its aliases to the first entry; the first entry
    // keeps its title and its launch.
    auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.merge_key == key; });
    if (same != entries.end()) {
      same->resolved.app.aliases.insert(same->resolved.app.aliases.end(), aliases.begin(), aliases.end());
      continue;
    }
    auto name = app_slug(t);
    // A title without letters or digits slugs to empty and is dropped. This check comes after the
    // merge, so such a candidate can still lend aliases to an earlier entry.
    if (name.empty()) continue;
    entries.push_back({c.from_app_paths, {App{name, t, std::move(aliases), kind, display}, std::move(launch)}, key});
  }
  // Equal names are ordered shortcuts first, then by target, so the numbering below does not
  // depend on gathering order.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.resolved.app.name != b.resolved.app.name) return a.resolved.app.name < b.resolved.app.name;
    if (a.from_app_paths != b.from_app_paths) return !a.from_app_paths;
    return a.resolved.app.target < b.resolved.app.target;
  });
  // Counts per base name: three "excel" entries become "excel", "excel-2" and "excel-3", in the
  // order sorted above.
  std::vector<std::pair<std::string, int>> counts;
  for (auto& e : entries) {
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& p) { return p.first == e.resolved.app.name; });
    if (it == counts.end()) {
      counts.emplace_back(e.resolved.app.name, 1);
    } else if (++it->second >= 2) {
      e.resolved.app.name = fmt::format("{}-{}", e.resolved.app.name, it->second);
    }
    // An empty alias can come from a stem that slugs to nothing; such aliases are removed, and
    // duplicates left by merging are collapsed.
    auto& aliases = e.resolved.app.aliases;
    aliases.erase(std::remove(aliases.begin(), aliases.end(), std::string()), aliases.end());
    std::sort(aliases.begin(), aliases.end());
    aliases.erase(std::unique(aliases.begin(), aliases.end()), aliases.end());
  }
  std::vector<ResolvedApp> out;
  for (auto& e : entries) out.push_back(std::move(e.resolved));
  // The final order, by lower-cased title and then by name, is what list and resolve see.
  std::stable_sort(out.begin(), out.end(), [](const ResolvedApp& a, const ResolvedApp& b) {
    const auto la = base::to_lower(a.app.title), lb = base::to_lower(b.app.title);
    if (la != lb) return la < lb;
    return a.app.name < b.app.name;
  });
  return out;
}

// The lock covers the whole rebuild, so callers who arrive at the same time wait instead of
// rebuilding in parallel; each caller gets its own copy.
std::vector<ResolvedApp> AppCatalogue::discover() {
  std::lock_guard lock(mutex_);
  if (cached_ && clock_.now() - cached_->first < kCatalogueAge) return cached_->second;
  auto built = build_catalogue(gather_candidates(sources_));
  // The time is read after building, so the 60 seconds count from the end of a build.
  cached_.emplace(clock_.now(), built);
  return built;
}

std::vector<App> AppCatalogue::list() {
  std::vector<App> out;
  // The launch data is dropped here; only the App records leave.
  for (auto& r : discover()) out.push_back(std::move(r.app));
  return out;
}

// An exact name match returns at once, even when other entries match by title or alias.
base::Result<ResolvedApp, Failure> AppCatalogue::resolve(std::string_view query) {
  const auto catalogue = discover();
  const auto q = trim(query);
  for (const auto& r : catalogue)
    if (equals_ascii_nocase(r.app.name, q)) return r;
  // Title and alias matches are collected so that ambiguity shows: exactly one resolves, and
  // several fail with their names listed in catalogue order.
  std::vector<const ResolvedApp*> found;
  for (const auto& r : catalogue) {
    const bool alias = std::any_of(r.app.aliases.begin(), r.app.aliases.end(),
                                   [&](const std::string& a) { return equals_ascii_nocase(a, q); });
    if (equals_ascii_nocase(r.app.title, q) || alias) found.push_back(&r);
  }
  if (found.size() == 1) return *found.front();
  if (found.empty())
    return Failure::fail(fmt::format("no app {} on this runner (marovindale-agent desktop apps lists them)", base::quoted(q)));
  std::string names;
  for (const auto* r : found) names += (names.empty() ? "" : ", ") + r->app.name;
  return Failure::fail(fmt::format("{} names several apps: {}", base::quoted(q), names));
}

}  // namespace mvd::desktop
