/*
 * Passes the address to ShellExecuteW as wide text and turns its numeric result into success or a
 * short reason.
 */
#include "browser.hpp"

#include <windows.h>
#include <shellapi.h>

#include <string>

#include "file_names.hpp"

namespace morvik::platform {

bool open_in_browser(const std::string& address, std::string& failure) {
    std::wstring wide = utf8_to_path(address).wstring();
    auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW reports success as a value above 32.
    if (result > 32) return true;
    failure = "ShellExecuteW " + std::to_string(result);
    return false;
}

}  // namespace morvik::platform
