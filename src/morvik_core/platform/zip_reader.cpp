#include "zip_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include <zip.h>

#include "../errors.hpp"
#include "change_seam.hpp"
#include "file_io.hpp"
#include "file_names.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {
namespace {

bool is_separator(char c, bool windows_rules) { return c == '/' || (windows_rules && c == '\\'); }

std::string_view without_drive_or_share(std::string_view name, bool windows_rules) {
    auto ascii_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (name.size() >= 2 && ascii_letter(name[0]) && name[1] == ':') return name.substr(2);
    // "//server/share/rest": the server and share go with the prefix.
    if (name.size() >= 2 && is_separator(name[0], windows_rules) && is_separator(name[1], windows_rules) &&
        !(name.size() >= 3 && is_separator(name[2], windows_rules))) {
        std::size_t pos = 2;
        for (int part = 0; part < 2 && pos < name.size(); ++part) {
            while (pos < name.size() && !is_separator(name[pos], windows_rules)) ++pos;
            if (part == 0 && pos < name.size()) ++pos;
        }
        return name.substr(pos);
    }
    return name;
}

// CON, NUL, COM1 and the like name devices on Windows, with any extension: a file written
// there would go to the device, or nowhere.
bool is_device_name(std::string_view component) {
    std::string stem(component.substr(0, component.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (stem == device) return true;
    }
    if (stem.size() < 4 || (stem.compare(0, 3, "COM") != 0 && stem.compare(0, 3, "LPT") != 0)) return false;
    std::string_view digit = std::string_view(stem).substr(3);
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

std::string windows_component(std::string component) {
    for (char& c : component) {
        if (c == ':' || c == '<' || c == '>' || c == '|' || c == '"' || c == '?' || c == '*') c = '_';
    }
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.pop_back();
    if (is_device_name(component)) component.insert(component.begin(), '_');
    return component;
}

// The unpacking buffer grows from the first to the second as entries fill it.
constexpr std::size_t MIN_BUFFER = std::size_t{1} << 14;
constexpr std::size_t MAX_BUFFER = std::size_t{1} << 18;

[[noreturn]] void write_failed(const fs::path& target) {
    throw fs::filesystem_error("cannot write file", target, std::error_code(errno ? errno : EIO, std::generic_category()));
}

zip_t* open_source(zip_source_t* source, zip_error_t& error) {
    zip_t* handle = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (source != nullptr && handle == nullptr) zip_source_free(source);
    return handle;
}

// Opens through make_source(error), raising the library's message on failure.
template <class MakeSource>
zip_t* open_archive(MakeSource&& make_source) {
    zip_error_t error;
    zip_error_init(&error);
    zip_t* handle = open_source(make_source(error), error);
    std::string message = handle == nullptr ? zip_error_strerror(&error) : "";
    zip_error_fini(&error);
    if (handle == nullptr) throw BadValueError(message);
    return handle;
}

// false when the library cannot say.
bool entry_stat(zip_t* archive, zip_uint64_t index, zip_stat_t& stat) {
    zip_stat_init(&stat);
    return zip_stat_index(archive, index, 0, &stat) == 0;
}

std::uint64_t little_endian(std::string_view bytes, std::size_t at, int size) {
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

}  // namespace

std::vector<std::string> safe_entry_components(std::string_view name, bool windows_rules) {
    std::string_view rest = without_drive_or_share(name, windows_rules);
    std::vector<std::string> components;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !is_separator(rest[i], windows_rules)) continue;
        std::string component(rest.substr(start, i - start));
        start = i + 1;
        if (component.empty() || component == "." || component == "..") continue;
        if (windows_rules) component = windows_component(std::move(component));
        if (!component.empty()) components.push_back(std::move(component));
    }
    return components;
}

std::optional<std::uint64_t> declared_directory_size(std::string_view bytes) {
    constexpr std::size_t END_RECORD = 22, ZIP64_LOCATOR = 20, ZIP64_END_RECORD = 56;
    if (bytes.size() < END_RECORD) return std::nullopt;
    // The end record is followed only by its comment, of at most 64 KiB.
    const std::size_t lowest = bytes.size() - std::min(bytes.size(), END_RECORD + 0xFFFF);
    for (std::size_t at = bytes.size() - END_RECORD + 1; at-- > lowest;) {
        if (bytes.compare(at, 4, "PK\x05\x06") != 0) continue;
        if (at + END_RECORD + little_endian(bytes, at + 20, 2) != bytes.size()) continue;
        std::uint64_t size = little_endian(bytes, at + 12, 4);
        if (size != 0xFFFFFFFF) return size;
        // The real size is in the ZIP64 end record, which a locator just before names.
        if (at < ZIP64_LOCATOR || bytes.compare(at - ZIP64_LOCATOR, 4, "PK\x06\x07") != 0) return std::nullopt;
        std::uint64_t record = little_endian(bytes, at - ZIP64_LOCATOR + 8, 8);
        if (bytes.size() < ZIP64_END_RECORD || record > bytes.size() - ZIP64_END_RECORD ||
            bytes.compare(record, 4, "PK\x06\x06") != 0) {
            return std::nullopt;
        }
        return little_endian(bytes, record + 40, 8);
    }
    return std::nullopt;
}

ZipArchive ZipArchive::of_bytes(std::string_view bytes) {
    return ZipArchive(open_archive([&](zip_error_t& error) {
        // The bytes stay the caller's: the source neither copies nor frees them.
        return zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    }));
}

ZipArchive ZipArchive::of_file(const fs::path& file) {
    return ZipArchive(open_archive([&](zip_error_t& error) -> zip_source_t* {
        std::FILE* stream = open_for_reading(file);
        if (stream == nullptr) {
            zip_error_set(&error, ZIP_ER_OPEN, errno);
            return nullptr;
        }
        // Once made, the source closes the stream when it is freed.
        zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
        if (source == nullptr) std::fclose(stream);
        return source;
    }));
}

ZipArchive::~ZipArchive() { zip_discard(handle_); }

void ZipArchive::fail() const { throw BadValueError(zip_strerror(handle_)); }

DeclaredSizes ZipArchive::declared_sizes() const {
    zip_int64_t count = zip_get_num_entries(handle_, 0);
    if (count < 0) fail();
    DeclaredSizes sizes;
    sizes.entries = static_cast<std::uint64_t>(count);
    for (zip_uint64_t index = 0; index < sizes.entries; ++index) {
        zip_stat_t stat;
        if (!entry_stat(handle_, index, stat)) fail();
        if (!(stat.valid & ZIP_STAT_SIZE)) continue;
        // Saturating: a forged directory may declare sizes whose sum leaves 64 bits.
        sizes.unpacked_bytes = stat.size > UINT64_MAX - sizes.unpacked_bytes ? UINT64_MAX : sizes.unpacked_bytes + stat.size;
    }
    return sizes;
}

void ZipArchive::write_entry(std::uint64_t index, const fs::path& target, std::vector<char>& buffer) const {
    // The entry's bytes are read as data whatever its attributes say: a link becomes a plain file.
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(handle_, index, 0), &zip_fclose);
    if (!entry) fail();
    zip_stat_t stat;
    if (!entry_stat(handle_, index, stat)) fail();
    const bool size_known = (stat.valid & ZIP_STAT_SIZE) != 0;
    std::uint64_t written = 0;
    errno = 0;
    change_seam::before_write(target);
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) write_failed(target);
    for (;;) {
        zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (n < 0) throw BadValueError(zip_file_strerror(entry.get()));
        if (n == 0) break;
        written += static_cast<std::uint64_t>(n);
        if (size_known && written > stat.size) {
            const char* name = zip_get_name(handle_, index, ZIP_FL_ENC_GUESS);
            throw BadValueError("压缩包已损坏：文件 " + std::string(name ? name : "") + " 解压出的数据多于其声明的大小");
        }
        if (!out.write(buffer.data(), static_cast<std::streamsize>(n))) write_failed(target);
        // A full read asks for a bigger buffer: large files then move in large steps, while a
        // package of small files never holds more than they need.
        if (static_cast<std::size_t>(n) == buffer.size() && buffer.size() < MAX_BUFFER) buffer.resize(buffer.size() * 2);
    }
    out.close();
    if (!out) write_failed(target);
}

