#pragma once
// The rules Kubernetes applies to the fields a Workload sets: names, keys, quantities,
// downward-API field paths, reserved annotations and scrape durations.

#include <cstddef>
#include <string_view>

namespace mvd::spec {

// The platform's own annotation-key prefix; keys beginning with it belong to the connector.
inline constexpr std::string_view kPlatformAnnotationPrefix = "marovindale.io/";

bool is_dns_label(std::string_view text, std::size_t max_length);
bool is_dns_name(std::string_view text);
bool is_object_key(std::string_view text);
bool is_relative_subpath(std::string_view text);
bool is_quantity(std::string_view text);
bool is_resource_quantity_key(std::string_view text);
bool is_downward_api_field_path(std::string_view text);
bool is_projected_metadata_field(std::string_view text);
bool is_reserved_annotation_key(std::string_view text);
bool is_scrape_duration(std::string_view text);

}  // namespace mvd::spec
