#!/usr/bin/env bash
# The coroutine check on a small tree: the habits it asks for (named races and jobs, a
# named local awaited in a condition, co_await as a statement or initialiser, the words in
# comments and strings) pass; each form g++ 12 miscompiles is named with its line.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/good" "$tree/bad"
cat >"$tree/good/habits.cpp" <<'CPP'
// co_await base::with_timeout(op(), limit) in a comment is no call; nor is if (co_await x()).
Awaitable<int> habits(RunState& run) {
  auto race = base::race_until(op(), run.ended());
  if (!co_await std::move(race)) co_return 0;
  auto job = base::run_blocking([dir] { return save(dir); });
  auto saved = co_await std::move(job);
  while (co_await more) step();
  co_await pause();
  auto text = "if (co_await x()) ? a : b";
  const auto size = 8'388'608;
  auto value = co_await handlers[op](size);
  auto picked = ready ? first : second;
  co_return co_await finish(picked);
}
CPP
if ! out=$(bash "$here/scripts/check-coroutines.sh" "$tree" 2>&1); then
  echo "a tree that keeps the habits was refused:"
  echo "$out"
  exit 1
fi

cat >"$tree/bad/forms.cpp" <<'CPP'
Awaitable<int> forms(RunState& run) {
  auto opened = co_await base::with_timeout(open(), kLimit);
  auto done = co_await (work() || stop());
  auto saved = co_await base::run_blocking(save);
  if (auto reply = co_await ask(); !reply) co_return 1;
  while (auto line = co_await reader.next()) use(line);
  auto picked = fast ? co_await quick() : 0;
  co_await post([state] { return state; });
  co_return 0;
}
CPP
expected="check-coroutines: src/bad/forms.cpp:2: a race or blocking job built inside the co_await operand; name it first
check-coroutines: src/bad/forms.cpp:3: a race or blocking job built inside the co_await operand; name it first
check-coroutines: src/bad/forms.cpp:4: a race or blocking job built inside the co_await operand; name it first
check-coroutines: src/bad/forms.cpp:5: co_await inside the parentheses of if, while, for or switch; await a named local
check-coroutines: src/bad/forms.cpp:6: co_await inside the parentheses of if, while, for or switch; await a named local
check-coroutines: src/bad/forms.cpp:7: co_await inside ?:; await a named local
check-coroutines: src/bad/forms.cpp:8: a lambda inside the co_await operand; name it first
check-coroutines: 7 form(s) that g++ 12 miscompiles"
if out=$(bash "$here/scripts/check-coroutines.sh" "$tree" 2>&1); then
  echo "a tree with miscompiled forms passed"
  exit 1
fi
if [[ "$out" != "$expected" ]]; then
  echo "unexpected report:"
  diff <(echo "$expected") <(echo "$out") || true
  exit 1
fi
