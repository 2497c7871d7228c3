#pragma once
// A journey file turned into the journey a local run receives: read, loaded through the
// spec loader as if it lay under journeys/, its script checked and its secrets resolved.
// Every problem is a message; the first stage that finds any reports all of its own.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "journey/model/runnable.h"
#include "local/secrets.h"
#include "spec_model/diagnostic.h"
#include "spec_model/journey.h"

namespace mvd::local {

using LoadMessages = std::vector<std::string>;

// What the spec loader gives for a file that loads: the kind's name, the metadata name
// and, when the kind is Journey, its spec record.
struct LoadedJourneyFile {
  std::string kind;
  std::string name;
  std::optional<spec::Journey> journey;
};
using SpecFileLoader =
    std::function<std::variant<LoadedJourneyFile, std::vector<spec::Diagnostic>>(const std::string& path,
                                                                                 std::string_view text)>;

// The spec loader's answer for a journey file, in the form above.
std::variant<LoadedJourneyFile, std::vector<spec::Diagnostic>> load_journey_spec(const std::string& path,
                                                                                 std::string_view text);

// "journeys/" and the file's own name; "journeys/journey.toml" when the path has no file
// name or its name is not UTF-8.
std::string local_spec_path(const std::filesystem::path& file);

// One message per diagnostic, in the given order: "line {}: " when it has a line, the
// message, and " ({})" with the location when it has one.
LoadMessages format_spec_diagnostics(const std::vector<spec::Diagnostic>& diagnostics);

// The lowercase hexadecimal SHA-256 digest of the script's bytes.
std::string local_script_hash(std::string_view script);

// The record of a loaded journey with revision 0 and the resolved secrets (by alias).
base::Result<journey::RunnableJourney> build_local_journey(const std::string& name, const spec::Journey& journey,
                                                           std::map<std::string, std::string> secrets);

std::variant<journey::RunnableJourney, LoadMessages> load_local_journey(
    const std::filesystem::path& file, const std::optional<std::filesystem::path>& secrets_file,
    const SpecFileLoader& loader = load_journey_spec, const EnvLookup& env = process_env);

}  // namespace mvd::local
