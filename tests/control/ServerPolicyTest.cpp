// Which servers a page may play from, natively and under Wine: the page's own host, the
// administrator's listed servers, "*", and no limit where the container names no page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/ServerPolicy.h"

namespace tolvane {
namespace {

// The table pins down what is left of a page's URL: the host in small letters, without user, port,
// brackets or final dot, and an empty string where no host can be read. An empty host matters to
// the policy, since such a page has no server of its own.
TEST(ServerPolicy, TheHostOfThePageUrl) {
    const struct {
        const char* behaviour;
        std::u16string url;
        std::u16string host;
    } cases[] = {
        {"a plain page", u"http://nvr.example/live.html", u"nvr.example"},
        {"case is not kept", u"HTTPS://NVR.Example:8443/live", u"nvr.example"},
        {"user and password before the host", u"http://u:p@cam.example/x", u"cam.example"},
        {"an @ in the path is not the user's", u"http://cam.example/a@b", u"cam.example"},
        {"a port", u"http://10.1.2.3:8080/", u"10.1.2.3"},
        {"a query right after the host", u"http://cam.example?x=1", u"cam.example"},
        {"a fragment right after the host", u"http://cam.example#top", u"cam.example"},
        {"an IPv6 literal", u"http://[::1]:8080/page", u"::1"},
        {"a final dot", u"http://cam.example./", u"cam.example"},
        {"backslashes as a browser reads them", u"http:\\\\cam.example\\page", u"cam.example"},
        {"a local file has no host", u"file:///C:/pages/player.html", u""},
        {"a share's file names its host", u"file://fileserver/pages/player.html", u"fileserver"},
        {"about:blank has no host", u"about:blank", u""},
        {"no scheme", u"cam.example/page", u""},
        {"a scheme of other characters", u"h%74tp://cam.example/", u""},
        {"an unclosed IPv6 literal", u"http://[::1/page", u""},
        {"empty", u"", u""},
    };
    for (const auto& c : cases) {
        // EXPECT_TRUE prints the expression and not the two strings, so the behaviour text is what
        // tells which row failed.
        EXPECT_TRUE(UrlHost(c.url) == c.host) << c.behaviour;
    }
}

// The page's own host is allowed on whatever port is asked; a listed entry widens that, and one
// that names a port does so for that port alone. Hosts are compared as written, without looking
// names up: a page from localhost may not reach 127.0.0.1.
TEST(ServerPolicy, PagesAreKeptToTheirOwnAndTheListedServers) {
    const std::vector<std::u16string> none;
    const std::vector<std::u16string> listed = {u"nvr2.example", u"10.0.0.5:8080", u" Cam3 ",
                                                u"[fe80::1]:554", u"::2"};
    const struct {
        const char* behaviour;
        std::u16string page;
        const std::vector<std::u16string>* list;
        std::u16string host;
        int32_t port;
        bool allowed;
    } cases[] = {
        {"no page: not limited", u"", &none, u"192.168.7.7", 80, true},
        {"the page's host", u"http://nvr.example/live", &none, u"nvr.example", 8080, true},
        {"the page's host in other letters", u"http://nvr.example/", &none, u"NVR.example.", 80,
         true},
        {"the page's address", u"http://127.0.0.1:8000/p", &none, u"127.0.0.1", 5000, true},
        {"another host", u"http://nvr.example/live", &none, u"intranet-box", 80, false},
        {"the page's name is not its address", u"http://localhost/p", &none, u"127.0.0.1", 80,
         false},
        {"a local page reaches only listed servers", u"file:///C:/p.html", &none, u"127.0.0.1", 80,
         false},
        {"a listed host on any port", u"http://web.example/", &listed, u"nvr2.example", 9000, true},
        {"a listed host:port on its port", u"http://web.example/", &listed, u"10.0.0.5", 8080,
         true},
        {"a listed host:port on another port", u"http://web.example/", &listed, u"10.0.0.5", 80,
         false},
        {"a listed entry with blanks and capitals", u"http://web.example/", &listed, u"cam3", 80,
         true},
        {"a listed IPv6 literal with its port", u"http://web.example/", &listed, u"fe80::1", 554,
         true},
        {"a listed IPv6 literal on another port", u"http://web.example/", &listed, u"fe80::1", 555,
         false},
        {"a listed bare IPv6 literal on any port", u"http://web.example/", &listed, u"[::2]", 1,
         true},
        {"an unlisted host", u"http://web.example/", &listed, u"nvr3.example", 80, false},
        {"a listed name does not take its subdomains", u"http://web.example/", &listed,
         u"a.nvr2.example", 80, false},
        {"no host at all", u"http://web.example/", &listed, u"", 80, false},
    };
    for (const auto& c : cases) {
        const ServerPolicy policy = MakeServerPolicy(c.page, *c.list);
        EXPECT_EQ(IsServerAllowed(policy, c.host, c.port), c.allowed) << c.behaviour;
    }
}

TEST(ServerPolicy, AStarAllowsEveryServerAndABadEntryNone) {
    // The page's host is neither of the two asked for below, so the star alone can let them
    // through.
    const ServerPolicy any = MakeServerPolicy(u"http://web.example/", {u"*"});
    EXPECT_TRUE(IsServerAllowed(any, u"10.9.8.7", 80));
    EXPECT_TRUE(IsServerAllowed(any, u"anything.example", 65535));
    const struct {
        const char* behaviour;
        std::u16string entry;
    } bad[] = {
        {"a port of 0", u"10.0.0.5:0"},
        {"a port beyond 65535", u"10.0.0.5:65536"},
        {"a port with letters", u"10.0.0.5:80a"},
        {"an empty port", u"10.0.0.5:"},
        {"an empty entry", u""},
        {"blanks only", u"   "},
        {"a port alone", u":80"},
        {"a star with a port is no star", u"*:80"},
    };
    for (const auto& c : bad) {
        const ServerPolicy policy = MakeServerPolicy(u"http://web.example/", {c.entry});
        // Port 80 catches a bad port that is dropped, leaving the bare host, and 80a read as 80.
        EXPECT_FALSE(IsServerAllowed(policy, u"10.0.0.5", 80)) << c.behaviour;
        // Port 0 catches an entry's 0 being matched as it stands, and 65536 cut to 16 bits, which
        // gives 0.
        EXPECT_FALSE(IsServerAllowed(policy, u"10.0.0.5", 0)) << c.behaviour;
    }
}

} // namespace
} // namespace tolvane
