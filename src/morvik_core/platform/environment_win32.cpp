#include "environment.hpp"

#include <cstdlib>
#include <filesystem>

#include "file_names.hpp"

namespace morvik::platform {
namespace {

std::wstring wide(std::string_view utf8) { return utf8_to_path(utf8).native(); }

}  // namespace

// GetTempPathW, behind std::filesystem::temp_directory_path, reads TMP before TEMP.
const char* const TEMPORARY_FOLDER_VARIABLE = "TMP";

// The wide forms: the narrow ones go through the ANSI code page and lose what is outside it.
std::optional<std::string> environment_variable(const char* name) {
    if (const wchar_t* value = _wgetenv(wide(name).c_str())) return path_to_utf8(std::filesystem::path(value));
    return std::nullopt;
}

void set_environment_variable(const char* name, const std::optional<std::string>& value) {
    // An empty value removes the variable, from the C runtime's copy and the process's own.
    _wputenv_s(wide(name).c_str(), value ? wide(*value).c_str() : L"");
}

}  // namespace morvik::platform
