#pragma once
// The test catalogue's pictures, built into the program from tools/catalogue/images/.
#include <string>

namespace morvik::catalogue {

// The bytes of one picture by file name ("1001.png"); throws std::out_of_range for others.
const std::string& image_file(const std::string& name);

}  // namespace morvik::catalogue
