#pragma once
// The machine's store of private data for the system's own use (the password that the
// automatic logon reads, among others).

#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace mvd::platform {

class PrivateData {
 public:
  virtual ~PrivateData() = default;
  // Opens the store for writing. Error: the system's reason.
  virtual base::Result<void> open() = 0;
  // Stores `secret` under `key`, or deletes the key when `secret` is nullopt (deleting an
  // absent key succeeds). Needs open(). Error: the system's reason.
  virtual base::Result<void> store(std::string_view key, std::optional<std::string_view> secret) = 0;
  // Whether something is stored under `key`.
  virtual bool holds(std::string_view key) const = 0;
};

std::unique_ptr<PrivateData> machine_private_data();

}  // namespace mvd::platform
