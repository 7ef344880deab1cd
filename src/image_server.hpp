#pragma once
// The loopback server beside the window: cached preview images and the website opener.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "morvik_core/workspace.hpp"

namespace httplib {
class Server;
}

namespace morvik::image_server {

// A name below the cache folder with "/" between its parts: nothing absolute, no drive or
// stream colon, no backslash, no NUL, no parent-folder step.
bool is_safe_image_name(std::string_view name);
// The file a safe name stands for: a regular file below the folder, reached through no link
// or junction. Nothing when the name is refused or no such file is there.
std::optional<std::filesystem::path> cached_image_file(const std::filesystem::path& folder, std::string_view name);
// Serves on 127.0.0.1:5000 until the server stops; logs an ERROR when it cannot run.
void run_server(httplib::Server& app);
// Asks the default browser to open the address; only http and https addresses are opened.
void open_website(const std::string& address);

// Used by the program and the tests.
namespace detail {
// The application with its two routes on the workspace's image cache and its deployment's
// website, not yet started. The workspace must outlive the server.
std::unique_ptr<httplib::Server> _create_server_app(const Workspace& workspace);
// Starts the loopback server on a background thread and returns at once. The thread is never
// joined: the workspace must live until the process ends.
void _start_background_services(const Workspace& workspace);
}  // namespace detail

}  // namespace morvik::image_server
