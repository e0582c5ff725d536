// The export walk over ffmpeg's timed text made from an .srt (tests/data/text_export/timed.*): the
// texts and stamps of the descriptor output are the .srt's (absolute and relative), text-only
// output is the texts joined by CR, and the handle output the same.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "bundle/bundle.h"
#include "export/formats/text/spit_text_common.h"
#include "host/core/fourcc.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"

using namespace spit_text;

namespace {

// The write callback of a TextSink, whose context is the std::string that collects the output. It
// appends by length, so zero bytes would survive, and it reports success on every call.
VYStatus Append(void* context, const void* bytes, size_t size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(bytes), size);
    return kErrNone;
}

// Gives null on any failure instead of asserting, because gtest's ASSERT macros need a function
// returning void; SetUp turns the null into a failure. The data reference is disposed of before
// the error is looked at, so both outcomes release it.
Movie OpenTimed() {
    if (VistrelInitialize() != kErrNone) return nullptr;
    Handle ref = nullptr;
    if (VYNewFileURLDataRef(VISTREL_TEST_DATA "/text_export/timed.mp4", &ref) != kErrNone) return nullptr;
    Movie movie = nullptr;
    SInt16 id = 0;
    const VYStatus err = NewMovieFromDataRef(&movie, 0, &id, ref, FourCC("url "));
    DisposeHandle(ref);
    return err == kErrNone ? movie : nullptr;
}

// CR ends a line rather than separating two, so a final CR adds no empty line, while empty lines
// in the middle are kept: "a", CR, CR, "b", CR gives "a", "" and "b". The empty samples of the
// timed movie depend on that. Text after the last CR still counts as a line.
std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> lines;
    size_t pos = 0;
    for (size_t cr; (cr = s.find('\r', pos)) != std::string::npos; pos = cr + 1) lines.push_back(s.substr(pos, cr - pos));
    if (pos < s.size()) lines.push_back(s.substr(pos));
    return lines;
}

// Answers every font number with the same name, so the exported descriptors do not depend on the
// fonts of the machine.
std::string Name(int16_t) { return "Sans"; }

// Opens the timed movie for each test and exports it through a sink. The tests pass their own
// SpitTextState, which carries the mode in and the walk's results out.
struct TimedMovie : ::testing::Test {
    void SetUp() override {
        movie = OpenTimed();
        ASSERT_NE(movie, nullptr);
    }
    void TearDown() override { DisposeMovie(movie); }
    // The export of the whole movie in `st`'s mode, as file output.
    std::string Export(SpitTextState& st, VYStatus* status) {
        // The null handle together with a sink selects file output. The walk writes into st, so a
        // caller can read values such as timeFraction from it afterwards.
        std::string out;
        TextSink sink{Append, &out};
        st.fontName = Name;
        *status = SpitTextCommon(&st, nullptr, &sink, movie, nullptr, 0, static_cast<TimeValue>(GetMovieDuration(movie)));
        return out;
    }
    Movie movie = nullptr;
};

// The samples ffmpeg wrote: the three cues of timed.srt with empty samples in the gaps before them.
const char* const kTexts[] = {"", "First line", "", "Second cue", "", "The end"};

}  // namespace

TEST_F(TimedMovie, DescriptorLinesAndStampsAreTheSrts) {
    // Cue ends of timed.srt (and the gaps' ends), in thousandths.
    const char* const absolute[] = {"[00:00:01.000]", "[00:00:03.000]", "[00:00:03.500]",
                                    "[00:00:05.000]", "[00:00:06.000]", "[00:00:07.250]"};
    // Each entry is the difference between neighbouring absolute stamps: the third is 3.500 -
    // 3.000 = 0.500 and the last is 7.250 - 6.000 = 1.250.
    const char* const relative[] = {"[00:00:01.000]", "[00:00:02.000]", "[00:00:00.500]",
                                    "[00:00:01.500]", "[00:00:01.000]", "[00:00:01.250]"};
    for (bool rel : {false, true}) {
        SpitTextState st;
        st.relativeTime = rel;
        // With a fraction of 1000 the part after the point counts thousandths. The value set here
        // is kept and must appear in the header line.
        st.timeFraction = 1000;
        VYStatus status = kErrNone;
        const std::vector<std::string> lines = Lines(Export(st, &status));
        ASSERT_EQ(status, kErrNone);
        // The header line, an opening stamp, then a text line and a stamp for each of the six
        // samples: 14 lines. The indexes below rest on this count, so it is asserted.
        ASSERT_EQ(lines.size(), 2u + 2 * 6) << rel;
        // Searching backwards from position 0 can only match at the start, so this tests for a
        // prefix.
        EXPECT_EQ(lines[0].rfind("{" + GetEatSpitTextString(kDescHeader, false) + "}", 0), 0u);
        EXPECT_NE(lines[0].find("{" + GetEatSpitTextString(kDescTimeScale, false) + ":1000}"), std::string::npos);
        EXPECT_NE(lines[0].find(GetEatSpitTextString(rel ? kDescRelative : kDescAbsolute, false)), std::string::npos);
        // The opening stamp is zero in both modes, as nothing comes before it to be relative to.
        EXPECT_EQ(lines[1], "[00:00:00.000]");
        for (int i = 0; i < 6; ++i) {
            // A sample's line: its text after any descriptors.
            const std::string& text = lines[2 + 2 * i];
            // Cutting after the last closing brace works because none of the expected texts
            // contains one. An empty sample leaves either an empty line or descriptors alone, and
            // both reduce to an empty text.
            const size_t close = text.rfind('}');
            EXPECT_EQ(close == std::string::npos ? text : text.substr(close + 1), kTexts[i]) << i;
            EXPECT_EQ(lines[3 + 2 * i], rel ? relative[i] : absolute[i]) << i;
        }
    }
}

