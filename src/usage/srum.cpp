/*
 * Copies the SRUM database with the configured tool and reads application usage out of the copy.
 * copy_srum_database copies every SRU* file into a private work folder through run_esentutl.
 * read_srum_app_timeline opens the copy with the engine; if that fails, it runs the tool's
 * recovery over the work folder once and opens it again. read_srum_rows then finds the needed
 * columns by name, ignoring case. It builds an id-to-text map from the id map table and joins each
 * App Timeline row's AppId against that map. The joined rows are handed on for matching to
 * products.
 */
#include "usage/srum.h"

#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <optional>

#include "base/log.h"
#include "base/os_error.h"
#include "base/process/child.h"
#include "base/unicode.h"
#include "base/utf8.h"
#include "platform/private_file.h"
#include "usage/srum_values.h"

namespace mvd::usage {

namespace {

constexpr std::string_view kSrumTarget = "mvd_usage::srum::read";

// The tool's output that says the live database was refused to this account.
constexpr std::string_view kFileAccessDenied = "-1032";

// Turns a wait status into text: a normal exit gives its code (exit 1 gives "exit code: 1"), a
// signal gives its number, and anything else gives the raw status in hex.
std::string exit_text(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit code: " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return "signal: " + std::to_string(WTERMSIG(wait_status));
  return fmt::format("exit code: 0x{:x}", static_cast<unsigned>(wait_status));
}

// Reads a pipe to its end on this (plain) thread.
std::string drain(int fd) {
  std::string out;
  char buffer[4096];
  while (true) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    // Interrupted reads are retried, while end of file and read errors both stop the loop, so an
    // error yields whatever was read so far.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// One slot per requested name, in request order; a slot stays empty when the table has no column
// of that name.
struct TableColumns {
  std::vector<std::optional<platform::EseColumn>> found;
};

// Looks the names up among the table's columns, ignoring ASCII case.
base::Result<TableColumns> find_columns(platform::EseDatabase& database, std::string_view table,
                                        const std::vector<std::string_view>& names) {
  MVD_TRY_LET(opened, database.open_table(table));
  MVD_TRY_LET(columns, opened->columns());
  TableColumns out;
  out.found.resize(names.size());
  // Each column is compared against the names until the first match. When two columns match the
  // same name, the first one is kept.
  for (const auto& column : columns) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (base::ascii_lower(column.name) == base::ascii_lower(names[i])) {
        if (!out.found[i]) out.found[i] = column;
        break;
      }
    }
  }
  return out;
}

// Reads the current row's raw bytes for the column and decodes them by the column's engine type.
base::Result<ColumnValue> retrieve(platform::EseTable& table, const platform::EseColumn& column) {
  MVD_TRY_LET(bytes, table.value(column.id));
  return decode_column_value(bytes, column.type);
}

// Integers pass through unchanged, and floats are cut to their whole part (3.9 gives 3); null,
// date-time, text and binary values give nothing.
std::optional<std::int64_t> as_integer(const ColumnValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
  if (const auto* f = std::get_if<double>(&value)) return float_to_i64(*f);
  return std::nullopt;
}

// Needs all three id columns found, which read_srum_rows checks before calling. It skips rows with
// no integer index, type 3 rows, blobs that are neither text nor binary, and empty texts. A later
// row with the same id replaces an earlier one.
base::Result<std::map<std::int64_t, std::string>> read_id_map(platform::EseDatabase& database,
                                                              const TableColumns& columns) {
  MVD_TRY_LET(table, database.open_table(kIdMapTable));
  std::map<std::int64_t, std::string> map;
  while (true) {
    MVD_TRY_LET(more, table->next_row());
    if (!more) break;
    MVD_TRY_LET(index, retrieve(*table, *columns.found[0]));
    MVD_TRY_LET(type, retrieve(*table, *columns.found[1]));
    MVD_TRY_LET(blob, retrieve(*table, *columns.found[2]));
    const auto id = as_integer(index);
    if (!id) continue;
    // Type 3 rows name user accounts, not applications.
    if (const auto* i = std::get_if<std::int64_t>(&type); i && *i == 3) continue;
    if (const auto* f = std::get_if<double>(&type); f && *f == 3) continue;
    std::string text;
    if (const auto* s = std::get_if<std::string>(&blob)) {
      text = *s;
    } else if (const auto* b = std::get_if<Binary>(&blob)) {
      text = decode_column_text(b->bytes);
    } else {
      continue;
    }
    // An id left unmapped here makes every timeline row that names it be dropped later.
    if (!text.empty()) map[*id] = std::move(text);
  }
  return map;
}

// Expects the columns in the order TimeStamp, AppId, InFocusS, UserInputS, with all four found.
// Any read or decode error aborts the whole table rather than skipping the row.
base::Result<std::vector<SrumRow>> read_timeline_rows(platform::EseDatabase& database, const TableColumns& columns,
                                                      const std::map<std::int64_t, std::string>& ids) {
  MVD_TRY_LET(table, database.open_table(kAppTimelineTable));
  std::vector<SrumRow> rows;
  while (true) {
    MVD_TRY_LET(more, table->next_row());
    if (!more) break;
    ColumnValue values[4];
    for (int i = 0; i < 4; ++i) {
      MVD_TRY_LET(value, retrieve(*table, *columns.found[i]));
      values[i] = std::move(value);
    }
    // Rows without a date-time stamp, an integer AppId, an integer in-focus value or a mapped id
    // are skipped.
    const auto* stamp = std::get_if<DateTime>(&values[0]);
    if (!stamp) continue;
    const auto app = as_integer(values[1]);
    if (!app) continue;
    const auto in_focus = as_integer(values[2]);
    if (!in_focus) continue;
    const auto id = ids.find(*app);
    if (id == ids.end()) continue;
    const auto user_input = as_integer(values[3]);
    // A missing or non-numeric user input value is kept as no value, while the row itself is still
    // counted.
    rows.push_back({static_cast<double>(*in_focus),
                    user_input ? std::optional<double>(static_cast<double>(*user_input)) : std::nullopt, id->second,
                    unix_seconds(*stamp)});
  }
  return rows;
}

// With no engine this fails as if the engine could not start, so the caller runs recovery and then
// fails on the second open.
base::Result<std::unique_ptr<platform::EseDatabase>> open_copy(const SrumPlace& place,
                                                              const std::filesystem::path& database,
                                                              const std::filesystem::path& work) {
  if (!place.engine) return platform::jet_error("JetCreateInstance", platform::kJetFileNotFound);
  return place.engine->open(database, work);
}

}  // namespace

