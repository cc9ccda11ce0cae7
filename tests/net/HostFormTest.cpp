// Which IPAddress forms the control connects to, natively and under Wine: names, dotted quads
// and IPv6 literals; never the other spellings of an IPv4 address that the system's parser takes.
#include <gtest/gtest.h>

#include <string>

#include "net/HostForm.h"

namespace tolvane {
namespace {

TEST(HostForm, NamesDottedQuadsAndIPv6LiteralsOnly) {
    const struct {
        // Rows are filled by position, and the first two fields have the same type, so swapping
        // them in a row would still compile and test the description as a host.
        const char* behaviour;
        // Read as a C string, so a row cannot carry a NUL inside the host; the text would end
        // there.
        const char* host;
        bool accepted;
    } cases[] = {
        {"a one-label name", "camera7", true},
        {"a name with dots", "nvr.example.com", true},
        {"a name ending in a dot", "nvr.example.com.", true},
        {"hyphens and underscores inside labels", "cam-7.site_a", true},
        {"a label that starts with a digit", "7cam.example", true},
        {"localhost is a name", "localhost", true},
        {"a dotted quad", "192.168.0.10", true},
        {"the loopback quad", "127.0.0.1", true},
        {"zeros alone are decimal", "0.0.0.0", true},
        {"the largest quad", "255.255.255.255", true},
        {"the IPv6 loopback", "::1", true},
        {"the IPv6 loopback in brackets", "[::1]", true},
        {"a full IPv6 address", "2001:db8:0:0:0:0:0:1", true},
        {"a compressed IPv6 address", "fe80::1:2", true},
        {"an IPv4-mapped IPv6 address", "::ffff:127.0.0.1", true},
        {"the unspecified IPv6 address", "::", true},
        {"a bare decimal address", "2130706433", false},
        {"a bare hex address", "0x7f000001", false},
        {"a bare hex address in capitals", "0X7F000001", false},
        {"an octal part", "0177.0.0.1", false},
        {"a leading zero", "127.0.0.01", false},
        {"a hex part", "0x7f.0.0.1", false},
        {"two parts", "127.1", false},
        {"three parts", "127.0.1", false},
        {"five parts", "1.2.3.4.5", false},
        {"a part over 255", "256.1.1.1", false},
        {"a name whose last label is a number", "nvr.1234", false},
        {"a name whose last label is hex", "nvr.0x10", false},
        {"empty", "", false},
        {"a lone dot", ".", false},
        {"an empty label", "nvr..example", false},
        {"a label starting with a hyphen", "-nvr.example", false},
        {"a label ending with a hyphen", "nvr-.example", false},
        {"a label of 64 characters",
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        {"a port in the name", "nvr.example:8080", false},
        {"a user in the name", "user@nvr.example", false},
        {"a space", "nvr example", false},
        {"a slash", "nvr/example", false},
        {"a percent escape", "nvr%2eexample", false},
        {"a non-ASCII letter", "n\xc3\xa4r.example", false},
        {"an IPv6 zone index", "fe80::1%1", false},
        {"two compressions", "1::2::3", false},
        {"nine IPv6 groups", "1:2:3:4:5:6:7:8:9", false},
        {"seven groups without compression", "1:2:3:4:5:6:7", false},
        {"a group of five digits", "12345::1", false},
        {"an IPv6 literal with a port", "[::1]:80", false},
        {"an unclosed bracket", "[::1", false},
        {"a name in brackets", "[nvr.example]", false},
        {"a single trailing colon", "1:2:3:4:5:6:7:", false},
    };
    for (const auto& c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. All rows share
        // this line, so the message has to say which one failed.
        EXPECT_EQ(IsAcceptedHostForm(c.host), c.accepted) << c.behaviour << ": " << c.host;
    }
}

// Checks the limit on the whole name from both sides, with labels short enough that only the total
// length can decide.
TEST(HostForm, TheLongestNameIsTaken) {
    std::string name;
    for (int i = 0; i < 4; ++i) {
        // Each round adds 62 letters and a dot, 63 characters, so four rounds give 252.
        name += std::string(62, 'a') + ".";
    }
    // Growing from 252 to 253 appends one NUL character, which the next line must overwrite for
    // the name to be valid.
    name.resize(253); // 253 characters: the longest a name may be
    name.back() = 'z';
    EXPECT_TRUE(IsAcceptedHostForm(name));
    // The last label becomes "zz" and the total 254; nothing but the length has become wrong.
    EXPECT_FALSE(IsAcceptedHostForm(name + "z"));
}

} // namespace
} // namespace tolvane
