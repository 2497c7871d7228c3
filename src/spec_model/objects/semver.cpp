/*
 * Parses version text three ways: strictly as a full semantic version, loosely as people type it,
 * and as a comma-separated requirement of comparators. The helpers split text on a separator,
 * check dot-separated identifier lists and read one numeric part. parse_semver and
 * parse_comparator send every numeric part through number, so the leading-zero and 64-bit limits
 * are the same in both. parse_loose_version tries parse_semver first and, when that fails, pads
 * the text and gives it to parse_semver again. Most failures quote the input text.
 */
#include "spec_model/objects/semver.h"

#include <charconv>

#include "base/ascii.h"
#include "base/text.h"
#include "base/unicode.h"

namespace mvd::spec {
namespace {

using base::fail;

// ASCII letters, digits and the hyphen only, so any letter outside ASCII fails.
bool is_ident_char(char c) {
  return base::is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  for (char c : s)
    if (!base::is_ascii_digit(c)) return false;
  // An empty string is not all digits, so callers reject empty parts through this check.
  return !s.empty();
}

// A numeric part: digits only, no leading zero, fits 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  // "0" passes and "07" fails; a value too large for 64 bits is caught by from_chars below.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  // from_chars reports result_out_of_range for "18446744073709551616", one past the 64-bit
  // maximum, and that becomes nullopt.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Always yields at least one part and keeps empty ones: "" gives [""], "1..2" gives ["1", "", "2"]
// and "1." gives ["1", ""]. Callers rely on this to reject empty parts rather than skip them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// Dot-separated identifiers, none empty; numeric ones of a pre-release carry no
// leading zero, those of build metadata may.
bool valid_identifiers(std::string_view s, bool pre_release) {
  for (auto id : split(s, '.')) {
    // An empty input splits into one empty identifier, so "1.2.3-" is rejected.
    if (id.empty()) return false;
    for (char c : id)
      if (!is_ident_char(c)) return false;
    // "rc.01" fails as a pre-release but "build.01" passes as build metadata; "0a" is not all
    // digits and may start with zero.
    if (pre_release && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
  }
  return true;
}

// Only spaces and tabs are stripped, not newlines.
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool is_wildcard(std::string_view part) { return part == "*" || part == "x" || part == "X"; }

// Reads one comparator such as ">= 1.2.3", "~1.2", "1.x" or "*". Parts not written, or written as
// a wildcard, stay absent in the result.
base::Result<Comparator> parse_comparator(std::string_view text) {
  auto s = trim_ascii(text);
  if (s.empty()) return fail("empty comparator");
  Comparator c;
  bool has_op = true;
  // Two-character operators are tested before their one-character prefixes, so ">=1" is not read
  // as ">" followed by "=1". With no operator, op keeps the caret default from Comparator.
  if (s.starts_with(">=")) c.op = VersionOp::greater_eq, s.remove_prefix(2);
  else if (s.starts_with("<=")) c.op = VersionOp::less_eq, s.remove_prefix(2);
  else if (s.starts_with(">")) c.op = VersionOp::greater, s.remove_prefix(1);
  else if (s.starts_with("<")) c.op = VersionOp::less, s.remove_prefix(1);
  else if (s.starts_with("=")) c.op = VersionOp::exact, s.remove_prefix(1);
  else if (s.starts_with("~")) c.op = VersionOp::tilde, s.remove_prefix(1);
  else if (s.starts_with("^")) c.op = VersionOp::caret, s.remove_prefix(1);
  else has_op = false;
  // Space between operator and version is allowed, so ">= 1.2" reads like ">=1.2"; an operator
  // alone, like "~", fails below.
  s = trim_ascii(s);
  if (s.empty()) return fail("missing version after operator in " + base::quoted(text));

  std::string_view core = s;
  std::string_view pre;
  // Everything after the first '-' is the pre-release. A '+' is not split off here, so "1.2.3+b"
  // fails as the invalid version part "3+b".
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    core = s.substr(0, dash);
    pre = s.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return fail("invalid pre-release in " + base::quoted(text));
  }
  auto parts = split(core, '.');
  if (parts.size() > 3) return fail("more than three version parts in " + base::quoted(text));
  // Slots not reached stay absent: "1.2" leaves patch absent, and "1.x" leaves minor absent
  // because wildcard parts are skipped.
  std::optional<std::uint64_t>* slots[] = {&c.major, &c.minor, &c.patch};
  bool wildcard_seen = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (is_wildcard(parts[i])) {
      wildcard_seen = true;
      continue;
    }
    // "1.x.3" fails here, since a number may not follow a wildcard.
    if (wildcard_seen) return fail("only wildcards may follow a wildcard in " + base::quoted(text));
    auto n = number(parts[i]);
    if (!n) return fail("invalid version part " + base::quoted(parts[i]));
    *slots[i] = *n;
  }
  // Both "1.2-beta" and "1.2.*-beta" fail.
  if (!pre.empty() && (wildcard_seen || parts.size() < 3))
    return fail("a pre-release needs a full version in " + base::quoted(text));
  c.pre = std::string(pre);
  // An explicit operator is kept even with a wildcard, so ">=1.*" stays greater_eq with minor
  // absent, while "1.*" becomes wildcard.
  if (wildcard_seen && !has_op) c.op = VersionOp::wildcard;
  return c;
}

}  // namespace

