#include "platform/srum_place.h"

#include "base/env.h"

namespace mvd::platform {

namespace {

// There is no such database on this system; a machine that has a copy to collect names
// its folder and the tool that copies out of it.
std::filesystem::path from_env(const char* name, const char* fallback) { return base::env_or(name, fallback); }

}  // namespace

std::filesystem::path srum_source_dir() { return from_env("MAROVINDALE_SRUM_DIR", "/var/lib/marovindale-agent/sru"); }

std::filesystem::path esentutl_path() {
  return from_env("MAROVINDALE_ESENTUTL", "/usr/lib/marovindale-agent/esentutl");
}

}  // namespace mvd::platform
