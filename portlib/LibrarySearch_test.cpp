/*
 * Checks the search order and the skipped entries on plain strings, without touching the
 * environment or the file system. The folders in the cases therefore need not exist. The first two
 * tests cover libraryFolders(), the last one skippedEntries().
 */
#include "LibrarySearch.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Folders = std::vector<std::string>;

TEST(LibrarySearch, AbsoluteEntriesOfLdLibraryPathThenTheProgramsFolderThenTheSystems)
{
    constexpr std::array<std::string_view, 2> system{"/lib", "/usr/lib"};
    // Each case varies only the variable; the program's and system folders stay the same. In the
    // last one "/usr/lib" comes first and so is missing from its usual place at the end.
    const struct {
        const char* ldLibraryPath;
        Folders expected;
    } cases[] = {
        {"", {"/opt/vorlan/lib", "/lib", "/usr/lib"}},
        {"/a:/b", {"/a", "/b", "/opt/vorlan/lib", "/lib", "/usr/lib"}},
        // What "export LD_LIBRARY_PATH=/a:$LD_LIBRARY_PATH" gives when it was unset.
        {"/a:", {"/a", "/opt/vorlan/lib", "/lib", "/usr/lib"}},
        {":/a", {"/a", "/opt/vorlan/lib", "/lib", "/usr/lib"}},
        {"/a::/b", {"/a", "/b", "/opt/vorlan/lib", "/lib", "/usr/lib"}},
        {"lib:./x:../y:.", {"/opt/vorlan/lib", "/lib", "/usr/lib"}},
        {"/a;/b", {"/a", "/b", "/opt/vorlan/lib", "/lib", "/usr/lib"}},
        {"/usr/lib:/a:/a", {"/usr/lib", "/a", "/opt/vorlan/lib", "/lib"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(portlib::libraryFolders(c.ldLibraryPath, "/opt/vorlan/lib", system), c.expected)
            << '"' << c.ldLibraryPath << '"';
}

// The empty program folder fails the test for an absolute path, so it adds no entry to the list.
TEST(LibrarySearch, AProgramThatCannotTellWhereItIsSearchesNoFolderOfItsOwn)
{
    constexpr std::array<std::string_view, 1> system{"/usr/lib"};
    EXPECT_EQ(portlib::libraryFolders("", "", system), Folders{"/usr/lib"});
}

TEST(LibrarySearch, TheSkippedEntriesAreTheRelativeAndEmptyOnesInOrder)
{
    EXPECT_EQ(portlib::skippedEntries(""), Folders{});
    EXPECT_EQ(portlib::skippedEntries("/a:/b"), Folders{});
    EXPECT_EQ(portlib::skippedEntries("build/default/port/loopback"), Folders{"build/default/port/loopback"});
    // Splits into "/a", "lib", ".", "", "/b" and "", of which the two absolute ones drop out. The
    // extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(portlib::skippedEntries("/a:lib;.::/b:"), (Folders{"lib", ".", "", ""}));
}

}  // namespace
