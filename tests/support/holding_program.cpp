/*
 * Holds the part of the helper's handshake that is the same on both systems: a fresh path is made
 * up, then polled until a file appears there.
 */
#include "holding_program.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {

std::string HoldingProgram::name() { return on_windows() ? "hold_file.exe" : "hold_file"; }

namespace detail {

fs::path ready_file_path() {
    static std::atomic<int> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    // The counter keeps paths apart when the clock gives the same stamp twice.
    return fs::temp_directory_path() / ("morvik_held_" + std::to_string(stamp) + "_" + std::to_string(counter++));
}

bool wait_until_ready(const fs::path& ready) {
    // 600 tries, 50 ms apart, make the 30 s of the message.
    for (int i = 0; i < 600; ++i) {
        std::error_code ec;
        if (fs::exists(ready, ec)) {
            fs::remove(ready, ec);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the holding program did not open its file within 30 s";
    return false;
}

}  // namespace detail
}  // namespace morvik::test_support
