#pragma once
// The scripted desktop worker (tools/fake_desktop_worker.cpp) as a program that a client
// can start: a small script per scenario that runs the worker with the scenario in front
// of the arguments the client passes. The scripts live in a folder of the build tree that
// is removed when the test program ends.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

namespace mvd::testing {

class FakeWorkerScripts {
 public:
  static FakeWorkerScripts& instance() {
    static FakeWorkerScripts scripts;
    return scripts;
  }
  ~FakeWorkerScripts() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string program(const std::string& scenario) {
    std::lock_guard lock(mutex_);
    const auto path = dir_ / (scenario + ".sh");
    if (!std::filesystem::exists(path)) {
      std::ofstream(path) << "#!/bin/sh\nexec '" << MVD_FAKE_DESKTOP_WORKER << "' " << scenario << " \"$@\"\n";
      ::chmod(path.c_str(), 0755);
    }
    return path.string();
  }

 private:
  FakeWorkerScripts() : dir_(std::filesystem::path(MVD_BINARY_DIR) / "scratch" / ("fake-worker-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(dir_);
  }
  std::mutex mutex_;
  std::filesystem::path dir_;
};

// The path of a program that starts the scripted worker in `scenario`.
inline std::string fake_worker(const std::string& scenario) { return FakeWorkerScripts::instance().program(scenario); }

}  // namespace mvd::testing
