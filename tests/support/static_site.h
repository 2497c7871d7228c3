#pragma once
// A small HTTP/1.1 site for browser tests: serves fixed pages on a loopback address and
// an ephemeral port, from a thread of its own, echoes WebSocket messages on any path, and
// records every request it receives, so that a test can prove which requests arrived and
// which never did.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace mvd::test {

struct StaticResponse {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::map<std::string, std::string> headers;  // e.g. Location for a redirect
  std::chrono::milliseconds delay{0};          // before the response is sent
};

class StaticSite {
 public:
  // `address` is a loopback address such as 127.0.0.1 or 127.0.0.2.
  explicit StaticSite(std::string address = "127.0.0.1");
  ~StaticSite();
  StaticSite(const StaticSite&) = delete;
  StaticSite& operator=(const StaticSite&) = delete;

  // Thread-safe; a path without a page answers 404.
  void page(std::string path, StaticResponse response);
  void page(std::string path, std::string html) { page(std::move(path), StaticResponse{200, "text/html; charset=utf-8", std::move(html)}); }

  std::string origin() const;  // http://{address}:{port}
  std::string url(const std::string& path) const { return origin() + path; }
  unsigned short port() const { return port_; }
  const std::string& address() const { return address_; }

  // The request targets received so far, in order of arrival.
  std::vector<std::string> requests() const;
  bool received(const std::string& target) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string address_;
  unsigned short port_ = 0;
};

}  // namespace mvd::test
