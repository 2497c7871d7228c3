/*
 * Pure syntax predicates over single strings, used to validate the fields a Workload sets. They
 * share no state and may be called in any order; each answers only whether the text has the
 * required form.
 */
#include "spec_model/validate/k8s_predicates.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/ascii.h"

namespace mvd::spec {
namespace {

// "metadata.labels['key']" and the like: a non-empty key without single quotes.
bool is_keyed_field(std::string_view text, std::string_view field) {
  // Example: "metadata.labels['app']" leaves "['app']" after the prefix, and the key is "app". For
  // "['']" the length test rejects it, which keeps the key non-empty; "[']" matches both brackets
  // through overlap and is rejected by the same test.
  if (!text.starts_with(field)) return false;
  text.remove_prefix(field.size());
  if (!text.starts_with("['") || !text.ends_with("']") || text.size() < 5) return false;
  const auto key = text.substr(2, text.size() - 4);
  return key.find('\'') == std::string_view::npos;
}

}  // namespace

// Digits may come first. Only a leading or trailing '-' is refused.
bool is_dns_label(std::string_view text, std::size_t max_length) {
  if (text.empty() || text.size() > max_length) return false;
  if (text.front() == '-' || text.back() == '-') return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return base::is_ascii_lower(c) || base::is_ascii_digit(c) || c == '-'; });
}

// Splits on dots and checks each label at 63 bytes. An empty label, as in "a..b" or a trailing
// dot, fails through is_dns_label.
bool is_dns_name(std::string_view text) {
  if (text.size() > 253) return false;
  while (true) {
    const auto dot = text.find('.');
    if (!is_dns_label(text.substr(0, dot), 63)) return false;
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

bool is_object_key(std::string_view text) {
  if (text.empty() || text.size() > 253 || text == "." || text == "..") return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return base::is_ascii_letter(c) || base::is_ascii_digit(c) || c == '-' || c == '.' || c == '_';
  });
}

// Example: "a/b" is accepted, while "a//b", "a/" and "a/../b" fail on an empty or ".." piece.
bool is_relative_subpath(std::string_view text) {
  if (text.empty() || text.front() == '/') return false;
  while (true) {
    const auto slash = text.find('/');
    const auto piece = text.substr(0, slash);
    if (piece.empty() || piece == "..") return false;
    if (slash == std::string_view::npos) return true;
    text.remove_prefix(slash + 1);
  }
}

// Trailing letters are taken as the suffix and the rest must be a decimal number with an optional
// exponent. Example: "1.5Gi" splits into "1.5" and "Gi" and is accepted, "-0.5" is negative and
// refused, and "-0" passes because no digit is non-zero.
bool is_quantity(std::string_view text) {
  auto suffix_start = text.size();
  while (suffix_start > 0 && base::is_ascii_letter(text[suffix_start - 1])) --suffix_start;
  auto number = text.substr(0, suffix_start);
  const auto suffix = text.substr(suffix_start);
  if (number.empty()) return false;

  std::size_t i = 0;
  bool negative = false;
  if (number[i] == '+' || number[i] == '-') negative = number[i++] == '-';
  bool any_digit = false, non_zero = false, point = false;
  for (; i < number.size(); ++i) {
    const char c = number[i];
    if (base::is_ascii_digit(c)) {
      any_digit = true;
      non_zero = non_zero || c != '0';
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return false;
  if (i < number.size()) {
    if (number[i] != 'e' && number[i] != 'E') return false;
    ++i;
    // An exponent needs at least one digit after its optional sign, so "1e" and "1e+" fail.
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
    if (i == number.size()) return false;
    for (; i < number.size(); ++i) {
      if (!base::is_ascii_digit(number[i])) return false;
    }
  }
  // The value as a double: minus zero (also a negative value too small for a double) is
  // zero, and an exponent too large gives infinity, which is not negative either.
  if (negative && non_zero && std::strtod(std::string(number).c_str(), nullptr) < 0) return false;

  // The empty suffix lets a bare number through.
  constexpr std::string_view kSuffixes[] = {"", "k", "M", "G", "T", "m", "Ki", "Mi", "Gi", "Ti"};
  return std::find(std::begin(kSuffixes), std::end(kSuffixes), suffix) != std::end(kSuffixes);
}

bool is_resource_quantity_key(std::string_view text) {
  constexpr std::string_view kKeys[] = {"limits.cpu",    "limits.memory",
                                        "limits.ephemeral-storage", "requests.cpu",
                                        "requests.memory", "requests.ephemeral-storage"};
  return std::find(std::begin(kKeys), std::end(kKeys), text) != std::end(kKeys);
}

// Exact downward-API paths, plus label or annotation lookups written with a quoted key.
bool is_downward_api_field_path(std::string_view text) {
  constexpr std::string_view kFields[] = {
      "metadata.name", "metadata.namespace", "metadata.uid",  "spec.nodeName",
      "spec.serviceAccountName", "status.hostIP", "status.hostIPs", "status.podIP",
      "status.podIPs"};
  if (std::find(std::begin(kFields), std::end(kFields), text) != std::end(kFields)) return true;
  return is_keyed_field(text, "metadata.labels") || is_keyed_field(text, "metadata.annotations");
}

// Accepts the whole labels and annotations maps, or any metadata path that is a downward-API
// field.
bool is_projected_metadata_field(std::string_view text) {
  if (text == "metadata.labels" || text == "metadata.annotations") return true;
  return text.starts_with("metadata.") && is_downward_api_field_path(text);
}

bool is_reserved_annotation_key(std::string_view text) {
  constexpr std::string_view kPrefixes[] = {
      kPlatformAnnotationPrefix, "container.apparmor.security.beta.kubernetes.io/",
      "seccomp.security.alpha.kubernetes.io/", "container.seccomp.security.alpha.kubernetes.io/"};
  for (auto prefix : kPrefixes) {
    if (text.starts_with(prefix)) return true;
  }
  return text == "openshift.io/required-scc";
}

// Digit groups, each followed by a unit. Example: "1h30m" passes, while "30" fails because the
// digits reach the end.
bool is_scrape_duration(std::string_view text) {
  if (text.empty()) return false;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto digits_start = i;
    while (i < text.size() && base::is_ascii_digit(text[i])) ++i;
    if (i == digits_start || i == text.size()) return false;
    // "ms" is tested before 'm'; otherwise "5ms" would read as "5m" followed by an "s" with no
    // digits.
    if (text.substr(i, 2) == "ms") {
      i += 2;
    } else if (text[i] == 'h' || text[i] == 'm' || text[i] == 's') {
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace mvd::spec
