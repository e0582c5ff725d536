// The text source: samples handed out unchanged with their descriptions and display durations, the
// answer before the track's first text, the description seed of sync samples, the end of the range,
// the track's size, layer, matrix and language, and ffmpeg's chapter track against ffprobe's chapters.
#include "export/sources/source_text.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/core/timerecord.h"
#include "host/core/md5.h"
#include "host/movies/movie_file.h"
#include "tests/export/sources/source_fixtures.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"

namespace {

using namespace source_fixtures;

// Property callback that refuses whatever it is asked and leaves the output untouched, so no value
// the record ends up with can come from the caller.
VYStatus NoDefault(void*, SourcePropertyProc, void*, OSType, void*) {
    return kErrParam;
}

// Two scales meet in these tests: the movie counts 600 units a second, the record and its requests
// 1000. The texts therefore start at movie times 1200, 1500 and 1800, which are 2000, 2500 and
// 3000 in requests.
class SourceText : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp skips the test body, but gtest still calls TearDown, which then
        // sees the null initialisers of the members not yet set.
        ASSERT_EQ(kErrNone, VistrelInitialize());
        // One file per test and process: ctest runs the tests side by side.
        path = testing::TempDir() + "source_text_" + testing::UnitTest::GetInstance()->current_test_info()->name() +
               "_" + std::to_string(getpid()) + ".mov";
        // 2 s of nothing, then three texts of 0.5 s at the movie's scale of 600.
        movie = WriteTextMovie(path, {{"Hello", 300}, {"World", 300}, {"!", 300}}, 1200, &text, &storage);
        ASSERT_EQ(kErrNone, SMGetDataRefCreate(FourCC("text"), movie, text, nullptr, NoDefault, &record));
        ASSERT_EQ(kErrNone, SMGetDataRefSetupBufferAndDescription(record));
        // The range is given in movie time: 1200 + 3 * 300 = 2100 units, or 3.5 s, the empty start
        // included.
        ASSERT_EQ(kErrNone, SMGetDataRefSetupTime(record, 0, GetMovieDuration(movie)));
        // A last argument of 1000 makes 1000 the record's scale. The ffprobe tests below pass 0
        // there and get the media's own scale.
        ASSERT_EQ(kErrNone, SMGetDataRefUpdateTimeScale(record, 600, 0, 1000));
    }
    void TearDown() override {
        // The record was made over the movie and its track, so it goes first; the storage is
        // closed after the movie, and the file is removed last.
        SMGetDataRefDispose(record);
        DisposeMovie(movie);
        CloseMovieStorage(storage);
        std::remove(path.c_str());
    }
    // The request starts out zeroed, so a null dataPtr afterwards means that nothing was
    // delivered. The seed is the one from the previous answer, or 0 when there was none.
    static SourceDataRequest Request(TimeValue time, SInt32 seed = 0) {
        SourceDataRequest request{};
        request.recordSize = kSourceDataRequestShortSize;
        request.sourceTimeScale = 1000;
        request.requestedTime = time;
        request.descriptionSeed = seed;
        return request;
    }
    std::string path;
    Movie movie = nullptr;
    Track text = nullptr;
    // Opened along with the movie by WriteTextMovie but closed separately, after DisposeMovie. The
    // track has no clean-up call of its own.
    DataHandler storage = nullptr;
    SMGetDataRef* record = nullptr;
};

TEST_F(SourceText, BeforeTheFirstText) {
    EXPECT_EQ(1000, record->timeScale);
    SourceDataRequest request = Request(0);
    // The error comes with an answer: requestedTime is overwritten with the start of the first
    // text, 1200 * 1000 / 600 = 2000, which is where the next test begins to ask.
    EXPECT_EQ(kErrNoTextBeforeOffset, textGetData(record, &request));
    EXPECT_EQ(2000, request.requestedTime);  // the offset in the record's scale
    EXPECT_EQ(1200, request.actualTime);     // and as the movie gives it
    EXPECT_EQ(nullptr, request.dataPtr);
}

