#include "agent/client/client_error.h"

#include <limits>

namespace mvd::agent {
namespace {

// What a lead byte promises: the sequence length and the range of its second byte
// (0 for a byte that cannot start a sequence).
struct Lead {
  size_t length;
  unsigned char lo = 0x80, hi = 0xBF;
};

Lead lead_of(unsigned char b) {
  if (b < 0x80) return {1};
  if (b >= 0xC2 && b <= 0xDF) return {2};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b == 0xED) return {3, 0x80, 0x9F};
  if (b >= 0xE1 && b <= 0xEF) return {3};
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0};
}

// The length of the well-formed sequence at `pos` (`valid` set), or of the maximal
// subpart of one that breaks off there (at least one byte, `valid` clear).
size_t sequence_at(std::string_view s, size_t pos, bool& valid) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const Lead lead = lead_of(byte(pos));
  valid = false;
  if (lead.length == 0) return 1;
  if (lead.length == 1) return valid = true, 1;
  if (pos + 1 >= s.size() || byte(pos + 1) < lead.lo || byte(pos + 1) > lead.hi) return 1;
  size_t n = 2;
  while (n < lead.length && pos + n < s.size() && byte(pos + n) >= 0x80 && byte(pos + n) <= 0xBF) ++n;
  valid = n == lead.length;
  return n;
}

}  // namespace

std::optional<std::uint16_t> ClientError::http_status() const {
  if (const auto* s = as_status()) return s->status;
  return std::nullopt;
}

std::string ClientError::display() const {
  if (const auto* s = as_status()) return "HTTP " + std::to_string(s->status) + ": " + s->body;
  return std::get<Transport>(kind).text;
}

std::string ClientError::debug() const {
  if (const auto* s = as_status())
    return "Status { status: " + std::to_string(s->status) + ", body: \"" + s->body + "\", retry_after: " +
           (s->retry_after ? std::to_string(*s->retry_after) + "s" : std::string("none")) + " }";
  return "Transport(\"" + std::get<Transport>(kind).text + "\")";
}

std::optional<std::chrono::seconds> ClientError::retry_wait() const {
  const auto* s = as_status();
  if (!s || !s->retry_after) return std::nullopt;
  const auto limit = static_cast<std::uint64_t>(kLongestRetryWait.count());
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(*s->retry_after, limit)));
}

std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 0x20 && u <= 0x7E))) return std::nullopt;
  }
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::string error_body_text(std::string_view bytes) {
  std::string text;
  text.reserve(std::min(bytes.size(), kErrorBodyLimit + 4));
  size_t pos = 0;
  while (pos < bytes.size() && text.size() < kErrorBodyLimit + 4) {
    bool valid = false;
    const size_t n = sequence_at(bytes, pos, valid);
    text.append(valid ? bytes.substr(pos, n) : std::string_view("\xEF\xBF\xBD"));
    pos += n;
  }
  if (text.size() <= kErrorBodyLimit) return text;
  size_t cut = kErrorBodyLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

std::optional<ClientError> check_response(const http::Reply& reply) {
  if (reply.status >= 200 && reply.status <= 299) return std::nullopt;
  std::optional<std::uint64_t> retry_after;
  if (const auto* h = reply.header("Retry-After")) retry_after = parse_retry_after(h->value);
  std::string body = reply.body_error ? std::string() : error_body_text(reply.body);
  return ClientError::status(reply.status, std::move(body), retry_after);
}

}  // namespace mvd::agent