TEST_F(TimedMovie, TextOnlyAndHandleOutputAreTheTextsJoinedByCR) {
    std::string joined;
    // Empty samples add their CR too, so the expected output begins with a bare CR before "First
    // line".
    for (const char* t : kTexts) joined += std::string(t) + "\r";
    SpitTextState st;
    st.textOnly = true;
    VYStatus status = kErrNone;
    EXPECT_EQ(Export(st, &status), joined);
    EXPECT_EQ(status, kErrNone);
    // This test leaves timeFraction alone, and the walk fills in the time scale of the track's
    // media.
    EXPECT_EQ(st.timeFraction, GetMediaTimeScale(GetTrackMedia(GetMovieIndTrack(movie, 1))));

    Handle h = NewHandle(0);
    // A second state, so that styles gathered by the first export cannot satisfy the check on the
    // table below.
    SpitTextState hs;
    hs.relativeTime = true;  // the handle holds texts only, whatever the settings
    ASSERT_EQ(SpitTextCommon(&hs, h, nullptr, movie, nullptr, 0, static_cast<TimeValue>(GetMovieDuration(movie))),
              kErrNone);
    // A handle has no terminator, so its size gives the length of the text.
    EXPECT_EQ(std::string(*h, static_cast<size_t>(GetHandleSize(h))), joined);
    DisposeHandle(h);
    // The style table: one entry per sample whose style differs from the last; all start at 0 here.
    EXPECT_GE(hs.styles.Entries().size(), 1u);
}

TEST(SpitTextCommonErrors, TracksAndStarts) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    Movie empty = NewMovie(0);
    ASSERT_NE(empty, nullptr);
    SpitTextState st;
    Handle h = NewHandle(0);
    // The movie has no tracks, so there is nothing to export even though the output is valid.
    EXPECT_EQ(SpitTextCommon(&st, h, nullptr, empty, nullptr, 0, 600), kErrInvalidTrack);
    // Neither a handle nor a sink is given. The movie still has no tracks, yet the result is
    // kErrParam, so the missing output is reported ahead of the missing track.
    EXPECT_EQ(SpitTextCommon(&st, nullptr, nullptr, empty, nullptr, 0, 600), kErrParam);
    DisposeHandle(h);
    DisposeMovie(empty);
}

#include "tests/export/sources/source_fixtures.h"
#include "tests/support/temp_dir.h"

