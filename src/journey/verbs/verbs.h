#pragma once
// The verbs of the journey API on a surface: reading and checking a call's arguments,
// waiting for the elements an action needs, acting, settling after input, the explicit
// wait budget, labelled screenshots and what each verb answers. Page and desktop surfaces
// derive from VerbSurface and supply the operations; the verb rules live here once.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "journey/selector.h"
#include "journey/step_error.h"
#include "journey/surface.h"

namespace mvd::journey {

class RunRecorder;
class RunState;

inline constexpr std::uint32_t kMaxClickCount = 3;
inline constexpr std::chrono::seconds kScreenshotLimit{10};

class VerbSurface : public Surface {
 public:
  template <class T>
  using Op = boost::asio::awaitable<StepOutcome<T>>;

  // One look for the selector's element; nothing found is not an error.
  virtual Op<std::optional<ElementHandle>> find(const Selector& selector) = 0;
  // The address once it contains the pattern; the title of the first window whose title
  // contains the text.
  virtual Op<std::string> wait_for_url(std::string pattern, base::MonoTime deadline) = 0;
  virtual Op<std::string> wait_for_window(std::string title, base::MonoTime deadline) = 0;
  virtual Op<Done> click(const ElementHandle& element, std::uint32_t count) = 0;
  virtual Op<Done> click_at(double x, double y) = 0;
  virtual Op<Done> drag(const ElementHandle& from, const ElementHandle& to) = 0;
  virtual Op<Done> fill(const ElementHandle& element, std::string text) = 0;
  virtual Op<Done> clear(const ElementHandle& element) = 0;
  virtual Op<Done> press(std::string combination) = 0;
  virtual Op<Done> type_text(std::string text) = 0;
  virtual Op<std::string> read_text(const std::optional<ElementHandle>& element) = 0;
  // The pause after an action; Aborted when the run ends meanwhile.
  virtual Op<Done> settle() = 0;

  Op<base::Json> dispatch(RunRecorder& recorder, std::string_view op, const std::vector<base::Json>& args) final;

 protected:
  // Error "element of another target" unless every element is of this surface's kind.
  std::optional<StepError> foreign(const ElementHandle& element) const;

 private:
  Op<base::Json> screenshot_verb(RunRecorder& recorder, const std::vector<base::Json>& args);
  Op<base::Json> wait_verb(RunRecorder& recorder, const std::vector<base::Json>& args);
  Op<base::Json> wait_for_verb(RunRecorder& recorder, const std::vector<base::Json>& args);

};

// The "did not become" wait shared by both surfaces: one find per pass until the state
// holds, the run is over (Aborted) or the deadline passes (Fail).
boost::asio::awaitable<StepOutcome<std::optional<ElementHandle>>> poll_for_state(
    VerbSurface& surface, RunState& run, const Selector& selector, WaitState state, base::MonoTime deadline,
    std::chrono::milliseconds interval, std::string_view state_name);

}  // namespace mvd::journey