TEST_F(SourceText, SamplesSeedsDurationsAndTheEnd) {
    struct Expected {
        TimeValue time;
        std::string text;
        TimeValue duration;
    } expected[] = {{2000, "Hello", 500}, {2500, "World", 500}, {3000, "!", 500}};
    // Starting at 7 shows that the answer counts on from the seed passed in; the three samples
    // give 8, 9 and 10. A fixed seed would fail here.
    SInt32 seed = 7;
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.text);
        SourceDataRequest request = Request(e.time, seed);
        ASSERT_EQ(kErrNone, textGetData(record, &request));
        EXPECT_EQ(e.time, request.actualTime);
        // A text sample is a 16-bit big-endian length followed by the characters, so "Hello" takes
        // 7 bytes. The check is fatal because the next two lines read that many bytes.
        ASSERT_EQ(e.text.size() + 2, request.dataSize);
        EXPECT_EQ(e.text.size(), LoadBE16(request.dataPtr));
        EXPECT_EQ(e.text, std::string(reinterpret_cast<const char*>(request.dataPtr) + 2, e.text.size()));
        EXPECT_EQ(FourCC("text"), request.descriptionType);
        // The description is a handle, hence the dereference. A sample description starts with a
        // 32-bit size, and its format code follows at byte 4.
        EXPECT_EQ(FourCC("text"), LoadBE32(*request.description + 4));
        EXPECT_EQ(seed + 1, request.descriptionSeed);  // every text sample is a sync sample
        EXPECT_EQ(1u, request.actualSampleCount);
        EXPECT_EQ(e.duration, request.durationPerSample);
        // Handing the seed back is what makes the next expected value one higher.
        seed = request.descriptionSeed;
    }
    // Inside a sample: its start is not where the request is, the rest of its time is.
    SourceDataRequest inside = Request(2700, seed);
    ASSERT_EQ(kErrNone, textGetData(record, &inside));
    // 2700 is 200 units into "World", which runs from 2500 to 3000, so 300 remain.
    EXPECT_EQ(300, inside.durationPerSample);
    // The end is exclusive: 3000 + 500 = 3500 is the first time outside the range.
    SourceDataRequest end = Request(3500);
    EXPECT_EQ(kErrEOF, textGetData(record, &end));
}

// A range ending inside a text: its duration stops at the range's end.
TEST_F(SourceText, ARangeEndingInsideATextCutsItsDuration) {
    ASSERT_EQ(kErrNone, SMGetDataRefSetupTime(record, 0, 1650));  // movie time: a quarter second into "World"
    // Same order as in SetUp, range first and scale second. The range now ends at 1650 * 1000 /
    // 600 = 2750 in request units.
    ASSERT_EQ(kErrNone, SMGetDataRefUpdateTimeScale(record, 600, 0, 1000));
    SourceDataRequest request = Request(2000);
    ASSERT_EQ(kErrNone, textGetData(record, &request));
    EXPECT_EQ(500, request.durationPerSample);  // "Hello" ends before the range does
    request = Request(2500);
    ASSERT_EQ(kErrNone, textGetData(record, &request));
    // "World" would last until 3000, but the range stops at 2750, which leaves 2750 - 2500 = 250.
    EXPECT_EQ(250, request.durationPerSample);
    request = Request(2700);
    ASSERT_EQ(kErrNone, textGetData(record, &request));
    // With the full range 300 units would be left here; the range's end comes first, so it is 2750
    // - 2700 = 50.
    EXPECT_EQ(50, request.durationPerSample);
    // The movie still has "World" at this time, yet the range's end decides and the answer is the
    // end of the data.
    request = Request(2750);
    EXPECT_EQ(kErrEOF, textGetData(record, &request));
}

