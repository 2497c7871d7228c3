#include "base/idna.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <cstdint>
#include <memory>

#include "base/unicode.h"

namespace mvd::base {
namespace {

constexpr std::string_view kBadIdna = "invalid international domain name";

// ICU always checks hyphens and DNS lengths; the URL standard turns both checks off, so
// their findings do not count.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

struct CloseIdna {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One processor for the program: ICU's UTS #46 objects are immutable once opened and may
// be used from several threads at once.
const UIDNA* processor() {
  static const std::unique_ptr<UIDNA, CloseIdna> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UIDNA, CloseIdna> opened(uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
            UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status));
    if (U_FAILURE(status)) opened.reset();
    return opened;
  }();
  return idna.get();
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && ascii_lower(label.substr(0, 4)) == "xn--";
}

bool needs_processing(std::string_view domain) {
  if (std::any_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return true;
  for (std::size_t start = 0; start <= domain.size();) {
    auto end = std::min(domain.find('.', start), domain.size());
    if (starts_with_ace_prefix(domain.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  if (!needs_processing(domain)) {
    if (domain.empty()) return Error{std::string(kBadIdna)};
    return ascii_lower(domain);
  }
  const UIDNA* idna = processor();
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(INT32_MAX / 4))
    return Error{std::string(kBadIdna)};
  // Mapping can lengthen a name (a ligature becomes several letters, each label gains
  // "xn--"), so ICU says how much room it needs when the first guess is short.
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                  out.data(), static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0 || length <= 0)
      return Error{std::string(kBadIdna)};
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return Error{std::string(kBadIdna)};
}

}  // namespace mvd::base
