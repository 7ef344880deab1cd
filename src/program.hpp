#pragma once
// The life of the program and of the bridge, written once: the load phase, the front end's own
// set-up, the start-up sequence, then the front end (a window, or the bridge's server) runs
// until it ends; downloads already handed to the image pool finish before the end.
#include <filesystem>
#include <string>
#include <vector>

#include "morvik_core/workspace.hpp"

namespace morvik::program {

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // The last step of the load phase (the window shell is initialised here); a failure ends
    // the program before the start-up sequence.
    virtual void initialise(Workspace&) {}
    // Another program already uses the working folder: say so (standard error unless the front
    // end has a better way), then the program ends.
    virtual void tell_already_running(Workspace& workspace, const std::string& message);
    // Runs until the user or a signal ends it; returns the exit status.
    virtual int run(Workspace& workspace) = 0;
};

// What a program answers when another one already uses its working folder.
inline constexpr int ALREADY_RUNNING_STATUS = 3;

// Returns the exit status. A failure of the load phase goes to standard error; one of the
// start-up sequence or of the front end is logged as CRITICAL "启动失败" with its trace.
int run(Workspace& workspace, const std::vector<std::filesystem::path>& library_folders, FrontEnd& front_end);

}  // namespace morvik::program
