/*
 * Writes a finished run to a folder. Each evidence item becomes a file named after its part, made
 * distinct, and result.json holds the run record as pretty JSON. write_run_output drives this:
 * distinct_part_names chooses the file names, write_file replaces each file's bytes, and
 * write_ordered streams the ordered record through the shared JsonWriter. When any name changed,
 * result.json is written from a copy whose parts carry the new names, so the record points at the
 * files actually on disk.
 */
#include "agent/local_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string_view>
#include <system_error>

#include "base/json_writer.h"
#include "base/os_error.h"

namespace mvd::agent {

namespace {

using OJson = nlohmann::ordered_json;

// Streams a value whose members keep their written order into the shared writer, so the
// text has the program's own number and string forms.
void write_ordered(base::Sink& sink, const OJson& value) {
  // Objects keep their insertion order because OJson is ordered_json; discarded and binary values
  // fall to the default branch and are written as null.
  switch (value.type()) {
    case OJson::value_t::object:
      sink.begin_object();
      for (const auto& [key, member] : value.items()) {
        sink.key(key);
        write_ordered(sink, member);
      }
      sink.end_object();
      return;
    case OJson::value_t::array:
      sink.begin_array();
      for (const auto& element : value) write_ordered(sink, element);
      sink.end_array();
      return;
    case OJson::value_t::string: sink.string(value.get_ref<const std::string&>()); return;
    case OJson::value_t::boolean: sink.boolean(value.get<bool>()); return;
    case OJson::value_t::number_integer: sink.integer(value.get<std::int64_t>()); return;
    case OJson::value_t::number_unsigned: sink.unsigned_integer(value.get<std::uint64_t>()); return;
    case OJson::value_t::number_float: sink.floating(value.get<double>()); return;
    default: sink.null(); return;
  }
}

// Writes the whole file, replacing what was there.
base::Result<void> write_file(const std::filesystem::path& file, std::string_view bytes) {
  // The 0644 mode applies only when the file is created; O_TRUNC empties an existing file first,
  // so a failure partway leaves it partly written.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return base::fail(file.filename().string() + ": " + base::last_os_error_text());
  while (!bytes.empty()) {
    // A write may take fewer bytes than asked, so the loop advances by what was written and tries
    // again; EINTR retries without advancing.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // The errno text is read before close, which may change errno.
      auto text = base::last_os_error_text();
      ::close(fd);
      return base::fail(file.filename().string() + ": " + text);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return base::fail(file.filename().string() + ": " + base::last_os_error_text());
  return base::ok();
}

}  // namespace

std::vector<std::string> distinct_part_names(const std::vector<journey::EvidenceItem>& items) {
  std::vector<std::string> names;
  std::set<std::string> taken;
  for (const auto& item : items) {
    std::string name = item.part;
    if (taken.contains(name)) {
      std::filesystem::path original(item.part);
      std::string stem = original.stem().string();
      std::string ext = original.extension().string();
      // A duplicate gets a counter between stem and extension. Parts a.png, a-2.png, a.png become
      // a.png, a-2.png, a-3.png, because the loop also skips a generated name that an earlier item
      // already holds.
      for (int n = 2; taken.contains(name); ++n) name = stem + "-" + std::to_string(n) + ext;
    }
    taken.insert(name);
    names.push_back(std::move(name));
  }
  return names;
}

std::string result_json_text(const journey::RunResult& result) {
  base::JsonWriter writer(base::JsonStyle::pretty);
  write_ordered(writer, journey::to_record(result));
  return writer.take() + "\n";
}

base::Result<void> write_run_output(const std::filesystem::path& folder, const journey::RunResult& result) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return base::fail(base::os_error_text(ec.value()));
  auto names = distinct_part_names(result.evidence);
  for (std::size_t i = 0; i < result.evidence.size(); ++i) {
    MVD_TRY(write_file(folder / names[i], result.evidence[i].data));
  }
  // The names equal the parts exactly when no duplicate was renamed. std::equal reads as many
  // evidence items as there are names, and the two counts are the same.
  if (names.empty() || std::equal(names.begin(), names.end(), result.evidence.begin(),
                                  [](const std::string& name, const auto& item) { return name == item.part; })) {
    return write_file(folder / "result.json", result_json_text(result));
  }
  journey::RunResult written = result;
  for (std::size_t i = 0; i < names.size(); ++i) written.evidence[i].part = names[i];
  return write_file(folder / "result.json", result_json_text(written));
}

}  // namespace mvd::agent
