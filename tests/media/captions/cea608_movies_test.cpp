// CEA-608 captions against ffmpeg: caption files written with correct parity, copied by ffmpeg into
// movies ('c608' samples) and decoded by ffmpeg to plain text (tests/data/captions/make_fixtures.sh).
// The parser is driven every 1001/30000 s through the movie toolbox; each caption ffmpeg prints must
// appear in the displayed memory, in order, within the sample that carries it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "media/captions/cea608_parser.h"
#include "tests/support/caption_movies.h"
#include "tests/support/test_data.h"

namespace {

struct Shown {
    double seconds;
    std::string text;
};

// Every distinct display from the start to a second past the end of the media.
std::vector<Shown> Play(CaptionMovie& movie, VYStatus* firstError = nullptr) {
    auto* renderer = new QuietCEA608Renderer;
    TextParserBase* parser = TextParserCreate(kCaptionMediaType, kCEA608Format, movie.TimeScale(),
                                              CaptionMovie::SampleData, &movie, renderer);
    std::vector<Shown> shown;
    EXPECT_NE(parser, nullptr);
    if (!parser) return shown;
    const double end = movie.OffsetSeconds() + static_cast<double>(movie.Duration()) / movie.TimeScale() + 1;
    std::string last;
    for (SInt64 k = 0;; ++k) {
        const double seconds = k * 1001.0 / 30000;
        if (seconds > end) break;
        const VYStatus err = TextParserAdvanceToTime(parser, movie.MediaTime(seconds), 0);
        if (err && firstError && !*firstError) *firstError = err;
        std::string text = CaptionMemoryText(renderer->DisplayedMemory());
        if (text != last) shown.push_back({seconds, text});
        last = text;
    }
    TextParserDestroy(parser);
    return shown;
}

// ffmpeg places a caption by its leftmost column and keeps only the indents of lines relative to it.
std::string Dedented(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1) lines.push_back(text.substr(from, nl - from));
    lines.push_back(text.substr(from));
    size_t indent = std::string::npos;
    for (const std::string& l : lines) indent = std::min(indent, l.find_first_not_of(' '));
    std::string out;
    for (const std::string& l : lines) {
        if (!out.empty()) out += "\n";
        out += indent == std::string::npos ? l : l.substr(std::min(indent, l.size()));
    }
    return out;
}

class CEA608Movies : public ::testing::Test {
  protected:
    void SetUp() override { VistrelInitialize(); }
};

struct MovieCase {
    const char* name;
    bool checkTimes;   // ffmpeg's roll-up times are not those of its captions
    const char* skip;  // a caption ffmpeg shows and the channel-1 decoder does not, or ""
};

TEST_F(CEA608Movies, CaptionsAsFfmpegShowsThem) {
    const MovieCase cases[] = {
        {"pop", true, ""},
        {"painton", true, ""},
        {"rollup", false, ""},
        // ffmpeg decodes data channel 2 as well; the decoder obeys channel 1 only.
        {"channels", true, "CHANNEL TWO"},
    };
    for (const MovieCase& c : cases) {
        SCOPED_TRACE(c.name);
        CaptionMovie movie(TestDataPath("/captions/", c.name, ".mov"));
        ASSERT_TRUE(movie.IsOpen());
        EXPECT_EQ(movie.MediaType(), kCaptionMediaType);
        const std::vector<Shown> shown = Play(movie);
        const std::vector<SrtCue> cues = ReadSrt(TestDataPath("/captions/", c.name, ".srt"));
        ASSERT_FALSE(cues.empty());
        size_t at = 0;
        for (const SrtCue& cue : cues) {
            if (cue.text == c.skip) continue;
            while (at < shown.size() && Dedented(shown[at].text) != Dedented(cue.text)) ++at;
            ASSERT_LT(at, shown.size()) << "never shown: " << cue.text;
            if (c.checkTimes) {
                // ffmpeg dates a caption by its sample; the caption shows at its last pair, inside the
                // sample (at most 40 pairs here).
                EXPECT_GE(shown[at].seconds, cue.start - 1001.0 / 30000) << cue.text;
                EXPECT_LE(shown[at].seconds, cue.start + 40 * 1001.0 / 30000) << cue.text;
            }
            ++at;
        }
        if (std::string(c.skip).size()) {
            for (const Shown& s : shown) EXPECT_EQ(s.text.find(c.skip), std::string::npos);
        }
    }
}

