// One program per working folder: the lock, and a load phase that meets another program's.
#include <gtest/gtest.h>

#include "morvik_core/platform/instance_lock.hpp"
#include "morvik_core/startup.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

class InstanceLockTest : public WorkingFolderTest {};

TEST_F(InstanceLockTest, OneHolderAtATimeAndFreeAgainOnceReleased) {
    const fs::path file = at("morvik.lock");
    auto first = platform::try_lock_instance(file);
    ASSERT_TRUE(first);
    EXPECT_FALSE(platform::try_lock_instance(file));
    EXPECT_FALSE(platform::try_lock_instance(file));
    first.reset();
    EXPECT_TRUE(platform::try_lock_instance(file));
}

TEST_F(InstanceLockTest, AnUnopenableLockFileIsAnErrorNotARefusal) {
    fs::create_directories(at("morvik.lock/inside"));
    EXPECT_THROW(platform::try_lock_instance(at("morvik.lock")), fs::filesystem_error);
}

// While another program holds the folder, a start changes nothing: above all it never takes
// that program's live journal for a crash's and rolls its work back.
TEST_F(InstanceLockTest, ASecondStartTouchesNothingWhileTheFolderIsHeld) {
    Workspace running(root_);
    startup::run_load_phase(running);
    const std::string journal = R"({"operation": "enable", "mod_id": "m", "accounts": []})";
    write_file_bytes(at("operation_journal.json"), journal);
    write_file_bytes(at("storehouse.json.0123456789abcdef.tmp"), "half");

    Workspace second(root_);
    EXPECT_THROW(startup::run_load_phase(second), startup::AlreadyRunning);
    EXPECT_EQ(read_file_bytes(at("operation_journal.json")), journal);
    EXPECT_EQ(read_file_bytes(at("storehouse.json.0123456789abcdef.tmp")), "half");
}

TEST_F(InstanceLockTest, TheFolderIsFreeOnceTheProgramHoldingItEnds) {
    {
        Workspace first(root_);
        startup::run_load_phase(first);
    }
    Workspace second(root_);
    EXPECT_NO_THROW(startup::run_load_phase(second));
}

}  // namespace
}  // namespace morvik::test_support
