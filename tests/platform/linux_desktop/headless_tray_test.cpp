/*
 * Tests HeadlessTray, a tray with no icon whose menu is driven by text. choose_by_text matches a
 * line against the owner's menu and reports the item's id through chosen. run reads such lines
 * from a named pipe on its own thread until remove is called. Owner records ids under a mutex so
 * the test thread can wait for them.
 */
#include "platform/linux/desktop/headless_tray.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/scratch_dir.h"

namespace mvd::platform::linux_desktop {
namespace {

class Owner final : public desktop::TrayOwner {
 public:
  std::string tooltip() override { return "tip"; }
  std::vector<desktop::TrayMenuItem> menu() override {
    return {{0, "Marovindale journeys: idle", false, true, false},
            {0, "", true, false, false},
            {1001, "Pause journeys on this desktop", false, false, false},
            {1003, "Disabled entry", false, true, false},
            {1002, "Stop sharing this desktop", false, false, false}};
  }
  void chosen(std::uint32_t id) override {
    std::lock_guard lock(mutex);
    ids.push_back(id);
    cv.notify_all();
  }
  // Waits for at least n choices, and the predicate also covers choices that arrived before the
  // wait began.
  std::vector<std::uint32_t> wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return ids.size() >= n; });
    return ids;
  }
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::uint32_t> ids;
};

TEST(HeadlessTray, ChoosesEnabledItemsByTheirText) {
  struct Case {
    std::string_view line;
    std::optional<std::uint32_t> chosen;
  };
  // Matching ignores case and surrounding whitespace, a trailing \r included, but needs the whole
  // text; "Pause", an empty line and the header and "Disabled entry" items choose nothing.
  constexpr Case kCases[] = {
      {"Pause journeys on this desktop", 1001}, {"  stop SHARING this desktop \r", 1002},
      {"Disabled entry", std::nullopt},        {"Marovindale journeys: idle", std::nullopt},
      {"", std::nullopt},                      {"Pause", std::nullopt},
  };
  for (const auto& c : kCases) {
    Owner owner;
    EXPECT_EQ(choose_by_text(owner, c.line), c.chosen.has_value()) << c.line;
    EXPECT_EQ(owner.ids, c.chosen ? std::vector<std::uint32_t>{*c.chosen} : std::vector<std::uint32_t>{}) << c.line;
  }
}

TEST(HeadlessTray, TakesChoicesFromItsControlPipeUntilRemoved) {
  testing::ScratchDir dir;
  const auto fifo = (dir.path() / "tray").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  HeadlessTray tray(fifo);
  Owner owner;
  // run blocks, so it gets its own thread; the open for writing below waits until a reader has
  // opened the fifo.
  std::thread icon([&] { tray.run(owner); });
  {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::string lines = "nothing of the menu\npause journeys on this desktop\nStop sharing";
    ASSERT_EQ(::write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
    // The last line arrives over two writes, so reads must be joined up to the newline; the first
    // line matches no item.
    ASSERT_EQ(::write(fd, " this desktop\n", 14), 14);
    ::close(fd);
  }
  EXPECT_EQ(owner.wait_for(2), (std::vector<std::uint32_t>{1001, 1002}));
  tray.remove();
  icon.join();
}

TEST(HeadlessTray, WithoutAControlItWaitsForRemoval) {
  // With no control path, or one that does not exist, run has nothing to read yet must return once
  // remove is called.
  for (const std::string control : {"", "/nonexistent/tray"}) {
    HeadlessTray tray(control);
    Owner owner;
    std::thread icon([&] { tray.run(owner); });
    tray.remove();
    icon.join();
    EXPECT_TRUE(owner.ids.empty());
  }
}

}  // namespace
}  // namespace mvd::platform::linux_desktop
