#include "platform/linux/desktop/tesseract_ocr.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string_view>

namespace mvd::platform::linux_desktop {
namespace {

// Capitals of a 5 × 7 dot font, enough for the words below: blocky, but text to the
// engine's layout analysis, which is what a recognition must get past before its time
// can run out.
constexpr std::string_view kGlyphs = "ANOSVW";
constexpr std::array<std::array<std::string_view, 7>, 6> kDots = {{
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
    {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"},  // N
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // O
    {".####", "#....", "#....", ".###.", "....#", "....#", "####."},  // S
    {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // V
    {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"},  // W
}};

// Black lines of `text` on white, each dot `scale` pixels square, as the screen gives them.
desktop::ScreenCapture text_capture(std::string_view text, int lines, int scale) {
  desktop::ScreenCapture capture;
  const int advance = 6 * scale;
  capture.width = static_cast<std::uint32_t>((text.size() + 2) * advance);
  capture.height = static_cast<std::uint32_t>((lines * 12 + 4) * scale);
  capture.pixels.assign(std::size_t{capture.width} * capture.height * 4, 0xFF);
  for (int line = 0; line < lines; ++line) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto glyph = kGlyphs.find(text[i]);
      if (glyph == std::string_view::npos) continue;
      for (int row = 0; row < 7; ++row)
        for (int col = 0; col < 5; ++col) {
          if (kDots[glyph][row][col] != '#') continue;
          for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx) {
              const std::size_t x = (i + 1) * advance + col * scale + dx;
              const std::size_t y = (line * 12 + 2 + row) * scale + dy;
              auto* pixel = &capture.pixels[(y * capture.width + x) * 4];
              pixel[0] = pixel[1] = pixel[2] = 0;
            }
        }
    }
  }
  return capture;
}

// A recognition whose time has passed stops at its first word and says so; one with time
// to spare, or without a limit, reads the text.
TEST(TesseractOcr, ARecognitionStopsAtItsTime) {
  TesseractOcr ocr;
  if (!ocr.ready()) GTEST_SKIP() << ocr.ready().error().message;
  const auto capture = text_capture("SAVE NOW SAVE NOW", 3, 3);
  const auto now = std::chrono::steady_clock::now();
  struct Case {
    std::string_view name;
    std::optional<base::MonoTime> until;
    bool reads;
  };
  const Case cases[] = {
      {"no limit", std::nullopt, true},
      {"a minute left", now + std::chrono::minutes(1), true},
      {"time already up", now, false},
  };
  for (const auto& c : cases) {
    auto lines = ocr.recognise(capture, capture, c.until);
    if (c.reads) {
      ASSERT_TRUE(lines) << c.name << ": " << lines.error().message;
      EXPECT_FALSE(lines->empty()) << c.name;
    } else {
      ASSERT_FALSE(lines) << c.name;
      EXPECT_EQ(lines.error().message, "recognition timed out") << c.name;
    }
  }
  // The engine is left ready for the next request.
  EXPECT_TRUE(ocr.recognise(capture, capture, std::nullopt));
}

}  // namespace
}  // namespace mvd::platform::linux_desktop
