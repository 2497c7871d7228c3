/*
 * Declares the typed Page commands, their replies and the events a page session hears. Commands
 * are records written through params_of, and Enable has no members, so it is sent with `{}`. Each
 * member of a reply or event is loose: if it is missing or of the wrong kind, it keeps its
 * default. Frame ids are therefore optional, so a missing id can be told apart from an empty one.
 */
#pragma once
// The Page domain: the page's lifecycle events, its navigation, dialogs, scripts added to
// every new document, and screenshots.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "browser/cdp/protocol/command.h"

namespace mvd::browser::cdp::page {

struct Enable {
  static constexpr std::string_view method = "Page.enable";
};

// Defaults to false, so the caller must set it for the command to turn the events on.
struct SetLifecycleEventsEnabled {
  static constexpr std::string_view method = "Page.setLifecycleEventsEnabled";
  bool enabled = false;
  static constexpr auto record() {
    return base::record("SetLifecycleEventsEnabled", base::field("enabled", &SetLifecycleEventsEnabled::enabled));
  }
};

struct AddScriptToEvaluateOnNewDocument {
  static constexpr std::string_view method = "Page.addScriptToEvaluateOnNewDocument";
  std::string source;
  bool run_immediately = false;
  static constexpr auto record() {
    using base::field;
    return base::record("AddScriptToEvaluateOnNewDocument", field("source", &AddScriptToEvaluateOnNewDocument::source),
                        field("runImmediately", &AddScriptToEvaluateOnNewDocument::run_immediately));
  }
};

// Defaults to false, so a command built without setting it dismisses the dialog instead of
// accepting it.
struct HandleJavaScriptDialog {
  static constexpr std::string_view method = "Page.handleJavaScriptDialog";
  bool accept = false;
  static constexpr auto record() {
    return base::record("HandleJavaScriptDialog", base::field("accept", &HandleJavaScriptDialog::accept));
  }
};

struct Navigate {
  static constexpr std::string_view method = "Page.navigate";
  std::string url;

  // Both members are optional: each holds a value only when the browser sent a string there, so a
  // missing member is never mistaken for an empty one.
  struct Reply {
    std::optional<std::string> loader_id;   // absent for a navigation within the document
    std::optional<std::string> error_text;  // the navigation failed
    static constexpr auto record() {
      return base::record("NavigateReply", loose("loaderId", &Reply::loader_id), loose("errorText", &Reply::error_text));
    }
  };

  static constexpr auto record() { return base::record("Navigate", base::field("url", &Navigate::url)); }
};

struct CaptureScreenshot {
  static constexpr std::string_view method = "Page.captureScreenshot";
  std::string format;
  std::optional<std::int64_t> quality;  // JPEG only

  struct Reply {
    std::string data;  // base64
    static constexpr auto record() { return base::record("CaptureScreenshotReply", loose("data", &Reply::data)); }
  };

  static constexpr auto record() {
    using base::field;
    return base::record("CaptureScreenshot", field("format", &CaptureScreenshot::format),
                        field("quality", &CaptureScreenshot::quality));
  }
};

// name and loader_id are plain strings, so if either is missing it reads as empty; only frame_id
// keeps a missing value apart from an empty one.
struct LifecycleEvent {
  static constexpr std::string_view method = "Page.lifecycleEvent";
  std::optional<std::string> frame_id;
  std::string name;  // "init", "load", …
  std::string loader_id;
  static constexpr auto record() {
    return base::record("LifecycleEvent", loose("frameId", &LifecycleEvent::frame_id),
                        loose("name", &LifecycleEvent::name), loose("loaderId", &LifecycleEvent::loader_id));
  }
};

// frame_id is optional, so an event without a string frameId stays empty rather than naming a
// frame with an empty id.
struct FrameStartedLoading {
  static constexpr std::string_view method = "Page.frameStartedLoading";
  std::optional<std::string> frame_id;
  static constexpr auto record() {
    return base::record("FrameStartedLoading", loose("frameId", &FrameStartedLoading::frame_id));
  }
};

struct FrameStoppedLoading {
  static constexpr std::string_view method = "Page.frameStoppedLoading";
  std::optional<std::string> frame_id;
  static constexpr auto record() {
    return base::record("FrameStoppedLoading", loose("frameId", &FrameStoppedLoading::frame_id));
  }
};

// id is read loosely as a string, while parent_id uses present, which keeps any value, null
// included. A frame counts as a main frame only when the parentId member is missing entirely, not
// when it is null.
struct Frame {
  std::string id;
  std::optional<base::Json> parent_id;  // present for every frame but a page's main frame
  static constexpr auto record() {
    return base::record("Frame", loose("id", &Frame::id), present("parentId", &Frame::parent_id));
  }
};

struct FrameNavigated {
  static constexpr std::string_view method = "Page.frameNavigated";
  // Optional: if frame is missing, null or not an object, it stays empty rather than holding a
  // Frame with an empty id.
  std::optional<Frame> frame;
  static constexpr auto record() { return base::record("FrameNavigated", loose("frame", &FrameNavigated::frame)); }
};

// A frame asked for a navigation ("disposition" says where its document goes: "currentTab"
// when it replaces the frame's own).
struct FrameRequestedNavigation {
  static constexpr std::string_view method = "Page.frameRequestedNavigation";
  std::optional<std::string> frame_id;
  // A plain string: if it is missing or not a string, it is empty and equals no disposition such
  // as "currentTab".
  std::string disposition;
  static constexpr auto record() {
    return base::record("FrameRequestedNavigation", loose("frameId", &FrameRequestedNavigation::frame_id),
                        loose("disposition", &FrameRequestedNavigation::disposition));
  }
};

// The browser began a navigation of the frame; "navigationType" tells whether it stays in
// the same document.
struct FrameStartedNavigating {
  static constexpr std::string_view method = "Page.frameStartedNavigating";
  std::optional<std::string> frame_id;
  // Read as text; if it is missing or not a string, it is empty.
  std::string navigation_type;
  static constexpr auto record() {
    return base::record("FrameStartedNavigating", loose("frameId", &FrameStartedNavigating::frame_id),
                        loose("navigationType", &FrameStartedNavigating::navigation_type));
  }
};

// A navigation the frame had asked for was started or given up.
struct FrameClearedScheduledNavigation {
  static constexpr std::string_view method = "Page.frameClearedScheduledNavigation";
  std::optional<std::string> frame_id;
  static constexpr auto record() {
    return base::record("FrameClearedScheduledNavigation", loose("frameId", &FrameClearedScheduledNavigation::frame_id));
  }
};

struct NavigatedWithinDocument {
  static constexpr std::string_view method = "Page.navigatedWithinDocument";
  std::optional<std::string> frame_id;
  static constexpr auto record() {
    return base::record("NavigatedWithinDocument", loose("frameId", &NavigatedWithinDocument::frame_id));
  }
};

// Has no members and no record, so take_event and read_event return it empty; only its method name
// is used to match the event.
struct JavascriptDialogOpening {
  static constexpr std::string_view method = "Page.javascriptDialogOpening";
};

}  // namespace mvd::browser::cdp::page
