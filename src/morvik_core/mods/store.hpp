#pragma once
// The mod store "mod/mods.json": its set-up, reading and writing, mod ids, the public view.
#include <optional>
#include <string>

#include "../decorators.hpp"
#include "../workspace.hpp"

namespace morvik::mods {

// Mod-folder set-up: "mod", "mod/smod", "mod/nmod", the take-over of "mods.js", "mods.json".
void ensure_mod_environment(const Workspace& workspace);

Json load_mod_store(const Workspace& workspace);
void save_mod_store(const Workspace& workspace, const Json& store);
std::string sanitize_mod_identifier(const std::string& name);
Json* get_mod_entry(Json& store, const std::string& mod_id);
std::optional<std::string> build_preview_data(const Workspace& workspace, const Json& entry);
Json public_mod_entry(const Workspace& workspace, const Json& entry);

CallResult get_mods(const Workspace& workspace);

}  // namespace morvik::mods
