/*
 * Tests the Kubernetes-style string predicates directly, each against a table of inputs and
 * expected booleans. check runs one table through a predicate and names that predicate in failure
 * output. The tables pin length limits, character sets, separator rules and accepted suffixes at
 * their boundaries.
 */
#include <gtest/gtest.h>

#include "spec_model/validate/k8s_predicates.h"

namespace mvd::spec {
namespace {

struct Case { std::string text; bool want; };

// predicate gets each text as a string_view; name only labels failure messages.
void check(bool (*predicate)(std::string_view), std::initializer_list<Case> cases,
           const char* name) {
  for (const auto& c : cases) EXPECT_EQ(predicate(c.text), c.want) << name << ": " << c.text;
}

// Builds a dotted name of an exact byte length for the 253/254 DNS name boundary.
std::string labels(std::size_t bytes) {
  // Labels of 63 bytes joined by dots, cut to `bytes` and ending in a letter.
  std::string out;
  while (out.size() < bytes) out += out.size() % 64 == 63 ? '.' : 'a';
  // resize only trims, because the loop stops at the first size at or above bytes.
  out.resize(bytes);
  // Keeps the name from ending in a dot. For labels(64) this turns the dot at index 63 into 'a',
  // giving one 64-byte label; for 253 and 254 the last index (252 or 253) already holds a letter.
  out.back() = 'a';
  return out;
}

// The maximum is a parameter: with 15, fifteen 'a' pass and sixteen fail. Lowercase letters,
// digits and inner hyphens pass, including a leading digit; dots, underscores, uppercase, spaces,
// non-ASCII bytes and the empty string fail.
TEST(K8sPredicates, DnsLabel) {
  struct LabelCase { std::string text; std::size_t max; bool want; };
  const LabelCase cases[] = {
      {std::string(15, 'a'), 15, true}, {std::string(16, 'a'), 15, false},
      {"1a", 15, true},                 {"a-b", 15, true},
      {"-a", 15, false},                {"a-", 15, false},
      {"a_b", 15, false},               {"A", 15, false},
      {"", 15, false},                  {"a.b", 63, false},
      {"caf\xC3\xA9", 63, false},       {"a b", 63, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_dns_label(c.text, c.max), c.want) << c.text;
}

// Names are dot-joined labels: empty labels (leading, trailing or doubled dots) fail, the total
// length caps at 253, and a single label still caps at 63.
TEST(K8sPredicates, DnsName) {
  check(is_dns_name,
        {{"a.b", true}, {"a", true}, {"a..b", false}, {".a", false}, {"a.", false}, {"", false},
         {labels(253), true}, {labels(254), false}, {std::string(63, 'a'), true},
         {std::string(64, 'a'), false}, {"A.b", false}},
        "is_dns_name");
}

TEST(K8sPredicates, ObjectKeyAndSubpath) {
  // "." and ".." are rejected, but "..." and ".env" pass; slashes and spaces fail, and the limit
  // is 253 bytes.
  check(is_object_key,
        {{".", false}, {"..", false}, {"...", true}, {".env", true}, {"a/b", false},
         {"a b", false}, {"App_1.properties", true}, {std::string(253, 'a'), true},
         {std::string(254, 'a'), false}, {"", false}},
        "is_object_key");
  // A component may be "." or start with dots, but a component that is exactly ".." fails, as do a
  // leading slash, a trailing slash and an empty component.
  check(is_relative_subpath,
        {{"a", true}, {"a/b", true}, {"./a", true}, {"a/.", true}, {"..a", true},
         {"../a", false}, {"a/..", false}, {"a/../b", false}, {"/a", false}, {"a/", false},
         {"a//b", false}, {"", false}},
        "is_relative_subpath");
}

TEST(K8sPredicates, Quantity) {
  // Accepted suffixes include m, k, Gi and Ti, while K, KB, Ei and P fail. "+1" and zero forms
  // such as "-0" pass but "-1" fails. Exponents as large as 1e400 are accepted, and an exponent
  // may precede a suffix (1e3k). Incomplete numbers such as ".", "1e" and "1e+" fail.
  check(is_quantity,
        {{"500m", true}, {"1.5Gi", true}, {".5", true}, {"5.", true}, {"1e3", true},
         {"1e3k", true}, {"+1", true}, {"0", true}, {"-0", true}, {"-0.0e5", true},
         {"-1e-400", true}, {"1e400", true}, {"1E-3", true}, {"10Ti", true},
         {"-1", false}, {"1K", false}, {"1KB", false}, {"1Ei", false}, {"1P", false},
         {"Mi", false}, {"", false}, {"1 Gi", false}, {"0x10", false}, {"1_000", false},
         {"1e", false}, {".", false}, {"1..2", false}, {"1e+", false}, {"--1", false},
         {"1.2.3", false}},
        "is_quantity");
}

TEST(K8sPredicates, FieldPaths) {
  // Keys need a limits. or requests. prefix followed by a resource the predicate knows; a bare or
  // unknown resource fails.
  check(is_resource_quantity_key,
        {{"limits.memory", true}, {"requests.ephemeral-storage", true}, {"memory", false},
         {"limits.gpu", false}},
        "is_resource_quantity_key");
  // labels and annotations need a bracketed, quoted, non-empty key with no inner quote and nothing
  // after the bracket; the key may hold spaces, dots and slashes.
  check(is_downward_api_field_path,
        {{"metadata.labels['app.kubernetes.io/name']", true}, {"status.podIPs", true},
         {"metadata.annotations['a b']", true}, {"spec.serviceAccountName", true},
         {"metadata.labels", false}, {"metadata.labels['']", false},
         {"metadata.labels['a'b']", false}, {"spec.containers", false},
         {"metadata.labels['a']x", false}},
        "is_downward_api_field_path");
  // Unlike the downward API check, a bare "metadata.labels" passes here, and fields outside
  // metadata fail.
  check(is_projected_metadata_field,
        {{"metadata.labels", true}, {"metadata.annotations['x']", true},
         {"metadata.uid", true}, {"spec.nodeName", false}, {"status.podIP", false}},
        "is_projected_metadata_field");
}

TEST(K8sPredicates, ReservedAnnotationsAndScrapeDurations) {
  // openshift.io/required-scc is matched exactly, while the seccomp, apparmor and platform entries
  // match by prefix, even with nothing after it. The apparmor key without the container. prefix
  // fails.
  check(is_reserved_annotation_key,
        {{"openshift.io/required-scc", true}, {"openshift.io/required-scc2", false},
         {"seccomp.security.alpha.kubernetes.io/pod", true},
         {"container.apparmor.security.beta.kubernetes.io/vector", true},
         {"container.seccomp.security.alpha.kubernetes.io/", true},
         {"apparmor.security.beta.kubernetes.io/x", false},
         {std::string(kPlatformAnnotationPrefix) + "anything", true},
         {"example.com/name", false}},
        "is_reserved_annotation_key");
  // Durations are one or more integer-unit pairs with units ms, s, m or h, so "1s1s" passes. Days,
  // fractions, signs, uppercase units, bare numbers and whitespace fail.
  check(is_scrape_duration,
        {{"30s", true}, {"1m30s", true}, {"500ms", true}, {"1h", true}, {"0s", true},
         {"1s1s", true}, {"5ms", true}, {"5m", true}, {"1d", false}, {"1.5s", false},
         {"30", false}, {"s", false}, {"-5s", false}, {"5S", false}, {"", false},
         {" 5s", false}},
        "is_scrape_duration");
}

}  // namespace
}  // namespace mvd::spec
