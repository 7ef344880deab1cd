/*
 * Reads a registry text value or tests for a file, and reports every failure as "none" or false,
 * so a lookup can simply try its next place.
 */
#pragma once
// The Windows registry and file checks that the runtime and browser lookups are given.
#include <filesystem>
#include <optional>
#include <string>

#include <windows.h>

#include "shell/webview2_rules.hpp"

namespace morvik::shell {

// A text value; an empty name reads the key's default value.
inline std::optional<std::wstring> read_registry(webview2::RegistryRoot root, const std::wstring& key,
                                          const std::wstring& name) {
    using webview2::RegistryRoot;
    HKEY hive = root == RegistryRoot::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    // The flags pick the 32-bit or 64-bit view of the registry whatever the bitness of this
    // program.
    DWORD view = root == RegistryRoot::local_machine_32 ? RRF_SUBKEY_WOW6432KEY
                 : root == RegistryRoot::local_machine_64 ? RRF_SUBKEY_WOW6464KEY
                                                          : 0;
    const wchar_t* value_name = name.empty() ? nullptr : name.c_str();
    DWORD size = 0;
    // The first call only asks for the size in bytes.
    if (RegGetValueW(hive, key.c_str(), value_name, RRF_RT_REG_SZ | view, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // "abc" reports 8 bytes with its terminator, so 8 / 2 + 1 = 5 characters are reserved.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    if (RegGetValueW(hive, key.c_str(), value_name, RRF_RT_REG_SZ | view, nullptr, value.data(), &size) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Cuts the terminator and the spare character off again, 5 to 3 for "abc".
    value.resize(wcsnlen(value.c_str(), value.size()));
    return value;
}

inline bool is_file(const std::filesystem::path& file) {
    // With an error code, a path that cannot be read gives false instead of an exception.
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec);
}

}  // namespace morvik::shell
