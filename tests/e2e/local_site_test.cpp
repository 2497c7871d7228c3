// The static site the whole-program tests and the demo serve their pages from.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "support/folder_site.h"

namespace mvd::test {
namespace {

namespace http = boost::beast::http;

struct Reply {
  unsigned status = 0;
  std::string type;
  std::string body;
};

Reply request(unsigned short port, http::verb verb, const std::string& target) {
  boost::asio::io_context context;
  boost::asio::ip::tcp::socket socket(context);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  http::request<http::empty_body> req(verb, target, 11);
  req.set(http::field::host, "127.0.0.1");
  req.keep_alive(false);
  http::write(socket, req);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A reply to HEAD may carry a Content-Length but never a body; without skip, the parser would
  // wait for those bytes.
  parser.skip(verb == http::verb::head);
  http::read(socket, buffer, parser);
  auto res = parser.release();
  return {res.result_int(), std::string(res[http::field::content_type]), res.body()};
}

// resolve_folder_path drops the query and fragment, collapses "//" and ".", and decodes %20. It
// returns an empty path for anything that climbs above the root, even through %2e%2e or
// backslashes, and for a NUL byte, a malformed escape or a target not starting with "/".
TEST(FolderSite, ResolvesOnlyPathsInsideTheFolder) {
  struct Case {
    std::string target;
    std::string want;  // below the root, or "" when refused
  };
  const Case cases[] = {
      {"/", "/root"},
      {"/index.html?name=Ada#top", "/root/index.html"},
      {"/a/b.css", "/root/a/b.css"},
      {"/a//./b.css", "/root/a/b.css"},
      {"/sp%20ace.html", "/root/sp ace.html"},
      {"/../etc/passwd", ""},
      {"/a/%2e%2e/%2e%2e/x", ""},
      {"/a\\..\\x", ""},
      {"/nul%00.html", ""},
      {"/bad%2", ""},
      {"/bad%zz", ""},
      {"relative", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_folder_path("/root", c.target).string(), c.want) << c.target;
}

TEST(FolderSite, ServesTheExampleSite) {
  FolderSite site(std::filesystem::path(MVD_SOURCE_DIR) / "examples" / "site");
  // url puts the path after the listening port on 127.0.0.1.
  EXPECT_EQ(site.url("/x"), "http://127.0.0.1:" + std::to_string(site.port()) + "/x");

  auto index = request(site.port(), http::verb::get, "/");
  EXPECT_EQ(index.status, 200u);
  EXPECT_EQ(index.type, "text/html; charset=utf-8");
  EXPECT_NE(index.body.find("Join the newsletter"), std::string::npos);

  // The query string does not change which file is served.
  auto css = request(site.port(), http::verb::get, "/style.css?v=1");
  EXPECT_EQ(css.status, 200u);
  EXPECT_EQ(css.type, "text/css; charset=utf-8");

  auto head = request(site.port(), http::verb::head, "/welcome.html");
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.body, "");

  EXPECT_EQ(request(site.port(), http::verb::get, "/missing.html").status, 404u);
  // A target the folder cannot resolve is a bad request (400), not a missing file (404); POST is
  // refused with 405.
  EXPECT_EQ(request(site.port(), http::verb::get, "/../CMakeLists.txt").status, 400u);
  EXPECT_EQ(request(site.port(), http::verb::post, "/").status, 405u);
}

}  // namespace
}  // namespace mvd::test
