// The ports file line by line: what each kind of line gives the port asked
// for, and the exact text of each problem, as the user reads it on stderr
// and in the port's condition. At the end, configuredName() over files of
// the test's own, for what only reading them decides: the size bound and
// which file names the port.
#include "PortsFile.h"
#include "Platform.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The places that configuredName() looks up, set by the file cases.
port::platform::PortsFiles places;

}  // namespace

// What the ports file's library needs of a platform. Files are read by the
// C library's reader, which PortsFile.cpp brings when a platform has none.
namespace port::platform {
PortsFiles portsFiles() { return places; }
Text reason(ErrorCode) { return {}; }
std::chrono::steady_clock::time_point now() { return {}; }
}  // namespace port::platform

namespace {

const std::string notTheForm = "not of the form COMn=NAME";
const std::string notAPort = "not a port name (COM1 to COM256) before '='";
const std::string noName = "no name after '='";
const std::string aComment = "a comment goes on a line of its own";
const std::string andMore = "and more lines of the ports files are ignored";

std::string namedAlready(unsigned port, unsigned line)
{
    return "COM" + std::to_string(port) + " is named on line " + std::to_string(line) + " already";
}

// A problem of the file "ports", the one every parse case reads.
std::string ignored(unsigned line, const std::string& why, const std::string& text)
{
    return "ports:" + std::to_string(line) + ": " + why + ", line ignored: " + text;
}

std::vector<std::string> strings(const port::PortsFileProblems& problems)
{
    std::vector<std::string> all;
    for (const port::Text& problem : problems) all.emplace_back(problem.view());
    return all;
}

struct Case {
    std::string what;
    std::string text;
    unsigned number;
    std::string name;  // empty when the file names the port nothing
    std::vector<std::string> problems;
    unsigned refusedLine = 0;
    std::string refusedWhy = {};
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.what; }

class ParsePortNames : public testing::TestWithParam<Case> {};

TEST_P(ParsePortNames, GivesTheNameAndTheProblems)
{
    const Case& c = GetParam();
    const port::PortNames parsed = port::parsePortNames(c.text, "ports", c.number);
    EXPECT_EQ(parsed.name.view(), c.name);
    EXPECT_FALSE(parsed.name.cut());
    EXPECT_EQ(strings(parsed.problems), c.problems);
    EXPECT_EQ(parsed.refusedLine, c.refusedLine);
    EXPECT_EQ(parsed.refusedWhy.view(), c.refusedWhy);
}

INSTANTIATE_TEST_SUITE_P(Names, ParsePortNames, testing::Values(
    Case{"a device", "COM1=/dev/ttyUSB0\n", 1, "/dev/ttyUSB0", {}},
    Case{"the last line without its line end", "COM1=/dev/a\nCOM2=/dev/b", 2, "/dev/b", {}},
    Case{"the last port", "COM1=/dev/a\nCOM256=/dev/c\n", 256, "/dev/c", {}},
    Case{"a port that the file does not name", "COM1=/dev/a\nCOM2=/dev/b\n", 3, "", {}},
    Case{"a port whose number begins another's", "COM10=/dev/a\nCOM1=/dev/b\n", 1, "/dev/b", {}},
    Case{"the prefix in any case", "cOm7=/dev/a\n", 7, "/dev/a", {}},
    Case{"blanks around '=' and the line, a Windows line end", "  COM1 \t=\t /dev/a \t\r\n", 1, "/dev/a", {}},
    Case{"blanks within the name", "COM1=/dev/serial/by-id/usb-My Adapter-if00\n", 1,
         "/dev/serial/by-id/usb-My Adapter-if00", {}},
    Case{"a '=' within the name", "COM1=/dev/odd=name\n", 1, "/dev/odd=name", {}},
    Case{"a '#' within the name, after no blank", "COM1=/dev/#2\n", 1, "/dev/#2", {}},
    Case{"UTF-8 in the name", "COM1=/dev/serial/by-id/usb-Caf\xc3\xa9-if00\n", 1,
         "/dev/serial/by-id/usb-Caf\xc3\xa9-if00", {}},
    Case{"a Windows device", "COM1=\\\\.\\COM10\r\n", 1, "\\\\.\\COM10", {}},
    Case{"a COM name", "COM1=COM201\n", 1, "COM201", {}},
    Case{"the same name for two ports", "COM1=/dev/a\nCOM2=/dev/a\n", 2, "/dev/a", {}},
    Case{"a remote port", "COM2=rfc2217://bench-pi:2217\n", 2, "rfc2217://bench-pi:2217", {}},
    Case{"a remote port by IPv6", "COM2=rfc2217://[::1]:2217\n", 2, "rfc2217://[::1]:2217", {}},
    // The port refuses a bad URL in its condition, with the URL's own why.
    Case{"a URL as written, however bad", "COM2=rfc2217://\n", 2, "rfc2217://", {}}));

INSTANTIATE_TEST_SUITE_P(SkippedLines, ParsePortNames, testing::Values(
    Case{"an empty file", "", 1, "", {}},
    Case{"blank lines only", "\n \n\t\r\n\r\n", 1, "", {}},
    Case{"comments, one of them naming the port", "# COM1=/dev/commented\n   # indented\n\t#tabbed\nCOM1=/dev/a\n",
         1, "/dev/a", {}},
    Case{"a commented line is no refused line of the port", "#COM1 /dev/x\n", 1, "", {}},
    Case{"blank and comment lines are counted", "\n# c\r\n \n\nCOM1 /dev/x\n", 1, "",
         {ignored(5, notTheForm, "COM1 /dev/x")}, 5, notTheForm},
    Case{"line numbers past 65535", std::string(std::size_t{140000}, '\n') + "COM1 /dev/x\n", 1, "",
         {ignored(140001, notTheForm, "COM1 /dev/x")}, 140001, notTheForm},
    Case{"a byte order mark, as Notepad writes", "\xEF\xBB\xBF" "COM1=/dev/a\r\n", 1, "/dev/a", {}},
    Case{"a byte order mark before a comment", "\xEF\xBB\xBF# the bench\nCOM1=/dev/a", 1, "/dev/a", {}},
    Case{"a byte order mark alone", "\xEF\xBB\xBF", 1, "", {}},
    // As when two files are put one after the other.
    Case{"a byte order mark past the start is its line's", "COM2=/dev/b\n\xEF\xBB\xBF" "COM1=/dev/a\n", 1, "",
         {ignored(2, notAPort, "\xEF\xBB\xBF" "COM1=/dev/a")}},
    Case{"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" "COM1=/dev/a\n", 1, "",
         {ignored(1, notAPort, "\xEF\xBB\xBF" "COM1=/dev/a")}}));

// Each why, with the line as the problem shows it: trimmed, else as written.
INSTANTIATE_TEST_SUITE_P(RefusedLines, ParsePortNames, testing::Values(
    Case{"no '='", "COM1 /dev/ttyUSB0\n", 1, "", {ignored(1, notTheForm, "COM1 /dev/ttyUSB0")}, 1, notTheForm},
    Case{"':' for '='", "  COM1:/dev/ttyUSB0 \r\n", 1, "", {ignored(1, notTheForm, "COM1:/dev/ttyUSB0")}, 1,
         notTheForm},
    Case{"an ini section", "[ports]\nCOM1=/dev/a\n", 1, "/dev/a", {ignored(1, notTheForm, "[ports]")}},
    Case{"an ini comment", "; the bench\n", 1, "", {ignored(1, notTheForm, "; the bench")}},
    Case{"a line commented out as in an ini file", "; COM1=/dev/old\n", 1, "",
         {ignored(1, notAPort, "; COM1=/dev/old")}},
    Case{"another prefix", "PORT1=/dev/a\n", 1, "", {ignored(1, notAPort, "PORT1=/dev/a")}},
    Case{"no number", "COM=/dev/a\n", 1, "", {ignored(1, notAPort, "COM=/dev/a")}},
    Case{"port 0", "COM0=/dev/a\n", 1, "", {ignored(1, notAPort, "COM0=/dev/a")}},
    Case{"past the last port", "COM257=/dev/a\n", 256, "", {ignored(1, notAPort, "COM257=/dev/a")}},
    Case{"far past the last port", "COM4294967297=/dev/a\n", 1, "", {ignored(1, notAPort, "COM4294967297=/dev/a")}},
    Case{"a leading zero", "COM01=/dev/a\n", 1, "", {ignored(1, notAPort, "COM01=/dev/a")}},
    Case{"a sign", "COM+1=/dev/a\n", 1, "", {ignored(1, notAPort, "COM+1=/dev/a")}},
    Case{"a blank within the port's name", "COM 1=/dev/a\n", 1, "", {ignored(1, notAPort, "COM 1=/dev/a")}},
    Case{"letters after the number", "COM1x=/dev/a\n", 1, "", {ignored(1, notAPort, "COM1x=/dev/a")}},
    Case{"a word after the port's name", "COM1 old=/dev/a\n", 1, "", {ignored(1, notAPort, "COM1 old=/dev/a")}, 1,
         notAPort},
    Case{"nothing before '='", "=/dev/a\n", 1, "", {ignored(1, notAPort, "=/dev/a")}},
    Case{"nothing after '='", "COM1=\n", 1, "", {ignored(1, noName, "COM1=")}, 1, noName},
    Case{"only blanks after '='", "COM1 = \t\r\n", 1, "", {ignored(1, noName, "COM1 =")}, 1, noName},
    Case{"a comment after the name", "COM1=/dev/a # the bench\n", 1, "",
         {ignored(1, aComment, "COM1=/dev/a # the bench")}, 1, aComment},
    Case{"a comment after a tab", "COM1=/dev/a\t#bench\n", 1, "", {ignored(1, aComment, "COM1=/dev/a\t#bench")}, 1,
         aComment},
    Case{"a comment after a URL", "COM2=rfc2217://bench-pi:2217 # the Pi\n", 2, "",
         {ignored(1, aComment, "COM2=rfc2217://bench-pi:2217 # the Pi")}, 1, aComment},
    Case{"a '#' after a blank, once another was not", "COM1=/dev/#2 #3\n", 1, "",
         {ignored(1, aComment, "COM1=/dev/#2 #3")}, 1, aComment},
    Case{"a comment in place of the name", "COM1=  # the bench\n", 1, "", {ignored(1, aComment, "COM1=  # the bench")},
         1, aComment},
    Case{"a NUL byte within the name", std::string("COM1=/dev/ttyUSB0\0junk\n", 23), 1, "",
         {ignored(1, "a NUL byte within the name", std::string("COM1=/dev/ttyUSB0\0junk", 22))}, 1,
         "a NUL byte within the name"}));

// The port's own refused line: the first ignored line that begins with its
// name, whatever the line's why.
INSTANTIATE_TEST_SUITE_P(TheAskedPortsLine, ParsePortNames, testing::Values(
    Case{"another port's refused line leaves this one's name", "COM2 /dev/b\nCOM1=/dev/a\n", 1, "/dev/a",
         {ignored(1, notTheForm, "COM2 /dev/b")}},
    Case{"another port's refused line only", "COM2 /dev/b\n", 1, "", {ignored(1, notTheForm, "COM2 /dev/b")}},
    Case{"a port whose number begins this one's", "COM10 /dev/x\n", 1, "", {ignored(1, notTheForm, "COM10 /dev/x")}},
    Case{"this port's number begins another's", "COM1 /dev/x\n", 10, "", {ignored(1, notTheForm, "COM1 /dev/x")}},
    Case{"the port's name in lower case", "com10:/dev/x\n", 10, "", {ignored(1, notTheForm, "com10:/dev/x")}, 1,
         notTheForm},
    Case{"the first of its refused lines", "COM1 /dev/x\nCOM1=\n", 1, "",
         {ignored(1, notTheForm, "COM1 /dev/x"), ignored(2, noName, "COM1=")}, 1, notTheForm},
    Case{"a later good line names it all the same", "COM1 /dev/x\nCOM1=/dev/a\n", 1, "/dev/a",
         {ignored(1, notTheForm, "COM1 /dev/x")}, 1, notTheForm}));

INSTANTIATE_TEST_SUITE_P(SecondLines, ParsePortNames, testing::Values(
    Case{"the first line counts", "COM1=/dev/a\nCOM1=/dev/b\n", 1, "/dev/a",
         {ignored(2, namedAlready(1, 1), "COM1=/dev/b")}, 2, namedAlready(1, 1)},
    Case{"spelled otherwise, the port named as it is", "COM1=/dev/a\n com1 = /dev/b\n", 1, "/dev/a",
         {ignored(2, namedAlready(1, 1), "com1 = /dev/b")}, 2, namedAlready(1, 1)},
    Case{"the same name again", "COM1=/dev/a\nCOM1=/dev/a\n", 1, "/dev/a",
         {ignored(2, namedAlready(1, 1), "COM1=/dev/a")}, 2, namedAlready(1, 1)},
    Case{"each later line names the first", "COM3=/dev/a\n\nCOM3=/dev/b\nCOM3=/dev/c\n", 3, "/dev/a",
         {ignored(3, namedAlready(3, 1), "COM3=/dev/b"), ignored(4, namedAlready(3, 1), "COM3=/dev/c")}, 3,
         namedAlready(3, 1)},
    Case{"a refused line names nothing", "COM1=\nCOM1=/dev/a\nCOM1=/dev/b\n", 1, "/dev/a",
         {ignored(1, noName, "COM1="), ignored(3, namedAlready(1, 2), "COM1=/dev/b")}, 1, noName},
    Case{"another port's", "COM2=/dev/a\nCOM2=/dev/b\n", 1, "", {ignored(2, namedAlready(2, 1), "COM2=/dev/b")}}));

// `count` refused lines of COM2, one after another from line 1.
std::string refusedLines(unsigned count)
{
    std::string text;
    for (unsigned i = 0; i < count; ++i) text += "COM2 /dev/x\n";
    return text;
}

// Their problems as they are kept: the last of a full list says that more
// were left out.
std::vector<std::string> problemsOf(unsigned count)
{
    std::vector<std::string> problems;
    for (unsigned line = 1; line <= count && line <= port::maxPortsFileProblems; ++line)
        problems.push_back(ignored(line, notTheForm, "COM2 /dev/x"));
    if (count > port::maxPortsFileProblems) problems.back() = andMore;
    return problems;
}

INSTANTIATE_TEST_SUITE_P(ManyProblems, ParsePortNames, testing::Values(
    Case{"as many as are kept", refusedLines(8), 1, "", problemsOf(8)},
    Case{"one more", refusedLines(9), 1, "", problemsOf(9)},
    Case{"a name after many", refusedLines(30) + "COM1=/dev/a\n", 1, "/dev/a", problemsOf(30)},
    Case{"the port's own refused line after many", refusedLines(20) + "COM1 /dev/a\n", 1, "", problemsOf(21), 21,
         notTheForm}));

// A name longer than a Text holds is kept cut and says so: the port refuses
// it rather than opening a device at its start.
TEST(ParsePortNamesLongLines, ANameTooLongIsCut)
{
    const std::string whole = "/dev/" + std::string(port::Text::capacity - 5, 'a');
    const port::PortNames fits = port::parsePortNames("COM1=" + whole + "\n", "ports", 1);
    EXPECT_EQ(fits.name.view(), whole);
    EXPECT_FALSE(fits.name.cut());

    const port::PortNames longer = port::parsePortNames("COM1=" + whole + "b\n", "ports", 1);
    EXPECT_TRUE(longer.name.cut());
    EXPECT_TRUE(longer.name.view().starts_with("/dev/aaa"));
    EXPECT_TRUE(longer.problems.empty());
}

// The problem of a long line keeps its start, and cuts the line between
// characters.
TEST(ParsePortNamesLongLines, ALongIgnoredLineIsToldCutWhole)
{
    std::string line = "COM1 ";
    for (int i = 0; i < 600; ++i) line += "\xc3\xa9";
    const port::PortNames parsed = port::parsePortNames(line + "\nCOM2 /dev/b\n", "ports", 1);
    ASSERT_EQ(parsed.problems.size(), 2u);
    const port::Text& problem = parsed.problems[0];
    const std::string start = ignored(1, notTheForm, "COM1 ");
    EXPECT_TRUE(problem.cut());
    ASSERT_TRUE(problem.view().starts_with(start)) << problem.view();
    EXPECT_EQ((problem.size() - start.size()) % 2, 0u) << "a character split at the end";
    EXPECT_GE(problem.size(), port::Text::capacity - 1);
    EXPECT_EQ(parsed.problems[1].view(), ignored(2, notTheForm, "COM2 /dev/b"));
    EXPECT_EQ(parsed.refusedLine, 1u);
    EXPECT_EQ(parsed.refusedWhy.view(), notTheForm);
}

// The files at the places, in the order they are looked up.
struct FilesCase {
    std::string what;
    std::vector<std::optional<std::string>> files;  // nullopt: nothing at that place
    unsigned number;
    // The file that decides, by its place, and what it says; none when no
    // file names the port.
    std::optional<std::size_t> from;
    std::string name = {};
    std::string broken = {};
    unsigned brokenLine = 0;
    // portsFileProblems(), with "@N" for the path of file N.
    std::string problems = {};
};

void PrintTo(const FilesCase& c, std::ostream* out) { *out << c.what; }

// `text`, then comment lines up to `size` bytes in all.
std::string ofSize(const std::string& text, std::size_t size)
{
    return text + "#" + std::string(size - text.size() - 2, '-') + "\n";
}

class ConfiguredName : public testing::TestWithParam<FilesCase> {
protected:
    void SetUp() override
    {
        // In the build folder, which no other build's test shares, by a
        // path relative to it: the Windows reader takes the path in the
        // ANSI code page, which may not hold the letters of the build's
        // own path.
        std::string leaf = "ports-file-test-";
        leaf += testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : leaf)
            if (c == '/') c = '-';
        folder_ = leaf;
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override
    {
        places.clear();
        std::filesystem::remove_all(folder_);
    }

