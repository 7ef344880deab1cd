/*
 * Takes a workspace and a front end through two guarded stages. Until the load phase and the front
 * end's initialise are both through, a failure returns at once: 3 for a folder in use, 1 for the
 * rest. After that, a failure is logged and control still reaches the common end, where the image
 * pool is finished.
 */
#include "program.hpp"

#include <exception>
#include <iostream>

#include "image_server.hpp"
#include "morvik_core/logging_config.hpp"
#include "morvik_core/startup.hpp"

namespace morvik::program {

void FrontEnd::tell_already_running(Workspace&, const std::string& message) {
    std::cerr << "morvik: " << message << std::endl;
}

int run(Workspace& workspace, const std::vector<std::filesystem::path>& library_folders, FrontEnd& front_end) {
    try {
        startup::run_load_phase(workspace);
        front_end.initialise(workspace);
    } catch (const startup::AlreadyRunning& refusal) {
        logger()->error("{}", refusal.what());
        front_end.tell_already_running(workspace, refusal.what());
        return ALREADY_RUNNING_STATUS;
    } catch (...) {
        // The log may not be there yet: the error goes to standard error.
        std::cerr << "morvik: " << logging_config::describe_trace(std::current_exception()) << std::endl;
        return 1;
    }
    auto log = logger();
    int status = 1;
    try {
        log->info("===== 应用启动 =====");
        startup::detail::_ensure_runtime_files(workspace, library_folders);
        image_server::detail::_start_background_services(workspace);
        status = front_end.run(workspace);
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        log->critical("启动失败: {}\n{}", logging_config::error_message(error), logging_config::describe_trace(error));
        status = 1;
    }
    // Downloads already handed to the image pool are finished before the program ends.
    workspace.ONLINE_MOD_IMAGE_EXECUTOR().finish();
    // The pool is closed by now and accepts no more tasks, so a workspace serves only one run that
    // gets this far.
    return status;
}

}  // namespace morvik::program
