// The texts and lists kept in place: what does not fit is cut where a
// character begins and says so, numbers are written in decimal, and a cut
// part leaves what it was joined into cut.
#include "InplaceVector.h"
#include "Text.h"
#include "TextPrinting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using port::Text;

TEST(Text, WhatDoesNotFitIsCutBeforeTheCharacterItWouldSplit)
{
    const std::string filler(Text::capacity - 1, 'x');
    const struct {
        const char* name;
        std::string appended;
        std::size_t kept;
        bool cut;
    } cases[] = {
        {"one byte fits", "a", Text::capacity, false},
        {"two bytes do not", "ab", Text::capacity, true},
        {"a two-byte character does not", "\xC3\xA9", Text::capacity - 1, true},
        {"nor a three-byte one", "\xE2\x82\xAC", Text::capacity - 1, true},
        {"nor a four-byte one", "\xF0\x9F\x94\x8C", Text::capacity - 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Text text(filler);
        text.append(c.appended);
        EXPECT_EQ(text.size(), c.kept);
        EXPECT_EQ(text.cut(), c.cut);
        EXPECT_EQ(std::string(text.c_str()).size(), c.kept) << "NUL-terminated";
    }
}

TEST(Text, JoinsTextsCharactersAndNumbers)
{
    EXPECT_EQ(port::join("COM", 1u, ',', 1200, " baud, ", -5, " ", std::uint8_t{255}, Text(" and"), std::size_t{0}),
              "COM1,1200 baud, -5 255 and0");
    EXPECT_FALSE(port::join("a", "b").cut());
}

// A path cut to fit may name another device: the cut must not be lost on
// the way to the open.
TEST(Text, ATextJoinedFromACutOneIsCut)
{
    const Text cut(std::string(Text::capacity + 1, 'x'));
    ASSERT_TRUE(cut.cut());
    Text copy;
    copy = cut;
    EXPECT_TRUE(copy.cut());
    EXPECT_TRUE(port::join("\\\\.\\", cut).cut());
    EXPECT_TRUE(("named:" + cut).cut());
    Text cleared = cut;
    cleared.clear();
    EXPECT_FALSE(cleared.cut());
}

TEST(InplaceVector, RefusesWhatDoesNotFitAndErasesFromTheFront)
{
    port::InplaceVector<int, 3> list{1, 2};
    EXPECT_TRUE(list.try_push_back(3));
    EXPECT_FALSE(list.try_push_back(4));
    EXPECT_EQ(list, (port::InplaceVector<int, 3>{1, 2, 3}));
    list.erase(list.begin(), list.begin() + 2);
    EXPECT_EQ(list, (port::InplaceVector<int, 3>{3}));
    EXPECT_TRUE(list.try_push_back(5));
    EXPECT_EQ(list.size(), 2U);
}

}  // namespace
