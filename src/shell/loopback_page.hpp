#pragma once
// The page and the call table over loopback HTTP: the bridge's whole job, and the Windows
// program's way to show its page in a browser's app window when it has no web view.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "morvik_core/workspace.hpp"

namespace httplib {
class Server;
}

namespace morvik::shell {

class LoopbackPage {
public:
    // With a secret, only a browser that opened the page's address (which carries it) is
    // served: it gets the secret as a cookie, and every other request is refused.
    LoopbackPage(Workspace& workspace, std::filesystem::path frontend_folder, std::optional<std::string> secret);
    ~LoopbackPage();
    LoopbackPage(const LoopbackPage&) = delete;
    LoopbackPage& operator=(const LoopbackPage&) = delete;

    // Listens on 127.0.0.1:port, or on a free port for 0; the port, or 0 when it cannot.
    int bind(int port);
    // Serves until stop(); calls run one at a time, in the order they arrive.
    void serve();
    void stop();

    // "http://127.0.0.1:PORT/", with the secret when there is one.
    std::string address() const;

private:
    Workspace& workspace_;
    std::filesystem::path frontend_folder_;
    std::optional<std::string> secret_;
    int port_ = 0;
    std::unique_ptr<httplib::Server> server_;
};

// A fresh secret for one start: 32 random bytes as hex.
std::string new_page_secret();

}  // namespace morvik::shell
