/*
 * Creates and removes files and folders, looking at what is at the path before each change. A call
 * that finds its work already done, or a file in its way, ends before change_seam hears of it.
 * Errors and reports carry the path as the caller gave it, not the system_path form.
 */
#include "file_io.hpp"

#include <fstream>
#include <system_error>
#include <vector>

#include "change_seam.hpp"
#include "long_path.hpp"

namespace fs = std::filesystem;

// The steps that are the same on every system: std::filesystem does them, after the report,
// with the path in the form the system takes past 260 characters.
namespace morvik::platform {

void write_new_file(const fs::path& file, std::string_view bytes) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to nothing also counts as existing and is
    // not written through.
    if (fs::exists(fs::symlink_status(system_path(file), ec))) {
        throw fs::filesystem_error("cannot create file", file, std::make_error_code(std::errc::file_exists));
    }
    change_seam::before_write(file);
    std::ofstream out(system_path(file), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what the stream still buffers, so a full disk may show only here; the
    // state is tested afterwards.
    out.close();
    if (!out) throw fs::filesystem_error("cannot write file", file, std::make_error_code(std::errc::io_error));
}

bool create_folder(const fs::path& folder) {
    std::error_code ec;
    const fs::path name = system_path(folder);
    if (fs::is_directory(fs::symlink_status(name, ec))) return false;
    change_seam::before_create_folder(folder);
    if (fs::create_directory(name, ec)) return true;
    // Reached by a link to a folder, which the first check does not follow, and by a folder that
    // appeared since that check.
    if (!ec && fs::is_directory(name, ec)) return false;
    throw fs::filesystem_error("cannot create folder", folder, ec ? ec : std::make_error_code(std::errc::file_exists));
}

std::vector<fs::path> create_folders(const fs::path& folder) {
    std::vector<fs::path> missing, made;
    std::error_code ec;
    for (fs::path current = folder; !current.empty() && !fs::is_directory(system_path(current), ec);
         current = current.parent_path()) {
        missing.push_back(current);
        // A root is its own parent: without this stop, a missing root would loop forever.
        if (current == current.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // Reverse order makes parents first: with only /a present, /a/b/c collects c then b, and
        // makes b then c. A path ending in a slash has an entry without a file name, which is
        // skipped.
        if (it->has_filename() && create_folder(*it)) made.push_back(*it);
    }
    return made;
}

bool remove_entry(const fs::path& path, std::error_code& ec) {
    ec.clear();
    const fs::path name = system_path(path);
    if (!fs::exists(fs::symlink_status(name, ec))) {
        // Looking up a missing path can set ec, but absence is not a failure here.
        ec.clear();
        return false;
    }
    change_seam::before_remove(path);
    return fs::remove(name, ec);
}

bool remove_entry(const fs::path& path) {
    std::error_code ec;
    bool removed = remove_entry(path, ec);
    if (ec) throw fs::filesystem_error("cannot remove", path, ec);
    return removed;
}

}  // namespace morvik::platform
