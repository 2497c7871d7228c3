/*
 * Describes Target-domain commands and events as plain structs. Each command names its protocol
 * method, holds its parameters, and maps them to protocol keys through record(). The three
 * commands that expect an answer nest a Reply with its own record(). Command parameters are mapped
 * with base::field, while replies, TargetInfo and events are mapped with loose.
 */
#pragma once
// The Target domain: browser contexts, targets, the sessions attached to them and the
// events of targets attached below a page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "browser/cdp/protocol/command.h"

namespace mvd::browser::cdp::target {

struct CreateBrowserContext {
  static constexpr std::string_view method = "Target.createBrowserContext";
  // The three parameters are all mapped by record(), so each is sent with whatever value it holds,
  // including false and empty text.
  bool dispose_on_detach = false;
  std::string proxy_server;
  std::string proxy_bypass_list;

  // Only the new context's id is mapped from the answer. That id is what CreateTarget and
  // DisposeBrowserContext take as browser_context_id.
  struct Reply {
    std::string browser_context_id;
    static constexpr auto record() {
      return base::record("CreateBrowserContextReply", loose("browserContextId", &Reply::browser_context_id));
    }
  };

  static constexpr auto record() {
    using base::field;
    return base::record("CreateBrowserContext", field("disposeOnDetach", &CreateBrowserContext::dispose_on_detach),
                        field("proxyServer", &CreateBrowserContext::proxy_server),
                        field("proxyBypassList", &CreateBrowserContext::proxy_bypass_list));
  }
};

struct CreateTarget {
  static constexpr std::string_view method = "Target.createTarget";
  std::string url;
  std::string browser_context_id;
  // Both default to 0 and are always mapped. A caller that wants a particular page size sets them
  // itself.
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  struct Reply {
    std::string target_id;
    static constexpr auto record() { return base::record("CreateTargetReply", loose("targetId", &Reply::target_id)); }
  };

  static constexpr auto record() {
    using base::field;
    return base::record("CreateTarget", field("url", &CreateTarget::url),
                        field("browserContextId", &CreateTarget::browser_context_id),
                        field("width", &CreateTarget::width), field("height", &CreateTarget::height));
  }
};

struct AttachToTarget {
  static constexpr std::string_view method = "Target.attachToTarget";
  std::string target_id;
  // With flatten set, the new session is addressed on this same connection by the session id in
  // the reply.
  bool flatten = false;

  struct Reply {
    std::string session_id;
    // This id is what a later AttachedToTarget or DetachedFromTarget event carries in its
    // session_id.
    static constexpr auto record() { return base::record("AttachToTargetReply", loose("sessionId", &Reply::session_id)); }
  };

  static constexpr auto record() {
    using base::field;
    return base::record("AttachToTarget", field("targetId", &AttachToTarget::target_id),
                        field("flatten", &AttachToTarget::flatten));
  }
};

struct CloseTarget {
  static constexpr std::string_view method = "Target.closeTarget";
  std::string target_id;
  // Takes the id that CreateTarget's reply gives, and expects no reply fields of its own.
  static constexpr auto record() { return base::record("CloseTarget", base::field("targetId", &CloseTarget::target_id)); }
};

struct DisposeBrowserContext {
  static constexpr std::string_view method = "Target.disposeBrowserContext";
  std::string browser_context_id;
  static constexpr auto record() {
    return base::record("DisposeBrowserContext",
                        base::field("browserContextId", &DisposeBrowserContext::browser_context_id));
  }
};

struct SetAutoAttach {
  static constexpr std::string_view method = "Target.setAutoAttach";
  bool auto_attach = false;
  // When set, each auto-attached target waits before running until Runtime.runIfWaitingForDebugger
  // is sent on its session.
  bool wait_for_debugger_on_start = false;
  bool flatten = false;
  static constexpr auto record() {
    using base::field;
    return base::record("SetAutoAttach", field("autoAttach", &SetAutoAttach::auto_attach),
                        field("waitForDebuggerOnStart", &SetAutoAttach::wait_for_debugger_on_start),
                        field("flatten", &SetAutoAttach::flatten));
  }
};

// Only the target's id is mapped out of the description; any other keys the browser sends are left
// unread.
struct TargetInfo {
  std::string target_id;
  static constexpr auto record() { return base::record("TargetInfo", loose("targetId", &TargetInfo::target_id)); }
};

// A target related to a session was attached: its own session, flattened.
struct AttachedToTarget {
  static constexpr std::string_view method = "Target.attachedToTarget";
  // Optional, so the event still reads when the session id is absent.
  std::optional<std::string> session_id;
  TargetInfo target_info;
  static constexpr auto record() {
    return base::record("AttachedToTarget", loose("sessionId", &AttachedToTarget::session_id),
                        loose("targetInfo", &AttachedToTarget::target_info));
  }
};

struct DetachedFromTarget {
  static constexpr std::string_view method = "Target.detachedFromTarget";
  // Optional for the same reason, so a detach event without a session id still reads.
  std::optional<std::string> session_id;
  static constexpr auto record() {
    return base::record("DetachedFromTarget", loose("sessionId", &DetachedFromTarget::session_id));
  }
};

// Browser-wide, naming the target rather than a session.
struct TargetCrashed {
  static constexpr std::string_view method = "Target.targetCrashed";
  // This is the same kind of id that CreateTarget's reply gives, since the event is not tied to a
  // session.
  std::string target_id;
  static constexpr auto record() { return base::record("TargetCrashed", loose("targetId", &TargetCrashed::target_id)); }
};

}  // namespace mvd::browser::cdp::target
