/*
 * Builds the ordered list of folders to search, and the list of entries left out of it. Both
 * functions split the variable with forEachEntry() and sort its entries with absolute(), so an
 * entry is either a candidate folder or reported as skipped, never both.
 */
#include "LibrarySearch.h"

#include <algorithm>

namespace portlib {
namespace {

// An empty entry counts as not absolute; it is tested first because front() needs a character.
bool absolute(std::string_view folder) { return !folder.empty() && folder.front() == '/'; }

// Each entry, as the dynamic loader splits them: "/a:" ends in an empty one.
template <typename Use>
void forEachEntry(std::string_view ldLibraryPath, Use use)
{
    // Without this, an unset variable would yield one empty entry and be reported as skipped.
    if (ldLibraryPath.empty()) return;
    for (;;) {
        const auto end = ldLibraryPath.find_first_of(":;");
        use(ldLibraryPath.substr(0, end));
        if (end == std::string_view::npos) return;
        // After a final separator this leaves an empty view, which the next round passes on as the
        // last entry: "/a:" gives "/a" and "".
        ldLibraryPath = ldLibraryPath.substr(end + 1);
    }
}

}  // namespace

std::vector<std::string> libraryFolders(std::string_view ldLibraryPath, const std::string& programLibraryFolder,
                                        std::span<const std::string_view> systemFolders)
{
    std::vector<std::string> folders;
    const auto add = [&folders](std::string_view folder) {
        if (!absolute(folder)) return;
        // Folders are compared as text, so "/lib" and "/lib/" count as two.
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.emplace_back(folder);
    };
    forEachEntry(ldLibraryPath, add);
    add(programLibraryFolder);
    for (const std::string_view folder : systemFolders) add(folder);
    return folders;
}

std::vector<std::string> skippedEntries(std::string_view ldLibraryPath)
{
    std::vector<std::string> skipped;
    forEachEntry(ldLibraryPath, [&skipped](std::string_view entry) {
        if (!absolute(entry)) skipped.emplace_back(entry);
    });
    return skipped;
}

}  // namespace portlib
