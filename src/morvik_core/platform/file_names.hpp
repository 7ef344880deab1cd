#pragma once
// File names as the system sees them: UTF-8 text and back (the one place where a path's
// native form, UTF-16 on Windows and bytes elsewhere, meets the UTF-8 of JSON and the page),
// their length limit, and how the file system compares them.
#include <filesystem>
#include <string>
#include <string_view>

namespace morvik::platform {

std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path utf8_to_path(std::string_view utf8);

// true on Windows, where "\\" separates path components as "/" does.
extern const bool BACKSLASH_SEPARATES;

// The longest name a folder may have: 255 UTF-16 units on Windows, 255 bytes elsewhere.
bool fits_name_limit(std::string_view utf8);

// The form in which two names compare as the file system compares them: upper-cased
// (ordinal) on Windows, the name itself elsewhere.
std::string comparable_name(std::string_view utf8);

// A name Windows keeps for a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$,
// CONOUT$, with any extension and letter case, trailing dots and blanks ignored): a file of that
// name cannot be made there. Refused on every system, so that a folder moves between them.
bool is_reserved_name(std::string_view utf8);

// Windows: a network path keeps the two separators that open it, which mingw's lexical
// normal form drops to one. normal is that form of original; elsewhere it is returned as is.
std::string keep_network_prefix(std::string_view original, std::string normal);

}  // namespace morvik::platform
