// The record of the lines (PORT_COM1_RECORD), made by the library over a
// fake modem on a pty (the FakeModem shim, preloaded), read back as a VCD.
#include "TestSupport.h"

#include <Port.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using serialtest::Pty;

std::string status()
{
    // STATUS writes into this caller-owned buffer, and the conversion to a string stops at the
    // first null, so the text has to end within the 512 bytes.
    char text[512];
    STATUS(text, sizeof text);
    return text;
}

std::string contents(const fs::path& file)
{
    std::ostringstream text;
    // A missing or empty file gives an empty string: inserting no characters only sets failbit on
    // the stream, and str() still returns "".
    text << std::ifstream(file).rdbuf();
    return text.str();
}

// A change in the record: at `time` microseconds, `signal` became `value`
// ('0', '1', 'x', or the text of a note).
struct Change {
    long long time;
    std::string signal;
    std::string value;
};

// The record's changes after its header, by the signals' names.
std::vector<Change> changesIn(const std::string& record)
{
    // From the short id that each $var line declares to the signal's name; the changes after the
    // header carry the id alone.
    std::map<std::string, std::string> names;
    std::vector<Change> changes;
    std::istringstream lines(record);
    // A change standing before the first '#' line would keep -1, so a test that expects time 0
    // also proves that a time was written first.
    long long time = -1;
    bool header = true;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (header) {
            if (first == "$var") {
                std::string type, width, id, name;
                words >> type >> width >> id >> name;
                names[id] = name;
            }
            header = first != "$enddefinitions";
        } else if (first[0] == '#') {
            // "#1500" sets the time to 1500, and it holds for each change that follows until the
            // next '#' line.
            time = std::stoll(first.substr(1));
        } else if (first[0] == 's') {
            // A text change is "sTEXT id", split at the blank, so the text itself can hold no
            // blanks.
            std::string id;
            words >> id;
            // at() throws for an id the header did not declare, which fails the test instead of
            // inventing a signal.
            changes.push_back({time, names.at(id), first.substr(1)});
        } else if (first != "$dumpvars" && first != "$end") {
            // A one-bit change has no blank between value and id: "1!" is value "1" of id "!".
            changes.push_back({time, names.at(first.substr(1)), first.substr(0, 1)});
        }
    }
    return changes;
}

// The changes of one signal, as "VALUE@TIME" from its first change on.
std::vector<Change> of(const std::vector<Change>& changes, const std::string& signal)
{
    // The record's order is kept, so front() is the signal's first change and back() its latest; a
    // signal without changes gives an empty vector, on which neither may be called.
    std::vector<Change> chosen;
    for (const Change& change : changes)
        if (change.signal == signal) chosen.push_back(change);
    return chosen;
}

// Gives each test its own pty, with the fake modem attached to it, and a folder for the record. A
// test sets the record's variable itself and only then opens the port; TearDown undoes both.
class LinesRecord : public testing::Test {
protected:
    void SetUp() override
    {
        // The shim is not linked in: RTLD_DEFAULT finds its functions among the libraries already
        // loaded, and gives null when it was not preloaded.
        attach = reinterpret_cast<void (*)(const char*)>(dlsym(RTLD_DEFAULT, "fakeModemAttach"));
        setLines = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "fakeModemSetLines"));
        setCounts = reinterpret_cast<void (*)(int, int, int, int)>(dlsym(RTLD_DEFAULT, "fakeModemSetCounts"));
        timeChanges = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "fakeModemTimeChanges"));
        ASSERT_TRUE(attach && setLines && setCounts && timeChanges) << "run with LD_PRELOAD naming the fake modem";
        attach(pty.path().c_str());
        setenv("PORT_COM1", pty.path().c_str(), 1);
        // The process id keeps test programs running at once apart; tests within one process reuse
        // the name, which works because TearDown removes the folder.
        folder = fs::temp_directory_path() / ("lines-record-" + std::to_string(getpid()));
        fs::create_directories(folder);
        file = folder / "lines.vcd";
    }

    void TearDown() override
    {
        // The port is closed before its folder goes and before the pty, a member, is destroyed.
        // Clearing the variables keeps a record from being made in the next test.
        CLOSECOM();
        unsetenv("PORT_COM1_RECORD");
        unsetenv("PORT_COM1_RECORD_REPLACE");
        fs::remove_all(folder);
    }

    // A refresh as the programs make it.
    void refresh(int dtr = 1, int rts = 0, int txd = 0)
    {
        // The inputs are read before the outputs are driven, so within one refresh a change of CTS
        // comes before one of DTR.
        for (const PORT_INPUT_FN read : {CTS, DSR, DCD, RI}) read();
        status();
        TXD(static_cast<int16_t>(txd));
        DTR(static_cast<int16_t>(dtr));
        RTS(static_cast<int16_t>(rts));
    }

    Pty pty;
    fs::path folder, file;
    void (*attach)(const char*) = nullptr;
    void (*setLines)(int) = nullptr;
    void (*setCounts)(int, int, int, int) = nullptr;
    void (*timeChanges)() = nullptr;
};

