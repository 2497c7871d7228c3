#pragma once
// Semantic versions (Semantic Versioning 2.0.0) and version requirements, as agent
// versions are written in layers and workloads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace mvd::spec {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // pre-release identifiers joined by dots, empty when none
  std::string build;  // build metadata, empty when none

  std::string to_string() const;
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// A full version: three numeric parts without leading zeros, then an optional
// pre-release after "-" and optional build metadata after "+".
base::Result<SemVer> parse_semver(std::string_view text);

// A version as people write it: surrounding white space and leading "v"s dropped, and
// one or two numeric parts padded to three. Nothing when that still is no version.
std::optional<SemVer> parse_loose_version(std::string_view text);

enum class VersionOp { exact, greater, greater_eq, less, less_eq, tilde, caret, wildcard };

// One comparator of a requirement. Parts given as a wildcard, or left out, are absent.
struct Comparator {
  VersionOp op = VersionOp::caret;
  std::optional<std::uint64_t> major;
  std::optional<std::uint64_t> minor;
  std::optional<std::uint64_t> patch;
  std::string pre;

  friend bool operator==(const Comparator&, const Comparator&) = default;
};

// A requirement such as ">=1.2, <2" or "9.*": the text as written is kept beside its
// parsed comparators, and only the text is ever written back.
struct VersionReq {
  std::string text;
  std::vector<Comparator> comparators;

  friend bool operator==(const VersionReq&, const VersionReq&) = default;
};

base::Result<VersionReq> parse_version_req(std::string_view text);

// A layer's agentVersions: the requirement, or "agentVersions "<text>": <why>".
base::Result<VersionReq> parse_agent_versions(std::string_view text);

}  // namespace mvd::spec
