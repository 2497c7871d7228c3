#include "support/folder_site.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <thread>

namespace mvd::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string media_type_of(const std::filesystem::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},         {".txt", "text/plain; charset=utf-8"},
      {".png", "image/png"},                 {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},               {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
  };
  // The lookup matches the extension exactly, dot included, so ".PNG" or a file with no extension
  // gets "application/octet-stream".
  auto it = kTypes.find(file.extension().string());
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // -1 marks a character that is not a hex digit; callers reject the escape on it.
  return -1;
}

// Percent-decodes a path; nothing for a broken escape or an encoded NUL.
std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // An escape needs two characters after '%': "/a%4" has '%' at i=2 in a string of 4, and 4 >= 4
    // rejects it.
    if (i + 2 >= text.size()) return std::nullopt;
    int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
    // "%00" is refused so no NUL reaches a file name.
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace

std::filesystem::path resolve_folder_path(const std::filesystem::path& root, const std::string& target) {
  std::string_view path(target);
  // Query and fragment are cut before decoding, so an encoded "%3F" stays part of the name.
  path = path.substr(0, path.find_first_of("?#"));
  if (!path.starts_with('/')) return {};
  // Decoding comes before the segment split, so "%2e%2e" becomes ".." and is refused, and "%2F"
  // acts as a slash.
  auto decoded = percent_decoded(path);
  if (!decoded || decoded->find('\\') != std::string::npos) return {};
  std::filesystem::path file = root;
  std::string_view rest(*decoded);
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    // Empty and "." segments are skipped: "/a//./b%20c?x=1" gives root/a/"b c", and "/" gives root
    // itself.
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") return {};
    file /= std::string(segment);
  }
  return file;
}

struct FolderSite::Impl {
  std::filesystem::path root;
  asio::io_context context;
  tcp::acceptor acceptor{context};
  std::thread thread;

  http::response<http::string_body> answer(const http::request<http::string_body>& request) {
    http::response<http::string_body> response;
    response.version(request.version());
    response.keep_alive(request.keep_alive());
    response.set(http::field::cache_control, "no-store");
    auto reply = [&](http::status status, std::string type, std::string body) {
      response.result(status);
      response.set(http::field::content_type, type);
      auto size = body.size();
      // The size is taken before the body moves, so HEAD reports the Content-Length a GET would
      // get while sending no body.
      if (request.method() != http::verb::head) response.body() = std::move(body);
      response.content_length(size);
      return response;
    };
    if (request.method() != http::verb::get && request.method() != http::verb::head)
      return reply(http::status::method_not_allowed, "text/plain; charset=utf-8", "method not allowed\n");
    auto file = resolve_folder_path(root, std::string(request.target()));
    if (file.empty()) return reply(http::status::bad_request, "text/plain; charset=utf-8", "bad path\n");
    std::error_code ec;
    // A folder serves its index.html; when that is absent the check below answers not found.
    if (std::filesystem::is_directory(file, ec)) file /= "index.html";
    std::ifstream in(file, std::ios::binary);
    if (!std::filesystem::is_regular_file(file, ec) || !in)
      return reply(http::status::not_found, "text/plain; charset=utf-8", "not found\n");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return reply(http::status::ok, media_type_of(file), std::move(bytes));
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    beast::flat_buffer buffer;
    // The buffer lives across requests, keeping bytes already read that belong to the next request
    // on the connection.
    for (;;) {
      http::request<http::string_body> request;
      auto [read_error, read_bytes] =
          co_await http::async_read(socket, buffer, request, asio::as_tuple(asio::use_awaitable));
      if (read_error) break;
      auto response = answer(request);
      bool keep = response.keep_alive();
      auto [write_error, written] =
          co_await http::async_write(socket, response, asio::as_tuple(asio::use_awaitable));
      // The loop ends on a read error, which includes the client closing, on a write error, or
      // when the request did not ask to keep the connection.
      if (write_error || !keep) break;
    }
    beast::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
      if (error) {
        // An error while the acceptor is still open only drops that connection; the loop keeps
        // accepting.
        if (!acceptor.is_open()) co_return;
        continue;
      }
      asio::co_spawn(context, serve(std::move(socket)), asio::detached);
    }
  }
};

FolderSite::FolderSite(std::filesystem::path root) : impl_(std::make_unique<Impl>()) {
  impl_->root = std::move(root);
  // Port 0 lets the system choose; the chosen port is only known after bind, so it is read from
  // the local endpoint.
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  asio::co_spawn(impl_->context, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->context.run(); });
}

FolderSite::~FolderSite() {
  // Stopping makes run return and leaves unfinished coroutines; the join must come before impl_ is
  // freed, since the thread uses it.
  impl_->context.stop();
  impl_->thread.join();
}

std::string FolderSite::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace mvd::test
