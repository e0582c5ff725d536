// The allow-list's SHA-1 object against the published vectors and sha1sum, the list's look-ups,
// and the digest of a real movie's sample through its data handler against libcrypto's one shot
// over the same bytes of the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "flash/player/flash_allow_list.h"
#include "host/core/sha1.h"
#include "host/core/endian.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/net/net_policy.h"
#include "tests/support/loopback_server.h"
#include "host/movies/movies.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

// SHA-1 digests are checked here at three levels: the digest object alone, the look-ups in a table
// of allowed samples, and a hasher that feeds a media sample to the digest through its data
// handler. A hasher is made by HasherSetup, stepped with HasherExtractPartial until that returns
// true, and ended by HasherCleanup, which also writes the hex text. The expected values come from
// known digests, the sha1sum program or a separate SHA-1 over the same bytes. The installed
// allow-list is shared by the whole process, so the test that sets it empties it again.
std::string Hex(const uint8_t* d) {
    std::array<uint8_t, 20> a{};
    std::memcpy(a.data(), d, 20);
    return SHA1HexOf(a);
}

// Each piece is added by its own call, so the way a message is cut up is part of what is tested.
// The hex text is made before the object is freed, as the digest comes back as a pointer.
std::string DigestOf(const std::vector<std::string>& pieces) {
    VYFlashSHA1* s = VYFlashSHA1Alloc();
    for (const std::string& p : pieces) VYFlashSHA1AddData(s, p.data(), p.size());
    const std::string out = Hex(VYFlashSHA1Digest(s));
    VYFlashSHA1Free(s);
    return out;
}

