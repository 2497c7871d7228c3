#pragma once
// The part of the run's recorder that the verbs use: the run they serve, the journey's
// secrets, the explicit wait budget, labelled screenshots, and the runner's own
// operations (printing, steps, assertions and secret names). The run's recorder
// implements it.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "journey/model/step_error.h"
#include "journey/verbs/run_life.h"

namespace mvd::journey {

class VerbRecorder {
 public:
  using Line = std::optional<std::uint32_t>;

  virtual RunLife& run() = 0;
  virtual const std::map<std::string, std::string>& secrets() const = 0;

  // Labelled screenshots are taken only with full evidence.
  virtual bool full_evidence() const = 0;
  // Counts a screenshot of the open step and answers its number there (from 1).
  virtual std::uint32_t count_screenshot() = 0;
  // Stores a screenshot of the surface in the open step under the label; never fails.
  virtual boost::asio::awaitable<void> store_screenshot(std::string label) = 0;
  // Counts an explicit pause against the run's limit of explicit waits.
  virtual StepOutcome<void> add_wait(std::chrono::nanoseconds pause) = 0;

  // The runner's own operations. Their errors carry the exact text the script receives;
  // the recorder has already ended the run where the error does.
  virtual void print(std::string_view text) = 0;
  virtual boost::asio::awaitable<StepOutcome<base::Json>> step(std::string name, Line line) = 0;
  virtual StepOutcome<base::Json> fail_assertion(std::string message, Line line) = 0;
  virtual StepOutcome<base::Json> check_secret(const std::string& name, Line line) = 0;

 protected:
  ~VerbRecorder() = default;
};

}  // namespace mvd::journey
