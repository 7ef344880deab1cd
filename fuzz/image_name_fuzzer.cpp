// The image route's name check: an accepted name never leaves the cache folder.
#include <cstdint>

#include "image_server.hpp"
#include "morvik_core/text.hpp"
#include "support.hpp"

namespace fs = std::filesystem;

// Sets the text check against the disk lookup for one name: is_safe_image_name judges the spelling
// alone, and cached_image_file must return nothing for a name it refused.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once per process and shared by the inputs; secret.png lies beside the cache folder and
    // link.png inside it points there, so an escape has something to reach.
    static const fs::path folder = [] {
        fs::path cache = morvik::fuzz::scratch_root() / "cache";
        fs::create_directories(cache / "sub");
        morvik::fuzz::write_bytes(cache / "a.png", "a");
        morvik::fuzz::write_bytes(cache / "sub" / "b.png", "b");
        morvik::fuzz::write_bytes(morvik::fuzz::scratch_root() / "secret.png", "secret");
        std::error_code ec;
        fs::create_symlink(morvik::fuzz::scratch_root() / "secret.png", cache / "link.png", ec);
        return cache;
    }();
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    bool safe = morvik::image_server::is_safe_image_name(name);
    if (safe) {
        // Normalising resolves the steps as text: "sub/b.png" stays "sub/b.png", while a name that
        // climbed out would start with "..".
        fs::path joined = (folder / morvik::text::utf8_to_path(name)).lexically_normal();
        auto relative = joined.lexically_relative(folder);
        if (relative.empty() || *relative.begin() == "..") __builtin_trap();
    }
    std::optional<fs::path> file = morvik::image_server::cached_image_file(folder, name);
    if (file && (!safe || fs::is_symlink(*file) || fs::equivalent(*file, morvik::fuzz::scratch_root() / "secret.png"))) {
        __builtin_trap();
    }
    return 0;
}
