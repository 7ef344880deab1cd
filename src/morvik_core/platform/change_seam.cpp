/*
 * Counts file-system changes and, when recording, keeps what each one replaced so that a simulated
 * power cut can put it back. The before_ reports pass through SeamAccess::count, which may throw,
 * and then store Records in the installed seam; the file, folder and volume flush reports drop the
 * Records they make durable. cut_power undoes those that remain. A before_ report must come ahead
 * of its change, because the snapshot is read from the disk at that moment.
 */
#include "change_seam.hpp"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace morvik::platform {
namespace {

// Points to the seam without owning it: the constructor sets it and the destructor clears it.
std::atomic<ChangeSeam*> installed_seam{nullptr};

// What stood at a path: nothing, a file with its bytes and time, a link, or a folder with
// what it held.
struct Snapshot {
    enum class Kind { absent, file, link, folder } kind = Kind::absent;
    std::string bytes;
    fs::file_time_type time;
    fs::path link_target;
    struct Entry;
    std::vector<Entry> children;
};

// A named entry of a folder; a pair would need Snapshot complete inside itself.
struct Snapshot::Entry {
    fs::path name;
    Snapshot shot;
};

std::string read_all(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the status without following links, so a link is kept as a link and the recursion stays
// inside the tree. A missing path gives the default shot, absent.
Snapshot take(const fs::path& path) {
    Snapshot shot;
    std::error_code ec;
    auto status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return shot;
    if (fs::is_symlink(status)) {
        shot.kind = Snapshot::Kind::link;
        shot.link_target = fs::read_symlink(path, ec);
    } else if (fs::is_directory(status)) {
        shot.kind = Snapshot::Kind::folder;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            shot.children.push_back({it->path().filename(), take(it->path())});
        }
    } else {
        shot.kind = Snapshot::Kind::file;
        shot.bytes = read_all(path);
        shot.time = fs::last_write_time(path, ec);
    }
    return shot;
}

void put(const fs::path& path, const Snapshot& shot) {
    std::error_code ec;
    // Clearing the path first completes the absent case and also drops whatever a folder gained
    // since the snapshot.
    fs::remove_all(path, ec);
    switch (shot.kind) {
        case Snapshot::Kind::absent: return;
        case Snapshot::Kind::link: fs::create_symlink(shot.link_target, path, ec); return;
        case Snapshot::Kind::file:
            write_all(path, shot.bytes);
            // Writing the bytes sets a new time, so the old one goes back afterwards.
            fs::last_write_time(path, shot.time, ec);
            return;
        case Snapshot::Kind::folder:
            fs::create_directory(path, ec);
            for (const auto& [name, child] : shot.children) put(path / name, child);
            return;
    }
}

// Gives each path one spelling, since records are matched by comparing paths: "/a/b/" has no file
// name after the last separator, so its parent "/a/b" is used.
fs::path normal(const fs::path& path) {
    fs::path normalised = fs::absolute(path).lexically_normal();
    return normalised.has_filename() ? normalised : normalised.parent_path();
}

}  // namespace

// One change not yet flushed: either the bytes of a file (undone by writing back what it
// held, or emptying a file that is new) or names in folders (undone by putting back what
// stood at each named path). Folder entries are durable once every folder they touch is flushed.
struct ChangeSeam::Record {
    bool contents = false;
    fs::path file;               // contents: the file
    std::optional<Snapshot> before;  // contents: its bytes, none for a new file
    std::vector<fs::path> folders;   // entries: the folders not yet flushed
    std::vector<std::pair<fs::path, Snapshot>> paths;  // entries: what stood at each path

    void undo() const {
        if (!contents) {
            for (auto it = paths.rbegin(); it != paths.rend(); ++it) put(it->first, it->second);
            return;
        }
        std::error_code ec;
        // The name may since have been removed or become a link; writing then would create a file
        // or change the link's target.
        if (!fs::is_regular_file(fs::symlink_status(file, ec))) return;
        if (before && before->kind == Snapshot::Kind::file) {
            put(file, *before);
        } else {
            // The new file keeps its name but loses its bytes; taking the name away is the work of
            // the separate entries record.
            write_all(file, "");
        }
    }
};

struct SeamAccess {
    // Counts a change, throwing when the seam stops here; the seam when it records.
    static ChangeSeam* count() {
        ChangeSeam* seam = installed_seam.load();
        if (seam == nullptr) return nullptr;
        std::lock_guard guard(seam->lock_);
        std::uint64_t change = ++seam->changes_;
        // With crash_after_ at 3, changes 1 to 3 pass and the fourth throws. crashed_ then stays
        // set, so later changes throw as well.
        if (seam->crashed_ || (seam->crash_after_ != 0 && change > seam->crash_after_)) {
            seam->crashed_ = true;
            throw SimulatedCrash{change};
        }
        // A seam that only counts returns null here, which spares the callers the snapshots.
        return seam->record_ ? seam : nullptr;
    }

    static void add(ChangeSeam* seam, std::unique_ptr<ChangeSeam::Record> record) {
        std::lock_guard guard(seam->lock_);
        seam->unflushed_.push_back(std::move(record));
    }

    // Takes the snapshots without holding lock_; add locks it at the end, and the mutex is not
    // recursive, so a caller must not hold it already.
    static void add_entries(ChangeSeam* seam, const std::vector<fs::path>& touched) {
        auto record = std::make_unique<ChangeSeam::Record>();
        for (const auto& path : touched) {
            fs::path normalised = normal(path);
            record->paths.emplace_back(normalised, take(normalised));
            fs::path folder = normalised.parent_path();
            // A rename inside one folder waits for one folder flush, a rename between two folders
            // waits for both.
            if (std::find(record->folders.begin(), record->folders.end(), folder) == record->folders.end()) {
                record->folders.push_back(folder);
            }
        }
        add(seam, std::move(record));
    }

