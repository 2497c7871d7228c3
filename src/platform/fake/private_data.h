/*
 * A test sets open_failure or store_failure to make that call fail; store succeeds only after a
 * successful open.
 */
#pragma once
// Private data held in memory for tests; the stored secrets stay readable to the test.

#include <map>
#include <optional>
#include <string>

#include "platform/private_data.h"

namespace mvd::platform::fake {

class FakePrivateData final : public PrivateData {
 public:
  std::map<std::string, std::string, std::less<>> stored;
  std::optional<std::string> open_failure;
  std::optional<std::string> store_failure;
  bool opened = false;

  base::Result<void> open() override {
    if (open_failure) return base::fail(*open_failure);
    opened = true;
    return base::ok();
  }
  base::Result<void> store(std::string_view key, std::optional<std::string_view> secret) override {
    // This is checked before store_failure, so an unopened store reports that it is not open even
    // when a store failure is set.
    if (!opened) return base::fail("the private data store is not open");
    if (store_failure) return base::fail(*store_failure);
    // A present secret overwrites any earlier one for the key, and an absent secret erases the
    // key; erasing a missing key is no error.
    if (secret) stored[std::string(key)] = std::string(*secret);
    else stored.erase(std::string(key));
    return base::ok();
  }
  // std::less<> lets the view be looked up without building a string.
  bool holds(std::string_view key) const override { return stored.contains(key); }
};

}  // namespace mvd::platform::fake
