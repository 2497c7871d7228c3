// Serves a folder on 127.0.0.1 for the demo: prints the site's address on its first line
// and serves until its standard input ends (the caller closing the pipe or exiting).

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "support/folder_site.h"

int main(int argc, char** argv) {
  if (argc != 2 || !std::filesystem::is_directory(argv[1])) {
    std::fprintf(stderr, "usage: mvd-folder-site FOLDER\n");
    return 2;
  }
  mvd::test::FolderSite site(argv[1]);
  std::cout << site.url("/") << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
