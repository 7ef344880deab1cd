// Every multi-file operation stopped after each of its changes to the file system in turn
// (the crash seam, which every change passes), then the next start's recovery: no game file is
// lost, the mod store agrees with the account folders, and nothing of ours is left behind. The
// same after a power cut at each of those instants: every change not yet flushed undone.
#include <functional>
#include <iostream>
#include <optional>

#include <gtest/gtest.h>

#include "morvik_core/startup.hpp"
#include "support/crash_fixture.hpp"
#include "support/mod_packages.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

struct Scenario {
    const char* name;
    std::function<void(Workspace&, const CrashFixture&)> prepare;
    std::function<Json(Workspace&, const CrashFixture&)> operation;
};

void import_for_all(Workspace& workspace, const CrashFixture& fixture) {
    fixture.cache_accounts(CRASH_ACCOUNTS);
    EXPECT_EQ(upload_mod_package(workspace, MOD_V1)["status"], "success");
}

void import_and_enable(Workspace& workspace, const CrashFixture& fixture) {
    import_for_all(workspace, fixture);
    EXPECT_EQ(invoke(workspace, "py_toggle_mod", Json::array({"mod", true}))["status"], "success");
}

Json enable(Workspace& workspace, const CrashFixture&) {
    return invoke(workspace, "py_toggle_mod", Json::array({"mod", true}));
}

// The game updates a file the mod replaces while the mod lies over it.
void import_enable_and_patch(Workspace& workspace, const CrashFixture& fixture) {
    import_and_enable(workspace, fixture);
    fixture.patch("B", "data/b.txt", "game b B, patched", true);
}

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all = {
        {"enable_with_backups_from_import", import_for_all, enable},
        {"enable_taking_backups_of_accounts_added_later",
         [](Workspace& w, const CrashFixture& f) {
             f.cache_accounts({"A"});
             EXPECT_EQ(upload_mod_package(w, MOD_V1)["status"], "success");
             f.cache_accounts(CRASH_ACCOUNTS);
         },
         enable},
        {"enable_after_a_patch",
         [](Workspace& w, const CrashFixture& f) {
             import_for_all(w, f);
             f.patch("A", "data/a.txt", "game a A, patched", false);
         },
         enable},
        {"disable_after_a_patch", import_enable_and_patch,
         [](Workspace& w, const CrashFixture&) { return invoke(w, "py_toggle_mod", Json::array({"mod", false})); }},
        {"delete_after_a_patch", import_enable_and_patch,
         [](Workspace& w, const CrashFixture&) { return invoke(w, "py_delete_mod", Json::array({"mod"})); }},
        {"replacing_import_after_a_patch", import_enable_and_patch,
         [](Workspace& w, const CrashFixture&) { return upload_mod_package(w, MOD_V2, true); }},
        {"disable", import_and_enable,
         [](Workspace& w, const CrashFixture&) { return invoke(w, "py_toggle_mod", Json::array({"mod", false})); }},
        {"delete_enabled", import_and_enable,
         [](Workspace& w, const CrashFixture&) { return invoke(w, "py_delete_mod", Json::array({"mod"})); }},
        {"import", [](Workspace&, const CrashFixture& f) { f.cache_accounts(CRASH_ACCOUNTS); },
         [](Workspace& w, const CrashFixture&) { return upload_mod_package(w, MOD_V1); }},
        {"replacing_import_of_enabled", import_and_enable,
         [](Workspace& w, const CrashFixture&) { return upload_mod_package(w, MOD_V2, true); }},
        {"rename_with_twin_while_enabled",
         [](Workspace& w, const CrashFixture& f) {
             import_and_enable(w, f);
             // The account book names the folder too.
             EXPECT_EQ(invoke(w, "py_save_account", Json::array({"b", "", "", "", "B"}))["status"], "success");
         },
         [](Workspace& w, const CrashFixture& f) {
             return invoke(w, "py_rename_file", Json::array({f.local_data().string(), "B", "B2"}));
         }},
        {"primary_recycling_others", import_and_enable,
         [](Workspace& w, const CrashFixture&) { return invoke(w, "py_set_primary_account", Json::array({"A", true})); }},
    };
    return all;
}

