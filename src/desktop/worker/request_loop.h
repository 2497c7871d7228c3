#pragma once
// The desktop worker process: one request per line on standard input, one answer per
// line on standard output, in order and one at a time; log lines and the tray's
// stop-sharing line on standard error. Ends when its input ends, closing the open app.

#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "base/result.h"
#include "desktop/records.h"
#include "desktop/request.h"
#include "desktop/response.h"
#include "desktop/worker/worker.h"

namespace mvd::desktop::worker {

struct WorkerOptions {
  bool paired = false;
  std::string version;  // the program's version text, for the greeting
};
Hello hello_facts(Worker& worker, const std::string& version);

// One request carried out; the answer's value or failure.
Response handle_request(Worker& worker, const Request& request);
// The answer to a line, or nothing for a blank line.
std::optional<Response> answer_line(Worker& worker, std::string_view line, const std::string& version);

enum class LineRead { line, too_long, end };
// The next request line without its line end ("\n", or "\r\n"). A line longer than
// kMaxRequestLine is passed over without being kept (too_long); a last line without a
// line end counts as a line.
LineRead read_request_line(std::istream& in, std::string& line);

// The worker on the given streams and desktop; `err_line` writes one line to standard
// error. Returns the exit status: 0 after the input ended, 1 when the desktop's
// accessibility cannot be set up.
int serve_desktop(const WorkerOptions& options, pd::Desktop& desktop, std::istream& in, std::ostream& out,
                  const std::function<void(std::string_view)>& err_line);
// The worker on the process's standard streams and the desktop opened for it; a desktop
// that could not be opened ends it at once with status 1, saying why.
int run_desktop_worker(const WorkerOptions& options, base::Result<std::unique_ptr<pd::Desktop>> desktop);
// The worker on the process's standard streams and this session's desktop.
int run_desktop_worker(const WorkerOptions& options);

}  // namespace mvd::desktop::worker