TEST_F(SourceText, Properties) {
    // The getter writes through the pointer in the property's own type, so the variable must match
    // it: Fixed for the sizes, SInt16 for layer and language, TimeRecord for the duration. Fixed
    // is 16.16, hence the shifts below.
    Fixed width = 0, height = 0;
    ASSERT_EQ(kErrNone, textGetProperty(record, 1, FourCC("swid"), &width));
    ASSERT_EQ(kErrNone, textGetProperty(record, 1, FourCC("shgt"), &height));
    EXPECT_EQ(160 << 16, width);
    EXPECT_EQ(48 << 16, height);
    MatrixRecord matrix{};
    ASSERT_EQ(kErrNone, textGetProperty(record, 1, FourCC("tmtx"), &matrix));
    // The first two columns are 16.16 numbers and the third is 2.30, so 1.0 is 0x10000 in the
    // former and 0x40000000 in the latter.
    const MatrixRecord identity{{{0x10000, 0, 0}, {0, 0x10000, 0}, {0, 0, 0x40000000}}};
    EXPECT_EQ(0, std::memcmp(&identity, &matrix, sizeof(matrix)));
    // The layer is changed after the record was set up, so the getter has to report the track's
    // present state; a negative value also checks that the sign survives. The language below is
    // changed late in the same way.
    SetTrackLayer(text, -3);
    SInt16 layer = 0;
    ASSERT_EQ(kErrNone, textGetProperty(record, 1, FourCC("tlyr"), &layer));
    EXPECT_EQ(-3, layer);
    SetMediaLanguage(GetTrackMedia(text), 5);
    SInt16 language = 0;
    ASSERT_EQ(kErrNone, textGetProperty(record, 1, FourCC("tlng"), &language));
    EXPECT_EQ(5, language);
    TimeRecord range{};
    ASSERT_EQ(kErrNone, textGetProperty(record, 1, FourCC("dura"), &range));
    EXPECT_EQ(3500u, range.value.lo);  // 3.5 s at the record's scale
    EXPECT_EQ(1000, range.scale);
    UInt32 none = 0;
    EXPECT_EQ(kErrParam, textGetProperty(record, 1, FourCC("zzzz"), &none));
}

TEST(SourceTextFixture, SamplesAsFfprobeReportsThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ASSERT_EQ(kErrNone, VistrelInitialize());
    const std::string file = VISTREL_TEST_DATA "/text/timed_styled.mov";
    // Each packet prints as one line of four columns: start, duration, size and hash. The hash
    // carries its algorithm's name and a colon in front, which the parser cuts off.
    const ToolRun run = RunCommand("ffprobe -v error -select_streams s -show_entries packet=pts,duration,size,data_hash "
                                   "-show_data_hash md5 -of csv=p=0 " + ShellQuoted(file));
    struct Packet {
        long long pts, duration;
        UInt32 size;
        std::string md5;
    };
    std::vector<Packet> packets;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        std::string x;
        while (std::getline(fields, x, ',')) f.push_back(x);
        // Blank or incomplete lines are passed over here; the count check after the loop catches
        // the case where too little was read.
        if (f.size() == 4)
            packets.push_back({std::stoll(f[0]), std::stoll(f[1]), static_cast<UInt32>(std::stoul(f[2])),
                               f[3].substr(f[3].find(':') + 1)});
    }
    ASSERT_GE(packets.size(), 3u);
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, file.c_str(), kNewMovieActive));
    Track text = GetMovieIndTrackType(movie, 1, FourCC("text"));
    ASSERT_NE(nullptr, text);
    SMGetDataRef* record = nullptr;
    ASSERT_EQ(kErrNone, SMGetDataRefCreate(FourCC("text"), movie, text, nullptr, NoDefault, &record));
    ASSERT_EQ(kErrNone, SMGetDataRefSetupBufferAndDescription(record));
    ASSERT_EQ(kErrNone, SMGetDataRefSetupTime(record, 0, GetMovieDuration(movie)));
    ASSERT_EQ(kErrNone, SMGetDataRefUpdateTimeScale(record, GetMovieTimeScale(movie), 0, 0));
    // With both sides in the same unit, starts and durations are compared below without
    // conversion, so no rounding can hide a difference.
    ASSERT_EQ(1000000, record->timeScale);  // the media's, ffprobe's time base
    TimeValue t = 0;
    SInt32 seed = 0;
    size_t i = 0;
    for (; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        SourceDataRequest request{};
        request.recordSize = kSourceDataRequestShortSize;
        request.sourceTimeScale = record->timeScale;
        request.requestedTime = t;
        request.descriptionSeed = seed;
        // Each request starts where the previous sample ended. The start times from ffprobe thus
        // also check the sum of the durations returned so far.
        ASSERT_EQ(kErrNone, textGetData(record, &request));
        EXPECT_EQ(packets[i].pts, request.actualTime);
        EXPECT_EQ(packets[i].duration, request.durationPerSample);
        ASSERT_EQ(packets[i].size, request.dataSize);
        MD5 md5;
        md5.Update(request.dataPtr, request.dataSize);
        EXPECT_EQ(packets[i].md5, md5.FinalHex());
        seed = request.descriptionSeed;
        t += request.durationPerSample;
    }
    SourceDataRequest end{};
    end.recordSize = kSourceDataRequestShortSize;
    end.sourceTimeScale = record->timeScale;
    // After the last packet t is the sum of the durations, which must land on the end of the
    // range.
    end.requestedTime = t;
    EXPECT_EQ(kErrEOF, textGetData(record, &end));
    SMGetDataRefDispose(record);
    DisposeMovie(movie);
}

