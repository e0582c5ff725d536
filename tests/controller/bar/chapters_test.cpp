// The controller's chapters: an ffmpeg movie's chapter track read through the movie's chapter
// list and compared with what ffprobe -show_chapters reports (names, times), the current
// chapter at each boundary, the menu's choice, names trimmed, the signature's notice, and a list
// longer than the 16-bit count.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/common/std_bar.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/bknumber.h"
#include "host/bedrock/bkstring.h"
#include "host/interfaces/moviecontroller_glue.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/test_data.h"

namespace {

using vistrel::test::ActionRecorder;
using vistrel::test::OpenStandardController;

StdPlayerInstance* RecordOf(ComponentInstance mc) {
    return static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
}

struct ProbedChapter {
    SInt64 startMs, endMs;
    std::string title;
};

// ffprobe -show_chapters -of compact, committed beside the movie.
std::vector<ProbedChapter> Probed(const std::string& path) {
    std::vector<ProbedChapter> out;
    std::ifstream in(path);
    std::string line;
    const std::regex re(R"(time_base=1/1000\|start=(\d+)\|.*\|end=(\d+)\|.*\|tag:title=(.*)$)");
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, re)) out.push_back({std::stoll(m[1]), std::stoll(m[2]), m[3]});
    }
    return out;
}

std::string Utf8(BKStringRef s) {
    char buf[1024];
    return s && BKStringGetCString(s, buf, sizeof buf, kBKStringEncodingUTF8) ? std::string(buf) : std::string();
}

BKStringRef Text(const char* s) {
    return BKStringCreateWithCString(kBKAllocatorDefault, s, kBKStringEncodingUTF8);
}

BKDictionaryRef Chapter(const char* name, SInt32 start, SInt32 end) {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
    BKStringRef kName = Text("Name"), kStart = Text("StartTime"), kEnd = Text("EndTime"), vName = Text(name);
    BKNumberRef vStart = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &start);
    BKNumberRef vEnd = BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt32Type, &end);
    BKDictionarySetValue(d, kName, vName);
    BKDictionarySetValue(d, kStart, vStart);
    BKDictionarySetValue(d, kEnd, vEnd);
    for (BKTypeRef o : {static_cast<BKTypeRef>(kName), static_cast<BKTypeRef>(kStart), static_cast<BKTypeRef>(kEnd),
                        static_cast<BKTypeRef>(vName), static_cast<BKTypeRef>(vStart), static_cast<BKTypeRef>(vEnd)})
        BKRelease(o);
    return d;
}

BKArrayRef ListOf(const std::vector<std::tuple<const char*, SInt32, SInt32>>& chapters) {
    BKMutableArrayRef a = BKArrayCreateMutable(kBKAllocatorDefault, 0);
    for (const auto& [name, start, end] : chapters) {
        BKDictionaryRef d = Chapter(name, start, end);
        BKArrayAppendValue(a, d);
        BKRelease(d);
    }
    return a;
}

class Chapters : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        r = RecordOf(mc);
    }
    void TearDown() override {
        CloseComponent(mc);
        if (movie) DisposeMovie(movie);
    }
    ComponentInstance mc = nullptr;
    StdPlayerInstance* r = nullptr;
    Movie movie = nullptr;
};