void ZipArchive::extract(const fs::path& destination,
                         const std::function<void(std::uint64_t done, std::uint64_t total)>& after_entry) const {
    zip_int64_t count = zip_get_num_entries(handle_, 0);
    if (count < 0) fail();
    // One buffer for every entry, and each folder made once: packages of many small files
    // would otherwise spend their time allocating and asking after folders.
    std::vector<char> buffer(MIN_BUFFER);
    std::set<fs::path> made_folders;
    auto make_folder = [&](const fs::path& folder) {
        if (made_folders.count(folder)) return;
        create_folders(folder);
        made_folders.insert(folder);
    };
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        // The default (guessing) decoding: bit 11 means UTF-8; otherwise valid UTF-8 stays
        // UTF-8 and anything else is read as code page 437.
        const char* decoded = zip_get_name(handle_, index, ZIP_FL_ENC_GUESS);
        if (decoded == nullptr) fail();
        std::string_view name(decoded);
        fs::path target = destination;
        for (const auto& component : safe_entry_components(name, BACKSLASH_SEPARATES)) {
            target /= utf8_to_path(component);
        }
        bool is_folder = !name.empty() && is_separator(name.back(), BACKSLASH_SEPARATES);
        if (is_folder) {
            make_folder(target);
        } else if (target == destination) {
            throw fs::filesystem_error("cannot write file", target, std::make_error_code(std::errc::is_a_directory));
        } else {
            make_folder(target.parent_path());
            write_entry(index, target, buffer);
        }
        if (after_entry) after_entry(index + 1, static_cast<std::uint64_t>(count));
    }
}

}  // namespace morvik::platform
