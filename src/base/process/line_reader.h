#pragma once
// Reads a pipe as text lines without blocking a thread. A line ends at a line feed,
// removed with a carriage return before it; invalid UTF-8 is replaced, never treated as
// the end, because a child blocks once its pipe fills up and nobody reads it.

#include <boost/asio/posix/stream_descriptor.hpp>
#include <optional>
#include <string>

#include "base/async/runtime.h"
#include "base/process/fd.h"

namespace mvd::base {

// One line of a bounded read: its bytes as they came (not checked as UTF-8), the first
// bytes of a line that passed the limit (the rest of it is skipped), or the end.
struct LineRead {
  enum class Kind { line, too_long, ended };
  Kind kind = Kind::ended;
  std::string text;
};

class LineReader {
 public:
  LineReader(Executor executor, Fd fd);

  // The next line, or nullopt at the end of the stream or a read error (a last line
  // without a line feed is still given).
  Awaitable<std::optional<std::string>> next();

  // The next line of at most `limit` bytes (terminator not counted), with a carriage
  // return before the line feed removed. A longer line is reported once, with its first
  // kTooLongPrefix bytes, and skipped without being held in memory.
  Awaitable<LineRead> read_line(std::size_t limit);
  static constexpr std::size_t kTooLongPrefix = 256;

 private:
  // Reads more into the buffer; false at the end of the stream or a read error.
  Awaitable<bool> fill();

  asio::posix::stream_descriptor stream_;
  std::string buffer_;
  std::size_t head_ = 0;     // read_line: where the unread part of the buffer begins
  std::size_t scanned_ = 0;  // read_line: bytes after head_ known to hold no line feed
  bool skipping_ = false;    // read_line: inside a line that passed the limit
  bool ended_ = false;
};

}  // namespace mvd::base