TEST(FlashAllowList, SHA1ObjectGivesThePublishedDigests) {
    const std::string million(1000000, 'a');
    struct Case {
        std::vector<std::string> pieces;
        const char* digest;
    } cases[] = {
        {{"abc"}, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"}, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {{million}, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {{}, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const Case& c : cases) EXPECT_EQ(DigestOf(c.pieces), c.digest);
    // 63, 1 and 64 bytes equal 128 at once.
    std::string bytes;
    // As 7 is odd, the 128 values all differ modulo 256, so a lost or swapped byte changes the
    // digest.
    for (int i = 0; i < 128; ++i) bytes.push_back(static_cast<char>(i * 7 + 3));
    // SHA-1 works on 64-byte blocks: 63 bytes leave a block one short, the single byte completes
    // it, and the last 64 form a whole block.
    EXPECT_EQ(DigestOf({bytes.substr(0, 63), bytes.substr(63, 1), bytes.substr(64)}), DigestOf({bytes}));
    // Finished once: later data is ignored, the digest stays; Reinit starts over.
    VYFlashSHA1* s = VYFlashSHA1Alloc();
    VYFlashSHA1AddData(s, "abc", 3);
    const std::string first = Hex(VYFlashSHA1Digest(s));
    VYFlashSHA1AddData(s, "more", 4);
    uint8_t out[20];
    VYFlashSHA1GetDigest(s, out);
    EXPECT_EQ(Hex(out), first);
    VYFlashSHA1Reinit(s);
    EXPECT_EQ(Hex(VYFlashSHA1Digest(s)), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    VYFlashSHA1Free(s);
    EXPECT_EQ(sha1DigestLen(), 20);
}

TEST(FlashAllowList, FixtureDigestsEqualSha1sum) {
    REQUIRE_OR_SKIP(ProgramOnPath("sha1sum"), "no sha1sum on the PATH");
    for (const char* name : {"/flash/swf/av.swf", "/flash/display/background.swf", "/movies/avc_aac.mov"}) {
        const std::string path = TestDataPath(name);
        const std::vector<uint8_t> bytes = ReadBinaryFile(path);
        ASSERT_FALSE(bytes.empty()) << name;
        const ToolRun run = RunCommand("sha1sum " + path);
        ASSERT_EQ(run.status, 0) << name;
        // The program prints 40 hex digits and then the file name, so only the first 40 characters
        // are compared.
        EXPECT_EQ(DigestOf({std::string(bytes.begin(), bytes.end())}), run.out.substr(0, 40)) << name;
    }
}

TEST(FlashAllowList, LookUpsBySizeOffsetAndDigest) {
    FlashMediaWhitelistEntry t[4];
    // Entries 1 and 2 share size 20 and offset 8 and differ in the digest alone, which is the case
    // where a look-up has to go past its first match.
    const uint32_t sizes[4] = {10, 20, 20, 30}, offsets[4] = {5, 8, 8, 1};
    const char* digests[4] = {"0000000000000000000000000000000000000000", "1111111111111111111111111111111111111111",
                              "2222222222222222222222222222222222222222", "3333333333333333333333333333333333333333"};
    for (int i = 0; i < 4; ++i) {
        t[i].size = sizes[i];
        t[i].offset = offsets[i];
        // 41 bytes are the 40 digits and the terminating zero.
        std::memcpy(t[i].digest, digests[i], 41);
    }
    // The answer is the index of the first match, here 1, or -1 when there is none. The hash
    // look-up takes that index as its starting point.
    EXPECT_EQ(VerifySizeAndOffsetAgainstWhitelist(20, 8, t, 4), 1);
    EXPECT_EQ(VerifySizeAndOffsetAgainstWhitelist(20, 9, t, 4), -1);  // an equal size, another offset
    EXPECT_EQ(VerifyHashAgainstWhitelist(1, digests[2], t, 4), 1);   // the next entry of that size and offset
    EXPECT_EQ(VerifyHashAgainstWhitelist(1, digests[3], t, 4), 0);   // past them
    // A text that is only the beginning of a digest does not match.
    EXPECT_EQ(VerifyHashAgainstWhitelist(1, "22222", t, 4), 0);
    // Index 4 equals the count and so lies past the table; the answer is 0 even though the digest
    // is in entry 3.
    EXPECT_EQ(VerifyHashAgainstWhitelist(4, digests[3], t, 4), 0);
    // The installed table is what instances take; empty by default.
    FlashMediaWhitelistEntry* made = nullptr;
    int32_t count = -1;
    ASSERT_EQ(FlashMediaWhitelistCreate(&made, &count), kErrNone);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(VYFlashSetMediaAllowList(t, 4), kErrNone);
    ASSERT_EQ(FlashMediaWhitelistCreate(&made, &count), kErrNone);
    ASSERT_EQ(count, 4);
    EXPECT_STREQ(made[3].digest, digests[3]);
    // Each creation hands out an array of its own, which the caller frees with delete[].
    delete[] made;
    // A negative count is a parameter error, whereas a null table with count 0 is the valid way to
    // empty the list.
    EXPECT_EQ(VYFlashSetMediaAllowList(nullptr, -1), kErrParam);
    ASSERT_EQ(VYFlashSetMediaAllowList(nullptr, 0), kErrNone);
}

TEST(FlashAllowList, TheSampleIsDigestedThroughItsDataHandler) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    const std::string path = TestDataPath("/movies/avc_aac.mov");
    Movie movie = nullptr;
    ASSERT_EQ(VYNewMovieFromPath(&movie, path.c_str(), 0), kErrNone);
    // The sound track (the video's B-frames keep the 32-bit sample query away from it).
    Media media = GetTrackMedia(GetMovieIndTrack(movie, 2));
    uint32_t size = 0, offset = 0;
    const int32_t index = GetMediaSizeAndOffset(media, &size, &offset);
    ASSERT_EQ(index, 1);
    const std::vector<uint8_t> file = ReadBinaryFile(path);
    // The sum is made in 64 bits, since two 32-bit values could wrap round and pass the check
    // while the sample lay beyond the file's end.
    ASSERT_LE(uint64_t{offset} + size, file.size());
    ASSERT_GT(size, 0u);
    const std::string want = SHA1::Hex(file.data() + offset, size);
    FlashHasher* h = HasherSetup(media, size, offset, index);
    ASSERT_NE(h, nullptr);
    // For this local file a single step takes in the whole sample; the network tests below need
    // many.
    EXPECT_TRUE(HasherExtractPartial(h));
    char text[41];
    // Cleanup fills the 40 digits and the terminating zero and ends the hasher, so h must not be
    // used after it.
    HasherCleanup(h, text);
    EXPECT_EQ(std::string(text), want);
    // Another data reference index has no handler here; a hasher then is not made.
    EXPECT_EQ(HasherSetup(media, size, offset, 2), nullptr);
    DisposeMovie(movie);
}

// A sample served over the network: the digest takes what has arrived at each step and concludes
// only when every byte is in (a transfer that stalls halfway stays half digested).
struct NetworkSample {
    // The ASSERT macros cannot be used in a constructor, so failures here do not stop the test;
    // each test therefore checks hasher for null itself before stepping.
    NetworkSample(LoopbackServer& server, const std::string& path, uint32_t size) {
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(VYSetNetworkPolicy("127.0.0.1"), kErrNone);
        const std::string url = server.URL(path);
        // One byte more than the text, for the terminating zero that the copy below includes.
        ref = NewHandle(static_cast<Size>(url.size() + 1));
        std::memcpy(*ref, url.c_str(), url.size() + 1);
        movie = NewMovie(0);
        Media media = NewTrackMedia(NewMovieTrack(movie, 0, 0, 0), FourCC("flsh"), 600, ref, FourCC("url "));
        // A bare sample description, cleared so that unset fields are zero. Its fields are
        // big-endian: its own size, 36, at 0, the format at 4 and the data reference index at 14.
        // That index, 1, is what GetMediaSizeAndOffset returns below.
        description = NewHandleClear(36);
        StoreBE32(*description, 36);
        StoreBE32(*description + 4, FourCC("flsh"));
        StoreBE16(*description + 14, 1);
        EXPECT_EQ(AddMediaSampleReference(media, 0, size, 600, description, 1, 0, nullptr), kErrNone);
        uint32_t s = 0, offset = 0;
        EXPECT_EQ(GetMediaSizeAndOffset(media, &s, &offset), 1);
        EXPECT_EQ(s, size);
        hasher = HasherSetup(media, s, offset, 1);
    }
    ~NetworkSample() {
        // The hasher goes before the movie whose media it reads. A test that has already finished
        // its hasher sets the pointer to null first.
        HasherCleanup(hasher, nullptr);
        DisposeHandle(description);
        DisposeHandle(ref);
        DisposeMovie(movie);
        VYSetNetworkPolicy("");
    }
    // Steps until done or until the hasher holds `until` bytes (at most a minute).
    bool Step(uint32_t until) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            // True comes only from a finished digest. False means either that enough bytes are in
            // or that the minute is over, so a caller has to look at hashed to tell them apart.
            if (HasherExtractPartial(hasher)) return true;
            if (hasher->hashed >= until || std::chrono::steady_clock::now() > deadline) return false;
            // The pause gives the transfer time to bring more bytes instead of spinning on the
            // handler.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    Handle ref = nullptr, description = nullptr;
    Movie movie = nullptr;
    FlashHasher* hasher = nullptr;
};

TEST(FlashAllowList, ANetworkSampleIsDigestedAsItArrives) {
    LoopbackServer server;
    constexpr uint32_t kSize = 200000;
    {
        SCOPED_TRACE("slow");
        NetworkSample n(server, "/slow/200000/20000/20", kSize);
        ASSERT_NE(n.hasher, nullptr);
        // The sample has only kSize bytes, so kSize + 1 is never reached and Step can end early
        // only by finishing.
        EXPECT_TRUE(n.Step(kSize + 1));
        EXPECT_EQ(n.hasher->hashed, kSize);
        char text[41];
        HasherCleanup(n.hasher, text);
        // Without this the destructor would clean up the same hasher a second time.
        n.hasher = nullptr;
        const std::string body = LoopbackServer::Body(kSize);
        EXPECT_EQ(std::string(text), SHA1::Hex(body.data(), body.size()));
    }
    {
        SCOPED_TRACE("stalled halfway");
        NetworkSample n(server, "/stall/200000", kSize);
        ASSERT_NE(n.hasher, nullptr);
        EXPECT_FALSE(n.Step(kSize / 2));
        // Exactly 100000 bytes shows that Step stopped because half was in, not because its time
        // ran out.
        EXPECT_EQ(n.hasher->hashed, kSize / 2);
        // One more step finds no new bytes and must still not conclude; the destructor then cleans
        // up a hasher that never finished.
        EXPECT_FALSE(HasherExtractPartial(n.hasher));
    }
}

}  // namespace