TEST_F(LinesRecord, EveryLineStartsUnknownAndEachChangeIsWrittenWhenSeen)
{
    setenv("PORT_COM1_RECORD", file.c_str(), 1);
    ASSERT_EQ(serialtest::openCom("COM1,1200,N,8,1"), 1);
    EXPECT_EQ(status(), "COM1 is " + pty.path() + ", 1200 baud, 8N1. Recording the lines to " + file.string());
    refresh();
    setLines(TIOCM_CTS | TIOCM_CAR);
    refresh(1, 1, 0);
    // Written as it goes: the file holds the change before the port closes.
    EXPECT_EQ(of(changesIn(contents(file)), "RTS").back().value, "1");
    // The three refreshes drive DTR 1, 1, 0, RTS 0, 1, 1 and TXD 0, 0, 1. A repeated value adds no
    // change, which after the starting x gives "x10", "x01" and "x01".
    refresh(0, 1, 1);
    CLOSECOM();

    const std::string record = contents(file);
    EXPECT_NE(record.find("$timescale 1 us $end"), std::string::npos);
    const auto changes = changesIn(record);
    const auto values = [&](const std::string& signal) {
        std::string text;
        for (const Change& change : of(changes, signal)) text += change.value;
        return text;
    };
    for (const char* line : {"DCD", "DSR", "CTS", "RI", "TXD", "DTR", "RTS"})
        EXPECT_EQ(of(changes, line).front().time, 0) << line << " is unknown from the start";
    EXPECT_EQ(values("CTS"), "x01");
    EXPECT_EQ(values("DCD"), "x01");
    EXPECT_EQ(values("DSR"), "x0");
    EXPECT_EQ(values("RI"), "x0");
    EXPECT_EQ(values("DTR"), "x10");
    EXPECT_EQ(values("RTS"), "x01");
    EXPECT_EQ(values("TXD"), "x01");
    // CTS last changed in the second refresh and DTR in the third, so their times must differ.
    EXPECT_LT(of(changes, "CTS").back().time, of(changes, "DTR").back().time) << "in the order they came";
    // The note's blanks are written as underscores, since a blank would end the text in the VCD.
    EXPECT_EQ(of(changes, "notes").front().value, "COM1_is_" + pty.path() + ",_1200_baud,_8N1");
}

