/*
 * Checks tls_client_builder, which takes optional CA, certificate and key paths and returns either
 * a builder or an error whose message names the file at fault. Files writes every input once into
 * a scratch directory from a test PKI. These inputs are a single and a two-certificate CA bundle,
 * a malformed PEM file, an empty file, a file holding only a key, a key belonging to another
 * certificate, and a path that is never written. The first test runs a case table against exact or
 * prefix-matched messages. The second checks the loaded root count and the identity on success.
 */
#include "listener/tls.h"

#include <gtest/gtest.h>

#include "support/scratch_dir.h"
#include "support/test_pki.h"

namespace mvd::listener::http {
namespace {

// Members are initialized in declaration order, so pki and dir must precede the strings that write
// through them.
struct Files {
  test::TestPki pki;
  mvd::testing::ScratchDir dir;
  std::string ca = dir.write("ca.pem", pki.ca.cert_pem()).string();
  std::string two_cas = dir.write("two.pem", pki.ca.cert_pem() + pki.stranger.cert_pem()).string();
  std::string garbage = dir.write("garbage.pem", "-----BEGIN CERTIFICATE-----\n@@@@ not base64 @@@@\n-----END CERTIFICATE-----\n").string();
  std::string key_only = dir.write("key-only.pem", pki.client.key_pem).string();
  std::string empty = dir.write("empty.pem", "").string();
  std::string cert = dir.write("client.pem", pki.client.cert_pem).string();
  std::string key = dir.write("client.key", pki.client.key_pem).string();
  std::string other_key = dir.write("other.key", pki.stranger_client.key_pem).string();
  // This is only a path with nothing written, so reading it fails with the operating system's
  // not-found error.
  std::string missing = (dir.path() / "missing.pem").string();
};

TEST(TlsClientBuilder, ReportsEachFileProblemWithItsName) {
  Files f;
  using Opt = std::optional<std::string>;
  struct Case {
    std::string name;
    Opt ca, cert, key;
    std::string want;  // the whole message, or its beginning when it ends in "..."
  };
  const Case cases[] = {
      {"missing CA file", f.missing, {}, {}, "reading " + f.missing + ": No such file or directory (os error 2)"},
      {"CA file not PEM", f.garbage, {}, {}, f.garbage + " holds no PEM certificate: ..."},
      {"CA file without a certificate", f.key_only, {}, {}, f.key_only + " holds no PEM certificate"},
      {"empty CA file", f.empty, {}, {}, f.empty + " holds no PEM certificate"},
      {"only the certificate", {}, f.cert, {}, "a client certificate needs both the certificate and the key"},
      {"only the key", {}, {}, f.key, "a client certificate needs both the certificate and the key"},
      {"unreadable certificate", {}, f.missing, f.key, "reading " + f.missing + ": No such file or directory (os error 2)"},
      {"unreadable key", {}, f.cert, f.missing, "reading " + f.missing + ": No such file or directory (os error 2)"},
      {"key of another certificate", {}, f.cert, f.other_key, "the client certificate and key: ..."},
      {"certificate file holds no certificate", {}, f.key, f.key, "the client certificate and key: ..."},
      {"key file holds no key", {}, f.cert, f.cert, "the client certificate and key: ..."},
  };
  for (const auto& c : cases) {
    auto got = tls_client_builder(c.ca, c.cert, c.key);
    ASSERT_FALSE(got) << c.name;
    const auto& message = got.error().message;
    // A trailing "..." fixes only the prefix. The message must also run past it, so the parser's
    // own detail follows.
    if (c.want.ends_with("...")) {
      const auto head = c.want.substr(0, c.want.size() - 3);
      EXPECT_TRUE(message.starts_with(head) && message.size() > head.size()) << c.name << ": " << message;
    } else {
      EXPECT_EQ(message, c.want) << c.name;
    }
  }
}

TEST(TlsClientBuilder, LoadsRootsAndIdentity) {
  Files f;
  // With no paths at all the result is an empty builder, not an error.
  auto none = tls_client_builder({}, {}, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto both = tls_client_builder(f.two_cas, f.cert, f.key);
  ASSERT_TRUE(both) << both.error().message;
  // two_cas holds the test CA and the stranger CA, so both load as roots.
  EXPECT_EQ(both->root_count(), 2u);
  EXPECT_TRUE(both->has_identity());

  // A certificate file may carry its key as well; the key file is still required.
  auto combined = f.dir.write("combined.pem", f.pki.client.cert_pem + f.pki.client.key_pem).string();
  // No CA is given here, so no roots are loaded even though the identity is.
  auto together = tls_client_builder({}, combined, f.key);
  ASSERT_TRUE(together) << together.error().message;
  EXPECT_EQ(together->root_count(), 0u);
}

}  // namespace
}  // namespace mvd::listener::http
