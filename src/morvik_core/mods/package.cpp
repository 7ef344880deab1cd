// Reading an unpacked mod package: base folder, descriptor, preview image, "0000" folder, file list.
#include <algorithm>
#include <cstdint>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include "../constants.hpp"
#include "../errors.hpp"
#include "../mods.hpp"
#include "../paths.hpp"
#include "../platform/zip_reader.hpp"
#include "../text.hpp"
#include "internal.hpp"
#include "steps.hpp"
#include "tree_copy.hpp"

namespace fs = std::filesystem;

namespace morvik::mods {
namespace {

std::string name_of(const fs::path& path) { return text::path_to_utf8(path.filename()); }

// The entries of one folder in the order the file system lists them.
std::vector<fs::directory_entry> entries_of(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry);
    return entries;
}

bool is_folder(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_directory(ec);
}

// Folders in walk order: the top folder, then its expansion, where the expansion of a folder
// is its sub-folders followed by the expansion of each of them in turn. Resource-fork folders
// are not part of the stored copy, so nothing is taken from them.
std::vector<fs::path> folder_walk(const fs::path& top) {
    std::vector<fs::path> order{top};
    auto expand = [&](auto&& self, const fs::path& folder) -> void {
        std::vector<fs::path> children;
        for (const auto& entry : entries_of(folder)) {
            if (is_folder(entry) && !is_resource_fork_name(entry.path().filename())) children.push_back(entry.path());
        }
        order.insert(order.end(), children.begin(), children.end());
        for (const auto& child : children) self(self, child);
    };
    expand(expand, top);
    return order;
}

// The first entry, in walk order, that the test accepts.
std::optional<fs::path> first_in_walk(const fs::path& top, const std::function<bool(const fs::directory_entry&)>& test) {
    for (const auto& folder : folder_walk(top)) {
        for (const auto& entry : entries_of(folder)) {
            if (test(entry)) return entry.path();
        }
    }
    return std::nullopt;
}

// Room kept free beside what a package unpacks to: the store, the backups and the game still
// need to write.
constexpr std::uint64_t SPACE_MARGIN_BYTES = 64ull << 20;
// A package that unpacks to more than this many times its own size, once it is larger than
// the floor, is a zip bomb: real mods (textures, sounds, tables) come nowhere near.
constexpr std::uint64_t BOMB_RATIO = 100;
constexpr std::uint64_t BOMB_FLOOR_BYTES = 64ull << 20;

std::string size_text(std::uint64_t bytes) {
    if (bytes >= (1ull << 30)) return fmt::format("{:.1f} GB", static_cast<double>(bytes) / (1ull << 30));
    if (bytes >= (1ull << 20)) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / (1ull << 20));
    return fmt::format("{:.1f} KB", static_cast<double>(bytes) / (1ull << 10));
}

std::uintmax_t free_space_at(const Workspace& workspace, const fs::path& folder) {
    if (FreeSpaceFunction function = workspace.free_space_function()) return function(folder);
    std::error_code ec;
    fs::space_info space = fs::space(folder, ec);
    // Unknown free space stops nothing: the copy itself still fails cleanly on a full disk.
    return ec ? UINTMAX_MAX : space.available;
}

}  // namespace

void check_package_limits(const Workspace& workspace, const platform::DeclaredSizes& declared,
                          std::uint64_t archive_size, const fs::path& unpack_folder) {
    const std::uint64_t archive_bytes = std::max<std::uint64_t>(archive_size, 1);
    if (declared.unpacked_bytes > BOMB_FLOOR_BYTES && declared.unpacked_bytes / archive_bytes > BOMB_RATIO) {
        throw BadValueError(fmt::format("压缩包异常：{} 的文件解压后声明为 {}，压缩比超过 {}:1，疑似压缩炸弹，已拒绝导入",
                                        size_text(archive_bytes), size_text(declared.unpacked_bytes), BOMB_RATIO));
    }
    const std::uint64_t margin = std::max(SPACE_MARGIN_BYTES, declared.unpacked_bytes / 20);
    const std::uint64_t needed =
        declared.unpacked_bytes > UINT64_MAX - margin ? UINT64_MAX : declared.unpacked_bytes + margin;
    fs::path library = workspace.at(constants::SMOD_DIR);
    if (!paths::is_existing_folder(library)) library = workspace.root();
    for (const fs::path& folder : {library, unpack_folder}) {
        std::uintmax_t available = free_space_at(workspace, folder);
        if (available < needed) {
            throw BadValueError(fmt::format("磁盘空间不足：压缩包解压后约 {}，而 {} 所在磁盘仅剩 {} 可用（需另留 {} 余量），已取消导入",
                                            size_text(declared.unpacked_bytes), text::path_to_utf8(folder),
                                            size_text(available), size_text(margin)));
        }
    }
}