class CrashRecoveryTest : public CrashTest, public ::testing::WithParamInterface<std::size_t> {
protected:
    // Prepares the fixture, then runs the operation with the seam armed after `changes` changes
    // (0: not armed). Returns how many changes it noted and whether the seam stopped it. With a
    // power cut, what it takes back is undone where the operation stopped.
    std::pair<std::uint64_t, bool> run(const Scenario& scenario, const CrashFixture& fixture, std::uint64_t changes,
                                       std::optional<PowerCut> power_cut = std::nullopt) {
        {
            Workspace setup(fixture.root());
            scenario.prepare(setup, fixture);
        }
        Workspace workspace(fixture.root());
        workspace.arm_crash_after(changes, power_cut.has_value());
        bool stopped = false;
        try {
            Json result = scenario.operation(workspace, fixture);
            EXPECT_EQ(result["status"], "success") << result.dump();
        } catch (const SimulatedCrash&) {
            stopped = true;
        }
        // Also after a whole operation: what it answered must not depend on writes still in memory.
        if (power_cut) workspace.cut_power(*power_cut);
        return {workspace.changes_noted(), stopped};
    }
};

TEST_P(CrashRecoveryTest, EveryCrashPointIsRecovered) {
    const Scenario& scenario = scenarios()[GetParam()];
    const CrashFixture uninterrupted(root_ / "whole");
    const auto [total, stopped] = run(scenario, uninterrupted, 0);
    ASSERT_FALSE(stopped);
    ASSERT_GT(total, 2u);
    check_recovered(uninterrupted);
    std::cout << scenario.name << ": " << total << " crash points\n";
    for (std::uint64_t changes = 1; changes <= total && !HasFailure(); ++changes) {
        SCOPED_TRACE(std::string(scenario.name) + " stopped after change " + std::to_string(changes) + " of " +
                     std::to_string(total));
        const CrashFixture fixture(root_ / ("run" + std::to_string(changes)));
        EXPECT_EQ(run(scenario, fixture, changes).second, changes < total);
        check_recovered(fixture);
        fs::remove_all(fixture.root());
    }
}

// A crash during the recovery itself is recovered at the start after.
TEST_P(CrashRecoveryTest, ACrashDuringRecoveryIsRecoveredNextTime) {
    const Scenario& scenario = scenarios()[GetParam()];
    const CrashFixture counting(root_ / "count");
    const std::uint64_t total = run(scenario, counting, 0).first;
    const std::uint64_t stop = total / 2;
    std::uint64_t recovery_changes = 0;
    {
        const CrashFixture fixture(root_ / "recovery_count");
        ASSERT_TRUE(run(scenario, fixture, stop).second);
        Workspace workspace(fixture.root());
        workspace.arm_crash_after(0);
        startup::run_load_phase(workspace);
        recovery_changes = workspace.changes_noted();
    }
    std::cout << scenario.name << ": " << recovery_changes << " recovery crash points after change " << stop << "\n";
    for (std::uint64_t changes = 1; changes < recovery_changes && !HasFailure(); ++changes) {
        SCOPED_TRACE(std::string(scenario.name) + " recovery stopped after change " + std::to_string(changes));
        const CrashFixture fixture(root_ / ("recovery" + std::to_string(changes)));
        ASSERT_TRUE(run(scenario, fixture, stop).second);
        {
            // The crashed program ends here, and the system drops its lock of the folder.
            Workspace workspace(fixture.root());
            workspace.arm_crash_after(changes);
            // Enable writes the accounts in parallel, so what the first crash left, and how many
            // changes recovery makes, differ from run to run: a recovery that finishes before the
            // armed point is checked the same way.
            try {
                startup::run_load_phase(workspace);
            } catch (const SimulatedCrash&) {
            }
        }
        check_recovered(fixture);
        fs::remove_all(fixture.root());
    }
}

