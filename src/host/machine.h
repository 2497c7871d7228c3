#pragma once
// Everything of the machine that installing and removing the runner touches besides its
// files, gathered so that tests can put stand-ins in each place.

#include <chrono>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/host.h"
#include "platform/logon.h"
#include "platform/private_data.h"
#include "platform/registry.h"
#include "platform/service_manager.h"

namespace mvd::host {

struct Machine {
  platform::Host& host;
  platform::ServiceManager& services;
  platform::Registry& registry;
  platform::PrivateData& private_data;
  platform::LogonCheck& logon;
  // read_hidden_line on the standard input, unless a test answers.
  std::function<base::Result<std::string>(std::string_view prompt)> read_secret;
  // Waits between polls and retries.
  std::function<void(std::chrono::milliseconds)> sleep;
  std::ostream& out;  // the closing report
  std::ostream& err;  // progress and warnings
};

// Runs `body` with the machine's own parts.
int with_real_machine(const std::function<int(Machine&)>& body);

}  // namespace mvd::host
