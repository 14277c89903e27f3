// Which texts are remote port URLs, and what is wrong with the bad ones.
#include "RemoteUrl.h"
#include "TextPrinting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using port::parseRemoteUrl;
using port::RemoteUrl;

TEST(RemoteUrl, GivesHostAndPortOfGoodUrls)
{
    const struct {
        const char* text;
        RemoteUrl url;
    } cases[] = {
        {"rfc2217://127.0.0.1:2217", {"127.0.0.1", 2217}},
        {"RFC2217://bench-pi.local:1", {"bench-pi.local", 1}},
        {"rfc2217://lab_rack-3:65535", {"lab_rack-3", 65535}},
        {"rfc2217://[::1]:7000", {"::1", 7000}},
        {"rfc2217://[fe80::1:2]:2217", {"fe80::1:2", 2217}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = parseRemoteUrl(c.text);
        ASSERT_TRUE(url) << url.error().what;
        EXPECT_EQ(*url, c.url);
    }
}

TEST(RemoteUrl, RefusesBadUrlsSayingWhy)
{
    const std::string longHost(300, 'a');
    const struct {
        std::string text;
        const char* problem;
    } cases[] = {
        {"rfc2217://host", "no :port after the host"},
        {"rfc2217://host:", "no port after the ':'"},
        {"rfc2217://host:0", "the port is not in 1..65535"},
        {"rfc2217://host:65536", "the port is not in 1..65535"},
        {"rfc2217://host:123456", "the port is not in 1..65535"},
        {"rfc2217://host:02217", "the port begins with a 0"},
        {"rfc2217://host:000000", "the port begins with a 0"},
        {"rfc2217://host:http", "the port is not a number"},
        {"rfc2217://host:22 17", "the port is not a number"},
        {"rfc2217://host:-1", "the port is not a number"},
        {"rfc2217://host:2217/", "the port is not a number"},
        {"rfc2217://:2217", "no host"},
        {"rfc2217://", "no host"},
        {"rfc2217://user@host:2217", "a user name or password (before '@') cannot be given: RFC 2217 has no login"},
        {"rfc2217://user:pw@host:2217", "a user name or password (before '@') cannot be given: RFC 2217 has no login"},
        {"rfc2217://[::1]@host:2217", "a user name or password (before '@') cannot be given: RFC 2217 has no login"},
        {"rfc2217://ho$t:2217", "the host has characters other than letters, digits, '-', '.' and '_'"},
        {"rfc2217://[::1:2217", "no ] after the IPv6 address"},
        {"rfc2217://[]:2217", "not an IPv6 address in [ ]"},
        {"rfc2217://[::1]2217", "no :port after the host"},
        {"telnet://host:2217", "not an rfc2217:// URL"},
        {"rfc2217://" + longHost + ":2217", "longer than 280 characters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto url = parseRemoteUrl(c.text);
        EXPECT_FALSE(url);
        EXPECT_EQ(url.error(), (port::Error{0, c.problem}));
    }
}

TEST(RemoteUrl, OnlyTextsWithASchemeAreUrls)
{
    EXPECT_TRUE(port::isUrl("rfc2217://host:1"));
    EXPECT_TRUE(port::isUrl("tcp://host:1"));
    EXPECT_FALSE(port::isUrl("/dev/ttyUSB0"));
    EXPECT_FALSE(port::isUrl("\\\\.\\COM3"));
    EXPECT_FALSE(port::isUrl("host:2217"));
}

}  // namespace