base::Result<void> run_esentutl(const std::filesystem::path& tool, const std::vector<std::string>& args) {
  // A tool found through PATH could be anyone's; only the configured absolute path runs.
  if (!tool.is_absolute()) return base::fail("esentutl: " + tool.string() + " is not an absolute path");
  base::ChildOptions options;
  options.program = tool.string();
  options.args = args;
  options.stdout_mode = base::Stdio::Pipe;
  MVD_TRY_LET(child, base::Child::spawn(options));
  // The output is read to its end before waiting, because a child that fills the pipe would block
  // and the wait would never return.
  const auto output = drain(child.stdout_pipe.get());
  const int status = child.wait_blocking();
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return base::ok();
  std::string joined;
  // The arguments are joined with single spaces; for example, {"/y", "a", "/d", "b"} gives "/y a
  // /d b".
  for (const auto& arg : args) joined += (joined.empty() ? "" : " ") + arg;
  // The account hint is added only when the tool's output contains the refusal code.
  const auto hint = output.find(kFileAccessDenied) != std::string::npos ? kLocalSystemHint : std::string_view();
  return base::fail("esentutl " + joined + ": " + exit_text(status) + std::string(hint) + "\n" +
                    std::string(base::trim_white_space(base::make_valid_utf8(output))));
}

