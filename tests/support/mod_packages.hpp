#pragma once
// Mod packages for tests: zip archives built with libzip, Base64 text, uploads.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "morvik_core/json_io.hpp"

namespace morvik::test_support {

struct ZipItem {
    std::string name;      // stored as given (raw bytes)
    std::string content;   // ignored for folders
    enum class Encoding { guess, utf8_flag, no_flag /* bit 11 cleared */ } encoding = Encoding::guess;
    bool is_symlink = false;  // marked as a Unix link whose target is the content
    bool encrypted = false;   // AES-256 with password "secret"
    bool stored = false;      // not compressed
};

// The bytes of a zip archive holding the items in order; a name ending in "/" is a folder.
std::string make_zip(const std::vector<ZipItem>& items);
// A package {prefix}mod.json with name and txt, plus the given files (paths relative to the archive).
std::string make_mod_zip(const std::string& name, const std::map<std::string, std::string>& files,
                         const std::string& prefix = "", const std::string& description = "desc");

std::string base64_encode(std::string_view bytes);

// The names of the "mod_upload_" folders in a temporary folder.
std::vector<std::string> upload_folders(const std::filesystem::path& temporary_folder);

// Every regular file below root as "/"-separated relative path -> bytes.
std::map<std::string, std::string> tree_files(const std::filesystem::path& root);

}  // namespace morvik::test_support
