/*
 * Loads extra trusted roots and an optional client certificate chain with its private key from PEM
 * files into OpenSSL objects, then installs them into an SSL_CTX. tls_client_builder reads and
 * checks everything up front, keeping the objects in one TlsObjects owned through the unique_ptr
 * deleters defined here. TlsMaterial holds that by shared const pointer, so copies share one set
 * and install can run for each new context. The OpenSSL error queue is cleared after handled
 * failures so stale entries do not surface in later messages.
 */
#include "listener/tls.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "base/os_error.h"

namespace mvd::listener::http {

namespace {

struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};
struct KeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct BioFree {
  void operator()(BIO* p) const { BIO_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

base::Result<std::string> read_file(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return base::fail("reading " + path + ": " + base::os_error_text(errno));
  std::string data;
  char buf[16384];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
  const bool failed = std::ferror(f);
  // errno is captured before fclose, which could overwrite it.
  const int code = errno;
  std::fclose(f);
  if (failed) return base::fail("reading " + path + ": " + base::os_error_text(code));
  return data;
}

// The newest OpenSSL error as a short text, the queue emptied.
std::string ssl_error_text(std::string_view fallback) {
  // The newest queued error is used and the queue then emptied; with nothing queued the fallback
  // text is returned, otherwise the reason string, or the formatted code when no reason string
  // exists.
  unsigned long code = ERR_peek_last_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  if (const char* reason = ERR_reason_error_string(code)) return reason;
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

bool is_certificate_block(std::string_view name) { return name == "CERTIFICATE" || name == "X509 CERTIFICATE"; }

// Every certificate block of a PEM text, other blocks skipped. The error is the parser's.
base::Result<std::vector<X509Ptr>> pem_certificates(std::string_view pem) {
  // The BIO reads `pem` in place, so the text must outlive it.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  std::vector<X509Ptr> certs;
  ERR_clear_error();
  for (;;) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* der = nullptr;
    long len = 0;
    if (!PEM_read_bio(bio.get(), &name, &header, &der, &len)) {
      unsigned long code = ERR_peek_last_error();
      // Running out of BEGIN lines after the last block is the normal end, so text with no blocks
      // yields an empty vector rather than an error; any other PEM error fails.
      if (ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE) {
        ERR_clear_error();
        return certs;
      }
      return base::fail(ssl_error_text("malformed PEM"));
    }
    // Non-certificate blocks, such as a private key, are skipped, which lets the combined
    // certificate-and-key text pass through.
    const bool wanted = is_certificate_block(name);
    X509Ptr cert;
    if (wanted) {
      const unsigned char* p = der;
      cert.reset(d2i_X509(nullptr, &p, len));
    }
    // The three buffers are freed before the check below, so both the failure and the success path
    // release them.
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(der);
    if (wanted && !cert) return base::fail(ssl_error_text("malformed certificate"));
    if (cert) certs.push_back(std::move(cert));
  }
}

// Never asks for a pass phrase: an encrypted key cannot be used unattended.
int no_passphrase(char*, int, int, void*) { return -1; }

}  // namespace

// Either part may be empty: only roots when no identity is given, only chain and key when no CA
// file is given.
struct TlsObjects {
  std::vector<X509Ptr> roots;
  std::vector<X509Ptr> chain;  // the client certificate first
  KeyPtr key;
};

void TlsMaterial::install(void* ssl_ctx) const {
  if (!objects_) return;
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  for (const auto& root : objects_->roots) X509_STORE_add_cert(store, root.get());
  // The identity is installed only when both chain and key exist; the first certificate is the
  // leaf, the rest go in as chain certificates.
  if (!objects_->chain.empty() && objects_->key) {
    SSL_CTX_use_certificate(ctx, objects_->chain.front().get());
    for (size_t i = 1; i < objects_->chain.size(); ++i) SSL_CTX_add1_chain_cert(ctx, objects_->chain[i].get());
    SSL_CTX_use_PrivateKey(ctx, objects_->key.get());
  }
  // Errors queued by the calls above are dropped so they do not surface in a later message.
  ERR_clear_error();
}

std::size_t TlsMaterial::root_count() const { return objects_ ? objects_->roots.size() : 0; }
bool TlsMaterial::has_identity() const { return objects_ && objects_->key; }

base::Result<TlsMaterial> tls_client_builder(const std::optional<std::string>& ca_cert,
                                             const std::optional<std::string>& client_cert,
                                             const std::optional<std::string>& client_key) {
  auto objects = std::make_shared<TlsObjects>();
  if (ca_cert) {
    auto pem = read_file(*ca_cert);
    if (!pem) return std::move(pem).error();
    auto certs = pem_certificates(*pem);
    if (!certs) return certs.error().with_context(*ca_cert + " holds no PEM certificate");
    if (certs->empty()) return base::fail(*ca_cert + " holds no PEM certificate");
    objects->roots = std::move(*certs);
  }
  // Giving exactly one of certificate and key fails; giving neither simply means no identity.
  if (client_cert.has_value() != client_key.has_value())
    return base::fail("a client certificate needs both the certificate and the key");
  if (client_cert) {
    auto cert_pem = read_file(*client_cert);
    if (!cert_pem) return std::move(cert_pem).error();
    auto key_pem = read_file(*client_key);
    if (!key_pem) return std::move(key_pem).error();
    // The newline keeps a file lacking a final newline from running its END line into the next
    // BEGIN. Since both readers scan the joined text, either file may hold the certificate or the
    // key.
    const std::string identity = *cert_pem + "\n" + *key_pem;
    const auto context = "the client certificate and key";
    auto chain = pem_certificates(identity);
    if (!chain) return chain.error().with_context(context);
    if (chain->empty()) return base::Error{"no certificate found"}.with_context(context);
    BioPtr bio(BIO_new_mem_buf(identity.data(), static_cast<int>(identity.size())));
    ERR_clear_error();
    // The first private-key block in the joined text is used; no_passphrase makes an encrypted key
    // fail instead of prompting.
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, no_passphrase, nullptr));
    if (!key) return base::Error{ssl_error_text("no private key found")}.with_context(context);
    // A result of 1 means the key matches the leaf certificate; anything else is refused.
    if (X509_check_private_key(chain->front().get(), key.get()) != 1) {
      ERR_clear_error();
      return base::Error{"the private key does not belong to the certificate"}.with_context(context);
    }
    objects->chain = std::move(*chain);
    objects->key = std::move(key);
  }
  // With nothing loaded the default TlsMaterial is returned, so empty() is true and install does
  // nothing.
  if (objects->roots.empty() && !objects->key) return TlsMaterial{};
  return TlsMaterial{std::move(objects)};
}

}  // namespace mvd::listener::http
