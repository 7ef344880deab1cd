// Import of zip mod packages: write, unpack in a temporary folder, check, store, back up.
#include <fstream>
#include <optional>
#include <random>
#include <system_error>
#include <tuple>

#include <fmt/format.h>

#include "../base64.hpp"
#include "../constants.hpp"
#include "../errors.hpp"
#include "../journal.hpp"
#include "../paths.hpp"
#include "../mods.hpp"
#include "../platform/file_io.hpp"
#include "../platform/rename.hpp"
#include "../platform/tree_removal.hpp"
#include "../platform/zip_reader.hpp"
#include "../progress.hpp"
#include "../text.hpp"
#include "../utils.hpp"
#include "game_changes.hpp"
#include "internal.hpp"
#include "steps.hpp"
#include "tree_copy.hpp"

namespace fs = std::filesystem;

namespace morvik::mods {
namespace {

// A new name "mod_upload_<random>" in the system's temporary folder.
fs::path choose_temporary_folder() {
    std::mt19937_64 engine{std::random_device{}()};
    fs::path base = fs::temp_directory_path();
    for (;;) {
        fs::path path = base / fmt::format("{}{:016x}", TEMPORARY_FOLDER_PREFIX, engine());
        if (!paths::entry_exists(path)) return path;
    }
}

// The import's temporary folder, created with the object and removed with it. After a
// simulated crash it stays, as after a kill: the journal names it for the next start.
class TemporaryFolder {
public:
    TemporaryFolder(const Workspace& workspace, fs::path path) : workspace_(workspace), path_(std::move(path)) {
        if (!platform::create_folder(path_)) {
            throw fs::filesystem_error("cannot create folder", path_, std::make_error_code(std::errc::file_exists));
        }
    }
    ~TemporaryFolder() {
        if (removed_ || workspace_.crashed()) return;
        std::error_code ec;
        platform::remove_tree(path_, ec);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const fs::path& path() const { return path_; }
    // Gone on the disk too: the journal that names it goes next.
    void remove() {
        std::error_code ec;
        platform::remove_tree(path_, ec);
        if (!ec) platform::flush_folder(path_.parent_path());
        removed_ = true;
    }

private:
    const Workspace& workspace_;
    fs::path path_;
    bool removed_ = false;
};

void check_package_name(const Json& filename) {
    if (!filename.is_string() || !text::ends_with_ignore_ascii_case(filename.get<std::string>(), ".zip")) {
        throw BadValueError("仅支持上传zip格式的mod文件");
    }
}

// The stored copy: the base folder without resource forks. Moved when the temporary folder
// shares a volume with the library, copied otherwise; either way the files keep their times,
// and are on the disk when it returns, before any store names them.
void store_package(const fs::path& base, const fs::path& stored) {
    utils::cleanup_directory(stored);
    TreeListing listing = list_tree(base);
    std::vector<fs::path> forks;
    for (const auto& folder : listing.folders) {
        if (is_resource_fork_name(folder.filename())) forks.push_back(folder);
    }
    for (const auto& file : listing.files) {
        if (is_resource_fork_name(file.filename())) forks.push_back(file);
    }
    for (const auto& fork : forks) {
        platform::remove_tree(base / fork);
    }
    DurableWrites durable(stored.parent_path());
    if (std::error_code ec = platform::rename_no_replace(base, stored); !ec) {
        // Unpacked without a flush: the moved files' bytes are not on the disk yet.
        for (const auto& file : list_tree(stored).files) durable.written(stored / file);
        durable.names_changed_in(stored.parent_path());
        durable.names_changed_in(base.parent_path());
    } else {
        copy_listing(list_tree(base, is_resource_fork_name), base, stored, durable);
    }
    durable.finish();
}

// Takes the earlier version of a mod out: its files leave the account folders (all but those
// the game or the player changed since, settled and journaled first), the store forgets it,
// then its folders go. A failure never leaves a record of a version whose files are gone.
void take_out_earlier_version(const Workspace& workspace, journal::Scope& journal, Json& store, const std::string& id,
                              const GameEnvironment& environment, GameChanges& changes) {
    Json* earlier = get_mod_entry(store, id);
    KeptFiles kept;
    if (is_enabled(*earlier)) kept = find_changed_files(workspace, *earlier, environment, changes);
    journal.update(Json{{"mod_id", id}, {"phase", "take_out"}, {"kept", kept_to_json(kept)}});
    if (is_enabled(*earlier)) restore_keeping(workspace, *earlier, environment, kept, &changes);
    forget_mod(workspace, store, id);
}

struct Package {
    fs::path base, descriptor;
    std::string name, description, id;
};

Package read_package(const fs::path& extracted) {
    Package package;
    package.base = find_mod_base_dir(extracted);
    package.descriptor = locate_metadata_file(package.base);
    std::tie(package.name, package.description) = extract_metadata_from_json(package.descriptor);
    package.id = sanitize_mod_identifier(package.name);
    return package;
}

// A replacing import builds the entry afresh: a catalogue identity of the version it replaces is
// not carried over, since a package from elsewhere may be any version, and a stale identity would
// make the library claim a catalogue version it does not hold.
Json build_entry(const Package& package, const std::optional<fs::path>& preview,
                 const std::vector<std::string>& files, const std::string& source_filename, const Json& catalogue) {
    Json entry{{"id", package.id},
                {"name", package.name},
                {"description", package.description},
                {"enabled", false},
                {"files", files},
                {"preview", preview ? Json(relative_store_path(*preview, package.base)) : Json(nullptr)},
                {"metadata_file", relative_store_path(package.descriptor, package.base)},
                {"uploaded_at", text::iso_timestamp_now()},
                {"source_filename", source_filename},
                {"backups", Json::object()}};
    if (catalogue.is_object()) entry["catalogue"] = catalogue;
    return entry;
}

// Where a package is written for unpacking, in the import's temporary folder.
constexpr const char* WRITTEN_PACKAGE = "package.zip";

// Opens a package (its bytes) for unpacking. The library's form of an archive's directory
// takes a few times the directory's size; for a package of many small files, that beside the
// whole package in memory would outgrow the text the package arrived as, which is a third
// longer than the package. Such a package is written into folder and unpacked from there, and
// its bytes are given up. Where it cannot be written, it is unpacked from memory.
platform::ZipArchive open_package(std::string& archive, const fs::path& folder) {
    constexpr std::uint64_t LIBRARY_BYTES_PER_DIRECTORY_BYTE = 4;
    std::optional<std::uint64_t> directory = platform::declared_directory_size(archive);
    if (!directory || *directory > archive.size() ||
        *directory * LIBRARY_BYTES_PER_DIRECTORY_BYTE <= archive.size() / 3) {
        return platform::ZipArchive::of_bytes(archive);
    }
    const fs::path written = folder / WRITTEN_PACKAGE;
    try {
        platform::write_new_file(written, archive);
    } catch (const fs::filesystem_error&) {
        std::error_code ec;
        platform::remove_entry(written, ec);
        return platform::ZipArchive::of_bytes(archive);
    }
    std::string().swap(archive);
    return platform::ZipArchive::of_file(written);
}

// The archive's bytes are given up: once unpacked, they are freed before the store and the
// backups, so that a large package is held in memory only once.
Json import_package(const Workspace& workspace, const Json& filename_argument, std::string archive,
                    bool overwrite, const Json& catalogue) {
    const std::string filename = filename_argument.get<std::string>();
    GameEnvironment environment = get_game_environment(workspace);
    Json store = load_mod_store(workspace);
    // The journal names the temporary folder before it exists, and outlives it.
    const fs::path temporary_path = choose_temporary_folder();
    Json intent = activation_intent("import", "", environment);
    intent["temporary_folder"] = text::path_to_utf8(temporary_path);
    journal::Scope journal(workspace, intent);
    TemporaryFolder temporary(workspace, temporary_path);
    fs::path extracted = temporary.path() / "extracted";
    {
        const std::uint64_t archive_size = archive.size();
        platform::ZipArchive zip = open_package(archive, temporary.path());
        check_package_limits(workspace, zip.declared_sizes(), archive_size, temporary.path());
        platform::create_folder(extracted);
        // Unpacking is the long part of an import: the page hears how many entries are done.
        progress::Reporter reporter(workspace, "import", filename, "files");
        zip.extract(extracted, [&](std::uint64_t done, std::uint64_t total) { reporter.update(done, total); });
    }
    std::string().swap(archive);
    // A package written out for unpacking goes now, before the backups flush the volume.
    std::error_code unwritten;
    platform::remove_entry(temporary.path() / WRITTEN_PACKAGE, unwritten);

    Package package = read_package(extracted);
    if (Json* existing = get_mod_entry(store, package.id); existing && !overwrite) {
        return Json{{"status", "exists"}, {"mod", public_mod_entry(workspace, *existing)}};
    }
    // Every check of the package runs before an earlier version is taken out.
    std::optional<fs::path> preview = choose_preview_file(package.base);
    fs::path folder_0000 = find_0000_dir(package.base);
    if (folder_0000.parent_path() != package.base) {
        throw BadValueError("0000 文件夹必须直接位于mod根目录下: " + relative_store_path(folder_0000, package.base));
    }
    std::vector<std::string> files = collect_mod_files(folder_0000);
    GameChanges changes;
    if (get_mod_entry(store, package.id)) {
        take_out_earlier_version(workspace, journal, store, package.id, environment, changes);
    }

    Json entry = build_entry(package, preview, files, filename, catalogue);
    std::vector<std::string>().swap(files);
    const fs::path stored = mod_folder(workspace.at(constants::SMOD_DIR), package.id);
    journal.update(Json{{"mod_id", package.id}, {"phase", "store"}});
    try {
        store_package(package.base, stored);
        // Backups taken now over another enabled mod's files would hold that mod's files;
        // the first enable takes them instead, once the conflict check has passed.
        if (detect_conflicts(store, entry).empty()) {
            ensure_backups_for_accounts(workspace, entry, environment.local_data, environment.account_names);
        } else {
            log()->info("mod {} 与已启用的mod共用文件，备份将在首次启用时进行", package.id);
        }
        store["mods"].push_back(std::move(entry));
        save_mod_store(workspace, store);
    } catch (const SimulatedCrash&) {
        throw;
    } catch (...) {
        // The saved store names no mod with this id now: leave no folders behind that belong to nobody.
        std::error_code ec;
        platform::remove_tree(stored, ec);
        platform::remove_tree(mod_folder(workspace.at(constants::NMOD_DIR), package.id), ec);
        throw;
    }
    temporary.remove();
    journal.finish();
    log()->info("mod {} 导入成功", package.id);
    Json reply{{"status", "ok"}};
    reply["mod"] = public_mod_entry(workspace, store["mods"].back());
    reply["game_changes"] = changes.to_json(environment.account_names);
    return reply;
}

}  // namespace

namespace raw {

Json upload_mod(const Workspace& workspace, const Json& filename, Json file_content_base64, const Json& overwrite) {
    check_package_name(filename);
    if (!file_content_base64.is_string() || file_content_base64.get_ref<const std::string&>().empty()) {
        throw BadValueError("未接收到有效的文件内容");
    }
    bool replace = utils::normalize_bool(overwrite);
    // Decoded over the text itself: a package is never held twice.
    std::string& content = file_content_base64.get_ref<std::string&>();
    std::size_t comma = content.find(',');
    if (!base64::decode_in_place(content, comma == std::string::npos ? 0 : comma + 1)) {
        throw BadValueError("文件内容解析失败，请重试");
    }
    platform::release_unused_tail(content);
    return import_package(workspace, filename, std::move(content), replace, nullptr);
}

Json import_mod_archive(const Workspace& workspace, const Json& filename, std::string archive, const Json& overwrite,
                        const Json& catalogue) {
    check_package_name(filename);
    if (archive.empty()) throw BadValueError("未接收到有效的文件内容");
    return import_package(workspace, filename, std::move(archive), utils::normalize_bool(overwrite), catalogue);
}

}  // namespace raw

CallResult upload_mod(const Workspace& workspace, const Json& filename, Json file_content_base64,
                      const Json& overwrite) {
    // The content is not copied into the log arguments: it may be hundreds of megabytes.
    Json content_for_log = file_content_base64.is_string()
                               ? Json(fmt::format("<{} 个字符>", file_content_base64.get_ref<const std::string&>().size()))
                               : file_content_base64;
    return handle_errors("upload_mod", log(), Json::array({filename, content_for_log, overwrite}),
                         [&] { return raw::upload_mod(workspace, filename, std::move(file_content_base64), overwrite); });
}

}  // namespace morvik::mods