// Major 1, minor 2, patch 3, pre "rc.1" and build "b5" give "1.2.3-rc.1+b5"; an empty pre or build
// adds no separator.
std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + pre;
  if (!build.empty()) out += "+" + build;
  return out;
}

base::Result<SemVer> parse_semver(std::string_view text) {
  std::string_view rest = text;
  std::string_view build;
  // Build metadata is cut off at the first '+' before any pre-release is looked for, so a '-'
  // inside it stays there: "1.0.0+x-y" has build "x-y" and no pre-release. The pre-release runs
  // from the first '-', so "1.0.0-a-b" has pre "a-b".
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    if (!valid_identifiers(build, false)) return fail("invalid build metadata in " + base::quoted(text));
  }
  std::string_view pre;
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    if (!valid_identifiers(pre, true)) return fail("invalid pre-release in " + base::quoted(text));
  }
  auto parts = split(rest, '.');
  if (parts.size() != 3) return fail("expected three version parts in " + base::quoted(text));
  SemVer v;
  std::uint64_t* slots[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = number(parts[i]);
    if (!n) return fail("invalid version part " + base::quoted(parts[i]));
    *slots[i] = *n;
  }
  v.pre = std::string(pre);
  v.build = std::string(build);
  return v;
}

std::optional<SemVer> parse_loose_version(std::string_view text) {
  auto s = base::trim_white_space(text);
  while (s.starts_with('v')) s.remove_prefix(1);
  if (auto full = parse_semver(s)) return *full;
  // Cuts at the first '+' or '-' and keeps the sign in the suffix so it can be appended after
  // padding: "2.5-rc" gives core "2.5" and suffix "-rc", padded to "2.5.0-rc".
  auto cut = s.find_first_of("+-");
  auto core = s.substr(0, cut);
  auto suffix = cut == std::string_view::npos ? std::string_view() : s.substr(cut);
  auto parts = split(core, '.');
  std::string padded;
  // split never returns zero parts; three or more parts already failed the strict parse, and
  // padding cannot help them.
  if (parts.size() == 1) padded = std::string(parts[0]) + ".0.0" + std::string(suffix);
  else if (parts.size() == 2)
    padded = std::string(parts[0]) + "." + std::string(parts[1]) + ".0" + std::string(suffix);
  else return std::nullopt;
  // The padded text is checked again in full, so "01" or "1.x" still give nothing.
  if (auto padded_version = parse_semver(padded)) return *padded_version;
  return std::nullopt;
}

base::Result<VersionReq> parse_version_req(std::string_view text) {
  // Only spaces and tabs count as empty here, while the stored text is kept as written, untrimmed.
  if (trim_ascii(text).empty()) return fail("empty requirement");
  VersionReq req{std::string(text), {}};
  // A trailing or doubled comma makes an empty item, which parse_comparator rejects as "empty
  // comparator".
  for (auto item : split(text, ',')) {
    MVD_TRY_LET(comparator, parse_comparator(item));
    req.comparators.push_back(comparator);
  }
  return req;
}

base::Result<VersionReq> parse_agent_versions(std::string_view text) {
  auto req = parse_version_req(text);
  // Only the message of the inner failure is carried over, with the quoted input in front.
  if (!req) return fail("agentVersions " + base::quoted(text) + ": " + req.error().message);
  return req;
}

}  // namespace mvd::spec
