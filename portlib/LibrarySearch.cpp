#include "LibrarySearch.h"

#include <algorithm>

namespace portlib {

std::vector<std::string> libraryFolders(std::string_view ldLibraryPath, const std::string& programLibraryFolder,
                                        std::span<const std::string_view> systemFolders)
{
    std::vector<std::string> folders;
    const auto add = [&folders](std::string_view folder) {
        if (folder.empty() || folder.front() != '/') return;
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.emplace_back(folder);
    };
    while (!ldLibraryPath.empty()) {
        const auto end = ldLibraryPath.find_first_of(":;");
        add(ldLibraryPath.substr(0, end));
        ldLibraryPath = end == std::string_view::npos ? std::string_view{} : ldLibraryPath.substr(end + 1);
    }
    add(programLibraryFolder);
    for (const std::string_view folder : systemFolders) add(folder);
    return folders;
}

}  // namespace portlib
