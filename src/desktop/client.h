#pragma once
// The runner's side of one desktop worker: it greets the worker, numbers requests, writes
// them as lines on the worker's standard input and matches the answer lines on its
// standard output to the waiting calls by id, so any number of tasks may call at once.
// Three tasks serve a client: the request writer, the reply reader and the reader of the
// worker's standard error, whose lines are logged under the target "desktop_worker".
//
// A started worker is its client: `WorkerSession` is the same type. The client owns the
// worker process. Letting go of it closes the worker's input and gives the worker a few
// seconds to close its app and exit before it is killed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/async/channel.h"
#include "base/async/runtime.h"
#include "base/json.h"
#include "base/process/child.h"
#include "base/result.h"
#include "desktop/desktop_error.h"
#include "desktop/records.h"
#include "desktop/request.h"

namespace mvd::desktop {

inline constexpr std::chrono::seconds kGreetingLimit{20};
// How long a worker that was let go may take to close its app and exit.
inline constexpr std::chrono::seconds kReleaseGrace{5};
// A standard-error line longer than this is logged cut short.
inline constexpr std::size_t kMaxWorkerLogLine = 64 * 1024;

struct ClientOptions {
  std::chrono::steady_clock::duration greeting_limit = kGreetingLimit;
  std::chrono::steady_clock::duration release_grace = kReleaseGrace;
};

class DesktopClient {
 public:
  struct Shared;

  // Starts a worker in the runner's own session: `program` with "desktop-worker" (and
  // "--paired"), its environment the runner's without its MAROVINDALE_ variables (but
  // MAROVINDALE_LOG), and greets it. Start errors: "starting {program}: {os error}".
  static base::Awaitable<DesktopResult<std::shared_ptr<DesktopClient>>> spawn(const std::string& program, bool paired,
                                                                              ClientOptions options = {});

  // Takes a started worker (its three standard streams piped) and greets it. The stop
  // flag, when given, is set once the worker writes the stop-sharing line. On every
  // failure the worker is killed before the error is returned.
  static base::Awaitable<DesktopResult<std::shared_ptr<DesktopClient>>> start(
      base::Child process, std::shared_ptr<std::atomic<bool>> stop_flag, ClientOptions options = {});

  DesktopClient(const DesktopClient&) = delete;
  DesktopClient& operator=(const DesktopClient&) = delete;
  ~DesktopClient();

  // Sends one operation and waits for its answer's value (null when it carries none).
  // No time limit of its own: callers bound it.
  base::Awaitable<DesktopResult<base::Json>> call(Op op);
  // The answer read into a record; an answer the reader refuses is "unexpected answer: {}".
  template <class T>
  base::Awaitable<DesktopResult<T>> request(Op op, base::Result<T> (*reader)(const base::Json&)) {
    MVD_CO_TRY_LET(value, co_await call(std::move(op)));
    auto record = reader(value);
    if (!record) co_return DesktopError::unexpected(record.error());
    co_return std::move(*record);
  }
  base::Awaitable<DesktopResult<Hello>> hello();
  base::Awaitable<DesktopResult<std::vector<Window>>> windows();

  // Until the worker's input or output has ended; a client whose worker is gone stays so.
  bool is_alive() const;
  bool stop_requested() const;
  // What the worker answered to the greeting.
  const Hello& greeting() const { return hello_; }

  // Lets go of the worker now and waits for it: its input is closed, and after at most
  // the release grace it is killed. Later calls fail with "the worker has stopped".
  base::Awaitable<void> let_go();

 private:
  DesktopClient(base::Executor executor, std::shared_ptr<Shared> shared, base::Sender<Request> requests,
                base::Child process, std::shared_ptr<std::atomic<bool>> stop_flag);

  base::Executor executor_;
  std::shared_ptr<Shared> shared_;
  base::Sender<Request> requests_;
  base::Child process_;
  std::shared_ptr<std::atomic<bool>> stop_requested_;
  std::atomic<std::uint64_t> id_counter_{1};
  std::chrono::steady_clock::duration release_grace_ = kReleaseGrace;
  Hello hello_;
};

using WorkerSession = DesktopClient;

// Logs each line of a worker's standard error under "desktop_worker" and sets the stop
// flag (when there is one) on the stop-sharing line. Ends with the stream.
base::Awaitable<void> run_worker_stderr_reader(base::Fd stream, std::shared_ptr<std::atomic<bool>> stop_flag);

// The environment a worker is given: the runner's, without the MAROVINDALE_ variables
// that carry secrets and tokens; MAROVINDALE_LOG and the headless tray's control (a test
// facility) pass.
std::map<std::string, std::string> worker_environment(char** environment);

}  // namespace mvd::desktop
