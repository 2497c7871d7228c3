/*
 * Writes and parses request lines in which the operation's name and fields sit beside the id.
 * Writing serialises the operation record on its own and splices its members in after id and op.
 * Parsing makes one pass to find the id and the op name. It then reads the line again from the
 * start with a reader made for the chosen operation. Both directions index kOpNames by variant
 * position, so its order must match Op.
 */
#include "desktop/request.h"

#include <array>
#include <charconv>

#include "base/json_reader.h"
#include "base/record_messages.h"

namespace mvd::desktop {

namespace {

// Position i names the alternative at index i of Op; a name out of place makes op_name and
// parse_request disagree with the variant.
constexpr std::array<std::string_view, std::variant_size_v<Op>> kOpNames = {
    "hello", "apps",  "open",  "close", "find", "windows",    "click",    "click_at",
    "drag",  "fill",  "clear", "press", "type", "screenshot", "snapshot", "read_text"};

// Operations without a record() carry no fields on the wire.
template <class T>
concept HasFields = requires { T::record(); };

// Reads the fields of the operation at `index` from the whole request object, in a reader
// of its own: keys of other operations, the id and the op are skipped there.
template <std::size_t I = 0>
base::Result<Op> read_op(std::size_t index, std::string_view line) {
  // Reached only for an index past the last alternative, which parse_request rules out before
  // calling.
  if constexpr (I == std::variant_size_v<Op>) {
    return base::fail("unreachable operation index");
  } else {
    // Recursion at compile time over the alternatives: each level compares the runtime index with
    // its own I.
    if (index != I) return read_op<I + 1>(index, line);
    using T = std::variant_alternative_t<I, Op>;
    base::JsonReader reader(line);
    if constexpr (HasFields<T>) {
      MVD_TRY_LET(fields, T::record().read(reader));
      MVD_TRY(reader.finish());
      return Op(std::in_place_index<I>, std::move(fields));
    } else {
      // Operations without fields still have the whole object skipped, so that finish can refuse
      // trailing text.
      MVD_TRY(reader.skip());
      MVD_TRY(reader.finish());
      return Op(std::in_place_index<I>);
    }
  }
}

}  // namespace

std::string_view op_name(const Op& op) { return kOpNames[op.index()]; }

std::string write_request_json(const Request& request) {
  std::string out;
  out.reserve(128);
  out += "{\"id\":";
  char digits[24];
  // A uint64 has at most 20 decimal digits, so 24 bytes always hold it.
  auto end = std::to_chars(digits, digits + sizeof digits, request.id).ptr;
  out.append(digits, end);
  out += ",\"op\":\"";
  out += op_name(request.op);
  out += '"';
  std::visit(
      [&out](const auto& op) {
        using T = std::decay_t<decltype(op)>;
        if constexpr (HasFields<T>) {
          // The operation's own object, opened up so its members stand beside id and op.
          const auto fields = base::to_json_text(op);
          // Example: {"app":"x"} loses its braces and becomes ,"app":"x"; an empty object "{}" has
          // size 2 and adds nothing.
          if (fields.size() > 2) {
            out += ',';
            out.append(fields, 1, fields.size() - 2);
          }
        }
      },
      request.op);
  out += '}';
  return out;
}

base::Result<Request> parse_request(std::string_view line) {
  base::JsonReader reader(line);
  MVD_TRY_LET(kind, reader.peek());
  if (kind != base::JsonKind::object) return base::invalid_type_here(reader, "struct Request");
  MVD_TRY(reader.begin_object());
  std::optional<std::uint64_t> id;
  std::optional<base::Json> first_op;
  bool second_op = false;
  while (true) {
    MVD_TRY_LET(key, reader.next_key());
    if (!key) break;
    if (*key == "id") {
      if (id) return reader.error(base::duplicate_field("id"));
      MVD_TRY_LET(read, base::Codec<std::uint64_t>::read(reader));
      id = read;
    } else if (*key == "op" && !first_op) {
      MVD_TRY_LET(value, reader.take_value());
      first_op = std::move(value);
    } else {
      second_op = second_op || *key == "op";
      MVD_TRY(reader.skip());
    }
  }
  if (!id) return reader.error(base::missing_field("id"));
  if (!first_op) return reader.error(base::missing_field("op"));
  // The op value is checked for being a string only after the whole object has been read.
  if (!first_op->is_string()) return reader.error(base::invalid_type(base::describe(*first_op), "variant identifier"));
  const auto& name = first_op->get_ref<const std::string&>();
  std::size_t index = 0;
  while (index < kOpNames.size() && kOpNames[index] != name) ++index;
  if (index == kOpNames.size()) return reader.error(base::unknown_variant(name, kOpNames));
  if (second_op) return reader.error(base::duplicate_field("op"));
  // The fields are read from a fresh reader over the same line, so the column in a fault there
  // counts from the start of the line.
  MVD_TRY_LET(op, read_op(index, line));
  return Request{*id, std::move(op)};
}

}  // namespace mvd::desktop
