#pragma once
// The loopback server beside the window: cached preview images and the website opener.
#include <memory>
#include <string>

#include "morvik_core/workspace.hpp"

namespace httplib {
class Server;
}

namespace morvik::image_server {

// The application with its two routes on the workspace's image cache and its deployment's
// website, not yet started. The workspace must outlive the server.
std::unique_ptr<httplib::Server> _create_server_app(const Workspace& workspace);
// Serves on 127.0.0.1:5000 until the server stops; logs an ERROR when it cannot run.
void run_server(httplib::Server& app);
// Asks the default browser to open the address; only http and https addresses are opened.
void open_website(const std::string& address);
// Starts the loopback server on a background thread and returns at once. The thread is never
// joined: the workspace must live until the process ends.
void _start_background_services(const Workspace& workspace);

}  // namespace morvik::image_server
