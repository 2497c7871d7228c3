#pragma once
// The Runtime domain: scripts evaluated in the page, functions called on its objects, and
// the release of targets held before their first instruction.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "browser/cdp/protocol/command.h"

namespace mvd::browser::cdp::runtime {

struct RemoteObject {
  base::Json value;  // returned by value; null when there is none
  std::optional<std::string> object_id;
  static constexpr auto record() {
    return base::record("RemoteObject", loose("value", &RemoteObject::value),
                        loose("objectId", &RemoteObject::object_id));
  }
};

// What evaluating a script or calling a function gives.
struct Evaluation {
  RemoteObject result;
  std::optional<base::Json> exception_details;  // present when the script threw
  static constexpr auto record() {
    return base::record("Evaluation", loose("result", &Evaluation::result),
                        present("exceptionDetails", &Evaluation::exception_details));
  }
};

struct Evaluate {
  static constexpr std::string_view method = "Runtime.evaluate";
  std::string expression;
  bool return_by_value = false;
  std::optional<bool> await_promise;
  using Reply = Evaluation;
  static constexpr auto record() {
    using base::field;
    return base::record("Evaluate", field("expression", &Evaluate::expression),
                        field("returnByValue", &Evaluate::return_by_value),
                        field("awaitPromise", &Evaluate::await_promise));
  }
};

// An argument given by value, or an object of the page by its id.
struct CallArgument {
  std::optional<base::Json> value;
  std::optional<std::string> object_id;
  static constexpr auto record() {
    using base::field;
    return base::record("CallArgument", field("value", &CallArgument::value),
                        field("objectId", &CallArgument::object_id));
  }
};

struct CallFunctionOn {
  static constexpr std::string_view method = "Runtime.callFunctionOn";
  std::string object_id;
  std::string function_declaration;
  std::vector<CallArgument> arguments;
  bool return_by_value = false;
  bool await_promise = false;
  using Reply = Evaluation;
  static constexpr auto record() {
    using base::field;
    return base::record("CallFunctionOn", field("objectId", &CallFunctionOn::object_id),
                        field("functionDeclaration", &CallFunctionOn::function_declaration),
                        field("arguments", &CallFunctionOn::arguments),
                        field("returnByValue", &CallFunctionOn::return_by_value),
                        field("awaitPromise", &CallFunctionOn::await_promise));
  }
};

struct RunIfWaitingForDebugger {
  static constexpr std::string_view method = "Runtime.runIfWaitingForDebugger";
};

}  // namespace mvd::browser::cdp::runtime
