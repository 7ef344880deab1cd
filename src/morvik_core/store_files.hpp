#pragma once
// The stores' files beyond the JSON convention: a store that cannot be read is set aside whole,
// never emptied or written over, and every save keeps the version before it as "<name>.bak",
// from which a damaged store is put back.
#include <filesystem>
#include <optional>
#include <string>

#include "json_io.hpp"
#include "workspace.hpp"

namespace morvik::store_files {

struct DamageAdvice {
    // Said to the player after the notice when no good backup was there; may be empty.
    std::string without_backup;
    // A page action offered with that notice (for example "repair_mod_store"); may be empty.
    std::string action;
};

// Reads the store at file; none when it is missing. A damaged one (not UTF-8, not JSON, nested
// too deeply) is moved aside as "<name>.damaged-<time>" and its ".bak" put in its place when that
// reads; the answer is then the backup's value, or none without one. Either way the player is told
// which file, where the copy is and what took its place (a notice of the workspace) and the log
// says why. Other failures (no right to read) raise, the file untouched.
std::optional<Json> read(const Workspace& workspace, const std::filesystem::path& file, const DamageAdvice& advice = {});

// Replaces the store at file with value, the version it replaces kept as "<name>.bak".
void write(const std::filesystem::path& file, const Json& value);

// Moves file to "<name>.damaged-<time>" beside it (a name nothing has yet) and answers that path;
// raises std::filesystem::filesystem_error when it cannot, the file where it was.
std::filesystem::path set_aside(const std::filesystem::path& file);

// "<name>.bak" beside file.
std::filesystem::path backup_of(const std::filesystem::path& file);

}  // namespace morvik::store_files
