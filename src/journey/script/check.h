#pragma once
// Checks a journey script before it runs: it must compile, and it must not use what the
// journey API forbids (async code, automation-library habits, network and timer
// functions, members app does not have). Each problem is one line of text.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "journey/script/api.h"
#include "journey/script/tokens.h"

namespace mvd::journey {

// `api` names the members of app that scripts may use.
std::vector<std::string> check_script(std::string_view script, std::span<const ApiMember> api);

bool is_declared(const std::vector<ScriptToken>& tokens, std::size_t index);
// Given the tokens after a member name: do they open a call with a literal first argument?
bool is_literal_call(const ScriptToken* tokens, std::size_t count);

}  // namespace mvd::journey
