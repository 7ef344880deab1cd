/*
 * Holds the flag tests and file-system steps that other modules call, built on std::filesystem and
 * the platform calls, with no state kept between calls. The deleting functions differ in how they
 * fail: cleanup_directory and cleanup_empty_dirs can throw filesystem_error, while plain_delete
 * carries on past errors and reports nothing. send_to_recycle_bin turns to plain_delete only when
 * the bin function answers that there is no bin.
 */
#include "utils.hpp"

#include <cmath>
#include <system_error>
#include <vector>

#include "logging_config.hpp"
#include "platform/file_attributes.hpp"
#include "platform/file_io.hpp"
#include "platform/file_names.hpp"
#include "platform/recycle_bin.hpp"
#include "platform/tree_removal.hpp"
#include "text.hpp"

namespace fs = std::filesystem;

namespace morvik::utils {

// Strings are matched against the four words, so "0", "off" and "2" are false here although
// is_truthy calls them true; the number 2 is true in both.
bool normalize_bool(const Json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_string()) {
        std::string flag = text::to_lower(text::trim(value.get<std::string>()));
        return flag == "1" || flag == "on" || flag == "yes" || flag == "true";
    }
    return is_truthy(value);
}

bool is_truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return false;
        case Json::value_t::boolean: return value.get<bool>();
        case Json::value_t::number_integer: return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float: return value.get<double>() != 0.0;
        case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object: return !value.empty();
        default: return false;
    }
}

bool is_single_path_component(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        // A colon would name a drive ("C:") or, on NTFS, a stream of another file ("a.txt:b").
        // Both separators are refused on every platform, so a name is judged the same everywhere.
        if (c == '/' || c == '\\' || c == '\0' || c == ':') return false;
    }
    return true;
}

void cleanup_directory(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return;
    // Tested before is_directory, which follows links and would accept a link to a folder.
    if (platform::is_link_or_junction(path)) {
        throw fs::filesystem_error("cannot remove a link as a folder tree", path,
                                   std::make_error_code(std::errc::not_a_directory));
    }
    if (!fs::is_directory(path)) {
        throw fs::filesystem_error("cannot remove folder tree", path,
                                   std::make_error_code(std::errc::not_a_directory));
    }
    platform::remove_tree(path);
}

void ensure_parent_dir(const fs::path& path) {
    fs::path parent = path.parent_path();
    if (parent.empty()) return;
    platform::create_folders(parent);
}

namespace {
// Brings two spellings of one folder to the same text: "w/a/../b/" becomes "w/b/", then "w/b". The
// last character is kept, so the root "/" is not cut down to nothing.
std::string comparable(const fs::path& path) {
    std::string text = text::path_to_utf8(path.lexically_normal());
    while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    return platform::comparable_name(text);
}
}  // namespace

// With start "w/a/b" and stop_dir "w", removes b, then a, and ends at w. Start must lie beneath
// stop_dir: otherwise the climb ends only at a folder with content, a missing folder, an error or
// the top of the path.
void cleanup_empty_dirs(const fs::path& start, const fs::path& stop_dir) {
    const std::string stop = comparable(stop_dir);
    fs::path current = start;
    for (;;) {
        if (comparable(current) == stop) return;
        std::error_code ec;
        fs::directory_iterator it(current, ec);
        if (ec) {
            if (ec == std::errc::no_such_file_or_directory) return;
            throw fs::filesystem_error("cannot list folder", current, ec);
        }
        if (it != fs::directory_iterator()) return;
        if (!platform::remove_entry(current, ec) && ec) {
            if (ec == std::errc::no_such_file_or_directory) return;
            throw fs::filesystem_error("cannot remove folder", current, ec);
        }
        fs::path parent = current.parent_path();
        if (parent.empty() || parent == current) return;
        current = parent;
    }
}

void detail::_ensure_writable(const fs::path& path) { platform::clear_readonly_tree(path); }

void plain_delete(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the entry itself, so a dangling link counts as present. A link to a
    // folder fits neither branch below and stays.
    if (!fs::exists(fs::symlink_status(path, ec))) return;
    if (fs::is_directory(fs::status(path, ec)) && !platform::is_link_or_junction(path)) {
        // Remove as much as possible: keep going past failures.
        std::vector<fs::path> children;
        // The listing is complete before anything is deleted, because it is unspecified whether an
        // open iterator sees changes to its folder. An error ends the listing, but the children
        // found so far are still deleted.
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            children.push_back(it->path());
        }
        for (const auto& child : children) {
            auto child_status = fs::symlink_status(child, ec);
            // Keeps the recursion out of a link's target; a link found here is removed as an
            // entry, even one to a folder.
            if (!ec && fs::is_directory(child_status) && !platform::is_link_or_junction(child)) {
                plain_delete(child);
            } else {
                platform::remove_entry(child, ec);
            }
        }
        platform::remove_entry(path, ec);
    } else if (!fs::is_directory(fs::status(path, ec))) {
        platform::remove_entry(path, ec);
    }
}

platform::RecycleOutcome send_to_recycle_bin(const fs::path& path, const platform::RecycleFunction& bin) {
    std::error_code ec;
    if (!fs::exists(path, ec)) return {};
    platform::RecycleOutcome outcome = bin ? bin(path) : platform::move_to_recycle_bin(path);
    if (!outcome.warning.empty()) get_logger("utils")->warn(outcome.warning);
    if (outcome.kind == platform::RecycleOutcome::Kind::no_recycle_bin) plain_delete(path);
    return outcome;
}

bool same_name_on_file_system(std::string_view a, std::string_view b) {
    return platform::comparable_name(a) == platform::comparable_name(b);
}

void copy_file_with_times(const fs::path& from, const fs::path& to) {
    platform::copy_file_keeping_times(from, to);
}

void copy_file_durably(const fs::path& from, const fs::path& to) {
    platform::copy_file_keeping_times(from, to, true);
}

}  // namespace morvik::utils
