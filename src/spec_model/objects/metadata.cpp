/*
 * Parses a metadata table through the Metadata record's codec, with a reader that forwards every
 * call to a JsonValueReader but removes path details from messages. error() returns the message
 * alone. too_many_elements keeps only the text from "invalid length " onward.
 */
#include "spec_model/objects/metadata.h"

#include "base/json_value_reader.h"

namespace mvd::spec {
namespace {

// Reads a JSON value like the path-tracking reader, but its messages name no path.
class PathlessReader final : public base::Source {
 public:
  explicit PathlessReader(const base::Json& value) : inner_(value) {}

  base::Result<base::JsonKind> peek() override { return inner_.peek(); }
  base::Result<base::JsonScalar> take_scalar() override { return inner_.take_scalar(); }
  base::Result<void> begin_array() override { return inner_.begin_array(); }
  base::Result<bool> next_element() override { return inner_.next_element(); }
  base::Result<void> end_array() override { return inner_.end_array(); }
  base::Result<void> begin_object() override { return inner_.begin_object(); }
  base::Result<std::optional<std::string>> next_key() override { return inner_.next_key(); }
  base::Result<void> end_object() override { return inner_.end_object(); }
  base::Result<void> skip() override { return inner_.skip(); }
  base::Result<base::Json> take_value() override { return inner_.take_value(); }
  base::Error error(std::string_view message) override { return base::Error{std::string(message)}; }
  // When that marker is missing, the inner message is kept whole, path included.
  base::Error too_many_elements() override {
    auto message = inner_.too_many_elements().message;
    auto at = message.find("invalid length ");
    return base::Error{at == std::string::npos ? message : message.substr(at)};
  }

 private:
  base::JsonValueReader inner_;
};

}  // namespace

base::Result<Metadata> Metadata::parse(const base::Json& value) {
  PathlessReader reader(value);
  // The codec reads through the wrapper rather than the inner reader, so the failures it raises
  // through error() carry no path.
  return base::Codec<Metadata>::read(reader);
}

}  // namespace mvd::spec
