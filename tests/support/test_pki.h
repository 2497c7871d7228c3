#pragma once
// A throw-away public-key infrastructure for tests: certificate authorities, server and
// client certificates made with OpenSSL at test time, and a scratch folder that holds
// their PEM files for exactly as long as the test needs them.

#include <string>
#include <string_view>
#include <vector>

namespace mvd::test {

// A certificate (chain) and its private key, both PEM.
struct PemIdentity {
  std::string cert_pem;
  std::string key_pem;
};

// One certificate authority; it signs server and client certificates.
class TestCa {
 public:
  explicit TestCa(std::string_view common_name);
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  const std::string& cert_pem() const { return identity_.cert_pem; }
  const PemIdentity& identity() const { return identity_; }

  // A server certificate for 127.0.0.1 and localhost.
  PemIdentity issue_server(std::string_view common_name = "127.0.0.1") const;
  // A client certificate (extended key usage clientAuth).
  PemIdentity issue_client(std::string_view common_name) const;

 private:
  PemIdentity issue(std::string_view common_name, bool server) const;

  void* key_ = nullptr;   // EVP_PKEY*
  void* cert_ = nullptr;  // X509*
  PemIdentity identity_;
};

// The set most tests want: the listener's CA with its server and client certificates,
// and a second CA that nobody trusts.
struct TestPki {
  TestPki();
  TestCa ca{"marovindale test ca"};
  PemIdentity server = ca.issue_server();
  PemIdentity client = ca.issue_client("runner-1");
  TestCa stranger{"stranger ca"};
  PemIdentity stranger_server = stranger.issue_server();
  PemIdentity stranger_client = stranger.issue_client("intruder");
};

}  // namespace mvd::test
