// The network data handler against the loopback server (the policy allowing 127.0.0.1 only):
// bodies read back whole through GetData and ScheduleData, sizes known and arriving, failures and
// the end of the data, relative references, redirects, the limits, and which handler a URL finds.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/memory/memory.h"
#include "host/net/net_policy.h"
#include "host/net/url_transfer.h"
#include "tests/support/data_ref_extension_checks.h"
#include "tests/support/data_handlers.h"
#include "tests/support/loopback_server.h"

namespace {

constexpr const char* kNetHandlerName = "Network Data Handler";

// The name arrives as a length byte followed by the text. An empty handle has no length byte to
// read, so the size is tested first. The unsigned cast keeps lengths above 127 from turning
// negative.
std::string NameOf(Component c) {
    Handle name = NewHandle(0);
    ComponentDescription d{};
    GetComponentInfo(c, &d, name, nullptr, nullptr);
    std::string out = GetHandleSize(name) > 0 ? std::string(*name + 1, static_cast<unsigned char>(**name)) : "";
    DisposeHandle(name);
    return out;
}

// What one completion call received, and the thread it ran on.
struct Completion {
    Ptr to;
    VYStatus status;
    std::thread::id thread;
};

// refCon carries the address of the test's vector, which must outlive the pending reads. Nothing
// is locked here, so the handler has to call this on the test's own thread, which the recorded
// thread ID lets a test check.
void Record(Ptr to, RefConType refCon, VYStatus status) {
    reinterpret_cast<std::vector<Completion>*>(refCon)->push_back({to, status, std::this_thread::get_id()});
}

class NetDataHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a policy that names the server's address, opening is refused with
        // kErrPermission, so this comes before any load.
        ASSERT_EQ(kErrNone, VYSetNetworkPolicy("127.0.0.1"));
        dh_ = OpenBundleDataHandler(FourCC("url "), kNetHandlerName);
        ASSERT_NE(nullptr, dh_);
    }
    void TearDown() override {
        // The handler closes while the server is still running, since members are destroyed after
        // TearDown. The policy and the limits are not tied to a handler and would carry over into
        // the next test if left set.
        CloseComponent(dh_);
        VYSetNetworkPolicy(nullptr);
        VYSetURLTransferLimits(0, 0);
    }

    // Sets the reference to the server's path and opens it for reading.
    VYStatus Open(const std::string& path) {
        Handle ref = MakeURLDataRef(server_.URL(path));
        VYStatus err = DataHSetDataRef(dh_, ref);
        DisposeHandle(ref);
        // kErrNone here means that the load was started, not that the URL exists. A missing file
        // or a refused redirect shows up in the first read.
        if (!err) err = DataHOpenForRead(dh_);
        return err;
    }

    // Waits for the range and returns its status. The buffer is copied to out even when the read
    // fails, so out means something only after kErrNone. A null out skips the copy.
    VYStatus Read(SInt32 offset, SInt32 size, std::string* out) {
        Handle h = NewHandle(size);
        const VYStatus err = DataHGetData(dh_, h, 0, offset, size);
        if (out) *out = std::string(*h, static_cast<size_t>(size));
        DisposeHandle(h);
        return err;
    }

    LoopbackServer server_;
    DataHandler dh_ = nullptr;
};

