/*
 * Builds zip archives for tests and looks at what packages leave on disk. An archive is written by
 * libzip to a temporary file, read back into a string and deleted. What libzip will not write
 * itself is then patched straight into those bytes, by finding an entry's name and stepping back
 * to the header in front of it.
 */
#include "mod_packages.hpp"

#include <random>
#include <stdexcept>

#include <zip.h>

#include "morvik_core/base64.hpp"
#include "morvik_core/mods/internal.hpp"
#include "morvik_core/mods/steps.hpp"
#include "working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {

namespace {

// libzip marks every non-ASCII UTF-8 name with bit 11; archives from other tools do not.
void clear_utf8_flag(std::string& archive, const std::string& name) {
    // A name follows a fixed part of 30 bytes in a local header and 46 in a central one. Checking
    // the signature at that distance skips matches that lie elsewhere, such as in stored content.
    // Bit 11 of the two flag bytes is bit 3 (0x08) of the second, at offset 7 or 9.
    for (std::size_t at = archive.find(name); at != std::string::npos; at = archive.find(name, at + 1)) {
        if (at >= 30 && archive.compare(at - 30, 4, "PK\x03\x04") == 0) archive[at - 30 + 7] &= ~0x08;
        if (at >= 46 && archive.compare(at - 46, 4, "PK\x01\x02") == 0) archive[at - 46 + 9] &= ~0x08;
    }
}

}  // namespace

std::string make_zip(const std::vector<ZipItem>& items) {
    fs::path file = fs::temp_directory_path() / ("morvik_zip_" + std::to_string(std::random_device{}()) + ".zip");
    int code = 0;
    zip_t* archive = zip_open(file.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) throw std::runtime_error("cannot create test archive");
    for (const auto& item : items) {
        zip_flags_t flags = item.encoding == ZipItem::Encoding::utf8_flag ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
        zip_int64_t index;
        if (!item.name.empty() && item.name.back() == '/') {
            // libzip puts the final slash on a folder's name itself.
            index = zip_dir_add(archive, item.name.substr(0, item.name.size() - 1).c_str(), flags);
        } else {
            // With a last argument of 0 libzip neither copies nor frees the buffer, so the items
            // must stay alive until zip_close reads them.
            zip_source_t* source = zip_source_buffer(archive, item.content.data(), item.content.size(), 0);
            // A later file of the same name replaces the earlier one instead of failing.
            index = zip_file_add(archive, item.name.c_str(), source, flags | ZIP_FL_OVERWRITE);
        }
        if (index < 0) throw std::runtime_error(std::string("cannot add ") + item.name + ": " + zip_strerror(archive));
        if (item.is_symlink) {
            // A Unix symbolic link's mode (S_IFLNK, rwx for all) in the entry's upper attribute bits.
            constexpr zip_uint32_t unix_link_mode = 0120777u;
            zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, unix_link_mode << 16);
        }
        if (item.stored) zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
        if (item.encrypted) zip_file_set_encryption(archive, index, ZIP_EM_AES_256, "secret");
    }
    // The archive is written out here, so the bytes can be read and patched only afterwards.
    if (zip_close(archive) != 0) throw std::runtime_error("cannot write test archive");
    std::string bytes = read_file_bytes(file);
    fs::remove(file);
    for (const auto& item : items) {
        if (item.encoding == ZipItem::Encoding::no_flag) clear_utf8_flag(bytes, item.name);
    }
    return bytes;
}

// The prefix goes on mod.json alone; the other paths are used as given, so a caller who wants them
// in the same folder must include it.
std::string make_mod_zip(const std::string& name, const std::map<std::string, std::string>& files,
                         const std::string& prefix, const std::string& description) {
    std::vector<ZipItem> items;
    items.push_back({prefix + "mod.json", Json{{"name", name}, {"txt", description}}.dump()});
    for (const auto& [path, content] : files) items.push_back({path, content});
    return make_zip(items);
}

// Overwrites the uncompressed size in both headers (offset 22 local, 24 central) and leaves the
// data alone, so the archive can claim a size its content does not have.
void set_declared_size(std::string& archive, const std::string& name, std::uint32_t size) {
    auto put = [&](std::size_t at) {
        // Little-endian, as zip stores numbers: 0x01020304 becomes the bytes 04 03 02 01.
        for (int i = 0; i < 4; ++i) archive[at + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    };
    for (std::size_t at = archive.find(name); at != std::string::npos; at = archive.find(name, at + 1)) {
        if (at >= 30 && archive.compare(at - 30, 4, "PK\x03\x04") == 0) put(at - 30 + 22);
        if (at >= 46 && archive.compare(at - 46, 4, "PK\x01\x02") == 0) put(at - 46 + 24);
    }
}

std::string base64_encode(std::string_view bytes) { return base64::encode(bytes); }

std::vector<std::string> upload_folders(const fs::path& temporary_folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable folder ends the loop at once and gives an empty list.
    for (fs::directory_iterator it(temporary_folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind("mod_upload_", 0) == 0) names.push_back(name);
    }
    return names;
}

std::map<std::string, std::string> tree_files(const fs::path& root) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    if (!fs::exists(root, ec)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) {
            // For root "r", the file "r/a/b.txt" gets the key "a/b.txt" on each system.
            files[entry.path().lexically_relative(root).generic_string()] = read_file_bytes(entry.path());
        }
    }
    return files;
}

}  // namespace morvik::test_support
