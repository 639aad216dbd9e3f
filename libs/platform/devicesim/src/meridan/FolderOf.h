// The folder a path lies in: where the files beside it go.
#pragma once

#include <filesystem>

namespace ovsim::detail {

// Its parent, or "." for a bare name.
inline std::filesystem::path folderOf(const std::filesystem::path& path) {
    const auto parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

} // namespace ovsim::detail
