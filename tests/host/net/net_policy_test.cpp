// The network policy: what it allows for each list, which schemes reach the network at all, how
// URLs are read, and URLs made safe for logs.
#include <gtest/gtest.h>

#include <string>

#include "host/net/net_policy.h"

namespace {

class NetPolicyTest : public ::testing::Test {
protected:
    void TearDown() override { VYSetNetworkPolicy(nullptr); }
};

struct PolicyCase {
    const char* list;  // null: off
    const char* url;
    VYStatus status;
};

TEST_F(NetPolicyTest, EachListAllowsOnlyItsHostsAndPorts) {
    const PolicyCase cases[] = {
        // Off: everything refused.
        {nullptr, "http://127.0.0.1:8080/a", kErrPermission},
        {"", "https://example.com/", kErrPermission},
        // One host, every port.
        {"127.0.0.1", "http://127.0.0.1:8080/a", kErrNone},
        {"127.0.0.1", "http://127.0.0.1/a", kErrNone},
        {"127.0.0.1", "http://127.0.0.2/a", kErrPermission},
        {"127.0.0.1", "http://localhost/a", kErrPermission},
        // A port.
        {"127.0.0.1:8080", "http://127.0.0.1:8080/a", kErrNone},
        {"127.0.0.1:8080", "http://127.0.0.1:8081/a", kErrPermission},
        {"127.0.0.1:80", "http://127.0.0.1/a", kErrNone},    // the scheme's own port
        {"127.0.0.1:80", "https://127.0.0.1/a", kErrPermission},  // 443
        // Names compare without case; lists; IPv6 literals.
        {"Example.COM", "http://example.com/", kErrNone},
        {"a.test,127.0.0.1:99", "ftp://127.0.0.1:99/f", kErrNone},
        {"a.test,127.0.0.1:99", "ftp://127.0.0.1/f", kErrPermission},
        {"[::1]:8080", "http://[::1]:8080/", kErrNone},
        {"all", "https://anywhere.test:1234/x", kErrNone},
        // Credentials do not change the host judged.
        {"127.0.0.1", "http://user:pw@127.0.0.1/a", kErrNone},
        {"127.0.0.1", "http://127.0.0.1@evil.test/a", kErrPermission},
        // Only http, https and ftp are network URLs.
        {"all", "file:///etc/passwd", kErrParam},
        {"all", "gopher://127.0.0.1/", kErrParam},
        {"all", "data:,x", kErrParam},
        {"all", "movie.mov", kErrParam},
        {"all", "//127.0.0.1/x", kErrParam},
        // Malformed.
        {"all", "http:///x", kErrParam},
        {"all", "http://127.0.0.1:0/", kErrParam},
        {"all", "http://127.0.0.1:65536/", kErrParam},
        {"all", "http://127.0.0.1/a b", kErrParam},
        {"all", "http://127.0.0.1/a\r\nHost: x", kErrParam},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(std::string(c.list ? c.list : "(off)") + " " + c.url);
        ASSERT_EQ(kErrNone, VYSetNetworkPolicy(c.list));
        EXPECT_EQ(c.status, VYNetworkPolicyCheckURL(c.url));
    }
}

TEST_F(NetPolicyTest, BadListsAreRefusedAndLeaveThePolicyAsItWas) {
    ASSERT_EQ(kErrNone, VYSetNetworkPolicy("127.0.0.1"));
    for (const char* bad : {"127.0.0.1:", "host:70000", ",", "a,,b", "[::1", "a b", "host:8x"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(kErrParam, VYSetNetworkPolicy(bad));
        EXPECT_TRUE(VYNetworkPolicyIsOn());
        EXPECT_EQ(kErrNone, VYNetworkPolicyCheckHost("127.0.0.1", 1));
    }
    ASSERT_EQ(kErrNone, VYSetNetworkPolicy(nullptr));
    EXPECT_FALSE(VYNetworkPolicyIsOn());
}

TEST_F(NetPolicyTest, URLsInLogsLoseCredentialsAndQueries) {
    EXPECT_EQ("http://...@host:81/path", VYNetworkURLForLog("http://user:secret@host:81/path"));
    EXPECT_EQ("https://host/p...", VYNetworkURLForLog("https://host/p?token=secret#frag"));
    EXPECT_EQ("http://host/a?b", VYNetworkURLForLog("http://host/a\nb"));  // no line breaks in a log
}

}  // namespace