TEST_F(CEA608Movies, RollUpMovesRowByRow) {
    CaptionMovie movie(TestDataPath("/captions/rollup.mov"));
    ASSERT_TRUE(movie.IsOpen());
    auto* renderer = new QuietCEA608Renderer;
    TextParserBase* parser = TextParserCreate(kCaptionMediaType, kCEA608Format, movie.TimeScale(),
                                              CaptionMovie::SampleData, &movie, renderer);
    ASSERT_NE(parser, nullptr);
    // After each sample has been read whole: the window, bottom row 15.
    const struct {
        double seconds;
        std::vector<std::string> rows;  // rows 15 - n + 1 .. 15
    } steps[] = {
        {1.9, {"LINE ONE"}},
        {2.9, {"LINE ONE", "LINE TWO"}},
        {3.9, {"LINE TWO", "LINE THREE"}},
        {4.9, {"LINE TWO", "LINE THREE", "LINE FOUR"}},
        {5.9, {"LINE TWO", "LINE THREE", "LINE FOUR", "LINE FIVE"}},
        {6.9, {"LINE THREE", "LINE FOUR", "LINE FIVE", "LINE SIX"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.seconds);
        for (double s = 0; s <= step.seconds; s += 1001.0 / 30000)
            (void)TextParserAdvanceToTime(parser, movie.MediaTime(s), 0);
        const Memory& m = renderer->DisplayedMemory();
        const int first = kCaptionRows - static_cast<int>(step.rows.size()) + 1;
        for (int row = 1; row <= kCaptionRows; ++row) {
            const std::string want = row >= first ? step.rows[static_cast<size_t>(row - first)] : "";
            EXPECT_EQ(CaptionRowText(m, row), want) << "row " << row;
        }
        // Start again for the next step, as a seek back to 0 does.
        (void)TextParserAdvanceToTime(parser, 0, 0);
    }
    TextParserDestroy(parser);
}

TEST_F(CEA608Movies, WrongParityDecodesAsTheMaskedByte) {
    CaptionMovie movie(TestDataPath("/captions/parity.mov"));
    ASSERT_TRUE(movie.IsOpen());
    const std::vector<Shown> shown = Play(movie);
    const std::vector<SrtCue> cues = ReadSrt(TestDataPath("/captions/parity.srt"));
    ASSERT_EQ(cues.size(), 1u);
    // ffmpeg drops the pair whose parity is wrong; the parser never checks parity.
    EXPECT_EQ(cues[0].text, "ODD");
    bool seen = false;
    for (const Shown& s : shown) seen = seen || s.text == "ODDBA";
    EXPECT_TRUE(seen);
}

TEST_F(CEA608Movies, LastSampleOfNoDurationEndsTheWalk) {
    // ffmpeg gives the last caption sample of each movie a duration of 0: playing past it must end.
    CaptionMovie movie(TestDataPath("/captions/pop.mov"));
    ASSERT_TRUE(movie.IsOpen());
    auto* renderer = new QuietCEA608Renderer;
    TextParserBase* parser = TextParserCreate(kCaptionMediaType, kCEA608Format, movie.TimeScale(),
                                              CaptionMovie::SampleData, &movie, renderer);
    ASSERT_NE(parser, nullptr);
    (void)TextParserAdvanceToTime(parser, movie.MediaTime(8.5), 0);
    for (SInt64 t = movie.Duration() - 10; t < movie.Duration() + 3 * movie.TimeScale(); t += 33) {
        const int before = movie.calls;
        (void)TextParserAdvanceToTime(parser, t, 0);
        EXPECT_LT(movie.calls - before, 8) << "at " << t;
    }
    TextParserDestroy(parser);
}

}  // namespace
