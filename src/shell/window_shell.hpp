#pragma once
// The window shell: a desktop window showing the page of the front-end folder, through
// which the page calls the back end. One backend per platform implements it.
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "morvik_core/handlers.hpp"

namespace morvik::shell {

// The shell cannot be initialised or cannot start; the message is for the user.
class ShellError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct WindowOptions {
    std::string page;  // below the front-end folder, "/" separated
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    // "edge" asks for the Microsoft Edge engine; none gives the platform's default engine.
    std::optional<std::string> mode;
    std::string title = "morvik";
};

// A file dialog the page asks for: a folder to open, or a file to save.
struct PathRequest {
    enum class Kind { folder, save_file };
    Kind kind = Kind::folder;
    std::string title;
    std::filesystem::path start;   // the folder the dialog opens in; empty: the platform's choice
    std::string suggested_name;    // for save_file
};

class WindowShell {
public:
    virtual ~WindowShell() = default;

    // Makes the folder (which need not exist yet) the root of the page's files and connects
    // to the desktop. SIGTERM and SIGINT then close the window as the user would.
    virtual void initialise(const std::filesystem::path& frontend_folder) = 0;

    // From now on the page may call each entry by its name, on the workspace, which also takes
    // the page's progress events while the window runs. Both must outlive the shell.
    virtual void expose(Workspace& workspace, const std::vector<handlers::CallEntry>& table) = 0;

    // Opens the window and runs it until it is closed, then returns once every call already
    // received has run. Raises ShellError at once when the window cannot start (before
    // initialise and expose, an unknown mode, or "edge" where there is no such engine).
    virtual void start(const WindowOptions& options) = 0;

    // The platform's file dialog, modal on the window. Called on the call worker while the window
    // runs; the dialog itself runs on the UI thread. Answers none when the user cancels, or when
    // the window closes meanwhile. A backend without dialogs keeps these defaults, and the page
    // then lets the user type the path.
    virtual bool has_path_chooser() const { return false; }
    virtual std::optional<std::filesystem::path> choose_path(const PathRequest& request) {
        (void)request;
        return std::nullopt;
    }
};

// A message box with one button, shown before any window opens; false when none can be shown
// (no display).
bool show_message_box(const std::string& title, const std::string& message);

// The backend of this platform.
std::unique_ptr<WindowShell> create_window_shell();

}  // namespace morvik::shell
