#pragma once
// What a run drives, one operation at a time: a browser page or a desktop application.
// The verbs of the journey API are built once over these operations (verbs.h); the page
// and the desktop surface implement them and know nothing of the verbs' rules.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"
#include "base/time.h"
#include "journey/model/selector.h"
#include "journey/model/step_error.h"

namespace mvd::journey {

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

// One look for a wait: the element found, or `cut` when the look could not finish by the
// instant it was given (whatever it had asked was given up).
struct FindPass {
  std::optional<ElementHandle> element;
  bool cut = false;
};

class SurfaceOperations {
 public:
  template <class T>
  using Op = boost::asio::awaitable<StepOutcome<T>>;

  virtual ~SurfaceOperations() = default;
  virtual SurfaceKind kind() const = 0;

  // Loads the URL (browser pages only).
  virtual Op<void> navigate(std::string url) = 0;
  // The encoded image; works after the run has ended too.
  virtual Op<std::string> screenshot(ImageFormat format) = 0;
  // The root of the accessibility tree.
  virtual Op<base::Json> snapshot() = 0;
  // Where the surface is: "url" and "title", or "app" and "title". Never fails; always an object.
  virtual boost::asio::awaitable<base::Json> location() = 0;
  // Searches until the selector reaches the state or the deadline passes.
  virtual Op<std::optional<ElementHandle>> wait_for(const Selector& selector, WaitState state,
                                                    base::MonoTime deadline) = 0;
  // The element description ("selector", "tag", "role", "name", …).
  virtual Op<base::Json> describe(const ElementHandle& element, const Selector& selector) = 0;
  // One look for the selector's element; nothing found is not an error.
  virtual Op<std::optional<ElementHandle>> find(const Selector& selector) = 0;
  // The look of a wait, which must not outlast `due`; by default an unbounded find.
  virtual Op<FindPass> find_within(const Selector& selector, base::MonoTime due);
  // The address once it contains the pattern; the title of the first window whose title
  // contains the text.
  virtual Op<std::string> wait_for_url(std::string pattern, base::MonoTime deadline) = 0;
  virtual Op<std::string> wait_for_window(std::string title, base::MonoTime deadline) = 0;
  virtual Op<void> click(const ElementHandle& element, std::uint32_t count) = 0;
  virtual Op<void> click_at(double x, double y) = 0;
  virtual Op<void> drag(const ElementHandle& from, const ElementHandle& to) = 0;
  virtual Op<void> fill(const ElementHandle& element, std::string text) = 0;
  virtual Op<void> clear(const ElementHandle& element) = 0;
  virtual Op<void> press(std::string combination) = 0;
  virtual Op<void> type_text(std::string text) = 0;
  virtual Op<std::string> read_text(const std::optional<ElementHandle>& element) = 0;
  // The pause after an action; Aborted when the run ends meanwhile.
  virtual Op<void> settle() = 0;
  // Ends the surface; never fails.
  virtual boost::asio::awaitable<void> close() = 0;
  // False once the surface can serve nothing more (its page crashed, its browser or its
  // worker went away). Read by other tasks at any time.
  virtual bool is_alive() const { return true; }
};

// Error "element of another target" unless the element was found by a surface of this kind.
std::optional<StepError> foreign_element(SurfaceKind surface, const ElementHandle& element);

}  // namespace mvd::journey
