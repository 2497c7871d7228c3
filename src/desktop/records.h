#pragma once
// The records that pass between the runner and its desktop worker inside answers: the
// greeting, rectangles, apps, windows, found elements, snapshot nodes, images, and the
// failure a request can end with; also the element query of a find. Each is declared
// once; reading from a JSON value, writing and the exact fault texts follow from it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/record.h"
#include "base/result.h"

namespace mvd::desktop {

// The protocol this runner speaks; a worker that greets with another is refused.
inline constexpr std::uint32_t kProtocolVersion = 1;
// The line on a paired worker's standard error by which its desktop's user stops sharing
// the desktop.
inline constexpr std::string_view kStopSharingLine = "marovindale-agent: stop sharing this desktop";

// Physical pixels of the virtual screen.
struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  static constexpr auto record() {
    using base::field;
    return base::record("Rect", field("x", &Rect::x), field("y", &Rect::y), field("width", &Rect::width),
                        field("height", &Rect::height));
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The worker's answer to the greeting.
struct Hello {
  std::uint32_t protocol = 0;
  std::string version;
  std::uint32_t session = 0;
  std::string user;
  bool interactive = false;
  Rect screen;

  static constexpr auto record() {
    using base::field;
    return base::record("Hello", field("protocol", &Hello::protocol), field("version", &Hello::version),
                        field("session", &Hello::session), field("user", &Hello::user),
                        field("interactive", &Hello::interactive), field("screen", &Hello::screen));
  }
  friend bool operator==(const Hello&, const Hello&) = default;
};

// An application a desktop journey can open.
struct App {
  std::string name;
  std::string title;
  std::vector<std::string> aliases;
  std::string kind;  // "exe" or "packaged"
  std::string target;

  static constexpr auto record() {
    using base::field;
    return base::record("App", field("name", &App::name), field("title", &App::title),
                        field("aliases", &App::aliases), field("kind", &App::kind), field("target", &App::target));
  }
  friend bool operator==(const App&, const App&) = default;
};

// A window of the open app.
struct Window {
  std::string title;
  std::uint32_t process_id = 0;
  std::string process;
  Rect bounds;

  static constexpr auto record() {
    using base::field;
    return base::record("Window", field("title", &Window::title), field("process_id", &Window::process_id),
                        field("process", &Window::process), field("bounds", &Window::bounds));
  }
  friend bool operator==(const Window&, const Window&) = default;
};

// An element a find answered with; later requests name it by `id`.
struct Element {
  std::uint32_t id = 0;
  std::string role;
  std::string name;
  std::string automation_id;  // empty when the worker sent none
  std::string class_name;     // empty when the worker sent none
  std::optional<std::string> value;
  bool visible = false;
  bool enabled = false;
  Rect bounds;
  std::string window;

  static constexpr auto record() {
    using base::field;
    return base::record("Element", field("id", &Element::id), field("role", &Element::role),
                        field("name", &Element::name),
                        field("automationId", &Element::automation_id).defaulted().skip_empty(),
                        field("className", &Element::class_name).defaulted().skip_empty(),
                        field("value", &Element::value), field("visible", &Element::visible),
                        field("enabled", &Element::enabled), field("bounds", &Element::bounds),
                        field("window", &Element::window));
  }
  friend bool operator==(const Element&, const Element&) = default;
};

// One node of the element tree a snapshot answers with.
struct Node {
  std::string role;
  std::optional<std::string> name;
  std::optional<std::string> value;
  std::optional<std::string> automation_id;
  std::optional<std::string> checked;  // "true", "false" or "mixed"
  std::optional<bool> disabled;
  std::optional<bool> expanded;
  std::optional<bool> focused;
  std::optional<bool> selected;
  std::vector<Node> children;

  static constexpr auto record() {
    using base::field;
    return base::record("Node", field("role", &Node::role), field("name", &Node::name), field("value", &Node::value),
                        field("automationId", &Node::automation_id), field("checked", &Node::checked),
                        field("disabled", &Node::disabled), field("expanded", &Node::expanded),
                        field("focused", &Node::focused), field("selected", &Node::selected),
                        field("children", &Node::children).defaulted().skip_empty());
  }
  friend bool operator==(const Node&, const Node&) = default;
};

// A screenshot: the encoded file in base64.
struct Image {
  std::string data;
  std::string media_type;  // "image/png" or "image/jpeg"
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static constexpr auto record() {
    using base::field;
    return base::record("Image", field("data", &Image::data), field("media_type", &Image::media_type),
                        field("width", &Image::width), field("height", &Image::height));
  }
  friend bool operator==(const Image&, const Image&) = default;
};

// What a find looks for; absent fields are left out on the wire.
struct Query {
  std::optional<std::string> role;
  std::optional<std::string> name;
  std::optional<std::string> text;
  std::optional<std::string> automation_id;
  std::optional<std::string> class_name;
  std::optional<std::string> ocr;
  std::optional<std::string> window;

  static constexpr auto record() {
    using base::field;
    return base::record("Query", field("role", &Query::role), field("name", &Query::name),
                        field("text", &Query::text), field("automationId", &Query::automation_id),
                        field("className", &Query::class_name), field("ocr", &Query::ocr),
                        field("window", &Query::window));
  }
  friend bool operator==(const Query&, const Query&) = default;
};

// Fail: the app or the desktop is not as the journey expects (a failed step). Error:
// the request could not be carried out.
enum class FailureKind { fail, error };
constexpr std::array<std::string_view, 2> enum_names(FailureKind) { return {"fail", "error"}; }

struct Failure {
  FailureKind kind = FailureKind::error;
  std::string message;

  static Failure fail(std::string message) { return {FailureKind::fail, std::move(message)}; }
  static Failure error(std::string message) { return {FailureKind::error, std::move(message)}; }
  friend bool operator==(const Failure&, const Failure&) = default;
};

// The answers' records as JSON values (members in ascending byte order, as the worker
// writes them).
base::Json hello_to_value(const Hello& hello);
base::Json rect_to_value(const Rect& rect);
base::Json app_to_value(const App& app);
base::Json desktop_window_to_value(const Window& window);
base::Json element_to_value(const Element& element);
base::Json node_to_value(const Node& node);
base::Json image_to_value(const Image& image);
base::Json apps_to_value(const std::vector<App>& apps);
base::Json windows_to_value(const std::vector<Window>& windows);

// The records read back from an answer's value; the error is the reader's fault
// description, which callers wrap as "unexpected answer: {}".
base::Result<Hello> hello_from_value(const base::Json& value);
base::Result<Window> desktop_window_from_value(const base::Json& value);
base::Result<Element> element_from_value(const base::Json& value);
base::Result<Node> node_from_value(const base::Json& value);
base::Result<Image> image_from_value(const base::Json& value);
base::Result<std::vector<Window>> windows_from_value(const base::Json& value);
base::Result<std::vector<App>> apps_from_value(const base::Json& value);
// A text answer (read_text).
base::Result<std::string> text_from_value(const base::Json& value);

// The app list as `desktop apps --json` prints it: two spaces per level, members in the
// order name, title, aliases, kind, target; no line feed after the last bracket.
std::string write_apps_json_pretty(const std::vector<App>& apps);

}  // namespace mvd::desktop

// A failure reads from an object with "kind" and "message" in either order; the kind is
// "fail" or "error" (or a one-key object naming it, with null).
template <>
struct mvd::base::Codec<mvd::desktop::Failure> {
  static std::string expected() { return "adjacently tagged enum Failure"; }
  static Result<mvd::desktop::Failure> read(Source& source);
  static void write(Sink& sink, const mvd::desktop::Failure& value);
};