// Where the driver times changes (TIOCMIWAIT), pulses between two refreshes
// have their own times; where it only counts them, the notes say how many.
TEST_F(LinesRecord, PulsesBetweenRefreshesHaveTheirTimesWhereTheSystemGivesThem)
{
    setenv("PORT_COM1_RECORD", file.c_str(), 1);
    timeChanges();
    ASSERT_EQ(serialtest::openCom("COM1,1200,N,8,1"), 1);
    refresh();
    usleep(20'000);
    setLines(TIOCM_CTS);
    usleep(60'000);
    setLines(0);
    usleep(60'000);
    // CTS is back at 0 by now, so reading its level shows nothing new: both edges of the pulse can
    // only come from the timed changes.
    refresh();
    CLOSECOM();
    const auto cts = of(changesIn(contents(file)), "CTS");
    // The four are x at the start, 0 from the first refresh, then the pulse's 1 and 0.
    ASSERT_EQ(cts.size(), 4U) << contents(file);
    EXPECT_EQ(cts[2].value, "1");
    EXPECT_EQ(cts[3].value, "0");
    // Times are in microseconds, so 60 ms is 60,000. Edges stamped at the refresh instead would
    // lie close to 0 apart; the upper bound leaves room for a slow machine.
    EXPECT_GE(cts[3].time - cts[2].time, 50'000) << "the pulse lasted 60 ms";
    EXPECT_LT(cts[3].time - cts[2].time, 200'000);
}

TEST_F(LinesRecord, ChangesOnlyCountedAreToldInTheNotes)
{
    setenv("PORT_COM1_RECORD", file.c_str(), 1);
    setCounts(5, 0, 0, 0);
    ASSERT_EQ(serialtest::openCom("COM1,1200,N,8,1"), 1);
    // At once: whether or not the pty has refused to time changes yet, the
    // count is told.
    refresh();
    // From 5 to 9 is four transitions with CTS at the same level as before, so it went and came
    // back twice: the 2 in the note.
    setCounts(9, 0, 0, 0);
    refresh();
    CLOSECOM();
    const auto notes = of(changesIn(contents(file)), "notes");
    ASSERT_FALSE(notes.empty());
    // The raw file is searched, so the pattern begins with the 's' that changesIn strips from a
    // text value.
    EXPECT_NE(contents(file).find("sCTS_changed_and_changed_back_2_times_since_its_read_before"), std::string::npos)
        << contents(file);
}

TEST_F(LinesRecord, AFileThereIsKeptUnlessItMayBeReplacedAndALinkIsNeverFollowed)
{
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the port opens.
    std::ofstream(file) << "the user's own";
    setenv("PORT_COM1_RECORD", file.c_str(), 1);
    ASSERT_EQ(serialtest::openCom("COM1,1200,N,8,1"), 1);
    EXPECT_EQ(status(), "COM1 is " + pty.path() + ", 1200 baud, 8N1. No record of the lines is made: " +
                            file.string() + ": File exists");
    refresh();
    CLOSECOM();
    EXPECT_EQ(contents(file), "the user's own");

    const fs::path target = folder / "target";
    std::ofstream(target) << "another file";
    const fs::path link = folder / "link.vcd";
    fs::create_symlink(target, link);
    for (const char* variable : {"PORT_COM1_RECORD", "PORT_COM1_RECORD_REPLACE"}) {
        SCOPED_TRACE(variable);
        // On the second pass this leaves PORT_COM1_RECORD_REPLACE as the only variable set; on the
        // first, the next line sets the name again.
        unsetenv("PORT_COM1_RECORD");
        setenv(variable, link.c_str(), 1);
        ASSERT_EQ(serialtest::openCom("COM1,1200,N,8,1"), 1);
        EXPECT_NE(status().find("No record of the lines is made: " + link.string()), std::string::npos) << status();
        CLOSECOM();
        EXPECT_EQ(contents(target), "another file");
    }

    // A device is not a file to replace: not even opened.
    Pty device;
    // Settings taken before the attempt, to compare afterwards: opening the device as a port would
    // have changed them.
    const termios before = device.farSide();
    setenv("PORT_COM1_RECORD_REPLACE", device.path().c_str(), 1);
    ASSERT_EQ(serialtest::openCom("COM1,1200,N,8,1"), 1);
    EXPECT_NE(status().find("No record of the lines is made: " + device.path() + ": not a regular file"),
              std::string::npos)
        << status();
    CLOSECOM();
    EXPECT_TRUE(serialtest::sameTermios(device.farSide(), before));

    setenv("PORT_COM1_RECORD_REPLACE", file.c_str(), 1);
    ASSERT_EQ(serialtest::openCom("COM1,1200,N,8,1"), 1);
    refresh();
    CLOSECOM();
    // rfind from position 0 can match only at the very start, so this asks whether the file begins
    // with the header.
    EXPECT_EQ(contents(file).rfind("$date ", 0), 0U) << "replaced";
}

TEST_F(LinesRecord, AFolderGetsANewFileNamedForThePortAndTheTime)
{
    setenv("PORT_COM1_RECORD", folder.c_str(), 1);
    ASSERT_EQ(serialtest::openCom("COM1,1200,N,8,1"), 1);
    refresh();
    // Taken while the port is open, to compare the file it names with the one found in the folder.
    const std::string said = status();
    CLOSECOM();
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(folder)) made.push_back(entry.path());
    ASSERT_EQ(made.size(), 1U);
    const std::string name = made[0].filename().string();
    // "COM1-" is 5 characters and ".vcd" 4, which leaves 15 of the 24 between them.
    EXPECT_TRUE(name.size() == 24 && name.rfind("COM1-", 0) == 0 && name.ends_with(".vcd")) << name;
    EXPECT_TRUE(said.ends_with(". Recording the lines to " + made[0].string())) << said;
}

// The program goes on: the port's condition says once that the record
// stopped, and what it holds up to then stays.
TEST_F(LinesRecord, ARemovedRecordIsToldOnceAndThePortGoesOn)
{
    setenv("PORT_COM1_RECORD", file.c_str(), 1);
    ASSERT_EQ(serialtest::openCom("COM1,1200,N,8,1"), 1);
    refresh();
    fs::remove(file);
    // A new level after the removal gives the next refresh something to record.
    setLines(TIOCM_CTS);
    refresh();
    const std::string said = status();
    EXPECT_NE(said.find(". The record of the lines stopped at "), std::string::npos) << said;
    EXPECT_NE(said.find(file.string() + ": the file was removed, or its folder"), std::string::npos) << said;
    setLines(0);
    refresh();
    // The whole text is compared, with the time after "stopped at", so a second report with a
    // later time would fail here.
    EXPECT_EQ(status(), said) << "said once";
    EXPECT_EQ(CTS(), 0) << "the port goes on";
}

}  // namespace
