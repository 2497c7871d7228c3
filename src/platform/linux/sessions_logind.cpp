#include "platform/linux/sessions_logind.h"

#include <systemd/sd-bus.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <memory>

#include "base/env.h"
#include "base/file.h"

namespace mvd::platform {

namespace {

// A locked-screen check runs before input; a hung logind must not hold input for long.
constexpr std::uint64_t kBusTimeoutMicros = 2'000'000;

std::optional<std::uint32_t> plain_number(std::string_view text) {
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The value of XDG_SESSION_ID in a process's environment block (NUL-separated).
std::string environment_session(std::uint32_t pid) {
  if (pid == static_cast<std::uint32_t>(::getpid())) return base::env_or("XDG_SESSION_ID");
  const auto block = base::read_file("/proc/" + std::to_string(pid) + "/environ");
  if (!block) return {};
  constexpr std::string_view key = "XDG_SESSION_ID=";
  std::string_view rest = *block;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    const auto entry = rest.substr(0, end);
    if (entry.starts_with(key)) return std::string(entry.substr(key.size()));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

struct BusDeleter {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

}  // namespace

std::optional<std::uint32_t> session_number(std::string_view name) {
  if (auto plain = plain_number(name)) return plain;
  if (name.starts_with("c")) {
    if (auto counted = plain_number(name.substr(1)); counted && *counted < 0x80000000u) return *counted | 0x80000000u;
  }
  return std::nullopt;
}

std::string logind_session_name(std::uint32_t pid) {
  char* name = nullptr;
  if (::sd_pid_get_session(static_cast<pid_t>(pid), &name) >= 0 && name) {
    std::string out(name);
    std::free(name);
    return out;
  }
  return environment_session(pid);
}

std::uint32_t session_id_of(std::uint32_t pid) { return session_number(logind_session_name(pid)).value_or(0); }

std::uint32_t own_session_id() { return session_id_of(static_cast<std::uint32_t>(::getpid())); }

std::optional<bool> logind_locked_hint(const std::string& session_name) {
  if (session_name.empty()) return std::nullopt;
  sd_bus* raw = nullptr;
  if (::sd_bus_open_system(&raw) < 0) return std::nullopt;
  std::unique_ptr<sd_bus, BusDeleter> bus(raw);
  ::sd_bus_set_method_call_timeout(bus.get(), kBusTimeoutMicros);

  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int called = ::sd_bus_call_method(bus.get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                                          "org.freedesktop.login1.Manager", "GetSession", &error, &reply, "s",
                                          session_name.c_str());
  ::sd_bus_error_free(&error);
  if (called < 0) return std::nullopt;
  const char* path = nullptr;
  std::string object;
  if (::sd_bus_message_read(reply, "o", &path) >= 0 && path) object = path;
  ::sd_bus_message_unref(reply);
  if (object.empty()) return std::nullopt;

  int locked = 0;
  error = SD_BUS_ERROR_NULL;
  const int got = ::sd_bus_get_property_trivial(bus.get(), "org.freedesktop.login1", object.c_str(),
                                                "org.freedesktop.login1.Session", "LockedHint", &error, 'b', &locked);
  ::sd_bus_error_free(&error);
  if (got < 0) return std::nullopt;
  return locked != 0;
}

}  // namespace mvd::platform
