#include "recycle_bin.hpp"

#include <fmt/format.h>

#include "file_names.hpp"

namespace morvik::platform {

namespace {
// Windows' ERROR_CANCELLED: the shell's answer when the player says no in its dialog.
constexpr int CANCELLED = 1223;
}  // namespace

RecycleOutcome shell_outcome(int result, bool aborted, const std::filesystem::path& path) {
    RecycleOutcome outcome;
    if (result == 0 && !aborted) return outcome;
    if (aborted || result == CANCELLED) {
        outcome.kind = RecycleOutcome::Kind::declined;
        outcome.warning = fmt::format("无法移入回收站（磁盘没有回收站或超出其容量），未永久删除: {}", path_to_utf8(path));
        return outcome;
    }
    outcome.kind = RecycleOutcome::Kind::refused;
    outcome.warning = fmt::format("SHFileOperationW 返回错误代码 {}，未移入回收站，也未删除: {}", result, path_to_utf8(path));
    return outcome;
}

}  // namespace morvik::platform
