#include "file_attributes.hpp"

// The attribute arithmetic, the same everywhere: tests check it off Windows too.
namespace morvik::platform {

std::uint32_t attributes_without_readonly_and_system(std::uint32_t attributes) {
    std::uint32_t cleared = attributes & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
    if (cleared == attributes) return attributes;
    return cleared == 0 ? FILE_ATTRIBUTE_NORMAL : cleared;
}

bool is_link_reparse_point(std::uint32_t attributes, std::uint32_t reparse_tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (reparse_tag == IO_REPARSE_TAG_SYMLINK || reparse_tag == IO_REPARSE_TAG_MOUNT_POINT);
}

}  // namespace morvik::platform
