#include "desktop/worker/input_ops.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/unicode.h"
#include "base/utf8.h"

namespace mvd::desktop::worker {

namespace {

using namespace std::chrono_literals;
constexpr std::uint32_t kMaxClickGapMs = 500;
constexpr int kDragSteps = 20;
constexpr auto kDragPause = 15ms;
constexpr std::size_t kTypingBatch = 64;
constexpr auto kTypingPause = 5ms;
constexpr std::uint16_t kShift = 0x10;
constexpr std::uint16_t kReturn = 0x0D;

struct Named {
  std::string_view name;
  std::uint16_t vk;
  bool extended;
};
constexpr Named kModifiers[] = {
    {"ctrl", 0x11, false}, {"control", 0x11, false}, {"shift", 0x10, false},
    {"alt", 0x12, false},  {"win", 0x5B, true},      {"meta", 0x5B, true},
};
constexpr Named kKeys[] = {
    {"enter", 0x0D, false},      {"return", 0x0D, false},    {"tab", 0x09, false},       {"esc", 0x1B, false},
    {"escape", 0x1B, false},     {"backspace", 0x08, false}, {"space", 0x20, false},     {"delete", 0x2E, true},
    {"del", 0x2E, true},         {"insert", 0x2D, true},     {"home", 0x24, true},       {"end", 0x23, true},
    {"pageup", 0x21, true},      {"pagedown", 0x22, true},   {"left", 0x25, true},       {"arrowleft", 0x25, true},
    {"up", 0x26, true},          {"arrowup", 0x26, true},    {"right", 0x27, true},      {"arrowright", 0x27, true},
    {"down", 0x28, true},        {"arrowdown", 0x28, true},
};

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::optional<KeyStroke> function_key(std::string_view lower) {
  if (lower.size() < 2 || lower[0] != 'f') return std::nullopt;
  const auto digits = lower.substr(1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  unsigned n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || n < 1 || n > 24) return std::nullopt;
  return KeyStroke{static_cast<std::uint16_t>(0x6F + n), false};
}

std::optional<KeyStroke> named(std::span<const Named> table, std::string_view lower) {
  for (const auto& k : table)
    if (k.name == lower) return KeyStroke{k.vk, k.extended};
  return std::nullopt;
}

pd::InputEvent key_event(pd::Input& input, KeyStroke s, bool up) {
  pd::InputEvent e;
  e.kind = pd::InputEvent::Kind::keyboard;
  e.vk = s.vk;
  e.scan = input.scan_code(s.vk);
  e.key_flags = (s.extended ? pd::kKeyExtended : 0) | (up ? pd::kKeyUp : 0);
  return e;
}

pd::InputEvent mouse_event(std::uint32_t flags) {
  pd::InputEvent e;
  e.kind = pd::InputEvent::Kind::mouse;
  e.mouse_flags = flags;
  return e;
}

}  // namespace

Outcome<KeyPlan> plan_keys(pd::Input& input, std::string_view combination) {
  std::vector<std::string> parts;
  if (combination == "+") {
    parts.emplace_back("+");
  } else {
    std::size_t start = 0;
    for (;;) {
      const auto plus = combination.find('+', start);
      parts.emplace_back(base::trim_white_space(combination.substr(start, plus - start)));
      if (plus == std::string_view::npos) break;
      start = plus + 1;
    }
  }
  const std::string key = parts.back();
  parts.pop_back();
  KeyPlan plan;
  for (const auto& m : parts) {
    auto stroke = named(kModifiers, base::ascii_lower(m));
    if (!stroke) return Failure::error(fmt::format("unknown modifier {} in {}", m, combination));
    plan.strokes.push_back(*stroke);
  }
  const auto chars = base::decode_utf8(key);
  if (parts.empty() && chars.size() == 1 && !is_control(chars[0])) {
    plan.text = key;
    return plan;
  }
  const auto lower = base::ascii_lower(key);
  auto stroke = function_key(lower);
  if (!stroke) stroke = named(kKeys, lower);
  if (!stroke && chars.size() == 1 && chars[0] <= 0xFFFF) {
    if (auto scan = input.key_for_char(static_cast<char16_t>(chars[0]))) {
      stroke = KeyStroke{static_cast<std::uint16_t>(*scan & 0xFF), false};
      const bool has_shift = std::any_of(plan.strokes.begin(), plan.strokes.end(),
                                         [](const KeyStroke& s) { return s.vk == kShift; });
      if ((*scan & 0x100) && !has_shift) plan.strokes.push_back({kShift, false});
    }
  }
  if (!stroke) return Failure::error(fmt::format("unknown key {}", key));
  plan.strokes.push_back(*stroke);
  return plan;
}

std::vector<pd::InputEvent> text_events(pd::Input& input, std::string_view text) {
  std::vector<pd::InputEvent> events;
  for (char16_t u : base::utf8_to_utf16(text)) {
    if (u == u'\r') continue;
    if (u == u'\n') {
      events.push_back(key_event(input, {kReturn, false}, false));
      events.push_back(key_event(input, {kReturn, false}, true));
      continue;
    }
    pd::InputEvent e;
    e.kind = pd::InputEvent::Kind::keyboard;
    e.scan = u;
    e.key_flags = pd::kKeyUnicode;
    events.push_back(e);
    e.key_flags |= pd::kKeyUp;
    events.push_back(e);
  }
  return events;
}

std::vector<pd::Point> drag_path(pd::Point from, pd::Point to) {
  std::vector<pd::Point> path;
  for (int i = 1; i <= kDragSteps; ++i) {
    const auto step = [&](std::int32_t a, std::int32_t b) {
      return pd::saturate(std::int64_t{a} + (std::int64_t{i} * (std::int64_t{b} - a)) / kDragSteps);
    };
    path.push_back({step(from.x, to.x), step(from.y, to.y)});
  }
  return path;
}

Outcome<> send_inputs(Worker& worker, const std::vector<pd::InputEvent>& events) {
  const auto sent = worker.desktop.input().send(events);
  if (sent.accepted == events.size()) return {};
  return Failure::error(
      fmt::format("input was blocked ({} of {} events sent): {}", sent.accepted, events.size(), sent.error_text));
}

Outcome<> click_point(Worker& worker, std::int32_t x, std::int32_t y, std::uint32_t count) {
  auto& input = worker.desktop.input();
  if (auto moved = input.set_cursor(x, y); !moved) return Failure::error(moved.error().message);
  const auto gap = std::chrono::milliseconds(std::min(input.double_click_time_ms(), kMaxClickGapMs) / 4);
  const std::vector<pd::InputEvent> pair{mouse_event(pd::kMouseLeftDown), mouse_event(pd::kMouseLeftUp)};
  for (std::uint32_t done = 0; done < std::max(count, 1u); ++done) {
    if (done > 0) worker.clock().sleep(gap);
    if (auto sent = send_inputs(worker, pair); !sent) return sent;
  }
  return {};
}

Outcome<> drag_points(Worker& worker, pd::Point from, pd::Point to) {
  auto& input = worker.desktop.input();
  if (auto moved = input.set_cursor(from.x, from.y); !moved) return Failure::error(moved.error().message);
  if (auto down = send_inputs(worker, {mouse_event(pd::kMouseLeftDown)}); !down) return down;
  std::optional<std::string> move_error;
  for (const auto& p : drag_path(from, to)) {
    if (auto moved = input.set_cursor(p.x, p.y); !moved) {
      move_error = moved.error().message;
      break;
    }
    worker.clock().sleep(kDragPause);
  }
  // The button is released even after a failed move, so that it does not stay down.
  auto up = send_inputs(worker, {mouse_event(pd::kMouseLeftUp)});
  if (move_error) return Failure::error(*move_error);
  return up;
}

Outcome<> press_keys(Worker& worker, std::string_view combination) {
  auto& input = worker.desktop.input();
  auto plan = plan_keys(input, combination);
  if (!plan) return plan.failure();
  if (plan->text) return type_text(worker, *plan->text);
  std::vector<pd::InputEvent> events;
  for (const auto& s : plan->strokes) events.push_back(key_event(input, s, false));
  for (auto it = plan->strokes.rbegin(); it != plan->strokes.rend(); ++it) events.push_back(key_event(input, *it, true));
  return send_inputs(worker, events);
}

Outcome<> type_text(Worker& worker, std::string_view text) {
  const auto events = text_events(worker.desktop.input(), text);
  for (std::size_t i = 0; i < events.size(); i += kTypingBatch) {
    const std::vector<pd::InputEvent> batch(events.begin() + i,
                                            events.begin() + std::min(events.size(), i + kTypingBatch));
    if (auto sent = send_inputs(worker, batch); !sent) return sent;
    worker.clock().sleep(kTypingPause);
  }
  return {};
}

}  // namespace mvd::desktop::worker
