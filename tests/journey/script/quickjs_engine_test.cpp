/*
 * Runs scripts through the embedded QuickJS engine and checks what reaches the runner. run_engine
 * starts run_script_engine on its own thread, because that call blocks. Meanwhile a coroutine on a
 * one-thread runtime receives each request from a channel, records its op, arguments and line, and
 * sends back a reply. A shared RunState feeds the stop token the engine polls, so ending the run
 * interrupts the script. Other tests call the compiler, the stack line parser and the bridge
 * argument parser directly, without a thread.
 */
#include "journey/script/quickjs_engine.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "base/async/runtime.h"
#include "journey/run/run_state.h"
#include "journey/verbs/verbs.h"

namespace mvd::journey {
namespace {

using base::Json;
using namespace std::chrono_literals;

// What one engine run produced: every request in arrival order and the engine's final error, if
// any.
struct EngineRun {
  std::vector<std::pair<std::string, Json>> calls;  // op and its arguments as an array
  // Script line of each request, kept parallel to calls.
  std::vector<std::optional<std::uint32_t>> lines;
  std::optional<ScriptError> error;
};

using Answer = std::function<ScriptReply(const ScriptRequest&)>;

// The engine stops once the run is over, as the runner asks it to.
StopToken stop_when_over(std::shared_ptr<RunState> state) {
  // The lambda holds a shared reference to the state, keeping it alive for as long as the token
  // exists.
  return StopToken([state = std::move(state)] { return state->is_over(); });
}

// Runs the engine thread and serves its requests from a task, answering with `answer`.
EngineRun run_engine(const std::string& script, Answer answer = {}, std::chrono::nanoseconds timeout = 10s,
                     std::shared_ptr<RunState> state = nullptr) {
  // One worker thread serves the coroutine; the engine itself runs on a separate std::thread.
  base::Runtime rt(1);
  // Without a state from the caller, the run gets a fresh one whose time limit is timeout.
  if (!state) state = RunState::make(timeout);
  EngineRun run;
  rt.block_on([&]() -> base::Awaitable<void> {
    auto [sender, receiver] = base::make_channel<ScriptRequest>(co_await boost::asio::this_coro::executor);
    // Captures run, script and state by reference, which is sound because the thread is joined
    // before block_on returns. The sender moves into the thread, so the engine holds the sending
    // end.
    std::thread engine([&, sender = std::move(sender)]() mutable {
      run.error = run_script_engine(script, journey_prelude(), std::move(sender), stop_when_over(state));
    });
    // Serves requests until recv yields nothing once the engine is done with the sender. Without
    // an answer function, each request is answered with a null value.
    while (auto request = co_await receiver.recv()) {
      run.calls.emplace_back(request->op, Json(request->args));
      run.lines.push_back(request->line);
      request->reply.send(answer ? answer(*request) : ScriptReply::value(nullptr));
    }
    // Joining after the loop ensures run.error has been written before run is returned.
    engine.join();
  }());
  return run;
}

TEST(Engine, ScriptWithoutCallsEndsCleanly) {
  // A thousand-iteration loop finishes with no error and no requests.
  auto run = run_engine("let s = 0; for (let i = 0; i < 1000; i++) s += i;");
  EXPECT_FALSE(run.error);
  EXPECT_TRUE(run.calls.empty());
}

TEST(Engine, ThrownValuesBecomeScriptErrors) {
  struct Case { const char* script; const char* message; std::optional<std::uint32_t> line; };
  // Values that are not errors become "uncaught" plus their kind, with no line, and functions are
  // split into constructors and arrows. Error objects give their message and the line of the
  // throw. The message gets a "name: " prefix only when name is a non-empty string other than
  // Error. A non-string message is converted, except a symbol, which leaves it empty. An object
  // that only inherits Error.prototype counts as a plain object.
  const Case cases[] = {
      {"throw 'boom'", "boom", std::nullopt},
      {"throw 42", "uncaught int", std::nullopt},
      {"throw 1.5", "uncaught float", std::nullopt},
      {"throw 2 ** 40", "uncaught float", std::nullopt},
      {"throw null", "uncaught null", std::nullopt},
      {"throw undefined", "uncaught undefined", std::nullopt},
      {"throw true", "uncaught bool", std::nullopt},
      {"throw Symbol('s')", "uncaught symbol", std::nullopt},
      {"throw 10n", "uncaught big_int", std::nullopt},
      {"throw {}", "uncaught object", std::nullopt},
      {"throw [1]", "uncaught array", std::nullopt},
      {"throw function () {}", "uncaught constructor", std::nullopt},
      {"throw class {}", "uncaught constructor", std::nullopt},
      {"throw () => 1", "uncaught function", std::nullopt},
      {"throw Promise.resolve(1)", "uncaught promise", std::nullopt},
      {"throw new Proxy({}, {})", "uncaught proxy", std::nullopt},
      {"throw Object.create(Error.prototype)", "uncaught object", std::nullopt},
      {"\n\n\n\n\n\nthrow new Error('bad')", "bad", 7},
      {"throw new TypeError('bad')", "TypeError: bad", 1},
      {"\nthrow new Error()", "", 2},
      {"const e = new RangeError('r'); e.name = 5; throw e", "r", 1},
      {"const e = new Error('x'); e.message = 42; throw e", "42", 1},
      {"const e = new Error('x'); e.name = ''; throw e", "x", 1},
      {"class Mine extends Error {}; const m = new Mine('own'); m.name = 'Mine'; throw m", "Mine: own", 1},
      {"const e = new Error('x'); e.message = Symbol('s'); throw e", "", 1},
      {"function f() {\n  throw new Error('deep')\n}\nf()", "deep", 2},
      {"null.x", "TypeError: cannot read property 'x' of null", 1},
  };
  for (const auto& c : cases) {
    auto run = run_engine(c.script);
    ASSERT_TRUE(run.error) << c.script;
    EXPECT_EQ(run.error->message, c.message) << c.script;
    EXPECT_EQ(run.error->line, c.line) << c.script;
  }
}

// Each row must produce exactly one request with the given op and JSON-encoded argument array.
TEST(Engine, ThePreludeSendsArgumentsAsTheRunnerExpects) {
  struct Case { const char* script; const char* op; const char* args; };
  // The prelude coerces before sending. step, press, navigate and secret stringify, so a missing
  // argument arrives as "undefined", while other missing optional arguments arrive as null. fill
  // turns null or undefined into "" and keeps only a string secret from an object. clickAt and
  // wait convert to numbers, and snapshot sends no arguments.
  const Case cases[] = {
      {"app.step('Log in')", "step", R"(["Log in"])"},
      {"app.step()", "step", R"(["undefined"])"},
      {"app.press()", "press", R"(["undefined"])"},
      {"app.navigate()", "navigate", R"(["undefined"])"},
      {"app.secret()", "secret", R"(["undefined"])"},
      {"app.find()", "find", R"([null])"},
      {"app.find({ role: 'button', name: 'Go', rx: /x/ })", "find", R"([{"name":"Go","role":"button","rx":{}}])"},
      {"app.waitFor('#a')", "waitFor", R"(["#a",null])"},
      {"app.waitFor('#a', { timeout: 5 })", "waitFor", R"(["#a",{"timeout":5}])"},
      {"app.click('#a')", "click", R"(["#a",null])"},
      {"app.fill('#a')", "fill", R"(["#a",""])"},
      {"app.fill('#a', null)", "fill", R"(["#a",""])"},
      {"app.fill('#a', 5)", "fill", R"(["#a","5"])"},
      {"app.fill('#a', { secret: 'pw', other: 1 })", "fill", R"(["#a",{"secret":"pw"}])"},
      {"app.fill('#a', { secret: 5 })", "fill", R"(["#a","[object Object]"])"},
      {"app.typeText(undefined)", "typeText", R"([""])"},
      {"app.clear('#a')", "clear", R"(["#a"])"},
      {"app.readText()", "readText", R"([null])"},
      {"app.drag('#a')", "drag", R"(["#a",null])"},
      {"app.clickAt('10', '20')", "clickAt", R"([10,20])"},
      {"app.clickAt()", "clickAt", R"([null,null])"},
      {"app.assert(false)", "assert", R"([null])"},
      {"app.assert(0, null)", "assert", R"(["null"])"},
      {"app.assert('', 5)", "assert", R"(["5"])"},
      {"app.snapshot()", "snapshot", R"([])"},
      {"app.screenshot()", "screenshot", R"([null])"},
      {"app.screenshot(null)", "screenshot", R"(["null"])"},
      {"app.wait()", "wait", R"([null])"},
      {"app.wait('250')", "wait", R"([250])"},
      {"const c = app.click; c('#x')", "click", R"(["#x",null])"},
      {"print(Object.keys(app).join(','))", "print",
       R"(["step,find,waitFor,click,fill,clear,press,typeText,readText,drag,clickAt,assert,snapshot,screenshot,wait,navigate,secret"])"},
      {"print(typeof __mvd, typeof globalThis.__mvd)", "print", R"(["undefined undefined"])"},
      {"app = 1; print = 2; console.log = 3; app.click = 4; print(typeof app, typeof app.click)", "print",
       R"(["object function"])"},
      {"console.log(console.log === print)", "print", R"(["true"])"},
      {"print('\\ud800')", "print", R"(["�"])"},
      {"const o = {}; o.self = o; print(o, [1n])", "print", R"(["[object Object] 1"])"},
  };
  // The globals resist reassignment: after app, print, console.log and app.click are overwritten,
  // the script still sees an object and a function. print joins its arguments with spaces through
  // string conversion, so a cyclic object or a BigInt prints rather than throws.
  for (const auto& c : cases) {
    auto run = run_engine(c.script);
    EXPECT_FALSE(run.error) << c.script << ": " << run.error->message;
    ASSERT_EQ(run.calls.size(), 1u) << c.script;
    EXPECT_EQ(run.calls[0].first, c.op) << c.script;
    EXPECT_EQ(run.calls[0].second.dump(), c.args) << c.script;
  }
}

TEST(Engine, AssertWithATruthyConditionSendsNothing) {
  // A truthy condition is settled inside the prelude, so nothing reaches the runner.
  auto run = run_engine("app.assert(1); app.assert('x', 'm')");
  EXPECT_TRUE(run.calls.empty());
  // A BigInt argument makes find throw a TypeError before any request is sent.
  run = run_engine("app.find(1n)");
  ASSERT_TRUE(run.error);
  EXPECT_EQ(run.error->message.rfind("TypeError", 0), 0u) << run.error->message;
  EXPECT_TRUE(run.calls.empty());
}

TEST(Engine, RepliesComeBackAsValuesOrThrownErrors) {
  // A value reply arrives as a parsed object and a null value as null. An error reply is thrown as
  // an Error named Error, with the reply text as its message, which try and catch can handle.
  auto run = run_engine(
      "const v = app.find('#a'); print(JSON.stringify(v));\n"
      "print(app.readText('#b') === null);\n"
      "try { app.click('#c') } catch (e) { print(e.name, e.message) }\n"
      "try { app.secret('x') } catch (e) { print('no handle') }",
      [](const ScriptRequest& r) {
        if (r.op == "find") return ScriptReply::value(Json{{"tag", "a"}, {"n", 1}});
        if (r.op == "click" || r.op == "secret") return ScriptReply::error("click: no element matches");
        return ScriptReply::value(nullptr);
      });
  EXPECT_FALSE(run.error);
  std::vector<std::string> printed;
  for (auto& [op, args] : run.calls)
    if (op == "print") printed.push_back(args[0]);
  EXPECT_EQ(printed, (std::vector<std::string>{R"({"n":1,"tag":"a"})", "true", "Error click: no element matches",
                                               "no handle"}));
}

TEST(Engine, CallsCarryTheInnermostScriptLine) {
  auto run = run_engine("function f() {\n\n  app.find('#a')\n}\n\n\n\n\n\nf()\napp.find('#b')");
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0], 3u);
  EXPECT_EQ(run.lines[1], 11u);
}

TEST(Engine, UncaughtRunnerErrorsCarryTheCallLine) {
  // An error reply the script does not catch becomes the run's error, with the reply text and the
  // line of the failing call.
  auto run = run_engine("\n\napp.click('#a')", [](const ScriptRequest&) { return ScriptReply::error("the run has ended"); });
  ASSERT_TRUE(run.error);
  EXPECT_EQ(*run.error, (ScriptError{"the run has ended", 3}));
}

TEST(Engine, PromiseCallbacksNeverRun) {
  // Promise jobs never run, so neither the then callback nor the code after await sends anything,
  // and the script still ends without error.
  auto run = run_engine("Promise.resolve(1).then(() => print('then')); (async () => { await 0; print('later') })()");
  EXPECT_FALSE(run.error);
  EXPECT_TRUE(run.calls.empty());
}

TEST(Engine, TheInterruptionStopsLoopsThatCatchEverything) {
  // The run ends once the script is under way, however long the engine took to start.
  auto state = RunState::make(1h);
  auto end_the_run = [state](const ScriptRequest&) {
    // Finishing the state makes the stop token report true.
    state->finish(RunEnd{"ended by the test", std::nullopt, false, RunOutcome::error});
    return ScriptReply::value(nullptr);
  };
  // The inner endless loop sits in try, catch and finally inside another endless loop. The
  // expected error shows the interruption gets past both the catch and the outer loop.
  auto run = run_engine("print('looping'); for (;;) { try { for (;;) {} } catch (e) {} finally { print('finally') } }",
                        end_the_run, 1h, state);
  ASSERT_TRUE(run.error);
  EXPECT_EQ(run.error->message, "InternalError: interrupted");
}

TEST(Engine, MemoryAndStackLimitsThrowInsideTheScript) {
  // Unbounded recursion fails with a message that mentions the stack.
  auto deep = run_engine("function f(n) { return f(n + 1) + 1 }\nf(0)");
  ASSERT_TRUE(deep.error);
  EXPECT_NE(deep.error->message.find("stack"), std::string::npos) << deep.error->message;

  // The stack overflow is catchable: the catch prints once and the run ends without error.
  auto caught = run_engine("function f() { f() }\ntry { f() } catch (e) { print(e.name) }");
  EXPECT_FALSE(caught.error);
  ASSERT_EQ(caught.calls.size(), 1u);

  // Doubling a string without end hits the memory limit; only a non-empty message is required.
  auto big = run_engine("let s = 'x'; for (;;) s += s;");
  ASSERT_TRUE(big.error);
  EXPECT_FALSE(big.error->message.empty());
}

TEST(Engine, RequestsAfterTheReceiverWentAreAnsweredRunEnded) {
  base::Runtime rt(1);
  auto state = RunState::make(10s);
  std::optional<ScriptError> error;
  rt.block_on([&]() -> base::Awaitable<void> {
    auto [sender, receiver] = base::make_channel<ScriptRequest>(co_await boost::asio::this_coro::executor);
    // Closing the receiver before the engine starts leaves nothing to serve requests. Each
    // app.find then throws "the run has ended" inside the script, is caught twice, and the joined
    // messages are thrown.
    receiver.close();
    std::thread engine([&, sender = std::move(sender)]() mutable {
      error = run_script_engine(
          "let m = []; for (let i = 0; i < 2; i++) { try { app.find('a') } catch (e) { m.push(e.message) } }\n"
          "throw m.join('|')",
          journey_prelude(), std::move(sender), stop_when_over(state));
    });
    // With no serving loop, the thread is simply joined.
    engine.join();
  }());
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message, "the run has ended|the run has ended");
}

TEST(Engine, CompileOnlyReportsSyntaxErrorsWithTheirLine) {
  // A standalone engine context is enough to compile without running anything.
  EngineContext engine;
  ASSERT_TRUE(engine.ok());
  // A syntax error on the second line is reported with that line and a SyntaxError prefix.
  auto error = compile_script(engine.context(), "let a = 1;\nlet b = ;");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message.rfind("SyntaxError: ", 0), 0u) << error->message;
  EXPECT_EQ(error->line, 2u);
  // A valid script compiles to no error; compile_script gets only the context and no channel for
  // requests.
  EXPECT_FALSE(compile_script(engine.context(), "app.click('#never-run')"));
}

TEST(ScriptLine, IsTheNumberAfterTheFirstScriptFrame) {
  struct Case { const char* stack; std::optional<std::uint32_t> line; };
  // The line is read from the first frame naming journey.js, skipping frames from other files, and
  // it must fit in 32 bits: 4294967295 is accepted and 4294967296 is not. A missing or non-numeric
  // number, or a stack without journey.js, gives no line.
  const Case cases[] = {
      {"    at call (eval_script:5:9)\n    at f (journey.js:3:7)\n    at <eval> (journey.js:10:1)", 3},
      {"journey.js:4294967295", 4294967295u},
      {"journey.js:4294967296", std::nullopt},
      {"journey.js:x", std::nullopt},
      {"journey.js:", std::nullopt},
      {"at <eval> (other.js:3:1)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(script_line_from_stack(c.stack), c.line) << c.stack;
}

TEST(BridgeArgs, OnlyOneJsonArrayCounts) {
  struct Case { std::string text; const char* want; };
  // Exactly one JSON array is accepted, with trailing whitespace allowed. An object, trailing
  // text, a second array or invalid JSON gives an empty array. Nesting depth 127 parses while 128
  // is refused. A lone surrogate escape becomes U+FFFD, and a surrogate pair decodes to one
  // character.
  const Case cases[] = {
      {R"([1,"a",null])", R"([1,"a",null])"},
      {"[1]  \t\r\n", "[1]"},
      {R"({"a":1})", "[]"},
      {"[1] x", "[]"},
      {"[1][2]", "[]"},
      {"not json", "[]"},
      {std::string(127, '[') + std::string(127, ']'), nullptr},
      {std::string(128, '[') + std::string(128, ']'), "[]"},
      {R"(["\ud800x"])", R"(["�x"])"},
      {R"(["\ud83d\ude00"])", R"(["😀"])"},
  };
  for (const auto& c : cases) {
    const std::string got = Json(parse_bridge_args(c.text)).dump();
    // A null want only requires a non-empty result, since the deep array's exact dump is long.
    if (c.want) EXPECT_EQ(got, c.want) << c.text;
    else EXPECT_NE(got, "[]") << c.text;
  }
}

}  // namespace
}  // namespace mvd::journey
