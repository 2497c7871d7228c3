/*
 * Converts the desktop records to and from JSON values and gives Failure a codec written by hand.
 * The conversion functions only forward to base::to_json and base::from_json, so field names and
 * fault texts come from each record's declaration. The Failure reader walks the object key by key.
 * It holds a message that arrives before the kind and checks that message once every key is read.
 * The writer emits kind, then message.
 */
#include "desktop/records.h"

namespace mvd::desktop {

base::Json hello_to_value(const Hello& hello) { return base::to_json(hello); }
base::Json rect_to_value(const Rect& rect) { return base::to_json(rect); }
base::Json app_to_value(const App& app) { return base::to_json(app); }
base::Json desktop_window_to_value(const Window& window) { return base::to_json(window); }
base::Json element_to_value(const Element& element) { return base::to_json(element); }
base::Json node_to_value(const Node& node) { return base::to_json(node); }
base::Json image_to_value(const Image& image) { return base::to_json(image); }
base::Json apps_to_value(const std::vector<App>& apps) { return base::to_json(apps); }
base::Json windows_to_value(const std::vector<Window>& windows) { return base::to_json(windows); }

base::Result<Hello> hello_from_value(const base::Json& value) { return base::from_json<Hello>(value); }
base::Result<Window> desktop_window_from_value(const base::Json& value) { return base::from_json<Window>(value); }
base::Result<Element> element_from_value(const base::Json& value) { return base::from_json<Element>(value); }
base::Result<Node> node_from_value(const base::Json& value) { return base::from_json<Node>(value); }
base::Result<Image> image_from_value(const base::Json& value) { return base::from_json<Image>(value); }
base::Result<std::vector<Window>> windows_from_value(const base::Json& value) {
  return base::from_json<std::vector<Window>>(value);
}
base::Result<std::vector<App>> apps_from_value(const base::Json& value) {
  return base::from_json<std::vector<App>>(value);
}
base::Result<std::string> text_from_value(const base::Json& value) { return base::from_json<std::string>(value); }

std::string write_apps_json_pretty(const std::vector<App>& apps) {
  return base::to_json_text(apps, base::JsonStyle::pretty);
}

}  // namespace mvd::desktop

namespace mvd::base {

Result<desktop::Failure> Codec<desktop::Failure>::read(Source& source) {
  auto kind = source.peek();
  if (!kind) return kind.error();
  // Anything but an object is refused before any key is consumed, with the expected() text in the
  // fault.
  if (*kind != JsonKind::object) return invalid_type_here(source, expected());
  MVD_TRY(source.begin_object());
  std::optional<desktop::FailureKind> failure_kind;
  std::optional<std::string> message;
  // A message that comes before the kind is held and read once the kind is known.
  std::optional<Json> held_message;
  while (true) {
    MVD_TRY_LET(key, source.next_key());
    if (!key) break;
    if (*key == "kind") {
      // A repeated kind is a fault even when both values are the same.
      if (failure_kind) return source.error(duplicate_field("kind"));
      MVD_TRY_LET(read, Codec<desktop::FailureKind>::read(source));
      failure_kind = read;
    } else if (*key == "message") {
      // A second message is refused whether the first one was read in place or held.
      if (message || held_message) return source.error(duplicate_field("message"));
      // Once the kind is known the message is read in place as a string; before that it is taken
      // as an untyped value and checked later.
      if (failure_kind) {
        MVD_TRY_LET(read, Codec<std::string>::read(source));
        message = std::move(read);
      } else {
        MVD_TRY_LET(value, source.take_value());
        held_message = std::move(value);
      }
    } else {
      // Unknown keys are skipped, not refused.
      MVD_TRY(source.skip());
    }
  }
  // A missing kind is checked first, so an object lacking both fields reports the kind.
  if (!failure_kind) return source.error(missing_field("kind"));
  if (!message && !held_message) return source.error(missing_field("message"));
  if (held_message) {
    // A held message is type-checked only here, after the whole object has been read, and the
    // fault describes the value that was found.
    if (!held_message->is_string()) return source.error(invalid_type(describe(*held_message), "a string"));
    message = held_message->get<std::string>();
  }
  MVD_TRY(source.end_object());
  return desktop::Failure{*failure_kind, std::move(*message)};
}

void Codec<desktop::Failure>::write(Sink& sink, const desktop::Failure& value) {
  sink.begin_object();
  sink.key("kind");
  // enum_name gives the wire name, "fail" or "error".
  sink.string(enum_name(value.kind));
  sink.key("message");
  sink.string(value.message);
  sink.end_object();
}

}  // namespace mvd::base
