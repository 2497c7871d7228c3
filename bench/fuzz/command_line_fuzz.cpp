// The command line: the input is NUL-separated words after the program's name; a word
// that begins with byte 1 is an environment entry NAME=VALUE instead. Every input gives
// the parsed command or an exit with its status and text.

#include <string>
#include <vector>

#include "cli/command_line.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mvd;
  auto input = fuzz::as_text(data, size);
  std::vector<std::string> words{"marovindale-agent"};
  cli::Environment env;
  while (!input.empty()) {
    const auto end = input.find('\0');
    auto word = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    if (word.starts_with('\x01')) {
      const auto eq = word.find('=');
      if (eq != std::string_view::npos) env[std::string(word.substr(1, eq - 1))] = std::string(word.substr(eq + 1));
    } else {
      words.emplace_back(word);
    }
  }
  auto outcome = cli::parse_command_line(words, env);
  if (auto* exit = std::get_if<cli::Exit>(&outcome)) {
    fuzz::require(exit->status == 0 || !exit->err.empty(), "a failing exit says why");
  }
  return 0;
}
