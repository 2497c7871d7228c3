// Spec loading and canonical writing. The text is loaded under the directory of the kind
// it names (so that most inputs reach validation); a loaded object's canonical text loads
// again into the same object and is its own canonical text.

#include "property.h"
#include "spec_model/load/load_spec.h"
#include "spec_model/objects/spec_kind.h"

namespace {

// The directory of the first kind named after "kind", else the journeys directory.
std::string path_for(std::string_view text) {
  using namespace mvd::spec;
  const auto at = text.find("kind");
  if (at != std::string_view::npos) {
    const auto rest = text.substr(at);
    for (auto kind : kAllSpecKinds) {
      const auto name = spec_kind_name(kind);
      const auto quoted = rest.find(name);
      if (quoted != std::string_view::npos && quoted < 16) return std::string(spec_kind_directory(kind)) + "f.toml";
    }
  }
  return "journeys/f.toml";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mvd;
  const auto text = fuzz::as_text(data, size);
  const auto path = path_for(text);
  auto first = spec::load_spec_file(path, text);
  if (auto* diagnostics = std::get_if<std::vector<spec::Diagnostic>>(&first)) {
    fuzz::require(!diagnostics->empty(), "a refused file has a diagnostic");
    return 0;
  }
  const auto& loaded = std::get<spec::LoadedSpec>(first);
  auto second = spec::load_spec_file(path, loaded.canonical);
  if (auto* diagnostics = std::get_if<std::vector<spec::Diagnostic>>(&second)) {
    fuzz::property_failed("the canonical text loads",
                          diagnostics->front().message + "\n--- canonical:\n" + loaded.canonical);
  }
  const auto& again = std::get<spec::LoadedSpec>(second);
  fuzz::require(again.object == loaded.object, "the canonical text loads into the same object", loaded.canonical);
  fuzz::require(again.canonical == loaded.canonical, "the canonical text is its own canonical text",
                loaded.canonical + "--- again:\n" + again.canonical);
  return 0;
}
