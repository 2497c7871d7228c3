#include "base/uuid.h"

#include <openssl/rand.h>

#include <cctype>
#include <chrono>
#include <mutex>
#include <random>

#include "base/ascii.h"

namespace mvd::base {
namespace {

void random_bytes(std::uint8_t* out, std::size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) == 1) return;
  // The system generator is only missing in a broken environment; ordering and
  // uniqueness still hold with a seeded generator.
  thread_local std::mt19937_64 fallback{std::random_device{}()};
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(fallback());
}

// The last (milliseconds, counter) pair handed out. The 12 bits after the version hold
// a counter so that values made within one millisecond still increase.
struct Sequence {
  std::mutex lock;
  std::uint64_t millis = 0;
  std::uint16_t counter = 0;
};

Sequence& sequence() {
  static Sequence s;
  return s;
}

}  // namespace

Uuid Uuid::v7() {
  using namespace std::chrono;
  const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  std::uint64_t now_ms = now < 0 ? 0 : static_cast<std::uint64_t>(now);

  Uuid id;
  random_bytes(id.bytes.data(), id.bytes.size());

  std::uint64_t ms;
  std::uint16_t counter;
  {
    auto& s = sequence();
    std::lock_guard guard(s.lock);
    if (now_ms > s.millis) {
      s.millis = now_ms;
      // Start low in the counter space so that many ids fit in one millisecond.
      s.counter = static_cast<std::uint16_t>(id.bytes[6] & 0x07);
    } else if (s.counter < 0x0FFF) {
      ++s.counter;
    } else {
      ++s.millis;  // borrow the next millisecond rather than repeat or go back
      s.counter = 0;
    }
    ms = s.millis & 0xFFFFFFFFFFFFull;
    counter = s.counter;
  }

  for (int i = 0; i < 6; ++i) id.bytes[i] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  id.bytes[6] = static_cast<std::uint8_t>(0x70 | (counter >> 8));
  id.bytes[7] = static_cast<std::uint8_t>(counter & 0xFF);
  id.bytes[8] = static_cast<std::uint8_t>(0x80 | (id.bytes[8] & 0x3F));
  return id;
}

std::string Uuid::to_string() const {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kLowerHexDigits[bytes[i] >> 4]);
    out.push_back(kLowerHexDigits[bytes[i] & 0x0F]);
  }
  return out;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  auto starts_with_urn = [&] {
    if (text.size() < 9) return false;
    for (std::size_t i = 0; i < 9; ++i)
      if (std::tolower(static_cast<unsigned char>(text[i])) != "urn:uuid:"[i]) return false;
    return true;
  };
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  } else if (text.size() == 45 && starts_with_urn()) {
    text = text.substr(9);
  }
  const bool hyphenated = text.size() == 36;
  if (!hyphenated && text.size() != 32) return std::nullopt;
  Uuid id;
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (c != '-') return std::nullopt;
      continue;
    }
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else return std::nullopt;
    id.bytes[digit / 2] = static_cast<std::uint8_t>(id.bytes[digit / 2] | (digit % 2 ? v : v << 4));
    ++digit;
  }
  return id;
}

}  // namespace mvd::base
