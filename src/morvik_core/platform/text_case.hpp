#pragma once
// Simple lower-casing of one Unicode character by the system's own case tables.

namespace morvik::platform {

// The character itself when it has no lower-case form.
char32_t lower_code_point(char32_t c);

}  // namespace morvik::platform