TEST_F(NetDataHandlerTest, BodiesReadBackWholeThroughGetDataAndScheduleData) {
    // Covers an empty body, a single byte, a body smaller than one 64 KB piece, and 10 MB, which
    // makes 160 pieces.
    for (size_t size : {size_t{0}, size_t{1}, size_t{2048}, size_t{10} << 20}) {
        SCOPED_TRACE(size);
        const std::string path = "/bytes/" + std::to_string(size);
        // Comparing digests keeps a failure message to one short line, even for the 10 MB body.
        const std::string want = MD5::Hex(LoopbackServer::Body(size).data(), size);

        ASSERT_EQ(kErrNone, Open(path));
        std::string got;
        ASSERT_EQ(kErrNone, Read(0, static_cast<SInt32>(size), &got));
        EXPECT_EQ(want, MD5::Hex(got.data(), got.size()));
        SInt32 fileSize = -1;  // known once the answer's head has come (an empty read need not wait for it)
        const auto known = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls while the size is still unresolved; any other status ends the loop. If 20 seconds
        // pass without an answer, the comparison below fails and the test does not hang.
        while (DataHGetFileSize(dh_, &fileSize) == kErrCouldNotResolveDataRef && std::chrono::steady_clock::now() < known)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(static_cast<SInt32>(size), fileSize);
        ASSERT_EQ(kErrNone, DataHCloseForRead(dh_));

        // 64 KB scheduled reads, completed in order on this thread, during the call or at a task.
        ASSERT_EQ(kErrNone, Open(path));
        // Allocated at full size up front, because the pending reads hold addresses inside it and
        // resizing could move the bytes.
        std::string scheduled(size, '\0');
        std::vector<Completion> done;
        std::vector<Ptr> asked;
        // For the empty body the loop never runs: no read is asked for, no completion is expected,
        // and the digest is that of no data.
        for (size_t at = 0; at < size; at += 65536) {
            const SInt32 piece = static_cast<SInt32>(std::min<size_t>(65536, size - at));
            asked.push_back(scheduled.data() + at);
            // kErrNone means the read was accepted. Its outcome comes through Record, possibly
            // before this call returns.
            ASSERT_EQ(kErrNone, DataHScheduleData(dh_, scheduled.data() + at, static_cast<SInt32>(at), piece,
                                                  reinterpret_cast<RefConType>(&done), nullptr, Record));
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (done.size() < asked.size() && std::chrono::steady_clock::now() < deadline) {
            // Completions that did not run during the scheduling call run from here, so without
            // this call the loop could wait until its deadline.
            DataHTask(dh_);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // An assertion, because the loop below uses the same index for both vectors.
        ASSERT_EQ(asked.size(), done.size());
        for (size_t i = 0; i < done.size(); ++i) {
            EXPECT_EQ(asked[i], done[i].to);
            EXPECT_EQ(kErrNone, done[i].status);
            EXPECT_EQ(std::this_thread::get_id(), done[i].thread);
        }
        EXPECT_EQ(want, MD5::Hex(scheduled.data(), scheduled.size()));
        ASSERT_EQ(kErrNone, DataHCloseForRead(dh_));
    }
}

TEST_F(NetDataHandlerTest, FileSizeIsTheTotalOrUnknownUntilTheEnd) {
    // 3000 bytes in pieces of 1000, 200 ms apart, so the body is still arriving when its size is
    // asked for.
    ASSERT_EQ(kErrNone, Open("/slow/3000/1000/200"));
    SInt32 available = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Once some of the body has arrived, the head with its Content-Length must have arrived too,
    // and the size query below can expect an answer.
    while (available == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DataHGetAvailableFileSize(dh_, &available);
    }
    SInt32 size = -1;
    EXPECT_EQ(kErrNone, DataHGetFileSize(dh_, &size));  // Content-Length is known with the first bytes
    EXPECT_EQ(3000, size);

    ASSERT_EQ(kErrNone, Open("/nolength/3000"));
    SInt32 unknown = 0;
    // Until the body ends the size cannot be known (or it is, when the body has already ended).
    const VYStatus early = DataHGetFileSize(dh_, &unknown);
    EXPECT_TRUE(early == kErrCouldNotResolveDataRef || (early == kErrNone && unknown == 3000));
    ASSERT_EQ(kErrNone, Read(0, 3000, nullptr));
    std::string tail;
    // Byte 2999 exists and byte 3000 does not, but without a length the handler can tell that only
    // when the body ends.
    EXPECT_EQ(kErrEOF, Read(2999, 2, &tail));  // waits for the end: then the size is known
    EXPECT_EQ(kErrNone, DataHGetFileSize(dh_, &size));
    EXPECT_EQ(3000, size);
}

TEST_F(NetDataHandlerTest, AvailableSizeRisesDuringASlowBody) {
    ASSERT_EQ(kErrNone, Open("/slow/4000/500/40"));
    std::vector<SInt32> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    SInt32 available = 0;
    while (available < 4000 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(kErrNone, DataHGetAvailableFileSize(dh_, &available));
        // Stores a count only when it changes, so the list shows the steps in which the body
        // arrived.
        if (seen.empty() || seen.back() != available) seen.push_back(available);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(4000, available);
    // Sorted means that the available size never went down between two polls.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Eight pieces 40 ms apart: some count between none and all was seen.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](SInt32 v) { return v > 0 && v < 4000; }));
}

// One range of one URL, with the status that a direct read and a scheduled read must both give.
struct EndCase {
    const char* path;
    SInt32 offset, size;
    VYStatus status;
};

TEST_F(NetDataHandlerTest, FailuresAndTheEndOfTheData) {
    // /truncated/1000 delivers 500 bytes: 0+500 fits, while 400+200 would end at 600. For
    // /longer/1000 the range 990+11 would end at 1001, one byte past the announced length. At the
    // exact end, an empty read succeeds and a single byte does not.
    const EndCase cases[] = {
        {"/nothing-here", 0, 1, kErrFileNotFound},
        {"/truncated/1000", 0, 500, kErrNone},     // the half that came
        {"/truncated/1000", 400, 200, kErrEOF},    // the data ends inside the read
        {"/truncated/1000", 600, 10, kErrEOF},     // wholly past what came: the data ended there
        {"/longer/1000", 0, 1000, kErrNone},
        {"/longer/1000", 990, 11, kErrEOF},        // the body is what Content-Length says
        {"/bytes/100", 100, 1, kErrEOF},
        {"/bytes/100", 100, 0, kErrNone},
        {"/redirect/bytes/100", 0, 100, kErrNone},         // same host: followed
        {"/redirect-other/bytes/100", 0, 1, kErrPermission},  // another host: refused
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " @" + std::to_string(c.offset));
        // Opening succeeds for each row, the missing path and the refused redirect included; the
        // failure belongs to the read.
        ASSERT_EQ(kErrNone, Open(c.path));
        std::string got;
        EXPECT_EQ(c.status, Read(c.offset, c.size, &got));
        if (c.status == kErrNone) {
            // Depends on a shorter Body being the beginning of a longer one. For /truncated/1000
            // the 500 bytes received are compared with Body(500), although the server was sending
            // the body for 1000.
            EXPECT_TRUE(got == LoopbackServer::Body(static_cast<size_t>(c.offset + c.size)).substr(
                                   static_cast<size_t>(c.offset)));
        }
        // A scheduled read of the same gets the same status, on this thread.
        std::vector<Completion> done;
        // The extra byte keeps the buffer non-empty for the read of size 0.
        std::string buffer(static_cast<size_t>(c.size) + 1, '\0');
        // Scheduling is accepted even when the read is bound to fail; the error comes with the
        // completion.
        ASSERT_EQ(kErrNone, DataHScheduleData(dh_, buffer.data(), c.offset, c.size,
                                              reinterpret_cast<RefConType>(&done), nullptr, Record));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (done.empty() && std::chrono::steady_clock::now() < deadline) DataHTask(dh_);
        // Exactly one completion is due, for failed and empty reads too.
        ASSERT_EQ(1u, done.size());
        EXPECT_EQ(c.status, done[0].status);
        ASSERT_EQ(kErrNone, DataHCloseForRead(dh_));
    }
}

TEST_F(NetDataHandlerTest, TheLimitsEndALoad) {
    // The first value caps the size of a load at 1000 bytes; the second is the time limit.
    VYSetURLTransferLimits(1000, 300);
    // 800 bytes stay below the cap, so only the time limit can end this load.
    ASSERT_EQ(kErrNone, Open("/stall/800"));
    EXPECT_EQ(kErrNone, Read(0, 400, nullptr));
    EXPECT_EQ(kErrTimeout, Read(0, 800, nullptr));  // the rest never comes: the time limit ends the load
    EXPECT_EQ(kErrNone, Read(0, 400, nullptr));     // what came stays readable
    ASSERT_EQ(kErrNone, Open("/bytes/5000"));
    // The body of 5000 bytes exceeds the cap of 1000, and the range asked for starts beyond it.
    EXPECT_EQ(kErrMemFull, Read(2000, 10, nullptr));  // over the cap
}

TEST_F(NetDataHandlerTest, RelativeReferencesResolveAgainstAnHTTPAnchor) {
    struct AnchorCase {
        std::string anchor, ref, absolute;  // absolute empty: -2000
    };
    const std::string base = server_.URL("");
    // "../bytes/5" climbs out of /movies/, a leading slash replaces the whole path, and a full
    // http URL ignores the anchor. A file anchor, an empty anchor, and a file reference under an
    // HTTP anchor are all refused.
    const AnchorCase cases[] = {
        {base + "/movies/a.mov", "b.mov", base + "/movies/b.mov"},
        {base + "/movies/a.mov", "../bytes/5", base + "/bytes/5"},
        {base + "/movies/a.mov", "/x/y.mov?q=1", base + "/x/y.mov?q=1"},
        {base + "/movies/a.mov", "http://127.0.0.1:1/z", "http://127.0.0.1:1/z"},
        {"file:///tmp/a.mov", "b.mov", ""},
        {"", "b.mov", ""},
        {base + "/a.mov", "file:///etc/passwd", ""},
    };
    for (const AnchorCase& c : cases) {
        SCOPED_TRACE(c.anchor + " + " + c.ref);
        Handle anchor = MakeURLDataRef(c.anchor);
        Handle ref = MakeURLDataRef(c.ref);
        // Both handles are disposed right after the call, so the handler must keep the resolved
        // URL itself.
        const VYStatus err = DataHSetDataRefWithAnchor(dh_, anchor, FourCC("url "), ref);
        DisposeHandle(anchor);
        DisposeHandle(ref);
        if (c.absolute.empty()) {
            EXPECT_EQ(kErrCouldNotResolveDataRef, err);
            // A refused pair leaves no resolved URL to compare.
            continue;
        }
        ASSERT_EQ(kErrNone, err);
        Handle out = nullptr;
        ASSERT_EQ(kErrNone, DataHGetDataRefAsType(dh_, FourCC("url "), &out));
        // Reads the handle as C text, which relies on the URL in it ending with a zero byte.
        EXPECT_EQ(c.absolute, std::string(*out));
        DisposeHandle(out);
    }
    // The resolved reference reads.
    Handle anchor = MakeURLDataRef(base + "/movies/a.mov");
    Handle ref = MakeURLDataRef("../bytes/5");
    ASSERT_EQ(kErrNone, DataHSetDataRefWithAnchor(dh_, anchor, FourCC("url "), ref));
    DisposeHandle(anchor);
    DisposeHandle(ref);
    ASSERT_EQ(kErrNone, DataHOpenForRead(dh_));
    std::string got;
    EXPECT_EQ(kErrNone, Read(0, 5, &got));
    EXPECT_TRUE(got == LoopbackServer::Body(5));
}

// A network URL's extension atoms are answered as the reference carried them.
TEST_F(NetDataHandlerTest, ExtensionsAfterTheURLText) {
    ExpectURLDataRefExtensions(dh_, server_.URL("/clip.mp4"));
}

TEST_F(NetDataHandlerTest, NetworkURLsFindThisHandlerOnlyUnderThePolicy) {
    // The two null pointers differ in meaning: a null policy turns the network off, while a null
    // handler means that the lookup must find none.
    struct LookupCase {
        const char* policy;
        std::string url;
        const char* handler;  // null: none
    };
    const LookupCase cases[] = {
        {"127.0.0.1", server_.URL("/bytes/1"), kNetHandlerName},
        {"127.0.0.1", "https://127.0.0.1/x", kNetHandlerName},
        {"127.0.0.1", "ftp://127.0.0.1/x", kNetHandlerName},
        {"127.0.0.1", "http://127.0.0.2/x", nullptr},
        {nullptr, server_.URL("/bytes/1"), nullptr},
        {"all", "gopher://127.0.0.1/x", nullptr},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.url);
        // Replaces the policy from SetUp for each row, and has to come before the lookup that
        // depends on it.
        ASSERT_EQ(kErrNone, VYSetNetworkPolicy(c.policy));
        Handle ref = MakeURLDataRef(c.url);
        const Component found = GetDataHandler(ref, FourCC("url "), kDataHCanRead);
        DisposeHandle(ref);
        if (!c.handler) {
            EXPECT_EQ(nullptr, found);
        } else {
            // Stops the test here if nothing was found, because NameOf needs a real component.
            ASSERT_NE(nullptr, found);
            EXPECT_EQ(c.handler, NameOf(found));
        }
    }
    // A handler set before the policy turned off does not load.
    ASSERT_EQ(kErrNone, VYSetNetworkPolicy("127.0.0.1"));
    Handle ref = MakeURLDataRef(server_.URL("/bytes/1"));
    ASSERT_EQ(kErrNone, DataHSetDataRef(dh_, ref));
    DisposeHandle(ref);
    VYSetNetworkPolicy(nullptr);
    // Counted just before opening. An unchanged count afterwards shows that the load was refused
    // before any request reached the server.
    const size_t before = server_.Requests();
    EXPECT_EQ(kErrPermission, DataHOpenForRead(dh_));
    EXPECT_EQ(before, server_.Requests());
}

}  // namespace
