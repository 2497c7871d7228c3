#pragma once
// Rectangles and points of the virtual screen, in physical pixels, with sums that
// saturate: a window far off the screen or a hostile element bound must not wrap around
// into a point on the screen.

#include <algorithm>
#include <cstdint>
#include <limits>

namespace mvd::platform::desktop {

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

inline std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}
inline std::int32_t sat_add(std::int32_t a, std::int32_t b) { return saturate(std::int64_t{a} + b); }
inline std::int32_t sat_sub(std::int32_t a, std::int32_t b) { return saturate(std::int64_t{a} - b); }
inline std::int64_t right_of(const Rect& r) { return std::int64_t{r.x} + r.width; }
inline std::int64_t bottom_of(const Rect& r) { return std::int64_t{r.y} + r.height; }
inline bool contains(const Rect& r, Point p) {
  return p.x >= r.x && p.y >= r.y && p.x < right_of(r) && p.y < bottom_of(r);
}

}  // namespace mvd::platform::desktop
