#pragma once
// ZIP archives unpacked with libzip: entry names made safe, never a link, never a path
// outside the destination.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;  // libzip's archive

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

// The size of the archive's central directory as its end record declares it, read from the
// bytes alone; nullopt when no end record closes them. The library holds a few times this
// much once it has read the directory.
std::optional<std::uint64_t> declared_directory_size(std::string_view archive);

// An archive opened once: from its bytes held in memory, which must outlive it, or from a
// file. Failures of the reader (not an archive, encrypted, unsupported method, bad checksum)
// carry its own message.
class ZipArchive {
public:
    static ZipArchive of_bytes(std::string_view bytes);
    static ZipArchive of_file(const std::filesystem::path& file);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    DeclaredSizes declared_sizes() const;

    // Unpacks every entry below destination (an existing folder). Names are UTF-8 when
    // general-purpose bit 11 is set; without it, UTF-8 when the bytes are valid UTF-8 (what
    // Info-ZIP writes on Linux), else code page 437. Entries marked as links are written as
    // plain files; times and attributes are not restored. An entry that yields more bytes than
    // it declares is a damaged archive: unpacking stops there. after_entry, when given, hears
    // (entries done, entries in all) after each entry.
    void extract(const std::filesystem::path& destination,
                 const std::function<void(std::uint64_t done, std::uint64_t total)>& after_entry = {}) const;

private:
    explicit ZipArchive(::zip* handle) : handle_(handle) {}
    [[noreturn]] void fail() const;
    void write_entry(std::uint64_t index, const std::filesystem::path& target, std::vector<char>& buffer) const;

    ::zip* handle_ = nullptr;
};

}  // namespace morvik::platform
