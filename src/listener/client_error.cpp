/*
 * Implements ClientError's accessors and text forms and turns a listener reply into an error:
 * `check_response` keeps the status, reads Retry-After with `parse_retry_after`, and shortens the
 * body with `error_body_text`.
 */
#include "listener/client_error.h"

#include <limits>

#include "base/utf8.h"

namespace mvd::listener {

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
  // kLongestRetryWait is 3,162,240,000 seconds, so a Retry-After of 18446744073709551615 becomes
  // that, and the cast to a signed count cannot turn negative.
  const auto limit = static_cast<std::uint64_t>(kLongestRetryWait.count());
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(*s->retry_after, limit)));
}

std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    // Any byte that is neither a tab nor visible ASCII rejects the whole value, before any
    // trimming.
    if (!(u == '\t' || (u >= 0x20 && u <= 0x7E))) return std::nullopt;
  }
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  // One leading plus is accepted: " +120 " reads as 120, while "120s", an empty value or an HTTP
  // date give none.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Stops before n*10+digit would pass 2^64-1, so a longer number gives none instead of wrapping
    // around.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::string error_body_text(std::string_view bytes) {
  // A character that starts within the limit ends within three bytes after it, so the
  // rest of the body cannot change what is kept.
  std::string text = base::make_valid_utf8(bytes.substr(0, kErrorBodyLimit + 4));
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
  // A body that failed to read leaves the error's body empty; the status and Retry-After still
  // count.
  std::string body = reply.body_error ? std::string() : error_body_text(reply.body);
  return ClientError::status(reply.status, std::move(body), retry_after);
}

}  // namespace mvd::listener
