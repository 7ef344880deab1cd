#pragma once
// A scratch working folder per fuzzing process, made once and emptied between inputs.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include <spdlog/spdlog.h>

#include "morvik_core/json_io.hpp"
#include "morvik_core/logging_config.hpp"
#include "morvik_core/workspace.hpp"

namespace morvik::fuzz {

inline const std::filesystem::path& scratch_root() {
    static const std::filesystem::path root = [] {
        // The log of every input would drown the fuzzer's own output.
        logging_config::set_threshold(spdlog::level::off);
        std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("morvik_fuzz_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        return folder;
    }();
    return root;
}

// The folder emptied, for the next input.
inline std::filesystem::path fresh_folder(const std::string& name) {
    std::filesystem::path folder = scratch_root() / name;
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(folder);
    return folder;
}

inline void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace morvik::fuzz
