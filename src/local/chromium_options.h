#pragma once
// The browser of a command that a person runs at this computer (`journey run`, `explore`),
// as its command line asks for it.

#include <concepts>
#include <filesystem>
#include <optional>

#include "browser/chromium.h"

namespace mvd::local {

// The given executable (else found), no extra arguments, shown with --headed, without its
// sandbox with --no-sandbox; never under the service account, since the person's own
// session runs it. `Args` is the command's record of its options.
template <class Args>
  requires requires(const Args& args) {
    { args.chromium } -> std::convertible_to<const std::optional<std::filesystem::path>&>;
    { args.headed } -> std::convertible_to<bool>;
    { args.no_sandbox } -> std::convertible_to<bool>;
  }
browser::ChromiumOptions local_chromium_options(const Args& args) {
  browser::ChromiumOptions options;
  if (args.chromium) options.chromium = args.chromium->string();
  options.headed = args.headed;
  options.no_sandbox = args.no_sandbox;
  options.as_local_service = false;
  return options;
}

}  // namespace mvd::local
