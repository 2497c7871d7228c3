// The connection's transport: the pipe pair the browser was started with. Messages are
// JSON texts, each ended by a NUL byte, in both directions.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>

#include "browser/cdp/connection.h"

namespace mvd::browser {

namespace asio = boost::asio;
using Stream = asio::posix::stream_descriptor;

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

base::Awaitable<void> run_pipe_writer(std::shared_ptr<Stream> pipe, base::Receiver<std::string> outgoing) {
  static constexpr char kEnd = '\0';
  for (;;) {
    auto message = co_await outgoing.recv();
    if (!message) break;
    std::array<asio::const_buffer, 2> parts = {asio::buffer(*message), asio::buffer(&kEnd, 1)};
    auto [error, written] = co_await asio::async_write(*pipe, parts, asio::as_tuple(asio::use_awaitable));
    if (error) break;
  }
  // Dropping the receiver refuses further commands; queued ones are discarded.
  outgoing.close();
}

base::Awaitable<void> run_pipe_reader(std::shared_ptr<Stream> pipe, CdpConnection connection) {
  std::string pending;
  std::size_t scanned = 0;  // bytes of `pending` known to hold no NUL
  std::array<char, kReadChunk> chunk;
  for (;;) {
    auto [error, read] = co_await pipe->async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    if (error) break;  // the browser ended or closed its end
    pending.append(chunk.data(), read);
    std::size_t start = 0;
    for (auto end = pending.find('\0', scanned); end != std::string::npos; end = pending.find('\0', start)) {
      connection.receive(std::string_view(pending).substr(start, end - start));
      start = end + 1;
    }
    pending.erase(0, start);
    scanned = pending.size();
    // A message without end beyond the limit: the browser is not speaking the protocol.
    if (pending.size() > kCdpMaxMessage) break;
  }
  connection.mark_closed();
}

}  // namespace

CdpConnection CdpConnection::over_pipe(base::Executor executor, base::Fd to_browser, base::Fd from_browser) {
  // A browser that has gone must fail the write, not end the runner.
  base::ignore_broken_pipe_signal();
  auto strand = asio::make_strand(executor);
  auto writer = std::make_shared<Stream>(strand, to_browser.release());
  auto reader = std::make_shared<Stream>(strand, from_browser.release());
  auto [to_writer, outgoing] = base::make_channel<std::string>(strand);
  auto connection = detached(strand, std::move(to_writer));
  asio::co_spawn(strand, run_pipe_writer(std::move(writer), std::move(outgoing)), asio::detached);
  asio::co_spawn(strand, run_pipe_reader(std::move(reader), connection), asio::detached);
  return connection;
}

}  // namespace mvd::browser
