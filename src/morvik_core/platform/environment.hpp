#pragma once
// This process's environment variables, as UTF-8 text on every system.
#include <optional>
#include <string>

namespace morvik::platform {

// The variable the standard library's temporary folder comes from first: TMP on Windows,
// TMPDIR elsewhere.
extern const char* const TEMPORARY_FOLDER_VARIABLE;

// The variable's value; nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);

// Sets the variable, or removes it when value holds nothing; children started later inherit it.
void set_environment_variable(const char* name, const std::optional<std::string>& value);

}  // namespace morvik::platform
