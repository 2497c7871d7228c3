/*
 * Builds test certificates with OpenSSL: each gets a new P-256 key, make_cert fills in serial,
 * validity and names, and callers add extensions before signing, since the signature covers
 * everything added before it. A TestCa holds its self-signed certificate and key, freed in its
 * destructor; issue() signs a leaf with them and returns only PEM text. Checked failures throw
 * std::runtime_error.
 */
#include "support/test_pki.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace mvd::test {
namespace {

[[noreturn]] void die(const char* what) { throw std::runtime_error(std::string("test pki: ") + what); }

EVP_PKEY* make_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (!key) die("key generation");
  return key;
}

// The memory BIO owns the bytes it hands out, so they are copied before it is freed.
std::string to_pem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

std::string to_pem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // Written unencrypted: no cipher and no passphrase.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  BIO_free(bio);
  return out;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context supplies issuer and subject, from whose keys "hash" and "keyid:always" are
  // computed.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) die("extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* make_cert(std::string_view common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key) {
  X509* cert = X509_new();
  // Version value 2 means X.509 v3, which extensions require.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the serial positive, at most 16 bytes, with no padding byte in its
  // encoding.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  // Valid from an hour ago to 30 days ahead: 3600 * 24 * 30 = 2,592,000 seconds.
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 30);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name.data()),
                             static_cast<int>(common_name.size()), -1, 0);
  // With no issuer the certificate names itself as issuer.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  add_extension(cert, signer, NID_subject_key_identifier, "hash");
  // Copies the issuer's subject key identifier, so each leaf points at its CA.
  if (issuer) add_extension(cert, signer, NID_authority_key_identifier, "keyid:always");
  (void)issuer_key;
  return cert;
}

}  // namespace

TestCa::TestCa(std::string_view common_name) {
  EVP_PKEY* key = make_key();
  X509* cert = make_cert(common_name, key, nullptr, nullptr);
  // Basic constraints and key usage let this certificate sign others.
  add_extension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  if (!X509_sign(cert, key, EVP_sha256())) die("signing the ca");
  key_ = key;
  cert_ = cert;
  identity_ = {to_pem(cert), to_pem(key)};
}

TestCa::~TestCa() {
  X509_free(static_cast<X509*>(cert_));
  EVP_PKEY_free(static_cast<EVP_PKEY*>(key_));
}

PemIdentity TestCa::issue(std::string_view common_name, bool server) const {
  auto* ca_cert = static_cast<X509*>(cert_);
  auto* ca_key = static_cast<EVP_PKEY*>(key_);
  EVP_PKEY* key = make_key();
  X509* cert = make_cert(common_name, key, ca_cert, ca_key);
  add_extension(cert, ca_cert, NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert, ca_cert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  if (server) {
    add_extension(cert, ca_cert, NID_ext_key_usage, "serverAuth");
    add_extension(cert, ca_cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
  } else {
    add_extension(cert, ca_cert, NID_ext_key_usage, "clientAuth");
  }
  if (!X509_sign(cert, ca_key, EVP_sha256())) die("signing a certificate");
  PemIdentity out{to_pem(cert), to_pem(key)};
  X509_free(cert);
  EVP_PKEY_free(key);
  return out;
}

PemIdentity TestCa::issue_server(std::string_view common_name) const { return issue(common_name, true); }
PemIdentity TestCa::issue_client(std::string_view common_name) const { return issue(common_name, false); }

TestPki::TestPki() = default;

}  // namespace mvd::test
