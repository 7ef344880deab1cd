// Placeholder until the loopback server lands.
#include "image_server.hpp"

#include <httplib.h>

namespace morvik::image_server {
std::unique_ptr<httplib::Server> _create_server_app() { return std::make_unique<httplib::Server>(); }
void run_server(httplib::Server&) {}
void open_website(const std::string&) {}
void _start_background_services() {}
}  // namespace morvik::image_server
