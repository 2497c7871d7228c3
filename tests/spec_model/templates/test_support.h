#pragma once
// Spec records read from real TOML documents, for the checks that take typed records, and
// their findings shown as "code|message|location".

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "spec_model/load/load_spec.h"
#include "spec_model/load/load_steps.h"
#include "spec_model/objects/spec_object.h"

namespace mvd::spec::testing {

// A whole document around the text of its spec table; the table headers of that text are
// written relative to the spec table ([params] stands for [spec.params]).
inline std::string toml_document(std::string_view kind, std::string_view name, std::string_view spec) {
  std::string body;
  std::size_t start = 0;
  while (start < spec.size()) {
    const auto end = std::min(spec.find('\n', start), spec.size());
    const auto line = spec.substr(start, end - start);
    if (line.starts_with("[") && !line.starts_with("[spec")) {
      body += "[spec." + std::string(line.substr(1));
    } else {
      body += line;
    }
    body += '\n';
    start = end + 1;
  }
  return "apiVersion = \"v1\"\nkind = \"" + std::string(kind) + "\"\n[metadata]\nname = \"" + std::string(name) +
         "\"\nowner = \"web-team\"\n[spec]\n" + body;
}

// The typed spec record of a document, read the way the loader reads it.
template <class Record>
Record record_from_toml(std::string_view kind, std::string_view spec) {
  const auto text = toml_document(kind, "x", spec);
  auto read = read_spec_file("any/x.toml", text);
  const auto* document = std::get_if<SpecDocument>(&read);
  EXPECT_NE(document, nullptr) << text;
  if (!document) return {};
  auto object = SpecObject::from_json(document->value);
  EXPECT_TRUE(object.has_value()) << (object ? "" : object.error().message) << "\n" << text;
  if (!object) return {};
  // The checks see the object as its records write it, as the loader hands it on.
  auto written = SpecObject::from_json(object->to_json());
  return std::get<Record>(written->spec.record);
}

inline std::vector<std::string> lines_of(const std::vector<Diagnostic>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.code + "|" + d.message + "|" + d.location.value_or("-"));
  return out;
}

// "ok", or every diagnostic of loading the document from `path`, in the loader's order.
inline std::vector<std::string> load_outcome(std::string_view path, std::string_view text) {
  auto load = load_spec_file(path, text);
  if (std::holds_alternative<LoadedSpec>(load)) return {"ok"};
  return lines_of(std::get<std::vector<Diagnostic>>(load));
}

}  // namespace mvd::spec::testing
