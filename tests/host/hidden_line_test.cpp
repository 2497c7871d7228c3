/*
 * Tests read_hidden_line on a pipe and on a pseudo-terminal. On a pipe it reads one line, shows no
 * prompt and strips only the line ending. On a terminal it shows the prompt, turns echo off while
 * reading, writes a newline after the line, and restores the terminal mode.
 */
#include "host/hidden_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

namespace mvd::host {
namespace {

// Owns both ends of a pipe and closes any end that is still open.
struct Pipe {
  Pipe() { EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    for (int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  // Closing the write end lets the reader see end of file after the text.
  void write_and_close(std::string_view text) {
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    // Marked closed so the destructor does not close the descriptor twice.
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

// Both \n and \r\n endings are removed. Only the first line is returned, with a trailing run of \r
// removed but spaces and tabs kept. Empty input gives an empty line, and input without an ending
// comes back whole.
TEST(ReadHiddenLine, FromAPipeSilentlyAndTrimmedOfLineEndsOnly) {
  struct Case {
    std::string_view input;
    std::string_view want;
  };
  const Case cases[] = {
      {"mve_abc\n", "mve_abc"}, {"mve_abc\r\n", "mve_abc"}, {"  spaced \t\r\r\nnext line\n", "  spaced \t"},
      {"", ""},                 {"no line end", "no line end"},
  };
  for (const auto& c : cases) {
    Pipe pipe;
    pipe.write_and_close(c.input);
    char* prompt_text = nullptr;
    size_t prompt_size = 0;
    // Collects any prompt text in memory. On a pipe it must stay empty.
    std::FILE* prompts = ::open_memstream(&prompt_text, &prompt_size);
    auto line = read_hidden_line("Password: ", pipe.fds[0], prompts);
    std::fclose(prompts);
    ASSERT_TRUE(line) << c.input;
    EXPECT_EQ(*line, c.want);
    EXPECT_EQ(std::string(prompt_text, prompt_size), "");
    std::free(prompt_text);
  }
}

// A read of descriptor -1 fails, and the error is the OS message with its error number.
TEST(ReadHiddenLine, ReadFailureIsTheError) {
  auto line = read_hidden_line("Password: ", -1, stderr);
  ASSERT_FALSE(line);
  EXPECT_EQ(line.error().message, "Bad file descriptor (os error 9)");
}

// On a terminal the prompt is shown, nothing typed is echoed, and the mode comes back.
TEST(ReadHiddenLine, OnAConsoleTheEchoIsOffWhileReading) {
  // Opens a pseudo-terminal pair: master is the typing side, and console is the terminal the
  // reader gets.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int console = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(console, 0);
  termios before {};
  ASSERT_EQ(::tcgetattr(console, &before), 0);
  // Echo must start on, or the check that it is restored at the end would prove nothing.
  ASSERT_TRUE(before.c_lflag & ECHO);

  char* prompt_text = nullptr;
  size_t prompt_size = 0;
  std::FILE* prompts = ::open_memstream(&prompt_text, &prompt_size);
  std::optional<base::Result<std::string>> line;
  // The reader runs on its own thread because it blocks until a line arrives.
  std::thread reader([&] { line.emplace(read_hidden_line("Token: ", console, prompts)); });
  // Typed only once the echo is off, as a person would after seeing the prompt.
  for (;;) {
    termios now {};
    ASSERT_EQ(::tcgetattr(console, &now), 0);
    if (!(now.c_lflag & ECHO)) break;
    std::this_thread::yield();
  }
  ASSERT_EQ(::write(master, "se cret\r", 8), 8);  // the terminal turns the return into a line feed
  reader.join();
  std::fclose(prompts);
  ASSERT_TRUE(line && *line);
  EXPECT_EQ(**line, "se cret");
  // The prompt is followed by a newline, since the typed return was not echoed.
  EXPECT_EQ(std::string(prompt_text, prompt_size), "Token: \n");
  std::free(prompt_text);

  termios after {};
  ASSERT_EQ(::tcgetattr(console, &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO);
  // Nothing typed came back on the terminal's output.
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  char echoed[64];
  // Non-blocking, so an empty output returns -1 or 0 at once instead of hanging the test.
  EXPECT_LE(::read(master, echoed, sizeof echoed), 0);
  ::close(console);
  ::close(master);
}

}  // namespace
}  // namespace mvd::host
