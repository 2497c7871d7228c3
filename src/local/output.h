#pragma once
// The result folder of a local run: every evidence item as a file named by its part, and
// result.json with the result record.

#include <filesystem>
#include <string>

#include "base/json.h"
#include "base/result.h"
#include "journey/model/run_result.h"

namespace mvd::local {

// Creates the folder with any missing parents, writes each evidence item's bytes, then
// result.json (the record as pretty JSON and a line feed). Files of the same names are
// replaced; other files stay. Two items of one result that carry the same part name do
// not overwrite each other: the later one is written as "{stem}-2{ext}" (then -3, …),
// and result.json names the file each item went to. The first failure ends the writing.
base::Result<void> write_run_output(const std::filesystem::path& folder, const journey::RunResult& result);

// The text of result.json: the record with its keys in declared order, pretty, and a
// line feed.
std::string result_json_text(const journey::RunResult& result);

// The part names the items are written under, in item order, with repeated names made
// distinct as write_run_output describes.
std::vector<std::string> distinct_part_names(const std::vector<journey::EvidenceItem>& items);

}  // namespace mvd::local
