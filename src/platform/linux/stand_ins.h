#pragma once
// Stand-ins for the machine stores that Linux has no counterpart of: the registry and the
// system's private data. Both are JSON files in one folder that only root may enter,
// read afresh by every call so that separate processes see each other's writes, and
// replaced whole on every write.

#include <filesystem>
#include <memory>

#include "platform/private_data.h"
#include "platform/registry.h"

namespace mvd::platform {

// "marovindale-registry" under the program-data folder.
std::filesystem::path stand_in_dir();

// A registry kept in `file`; a missing file is an empty registry.
std::unique_ptr<Registry> file_registry(std::filesystem::path file);

// Private data kept in `file`. Linux has nothing that could use a stored secret, so the
// file never holds one: it records only which keys are set.
std::unique_ptr<PrivateData> file_private_data(std::filesystem::path file);

}  // namespace mvd::platform
