#pragma once
// What a run drives: a browser page or a desktop application. The runner sees only this
// interface; the page and desktop surfaces implement it.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "journey/model/selector.h"
#include "journey/model/step_error.h"

namespace mvd::journey {

class RunRecorder;

enum class SurfaceKind { page, desktop };
enum class WaitState { visible, attached, hidden };

struct ImageFormat {
  bool jpeg = false;
  int quality = 0;  // 0 to 100, JPEG only
  static ImageFormat png() { return {false, 0}; }
  static ImageFormat jpeg_of(int quality) { return {true, quality}; }
};

// An element found by a surface; the runner only passes it between surface calls.
struct ElementHandle {
  SurfaceKind kind = SurfaceKind::page;
  base::Json element;  // the page's remote object, or the worker's element
  bool visible = false;
};

class Surface {
 public:
  virtual ~Surface() = default;
  virtual SurfaceKind kind() const = 0;

  // Loads the URL (browser pages only).
  virtual boost::asio::awaitable<StepOutcome<Done>> navigate(std::string url) = 0;
  // The encoded image; works after the run has ended too.
  virtual boost::asio::awaitable<StepOutcome<std::string>> screenshot(ImageFormat format) = 0;
  // The root of the accessibility tree.
  virtual boost::asio::awaitable<StepOutcome<base::Json>> snapshot() = 0;
  // Where the surface is: "url" and "title", or "app" and "title". Never fails; always an object.
  virtual boost::asio::awaitable<base::Json> location() = 0;
  // Searches until the selector reaches the state or the deadline passes.
  virtual boost::asio::awaitable<StepOutcome<std::optional<ElementHandle>>> wait_for(const Selector& selector,
                                                                                     WaitState state,
                                                                                     base::MonoTime deadline) = 0;
  // The element description ("selector", "tag", "role", "name", …).
  virtual boost::asio::awaitable<StepOutcome<base::Json>> describe(const ElementHandle& element,
                                                                   const Selector& selector) = 0;
  // Carries out one verb of the journey API; the recorder is lent for its length.
  virtual boost::asio::awaitable<StepOutcome<base::Json>> dispatch(RunRecorder& recorder, std::string_view op,
                                                                   const std::vector<base::Json>& args) = 0;
  // Ends the surface; never fails.
  virtual boost::asio::awaitable<void> close() = 0;
  // False once the surface can serve nothing more (its page crashed, its browser or its
  // worker went away). Read by other tasks at any time.
  virtual bool is_alive() const { return true; }
};

// Every operation that is not the runner's own goes here.
boost::asio::awaitable<StepOutcome<base::Json>> dispatch_surface_op(RunRecorder& recorder, std::string_view op,
                                                                    const std::vector<base::Json>& args);

}  // namespace mvd::journey
