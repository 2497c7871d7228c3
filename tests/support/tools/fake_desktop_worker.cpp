// A scripted desktop worker for tests: it speaks the worker protocol on its standard
// streams, in the way the scenario named by its first argument asks:
//   normal        greets with protocol 1 and serves a small pretend app ("notepad")
//   protocol2     greets with protocol 2
//   silent        reads requests and never answers
//   exit          ends at once
//   hello-fail    answers the greeting with a failure of kind error
//   echo          greets, then answers every request but open with its own line as a string
//   reverse       greets, then answers every two requests in reverse order
//   noise         greets, then writes unreadable lines, CRLF endings and stray ids
//                 around each proper answer
//   stop-sharing  writes the stop-sharing line (and near misses) on stderr after greeting
//   no-apps       like normal, but lists no apps
//   gone-after-open  like normal, but exits after answering open
//   linger        like normal, but stays a minute after its input ends
// The arguments the runner passes follow the scenario ("desktop-worker", "--paired").

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "desktop/request.h"
#include "desktop/response.h"

namespace {

using namespace mvd;
using namespace mvd::desktop;

void write_line(const std::string& line) {
  std::string out = line;
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

void answer(std::uint64_t id, base::Json value) {
  std::string out;
  write_response_json(Response{id, std::move(value), std::nullopt}, out);
  write_line(out);
}

void refuse(std::uint64_t id, Failure failure) {
  std::string out;
  write_response_json(Response{id, std::nullopt, std::move(failure)}, out);
  write_line(out);
}

Hello greeting(std::uint32_t protocol) {
  return Hello{protocol, "0.0.0-test", 3, "PC01\\alice", true, Rect{0, 0, 1920, 1080}};
}

// A 1×1 PNG.
constexpr const char* kTinyPng =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

struct PretendApp {
  bool no_apps = false;
  std::string opened;
  std::map<std::uint32_t, std::string> values;

  base::Json serve(const Op& op) {
    if (std::holds_alternative<op::Apps>(op)) {
      if (no_apps) return apps_to_value({});
      return apps_to_value({App{"notepad", "Notepad", {"notepad", "text-editor"}, "exe", "/usr/bin/notepad"},
                            App{"visual-studio-code", "Visual Studio Code", {"code"}, "exe", "/usr/bin/code --x"}});
    }
    if (const auto* open = std::get_if<op::Open>(&op)) {
      opened = open->app;
      return desktop_window_to_value(Window{"Untitled - Notepad", 4242, "notepad.exe", Rect{10, 20, 800, 600}});
    }
    if (std::holds_alternative<op::Close>(op)) {
      opened.clear();
      return nullptr;
    }
    if (const auto* find = std::get_if<op::Find>(&op)) {
      const auto& q = find->query;
      if (q.name == "missing" || q.text == "missing") return nullptr;
      Element element{7, q.role.value_or("edit"), q.name.value_or("Text Editor"), "", "", std::nullopt,
                      q.name != "hidden", true, Rect{10, 40, 780, 560}, "Untitled - Notepad"};
      if (q.role == "edit") element.automation_id = "15";
      if (values.count(7)) element.value = values[7];
      return element_to_value(element);
    }
    if (std::holds_alternative<op::Windows>(op)) {
      return windows_to_value({Window{"Untitled - Notepad", 4242, "notepad.exe", Rect{10, 20, 800, 600}},
                               Window{"Invoice 42", 4242, "notepad.exe", Rect{30, 40, 200, 100}}});
    }
    if (const auto* fill = std::get_if<op::Fill>(&op)) {
      values[fill->element] = fill->value;
      return base::Json{{"method", "value"}};
    }
    if (const auto* clear = std::get_if<op::Clear>(&op)) {
      values[clear->element].clear();
      return base::Json{{"method", "value"}};
    }
    if (std::holds_alternative<op::Click>(op)) return base::Json{{"method", "invoke"}};
    if (const auto* read = std::get_if<op::ReadText>(&op)) {
      if (!read->element) return "whole window";
      return values.count(*read->element) ? values[*read->element] : std::string("");
    }
    if (std::holds_alternative<op::Screenshot>(op)) {
      return image_to_value(Image{kTinyPng, "image/png", 1, 1});
    }
    if (std::holds_alternative<op::Snapshot>(op)) {
      Node root{"window", "Untitled - Notepad"};
      Node edit{"edit", "Text Editor"};
      edit.value = values.count(7) ? values[7] : "";
      edit.automation_id = "15";
      edit.focused = true;
      root.children.push_back(edit);
      root.children.push_back(Node{"button", "Close"});
      return node_to_value(root);
    }
    return nullptr;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "normal";
  if (scenario == "exit") return 0;
  PretendApp app;
  app.no_apps = scenario == "no-apps";
  std::vector<Request> held;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto parsed = parse_request(line);
    if (!parsed) {
      refuse(0, Failure::error("unreadable request: " + parsed.error().message));
      continue;
    }
    const auto& request = *parsed;
    if (std::holds_alternative<op::Hello>(request.op)) {
      if (scenario == "silent") continue;
      if (scenario == "hello-fail") {
        refuse(request.id, Failure::error("no interactive desktop"));
        continue;
      }
      answer(request.id, hello_to_value(greeting(scenario == "protocol2" ? 2 : 1)));
      if (scenario == "stop-sharing") {
        std::fputs("marovindale-agent: stop sharing this desktop \n", stderr);
        std::fputs("Marovindale-agent: stop sharing this desktop\n", stderr);
        std::fputs("marovindale-agent: stop sharing this desktop\n", stderr);
        std::fflush(stderr);
      }
      continue;
    }
    if (scenario == "silent") continue;
    if (scenario == "echo" && !std::holds_alternative<op::Open>(request.op)) {
      answer(request.id, line);
      continue;
    }
    if (scenario == "reverse") {
      held.push_back(request);
      if (held.size() == 2) {
        answer(held[1].id, app.serve(held[1].op));
        answer(held[0].id, app.serve(held[0].op));
        held.clear();
      }
      continue;
    }
    if (scenario == "noise") {
      write_line("");
      write_line("not json");
      write_line(R"({"id":)" + std::to_string(request.id) + R"(,"err":{"kind":"Fail","message":"x"}})");
      write_line(R"({"id":999999,"ok":"stray"})");
      write_line(R"({"id":0,"err":{"kind":"error","message":"unreadable request: x"}})");
      std::string out;
      write_response_json(Response{request.id, app.serve(request.op), std::nullopt}, out);
      out += "\r";
      write_line(out);
      continue;
    }
    if (const auto* open = std::get_if<op::Open>(&request.op); open && open->app == "unknown") {
      refuse(request.id, Failure::fail("no app \"unknown\" on this runner (marovindale-agent desktop apps lists them)"));
      continue;
    }
    if (const auto* press = std::get_if<op::Press>(&request.op); press && press->key == "bogus") {
      refuse(request.id, Failure::fail("unknown key bogus"));
      continue;
    }
    if (const auto* type = std::get_if<op::Type>(&request.op); type && type->text == "error") {
      refuse(request.id, Failure::error("typing is not possible"));
      continue;
    }
    answer(request.id, app.serve(request.op));
    if (scenario == "gone-after-open" && std::holds_alternative<op::Open>(request.op)) return 0;
  }
  if (scenario == "linger") ::sleep(60);
  return 0;
}
