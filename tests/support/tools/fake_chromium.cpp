// Stands in for the browser in launch tests. It speaks DevTools over descriptors 3 and 4
// like the real one, and its mode comes from an argument the test appends:
//   --fake-mode=answer       answers every command (the default)
//   --fake-mode=chatty-exit  writes 25 lines to its error stream and exits
//   --fake-mode=silent-exit  exits at once
//   --fake-mode=mute         reads commands and never answers
// "Fake.report" answers with what the process was given: its arguments, environment,
// user id and open descriptors.

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

using Json = nlohmann::json;

void send(const Json& message) {
  std::string text = message.dump();
  text.push_back('\0');
  std::string_view rest(text);
  while (!rest.empty()) {
    auto written = ::write(4, rest.data(), rest.size());
    if (written <= 0) ::_exit(3);
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

Json report(const std::vector<std::string>& args) {
  Json env = Json::object();
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    auto eq = text.find('=');
    env[std::string(text.substr(0, eq))] = std::string(text.substr(eq + 1));
  }
  Json fds = Json::array();
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    int own = ::dirfd(dir);
    while (auto* item = ::readdir(dir)) {
      if (item->d_name[0] == '.' || std::atoi(item->d_name) == own) continue;
      fds.push_back(std::atoi(item->d_name));
    }
    ::closedir(dir);
  }
  std::sort(fds.begin(), fds.end());
  return {{"args", args}, {"env", env}, {"uid", ::getuid()}, {"fds", fds}};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string mode = "answer";
  for (const auto& arg : args) {
    if (arg.rfind("--fake-mode=", 0) == 0) mode = arg.substr(12);
  }
  if (mode == "chatty-exit") {
    for (int i = 1; i <= 25; ++i) std::fprintf(stderr, "line %d\n", i);
    return 1;
  }
  if (mode == "silent-exit") return 1;
  std::fprintf(stderr, "[0101/000000.000:WARNING] some start-up noise\n");

  std::string pending;
  char chunk[4096];
  for (;;) {
    auto got = ::read(3, chunk, sizeof chunk);
    if (got <= 0) return 0;
    pending.append(chunk, static_cast<std::size_t>(got));
    for (auto end = pending.find('\0'); end != std::string::npos; end = pending.find('\0')) {
      auto command = Json::parse(pending.substr(0, end));
      pending.erase(0, end + 1);
      if (mode == "mute") continue;
      const auto method = command["method"].get<std::string>();
      Json result = {{"method", method}};
      if (method == "Browser.getVersion") result = {{"product", "HeadlessChrome/126.0.6478.126"}};
      if (method == "Fake.report") result = report(args);
      send({{"id", command["id"]}, {"result", result}});
      if (method == "Browser.close") return 0;
    }
  }
}
