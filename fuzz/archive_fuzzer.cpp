// A mod package as the import reads it: the size checks, unpacking, then every package check.
#include <cstdint>
#include <exception>

#include "morvik_core/mods.hpp"
#include "morvik_core/mods/steps.hpp"
#include "morvik_core/platform/zip_reader.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace morvik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Workspace workspace(fuzz::scratch_root() / "workspace");
    // A small volume: whatever the archive declares past this is refused before unpacking.
    static const bool seam = [] {
        workspace.set_free_space_function([](const fs::path&) { return std::uintmax_t{256} << 20; });
        return true;
    }();
    (void)seam;
    fs::path folder = fuzz::fresh_folder("archive");
    std::string_view archive(reinterpret_cast<const char*>(data), size);
    fs::path extracted = folder / "extracted";
    fs::create_directory(extracted);
    try {
        platform::ZipArchive zip = platform::ZipArchive::of_bytes(archive);
        mods::check_package_limits(workspace, zip.declared_sizes(), archive.size(), folder);
        zip.extract(extracted);
        fs::path base = mods::find_mod_base_dir(extracted);
        fs::path descriptor = mods::locate_metadata_file(base);
        mods::extract_metadata_from_json(descriptor);
        mods::choose_preview_file(base);
        mods::collect_mod_files(mods::find_0000_dir(base));
    } catch (const std::exception&) {
        // Refusals are fine; crashes, leaks and writes outside the folder are not.
    }
    // Nothing may land beside the extraction folder.
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path() != extracted) __builtin_trap();
    }
    return 0;
}
