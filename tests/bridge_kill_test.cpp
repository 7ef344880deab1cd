// The bridge process killed (SIGKILL) at random moments during an enable and during a rename
// of an account folder with its LocalSave twin; the next start recovers every game file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

#include "support/crash_fixture.hpp"
#include "support/loopback_ports.hpp"
#include "support/online_catalogue.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

// Starts the real bridge program on a prepared folder, sends it one call over HTTP and kills it
// part of the way through. For each operation kill_at_random_moments first lets one call finish to
// learn how long it takes, then repeats it with kills spread over that time. Every run goes
// through call_and_kill, which prepares a folder of its own, starts the bridge, makes the call and
// hands the folder to check_recovered once the process is gone. The last test checks instead that
// one folder serves one program at a time.
constexpr int RUNS_PER_OPERATION = 4;

// The mod with enough extra files that a kill often lands inside the work.
Files large_mod() {
    Files files = MOD_V1;
    // Adds 400 files of 2048 bytes, about 800 kB: the number of files, more than their size,
    // stretches the work over many steps.
    for (int i = 0; i < 400; ++i) files["0000/many/f" + std::to_string(i) + ".txt"] = std::string(2048, 'm');
    return files;
}

class BridgeKillTest : public CrashTest {
protected:
    // The bridge gets just the port as argument and works in its current directory, hence the
    // change of folder before it starts. The caller owns the process and must end it and wait for
    // it.
    pid_t start_bridge(const fs::path& folder, int port) {
        std::string program = std::string(MORVIK_BINARY_DIR) + "/bin/morvik_bridge";
        std::string port_text = std::to_string(port);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, (folder / "bridge.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // File actions run in the order they were added. The log must be open as output 1 before
        // output 2 is made a copy of it, or errors would go to the test's own output.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // posix_spawn wants writable strings and a closing null. Both strings live until the spawn
        // has returned.
        char* argv[] = {program.data(), port_text.data(), nullptr};
        pid_t bridge = 0;
        EXPECT_EQ(::posix_spawn(&bridge, program.c_str(), &actions, nullptr, argv, environ), 0) << program;
        posix_spawn_file_actions_destroy(&actions);
        // Waits up to 10 seconds, 1000 times 10 ms, for the port to accept connections. It returns
        // the process either way; a bridge that never came up shows as a failed call later.
        for (int i = 0; i < 1000 && !can_connect("127.0.0.1", port); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return bridge;
    }

    // Prepares a fixture, starts the bridge on it and makes the call; kills the bridge after
    // `delay` (none: lets the call finish). Returns how long the call took when not killed.
    std::chrono::microseconds call_and_kill(const fs::path& folder, const std::function<void(Workspace&, const CrashFixture&)>& prepare,
                                            const std::string& name, const std::function<Json(const CrashFixture&)>& arguments,
                                            std::optional<std::chrono::microseconds> delay) {
        CrashFixture fixture(folder);
        {
            // This workspace ends with the block, before the bridge starts, so that the two never
            // work on the folder together.
            Workspace setup(folder);
            prepare(setup, fixture);
        }
        int port = free_port();
        pid_t bridge = start_bridge(folder, port);
        // Taken once the bridge accepts connections, so its start is not part of the measured
        // time.
        auto started = std::chrono::steady_clock::now();
        // Post blocks until a reply comes or the connection breaks, so it needs a thread of its
        // own while this one waits to kill. The reply is checked in the unkilled run alone: after
        // a kill the call may or may not have been answered.
        std::thread caller([&] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(std::chrono::seconds(60));
            auto reply = client.Post("/api/" + name, arguments(fixture).dump(), "application/json");
            if (!delay) {
                EXPECT_TRUE(reply && reply->status == 200) << read_file_bytes(folder / "bridge.log");
            }
        });
        if (delay) {
            std::this_thread::sleep_for(*delay);
            ::kill(bridge, SIGKILL);
        }
        // A killed bridge breaks the connection, which ends Post and lets the thread finish. The
        // thread uses this method's locals by reference, so it must end before they do.
        caller.join();
        auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
        // An unkilled bridge would serve on, and waitpid below would not return without this
        // signal.
        if (!delay) ::kill(bridge, SIGTERM);
        int status = 0;
        ::waitpid(bridge, &status, 0);
        // Runs after waitpid, when the bridge can no longer change a file.
        check_recovered(fixture);
        fs::remove_all(folder);
        return took;
    }

    void kill_at_random_moments(const char* label, const std::function<void(Workspace&, const CrashFixture&)>& prepare,
                                const std::string& name, const std::function<Json(const CrashFixture&)>& arguments) {
        // The uninterrupted run comes first: it gives the span for the random moments and shows
        // that the operation works at all.
        auto whole = call_and_kill(root_ / (std::string(label) + "_whole"), prepare, name, arguments, std::nullopt);
        std::mt19937_64 engine{std::random_device{}()};
        // Both ends are included. If the whole call took 80000 µs, a kill may come at 0, before
        // the work has begun, or at 80000, when it is about done.
        std::uniform_int_distribution<std::int64_t> moment(0, whole.count());
        // Stops at the first failure, also one from the timing run, so that the trace of the
        // failing moment is not buried under later runs.
        for (int run = 0; run < RUNS_PER_OPERATION && !HasFailure(); ++run) {
            std::chrono::microseconds delay(moment(engine));
            // The seed differs from run to run, so this trace is the record of when the failing
            // kill came.
            SCOPED_TRACE(std::string(label) + " killed after " + std::to_string(delay.count()) + " µs of " +
                         std::to_string(whole.count()));
            call_and_kill(root_ / (std::string(label) + std::to_string(run)), prepare, name, arguments, delay);
        }
    }
};

void import_large_mod(Workspace& workspace, const CrashFixture& fixture) {
    fixture.cache_accounts(CRASH_ACCOUNTS);
    EXPECT_EQ(upload_mod_package(workspace, large_mod())["status"], "success");
}

TEST_F(BridgeKillTest, KilledDuringEnable) {
    // The import belongs to the preparation, so the mod is present but not enabled when the timed
    // call begins.
    kill_at_random_moments("enable", import_large_mod, "py_toggle_mod",
                           [](const CrashFixture&) { return Json::array({"mod", true}); });
}

TEST_F(BridgeKillTest, KilledDuringRenameWithTwinWhileEnabled) {
    kill_at_random_moments(
        "rename",
        [](Workspace& workspace, const CrashFixture& fixture) {
            import_large_mod(workspace, fixture);
            // Enabled during the preparation, in this process, so that the rename is the one call
            // that gets interrupted.
            EXPECT_EQ(invoke(workspace, "py_toggle_mod", Json::array({"mod", true}))["status"], "success");
        },
        "py_rename_file",
        [](const CrashFixture& fixture) { return Json::array({fixture.local_data().string(), "B", "B2"}); });
}

// A second bridge, or the call tool, on a folder the first bridge holds ends at once with a
// plain word, and the first goes on serving.
TEST_F(BridgeKillTest, ASecondProgramOnTheSameFolderIsRefused) {
    const fs::path folder = root_ / "held";
    fs::create_directories(folder);
    int port = free_port();
    pid_t first = start_bridge(folder, port);
    ASSERT_TRUE(can_connect("127.0.0.1", port)) << read_file_bytes(folder / "bridge.log");

    const std::string bin = std::string(MORVIK_BINARY_DIR) + "/bin/";
    const std::vector<std::string> second_starts = {
        "'" + bin + "morvik_bridge' " + std::to_string(free_port()),
        "'" + bin + "morvik_call' py_get_mods",
    };
    for (const auto& command : second_starts) {
        SCOPED_TRACE(command);
        // system() returns when the command has ended, so the second program must give up by
        // itself and not start serving.
        int status = std::system(("cd '" + folder.string() + "' && " + command + " >second.log 2>&1").c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
        EXPECT_NE(read_file_bytes(folder / "second.log").find("morvik 已经打开了这个数据文件夹"), std::string::npos)
            << read_file_bytes(folder / "second.log");
    }
    // Asks the first bridge again after both attempts, to show that they did not disturb it.
    httplib::Client client("127.0.0.1", port);
    auto reply = client.Post("/api/py_get_mods", "[]", "application/json");
    EXPECT_TRUE(reply && reply->status == 200);
    ::kill(first, SIGTERM);
    int status = 0;
    ::waitpid(first, &status, 0);
}

}  // namespace
}  // namespace morvik::test_support
