/*
 * Declares the records of a Secret document: a minimum assurance, a label selector for the grant,
 * optional constraints on the value, and an optional source to fetch it from. Each record() names
 * the keys the codec reads and writes and refuses unknown ones.
 */
#pragma once
// Secret documents: to whom a secret is granted, what its value must look like and where
// it comes from. The spec never holds the value itself.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/record.h"
#include "spec_model/codecs.h"
#include "spec_model/journey.h"

namespace mvd::spec {

enum class Assurance { low, high };
// These are the text forms of the enumerators, listed in enumerator order.
constexpr std::array<std::string_view, 2> enum_names(Assurance) { return {"low", "high"}; }

enum class Charset { any, printable };
constexpr std::array<std::string_view, 2> enum_names(Charset) { return {"any", "printable"}; }

struct SecretConstraints {
  Charset charset = Charset::any;
  std::optional<std::uint32_t> max_length;

  static constexpr auto record() {
    using base::field;
    // charset may be omitted and then stays any. maxLength is optional, so an unset limit differs
    // from 0.
    return base::record("SecretConstraints", field("charset", &SecretConstraints::charset).defaulted(),
                        field("maxLength", &SecretConstraints::max_length))
        .deny_unknown_keys();
  }
  friend bool operator==(const SecretConstraints&, const SecretConstraints&) = default;
};

struct SecretSource {
  std::string connection;
  std::string path;
  std::optional<std::string> key;

  static constexpr auto record() {
    using base::field;
    return base::record("SecretSource", field("connection", &SecretSource::connection),
                        field("path", &SecretSource::path), field("key", &SecretSource::key))
        .deny_unknown_keys();
  }
  friend bool operator==(const SecretSource&, const SecretSource&) = default;
};

struct Secret {
  Assurance min_assurance = Assurance::low;
  core::LabelSelector grant;
  std::optional<SecretConstraints> constraints;
  std::optional<SecretSource> source;

  static constexpr auto record() {
    using base::field;
    // minAssurance may be omitted and then stays low; grant has no defaulted marking.
    return base::record("Secret", field("minAssurance", &Secret::min_assurance).defaulted(),
                        field("grant", &Secret::grant), field("constraints", &Secret::constraints),
                        field("source", &Secret::source))
        .deny_unknown_keys();
  }
  friend bool operator==(const Secret&, const Secret&) = default;
};

}  // namespace mvd::spec
