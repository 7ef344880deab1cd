#pragma once
// A second program that holds a file open, as a running game holds its account files: the
// helper tests/helpers/hold_file, started beside the test and ended when the object goes.
#include <filesystem>
#include <string>

namespace morvik::test_support {

class HoldingProgram {
public:
    // Returns once the program holds file open; fails the test when it does not within seconds.
    explicit HoldingProgram(const std::filesystem::path& file);
    ~HoldingProgram() { end(); }
    HoldingProgram(const HoldingProgram&) = delete;
    HoldingProgram& operator=(const HoldingProgram&) = delete;

    // Closes its input and waits until it has gone: the file is free.
    void end();
    // The helper's name as the system shows it among processes.
    static std::string name();

private:
    struct Child;
    Child* child_ = nullptr;
};

// The helper program, built beside the tests.
std::filesystem::path holding_program_path();

namespace detail {
// A fresh path outside the folders the tests compare, where the helper says it holds the file.
std::filesystem::path ready_file_path();
// Waits for the helper's word; fails the test after 30 s.
bool wait_until_ready(const std::filesystem::path& ready);
}  // namespace detail

}  // namespace morvik::test_support
