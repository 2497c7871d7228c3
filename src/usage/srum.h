#pragma once
// Copying and reading the system's resource usage (SRUM) database. The live database is
// never opened: each collection copies it with the system tool into a work folder, opens
// the copy read-only (repairing it with the tool once when it will not open as copied),
// reads the application id map and the App Timeline table, and turns the rows into
// per-product hours.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/ese.h"
#include "usage/hours.h"
#include "usage/matchers.h"

namespace mvd::usage {

inline constexpr std::string_view kSrumDatabase = "SRUDB.dat";
inline constexpr std::string_view kIdMapTable = "SruDbIdMapTable";
inline constexpr std::string_view kAppTimelineTable = "{5C8CF1C7-7257-4F13-B223-970EF5939312}";
inline constexpr std::string_view kLocalSystemHint = " \u2014 the live database can only be copied as LocalSystem";

// Where the database lies and the tool that copies and repairs it.
struct SrumPlace {
  std::filesystem::path source_dir;
  std::filesystem::path tool;  // absolute
  platform::EseEngine* engine = nullptr;
};

// Runs the tool; exit 0 is success. Error: "esentutl {args}: exit code: {code}{hint}\n{output}".
base::Result<void> run_esentutl(const std::filesystem::path& tool, const std::vector<std::string>& args);

// Copies every SRU* file of the source folder into `work`; gives the copied database.
base::Result<std::filesystem::path> copy_srum_database(const SrumPlace& place, const std::filesystem::path& work);

// The raw rows of the App Timeline, with their application id texts.
base::Result<std::vector<SrumRow>> read_srum_rows(platform::EseDatabase& database);

base::Result<std::vector<ProductHour>> read_srum_app_timeline(const SrumPlace& place,
                                                             const std::filesystem::path& database,
                                                             const std::filesystem::path& work,
                                                             const ProductMatchers& matchers);

}  // namespace mvd::usage
