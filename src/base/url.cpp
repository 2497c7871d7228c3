/*
 * Parses URL text into a Url whose scheme, userinfo, host, port, path segments, query and fragment
 * are stored already percent-encoded, resolving it against an optional base, and writes it back
 * with href. parse_url trims the input, drops tabs and line breaks and decodes it to code points.
 * run_parser then walks those code points through a state machine, keeping a buffer of pending
 * code points that each state flushes into a Url field. Host text goes through parse_host, which
 * chooses bracketed IPv6, opaque, domain or IPv4 handling, and paths are built segment by segment,
 * with dot segments resolved as they arrive.
 */
#include "base/url.h"

#include "base/ascii.h"
#include "base/idna.h"
#include "base/utf8.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace mvd::base {
namespace {

constexpr std::string_view kNoBase = "relative URL without a base";
constexpr std::string_view kEmptyHost = "empty host";
constexpr std::string_view kBadPort = "invalid port number";
constexpr std::string_view kBadIpv4 = "invalid IPv4 address";
constexpr std::string_view kBadIpv6 = "invalid IPv6 address";
constexpr std::string_view kBadDomainChar = "invalid domain character";
constexpr std::string_view kBadIdna = "invalid international domain name";
constexpr std::string_view kTooLong = "URLs more than 4 GB are not supported";

Error url_error(std::string_view text) { return Error{std::string(text)}; }

// ---- code points -------------------------------------------------------------------

char32_t lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }
// Every caller checks is_ascii_hex_digit first; any other character would fall into the last
// branch.
int hex_value(char32_t c) {
  return is_ascii_digit(c) ? int(c - '0') : c >= 'a' && c <= 'f' ? int(c - 'a' + 10) : int(c - 'A' + 10);
}

// ---- percent-encoding ----------------------------------------------------------------

enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(char32_t c, EncodeSet set) {
  // Every code point outside printable ASCII is encoded in every set, so C0 adds nothing further
  // and each other set only adds ASCII characters.
  if (c < 0x20 || c > 0x7E) return true;
  auto any = [c](std::u32string_view chars) { return chars.find(c) != std::u32string_view::npos; };
  switch (set) {
    case EncodeSet::C0: return false;
    case EncodeSet::Fragment: return any(U" \"<>`");
    case EncodeSet::Query: return any(U" \"#<>");
    case EncodeSet::SpecialQuery: return any(U" \"#<>'");
    case EncodeSet::Path: return any(U" \"#<>?`{}");
    case EncodeSet::Userinfo: return any(U" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

// A character outside the set is printable ASCII, so its one byte is its whole UTF-8 form; any
// other character is written as one %XX triple per UTF-8 byte, so U+00E9 becomes %C3%A9.
void encode(std::string& out, char32_t c, EncodeSet set) {
  if (!in_set(c, set)) {
    out += static_cast<char>(c);
    return;
  }
  std::string bytes;
  append_utf8(bytes, c);
  for (unsigned char b : bytes) {
    out += '%';
    out += kUpperHexDigits[b >> 4];
    out += kUpperHexDigits[b & 0xF];
  }
}

std::string percent_decode(std::string_view in) {
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    // A percent sign not followed by two hex digits is copied as it is, so "%zz" and a trailing
    // "%4" stay unchanged.
    if (in[i] == '%' && i + 2 < in.size() && is_ascii_hex_digit(in[i + 1]) && is_ascii_hex_digit(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// ---- schemes -----------------------------------------------------------------------

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// ---- hosts -------------------------------------------------------------------------

bool forbidden_host(char32_t c) {
  return c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '/' ||
         c == ':' || c == '<' || c == '>' || c == '?' || c == '@' || c == '[' || c == '\\' ||
         c == ']' || c == '^' || c == '|';
}

// Domains refuse everything a host refuses, plus the C0 controls, the percent sign and DEL.
bool forbidden_domain(char32_t c) { return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F; }

// Parses one IPv4 part: decimal, 0x hexadecimal or 0 octal.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // An empty remainder after a prefix counts as zero, so "0x" parses as 0, while a lone "0" is
  // read as decimal.
  if (part.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : part) {
    int digit;
    if (radix == 16 && is_ascii_hex_digit(c)) digit = hex_value(c);
    else if (radix == 10 && is_ascii_digit(c)) digit = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7') digit = c - '0';
    else return std::nullopt;
    value = value * radix + digit;
    // The cap keeps a long run of digits from wrapping the 64-bit accumulator around.
    if (value > (1ull << 40)) value = 1ull << 40;  // large enough to fail every range check
  }
  return value;
}

// Decides whether a domain must be read as IPv4: its last dot-separated label must be all decimal
// digits or a valid 0x hex number. For example, "example.1." ends in a number and "example.com"
// does not.
bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  // A single empty label leaves nothing to test; otherwise one trailing empty label, left by a
  // final dot, is ignored.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  auto last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_ascii_digit(c); })) return true;
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X');
}

Result<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= host.size(); ++i) {
    if (i == host.size() || host[i] == '.') {
      parts.push_back(host.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return url_error(kBadIpv4);
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return url_error(kBadIpv4);
    numbers.push_back(*n);
  }
  // Every part except the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return url_error(kBadIpv4);
  // The last part fills all the bytes the earlier parts leave: with two parts it must be below
  // 2^24, with one part below 2^32. So "127.1" puts 127 in the top byte and 1 in the rest, written
  // as 127.0.0.1.
  if (numbers.back() >= (1ull << (8 * (5 - numbers.size())))) return url_error(kBadIpv4);
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!out.empty()) out += '.';
    out += std::to_string((address >> shift) & 0xFF);
  }
  return out;
}

// Reads up to eight 16-bit pieces; piece counts the pieces written so far, and compress records
// the piece index where "::" stood.
Result<std::string> parse_ipv6(std::u32string_view in) {
  std::array<std::uint16_t, 8> pieces{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> char32_t { return i < in.size() ? in[i] : 0; };
  // A leading colon must begin "::".
  if (at(p) == ':') {
    if (at(p + 1) != ':') return url_error(kBadIpv6);
    p += 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return url_error(kBadIpv6);
    if (at(p) == ':') {
      if (compress != -1) return url_error(kBadIpv6);
      ++p;
      // Taking a piece index for "::" reserves at least one zero piece for it.
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < in.size() && is_ascii_hex_digit(at(p))) {
      value = value * 16 + hex_value(at(p));
      ++p;
      ++length;
    }
    // A dot after hex digits starts an embedded IPv4 tail. p steps back over the digits just read
    // so they are reparsed as decimal, and because the tail fills two pieces it cannot start after
    // piece 6.
    if (at(p) == '.') {
      if (length == 0) return url_error(kBadIpv6);
      p -= length;
      if (piece > 6) return url_error(kBadIpv6);
      int seen = 0;
      while (p < in.size()) {
        int ipv4_piece = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) ++p;
          else return url_error(kBadIpv6);
        }
        if (!is_ascii_digit(at(p))) return url_error(kBadIpv6);
        while (is_ascii_digit(at(p))) {
          int number = int(at(p) - '0');
          // A part may not have a leading zero: a zero followed by another digit fails. Each 8-bit
          // part is shifted into the current piece, and every second part completes one piece.
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return url_error(kBadIpv6);
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return url_error(kBadIpv6);
          ++p;
        }
        pieces[piece] = static_cast<std::uint16_t>(pieces[piece] * 0x100 + ipv4_piece);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return url_error(kBadIpv6);
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single colon cannot end the address.
      if (p >= in.size()) return url_error(kBadIpv6);
    } else if (p < in.size()) {
      return url_error(kBadIpv6);
    }
    pieces[piece++] = static_cast<std::uint16_t>(value);
  }
  // The pieces written after "::" are moved to the end of the array, last first, with zeros left
  // between. For "1::2", the 2 sits in piece 2 and ends up in piece 7. Without "::", all eight
  // pieces must be present.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(pieces[piece], pieces[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return url_error(kBadIpv6);
  }
  // Serialise with the longest run of two or more zero pieces compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    // best_len starts at 1, so a single zero piece is never compressed, and the strict comparison
    // keeps the first of several equally long runs.
    if (j - i > best_len) best = i, best_len = j - i;
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && pieces[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // At the start the run needs "::"; elsewhere the previous piece has already written one
      // colon. The pieces 0,0,0,0,0,0,0,1 give "[::1]".
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    std::string hex;
    // Pieces are written in lower-case hex without leading zeros.
    unsigned v = pieces[i];
    do {
      hex.insert(hex.begin(), kLowerHexDigits[v & 0xF]);
      v >>= 4;
    } while (v);
    out += hex;
    if (i != 7) out += ':';
  }
  return out + "]";
}

// Bracketed input is IPv6. For a scheme that is not special, the host stays opaque: forbidden
// characters are refused and the rest is C0-encoded. A special host is percent-decoded and
// converted to an ASCII domain, then read as IPv4 when it ends in a number.
Result<std::string> parse_host(std::u32string_view in, bool not_special) {
  if (!in.empty() && in.front() == '[') {
    if (in.back() != ']') return url_error(kBadIpv6);
    return parse_ipv6(in.substr(1, in.size() - 2));
  }
  if (not_special) {
    std::string out;
    for (char32_t c : in) {
      if (forbidden_host(c)) return url_error(kBadDomainChar);
      encode(out, c, EncodeSet::C0);
    }
    return out;
  }
  std::string utf8;
  for (char32_t c : in) append_utf8(utf8, c);
  std::string domain = percent_decode(utf8);
  // A forbidden code point is refused before international processing sees it, so that
  // nothing on the way (a NUL above all) can shorten the name into another host.
  for (char c : domain)
    if (forbidden_domain(static_cast<unsigned char>(c))) return url_error(kBadDomainChar);
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return url_error(kBadIdna);
  for (char c : *ascii)
    if (forbidden_domain(static_cast<unsigned char>(c))) return url_error(kBadDomainChar);
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---- paths -------------------------------------------------------------------------

bool single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
// Dot segments may be percent-encoded in any mix of case, such as ".%2E" or "%2e%2E".
bool double_dot(std::string_view s) {
  if (s == "..") return true;
  std::string l(s);
  for (char& c : l) c = static_cast<char>(lower(static_cast<unsigned char>(c)));
  return l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

bool windows_drive(std::u32string_view s, bool normalized_only = false) {
  return s.size() == 2 && is_ascii_letter(s[0]) && (s[1] == ':' || (!normalized_only && s[1] == '|'));
}
bool normalized_drive(std::string_view s) {
  return s.size() == 2 && is_ascii_letter(static_cast<unsigned char>(s[0])) && s[1] == ':';
}
// The input starts with a drive letter only when the two characters are followed by the end or by
// '/', '\\', '?' or '#', so "c:x" does not count.
bool starts_with_drive(std::u32string_view rest) {
  if (rest.size() < 2 || !windows_drive(rest.substr(0, 2))) return false;
  if (rest.size() == 2) return true;
  char32_t c = rest[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && normalized_drive(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

// ---- the state machine ---------------------------------------------------------------

enum class State {
  SchemeStart, Scheme, NoScheme, SpecialRelativeOrAuthority, PathOrAuthority, Relative,
  RelativeSlash, SpecialAuthoritySlashes, SpecialAuthorityIgnoreSlashes, Authority, Host,
  Port, File, FileSlash, FileHost, PathStart, Path, OpaquePath, Query, Fragment,
};

// Marks the position past the last code point, using a value above every Unicode code point.
constexpr char32_t kEof = 0xFFFFFFFF;

// p indexes input. A state that wants the next state to read the current code point again
// decrements p before the loop increments it; when p is size_t(-1), the increment wraps it to 0.
Result<Url> run_parser(std::u32string input, const Url* base) {
  Url url;
  State state = State::SchemeStart;
  std::u32string buffer;
  bool at_seen = false, inside_brackets = false, password_seen = false;
  std::size_t p = 0;
  auto c_at = [&](std::size_t i) { return i < input.size() ? input[i] : kEof; };
  auto copy_authority = [&]() {
    url.username = base->username;
    url.password = base->password;
    url.host = base->host;
    url.port = base->port;
  };
  // Enters the query or fragment state when `c` opens one.
  auto start_query_or_fragment = [&](char32_t c) {
    if (c == '?') {
      url.query = "";
      state = State::Query;
    } else if (c == '#') {
      url.fragment = "";
      state = State::Fragment;
    } else {
      return false;
    }
    return true;
  };
  auto to_utf8 = [](std::u32string_view s) {
    std::string out;
    for (char32_t c : s) append_utf8(out, c);
    return out;
  };

  // The loop runs once with p at input.size(), where c is kEof, and it stops only when no state
  // steps back from that end.
  for (;; ++p) {
    char32_t c = c_at(p);
    switch (state) {
      case State::SchemeStart:
        if (c != kEof && is_ascii_letter(c)) {
          buffer += lower(c);
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;
      case State::Scheme:
        if (c != kEof && (is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.')) {
          buffer += lower(c);
        } else if (c == ':') {
          url.scheme = to_utf8(buffer);
          buffer.clear();
          // A special scheme equal to the base's may still be relative, as "http:foo" against an
          // http base. A non-special scheme followed by '/' may have an authority; otherwise the
          // whole rest becomes an opaque path.
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.is_special() && base && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (url.is_special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (c_at(p + 1) == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque_path = true;
            url.path = {""};
            state = State::OpaquePath;
          }
        } else {
          buffer.clear();
          state = State::NoScheme;
          // Without a ':' the letters read were not a scheme, so p wraps to 0 and NoScheme reads
          // the input from its beginning.
          p = std::size_t(-1);
        }
        break;
      case State::NoScheme:
        // A base with an opaque path can serve only an input that is just a fragment.
        if (!base || (base->opaque_path && c != '#')) return url_error(kNoBase);
        if (base->opaque_path && c == '#') {
          url.scheme = base->scheme;
          url.path = base->path;
          url.opaque_path = true;
          url.query = base->query;
          url.fragment = "";
          state = State::Fragment;
        } else if (base->scheme != "file") {
          state = State::Relative;
          --p;
        } else {
          state = State::File;
          --p;
        }
        break;
      case State::SpecialRelativeOrAuthority:
        if (c == '/' && c_at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;
      case State::PathOrAuthority:
        if (c == '/') state = State::Authority;
        else {
          state = State::Path;
          --p;
        }
        break;
      case State::Relative:
        url.scheme = base->scheme;
        if (c == '/') {
          state = State::RelativeSlash;
        } else if (url.is_special() && c == '\\') {
          state = State::RelativeSlash;
        } else {
          copy_authority();
          url.path = base->path;
          url.query = base->query;
          if (!start_query_or_fragment(c) && c != kEof) {
            url.query.reset();
            shorten_path(url);
            state = State::Path;
            --p;
          }
        }
        break;
      case State::RelativeSlash:
        if (url.is_special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          copy_authority();
          state = State::Path;
          --p;
        }
        break;
      case State::SpecialAuthoritySlashes:
        state = State::SpecialAuthorityIgnoreSlashes;
        if (c == '/' && c_at(p + 1) == '/') ++p;
        else --p;
        break;
      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;
      case State::Authority:
        if (c == '@') {
          // A second '@' means the earlier one belonged to the userinfo, so it is restored as
          // "%40" ahead of the new text: "a@b@c" gives username "a%40b" and host "c".
          if (at_seen) buffer.insert(0, U"%40");
          at_seen = true;
          for (char32_t b : buffer) {
            // Only the first ':' in the whole userinfo separates the username from the password;
            // any later colon is encoded into the password.
            if (b == ':' && !password_seen) {
              password_seen = true;
              continue;
            }
            encode(password_seen ? url.password : url.username, b, EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
          if (at_seen && buffer.empty()) return url_error(kEmptyHost);
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += c;
        }
        break;
      case State::Host:
        // A colon inside brackets belongs to an IPv6 address, not to a port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return url_error(kEmptyHost);
          auto host = parse_host(buffer, !url.is_special());
          if (!host) return host.error();
          url.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
          --p;
          // Only special schemes require a host; a non-special URL may keep an empty one.
          if (url.is_special() && buffer.empty()) return url_error(kEmptyHost);
          auto host = parse_host(buffer, !url.is_special());
          if (!host) return host.error();
          url.host = std::move(*host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += c;
        }
        break;
      case State::Port:
        if (c != kEof && is_ascii_digit(c)) {
          buffer += c;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.is_special() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint64_t port = 0;
            for (char32_t d : buffer) {
              port = port * 10 + (d - '0');
              // Checking after each digit stops the sum before it can pass 16 bits, and any
              // non-digit other than a terminator fails.
              if (port > 65535) return url_error(kBadPort);
            }
            if (default_port(url.scheme) == port) url.port.reset();
            else url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return url_error(kBadPort);
        }
        break;
      case State::File:
        url.scheme = "file";
        // A file URL always has a host, which is empty unless one is given or inherited.
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (!start_query_or_fragment(c) && c != kEof) {
            url.query.reset();
            // An input that starts with a drive letter replaces the base path entirely; otherwise
            // the base's last segment is dropped, as for other relative paths.
            if (!starts_with_drive(std::u32string_view(input).substr(p))) shorten_path(url);
            else url.path.clear();
            state = State::Path;
            --p;
          }
        } else {
          state = State::Path;
          --p;
        }
        break;
      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            // With a single slash, the new path keeps the base's drive letter unless the input
            // brings its own.
            if (!starts_with_drive(std::u32string_view(input).substr(p)) && !base->path.empty() &&
                normalized_drive(base->path[0]))
              url.path.push_back(base->path[0]);
          }
          state = State::Path;
          --p;
        }
        break;
      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (windows_drive(buffer)) {
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return host.error();
            // "localhost" is stored as an empty host.
            url.host = *host == "localhost" ? "" : std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer += c;
        }
        break;
      case State::PathStart:
        // A special scheme's first slash or backslash is consumed here. Other schemes may go
        // straight to a query or fragment, and at the end they keep an empty path.
        if (url.is_special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (!start_query_or_fragment(c) && c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;
      case State::Path: {
        bool slash = c == '/' || (url.is_special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          std::string segment;
          for (char32_t b : buffer) encode(segment, b, EncodeSet::Path);
          // ".." drops the previous segment. When it ends the path or comes before '?' or '#', an
          // empty segment keeps the trailing slash, so "/a/b/.." gives "/a/".
          if (double_dot(segment)) {
            shorten_path(url);
            if (!slash) url.path.push_back("");
          } else if (single_dot(segment) && !slash) {
            url.path.push_back("");
          } else if (!single_dot(segment)) {
            // In a file URL, a first segment such as "C|" is normalized to "C:".
            if (url.scheme == "file" && url.path.empty() && windows_drive(buffer)) {
              segment[1] = ':';
            }
            url.path.push_back(segment);
          }
          buffer.clear();
          // A '?' or '#' terminator opens the next part, while a slash simply starts the next
          // segment.
          start_query_or_fragment(c);
        } else {
          buffer += c;
        }
        break;
      }
      case State::OpaquePath:
        if (!start_query_or_fragment(c) && c != kEof) {
          encode(url.path[0], c, EncodeSet::C0);
        }
        break;
      case State::Query:
        if (c == '#' || c == kEof) {
          auto set = url.is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query;
          // The query is buffered and encoded all at once at its end; special schemes also encode
          // the apostrophe.
          for (char32_t b : buffer) encode(*url.query, b, set);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer += c;
        }
        break;
      case State::Fragment:
        // Fragment code points are encoded as they arrive.
        if (c != kEof) encode(*url.fragment, c, EncodeSet::Fragment);
        break;
    }
    if (p != std::size_t(-1) && p >= input.size()) break;
  }
  return url;
}

}  // namespace

bool special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

bool Url::is_special() const { return special_scheme(scheme); }

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  if (opaque_path) {
    // An opaque path is written as its single stored string, with no slash added.
    out += path.empty() ? std::string() : path[0];
  } else {
    // With no host, a path whose first segment is empty would begin with "//" and read back as an
    // authority, so "/." is written before it.
    if (!host && path.size() > 1 && path[0].empty()) out += "/.";
    for (const auto& segment : path) out += "/" + segment;
  }
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Result<Url> parse_url(std::string_view input, const Url* base) {
  // The size limit is checked on the raw bytes before anything is copied.
  if (input.size() > std::numeric_limits<std::uint32_t>::max()) return url_error(kTooLong);
  // Leading and trailing C0 controls and spaces go, and so do tabs and line breaks anywhere.
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  // Trimming counts only bytes 0x00 to 0x20, so no byte of a multi-byte UTF-8 character is
  // removed.
  std::u32string points = decode_utf8(input);
  std::erase_if(points, [](char32_t c) { return c == '\t' || c == '\n' || c == '\r'; });
  return run_parser(std::move(points), base);
}

}  // namespace mvd::base
