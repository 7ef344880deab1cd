// The mod-folder set-up, run at load, at start-up and before every load and save of the store.
#include <system_error>

#include "../constants.hpp"
#include "../errors.hpp"
#include "../text.hpp"
#include "store.hpp"
#include "../paths.hpp"
#include "../platform/file_io.hpp"
#include "internal.hpp"

namespace fs = std::filesystem;

namespace morvik::mods {

void ensure_mod_environment(const Workspace& workspace) {
    platform::create_folders(workspace.at(constants::SMOD_DIR));
    platform::create_folders(workspace.at(constants::NMOD_DIR));
    const fs::path store = workspace.at(constants::MOD_METADATA_FILE);
    const fs::path legacy = workspace.at(constants::LEGACY_MOD_METADATA_FILE);
    if (paths::exists(legacy) && !paths::exists(store)) {
        try {
            // The text must be UTF-8; it is carried over unchanged and not validated as a store.
            std::string content = json_io::read_bytes(legacy);
            if (!text::is_valid_utf8(content)) throw DecodeError("mods.js 不是有效的 UTF-8 文本");
            json_io::write_bytes_atomic(store, content);
            platform::remove_entry(legacy);
        } catch (const std::exception& error) {
            log()->warn("迁移旧的 mods.js 文件失败: {}", error.what());
        }
    }
    if (!paths::exists(store)) {
        json_io::write_file(store, Json{{"mods", Json::array()}});
    }
}

}  // namespace morvik::mods
