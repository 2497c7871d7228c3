/*
 * Runs the runner's side of a desktop worker. start launches the worker's standard-error reader,
 * the request writer and the reply reader as detached tasks, then greets the worker with hello
 * within a time limit. call numbers each operation, registers a reply slot in the Shared pending
 * table and queues the request; the writer sends it as a JSON line, and the reader completes the
 * slot whose id the answer carries. When either the writer or the reader stops, it clears Shared's
 * alive flag, and every later call fails as stopped. Letting go of the client or destroying it
 * closes the request channel and waits up to the release grace for the worker to exit.
 */
#include "desktop/client.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <charconv>
#include <cmath>

#include "base/async/deadline.h"
#include "base/async/pending_replies.h"
#include "base/async/task.h"
#include "base/log.h"
#include "base/process/line_reader.h"
#include "base/text.h"
#include "base/utf8.h"
#include "desktop/response.h"
#include "platform/desktop/desktop.h"

// The process environment, which spawn filters into the worker's environment.
extern char** environ;

namespace mvd::desktop {

namespace asio = boost::asio;

namespace {

// The client's own warnings are logged here; lines the worker writes to its standard error go to
// the second target.
constexpr std::string_view kLogTarget = "mvd_desktop::client";
constexpr std::string_view kWorkerLogTarget = "desktop_worker";

// The id at the start of an answer line ({"id":N…), which the worker always writes
// first; read from the beginning of an answer too long to be parsed.
std::optional<std::uint64_t> leading_id(std::string_view text) {
  auto skip_space = [&text] {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  };
  auto expect = [&text, &skip_space](std::string_view word) {
    skip_space();
    if (!text.starts_with(word)) return false;
    text.remove_prefix(word.size());
    return true;
  };
  // "id" must be the first key, with spaces allowed around the tokens: "{ \"id\" : 42, ..." gives
  // 42. An id beyond the uint64 range, or any other first key, gives none.
  if (!expect("{") || !expect("\"id\"") || !expect(":")) return std::nullopt;
  skip_space();
  std::uint64_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  return id;
}

}  // namespace

// State shared by the client and its writer and reader tasks. It is held through a shared_ptr, so
// those tasks can outlive the client.
struct DesktopClient::Shared {
  base::PendingReplies<DesktopResult<base::Json>> pending;
  std::atomic<bool> alive{true};
};

namespace {

// Writes the requests in queue order, one line each. It ends when the channel closes or a write
// fails, then marks the client dead and closes the queue so later sends fail.
base::Awaitable<void> run_request_writer(base::Fd stream, base::Receiver<Request> queue,
                                         std::shared_ptr<DesktopClient::Shared> shared) {
  asio::posix::stream_descriptor out(co_await asio::this_coro::executor, stream.release());
  for (;;) {
    auto request = co_await queue.recv();
    if (!request) break;
    auto line = write_request_json(*request);
    line.push_back('\n');
    auto [error, written] = co_await asio::async_write(out, asio::buffer(line), asio::as_tuple(asio::use_awaitable));
    if (error) break;
  }
  shared->alive.store(false);
  queue.close();
}

base::Awaitable<void> run_reply_reader(base::Fd stream, std::shared_ptr<DesktopClient::Shared> shared) {
  base::LineReader reader(co_await asio::this_coro::executor, std::move(stream));
  for (;;) {
    auto read = co_await reader.read_line(kMaxAnswerLine);
    if (read.kind == base::LineRead::Kind::ended) break;
    if (read.kind == base::LineRead::Kind::too_long) {
      base::log::warn(kLogTarget, fmt::format("desktop worker: unreadable answer: longer than {} bytes", kMaxAnswerLine));
      // Its call would otherwise wait for an answer that never comes.
      if (auto id = leading_id(read.text)) {
        shared->pending.complete(*id, DesktopError::worker(fmt::format("the answer is longer than {} bytes", kMaxAnswerLine)));
      }
      continue;
    }
    // Invalid UTF-8 ends the reader entirely. An answer that is valid text but cannot be decoded
    // is only logged, and its call keeps waiting.
    if (!base::is_valid_utf8(read.text)) break;
    auto response = decode_response(read.text);
    if (!response) {
      base::log::warn(kLogTarget, "desktop worker: unreadable answer: " + response.error().message);
      continue;
    }
    const auto id = response->id;
    // A failure the worker reported and a plain value both complete the slot registered under the
    // answer's id.
    auto outcome = outcome_of(std::move(*response));
    if (outcome.failure) {
      shared->pending.complete(id, DesktopError::failed(std::move(*outcome.failure)));
    } else {
      shared->pending.complete(id, std::move(outcome.value));
    }
  }
  // Alive is cleared first, so a call that starts now fails before it registers.
  shared->alive.store(false);
  shared->pending.close();
}

}  // namespace

// The output looks like Worker("x") or Failed(Fail { message: "y" }); the doubled braces are
// literal braces.
std::string DesktopError::debug() const {
  if (kind == Kind::Worker) return fmt::format("Worker({})", base::quoted(text));
  return fmt::format("Failed({} {{ message: {} }})", failure.kind == FailureKind::fail ? "Fail" : "Error",
                     base::quoted(failure.message));
}

base::Awaitable<void> run_worker_stderr_reader(base::Fd stream, std::shared_ptr<std::atomic<bool>> stop_flag) {
  base::LineReader reader(co_await asio::this_coro::executor, std::move(stream));
  for (;;) {
    auto read = co_await reader.read_line(kMaxWorkerLogLine);
    if (read.kind == base::LineRead::Kind::ended) break;
    // Invalid UTF-8 in a complete line ends the reader. In a line cut at the limit, a multibyte
    // character may have been split, so the text is repaired and logged.
    if (!base::is_valid_utf8(read.text)) {
      if (read.kind == base::LineRead::Kind::line) break;
      read.text = base::make_valid_utf8(read.text);
    }
    if (read.kind == base::LineRead::Kind::too_long) {
      // A line that was cut short is logged with an ellipsis and is never compared with the
      // stop-sharing line.
      base::log::info(kWorkerLogTarget, read.text + "…");
      continue;
    }
    // Only a complete line exactly equal to kStopSharingLine sets the flag, and that line is still
    // logged.
    if (stop_flag && read.text == kStopSharingLine) stop_flag->store(true);
    base::log::info(kWorkerLogTarget, read.text);
  }
}

// A prefixed variable other than the two allowed ones is dropped, while ordinary variables such as
// PATH pass. Entries without "=" are skipped, and for a repeated name the first entry wins,
// because emplace keeps an existing key.
std::map<std::string, std::string> worker_environment(char** environment) {
  std::map<std::string, std::string> out;
  for (char** entry = environment; entry && *entry; ++entry) {
    std::string_view text(*entry);
    const auto eq = text.find('=');
    if (eq == std::string_view::npos) continue;
    const auto name = text.substr(0, eq);
    if (name.starts_with("MAROVINDALE_") && name != "MAROVINDALE_LOG" &&
        name != platform::desktop::kTrayControlVariable)
      continue;
    out.emplace(std::string(name), std::string(text.substr(eq + 1)));
  }
  return out;
}

// Without a stop flag from the caller, the client gets a private one that nothing shown ever sets,
// so stop_requested then stays false.
DesktopClient::DesktopClient(base::Executor executor, std::shared_ptr<Shared> shared, base::Sender<Request> requests,
                             base::Child process, std::shared_ptr<std::atomic<bool>> stop_flag)
    : executor_(std::move(executor)),
      shared_(std::move(shared)),
      requests_(std::move(requests)),
      process_(std::move(process)),
      stop_requested_(stop_flag ? std::move(stop_flag) : std::make_shared<std::atomic<bool>>(false)) {}

// Dropping the sender ends the writer's queue, which closes the worker's input. The wait runs
// detached on the executor, so the destructor does not block.
DesktopClient::~DesktopClient() {
  requests_.reset();
  if (process_.pid() < 0) return;
  // The worker closes its app once its input ends; it is killed if it takes too long.
  auto reap = [](base::Child process, std::chrono::steady_clock::duration grace) -> base::Awaitable<void> {
    auto exiting = base::with_timeout(process.wait(), grace);
    (void)co_await std::move(exiting);
  };
  base::spawn_detached(executor_, reap(std::move(process_), release_grace_));
}

// Unlike the destructor, this waits in the caller's task and clears alive at once, so calls made
// afterwards fail as stopped without queuing.
base::Awaitable<void> DesktopClient::let_go() {
  requests_.reset();
  shared_->alive.store(false);
  if (process_.pid() < 0) co_return;
  auto process = std::move(process_);
  auto exiting = base::with_timeout(process.wait(), release_grace_);
  (void)co_await std::move(exiting);
}

bool DesktopClient::is_alive() const { return shared_->alive.load(); }

bool DesktopClient::stop_requested() const { return stop_requested_->load(); }

base::Awaitable<DesktopResult<base::Json>> DesktopClient::call(Op op) {
  if (!shared_->alive.load()) co_return DesktopError::stopped();
  // The worker would refuse such a line and answer it under id 0, which no call waits for.
  if (const auto* point = std::get_if<op::ClickAt>(&op); point && !(std::isfinite(point->x) && std::isfinite(point->y)))
    co_return DesktopError::worker("click_at needs finite x and y");
  // Ids start at 1 and only grow, so no call ever waits under id 0.
  const auto id = id_counter_.fetch_add(1);
  auto slot = shared_->pending.add(id, executor_);
  if (!slot) co_return DesktopError::stopped();
  // If the channel is closed, the slot is removed again so the pending table keeps no orphan
  // entry.
  if (!requests_.send(Request{id, std::move(op)})) {
    shared_->pending.remove(id);
    co_return DesktopError::stopped();
  }
  auto reply = co_await slot->recv();
  // A slot that yields nothing, as when the reader has closed the table, is reported as stopped.
  if (!reply) co_return DesktopError::stopped();
  co_return std::move(*reply);
}

base::Awaitable<DesktopResult<Hello>> DesktopClient::hello() { return request(op::Hello{}, &hello_from_value); }

base::Awaitable<DesktopResult<std::vector<Window>>> DesktopClient::windows() {
  return request(op::Windows{}, &windows_from_value);
}

base::Awaitable<DesktopResult<std::shared_ptr<DesktopClient>>> DesktopClient::start(
    base::Child process, std::shared_ptr<std::atomic<bool>> stop_flag, ClientOptions options) {
  // Writing to the pipe of an exited worker then gives the writer an error that ends it, instead
  // of a signal that ends the process.
  base::ignore_broken_pipe_signal();
  auto executor = co_await asio::this_coro::executor;
  auto shared = std::make_shared<Shared>();
  auto [requests, queue] = base::make_channel<Request>(executor);
  // The tasks start before the greeting, because hello itself travels through the writer and the
  // reader.
  base::spawn_detached(executor, run_worker_stderr_reader(std::move(process.stderr_pipe), stop_flag));
  base::spawn_detached(executor, run_request_writer(std::move(process.stdin_pipe), std::move(queue), shared));
  base::spawn_detached(executor, run_reply_reader(std::move(process.stdout_pipe), shared));
  // Built with new because the constructor is private.
  std::shared_ptr<DesktopClient> client(
      new DesktopClient(executor, std::move(shared), std::move(requests), std::move(process), std::move(stop_flag)));
  client->release_grace_ = options.release_grace;

  auto fail = [&client](DesktopError error) -> DesktopResult<std::shared_ptr<DesktopClient>> {
    // A worker that failed its greeting is ended at once, not given time to close an app.
    client->process_.kill();
    client.reset();
    return error;
  };
  // A timeout, an error from the worker and a protocol mismatch all go through fail, which kills
  // the worker without the release grace.
  auto greeting = base::with_timeout(client->hello(), options.greeting_limit);
  auto greeted = co_await std::move(greeting);
  if (!greeted) co_return fail(DesktopError::worker("the worker did not answer"));
  if (!*greeted) co_return fail(std::move(*greeted).error());
  // Any protocol other than kProtocolVersion is refused, whether higher or lower.
  if (greeted->value().protocol != kProtocolVersion)
    co_return fail(DesktopError::worker(fmt::format("the worker speaks protocol {}, this binary {}",
                                                    greeted->value().protocol, kProtocolVersion)));
  client->hello_ = std::move(greeted->value());
  co_return client;
}

base::Awaitable<DesktopResult<std::shared_ptr<DesktopClient>>> DesktopClient::spawn(const std::string& program,
                                                                                    bool paired,
                                                                                    ClientOptions options) {
  base::ChildOptions child;
  child.program = program;
  child.args = {"desktop-worker"};
  if (paired) child.args.push_back("--paired");
  child.stdin_mode = child.stdout_mode = child.stderr_mode = base::Stdio::Pipe;
  // The worker's whole environment is replaced by the filtered copy, not merged with the runner's.
  child.clear_env = true;
  child.env = worker_environment(environ);
  auto started = base::Child::spawn(child);
  if (!started)
    co_return DesktopError::worker(fmt::format("starting {}: {}", base::make_valid_utf8(program), started.error().message));
  // spawn always supplies a stop flag, so a stop-sharing line from a worker it started is always
  // recorded.
  auto stop_flag = std::make_shared<std::atomic<bool>>(false);
  co_return co_await start(std::move(*started), stop_flag, options);
}

}  // namespace mvd::desktop
