// A movie's network references pass two checks: the movie's security policy (references leaving
// the movie are followed only when following is on) and the network policy (the host allowed).
// Both must allow before a handler loads anything.
#include <gtest/gtest.h>

#include <string>

#include "host/core/fourcc.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/datahandler_types.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/net/net_policy.h"
#include "tests/support/data_handlers.h"

namespace {

enum class MovieKind { kFile, kURL };

struct Case {
    MovieKind movie;
    bool follow;
    const char* network;  // the network policy, null: off
    const char* reference;
    bool usable;
};

TEST(NetMoviePolicyTest, BothPoliciesMustAllowANetworkReference) {
    ASSERT_NE(nullptr, OpenBundleDataHandler(FourCC("url "), nullptr));  // the bundle is up
    const char* own = "http://127.0.0.1:8080/m/own.mov";
    const Case cases[] = {
        // A movie from a file: a network reference leaves it.
        {MovieKind::kFile, false, nullptr, "http://127.0.0.1:8080/a.mov", false},
        {MovieKind::kFile, true, nullptr, "http://127.0.0.1:8080/a.mov", false},   // network off
        {MovieKind::kFile, false, "127.0.0.1", "http://127.0.0.1:8080/a.mov", false},  // not following
        {MovieKind::kFile, true, "127.0.0.1", "http://127.0.0.1:8080/a.mov", true},
        {MovieKind::kFile, true, "127.0.0.1:8080", "http://127.0.0.1:8081/a.mov", false},  // port
        {MovieKind::kFile, true, "127.0.0.1", "http://10.0.0.1/a.mov", false},  // another host
        {MovieKind::kFile, true, "all", "gopher://127.0.0.1/a", false},         // not a network scheme
        // A movie from a URL: its own URL is the movie; any other leaves it.
        {MovieKind::kURL, false, "127.0.0.1", own, true},
        {MovieKind::kURL, false, nullptr, own, false},  // network off: not even its own
        {MovieKind::kURL, false, "127.0.0.1", "http://127.0.0.1:8080/m/other.mov", false},
        {MovieKind::kURL, true, "127.0.0.1", "http://127.0.0.1:8080/m/other.mov", true},
        {MovieKind::kURL, true, "127.0.0.1", "https://127.0.0.2/x.mov", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.movie == MovieKind::kFile ? "file movie " : "URL movie ") +
                     (c.follow ? "following " : "") + (c.network ? c.network : "(off)") + " " + c.reference);
        VYSecurityPolicy policy = c.movie == MovieKind::kFile ? VYNewFileMovieSecurityPolicy("/tmp/movies/m.mov")
                                                              : VYNewURLMovieSecurityPolicy(own);
        ASSERT_NE(nullptr, policy);
        VYSecurityPolicySetFollowDataReferences(policy, c.follow);
        ASSERT_EQ(kErrNone, VYSetNetworkPolicy(c.network));
        Handle ref = MakeURLDataRef(c.reference);
        const bool movieAllows = VYSecurityPolicyCanUseDataRef(policy, ref, FourCC("url ")) == kErrNone;
        const bool handlerTakes = GetDataHandler(ref, FourCC("url "), kDataHCanRead) != nullptr;
        EXPECT_EQ(c.usable, movieAllows && handlerTakes);
        DisposeHandle(ref);
        VYReleaseSecurityPolicy(policy);
    }
    VYSetNetworkPolicy(nullptr);
}

TEST(NetMoviePolicyTest, RefusalsNameURLsWithoutTheirSecrets) {
    VYSecurityPolicy policy = VYNewURLMovieSecurityPolicy("http://127.0.0.1/own.mov");
    ASSERT_NE(nullptr, policy);
    Handle ref = MakeURLDataRef("http://user:secret@127.0.0.1/x.mov?token=hidden");
    std::string why;
    EXPECT_EQ(kErrPermission, VYSecurityPolicyExplainDataRef(policy, ref, FourCC("url "), &why));
    EXPECT_NE(std::string::npos, why.find("127.0.0.1/x.mov"));
    EXPECT_EQ(std::string::npos, why.find("secret"));
    EXPECT_EQ(std::string::npos, why.find("hidden"));
    DisposeHandle(ref);
    VYReleaseSecurityPolicy(policy);
}

}  // namespace
