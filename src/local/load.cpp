/*
 * Turns a journey file into the runnable journey of a local run, in stages: read the text, load it
 * through the given spec loader under a journeys/ path, require the Journey kind, check the
 * script, resolve the declared secrets, then build the record. Each stage returns all of its own
 * messages, and the stages after it do not run, so a caller sees only the earliest problems.
 */
#include "local/load.h"

#include <algorithm>
#include <climits>

#include <fmt/format.h>

#include "base/file.h"
#include "base/utf8.h"
#include "core/duration.h"
#include "journey/verbs/verbs.h"

#include "base/sha256.h"
#include "spec_model/load/load_spec.h"

namespace mvd::local {

namespace {

// Clamps before the signed cast so a huge side cannot wrap negative: 4294967295 becomes
// 2147483647, while 1280 passes unchanged.
std::int32_t pixels(std::uint32_t value) {
  return static_cast<std::int32_t>(std::min<std::uint32_t>(value, INT32_MAX));
}

journey::BrowserTarget browser_target(const spec::Browser& browser) {
  journey::BrowserTarget target{browser.start_url, browser.allow_hosts, std::nullopt};
  if (browser.viewport) target.viewport = journey::Viewport{pixels(browser.viewport->width), pixels(browser.viewport->height)};
  return target;
}

// The reader's error without the path in front: the caller prints the path itself.
std::string without_path(const std::filesystem::path& file, std::string message) {
  std::string prefix = file.string() + ": ";
  // Only an exact "{path}: " prefix is removed, so "a/j.toml: not found" becomes "not found"; any
  // other message is kept whole.
  if (message.starts_with(prefix)) message.erase(0, prefix.size());
  return message;
}

}  // namespace

SpecFileLoad load_journey_spec(const std::string& path, std::string_view text) {
  MVD_TRY_LET(loaded, spec::load_spec_file(path, text));
  auto& object = loaded.object;
  // The kind's name is always kept so the caller can name a wrong kind; the journey record is
  // moved out only when the spec holds a Journey.
  LoadedJourneyFile file{std::string(spec::spec_kind_name(object.kind)), object.metadata.name, std::nullopt};
  if (auto* journey = std::get_if<spec::Journey>(&object.spec.record)) file.journey = std::move(*journey);
  return file;
}

std::string local_spec_path(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  // For "/tmp/x/shop.toml" the result is "journeys/shop.toml"; a path ending in a separator has an
  // empty file name and gets "journeys/journey.toml".
  if (name.empty() || name == "." || name == ".." || !base::is_valid_utf8(name)) name = "journey.toml";
  return "journeys/" + name;
}

LoadMessages format_spec_diagnostics(const std::vector<spec::Diagnostic>& diagnostics) {
  LoadMessages messages;
  for (const auto& diagnostic : diagnostics) messages.push_back(spec::render_diagnostic(diagnostic));
  return messages;
}

std::string local_script_hash(std::string_view script) { return base::sha256_hex(script); }

base::Result<journey::RunnableJourney> build_local_journey(const std::string& name, const spec::Journey& spec_journey,
                                                           std::map<std::string, std::string> secrets) {
  journey::RunnableJourney runnable;
  runnable.name = name;
  runnable.script_hash = local_script_hash(spec_journey.script);
  runnable.script = spec_journey.script;
  auto target = spec_journey.target();
  // Without a target there is nothing to run, so building stops before the timeout is parsed.
  if (!target) return base::fail("a journey has either browser or desktop");
  if (const auto* browser = std::get_if<spec::Browser>(&*target)) {
    runnable.target = browser_target(*browser);
  } else {
    runnable.target = journey::DesktopTarget{std::get<spec::Desktop>(*target).app};
  }
  auto timeout = core::parse_duration(spec_journey.timeout);
  if (!timeout) return std::move(timeout).error();
  runnable.timeout = timeout->to_chrono();
  runnable.revision = 0;
  runnable.secrets = std::move(secrets);
  runnable.evidence = spec_journey.evidence;
  return runnable;
}

base::Result<journey::RunnableJourney, LoadMessages> load_local_journey(
    const std::filesystem::path& file, const std::optional<std::filesystem::path>& secrets_file,
    const SpecFileLoader& loader, const EnvLookup& env) {
  auto text = base::read_utf8_file(file);
  // The read error loses its path prefix because the caller prints every message after the file's
  // path.
  if (!text) return LoadMessages{without_path(file, text.error().message)};

  auto loaded = loader(local_spec_path(file), *text);
  if (!loaded) return format_spec_diagnostics(loaded.error());
  auto& object = *loaded;
  // A file of another kind loads without error but is refused here, naming the kind it is.
  if (!object.journey) return LoadMessages{fmt::format("is a {}, not a Journey", object.kind)};
  const spec::Journey& spec_journey = *object.journey;

  LoadMessages script_problems;
  // Every script problem is collected, each with a "spec.script " prefix, before returning, so all
  // of them show at once.
  for (auto& problem : journey::check_script(spec_journey.script)) script_problems.push_back("spec.script " + problem);
  if (!script_problems.empty()) return script_problems;

  std::map<std::string, std::string> secrets;
  // The --secrets file is read only when the journey declares secrets; otherwise a missing or
  // broken file goes unnoticed.
  if (!spec_journey.secrets.empty()) {
    std::optional<SecretFileValues> file_values;
    if (secrets_file) {
      auto read = read_secrets_file(*secrets_file);
      if (!read) return LoadMessages{read.error().message};
      file_values = std::move(*read);
    }
    std::map<std::string, std::string> names;
    // Keyed by alias so the resolved map carries aliases, while lookups use each reference's
    // secret name.
    for (const auto& [alias, reference] : spec_journey.secrets) names.emplace(alias, reference.secret_ref);
    MVD_TRY_LET(resolved, resolve_local_secrets(names, file_values, env));
    secrets = std::move(resolved);
  }

  auto built = build_local_journey(object.name, spec_journey, std::move(secrets));
  if (!built) return LoadMessages{built.error().message};
  return std::move(*built);
}

}  // namespace mvd::local
