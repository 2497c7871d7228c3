#pragma once
// A web site made of a folder, for tests and the demo: serves the files of one folder over HTTP on
// 127.0.0.1 on an ephemeral port, from a thread of its own. GET and HEAD only; the
// query is ignored, a folder serves its index.html, and no path leaves the folder.

#include <filesystem>
#include <memory>
#include <string>

namespace mvd::test {

class FolderSite {
 public:
  explicit FolderSite(std::filesystem::path root);
  ~FolderSite();
  FolderSite(const FolderSite&) = delete;
  FolderSite& operator=(const FolderSite&) = delete;

  unsigned short port() const { return port_; }
  // "http://127.0.0.1:{port}" followed by `path` (which should begin with "/").
  std::string url(const std::string& path = "/") const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  unsigned short port_ = 0;
};

// The media type by file extension; "application/octet-stream" for unknown ones.
std::string media_type_of(const std::filesystem::path& file);

// The file below `root` that a request target names, or nothing when the target is not
// a plain absolute path inside the folder (a ".." segment, a backslash, an encoded NUL).
std::filesystem::path resolve_folder_path(const std::filesystem::path& root, const std::string& target);

}  // namespace mvd::test