TEST_F(Chapters, FfmpegChaptersEqualFfprobe) {
    const std::vector<ProbedChapter> probed = Probed(TestDataPath("/text/chapters.txt"));
    ASSERT_EQ(3u, probed.size());
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/text/chapters.mov").c_str(), 0));
    ActionRecorder heard;
    heard.Attach(mc, kMCNotifyAfter);
    ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
    EXPECT_GE(heard.CountAfter(kMCActionChapterListChanged), 1);
    ASSERT_EQ(3, r->chapterCount);
    EXPECT_NE(0u, r->chapterSignature);
    EXPECT_GT(r->chapterPopUpWidth, 16);
    const VYTimeScale scale = GetMovieTimeScale(movie);
    BKArrayRef list = static_cast<BKArrayRef>(r->chapterArray);
    for (SInt16 c = 1; c <= 3; ++c) {
        SCOPED_TRACE(c);
        const ProbedChapter& p = probed[c - 1];
        auto* e = static_cast<BKDictionaryRef>(BKArrayGetValueAtIndex(list, c - 1));
        BKStringRef key = Text("Name");
        EXPECT_EQ(p.title, Utf8(static_cast<BKStringRef>(BKDictionaryGetValue(e, key))));
        BKRelease(key);
        EXPECT_EQ(p.startMs, getChapterStartTime(r, c - 1) * 1000 / scale);
        // Each boundary starts its chapter; the instant before it belongs to the one before.
        SetMovieTimeValue(movie, static_cast<TimeValue>(p.startMs * scale / 1000));
        EXPECT_EQ(c, getCurrentChapterNumber(r));
        if (c > 1) {
            SetMovieTimeValue(movie, static_cast<TimeValue>(p.startMs * scale / 1000 - 1));
            EXPECT_EQ(c - 1, getCurrentChapterNumber(r));
        }
    }
    // The ASCII name comes out byte for byte.
    Str255 name;
    ASSERT_EQ(kErrNone, getChapterName(r, name, 1));
    EXPECT_EQ(probed[0].title, std::string(reinterpret_cast<char*>(name + 1), name[0]));
    EXPECT_EQ(kErrParam, getChapterName(r, name, 4));
    EXPECT_EQ(0, name[0]);
    // A time beyond every chapter is the last one's.
    SetMovieTimeValue(movie, static_cast<TimeValue>(probed[2].endMs * scale / 1000));
    EXPECT_EQ(3, getCurrentChapterNumber(r));
    // The notice of a new current chapter carries its number.
    heard.heard.clear();
    SetMovieTimeValue(movie, 0);
    getCurrentChapterNumber(r);
    ASSERT_EQ(1, heard.CountAfter(kMCActionCurrentChapterChanged));
    // The menu's choice moves the movie to the chapter's start; 0 returns to the click time.
    r->chapterTime = 7;
    chapterSelected(r, 2);
    EXPECT_EQ(getChapterStartTime(r, 1), GetMovieTime(movie, nullptr));
    chapterSelected(r, 0);
    EXPECT_EQ(7, GetMovieTime(movie, nullptr));
    // Names to numbers; the property hands out a copy of the list.
    BKStringRef cafe = Text(probed[1].title.c_str());
    EXPECT_EQ(2, chapterNameToIndex(r, cafe));
    BKRelease(cafe);
    BKArrayRef copy = nullptr;
    ByteCount used = 0;
    ASSERT_EQ(kErrNone, VYGetComponentProperty(mc, FourCC("chap"), FourCC("clst"), sizeof copy, &copy, &used));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(3, BKArrayGetCount(copy));
    BKRelease(copy);
}

TEST_F(Chapters, NamesTrimmedAndTheSignaturesNotice) {
    ActionRecorder heard;
    heard.Attach(mc, kMCNotifyAfter);
    adoptChapterList(r, ListOf({{"One\r", 0, 100}, {"Two\n", 100, 200}, {"Three", 200, 300}}));
    ASSERT_EQ(3, r->chapterCount);
    struct Case {
        SInt16 chapter;
        const char* name;
    } cases[] = {{1, "One"}, {2, "Two"}, {3, "Three"}, {0, ""}};
    for (const Case& c : cases) {
        Str255 name;
        ASSERT_EQ(kErrNone, getChapterName(r, name, c.chapter));
        EXPECT_EQ(std::string(c.name), std::string(reinterpret_cast<char*>(name + 1), name[0]));
    }
    EXPECT_EQ(1, heard.CountAfter(kMCActionChapterListChanged));
    const UInt32 signature = r->chapterSignature;
    const SInt32 width = r->chapterPopUpWidth;
    // Only an end time changes: a new signature and the notice, the width the same.
    adoptChapterList(r, ListOf({{"One\r", 0, 100}, {"Two\n", 100, 250}, {"Three", 200, 300}}));
    EXPECT_NE(signature, r->chapterSignature);
    EXPECT_EQ(width, r->chapterPopUpWidth);
    EXPECT_EQ(2, heard.CountAfter(kMCActionChapterListChanged));
    // The same list again: no notice.
    adoptChapterList(r, ListOf({{"One\r", 0, 100}, {"Two\n", 100, 250}, {"Three", 200, 300}}));
    EXPECT_EQ(2, heard.CountAfter(kMCActionChapterListChanged));
    // None: count and width 0.
    adoptChapterList(r, nullptr);
    EXPECT_EQ(0, r->chapterCount);
    EXPECT_EQ(0, r->chapterPopUpWidth);
    EXPECT_EQ(0u, r->chapterSignature);
    Str255 name;
    EXPECT_EQ(kErrParam, getChapterName(r, name, 1));
}

TEST_F(Chapters, ListLongerThanTheSixteenBitCountIsClamped) {
    // 40000 chapters would wrap a 16-bit count negative, and every loop over them would stop.
    BKMutableArrayRef a = BKArrayCreateMutable(kBKAllocatorDefault, 0);
    BKDictionaryRef d = Chapter("C", 0, 10);
    for (int i = 0; i < 40000; ++i)
        BKArrayAppendValue(a, d);
    BKRelease(d);
    adoptChapterList(r, a);
    EXPECT_EQ(32767, r->chapterCount);
    EXPECT_GT(r->chapterPopUpWidth, 16);
    EXPECT_LE(r->chapterPopUpWidth, 32767);
    Str255 name;
    EXPECT_EQ(kErrNone, getChapterName(r, name, 32767));
    EXPECT_EQ(1, name[0]);
    // A time outside every chapter is the last one's: the last that the count reaches.
    r->currentTime = 50;
    EXPECT_EQ(32767, getCurrentChapterNumber(r));
}

}  // namespace
