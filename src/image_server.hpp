#pragma once
// The loopback server beside the window: cached preview images and the website opener.
#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace morvik::image_server {

// The application with its two routes, not yet started.
std::unique_ptr<httplib::Server> _create_server_app();
// Serves on 127.0.0.1:5000 until the server stops; logs an ERROR when it cannot run.
void run_server(httplib::Server& app);
// Asks the default browser to open the address (the deployment's website by default).
void open_website(const std::string& address = {});
// Starts the loopback server on a background thread and returns at once.
void _start_background_services();

}  // namespace morvik::image_server