// Runs the walk over a plain text track that is passed in explicitly, with a fresh movie and state
// for each case so that neither stamps nor styles carry over. The first stamp is the track's
// start, and in relative mode the later ones are the samples' lengths.
TEST(SpitTextCommonTextTrack, StampsAndAnEmptyStretch) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    struct Case {
        TimeValue trackStart;
        bool relative;
        std::vector<std::string> lines;  // after the header line
    } cases[] = {
        // Three samples of 2 s in a 600 scale, time fraction 600, absolute stamps.
        {0, false, {"[00:00:00.000]", "a", "[00:00:02.000]", "b", "[00:00:04.000]", "c", "[00:00:06.000]"}},
        {0, true, {"[00:00:00.000]", "a", "[00:00:02.000]", "b", "[00:00:02.000]", "c", "[00:00:02.000]"}},
        // A second without media first: the export starts at the first sample, the stamps keep movie time.
        {600, false, {"[00:00:01.000]", "a", "[00:00:03.000]", "b", "[00:00:05.000]", "c", "[00:00:07.000]"}},
    };
    for (const Case& c : cases) {
        ScopedTempDir dir;
        Track track = nullptr;
        DataHandler storage = nullptr;
        Movie movie = source_fixtures::WriteTextMovie(dir.Join("t.mov"), {{"a", 1200}, {"b", 1200}, {"c", 1200}}, c.trackStart, &track,
                                     &storage);
        ASSERT_NE(movie, nullptr);
        SpitTextState st;
        st.relativeTime = c.relative;
        st.fontName = Name;
        std::string out;
        TextSink sink{Append, &out};
        // The duration includes the stretch before the track: in the last case 600 + 3 * 1200 =
        // 4200 units, which is the closing stamp of 7 s.
        EXPECT_EQ(SpitTextCommon(&st, nullptr, &sink, movie, track, 0, static_cast<TimeValue>(GetMovieDuration(movie))),
                  kErrNone);
        // No fraction was set, so the media's scale of 600 was adopted.
        EXPECT_EQ(st.timeFraction, 600);
        std::vector<std::string> lines = Lines(out);
        ASSERT_FALSE(lines.empty());
        // The header is not compared here. The check before this line is needed because erasing
        // from an empty vector is undefined.
        lines.erase(lines.begin());
        EXPECT_EQ(lines, c.lines) << c.trackStart << " " << c.relative;
        // Lines end in CR alone, never in CR and LF.
        EXPECT_EQ(out.find('\n'), std::string::npos);
        // Two samples with the same single style entry: one entry in the table.
        EXPECT_EQ(st.styles.Entries().size(), 1u);
        CloseMovieStorage(storage);
        DisposeMovie(movie);
    }
}

TEST(SpitTextCommonTextTrack, DisplayDataOfOneSample) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    Track track = nullptr;
    DataHandler storage = nullptr;
    Movie movie = source_fixtures::WriteTextMovie(dir.Join("t.mov"), {{"one", 1200}, {"two", 1200}}, 0, &track, &storage);
    ASSERT_NE(movie, nullptr);
    SpitTextState st;
    // A value unlike the one expected afterwards, which shows that the walk resets the caller's
    // display data rather than leaving it as it was.
    st.displayData.dropShadowTransparency = 5;
    Handle h = NewHandle(0);
    // Only the first sample: its text, and the display data of a walk that reached its end.
    EXPECT_EQ(SpitTextCommon(&st, h, nullptr, movie, track, 0, 1200), kErrNone);
    // The range ends at 1200, exactly where "two" begins, and that sample is left out: the end of
    // the range is exclusive.
    EXPECT_EQ(std::string(*h, static_cast<size_t>(GetHandleSize(h))), "one\r");
    EXPECT_EQ(st.displayData.highlightStart, -1);
    EXPECT_EQ(st.displayData.highlightEnd, -1);
    EXPECT_FALSE(st.displayData.highlightColourGiven);
    EXPECT_EQ(st.displayData.dropShadowV, 6);
    EXPECT_EQ(st.displayData.dropShadowH, 6);
    EXPECT_EQ(st.displayData.dropShadowTransparency, 127);
    DisposeHandle(h);
    CloseMovieStorage(storage);
    DisposeMovie(movie);
}