// ffmpeg's chapter track (the 'chap' reference of the video track, 'text' samples of a 16-bit length
// and UTF-8 title): one request per chapter, its start, duration and title as ffprobe lists them.
TEST(SourceTextFixture, ChaptersAsFfprobeListsThem) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    ASSERT_EQ(kErrNone, VistrelInitialize());
    const std::string file = VISTREL_TEST_DATA "/text/chapters.mov";
    const ToolRun run = RunCommand("ffprobe -v error -show_chapters -show_entries chapter=start,end:chapter_tags=title "
                                   "-of csv=p=0 " + ShellQuoted(file));
    struct Chapter {
        long long start, end;
        std::string title;
    };
    std::vector<Chapter> chapters;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        // The first two commas split the line and the rest is the title: "0,1000,Intro" gives 0,
        // 1000 and "Intro". With no first comma b becomes npos as well, so one check covers both
        // cases.
        const size_t a = line.find(','), b = a == std::string::npos ? a : line.find(',', a + 1);
        if (b == std::string::npos) continue;
        chapters.push_back({std::stoll(line.substr(0, a)), std::stoll(line.substr(a + 1, b - a - 1)), line.substr(b + 1)});
    }
    ASSERT_EQ(3u, chapters.size());
    Movie movie = nullptr;
    ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, file.c_str(), kNewMovieActive));
    Track video = GetMovieIndTrackType(movie, 1, FourCC("vide"));
    ASSERT_NE(nullptr, video);
    // The chapter track is reached through the video track's reference, so the test follows the
    // link a player would use instead of picking a text track by type.
    Track text = GetTrackReference(video, FourCC("chap"), 1);
    ASSERT_NE(nullptr, text);
    SMGetDataRef* record = nullptr;
    ASSERT_EQ(kErrNone, SMGetDataRefCreate(FourCC("text"), movie, text, nullptr, NoDefault, &record));
    ASSERT_EQ(kErrNone, SMGetDataRefSetupBufferAndDescription(record));
    ASSERT_EQ(kErrNone, SMGetDataRefSetupTime(record, 0, GetMovieDuration(movie)));
    ASSERT_EQ(kErrNone, SMGetDataRefUpdateTimeScale(record, GetMovieTimeScale(movie), 0, 0));
    ASSERT_EQ(1000, record->timeScale);  // the chapter media's, ffprobe's time base
    TimeValue t = 0;
    SInt32 seed = 0;
    for (size_t i = 0; i < chapters.size(); ++i) {
        SCOPED_TRACE(i);
        SourceDataRequest request{};
        request.recordSize = kSourceDataRequestShortSize;
        request.sourceTimeScale = record->timeScale;
        request.requestedTime = t;
        request.descriptionSeed = seed;
        ASSERT_EQ(kErrNone, textGetData(record, &request));
        EXPECT_EQ(chapters[i].start, request.actualTime);
        EXPECT_EQ(chapters[i].end - chapters[i].start, request.durationPerSample);
        // The length word must be there before it is read, and the title must fit in the sample
        // before it is copied.
        ASSERT_GE(request.dataSize, 2u);
        const UInt16 length = LoadBE16(reinterpret_cast<const UInt8*>(request.dataPtr));
        // Not an equality, since a sample may hold more bytes after the title; the length word
        // alone says where the title stops.
        ASSERT_LE(2u + length, request.dataSize);
        EXPECT_EQ(chapters[i].title, std::string(request.dataPtr + 2, length));
        seed = request.descriptionSeed;
        // The next request goes to this chapter's end, so the starts compared above match only if
        // the chapters follow one another without a gap.
        t += request.durationPerSample;
    }
    SourceDataRequest end{};
    end.recordSize = kSourceDataRequestShortSize;
    end.sourceTimeScale = record->timeScale;
    end.requestedTime = t;
    EXPECT_EQ(kErrEOF, textGetData(record, &end));
    SMGetDataRefDispose(record);
    DisposeMovie(movie);
}

}  // namespace