    std::string place(std::size_t index, const std::optional<std::string>& text)
    {
        const std::filesystem::path path = folder_ / ("ports" + std::to_string(index));
        if (text) std::ofstream(path, std::ios::binary) << *text;
        std::string shown = path.string();
        places.try_push_back(port::Text(shown));
        return shown;
    }

private:
    std::filesystem::path folder_;
};

TEST_P(ConfiguredName, TakesTheFirstFileThatNamesThePort)
{
    const FilesCase& c = GetParam();
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < c.files.size(); ++i) paths.push_back(place(i, c.files[i]));

    const std::optional<port::ConfiguredName> found = port::configuredName(c.number);
    std::string problems = c.problems;
    for (std::size_t i = 0; i < paths.size(); ++i)
        for (std::size_t at; (at = problems.find("@" + std::to_string(i))) != std::string::npos;)
            problems.replace(at, 2, paths[i]);
    EXPECT_EQ(port::portsFileProblems().view(), problems);
    ASSERT_EQ(found.has_value(), c.from.has_value());
    if (!found) return;
    EXPECT_EQ(found->file.view(), paths[*c.from]);
    EXPECT_EQ(found->name.view(), c.name);
    EXPECT_EQ(found->broken.view(), c.broken);
    EXPECT_EQ(found->brokenLine, c.brokenLine);
}

