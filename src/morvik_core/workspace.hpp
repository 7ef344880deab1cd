#pragma once
// The working folder and what lives with it: the stores below its root, the deployment values
// read from it, and the services its operations share (the image-download pool, the progress
// sink, the credential key folder, the folder-rename hook). The program, the bridge and each
// test make one and pass it to every operation that touches files or services.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "json_io.hpp"
#include "platform/change_seam.hpp"
#include "platform/file_holders.hpp"
#include "platform/instance_lock.hpp"
#include "platform/recycle_bin.hpp"
#include "thread_pool.hpp"

namespace morvik {

// The catalogue endpoint's host and the website address: built-in defaults, overridable by
// "deployment.json" in the working folder.
struct Deployment {
    std::string catalogue_host;
    std::string website_url;
    std::filesystem::path catalogue_ca_bundle;  // empty: the system's trust store only

    static Deployment built_in();
};

// Where progress events of long work go; the window posts them to its page.
using ProgressSink = std::function<void(const Json& event)>;
// A folder rename that fails when the destination exists; the error is empty on success.
using RenameFunction = std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;
// The bytes a program may still write on the volume that holds a folder.
using FreeSpaceFunction = std::function<std::uintmax_t(const std::filesystem::path&)>;
// The window's own file dialog. The request names what is wanted ({"kind": "folder" or "save",
// "title", "start", "suggested_name"}); the answer is the chosen path as UTF-8, none when cancelled.
using PathChooser = std::function<std::optional<std::string>(const Json& request)>;

using platform::PowerCut;
using platform::SimulatedCrash;

class Workspace {
public:
    // A relative root is taken against the process's current folder, once, here.
    explicit Workspace(std::filesystem::path root);
    // Finishes the downloads already handed to the image pool.
    ~Workspace() = default;
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // A path of the working folder: a relative one is taken against the root, an absolute one stays.
    std::filesystem::path at(const std::filesystem::path& path) const;
    // A path given as UTF-8 text (by the page or a store), taken as `at` takes it.
    std::filesystem::path at_text(std::string_view utf8) const;

    // Built-in until load_deployment_settings reads "deployment.json"; a broken file gives a
    // WARNING and the built-in values.
    const Deployment& deployment() const { return deployment_; }
    void load_deployment_settings();
    // "https://<host>/mod/api.php"
    std::string ONLINE_MOD_API_ENDPOINT() const;

    // The image-download pool (4 workers, first in first out), its in-progress set of cache
    // keys and the lock guarding that set.
    ThreadPool& ONLINE_MOD_IMAGE_EXECUTOR() { return image_pool_; }
    std::set<std::string>& ONLINE_MOD_IMAGE_IN_PROGRESS() { return images_in_progress_; }
    std::mutex& ONLINE_MOD_IMAGE_IN_PROGRESS_LOCK() { return images_lock_; }

    // Without a sink, progress events go nowhere.
    void set_progress_sink(ProgressSink sink);
    ProgressSink progress_sink() const;

    // The folder of the per-user credential key (off Windows); empty gives the platform's
    // per-user data folder, looked up at each call.
    void set_credential_key_folder(std::filesystem::path folder);
    std::filesystem::path credential_key_folder() const;

    // Every account folder rename goes through this function; empty gives the platform's.
    // Tests set one to meet refusals that permission bits cannot give them.
    void set_rename_function(RenameFunction function);
    RenameFunction rename_function() const;
    // Every account folder sent to the recycle bin goes through this function; empty gives the
    // system's. Tests set one that refuses as Windows does when the game holds a file open.
    void set_recycle_function(platform::RecycleFunction function);
    platform::RecycleFunction recycle_function() const;
    // Which programs hold files open in account folders goes through this function; empty gives
    // the system's. Tests set one that answers as a running game would.
    void set_holder_lookup(platform::HolderLookup lookup);
    platform::HolderLookup holder_lookup() const;

    // Crash seam (platform/change_seam.hpp), for tests: every change to the file system passes
    // the platform calls, which count it. Once armed with n (0: count only), the change after
    // the n-th and every later one throw SimulatedCrash: the operation stops for good, as if
    // the process had been killed right after its n-th change. With record_unflushed,
    // cut_power then undoes what a power cut would: every change not yet flushed. The seam
    // lives until the workspace goes or is armed again.
    void arm_crash_after(std::uint64_t changes, bool record_unflushed = false);
    std::uint64_t changes_noted() const { return seam_ ? seam_->changes() : 0; }
    void cut_power(PowerCut loss) { seam_->cut_power(loss); }
    // While a seam is installed (armed, or counting with 0), work that is otherwise spread over
    // threads runs in one, in list order, so that the n-th change is the same change in every run.
    bool crash_armed() const { return platform::change_seam::armed(); }
    bool crashed() const { return platform::change_seam::crashed(); }

    // What the player must hear beside a call's answer ({"message", optional "action"}, such as a
    // damaged store set aside); the call table hands them to the page with the next answer.
    void add_notice(Json notice) const;
    Json take_notices() const;
    // What the load phase's recovery did, for the page; taken once.
    void add_recovery_notice(std::string notice) const;
    std::vector<std::string> take_recovery_notices() const;
    // Free space as an import checks it; empty gives the file system's own figure. Tests set
    // one to meet a full disk.
    void set_free_space_function(FreeSpaceFunction function);
    FreeSpaceFunction free_space_function() const;
    // Set by a window that has native file dialogs; empty elsewhere (the bridge, tests).
    void set_path_chooser(PathChooser chooser);
    PathChooser path_chooser() const;

    // The working folder's lock, kept until the workspace goes (the end of the program).
    void hold_instance_lock(std::unique_ptr<platform::InstanceLock> lock) { instance_lock_ = std::move(lock); }

private:
    std::filesystem::path root_;
    Deployment deployment_ = Deployment::built_in();

    mutable std::mutex hooks_lock_;
    ProgressSink progress_sink_;
    std::filesystem::path credential_key_folder_;
    RenameFunction rename_function_;
    platform::RecycleFunction recycle_function_;
    platform::HolderLookup holder_lookup_;
    mutable std::vector<std::string> recovery_notices_;
    mutable Json notices_ = Json::array();

    std::unique_ptr<platform::ChangeSeam> seam_;
    FreeSpaceFunction free_space_function_;
    PathChooser path_chooser_;

    std::unique_ptr<platform::InstanceLock> instance_lock_;

    std::set<std::string> images_in_progress_;
    std::mutex images_lock_;
    // Last: its workers finish and are joined before what they use goes away.
    ThreadPool image_pool_{4};
};

}  // namespace morvik
