// The mod-folder set-up, run at load, at start-up and before every load and save of the store.
#include <system_error>

#include "../constants.hpp"
#include "../errors.hpp"
#include "../text.hpp"
#include "../mods.hpp"
#include "../paths.hpp"
#include "internal.hpp"

namespace fs = std::filesystem;

namespace morvik::mods {

void ensure_mod_environment() {
    using namespace constants;
    fs::create_directories(MOD_ROOT);
    fs::create_directories(SMOD_DIR);
    fs::create_directories(NMOD_DIR);
    if (paths::exists(LEGACY_MOD_METADATA_FILE) && !paths::exists(MOD_METADATA_FILE)) {
        try {
            // The text must be UTF-8; it is carried over unchanged and not validated as a store.
            std::string content = json_io::read_bytes(LEGACY_MOD_METADATA_FILE);
            if (!text::is_valid_utf8(content)) throw DecodeError("mods.js 不是有效的 UTF-8 文本");
            json_io::write_bytes_atomic(MOD_METADATA_FILE, content);
            fs::remove(LEGACY_MOD_METADATA_FILE);
        } catch (const std::exception& error) {
            mods_log()->warn("迁移旧的 mods.js 文件失败: {}", error.what());
        }
    }
    if (!paths::exists(MOD_METADATA_FILE)) {
        json_io::write_file(MOD_METADATA_FILE, Json{{"mods", Json::array()}});
    }
}

}  // namespace morvik::mods
