#include "zip_reader.hpp"

#include <cerrno>
#include <fstream>
#include <memory>
#include <set>
#include <system_error>

#include <zip.h>

#include "../errors.hpp"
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

class Archive {
public:
    explicit Archive(std::string_view bytes) {
        zip_error_t error;
        zip_error_init(&error);
        // The bytes stay the caller's: the source neither copies nor frees them.
        zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
        if (source != nullptr) {
            handle_ = zip_open_from_source(source, ZIP_RDONLY, &error);
            if (handle_ == nullptr) zip_source_free(source);
        }
        if (handle_ == nullptr) {
            std::string message = zip_error_strerror(&error);
            zip_error_fini(&error);
            throw BadValueError(message);
        }
        zip_error_fini(&error);
    }
    ~Archive() { zip_discard(handle_); }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    zip_t* get() const { return handle_; }
    [[noreturn]] void fail() const { throw BadValueError(zip_strerror(handle_)); }

private:
    zip_t* handle_ = nullptr;
};

// The unpacking buffer grows from the first to the second as entries fill it.
constexpr std::size_t MIN_BUFFER = std::size_t{1} << 14;
constexpr std::size_t MAX_BUFFER = std::size_t{1} << 18;

[[noreturn]] void write_failed(const fs::path& target) {
    throw fs::filesystem_error("cannot write file", target, std::error_code(errno ? errno : EIO, std::generic_category()));
}

zip_stat_t entry_stat(const Archive& archive, zip_uint64_t index) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0) archive.fail();
    return stat;
}

void write_entry(const Archive& archive, zip_uint64_t index, const fs::path& target, std::vector<char>& buffer) {
    // The entry's bytes are read as data whatever its attributes say: a link becomes a plain file.
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(archive.get(), index, 0), &zip_fclose);
    if (!entry) archive.fail();
    const zip_stat_t stat = entry_stat(archive, index);
    const bool size_known = (stat.valid & ZIP_STAT_SIZE) != 0;
    std::uint64_t written = 0;
    errno = 0;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) write_failed(target);
    for (;;) {
        zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (n < 0) throw BadValueError(zip_file_strerror(entry.get()));
        if (n == 0) break;
        written += static_cast<std::uint64_t>(n);
        if (size_known && written > stat.size) {
            const char* name = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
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

DeclaredSizes declared_archive_sizes(std::string_view bytes) {
    Archive archive(bytes);
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) archive.fail();
    DeclaredSizes sizes;
    sizes.entries = static_cast<std::uint64_t>(count);
    for (zip_uint64_t index = 0; index < sizes.entries; ++index) {
        const zip_stat_t stat = entry_stat(archive, index);
        if (!(stat.valid & ZIP_STAT_SIZE)) continue;
        // Saturating: a forged directory may declare sizes whose sum leaves 64 bits.
        sizes.unpacked_bytes = stat.size > UINT64_MAX - sizes.unpacked_bytes ? UINT64_MAX : sizes.unpacked_bytes + stat.size;
    }
    return sizes;
}

void extract_zip_archive(std::string_view bytes, const fs::path& destination,
                         const std::function<void(std::uint64_t done, std::uint64_t total)>& after_entry) {
    Archive archive(bytes);
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0) archive.fail();
    // One buffer for every entry, and each folder made once: packages of many small files
    // would otherwise spend their time allocating and asking after folders.
    std::vector<char> buffer(MIN_BUFFER);
    std::set<fs::path> made_folders;
    auto make_folder = [&](const fs::path& folder) {
        if (made_folders.count(folder)) return;
        fs::create_directories(folder);
        made_folders.insert(folder);
    };
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
        // The default (guessing) decoding: bit 11 means UTF-8; otherwise valid UTF-8 stays
        // UTF-8 and anything else is read as code page 437.
        const char* decoded = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
        if (decoded == nullptr) archive.fail();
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
            write_entry(archive, index, target, buffer);
        }
        if (after_entry) after_entry(index + 1, static_cast<std::uint64_t>(count));
    }
}

}  // namespace morvik::platform
