#pragma once
// A desktop worker on a simulated desktop, in process: requests go in as lines and the
// answers come back as lines, as the runner would see them.

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/json.h"
#include "desktop/worker/request_loop.h"
#include "support/desktop/sim_desktop.h"

namespace mvd::testing {

inline base::Json notes_scenario() {
  std::ifstream in(std::string(MVD_SOURCE_DIR) + "/tests/support/desktop/notes.json");
  return base::Json::parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

class WorkerSession {
 public:
  explicit WorkerSession(const base::Json& scenario = notes_scenario())
      : desktop_(std::move(platform::sim::SimDesktop::from_scenario(scenario).value())),
        tray_(desktop_->tray(), [this](std::string_view line) { log_.emplace_back(line); }),
        worker_(*desktop_, tray_, [this](std::string_view line) { log_.emplace_back(line); }) {}

  // The answer line, or "" when the line gets none.
  std::string ask(const std::string& line) {
    auto response = desktop::worker::answer_line(worker_, line, "1.0.0-rc.7");
    if (!response) return "";
    std::string out;
    desktop::write_response_json(*response, out);
    return out;
  }
  // The answer's "ok" value, or its "err" object.
  base::Json value(const std::string& line) {
    auto answer = base::Json::parse(ask(line));
    return answer.contains("ok") ? answer["ok"] : answer["err"];
  }
  std::uint32_t find(const std::string& query) {
    auto found = value(R"({"id":9,"op":"find","query":)" + query + "}");
    return found.is_object() && found.contains("id") ? found["id"].get<std::uint32_t>() : 0;
  }

  platform::sim::SimDesktop& desktop() { return *desktop_; }
  desktop::worker::Worker& worker() { return worker_; }
  desktop::worker::Tray& tray() { return tray_; }
  const std::vector<std::string>& log() const { return log_; }

 private:
  std::vector<std::string> log_;
  std::unique_ptr<platform::sim::SimDesktop> desktop_;
  desktop::worker::Tray tray_;
  desktop::worker::Worker worker_;
};

}  // namespace mvd::testing
