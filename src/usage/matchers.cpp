#include "usage/matchers.h"

#include "base/unicode.h"

namespace mvd::usage {

namespace {

bool ends_with_exe(std::string_view part) {
  return part.size() >= 5 && base::ascii_lower(part.substr(part.size() - 4)) == ".exe";
}

std::string_view trim_nuls(std::string_view text) {
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

}  // namespace

base::Result<ProductMatchers> compile_product_matchers(const std::vector<ProductRule>& products, Unmapped unmapped) {
  ProductMatchers out;
  out.unmapped = unmapped == Unmapped::bucket;
  for (const auto& product : products) {
    CompiledProduct compiled{product.name, {}};
    for (const auto& text : product.match) {
      auto pattern = core::compile_glob(base::ascii_lower(text));
      if (!pattern) return base::fail("product " + product.name + ": pattern " + text + ": " + pattern.error().message);
      compiled.patterns.push_back(std::move(*pattern));
    }
    out.products.push_back(std::move(compiled));
  }
  return out;
}

std::optional<std::string> exe_from_app_id(std::string_view id) {
  std::size_t start = 0;
  while (true) {
    const auto bang = id.find('!', start);
    const auto part = base::trim_white_space(id.substr(start, bang == std::string_view::npos ? id.npos : bang - start));
    if (ends_with_exe(part)) return base::ascii_lower(part);
    if (bang == std::string_view::npos) return std::nullopt;
    start = bang + 1;
  }
}

AppIdentity parse_app_id(std::string_view id) {
  AppIdentity identity;
  const auto s = trim_nuls(base::trim_white_space(id));
  if (s.empty()) return identity;
  if (s.starts_with("!!")) {
    identity.exe = exe_from_app_id(s);
    return identity;
  }
  const auto head = s.substr(0, s.find('!'));
  if (head.find('\\') != std::string_view::npos) {
    auto path = base::ascii_lower(head);
    identity.exe = path.substr(path.rfind('\\') + 1);
    identity.path = std::move(path);
    return identity;
  }
  const auto underscore = head.find('_');
  if (underscore != std::string_view::npos && underscore + 1 < head.size() && head[underscore + 1] >= '0' &&
      head[underscore + 1] <= '9') {
    identity.package = base::ascii_lower(head.substr(0, underscore));
    identity.exe = exe_from_app_id(s);
    return identity;
  }
  identity.exe = exe_from_app_id(s);
  if (!identity.exe) identity.exe = base::ascii_lower(head);
  return identity;
}

std::optional<std::string> match_product(const ProductMatchers& matchers, const AppIdentity& identity) {
  if (identity.exe == kFrameHostExe) return std::nullopt;
  const std::optional<std::string>* values[] = {&identity.exe, &identity.path, &identity.package, &identity.display};
  for (const auto& product : matchers.products) {
    for (const auto& pattern : product.patterns) {
      for (const auto* value : values) {
        if (*value && core::glob_matches(pattern, **value)) return product.name;
      }
    }
  }
  const bool any = identity.exe || identity.path || identity.package || identity.display;
  if (matchers.unmapped && any) return std::string(kOtherProduct);
  return std::nullopt;
}

}  // namespace mvd::usage
