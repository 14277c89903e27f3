// The system's text read in pieces, and its line for stderr, in the locales
// that every system has (C, C.UTF-8); the Qt window's tests add EUC-JP.
#include "SystemText.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <clocale>
#include <string>
#endif

namespace {

TEST(Utf8Sequence, TakesWellFormedSequencesOnly)
{
    EXPECT_EQ(portlib::utf8Sequence("\xc3\xa9x"), 2u);
    EXPECT_EQ(portlib::utf8Sequence("\xe2\x82\xac"), 3u);
    EXPECT_EQ(portlib::utf8Sequence("\xf0\x9f\x98\x80"), 4u);
    EXPECT_EQ(portlib::utf8Sequence("a"), 0u);
    EXPECT_EQ(portlib::utf8Sequence("\xc3"), 0u);          // cut short
    EXPECT_EQ(portlib::utf8Sequence("\xc0\xaf"), 0u);      // overlong
    EXPECT_EQ(portlib::utf8Sequence("\xed\xa0\x80"), 0u);  // a surrogate
    EXPECT_EQ(portlib::utf8Sequence("\xf4\x90\x80\x80"), 0u);  // beyond U+10FFFF
    EXPECT_EQ(portlib::utf8Sequence("\xa9"), 0u);
}

// The Windows C runtime's "C" locale reads every byte, and has no C.UTF-8.
#ifndef _WIN32
class InLocale {
public:
    explicit InLocale(const char* name) : saved_(std::setlocale(LC_CTYPE, nullptr))
    {
        set_ = std::setlocale(LC_CTYPE, name) != nullptr;
    }
    ~InLocale() { std::setlocale(LC_CTYPE, saved_.c_str()); }
    InLocale(const InLocale&) = delete;
    InLocale& operator=(const InLocale&) = delete;
    [[nodiscard]] bool set() const { return set_; }

private:
    std::string saved_;
    bool set_ = false;
};

TEST(ForStderr, OneLineWithUtf8KeptAndUnreadableBytesEscaped)
{
    const struct {
        const char* locale;
        std::string text;
        std::string expected;
    } cases[] = {
        {"C", "no libPort.so in /tmp/caf\xc3\xa9", "no libPort.so in /tmp/caf\xc3\xa9"},
        {"C", "/tmp/\xff\xfe: bad", "/tmp/\\xff\\xfe: bad"},
        {"C.UTF-8", "/tmp/caf\xc3\xa9 \xe6\x97\xa5", "/tmp/caf\xc3\xa9 \xe6\x97\xa5"},
        {"C.UTF-8", "/tmp/caf\xc3 \xa9", "/tmp/caf\\xc3 \\xa9"},
    };
    for (const auto& c : cases) {
        const InLocale locale(c.locale);
        ASSERT_TRUE(locale.set()) << c.locale;
        EXPECT_EQ(portlib::forStderr(c.text).view(), c.expected) << c.locale << ": " << c.text;
    }
}

// A status text, a file's name or PORT_COM1 may hold what would retitle,
// clear or move the user's terminal: every control is shown, none obeyed.
TEST(ForStderr, ControlsAreEscapedAsTheTraceEscapesThem)
{
    const struct {
        const char* locale;
        std::string text;
        std::string expected;
    } cases[] = {
        {"C.UTF-8", "\x1b]0;owned\x07\x1b[2J\x1b[H", "\\x1b]0;owned\\x07\\x1b[2J\\x1b[H"},
        {"C", "COM1 (/dev/x\x1b[8m): gone", "COM1 (/dev/x\\x1b[8m): gone"},
        {"C", "two\nlines\r", "two lines "},
        {"C", "a\tb\bc\x7f\x01", "a\\tb\\x08c\\x7f\\x01"},
        // C1: CSI, NEL and OSC, alone, among letters, beside an unreadable byte.
        {"C.UTF-8", "\xc2\x9b" "2J", "\\xc2\\x9b2J"},
        {"C", "\xc2\x9b" "2J", "\\xc2\\x9b2J"},
        {"C.UTF-8", "caf\xc3\xa9\xc2\x85\xe6\x97\xa5", "caf\xc3\xa9\\xc2\\x85\xe6\x97\xa5"},
        {"C.UTF-8", "\xc2\x9d\xff", "\\xc2\\x9d\\xff"},
        // Just past C1: a no-break space, a sign and letters.
        {"C.UTF-8", "\xc2\xa0\xc2\xa9 \xc3\xa9t\xc3\xa9", "\xc2\xa0\xc2\xa9 \xc3\xa9t\xc3\xa9"},
        {"C.UTF-8", "\xc2\x7f", "\\xc2\\x7f"},
    };
    for (const auto& c : cases) {
        const InLocale locale(c.locale);
        ASSERT_TRUE(locale.set()) << c.locale;
        EXPECT_EQ(portlib::forStderr(c.text).view(), c.expected) << c.locale << ": " << c.text;
    }
}
#endif

}  // namespace
