#pragma once
// TLS material of the listener's client: extra trusted roots (added to the system's, not
// in place of them) and the runner's client identity, read and checked once when the
// client is built and installed into every TLS connection it makes.

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"

namespace mvd::listener::http {

struct TlsObjects;

class TlsMaterial {
 public:
  TlsMaterial() = default;
  explicit TlsMaterial(std::shared_ptr<const TlsObjects> objects) : objects_(std::move(objects)) {}

  // Adds the roots and the identity to an OpenSSL SSL_CTX.
  void install(void* ssl_ctx) const;
  bool empty() const { return !objects_; }
  std::size_t root_count() const;
  bool has_identity() const;

 private:
  std::shared_ptr<const TlsObjects> objects_;
};

// Reads `ca_cert` (every PEM certificate in it becomes an extra root) and the client
// identity from `client_cert` plus `client_key`. Errors name the file or the pair:
// "reading {}", "{} holds no PEM certificate", "the client certificate and key", "a
// client certificate needs both the certificate and the key".
base::Result<TlsMaterial> tls_client_builder(const std::optional<std::string>& ca_cert,
                                             const std::optional<std::string>& client_cert,
                                             const std::optional<std::string>& client_key);

}  // namespace mvd::listener::http
