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

class LineReader {
 public:
  LineReader(Executor executor, Fd fd);

  // The next line, or nullopt at the end of the stream or a read error (a last line
  // without a line feed is still given).
  Awaitable<std::optional<std::string>> next();

 private:
  asio::posix::stream_descriptor stream_;
  std::string buffer_;
  bool ended_ = false;
};

}  // namespace mvd::base
