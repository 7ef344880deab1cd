#pragma once
// Paths from the front end's text: conversion, "~" expansion, resolution.
#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::paths {

// UTF-8 text to a path (text with a NUL names nothing: it gives a path that cannot exist).
std::filesystem::path from_text(std::string_view utf8);
// A leading "~" or "~/..." stands for the user's home folder.
std::string expand_user(const std::string& utf8);
// Full real path with links followed; the absolute path when that fails.
std::filesystem::path resolve(const std::filesystem::path& path);
// A folder, links followed; never throws.
bool is_existing_folder(const std::filesystem::path& path);
bool exists(const std::filesystem::path& path);  // follows links; never throws
// The entry itself, a dangling link included (links are not followed); never throws.
bool entry_exists(const std::filesystem::path& path);

}  // namespace morvik::paths