// Builds its movie by hand, because it needs a sample that is not a sync sample, one that changes
// the state of the sample before it instead of bringing new text.
TEST(SpitTextCommonTextTrack, AChangeWithinASampleIsAnUpdateEntry) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    Handle ref = nullptr;
    Movie movie = nullptr;
    DataHandler storage = nullptr;
    ASSERT_EQ(VYNewFileURLDataRef(dir.Join("u.mov").c_str(), &ref), kErrNone);
    ASSERT_EQ(CreateMovieStorage(ref, FourCC("url "), 0, 0, kCreateMovieStorageDeleteCurrent, &storage, &movie), kErrNone);
    SetMovieTimeScale(movie, 600);
    // Track dimensions are 16.16 fixed-point numbers, so the shift by 16 gives 160 by 48 pixels.
    Track track = NewMovieTrack(movie, 160 << 16, 48 << 16, 0);
    Media media = NewTrackMedia(track, FourCC("text"), 600, ref, FourCC("url "));
    DisposeHandle(ref);
    ASSERT_EQ(BeginMediaEdits(media), kErrNone);
    // A text sample description, cleared and then given the fields needed here, all big-endian:
    // its size at offset 0, its format at 4 and its data reference index at 14.
    Handle description = NewHandleClear(60);
    StoreBE32(*description, 60);
    StoreBE32(*description + 4, FourCC("text"));
    StoreBE16(*description + 14, 1);
    // "abc", then a sample that is no sync sample, without text, highlighting characters 0-2.
    const uint8_t first[] = {0, 3, 'a', 'b', 'c'};
    // The first two bytes are a text length of 0. An atom of 16 bytes follows: its size, its type
    // 'hlit', then the start 0 and the end 2 as 32-bit numbers, 18 bytes in all.
    const uint8_t update[] = {0, 0, 0, 0, 0, 16, 'h', 'l', 'i', 't', 0, 0, 0, 0, 0, 0, 0, 2};
    // The last member is the sample flags; 1 marks the second sample as not sync.
    for (const auto& [bytes, n, flags] : {std::tuple{first, sizeof first, 0}, std::tuple{update, sizeof update, 1}}) {
        Handle h = NewHandle(static_cast<Size>(n));
        std::memcpy(*h, bytes, n);
        ASSERT_EQ(AddMediaSample(media, h, 0, static_cast<UInt32>(n), 600, description, 1, static_cast<SInt16>(flags),
                                 nullptr),
                  kErrNone);
        DisposeHandle(h);
    }
    DisposeHandle(description);
    ASSERT_EQ(EndMediaEdits(media), kErrNone);
    // Samples added to the media are not part of the movie until an edit refers to them. This one
    // covers the whole media at rate 1.0, which is 0x10000 in fixed point.
    ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration64(media), 0x10000), kErrNone);
    SpitTextState st;
    st.fontName = Name;
    std::string out;
    TextSink sink{Append, &out};
    EXPECT_EQ(SpitTextCommon(&st, nullptr, &sink, movie, track, 0, 1200), kErrNone);
    std::vector<std::string> lines = Lines(out);
    // The header, the stamp at 0, "abc", its stamp, the update and the closing stamp. The update
    // has a line of its own holding descriptors and no text.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], "abc");
    EXPECT_EQ(lines[3], "[00:00:01.000]");
    EXPECT_EQ(lines[4], "{" + GetEatSpitTextString(kDescUpdate, false) + "}{" +
                            GetEatSpitTextString(kDescHighlight, false) + ": 0, 2}");
    EXPECT_EQ(lines[5], "[00:00:02.000]");
    CloseMovieStorage(storage);
    DisposeMovie(movie);
}

TEST(SpitTextCommonTextTrack, AnEmptyEditBetweenSamples) {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    ScopedTempDir dir;
    Track track = nullptr;
    DataHandler storage = nullptr;
    Movie movie = source_fixtures::WriteTextMovie(dir.Join("e.mov"), {{"a", 600}, {"b", 600}}, 0, &track, &storage);
    ASSERT_NE(movie, nullptr);
    // "a" for the first second, nothing for the next, then "b".
    DeleteTrackEdits(track);
    // The media still holds both samples after its edits are removed, so they can be placed again.
    // The arguments are track time, media time and media duration: "a" goes to 0, and "b", at
    // media time 600, goes to 1200. Nothing covers 600 to 1200.
    ASSERT_EQ(InsertMediaIntoTrack(track, 0, 0, 600, 0x10000), kErrNone);
    ASSERT_EQ(InsertMediaIntoTrack(track, 1200, 600, 600, 0x10000), kErrNone);
    // Two samples and the gap, 3 * 600. Without the gap this would be 1200 and the cases below
    // would test nothing new.
    ASSERT_EQ(GetMovieDuration(movie), 1800);
    // The empty stretch is written as a single space with its own closing stamp, so in relative
    // mode it counts one second like the samples around it.
    const std::pair<bool, std::vector<std::string>> cases[] = {
        {false, {"[00:00:00.000]", "a", "[00:00:01.000]", " ", "[00:00:02.000]", "b", "[00:00:03.000]"}},
        {true, {"[00:00:00.000]", "a", "[00:00:01.000]", " ", "[00:00:01.000]", "b", "[00:00:01.000]"}},
    };
    for (const auto& [relative, expected] : cases) {
        SpitTextState st;
        st.relativeTime = relative;
        st.fontName = Name;
        std::string out;
        TextSink sink{Append, &out};
        EXPECT_EQ(SpitTextCommon(&st, nullptr, &sink, movie, track, 0, 1800), kErrNone);
        std::vector<std::string> lines = Lines(out);
        ASSERT_FALSE(lines.empty());
        lines.erase(lines.begin());
        EXPECT_EQ(lines, expected) << relative;
    }
    // The handle holds the texts only; the stretch counts one character before "b" in the style table.
    Handle h = NewHandle(0);
    SpitTextState st;
    ASSERT_EQ(SpitTextCommon(&st, h, nullptr, movie, track, 0, 1800), kErrNone);
    // Unlike the sink's output, the handle gets nothing for the gap, neither the space nor a CR.
    EXPECT_EQ(std::string(*h, static_cast<size_t>(GetHandleSize(h))), "a\rb\r");
    DisposeHandle(h);
    CloseMovieStorage(storage);
    DisposeMovie(movie);
}
