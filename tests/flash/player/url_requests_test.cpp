// The player's URL request queue and the domain rule restricted requests pass through; the
// reduction of a URL to its domain; the mailto, machine-name and print tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flash/core/engine_strings.h"
#include "flash/player/recording_display.h"
#include "flash/player/url_security.h"
#include "flash/swf/script_player.h"

namespace flash {
namespace {

// URL rules are checked here first as plain functions on strings, then at work in a player's
// request queue. Queue gives level 0's movie an address, Add hands a request with its strings and
// a counted target to the player, and DoURLRequests serves or discards what has gathered. A
// recording display logs the requests that get through, so a refused one shows only by its absence
// and by its target's reference count falling back.
TEST(UrlSecurity, DomainsOfPaths) {
    struct Case {
        const char* path;
        int keepFull;
        const char* want;
    };
    // Scheme, port and path go, then one leading label at most: "a.b.example.com" becomes
    // "b.example.com", while two labels or a numeric address stay whole. With keepFull the host
    // keeps all its labels. File and relative paths come back unchanged.
    const Case cases[] = {
        {"http://www.example.com:8080/a/b.swf", 0, "example.com"},
        {"https://a.b.example.com/x", 0, "b.example.com"},
        {"http://example.com/x", 0, "example.com"},
        {"ftp://10.0.0.1/x", 0, "10.0.0.1"},
        {"HTTP://www.example.com", 0, "example.com"},
        {"http://www.example.com/", 1, "www.example.com"},
        {"http:///path", 0, ""},
        {"http://:80/", 0, ""},
        {"file:///tmp/a.swf", 0, "file:///tmp/a.swf"},
        {"relative/a.swf", 0, "relative/a.swf"},
        // Kept as it stands: any three labels with a letter lose their first one.
        {"http://good.co.uk/", 0, "co.uk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The reduction writes into the buffer it is given, so it needs a writable copy and not
        // the literal.
        char* p = CreateStr(c.path);
        FlashSecurity::ExtractSubdomainFromPath(p, c.keepFull);
        EXPECT_STREQ(p, c.want);
        FreeStr(p);
    }
}

TEST(UrlSecurity, RestrictedRequests) {
    struct Case {
        const char* url;
        const char* movie;
        int restricted;
        int want;
    };
    const Case cases[] = {
        {"http://other.org/x", "http://www.example.com/m.swf", 0, 1},
        {"http://other.org/x", "file:///home/m.swf", 1, 1},
        {"http://other.org/x", "RES://m.swf", 1, 1},
        {"ftp://ftp.example.com/d.txt", "http://www.example.com/m.swf", 1, 1},
        {"http://other.org/x", "http://www.example.com/m.swf", 1, 0},
        {"gopher://www.example.com/x", "http://www.example.com/m.swf", 1, 0},
        {"javascript:alert(1)", "http://www.example.com/m.swf", 1, 0},
        {"data/vars.txt", "http://www.example.com/m.swf", 1, 1},
        {"/data/vars.txt", "http://www.example.com/m.swf", 1, 1},
        // Scheme-relative: judged as it resolves against the movie's URL.
        {"//other.example/data", "http://www.example.com/m.swf", 1, 0},
        {"//cdn.example.com/data", "http://www.example.com/m.swf", 1, 1},
        {"//other.example/data", nullptr, 1, 0},
        {"http://www.example.com/x", nullptr, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " from " + (c.movie ? c.movie : "<none>"));
        EXPECT_EQ(FlashSecurity::IsSecureRequest(c.url, c.movie, c.restricted), c.want);
    }
}

TEST(UrlSecurity, MailtoMachineNamesAndPrint) {
    // Leading blanks and letter case do not matter, but the colon must follow the word directly.
    EXPECT_EQ(IsMailtoURL(" \tMailTo:a@b"), 1);
    EXPECT_EQ(IsMailtoURL("mailtox:a"), 0);
    EXPECT_EQ(IsMailtoURL("mailto"), 0);
    EXPECT_EQ(IsMachineNameURL("http://host"), 1);
    EXPECT_EQ(IsMachineNameURL("http://host/"), 0);
    EXPECT_EQ(IsMachineNameURL("host"), 0);
    EXPECT_STREQ(FSInternalCommand("print:#bframe"), "#bframe");
    EXPECT_STREQ(FSInternalCommand("PrintAsBitmap:x"), "x");
    EXPECT_EQ(FSInternalCommand("FSCommand:x"), nullptr);
}

// The display takes the player's address, so p has to be declared first: it is then built before
// the display and destroyed after it.
struct Queue {
    HeadlessPlayer p;
    RecordingDisplay display{&p};
    Queue() {
        ScriptPlayer* m = p.Level0();
        m->url = CreateStr("http://www.example.com/movie.swf");
    }
    void Add(const char* url, const char* window, uint32_t flags, ScriptObject* target, const char* post = nullptr) {
        URLRequest r;
        r.url = url ? CreateStr(url) : nullptr;
        r.window = window ? CreateStr(window) : nullptr;
        r.postData = post ? CreateStr(post) : nullptr;
        r.flags = flags;
        // This reference travels with the request, and the queue has to release it whether the
        // request is served, refused or discarded.
        if (target) target->HardAddRef();
        r.target = target;
        p.AddURLRequest(r);
        EXPECT_EQ(r.url, nullptr);  // taken over
    }
};

TEST(UrlRequests, ServedInOrderRefusedOnesReleaseTheirTargets) {
    Queue q;
    ScriptObject* target = q.p.FindLayer(0)->object;
    const int32_t before = target->hardRefCount;
    q.Add("a.swf", "_level1", 0x10041, nullptr);
    q.Add("http://other.org/v", nullptr, 0x80, target);                     // refused
    q.Add("b.txt", nullptr, 0, nullptr);                                    // no window, no target
    q.Add(nullptr, "_blank", 0, target);                                    // no URL
    q.Add("https://cdn.example.com/v", nullptr, 0x82, target, "x=1");       // allowed
    // Three of the five requests carry the target, and each holds one reference while it waits.
    EXPECT_EQ(target->hardRefCount, before + 3);
    q.display.Take();
    q.p.DoURLRequests(0);
    // Only the first and last requests reach the display. Of 0x10041 it sees 0x41, so the high bit
    // stays behind, and the two spaces in the second text enclose an empty window name.
    const std::vector<std::string> want = {"GetURL a.swf _level1 0x41", "GetURL https://cdn.example.com/v  0x82 post x=1"};
    EXPECT_EQ(q.display.Take(), want);
    EXPECT_EQ(target->hardRefCount, before);
    EXPECT_EQ(q.p.firstURLRequest, nullptr);
    EXPECT_EQ(q.p.lastURLRequest, nullptr);
    // Discarded: nothing served, every target released.
    q.Add("a.swf", "_level1", 0, target);
    q.Add("c.swf", "_level2", 0, target);
    // The argument 1 empties the queue without serving it, yet the references must still be given
    // back.
    q.p.DoURLRequests(1);
    EXPECT_TRUE(q.display.Take().empty());
    EXPECT_EQ(target->hardRefCount, before);
}

}  // namespace
}  // namespace flash