    static void move_contents(ChangeSeam* seam, const fs::path& from, const fs::path& to) {
        std::lock_guard guard(seam->lock_);
        for (auto& record : seam->unflushed_) {
            if (!record->contents) continue;
            // With from "/m/a", a record for "/m/a/x" gives "x" and moves to to/x, and "/m/a"
            // itself gives "." and becomes to. The neighbour "/m/ab" gives "../ab" and is left
            // alone.
            const fs::path relative = record->file.lexically_relative(from);
            if (relative.empty() || *relative.begin() == "..") continue;
            record->file = relative == "." ? to : to / relative;
        }
    }

    // The predicate returns true for a record to drop. It may also edit a record that stays, as
    // after_folder_flush does.
    template <typename Keep>
    static void forget_if(Keep flushed) {
        ChangeSeam* seam = installed_seam.load();
        if (seam == nullptr || !seam->record_) return;
        std::lock_guard guard(seam->lock_);
        auto& records = seam->unflushed_;
        records.erase(std::remove_if(records.begin(), records.end(), [&](auto& record) { return flushed(*record); }),
                      records.end());
    }

    static bool is_crashed() {
        ChangeSeam* seam = installed_seam.load();
        if (seam == nullptr) return false;
        std::lock_guard guard(seam->lock_);
        return seam->crashed_;
    }
};

ChangeSeam::ChangeSeam(std::uint64_t crash_after, bool record_unflushed)
    : crash_after_(crash_after), record_(record_unflushed) {
    installed_seam.store(this);
}

ChangeSeam::~ChangeSeam() {
    ChangeSeam* self = this;
    // Clears the pointer only if it still names this seam, so a seam installed later stays in
    // place.
    installed_seam.compare_exchange_strong(self, nullptr);
}

std::uint64_t ChangeSeam::changes() const {
    std::lock_guard guard(lock_);
    return changes_;
}

bool ChangeSeam::crashed() const {
    std::lock_guard guard(lock_);
    return crashed_;
}

void ChangeSeam::cut_power(PowerCut loss) {
    std::lock_guard guard(lock_);
    // Order matters when one file was written twice: going from A to B to C, the undo restores B
    // and then A.
    for (auto it = unflushed_.rbegin(); it != unflushed_.rend(); ++it) {
        if (loss == PowerCut::everything || (*it)->contents) (*it)->undo();
    }
    // Entry records skipped under file_contents are dropped too, so a second cut has nothing left
    // to undo.
    unflushed_.clear();
}

namespace change_seam {

void before_write(const fs::path& file) {
    ChangeSeam* seam = SeamAccess::count();
    if (seam == nullptr) return;
    const fs::path normalised = normal(file);
    std::error_code ec;
    // A write to a new file makes a name as well as bytes, and each is flushed separately, so it
    // gets two records but counts as one change. The name is recorded first, so that the reverse
    // undo empties the file before removing it.
    if (!fs::exists(fs::symlink_status(normalised, ec))) SeamAccess::add_entries(seam, {normalised});
    auto record = std::make_unique<ChangeSeam::Record>();
    record->contents = true;
    record->file = normalised;
    Snapshot before = take(normalised);
    // Without an earlier regular file, before stays empty, which tells undo to empty the file.
    if (before.kind == Snapshot::Kind::file) record->before = std::move(before);
    SeamAccess::add(seam, std::move(record));
}

void before_replace(const fs::path& target) {
    if (ChangeSeam* seam = SeamAccess::count()) SeamAccess::add_entries(seam, {target});
}

void before_create_folder(const fs::path& folder) {
    if (ChangeSeam* seam = SeamAccess::count()) SeamAccess::add_entries(seam, {folder});
}

void before_remove(const fs::path& path) {
    if (ChangeSeam* seam = SeamAccess::count()) SeamAccess::add_entries(seam, {path});
}

void before_rename(const fs::path& from, const fs::path& to) {
    ChangeSeam* seam = SeamAccess::count();
    if (seam == nullptr) return;
    SeamAccess::add_entries(seam, {from, to});
    // Bytes not yet flushed travel with their file: a flush under the new name makes them durable.
    SeamAccess::move_contents(seam, normal(from), normal(to));
}

void before_attribute_change(const fs::path&) { SeamAccess::count(); }

void after_file_flush(const fs::path& file) {
    const fs::path normalised = normal(file);
    // One flush covers every earlier write to the file, so all its contents records go.
    SeamAccess::forget_if([&](const ChangeSeam::Record& record) { return record.contents && record.file == normalised; });
}

void after_folder_flush(const fs::path& folder) {
    const fs::path normalised = normal(folder);
    // Strikes this folder off each entries record; a record goes only when no folder is left to
    // flush.
    SeamAccess::forget_if([&](ChangeSeam::Record& record) {
        if (record.contents) return false;
        auto& folders = record.folders;
        folders.erase(std::remove(folders.begin(), folders.end(), normalised), folders.end());
        return folders.empty();
    });
}

void after_volume_flush() {
    SeamAccess::forget_if([](const ChangeSeam::Record&) { return true; });
}

bool armed() { return installed_seam.load() != nullptr; }

bool crashed() { return SeamAccess::is_crashed(); }

}  // namespace change_seam
}  // namespace morvik::platform
