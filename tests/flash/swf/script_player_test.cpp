// The movie load: the header and frames loaded as data arrives in any pieces, against yaswfp's
// header fields and the ShowFrame ends of movies.txt; the header's error cases; the buffer that
// grows with the data and never moves; the dictionary, fonts and asset imports.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/player/recording_display.h"
#include "flash/swf/script_player.h"
#include "tests/flash/swf/movie_fixtures.h"

namespace flash {
namespace {

using testing::MovieBytes;
using testing::MovieTruth;
using testing::ReadMovieFile;

// Pushes the movie in the given piece sizes, checking frames loaded after every push.
void Feed(ScriptPlayer* m, const std::vector<uint8_t>& bytes, const MovieTruth& truth, const std::vector<long>& pieces,
          const std::string& how) {
    size_t at = 0;
    size_t i = 0;
    while (at < bytes.size()) {
        long n = pieces[i++ % pieces.size()];
        if (n > static_cast<long>(bytes.size() - at)) n = static_cast<long>(bytes.size() - at);
        m->PushDataBuf(bytes.data() + at, n);
        at += static_cast<size_t>(n);
        ASSERT_EQ(m->framesLoaded, truth.FramesLoadedAt(static_cast<long>(at))) << truth.name << " " << how << " at " << at;
    }
    EXPECT_EQ(m->errorState, 0) << truth.name << " " << how;
    ASSERT_EQ(m->gotHeader, 1) << truth.name << " " << how;
    EXPECT_EQ(m->scriptLength, static_cast<int32_t>(truth.length));
    EXPECT_EQ(m->frame.xmin, truth.xmin) << truth.name;
    EXPECT_EQ(m->frame.xmax, truth.xmax) << truth.name;
    EXPECT_EQ(m->frame.ymin, truth.ymin) << truth.name;
    EXPECT_EQ(m->frame.ymax, truth.ymax) << truth.name;
    EXPECT_EQ(m->frameRate, truth.rate << 8) << truth.name;
    EXPECT_EQ(m->frameCount, truth.count) << truth.name;
    EXPECT_EQ(m->frameDelay, truth.rate ? 65536000 / (truth.rate << 8) : 1000) << truth.name;
    EXPECT_EQ(m->framesLoaded, 16000);
}

TEST(FlashMovieLoad, FramesLoadedInAnyPiecesMatchTheFixtures) {
    const auto truths = testing::ReadMovieTruths();
    ASSERT_GE(truths.size(), 7u);
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    std::mt19937 rng(279);
    for (const MovieTruth& t : truths) {
        const auto bytes = ReadMovieFile(t.name);
        ASSERT_EQ(bytes.size(), t.length) << t.name;
        m->ClearScript();
        Feed(m, bytes, t, {static_cast<long>(bytes.size())}, "whole");
        m->ClearScript();
        Feed(m, bytes, t, {1}, "bytewise");
        for (int run = 0; run < 50; ++run) {
            std::vector<long> pieces;
            const int most = run % 2 ? 40 : 4096;
            for (int k = 0; k < 64; ++k) pieces.push_back(std::uniform_int_distribution<long>(1, most)(rng));
            m->ClearScript();
            Feed(m, bytes, t, pieces, "random run " + std::to_string(run));
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// A ShowFrame split between two pieces counts once its second byte is there.
TEST(FlashMovieLoad, SplitShowFrameCountsAfterItsSecondByte) {
    MovieBytes mb(2);
    mb.Tag(9, {1, 2, 3});
    const int32_t show = mb.Show();  // offset just past its header
    mb.Show();
    mb.End();
    const auto b = mb.Bytes();
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    m->PushDataBuf(b.data(), show - 1);
    EXPECT_EQ(m->framesLoaded, -1);
    m->PushDataBuf(b.data() + show - 1, 1);
    EXPECT_EQ(m->framesLoaded, 0);
}

struct HeaderCase {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t error;
    int32_t scriptLength;
};

TEST(FlashMovieLoad, HeaderCases) {
    const auto frames = ReadMovieFile("frames.swf");
    auto patched = [&](uint32_t length, const char* sig = "FWS", int version = 6) {
        std::vector<uint8_t> b = frames;
        std::memcpy(b.data(), sig, 3);
        b[3] = static_cast<uint8_t>(version);
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(length >> (8 * i));
        return b;
    };
    const HeaderCase cases[] = {
        {"compressed signature", patched(static_cast<uint32_t>(frames.size()), "CWS"), -1, -1},
        {"lower-case signature", patched(static_cast<uint32_t>(frames.size()), "fws"), -1, -1},
        {"length 7", patched(7), -1, -1},
        {"length 0", patched(0), -1, -1},
        {"4 GB claimed", patched(0xFFFFFFF0u), -2, -1},
        {"2 GB claimed", patched(0x80000000u), -2, -1},
        {"any version byte", patched(static_cast<uint32_t>(frames.size()), "FWS", 0xFF), 0,
         static_cast<int32_t>(frames.size())},
        {"length 8: a header and nothing", patched(8), 0, 8},
    };
    for (const HeaderCase& c : cases) {
        HeadlessPlayer p;
        ScriptPlayer* m = p.Level0();
        m->PushDataBuf(c.bytes.data(), static_cast<long>(c.bytes.size()));
        EXPECT_EQ(m->errorState, c.error) << c.what;
        EXPECT_EQ(m->scriptLength, c.scriptLength) << c.what;
        if (c.error) {
            EXPECT_EQ(m->data, nullptr) << c.what;
            // Nothing more is taken once the error is set; every frame step reports it.
            m->PushDataBuf(frames.data(), static_cast<long>(frames.size()));
            EXPECT_EQ(m->errorState, c.error) << c.what;
            EXPECT_EQ(m->DrawFrame(0, 0), c.error) << c.what;
            EXPECT_EQ(m->dataLength, 0) << c.what;
        }
    }
}

TEST(FlashMovieLoad, LengthShorterThanTheDataIgnoresTheRest) {
    const auto truths = testing::ReadMovieTruths();
    const MovieTruth& t = testing::TruthOf(truths, "frames.swf");
    auto b = ReadMovieFile("frames.swf");
    const uint32_t cut = static_cast<uint32_t>(t.showFrameEnds[3]);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(cut >> (8 * i));
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    m->PushDataBuf(b.data(), 100);
    EXPECT_EQ(m->framesLoaded, t.FramesLoadedAt(100));
    m->PushDataBuf(b.data() + 100, static_cast<long>(b.size() - 100));
    EXPECT_EQ(m->dataLength, static_cast<int32_t>(cut));
    EXPECT_EQ(m->framesLoaded, 16000);
    // The timeline plays the frames that are there and then waits for tags that never come.
    EXPECT_EQ(m->DrawFrame(3, 0), 0);
    EXPECT_EQ(m->currentFrame, 3);
    EXPECT_EQ(m->DrawFrame(4, 0), 1);
}

// A rectangle of 31-bit fields takes 17 bytes: from a 21-byte first piece the header is not read
// (its rate and frame count are not there yet); it is read, right, once its bytes are.
TEST(FlashMovieLoad, WideRectangleHeaderWaitsForItsBytes) {
    const auto truths = testing::ReadMovieTruths();
    const MovieTruth& t = testing::TruthOf(truths, "rect31.swf");
    const auto b = ReadMovieFile("rect31.swf");
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    m->PushDataBuf(b.data(), 21);
    EXPECT_EQ(m->gotHeader, 0);
    m->PushDataBuf(b.data() + 21, 7);  // 28 bytes: one short of the header
    EXPECT_EQ(m->gotHeader, 0);
    m->PushDataBuf(b.data() + 28, 1);
    ASSERT_EQ(m->gotHeader, 1);
    EXPECT_EQ(m->frame.xmin, t.xmin);
    EXPECT_EQ(m->frame.xmax, t.xmax);
    EXPECT_EQ(m->frame.ymin, t.ymin);
    EXPECT_EQ(m->frame.ymax, t.ymax);
    EXPECT_EQ(m->frameRate, t.rate << 8);
    EXPECT_EQ(m->frameCount, 3);
    EXPECT_EQ(m->startOfTags, 29);
}

// A movie claiming 1.5 GB holds only what has arrived (doubling); records pointing into the data
// stay valid as it grows.
TEST(FlashMovieLoad, BufferGrowsWithTheDataAndNeverMoves) {
    std::vector<uint8_t> head = {'F', 'W', 'S', 6};
    const uint32_t big = 1536u << 20;
    for (int i = 0; i < 4; ++i) head.push_back(static_cast<uint8_t>(big >> (8 * i)));
    MovieBytes mb(3);
    mb.Tag(43, testing::Text("start"));
    mb.Show();
    auto b = mb.Bytes();
    std::memcpy(b.data(), head.data(), 8);
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    m->PushDataBuf(b.data(), static_cast<long>(b.size()));
    ASSERT_EQ(m->errorState, 0);
    EXPECT_LE(m->BufferCapacity(), 64 * 1024);
    ASSERT_EQ(m->DrawFrame(0, 0), 0);
    const char* label = m->frameLabel;
    ASSERT_NE(label, nullptr);
    EXPECT_STREQ(label, "start");
    const uint8_t* base = m->data;
    // 3 MB of a tag the player skips, in 2,048-byte pieces.
    std::vector<uint8_t> piece(2048, 0xAB);
    long capacity = m->BufferCapacity();
    int growths = 0;
    for (int i = 0; i < 1536; ++i) {
        m->PushDataBuf(piece.data(), static_cast<long>(piece.size()));
        if (m->BufferCapacity() != capacity) {
            EXPECT_GE(m->BufferCapacity(), capacity * 2);
            capacity = m->BufferCapacity();
            ++growths;
        }
    }
    EXPECT_EQ(m->errorState, 0);
    EXPECT_EQ(m->data, base);
    EXPECT_STREQ(m->frameLabel, "start");
    EXPECT_GE(growths, 5);
    EXPECT_LE(m->BufferCapacity(), 8L << 20);
}

// The process's address space in kB (VmSize).
long AddressSpaceKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) return std::stol(line.substr(7));
    }
    return -1;
}

// Each movie's reservation (1 GB claimed here) goes with ClearScript and with the movie: 200
// leaked ones would be 200 GB of address space.
TEST(FlashMovieLoad, BufferReleasedWhenClearedAndDestroyed) {
    auto b = ReadMovieFile("frames.swf");
    const uint32_t claim = 1u << 30;
    for (int i = 0; i < 4; ++i) b[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(claim >> (8 * i));
    const long before = AddressSpaceKb();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 100; ++i) {
        HeadlessPlayer p;
        ScriptPlayer* m = p.Level0();
        m->PushDataBuf(b.data(), static_cast<long>(b.size()));
        ASSERT_EQ(m->errorState, 0);
        m->ClearScript();
        m->PushDataBuf(b.data(), static_cast<long>(b.size()));
        ScriptPlayer* other = p.OpenAssetPlayer(i);
        other->PushDataBuf(b.data(), static_cast<long>(b.size()));
    }
    EXPECT_LT(AddressSpaceKb() - before, 4L << 20);  // under 4 GB of growth, whatever the allocator maps
}

TEST(FlashMovieLoad, BufferThatCannotGrowIsOutOfMemory) {
    MovieBytes mb(1);
    mb.Tag(100, std::vector<uint8_t>(200000, 1));
    mb.Show();
    mb.End();
    const auto b = mb.Bytes();
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    m->PushDataBuf(b.data(), 1000);
    ASSERT_EQ(m->errorState, 0);
    EngineFailAllocation(1, true);
    m->PushDataBuf(b.data() + 1000, static_cast<long>(b.size() - 1000));
    EngineFailAllocation(0);
    EXPECT_EQ(m->errorState, -2);
    EXPECT_EQ(m->DrawFrame(0, 0), -2);
}

TEST(FlashMovieLoad, ZeroRateMovesAFrameASecond) {
    const auto b = ReadMovieFile("loop1.swf");
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    m->PushDataBuf(b.data(), static_cast<long>(b.size()));
    EXPECT_EQ(m->frameRate, 0);
    EXPECT_EQ(m->frameDelay, 1000);
}

TEST(FlashMovieLoad, ClearScriptReturnsToCollectingTheHeader) {
    const auto b = ReadMovieFile("frames.swf");
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    m->PushDataBuf(b.data(), static_cast<long>(b.size()));
    m->DrawFrame(2, 0);
    m->object->SetVariable("v", "1", 0);
    ASSERT_EQ(p.actionList.count, 2);
    m->ClearScript();
    EXPECT_EQ(p.actionList.count, 0);  // the queued blocks pointed into the movie's data
    EXPECT_EQ(m->data, nullptr);
    EXPECT_EQ(m->scriptLength, -1);
    EXPECT_EQ(m->framesLoaded, -1);
    EXPECT_EQ(m->currentFrame, -1);
    EXPECT_EQ(m->gotHeader, 0);
    EXPECT_EQ(m->rootObject, nullptr);
    EXPECT_EQ(m->object->FindVariable("v"), nullptr);
    m->PushDataBuf(b.data(), static_cast<long>(b.size()));
    EXPECT_EQ(m->framesLoaded, 16000);
}

// ---- The dictionary ----

TEST(FlashMovieDictionary, FirstDefinitionWinsAndFreeingAnUnknownIdDoesNothing) {
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    SCharacter* a = m->CreateCharacter(5);
    ASSERT_NE(a, nullptr);
    a->type = kVYCharKindShape;
    EXPECT_EQ(m->CreateCharacter(5), nullptr);
    EXPECT_EQ(m->FindCharacter(5), a);
    EXPECT_EQ(a->player, m);
    // 5 + 128 shares the bucket.
    SCharacter* b = m->CreateCharacter(133);
    ASSERT_NE(b, nullptr);
    m->FreeCharacter(static_cast<uint16_t>(99));
    EXPECT_EQ(m->FindCharacter(5), a);
    m->FreeCharacter(static_cast<uint16_t>(5));
    EXPECT_EQ(m->FindCharacter(5), nullptr);
    EXPECT_EQ(m->FindCharacter(133), b);
}

TEST(FlashMovieDictionary, FontsByStyleKey) {
    HeadlessPlayer p;
    ScriptPlayer* m = p.Level0();
    SCharacter* f = m->CreateCharacter(3);
    ASSERT_NE(f, nullptr);
    f->type = kVYCharKindFont;
    m->fonts.ownsKeys = 1;
    ASSERT_TRUE(m->fonts.InsertItem(CreateStr("\x23" "Arial"), f));
    EXPECT_EQ(m->FindFont("Arial", 0x03), f);
    EXPECT_EQ(m->FindFont("ARIAL", 0x07), f);  // 0x04 does not count
    EXPECT_EQ(m->FindFont("Arial", 0x01), nullptr);
    EXPECT_EQ(m->FindFont("Arial", 0x43), nullptr);
    EXPECT_EQ(m->FindFont(nullptr, 0), nullptr);
}

// An importer waits at its tag step for the library it imports from, then takes the exported
// characters as aliases; ids it already has and names the library lacks are passed over.
TEST(FlashMovieDictionary, ImportWaitsForItsLibraryThenResolves) {
    HeadlessPlayer p;
    RecordingDisplay d(&p);
    ScriptPlayer* lib = p.OpenAssetPlayer(p.LoadAssets("library.swf"));
    ASSERT_NE(lib, nullptr);
    const auto lb = ReadMovieFile("library.swf");
    lib->PushDataBuf(lb.data(), static_cast<long>(lb.size()));
    SCharacter* box = lib->CreateCharacter(1);
    ASSERT_NE(box, nullptr);
    lib->exports.InsertItem(const_cast<char*>("box"), box);

    ScriptPlayer* m = p.Level0();
    const auto ib = ReadMovieFile("importer.swf");
    m->PushDataBuf(ib.data(), static_cast<long>(ib.size()));
    // The ImportAssets tag's record (its row comes with the definitions): waiting on layer 0.
    SParser walk;
    walk.Attach(m->data, m->startOfTags, m->dataLength);
    ASSERT_EQ(walk.GetTag(m->dataLength), 57);
    m->position = walk.tagEnd;
    m->importLayer = 0;
    m->importRecord = m->data + walk.position;
    m->importEnd = m->data + walk.tagEnd;
    SCharacter* own = m->CreateCharacter(6);
    ASSERT_NE(own, nullptr);

    EXPECT_EQ(m->CheckAssetsLoaded(), 0);
    EXPECT_EQ(m->DoTag(), 1);
    EXPECT_EQ(m->position, walk.tagEnd);
    lib->SetDataComplete(1);
    EXPECT_EQ(lib->assetsReady, 1);
    // The library's own timeline queued nothing and placed nothing.
    EXPECT_EQ(p.actionList.count, 0);
    EXPECT_EQ(lib->DrawFrame(0, 1), 0);
    EXPECT_EQ(m->DoTag(), 0);
    EXPECT_EQ(m->importLayer, -1);
    EXPECT_EQ(m->FindCharacter(5), box);
    EXPECT_EQ(m->FindCharacter(6), own);
    EXPECT_EQ(p.actionList.count, 1);  // the DoAction after the import
}

TEST(FlashMovieDictionary, FailedLibraryNeverBecomesReady) {
    HeadlessPlayer p;
    ScriptPlayer* lib = p.OpenAssetPlayer(0);
    const auto lb = ReadMovieFile("library.swf");
    lib->PushDataBuf(lb.data(), static_cast<long>(lb.size()));
    lib->SetDataComplete(0);
    EXPECT_EQ(lib->assetsReady, 0);
    ScriptPlayer* m = p.Level0();
    m->importLayer = 0;
    EXPECT_EQ(m->CheckAssetsLoaded(), 0);
    EXPECT_EQ(m->DoTag(), 1);
}

// An import record cut short (names without a terminator) is read within its tag.
TEST(FlashMovieDictionary, ImportRecordReadWithinItsTag) {
    HeadlessPlayer p;
    ScriptPlayer* lib = p.OpenAssetPlayer(0);
    lib->assetsReady = 1;
    SCharacter* box = lib->CreateCharacter(1);
    lib->exports.InsertItem(const_cast<char*>("box"), box);
    MovieBytes mb(1);
    std::vector<uint8_t> body = testing::Text("lib.swf");
    body.insert(body.end(), {3, 0, 5, 0, 'b', 'o', 'x', 0, 6, 0, 'b', 'o', 'x'});  // the last name runs on
    const int32_t at = mb.Tag(57, body);
    mb.Tag(43, testing::Text("box"));  // what an unbounded read would run into
    mb.Show();
    mb.End();
    const auto b = mb.Bytes();
    ScriptPlayer* m = p.Level0();
    m->PushDataBuf(b.data(), static_cast<long>(b.size()));
    m->importLayer = 0;
    m->importRecord = m->data + at;
    m->importEnd = m->data + at + static_cast<int32_t>(body.size());
    m->ResolveAssets(lib);
    EXPECT_EQ(m->FindCharacter(5), box);
    EXPECT_EQ(m->FindCharacter(6), nullptr);
    EXPECT_EQ(m->importLayer, -1);
}

}  // namespace
}  // namespace flash
