#pragma once
// The agent program started as a long-running process for whole-program tests: its
// standard streams go to files in the test's folder, and stopping it ends every process
// it left (the browser and its helpers) before the folder goes.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/file.h"
#include "e2e/run_program.h"

namespace mvd::testing {

class RunningAgent {
 public:
  RunningAgent(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
               std::filesystem::path log_path)
      : log_path_(std::move(log_path)) {
    std::vector<std::string> argv_text = {MVD_AGENT_BINARY};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env_text = clean_environment(env);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its own group, ended as one
    posix_spawnattr_setpgroup(&attributes, 0);
    if (::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  ~RunningAgent() { stop(); }
  RunningAgent(const RunningAgent&) = delete;
  RunningAgent& operator=(const RunningAgent&) = delete;

  bool started() const { return pid_ > 0; }

  // Ends the agent and everything in its process group (the browser starts groups of its
  // own, which die with their parent); returns once the agent has been reaped.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  // Sends Ctrl-C's signal to the agent alone.
  void interrupt() { signal(SIGINT); }
  void signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
  }
  pid_t pid() const { return pid_; }

  // The exit status once the agent has ended by itself within `limit`; -1 when it did
  // not (it is then killed) or did not exit normally.
  int wait_exit(std::chrono::seconds limit) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        stop();
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string log() const {
    std::ifstream in(log_path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path log_path_;
  pid_t pid_ = -1;
};

// The profile folder of the browser the agent `parent` started: from the command line of
// its child that names one; empty when there is none.
inline std::string browser_profile_of(pid_t parent) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    bool child = false;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("PPid:", 0) == 0) child = std::stoi(line.substr(5)) == parent;
    }
    if (!child) continue;
    const std::string cmdline = base::read_file(entry.path() / "cmdline").value_or(std::string());
    constexpr std::string_view kFlag = "--user-data-dir=";
    const auto at = cmdline.find(kFlag);
    if (at != std::string::npos) return cmdline.substr(at + kFlag.size(), cmdline.find('\0', at) - at - kFlag.size());
  }
  return "";
}

// A TCP listener on 127.0.0.1 that accepts and never answers: a page that never loads,
// and the sign that the browser is up once a connection arrives.
class StallingServer {
 public:
  StallingServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(fd_, 16);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~StallingServer() {
    for (int fd : held_) ::close(fd);
    ::close(fd_);
  }
  StallingServer(const StallingServer&) = delete;
  StallingServer& operator=(const StallingServer&) = delete;
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  // Waits for a connection within `limit`; it is held open, unanswered.
  bool wait_for_connection(std::chrono::seconds limit) {
    pollfd ready{fd_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) != 1) return false;
    held_.push_back(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
    return held_.back() >= 0;
  }

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
  std::vector<int> held_;
};

// Ends every process whose command line mentions `marker` (a test's private folder) and
// waits until they are gone.
inline void end_processes_mentioning(const std::string& marker) {
  for (int round = 0; round < 50; ++round) {
    bool found = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const auto name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      // A process may end while it is read: its files then read as empty.
      const std::string cmdline = base::read_file(entry.path() / "cmdline").value_or(std::string());
      if (cmdline.find(marker) == std::string::npos) continue;
      const pid_t pid = std::stoi(name);
      if (pid == ::getpid()) continue;
      const std::string stat_text = base::read_file(entry.path() / "stat").value_or(std::string());
      if (stat_text.find(") Z ") != std::string::npos) continue;  // a zombie waits for its parent only
      found = true;
      ::kill(pid, SIGKILL);
    }
    if (!found) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace mvd::testing