base::Result<std::filesystem::path> copy_srum_database(const SrumPlace& place, const std::filesystem::path& work) {
  // The copy holds the machine's usage: the work folder is private from the start.
  MVD_TRY(platform::create_private_folders(work));
  std::error_code error;
  std::filesystem::directory_iterator entries(place.source_dir, error);
  if (error) return base::fail(base::os_error_text(error.value()));
  bool copied = false;
  // The non-throwing increment leaves any error in `error`, which is checked at the top of each
  // pass and again after the loop.
  for (auto it = entries; it != std::filesystem::directory_iterator(); it.increment(error)) {
    if (error) return base::fail(base::os_error_text(error.value()));
    const auto name = it->path().filename().string();
    // Only UTF-8 names starting with "SRU" (case-sensitive) are copied, such as SRUDB.dat.
    if (!base::is_valid_utf8(name) || name.size() < 3 || !name.starts_with("SRU")) continue;
    // The database file is recognised ignoring ASCII case.
    const bool is_database = base::ascii_lower(name) == base::ascii_lower(kSrumDatabase);
    auto result = run_esentutl(place.tool, {"/y", it->path().string(), "/d", (work / name).string()});
    // A failed copy of the database ends the call with its error; failures on other SRU files are
    // only logged.
    if (!result) {
      if (is_database) return std::move(result).error();
      base::log::debug(kSrumTarget, "SRUM log not copied", {{"file", name}, {"error", result.error().message}});
      continue;
    }
    if (is_database) copied = true;
  }
  if (error) return base::fail(base::os_error_text(error.value()));
  // Copying other SRU files without the database still fails.
  if (!copied) return base::fail(place.source_dir.string() + " holds no SRUDB.dat");
  // The returned path uses kSrumDatabase's spelling, not the case of the folder entry.
  return work / std::string(kSrumDatabase);
}

base::Result<std::vector<SrumRow>> read_srum_rows(platform::EseDatabase& database) {
  MVD_TRY_LET(id_columns, find_columns(database, kIdMapTable, {"IdIndex", "IdType", "IdBlob"}));
  for (const auto& column : id_columns.found) {
    if (!column) return base::fail(std::string(kIdMapTable) + " lacks IdIndex, IdType or IdBlob");
  }
  MVD_TRY_LET(ids, read_id_map(database, id_columns));

  auto timeline = find_columns(database, kAppTimelineTable, {"TimeStamp", "AppId", "InFocusS", "UserInputS"});
  if (!timeline) return std::move(timeline).error();
  // The first three timeline columns are required together, and UserInputS is checked separately
  // with its own message; a missing one of either stops the read.
  for (int i = 0; i < 3; ++i) {
    if (!timeline->found[i]) return base::fail(std::string(kAppTimelineTable) + " lacks TimeStamp, AppId or InFocusS");
  }
  if (!timeline->found[3]) return base::fail(std::string(kAppTimelineTable) + " lacks UserInputS");
  auto rows = read_timeline_rows(database, *timeline, ids);
  if (!rows) return rows;
  base::log::debug(kSrumTarget, "read SRUM app timeline",
                   {{"rows", std::to_string(rows->size())}, {"apps", std::to_string(ids.size())}});
  return rows;
}

base::Result<std::vector<ProductHour>> read_srum_app_timeline(const SrumPlace& place,
                                                             const std::filesystem::path& database,
                                                             const std::filesystem::path& work,
                                                             const ProductMatchers& matchers) {
  auto opened = open_copy(place, database, work);
  if (!opened) {
    base::log::debug(kSrumTarget, "SRUM copy not readable, recovering", {{"error", opened.error().message}});
    auto folder = work.string();
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    // A failed recovery is returned as it stands, with no second open attempted.
    MVD_TRY(run_esentutl(place.tool, {"/r", "SRU", "/i", "/l", folder, "/s", folder, "/d", folder}));
    auto again = open_copy(place, database, work);
    // Only the outer text is shown; the second failure is the cause, not part of it.
    if (!again) return base::fail("after recovery (first attempt: " + opened.error().message + ")");
    opened = std::move(again);
  }
  MVD_TRY_LET(rows, read_srum_rows(**opened));
  return srum_rows_to_products(rows, matchers);
}

}  // namespace mvd::usage
