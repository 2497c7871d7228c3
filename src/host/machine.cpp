/*
 * Builds a Machine from the platform's own parts, with secrets read as hidden console lines, real
 * sleeps and the standard streams, and runs the body with it.
 */
#include "host/machine.h"

#include <thread>

#include "host/hidden_line.h"

namespace mvd::host {

int with_real_machine(const std::function<int(Machine&)>& body) {
  auto host = platform::machine_host();
  auto services = platform::machine_service_manager();
  auto registry = platform::machine_registry();
  auto private_data = platform::machine_private_data();
  auto logon = platform::machine_logon_check();
  // The Machine holds only references to the objects created above, which live until body returns.
  Machine machine{
      .host = *host,
      .services = *services,
      .registry = *registry,
      .private_data = *private_data,
      .logon = *logon,
      .read_secret = [](std::string_view prompt) { return read_hidden_line(prompt); },
      .sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
      .out = std::cout,
      .err = std::cerr,
  };
  return body(machine);
}

}  // namespace mvd::host
