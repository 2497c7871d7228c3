/*
 * FakeMachine hands out a Machine wired to its fakes, so a test can set the fakes up first and
 * inspect what install did afterwards. read_secret answers from the answers queue and records each
 * prompt. sleep records durations instead of waiting. out and err collect all text. The scoped
 * environment variables hold for the FakeMachine's lifetime.
 */
#pragma once
// A machine made of stand-ins, with the program folder and the state directory in a
// scratch folder, for the installer's and uninstaller's tests.

#include <chrono>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "host/machine.h"
#include "platform/fake/host.h"
#include "platform/fake/logon.h"
#include "platform/fake/private_data.h"
#include "platform/fake/registry.h"
#include "platform/fake/service_manager.h"
#include "support/scratch_dir.h"

namespace mvd::host {

class FakeMachine {
 public:
  // The program-data and program-files variables point into the scratch folder, which places
  // state_dir and program_dir there. The token, desktop-password and keep-autologon variables are
  // cleared, so the surrounding environment cannot supply them.
  FakeMachine()
      : program_data_("ProgramData", (scratch.path() / "data").string()),
        program_files_("ProgramFiles", (scratch.path() / "programs").string()),
        token_("MAROVINDALE_ENROLLMENT_TOKEN", std::nullopt),
        password_("MAROVINDALE_DESKTOP_PASSWORD", std::nullopt),
        keep_("MAROVINDALE_KEEP_AUTOLOGON", std::nullopt) {
    // The executable to install is a scratch file with known contents, so a copy can be checked by
    // reading it.
    host.executable = scratch.write("build/marovindale-agent", "new program");
    // One local account and one domain account, each with the domain it resolves to.
    host.accounts = {{"bob", "WORKSTATION"}, {"CORP\\bob", "CORP"}};
  }

  // The lambdas capture this, so the FakeMachine must outlive every Machine it returns.
  Machine machine() {
    return Machine{
        .host = host,
        .services = services,
        .registry = registry,
        .private_data = private_data,
        .logon = logon,
        .read_secret =
            [this](std::string_view prompt) -> base::Result<std::string> {
          prompts.emplace_back(prompt);
          // An empty queue makes a prompt fail, so any prompt a test did not expect ends the
          // install with this error.
          if (answers.empty()) return base::fail("end of the scripted answers");
          auto answer = answers.front();
          answers.pop_front();
          return answer;
        },
        .sleep = [this](std::chrono::milliseconds d) { sleeps.push_back(d); },
        .out = out,
        .err = err,
    };
  }

  // Matches the scratch paths that the constructor puts into the environment.
  std::filesystem::path state_dir() const { return scratch.path() / "data" / "marovindale-agent"; }
  std::filesystem::path program_dir() const { return scratch.path() / "programs" / "Marovindale"; }

  mvd::testing::ScratchDir scratch;
  platform::fake::FakeHost host;
  platform::fake::FakeServiceManager services;
  platform::fake::FakeRegistry registry;
  platform::fake::FakePrivateData private_data;
  platform::fake::FakeLogonCheck logon;
  std::deque<std::string> answers;
  std::vector<std::string> prompts;
  std::vector<std::chrono::milliseconds> sleeps;
  std::ostringstream out;
  std::ostringstream err;

 private:
  // Each ScopedEnv sets or clears one variable for the fixture's lifetime.
  mvd::testing::ScopedEnv program_data_;
  mvd::testing::ScopedEnv program_files_;
  mvd::testing::ScopedEnv token_;
  mvd::testing::ScopedEnv password_;
  mvd::testing::ScopedEnv keep_;
};

// Reads a whole file in binary, so line endings and bytes are compared exactly.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace mvd::host
