#pragma once
// What the script engine needs to know of the calls a journey script can make: each one's
// name, its JavaScript parameters and the body that hands its arguments to the bridge.
// The engine serves whatever list it is given; the verbs hold the list itself.

#include <span>
#include <string>
#include <string_view>

namespace mvd::journey {

struct ApiMember {
  // The operation the bridge is called with; app.<name> unless `member` is false.
  std::string_view name;
  // The parameter list and body of app.<name>; the body calls the bridge through
  // `call(op, args)`, where `op` holds the name.
  std::string_view params;
  std::string_view body;
  // False for an operation the prelude reaches some other way (print and console.log).
  bool member = true;
};

// The prelude's JavaScript text: the bridge, `app` with the members in the order given,
// `print` and `console`.
std::string build_api_prelude(std::span<const ApiMember> members);

// True when app.<name> is one of the members.
bool is_api_member(std::span<const ApiMember> members, std::string_view name);

}  // namespace mvd::journey
