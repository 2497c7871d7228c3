#include "base/process/line_reader.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/utf8.h"

namespace mvd::base {

namespace {
constexpr std::size_t kReadChunk = 4096;

std::string finish_line(std::string_view raw) {
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  return make_valid_utf8(raw);
}
}  // namespace

LineReader::LineReader(Executor executor, Fd fd) : stream_(std::move(executor), fd.release()) {}

Awaitable<std::optional<std::string>> LineReader::next() {
  for (;;) {
    auto newline = buffer_.find('\n');
    if (newline != std::string::npos) {
      auto line = finish_line(std::string_view(buffer_).substr(0, newline));
      buffer_.erase(0, newline + 1);
      co_return line;
    }
    if (ended_) {
      if (buffer_.empty()) co_return std::nullopt;
      auto line = finish_line(buffer_);
      buffer_.clear();
      co_return line;
    }
    char chunk[kReadChunk];
    auto [error, got] =
        co_await stream_.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
    buffer_.append(chunk, got);
    if (error) ended_ = true;
  }
}

}  // namespace mvd::base