const std::string tooLarge = "larger than 64 KiB: not read";

INSTANTIATE_TEST_SUITE_P(Files, ConfiguredName, testing::Values(
    FilesCase{"the first file names it", {"COM1=/dev/user\n", "COM1=/dev/system\n"}, 1, 0, "/dev/user"},
    FilesCase{"one that names other ports passes it on", {"COM2=/dev/user\n", "COM1=/dev/system\n"}, 1, 1,
              "/dev/system"},
    FilesCase{"nothing at the first place", {std::nullopt, "COM1=/dev/system\n"}, 1, 1, "/dev/system"},
    FilesCase{"no file names it: every file's problems", {"COM2 x\n", "COM3 y\n"}, 1, std::nullopt, "", "", 0,
              "@0:1: not of the form COMn=NAME, line ignored: COM2 x;"
              "@1:1: not of the form COMn=NAME, line ignored: COM3 y"},
    // The broken line is the port's condition: the other problems only are
    // the library's to tell, and the next file is not read.
    FilesCase{"the port's own refused line stops at its file", {"COM2 x\nCOM1=\n", "COM1=/dev/system\nCOM4 z\n"}, 1,
              0, "", noName, 2, "@0:1: not of the form COMn=NAME, line ignored: COM2 x"},
    FilesCase{"a later good line in that file names it", {"COM1=\nCOM1=/dev/user\n", "COM1=/dev/system\n"}, 1, 0,
              "/dev/user", "", 0, "@0:1: no name after '=', line ignored: COM1="},
    FilesCase{"a file of the largest size is read", {ofSize("COM1=/dev/user\n", port::maxPortsFileSize)}, 1, 0,
              "/dev/user"},
    FilesCase{"a byte more is not read", {ofSize("COM1=/dev/user\n", port::maxPortsFileSize + 1), "COM1=/dev/system\n"},
              1, 0, "", tooLarge},
    FilesCase{"nor for a port it does not name", {ofSize("COM1=/dev/user\n", 2 * port::maxPortsFileSize)}, 5, 0, "",
              tooLarge}));

}  // namespace
