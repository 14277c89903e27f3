// Where the program looks for libPort.so, in order, each folder by its
// absolute path: the absolute entries of LD_LIBRARY_PATH, the program's own
// library folder, then the system's folders. Empty and relative entries of
// LD_LIBRARY_PATH are skipped: the dynamic loader would read them as the
// current folder, or relative to it, and load a library that someone left
// there.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace portlib {

// `ldLibraryPath` as the environment holds it (empty when unset);
// `programLibraryFolder` is the program's own, such as "/usr/bin/../lib".
// A folder named twice is searched once, at its first place.
std::vector<std::string> libraryFolders(std::string_view ldLibraryPath, const std::string& programLibraryFolder,
                                        std::span<const std::string_view> systemFolders);

// The entries of `ldLibraryPath` that the search skips, empty ones as "",
// in order, for the message that says where the program looked.
std::vector<std::string> skippedEntries(std::string_view ldLibraryPath);

}  // namespace portlib
