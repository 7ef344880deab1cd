#pragma once
// ZIP archives unpacked with libzip: entry names made safe, never a link, never a path
// outside the destination.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::platform {

// The components an entry name is written at below the destination: "/" (and "\" under
// Windows rules) separate, a drive letter or network-share prefix goes, empty, "." and ".."
// components are dropped; under Windows rules the characters : < > | " ? * become "_" and
// trailing dots and blanks go, and a device name (CON, aux.txt, COM1...) gets a leading "_".
// Nothing left: an empty list.
std::vector<std::string> safe_entry_components(std::string_view name, bool windows_rules);

// What an archive's directory declares, read without unpacking anything.
struct DeclaredSizes {
    std::uint64_t entries = 0;
    std::uint64_t unpacked_bytes = 0;  // the sum of every entry's declared size
};
DeclaredSizes declared_archive_sizes(std::string_view archive);

// Unpacks every entry of the archive (its bytes, held in memory) below destination (an existing folder). Names are UTF-8
// when general-purpose bit 11 is set; without it, UTF-8 when the bytes are valid UTF-8 (what
// Info-ZIP writes on Linux), else code page 437. Entries marked
// as links are written as plain files; times and attributes are not restored. Failures of
// the reader (not an archive, encrypted, unsupported method, bad checksum) carry its own message.
// An entry that yields more bytes than it declares is a damaged archive: unpacking stops there.
// after_entry, when given, hears (entries done, entries in all) after each entry.
void extract_zip_archive(std::string_view archive, const std::filesystem::path& destination,
                         const std::function<void(std::uint64_t done, std::uint64_t total)>& after_entry = {});

}  // namespace morvik::platform
