/*
 * Declares the records for Pipeline and Attachment documents. Each struct's record() lists its
 * TOML keys for the shared codec, and every record refuses unknown keys. A Pipeline names a layer
 * and maps input names to PublishedInput entries. An Attachment names a pipeline and one of its
 * inputs, and selects hosts with a label selector.
 */
#pragma once
// Pipeline documents (a layer and the inputs it publishes) and Attachment documents
// (hosts attached to one input of one pipeline).

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/record.h"
#include "spec_model/codecs.h"
#include "spec_model/objects/secret.h"
#include "spec_model/objects/targets.h"

namespace mvd::spec {

enum class InputProfile { prometheus_remote_write };
// These are the text forms of the enumerators, listed in enumerator order.
constexpr std::array<std::string_view, 1> enum_names(InputProfile) { return {"prometheus-remote-write"}; }

struct PublishedInput {
  std::string source;
  InputProfile profile = InputProfile::prometheus_remote_write;
  std::string url;
  std::string username;
  SecretRef password;
  UsableBy usable_by;
  core::LabelSelector senders;

  static constexpr auto record() {
    using base::field;
    // Only usableBy is marked defaulted, so it may be left out and is not written when empty.
    return base::record("PublishedInput", field("source", &PublishedInput::source),
                        field("profile", &PublishedInput::profile), field("url", &PublishedInput::url),
                        field("username", &PublishedInput::username),
                        field("password", &PublishedInput::password),
                        field("usableBy", &PublishedInput::usable_by).defaulted().skip_empty(),
                        field("senders", &PublishedInput::senders))
        .deny_unknown_keys();
  }
  friend bool operator==(const PublishedInput&, const PublishedInput&) = default;
};

struct Pipeline {
  std::string layer;
  // Keys are the input names an Attachment's input field refers to.
  std::map<std::string, PublishedInput> inputs;

  static constexpr auto record() {
    using base::field;
    return base::record("Pipeline", field("layer", &Pipeline::layer), field("inputs", &Pipeline::inputs))
        .deny_unknown_keys();
  }
  friend bool operator==(const Pipeline&, const Pipeline&) = default;
};

struct Attachment {
  std::string pipeline;
  std::string input;
  core::LabelSelector selector;
  std::vector<std::string> measurements;
  bool enabled = false;

  static constexpr auto record() {
    using base::field;
    // measurements and enabled may be omitted. A missing enabled is read as false and, without
    // skip_false, is still always written; empty measurements are not written.
    return base::record("Attachment", field("pipeline", &Attachment::pipeline),
                        field("input", &Attachment::input), field("selector", &Attachment::selector),
                        field("measurements", &Attachment::measurements).defaulted().skip_empty(),
                        field("enabled", &Attachment::enabled).defaulted())
        .deny_unknown_keys();
  }
  friend bool operator==(const Attachment&, const Attachment&) = default;
};

}  // namespace mvd::spec
