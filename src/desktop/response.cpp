/*
 * Turns parsed answers into outcomes and writes and reads answer lines. outcome_of gives err
 * precedence over ok, and the writer emits id, then ok, then err, each only when present.
 */
#include "desktop/response.h"

#include "base/json_writer.h"

namespace mvd::desktop {

Outcome outcome_of(Response response) {
  if (response.err) return Outcome{std::move(response.err), nullptr};
  // An answer with neither ok nor err gives no failure and a null value.
  return Outcome{std::nullopt, response.ok ? std::move(*response.ok) : base::Json(nullptr)};
}

void write_failure_json(const Failure& failure, std::string& out) { out += base::to_json_text(failure); }

void write_response_json(const Response& response, std::string& out) {
  base::JsonWriter writer;
  writer.begin_object();
  writer.key("id");
  writer.unsigned_integer(response.id);
  if (response.ok) {
    writer.key("ok");
    writer.value(*response.ok);
  }
  if (response.err) {
    writer.key("err");
    base::Codec<Failure>::write(writer, *response.err);
  }
  writer.end_object();
  out += writer.take();
}

base::Result<Response> decode_response(std::string_view line) { return base::from_json_text<Response>(line); }

}  // namespace mvd::desktop
