/*
 * Reads a program's manifest out of its resources without running the program.
 */
#include <windows.h>

#include "manifest_check.hpp"

namespace morvik::test_support {

std::optional<std::string> embedded_manifest(const std::filesystem::path& program) {
    // Mapped as data, so none of the program's code runs.
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return std::nullopt;
    std::optional<std::string> manifest;
    if (HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        HGLOBAL loaded = LoadResource(module, found);
        const void* bytes = loaded ? LockResource(loaded) : nullptr;
        // Copied with its explicit size, and before FreeLibrary, which ends the life of the bytes
        // pointed to.
        if (bytes) manifest.emplace(static_cast<const char*>(bytes), SizeofResource(module, found));
    }
    FreeLibrary(module);
    return manifest;
}

}  // namespace morvik::test_support
