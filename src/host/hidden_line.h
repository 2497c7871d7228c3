#pragma once
// Reading a secret from the standard input: on a console, after a prompt and with the
// echo off; from a pipe or file, silently.

#include <cstdio>
#include <string>
#include <string_view>

#include "base/result.h"

namespace mvd::host {

// One line from `input`, its trailing carriage returns and line feeds removed (other white
// space stays); empty at the end of input. On a console the prompt goes to `prompts` and a
// line break follows the answer, which is not echoed. Error: the read's system error.
base::Result<std::string> read_hidden_line(std::string_view prompt, int input = 0, std::FILE* prompts = stderr);

}  // namespace mvd::host
