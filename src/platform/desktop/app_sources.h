#pragma once
// Where startable apps are found: shortcuts of the Start Menu folders, registered app
// paths and packaged apps, read as the platform stores them.

#include <optional>
#include <string>
#include <vector>

namespace mvd::platform::desktop {

struct ShortcutFind {
  std::string title;  // the shortcut's file stem
  std::string target;  // as stored, environment strings not expanded
  std::string args;
  std::string workdir;
};

struct AppPathFind {
  std::string key;    // the subkey's name, such as "notes.exe"
  std::string value;  // its default value as stored
};

struct PackagedFind {
  std::string title;
  std::string parsing_name;
};

class AppSources {
 public:
  virtual ~AppSources() = default;
  // The user's shortcuts, then every user's; folders at most 7 levels deep.
  virtual std::vector<ShortcutFind> shortcuts() = 0;
  virtual std::vector<AppPathFind> app_paths() = 0;
  virtual std::vector<PackagedFind> packaged() = 0;
  // The file description of an executable's version resource.
  virtual std::optional<std::string> file_description(const std::string& path) = 0;
  // Whether the path is an absolute path to a program file this platform starts (on
  // Windows a drive or UNC path to an existing .exe; elsewhere an existing executable).
  virtual bool is_program(const std::string& path) = 0;
  virtual bool is_file(const std::string& path) = 0;
  virtual bool is_directory(const std::string& path) = 0;
  virtual std::optional<std::string> environment(const std::string& name) = 0;
};

}  // namespace mvd::platform::desktop
