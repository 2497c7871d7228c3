#pragma once
// The service's warnings and errors, captured for the whole test binary.

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/log_filter.h"

namespace mvd::runner::testing {

struct ServiceWarnings : base::log::Sink {
  // "WARN {message}" or "ERROR {message}", and the same with " {name}={value}" for each
  // field, in the order they came.
  struct Line {
    std::string message;
    std::string with_fields;
  };
  std::mutex mutex;
  std::vector<Line> lines;

  void write(const base::log::Event& event) override {
    // Errors rank above warnings: a lower level number.
    if (event.target != "marovindale_agent::service" || event.level > base::log::Level::Warn) return;
    Line line{fmt::format("{} {}", event.level == base::log::Level::Warn ? "WARN" : "ERROR", event.message), {}};
    line.with_fields = line.message;
    for (const auto& field : event.fields) line.with_fields += fmt::format(" {}={}", field.name, field.value);
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> take() {
    std::vector<std::string> messages;
    for (auto& line : take_lines()) messages.push_back(std::move(line.message));
    return messages;
  }
  std::vector<std::string> take_with_fields() {
    std::vector<std::string> texts;
    for (auto& line : take_lines()) texts.push_back(std::move(line.with_fields));
    return texts;
  }
  std::vector<Line> take_lines() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }
  static ServiceWarnings& get() {
    static auto sink = [] {
      auto s = std::make_shared<ServiceWarnings>();
      base::log::try_install(base::log::build_log_filter_from(std::nullopt, "warn").filter, s);
      return s;
    }();
    return *sink;
  }
};

}  // namespace mvd::runner::testing