bool is_resource_fork_name(const fs::path& name) { return text::ascii_lower(name_of(name)) == "__macosx"; }

std::string relative_store_path(const fs::path& path, const fs::path& base) {
    std::string joined;
    for (const auto& part : path.lexically_relative(base)) {
        if (!joined.empty()) joined += '/';
        joined += text::path_to_utf8(part);
    }
    return joined;
}

fs::path find_mod_base_dir(const fs::path& extraction_folder) {
    std::vector<fs::directory_entry> kept;
    for (const auto& entry : entries_of(extraction_folder)) {
        if (name_of(entry.path()) != "__MACOSX") kept.push_back(entry);
    }
    if (kept.size() == 1 && is_folder(kept.front())) return kept.front().path();
    return extraction_folder;
}

fs::path locate_metadata_file(const fs::path& base_folder) {
    using Key = std::tuple<int, std::size_t, std::string>;
    std::optional<std::pair<Key, fs::path>> best;
    if (name_of(base_folder) == "0000") throw MissingFileError("未在压缩包中找到描述 JSON 文件");
    TreeListing listing = list_tree(base_folder, [](const fs::path& name) {
        return name_of(name) == "0000" || is_resource_fork_name(name);
    });
    // Folders whose names end in ".json" count as well; reading them fails later with the system's message.
    std::vector<fs::path> candidates = listing.files;
    candidates.insert(candidates.end(), listing.folders.begin(), listing.folders.end());
    for (const auto& relative : candidates) {
        std::string name = name_of(relative);
        if (!text::ends_with_ignore_ascii_case(name, ".json")) continue;
        std::string lower = text::to_lower(name);
        std::string backslashed;
        std::size_t depth = 0;
        for (const auto& part : relative) {
            if (depth++) backslashed += '\\';
            backslashed += text::path_to_utf8(part);
        }
        Key key{lower == "mod.json" || lower == "mods.json" ? 0 : 1, depth, backslashed};
        if (!best || key < best->first) best.emplace(std::move(key), base_folder / relative);
    }
    if (!best) throw MissingFileError("未在压缩包中找到描述 JSON 文件");
    return best->second;
}

std::pair<std::string, std::string> extract_metadata_from_json(const fs::path& descriptor) {
    std::string content = json_io::read_text(descriptor);
    Json document;
    try {
        document = json_io::parse(content);
    } catch (const Json::parse_error&) {
        throw BadValueError("描述文件不是合法的 JSON 格式");
    }
    if (!document.is_object()) throw BadValueError("描述文件的内容必须是一个 JSON 对象");
    auto name = document.find("name");
    auto description = document.find("txt");
    if (name == document.end() || description == document.end() || !name->is_string() || !description->is_string()) {
        throw BadValueError("描述文件缺少 name 和 txt 字段");
    }
    return {text::trim(name->get<std::string>()), text::trim(description->get<std::string>())};
}

std::optional<fs::path> choose_preview_file(const fs::path& base_folder) {
    return first_in_walk(base_folder, [](const fs::directory_entry& entry) {
        std::error_code ec;
        if (!entry.is_regular_file(ec)) return false;
        std::string suffix = text::ascii_lower(file_suffix(name_of(entry.path())));
        return constants::ALLOWED_PREVIEW_SUFFIXES.count(suffix) > 0;
    });
}

fs::path find_0000_dir(const fs::path& base_folder) {
    auto found = first_in_walk(base_folder, [](const fs::directory_entry& entry) {
        return name_of(entry.path()) == "0000" && is_folder(entry);
    });
    if (!found) throw MissingFileError("未在压缩包中找到 0000 文件夹");
    return *found;
}

std::vector<std::string> collect_mod_files(const fs::path& folder) {
    TreeListing listing = list_tree(folder, is_resource_fork_name);
    std::vector<std::string> files;
    for (const auto& relative : listing.files) files.push_back(relative_store_path(folder / relative, folder));
    std::sort(files.begin(), files.end());
    if (files.empty()) throw BadValueError("0000 文件夹内没有可用的文件");
    return files;
}

}  // namespace morvik::mods
