/*
 * Runs the desktop worker client against the program fake_worker gives for each scenario name. The
 * tests cover start and greeting errors, request ids, concurrent calls, decoding answers, a worker
 * that stops or is let go, starting inside a session, and which environment entries reach the
 * worker. Every coroutine is driven to completion by block_on on a two-thread runtime. spawn and
 * started wrap WorkerSession::spawn with false as its second argument, and started turns a failed
 * start into a test failure plus a null client.
 */
#include "desktop/client.h"

#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <cmath>
#include <thread>

#include "base/async/runtime.h"
#include "desktop/session_start.h"
#include "platform/fake/sessions.h"
#include "support/fake_desktop_worker.h"

namespace mvd::desktop {
namespace {

using namespace std::chrono_literals;
using testing::fake_worker;
using Json = base::Json;
using ClientResult = DesktopResult<std::shared_ptr<DesktopClient>>;

// Blocks until WorkerSession::spawn finishes; the result holds either the client, already past its
// greeting, or the start error.
ClientResult spawn(base::Runtime& rt, const std::string& scenario, ClientOptions options = {}) {
  return rt.block_on(WorkerSession::spawn(fake_worker(scenario), false, options));
}

// Reports a failed start with its debug text and returns null, so each caller still needs
// ASSERT_TRUE(client) before using it.
std::shared_ptr<DesktopClient> started(base::Runtime& rt, const std::string& scenario) {
  auto client = spawn(rt, scenario);
  EXPECT_TRUE(client) << client.error().debug();
  return client ? client.value() : nullptr;
}

// Sets only role and name, leaving every other Query field empty.
Query query(std::optional<std::string> role, std::optional<std::string> name = std::nullopt) {
  Query out;
  out.role = std::move(role);
  out.name = std::move(name);
  return out;
}

// Reduces a start result to "started" or the error's display text, so successes and failures in
// one table compare as plain strings.
std::string display(const ClientResult& result) { return result ? "started" : result.error().display(); }

TEST(WorkerStart, ErrorsOfTheStartAndTheGreeting) {
  base::Runtime rt(2);
  struct Case {
    std::string program;
    std::string want;
    std::chrono::milliseconds limit = kGreetingLimit;
  };
  // The greeting limit is cut short only where the worker never answers.
  const Case cases[] = {
      {"/nope", "desktop worker: starting /nope: No such file or directory (os error 2)"},
      {fake_worker("protocol2"), "desktop worker: the worker speaks protocol 2, this binary 1"},
      {fake_worker("exit"), "desktop worker: the worker has stopped"},
      {fake_worker("hello-fail"), "no interactive desktop"},
      {fake_worker("silent"), "desktop worker: the worker did not answer", 200ms},
      {fake_worker("normal"), "started"},
  };
  // Calls spawn directly because program and limit differ per case; "/nope" names no file, so its
  // error comes from starting the process, before any greeting.
  for (const auto& c : cases) {
    auto result = rt.block_on(WorkerSession::spawn(c.program, false, ClientOptions{c.limit}));
    EXPECT_EQ(display(result), c.want) << c.program;
  }
  // A refusal inside the greeting keeps the worker's own message as display text, while the debug
  // form shows kind Failed wrapping the failure.
  auto failed = spawn(rt, "hello-fail");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, DesktopError::Kind::Failed);
  EXPECT_EQ(failed.error().debug(), "Failed(Error { message: \"no interactive desktop\" })");
}

TEST(WorkerStart, GreetingIsTheFirstRequestAndIdsCountOn) {
  base::Runtime rt(2);
  // The expected answers are the request lines themselves, which shows exactly what the client
  // wrote.
  auto client = started(rt, "echo");
  ASSERT_TRUE(client);
  EXPECT_EQ(client->greeting().protocol, 1u);
  EXPECT_EQ(client->greeting().user, "PC01\\alice");
  // The greeting used id 1, so the first call after it gets id 2.
  auto first = rt.block_on(client->call(op::Click{3, 1}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first.value(), R"({"id":2,"op":"click","element":3,"count":1})");
  auto second = rt.block_on(client->call(op::ReadText{}));
  EXPECT_EQ(second.value(), R"({"id":3,"op":"read_text","element":null})");
  // A point the worker could not read is refused here, without using an id.
  auto refused = rt.block_on(client->call(op::ClickAt{std::nan(""), 1, 1}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "desktop worker: click_at needs finite x and y");
  // Because the refused click_at took no id, snapshot gets 4, right after read_text's 3.
  EXPECT_EQ(rt.block_on(client->call(op::Snapshot{})).value(), R"({"id":4,"op":"snapshot"})");
}

TEST(WorkerClient, ConcurrentCallsGetTheirOwnAnswers) {
  base::Runtime rt(2);
  auto client = started(rt, "reverse");
  ASSERT_TRUE(client);
  using boost::asio::experimental::awaitable_operators::operator&&;
  // Both calls are in flight together through operator&&, yet each result matches its own request:
  // text for read_text, an element with role edit for find. The client therefore has to pair
  // answers with calls by id, not by order of arrival.
  auto both = rt.block_on(client->call(op::ReadText{}) && client->call(op::Find{query("edit")}));
  ASSERT_TRUE(std::get<0>(both));
  ASSERT_TRUE(std::get<1>(both));
  EXPECT_EQ(std::get<0>(both).value(), "whole window");
  EXPECT_EQ(std::get<1>(both).value()["role"], "edit");
}

TEST(WorkerClient, AnswersAndTheirFailures) {
  base::Runtime rt(2);
  auto client = started(rt, "normal");
  ASSERT_TRUE(client);
  // close and a find with no match both answer JSON null, which is a success and not an error.
  EXPECT_EQ(rt.block_on(client->call(op::Close{})).value(), Json(nullptr));
  EXPECT_EQ(rt.block_on(client->call(op::Find{query(std::nullopt, "missing")})).value(), Json(nullptr));
  // A worker's fail answer becomes a Failed DesktopError carrying that Failure, and its display
  // text is just the worker's message.
  auto failed = rt.block_on(client->call(op::Press{"bogus"}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), DesktopError::failed(Failure::fail("unknown key bogus")));
  EXPECT_EQ(failed.error().display(), "unknown key bogus");
  auto windows = rt.block_on(client->windows());
  ASSERT_TRUE(windows);
  ASSERT_EQ(windows->size(), 2u);
  EXPECT_EQ(windows->at(1).title, "Invoice 42");
  // request decodes the answer with the given reader. read_text's string answer cannot become an
  // Element, which gives an unexpected-answer error; the client still stays alive, as checked
  // below.
  auto unexpected = rt.block_on(client->request(op::ReadText{}, &element_from_value));
  ASSERT_FALSE(unexpected);
  EXPECT_EQ(unexpected.error().display(),
            "desktop worker: unexpected answer: invalid type: string \"whole window\", expected struct Element");
  EXPECT_TRUE(client->is_alive()) << "refused answers leave the client alive";
}

TEST(WorkerClient, UnreadableAndStrayAnswersAreDropped) {
  base::Runtime rt(2);
  auto client = started(rt, "noise");
  ASSERT_TRUE(client);
  // Both reads must get the read_text answer. Lines that cannot be parsed, or whose id matches no
  // pending call, are skipped instead of failing the call.
  auto answer = rt.block_on(client->call(op::ReadText{}));
  ASSERT_TRUE(answer) << answer.error().debug();
  EXPECT_EQ(answer.value(), "whole window");
  EXPECT_EQ(rt.block_on(client->call(op::ReadText{})).value(), "whole window");
}

TEST(WorkerClient, AWorkerThatEndsStopsTheClientForGood) {
  base::Runtime rt(2);
  auto client = started(rt, "gone-after-open");
  ASSERT_TRUE(client);
  // open still succeeds here; the worker ends only after answering it.
  EXPECT_TRUE(rt.block_on(client->call(op::Open{"notepad", "test"})));
  // The first call after the worker has ended fails with the stopped error, and is_alive turns
  // false.
  auto after = rt.block_on(client->call(op::Snapshot{}));
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().display(), "desktop worker: the worker has stopped");
  EXPECT_FALSE(client->is_alive());
  // Once stopped, later calls keep returning DesktopError::stopped().
  EXPECT_EQ(rt.block_on(client->call(op::Snapshot{})).error(), DesktopError::stopped());
}

TEST(WorkerClient, StopSharingLineSetsTheFlagOfASpawnedWorkerOnly) {
  base::Runtime rt(2);
  auto spawned = started(rt, "stop-sharing");
  ASSERT_TRUE(spawned);
  // The flag is set by the error-stream reader; a later answer shows the line was read.
  for (int i = 0; i < 500 && !spawned->stop_requested(); ++i) {
    (void)rt.block_on(spawned->call(op::Windows{}));
  }
  // If the flag has not appeared within 500 calls, this check fails rather than the test waiting
  // forever.
  EXPECT_TRUE(spawned->stop_requested());

  // The same scenario started through start_in_session must leave the flag unset, even after 20
  // calls that give its output time to be read.
  auto sessions = std::make_shared<platform::FakeSessions>();
  auto in_session = rt.block_on(start_in_session(*sessions, 5, fake_worker("stop-sharing")));
  ASSERT_TRUE(in_session) << in_session.error().debug();
  for (int i = 0; i < 20; ++i) (void)rt.block_on(in_session.value()->call(op::Windows{}));
  EXPECT_FALSE(in_session.value()->stop_requested());
  // FakeSessions records the session the worker was started in and the arguments it was given.
  EXPECT_EQ(sessions->started_in(), std::vector<std::uint32_t>{5});
  EXPECT_EQ(sessions->last_args(), std::vector<std::string>{"desktop-worker"});

  // After fail_starts, start_in_session returns an error that names the session and carries the
  // platform message.
  sessions->fail_starts("Operation not permitted (os error 1)");
  auto refused = rt.block_on(start_in_session(*sessions, 5, fake_worker("normal")));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "desktop worker: starting the worker in session 5: Operation not permitted (os error 1)");
}

TEST(WorkerClient, LettingGoEndsTheWorker) {
  base::Runtime rt(2);
  // One that ends when its input closes, and one that lingers and is killed.
  for (const auto* scenario : {"normal", "linger"}) {
    // The second ClientOptions field is 100ms here, which keeps the lingering case short.
    auto client = spawn(rt, scenario, ClientOptions{kGreetingLimit, 100ms});
    ASSERT_TRUE(client) << scenario;
    // In both scenarios, once let_go completes the client is no longer alive and further calls
    // fail with stopped.
    rt.block_on(client.value()->let_go());
    EXPECT_FALSE(client.value()->is_alive());
    EXPECT_EQ(rt.block_on(client.value()->call(op::Apps{})).error(), DesktopError::stopped());
  }
}

TEST(WorkerEnvironment, RunnerSecretsStayBehind) {
  std::string entries[] = {"PATH=/bin", "MAROVINDALE_AGENT_TOKEN=mvr_x", "MAROVINDALE_SECRET_PW=p",
                           "MAROVINDALE_LOG=debug", "HOME=/h", "MAROVINDALE_DESKTOP_PASSWORD=x", "odd",
                           "MAROVINDALE_DESKTOP_SCENARIO=/s.json", "MAROVINDALE_DESKTOP_TRAY_CONTROL=/t"};
  // worker_environment reads a null-terminated array of "NAME=value" pointers; the pointers refer
  // into entries, which outlives the call.
  std::vector<char*> environment;
  for (auto& entry : entries) environment.push_back(entry.data());
  environment.push_back(nullptr);
  // Only PATH, HOME, the log level and the tray control entry pass. The token, secret, password
  // and scenario entries are dropped, and so is "odd", which has no '='.
  const std::map<std::string, std::string> want = {
      {"HOME", "/h"}, {"MAROVINDALE_DESKTOP_TRAY_CONTROL", "/t"}, {"MAROVINDALE_LOG", "debug"}, {"PATH", "/bin"}};
  EXPECT_EQ(worker_environment(environment.data()), want);
}

}  // namespace
}  // namespace mvd::desktop
