/*
 * Two separate ways to read lines from one buffered descriptor. next() appends 4 KiB reads to
 * buffer_ and erases each line as it returns it, with invalid UTF-8 replaced. read_line() keeps
 * consumed bytes before head_, grows the buffer by up to 64 KiB per fill(), and uses scanned_ so
 * each byte is searched only once. next() does not use head_, scanned_ or skipping_.
 */
#include "base/process/line_reader.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/utf8.h"

namespace mvd::base {

namespace {
constexpr std::size_t kReadChunk = 4096;
constexpr std::size_t kBoundedChunk = 64 * 1024;

std::string finish_line(std::string_view raw) {
  // Only one trailing carriage return is dropped, so "a\r\r" gives "a\r".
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
    // Cancellation is rethrown. Any other error, including end of file, keeps the bytes read and
    // marks the stream ended, so buffered text is still returned.
    if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
    buffer_.append(chunk, got);
    if (error) ended_ = true;
  }
}

Awaitable<bool> LineReader::fill() {
  if (ended_) co_return false;
  // Consumed bytes are dropped only once they are most of the buffer, so that many short
  // lines in one read do not each move the rest.
  if (head_ > 0 && head_ * 2 >= buffer_.size()) {
    buffer_.erase(0, head_);
    head_ = 0;
  }
  const auto old_size = buffer_.size();
  // The buffer grows first so the read lands right after the unread bytes. Its size is cut back to
  // what arrived once the read returns.
  buffer_.resize(old_size + kBoundedChunk);
  auto [error, got] = co_await stream_.async_read_some(asio::buffer(buffer_.data() + old_size, kBoundedChunk),
                                                       asio::as_tuple(asio::use_awaitable));
  buffer_.resize(old_size + got);
  if (error == asio::error::operation_aborted) throw boost::system::system_error(error);
  if (error) ended_ = true;
  // A read that both delivered bytes and hit the end gives true, so those bytes are scanned before
  // the next call reports false.
  co_return got > 0 || !ended_;
}

Awaitable<LineRead> LineReader::read_line(std::size_t limit) {
  for (;;) {
    const std::string_view unread = std::string_view(buffer_).substr(head_);
    // The search starts after the scanned_ bytes, which are already known to hold no line feed.
    const auto newline = unread.find('\n', scanned_);
    if (skipping_) {
      if (newline != std::string_view::npos) {
        head_ += newline + 1;
        scanned_ = 0;
        skipping_ = false;
        continue;
      }
      // While skipping, bytes without a line feed are dropped at once, so an overlong line is
      // never held.
      buffer_.clear();
      head_ = scanned_ = 0;
    } else if (newline != std::string_view::npos) {
      auto line = unread.substr(0, newline);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // The limit is checked after the carriage return is removed. With limit 3, "abc\r\n" is a
      // line and "abcd\n" is too_long.
      if (line.size() > limit) {
        head_ += newline + 1;
        scanned_ = 0;
        co_return LineRead{LineRead::Kind::too_long, std::string(line.substr(0, kTooLongPrefix))};
      }
      LineRead out{LineRead::Kind::line, std::string(line)};
      head_ += newline + 1;
      scanned_ = 0;
      co_return out;
    } else if (unread.size() > limit + 1) {  // room for a carriage return before the line feed
      LineRead out{LineRead::Kind::too_long, std::string(unread.substr(0, kTooLongPrefix))};
      buffer_.clear();
      head_ = scanned_ = 0;
      skipping_ = true;
      co_return out;
    } else {
      scanned_ = unread.size();
    }
    const bool filled = co_await fill();
    if (!filled) {
      const std::string_view rest = std::string_view(buffer_).substr(head_);
      // At the end, the tail of a skipped line is dropped, and an empty rest gives the default
      // kind, ended.
      if (skipping_ || rest.empty()) co_return LineRead{};
      LineRead out{LineRead::Kind::line, std::string(rest)};
      if (!out.text.empty() && out.text.back() == '\r') out.text.pop_back();
      buffer_.clear();
      head_ = scanned_ = 0;
      co_return out;
    }
  }
}

}  // namespace mvd::base
