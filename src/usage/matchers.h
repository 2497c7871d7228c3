#pragma once
// Usage products and the names an application is known by. Usage is reported per
// product, not per program: an application's SRUM id text, or an installed program's
// display name, gives lower-case names, and the first configured product with a pattern
// matching one of them takes it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/glob.h"

namespace mvd::usage {

// The bucket of applications that match no product when unmapped ones are kept.
inline constexpr std::string_view kOtherProduct = "other";
// The frame host of packaged apps; counting it would count every packaged app twice.
inline constexpr std::string_view kFrameHostExe = "applicationframehost.exe";

// One configured product: its name and its glob pattern texts, as served.
struct ProductRule {
  std::string name;
  std::vector<std::string> match;
};

// What happens to applications that match no product.
enum class Unmapped { drop, bucket };

struct CompiledProduct {
  std::string name;
  std::vector<core::GlobPattern> patterns;  // compiled from the lower-cased texts
};

struct ProductMatchers {
  std::vector<CompiledProduct> products;  // in configured order
  bool unmapped = false;                  // true for "bucket"
};

// The names an application is matched by, each with its ASCII letters lower-cased.
struct AppIdentity {
  std::optional<std::string> exe;      // an executable's file name
  std::optional<std::string> path;     // the id text up to its first "!", when a path
  std::optional<std::string> package;  // a package name before "_<digit>"
  std::optional<std::string> display;  // an installed program's display name
  friend bool operator==(const AppIdentity&, const AppIdentity&) = default;
};

// Error: "product {name}: pattern {text as configured}: {compiler's message}".
base::Result<ProductMatchers> compile_product_matchers(const std::vector<ProductRule>& products, Unmapped unmapped);

AppIdentity parse_app_id(std::string_view id);

// The first "!"-separated part that names an executable (at least 5 bytes, ending in
// ".exe" in any case), lower-cased.
std::optional<std::string> exe_from_app_id(std::string_view id);

std::optional<std::string> match_product(const ProductMatchers& matchers, const AppIdentity& identity);

}  // namespace mvd::usage