// A power cut at each crash point: what was flushed stays, everything else is undone (all of
// it, or the files' bytes alone while the names in folders stay), then the next start recovers.
TEST_P(CrashRecoveryTest, EveryPowerCutIsRecovered) {
    const Scenario& scenario = scenarios()[GetParam()];
    const CrashFixture counting(root_ / "count");
    const std::uint64_t total = run(scenario, counting, 0).first;
    for (PowerCut loss : {PowerCut::everything, PowerCut::file_contents}) {
        const char* what = loss == PowerCut::everything ? "everything unflushed" : "unflushed file contents";
        for (std::uint64_t changes = 1; changes <= total && !HasFailure(); ++changes) {
            SCOPED_TRACE(std::string(scenario.name) + " lost " + what + " after change " + std::to_string(changes) +
                         " of " + std::to_string(total));
            const CrashFixture fixture(root_ / ("cut" + std::to_string(changes)));
            run(scenario, fixture, changes, loss);
            check_recovered(fixture);
            fs::remove_all(fixture.root());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, CrashRecoveryTest, ::testing::Range<std::size_t>(0, scenarios().size()),
                         [](const auto& info) { return std::string(scenarios()[info.param].name); });

// Quick create stopped, or cut off by a power cut, at each of its changes: after the next start
// the account is either made (its book entry, its folder and LocalSave twin recycled, the cache
// naming it) or not begun (no entry, both folders as they were, the cache as it was).
class QuickCreateCrashTest : public CrashTest, public ::testing::WithParamInterface<std::optional<PowerCut>> {
protected:
    static Json quick_create(Workspace& workspace) {
        return invoke(workspace, "py_quick_create_account", Json::array({"C", "Carol"}));
    }
    static void check(const CrashFixture& fixture) {
        Workspace workspace(fixture.root());
        startup::run_load_phase(workspace);
        EXPECT_FALSE(fs::exists(fixture.root() / "operation_journal.json"));
        bool created = false;
        if (fs::exists(fixture.root() / "storehouse.json")) {
            for (const auto& entry : json_io::read_file(fixture.root() / "storehouse.json")) {
                created = created || (entry["name"] == "Carol" && entry["original_file"] == "C");
            }
        }
        const Json cached = json_io::read_file(fixture.root() / "Account_name_cache.json")["folder_names"];
        if (created) {
            EXPECT_FALSE(fs::exists(fixture.local_data() / "C"));
            EXPECT_FALSE(fs::exists(fixture.local_save() / "C"));
            EXPECT_EQ(cached, Json::array({"A", "B", "C"}));
        } else {
            EXPECT_EQ(tree_files(fixture.local_data() / "C" / "0000"), game_files("C"));
            EXPECT_EQ(read_file_bytes(fixture.local_save() / "C" / "settings.txt"), "settings C");
            EXPECT_EQ(cached, Json::array({"A", "B"}));
        }
    }
};

TEST_P(QuickCreateCrashTest, EveryStopIsFinishedOrNotBegun) {
    std::uint64_t total = 0;
    {
        const CrashFixture counting(root_ / "count");
        counting.cache_accounts({"A", "B"});
        Workspace workspace(counting.root());
        workspace.arm_crash_after(0);
        ASSERT_EQ(quick_create(workspace)["status"], "success");
        total = workspace.changes_noted();
    }
    ASSERT_GT(total, 3u);
    for (std::uint64_t changes = 1; changes <= total && !HasFailure(); ++changes) {
        SCOPED_TRACE("stopped after change " + std::to_string(changes) + " of " + std::to_string(total));
        const CrashFixture fixture(root_ / ("run" + std::to_string(changes)));
        fixture.cache_accounts({"A", "B"});
        {
            Workspace workspace(fixture.root());
            workspace.arm_crash_after(changes, GetParam().has_value());
            try {
                EXPECT_EQ(quick_create(workspace)["status"], "success");
            } catch (const SimulatedCrash&) {
            }
            if (GetParam()) workspace.cut_power(*GetParam());
        }
        check(fixture);
        fs::remove_all(fixture.root());
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, QuickCreateCrashTest,
                         ::testing::ValuesIn(stops()),
                         [](const auto& info) { return stop_name(info.param); });

}  // namespace
}  // namespace morvik::test_support
