/*
 * Escapes CR and LF in log text, so each log call writes exactly one line.
 */
#include "desktop/worker/worker.h"

namespace mvd::desktop::worker {

std::string one_line(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

void Worker::log(std::string_view line) { log_(one_line(line)); }

}  // namespace mvd::desktop::worker
