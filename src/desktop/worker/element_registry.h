#pragma once
// The elements the runner may name by id: found elements with the window they were
// found in, and OCR hits with their window and bounds. Ids count from 1, never 0, and
// the registry is emptied when it would hold more than 4096 entries.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <variant>

#include "platform/desktop/ui_tree.h"

namespace mvd::desktop::worker {

struct UiEntry {
  platform::desktop::WindowHandle window = 0;
  platform::desktop::ElementRef element;
};
struct OcrEntry {
  platform::desktop::WindowHandle window = 0;
  platform::desktop::Rect bounds;
};
using RegistryEntry = std::variant<UiEntry, OcrEntry>;

inline constexpr std::size_t kRegistryLimit = 4096;

class ElementRegistry {
 public:
  std::uint32_t add(RegistryEntry entry);
  void clear() { entries_.clear(); }
  const RegistryEntry* find(std::uint32_t id) const;
  std::size_t size() const { return entries_.size(); }
  // For tests of the wrap-around.
  void set_next_id(std::uint32_t id) { next_ = id; }

 private:
  std::unordered_map<std::uint32_t, RegistryEntry> entries_;
  std::uint32_t next_ = 1;
};

}  // namespace mvd::desktop::worker
