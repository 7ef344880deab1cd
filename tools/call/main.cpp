// morvik_call NAME [ARGUMENTS_FILE]: runs one call of the call table in the current
// folder, as the page would, and prints its result. The arguments file holds a JSON
// array (default: no arguments). For benchmarks and scripted set-ups.
#include <filesystem>
#include <iostream>

#include "morvik_core/handlers.hpp"
#include "morvik_core/json_io.hpp"
#include "morvik_core/logging_config.hpp"
#include "morvik_core/startup.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: morvik_call NAME [ARGUMENTS_FILE]\n";
        return 2;
    }
    try {
        morvik::Workspace workspace(std::filesystem::current_path());
        morvik::startup::run_load_phase(workspace);
        morvik::logging_config::set_threshold(spdlog::level::warn);
        morvik::Json arguments = argc == 3 ? morvik::json_io::parse_owned(morvik::json_io::read_text(argv[2]))
                                           : morvik::Json::array();
        morvik::Json result = morvik::handlers::invoke(workspace, argv[1], std::move(arguments));
        std::string shown = result.dump(-1, ' ', false, morvik::Json::error_handler_t::replace);
        std::cout << (shown.size() > 2000 ? shown.substr(0, 2000) + "..." : shown) << "\n";
        return result["status"] == "success" ? 0 : 1;
    } catch (const std::exception& error) {
        std::cerr << "morvik_call: " << error.what() << "\n";
        return 2;
    }
}
