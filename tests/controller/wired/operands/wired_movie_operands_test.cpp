// Movie, track and panorama operands. Outside truth: an ffmpeg movie with a title, a copyright and
// three chapters (tests/data/wired/make_metadata_movie.sh): the user data operand against ffprobe's
// format tags, the chapter operands against its chapters, the movie's facts against its streams.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "controller/wired/engine/wired_engine.h"
#include "host/core/endian.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "tests/support/controller_fixture.h"
#include "tests/support/test_data.h"
#include "tests/support/wired_builders.h"

using namespace vistrel::test;

namespace {

// Compares wired movie, track and panorama operands with facts from two sources: a text report
// that ffprobe made of the same movie, and direct calls to the host. SetUp opens the controller
// and the movie, then sorts the report's lines into format, streams and chapters. Each test wraps
// an operand code in an expression, evaluates it through the controller and compares the number or
// text with the matching field. Several tests move the movie's time or switch controller settings
// between evaluations, so the order of their lines matters.
constexpr OSType kOprn = FourCC("oprn");
constexpr OSType kParm = FourCC("parm");

WAtom TextParm(SInt32 index, const std::string& s) {
    return WLeaf(kParm, std::vector<uint8_t>(s.begin(), s.end()), index);
}
WAtom DataParm(SInt32 index, std::vector<uint8_t> data) {
    return WLeaf(kParm, std::move(data), index);
}
// The parts default to none, because many movie operands take neither a target nor parameters.
WAtom OperandExpr(OSType code, std::vector<WAtom> parts = {}) {
    return WOperandExpr(WNode(kOprn, {WNode(code, std::move(parts))}));
}

// ffprobe's compact report: each line's kind ("format", "stream", "chapter") with its fields.
std::vector<std::pair<std::string, std::map<std::string, std::string>>> Probe(const std::string& path) {
    // A vector of pairs keeps the lines in the order of the report, so streams and chapters can be
    // matched by position.
    std::vector<std::pair<std::string, std::map<std::string, std::string>>> out;
    // A file that can't be opened gives no lines and an empty result, which SetUp catches by
    // checking that format is not empty.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string kind, field;
        std::getline(s, kind, '|');
        std::map<std::string, std::string> fields;
        while (std::getline(s, field, '|')) {
            // Only the first '=' splits, so a value may contain more of them: "tag:title=A=B"
            // gives the key "tag:title" and the value "A=B". A field without '=' is dropped.
            const size_t eq = field.find('=');
            if (eq != std::string::npos) fields[field.substr(0, eq)] = field.substr(eq + 1);
        }
        out.emplace_back(kind, fields);
    }
    return out;
}

// Holds a controller with the test movie attached, next to ffprobe's account of that movie. Both
// are loaded afresh for each test, so a changed time or loop setting does not reach the next one.
class WiredMovieOperands : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        mc = OpenStandardController();
        ASSERT_NE(nullptr, mc);
        ASSERT_EQ(kErrNone, VYNewMovieFromPath(&movie, TestDataPath("/wired/metadata.mov").c_str(), 0));
        ASSERT_EQ(kErrNone, MCSetMovie(mc, movie, nullptr, Point{0, 0}));
        r = static_cast<StdPlayerInstance*>(GetComponentInstanceStorage(mc));
        // Stream and chapter lines pile up in file order, while a later format line would replace
        // an earlier one.
        for (auto& [kind, fields] : Probe(TestDataPath("/wired/metadata.txt"))) {
            if (kind == "format") format = fields;
            if (kind == "stream") streams.push_back(fields);
            if (kind == "chapter") chapters.push_back(fields);
        }
        // Without this check a missing report would surface later as empty strings from the map
        // lookups, and std::stof throws on those.
        ASSERT_FALSE(format.empty());
    }
    // The controller goes before the movie attached to it. The null checks cover a SetUp that
    // stopped early.
    void TearDown() override {
        if (mc) CloseComponent(mc);
        if (movie) DisposeMovie(movie);
    }
    // The number starts at 12345 so that an unwritten result shows. A handle is requested only
    // when the caller passes a string, and that string is cleared first, so an evaluation that
    // yields no handle leaves it empty.
    VYStatus Eval(const WAtom& expr, float* v, SInt32 type = kWiredTypeFloat, std::string* text = nullptr) {
        VYAtomContainer c = WBuild({expr});
        *v = 12345.0f;
        Handle h = nullptr;
        const VYStatus err = evaluateExpression(r, c, WFind(c, {expr.type}), v, type, text ? &h : nullptr);
        if (text) {
            text->clear();
            // The length is limited by the handle's size, so text without a closing NUL is not
            // read past its end.
            if (h) text->assign(*h, strnlen(*h, static_cast<size_t>(GetHandleSize(h))));
            DisposeHandle(h);
        }
        VYDisposeAtomContainer(c);
        return err;
    }
    float Value(const WAtom& expr) {
        float v = 0.0f;
        EXPECT_EQ(kErrNone, Eval(expr, &v));
        return v;
    }
    // Returns the text even when the status differs from the one wanted, so a caller's own
    // comparison still runs and reports.
    std::string TextOf(const WAtom& expr, VYStatus want = kErrNone) {
        float v = 0.0f;
        std::string s;
        EXPECT_EQ(want, Eval(expr, &v, kWiredTypeText, &s));
        return s;
    }

    ComponentInstance mc = nullptr;
    Movie movie = nullptr;
    StdPlayerInstance* r = nullptr;
    std::map<std::string, std::string> format;
    std::vector<std::map<std::string, std::string>> streams, chapters;
};

TEST_F(WiredMovieOperands, MovieFactsEqualFfprobe) {
    // Operand 1029 is in the movie's time units and 1030 is the units per second, so the quotient
    // is in seconds like ffprobe's figure: 1800 units at 600 a second would be 3. The float
    // comparison allows for rounding in the division.
    EXPECT_FLOAT_EQ(std::stof(format["duration"]), Value(OperandExpr(1029)) / Value(OperandExpr(1030)));
    EXPECT_EQ(std::stof(streams[0]["width"]), Value(OperandExpr(1031)));
    EXPECT_EQ(std::stof(streams[0]["height"]), Value(OperandExpr(1032)));
    // The chapter list is a track of its own; ffprobe counts it among the streams.
    EXPECT_EQ(std::stof(format["nb_streams"]), Value(OperandExpr(1034)));
    // The time is read once at the start and once after a move to 300, which shows that the
    // operand follows the movie's current time.
    EXPECT_EQ(0.0f, Value(OperandExpr(1028)));
    SetMovieTimeValue(movie, 300);
    EXPECT_EQ(300.0f, Value(OperandExpr(1028)));
    // ffprobe has no counterpart for the load state or the volume, so the expected values come
    // from the host's own calls.
    EXPECT_EQ(static_cast<float>(GetMovieLoadState(movie)), Value(OperandExpr(1033)));
    EXPECT_EQ(static_cast<float>(GetMovieVolume(movie)), Value(OperandExpr(1024)));
    EXPECT_EQ(0.0f, Value(OperandExpr(1025)));
    // The action takes its flag in the pointer argument itself: 1 switches looping on, and nothing
    // is pointed to.
    MCDoAction(mc, kMCActionSetLooping, reinterpret_cast<void*>(1));
    EXPECT_EQ(1.0f, Value(OperandExpr(1026)));  // routed to this controller's own dispatcher
    // Plain looping must not switch on the palindrome flag, which stays 0 until its own action is
    // sent below.
    EXPECT_EQ(0.0f, Value(OperandExpr(1027)));
    MCDoAction(mc, kMCActionSetLoopIsPalindrome, reinterpret_cast<void*>(1));
    EXPECT_EQ(1.0f, Value(OperandExpr(1027)));
}

TEST_F(WiredMovieOperands, ChaptersEqualFfprobe) {
    // The count is fixed before the loop, since an empty chapter list would let the loop pass
    // without checking anything.
    ASSERT_EQ(3u, chapters.size());
    EXPECT_EQ(3.0f, Value(OperandExpr(1038)));
    for (size_t i = 0; i < chapters.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string& title = chapters[i]["tag:title"];
        // Chapter numbers count from 1 and go in as two bytes, so i = 0 asks for chapter 1.
        EXPECT_EQ(title, TextOf(OperandExpr(1041, {DataParm(1, WBE16(static_cast<uint16_t>(i + 1)))})));
        // The way back: the title just read must lead to the same chapter number.
        EXPECT_EQ(static_cast<float>(i + 1), Value(OperandExpr(1042, {TextParm(1, title)})));
        // The report's start times are taken as thousandths of a second. At a time scale of 600 a
        // start of 1000 becomes 1000 * 600 / 1000 = 600. Multiplying first keeps the fraction that
        // an early integer division would lose.
        SetMovieTimeValue(movie, static_cast<TimeValue>(std::stol(chapters[i]["start"]) *
                                                        GetMovieTimeScale(movie) / 1000));
        // The movie stands exactly on the chapter's start, so this also checks that a chapter
        // includes its first moment.
        EXPECT_EQ(static_cast<float>(i + 1), Value(OperandExpr(1039)));
        EXPECT_EQ(title, TextOf(OperandExpr(1040)));
    }
    // An unknown title is answered with 0 and status 0, a number no chapter has.
    EXPECT_EQ(0.0f, Value(OperandExpr(1042, {TextParm(1, "Nowhere")})));
}

TEST_F(WiredMovieOperands, UserDataEqualsFfprobeTags) {
    // The flags choose the form of the answer: 1 gives the text of a single item, 2 gives a list
    // written as XML.
    const auto userData = [&](const std::string& names, uint32_t flags, VYStatus want = kErrNone) {
        return TextOf(OperandExpr(1043, {TextParm(1, names), DataParm(2, WBE32(flags))}), want);
    };
    EXPECT_EQ(format["tag:title"], userData("vy-userdata-nam", 1));
    // The leading space and the capitals of the prefix are deliberate, as neither may stop the
    // item from being found.
    EXPECT_EQ(format["tag:copyright"], userData(" VY-USERDATA-cpy", 1));
    // Two names with one text asked for.
    userData("vy-userdata-nam, VY-USERDATA-cpy", 1, kErrParam);
    EXPECT_EQ("", userData("vy-userdata-xyz", 1));  // no such item
    EXPECT_EQ("", userData("vy-userdata-nam", 0));  // neither form asked for
    // Every 0xA9 item as a list written as XML.
    const std::string xml = userData("", 2);
    EXPECT_NE(std::string::npos, xml.find("vy-userdata-nam")) << xml;
    EXPECT_NE(std::string::npos, xml.find(format["tag:title"])) << xml;
    EXPECT_NE(std::string::npos, xml.find("vy-userdata-cpy")) << xml;
    EXPECT_NE(std::string::npos, xml.find(format["tag:copyright"])) << xml;
    // The names given, in order.
    const std::string one = userData("vy-userdata-cpy", 2);
    // The title's item must be absent here, which shows that naming an item limits the list to it.
    EXPECT_EQ(std::string::npos, one.find("vy-userdata-nam")) << one;
    EXPECT_NE(std::string::npos, one.find(format["tag:copyright"])) << one;
}

TEST_F(WiredMovieOperands, TrackOperands) {
    Track video = GetMovieIndTrack(movie, 1);
    // A target that picks the movie's first track by index, the same track the host returned as
    // video.
    const WAtom first = WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(1))});
    EXPECT_EQ(static_cast<float>(GetTrackID(video)), Value(OperandExpr(2056, {first})));
    EXPECT_EQ(std::stof(streams[0]["width"]), Value(OperandExpr(2052, {first})));
    EXPECT_EQ(std::stof(streams[0]["height"]), Value(OperandExpr(2053, {first})));
    EXPECT_EQ(1.0f, Value(OperandExpr(2050, {first})));
    EXPECT_EQ(static_cast<float>(GetTrackLayer(video)), Value(OperandExpr(2051, {first})));
    EXPECT_EQ(static_cast<float>(GetTrackDuration(video)), Value(OperandExpr(2054, {first})));
    EXPECT_EQ(static_cast<float>(GetTrackVolume(video)), Value(OperandExpr(2048, {first})));
    // A media handler without public info: 0.0 and status 0.
    float v = 0.0f;
    // Status and value are checked apart. As the result was preset to 12345, the 0.0 has to come
    // from the evaluation.
    EXPECT_EQ(kErrNone, Eval(OperandExpr(2057, {first}), &v));
    EXPECT_EQ(0.0f, v);
    // A track's name.
    const char name[] = "Picture";
    // The length 7 leaves out the closing NUL, so the stored item holds only the letters of the
    // name.
    ASSERT_EQ(kErrNone, SetUserDataItem(GetTrackUserData(video), name, 7, FourCC("name"), 1));
    EXPECT_EQ("Picture", TextOf(OperandExpr(2055, {first})));
    // No track: -2030.
    EXPECT_EQ(kErrTrackNotInMovie, Eval(OperandExpr(2056), &v));
    // Index 9 lies beyond the movie's tracks and gives the same status as naming no track at all.
    EXPECT_EQ(kErrTrackNotInMovie,
              Eval(OperandExpr(2056, {WNode(FourCC("targ"), {WLeaf(FourCC("trin"), WBE32(9))})}), &v));
}

TEST_F(WiredMovieOperands, PanoramaOperandsWithoutTheLibrary) {
    // Marks the panorama library as absent for this controller, so the result does not depend on
    // what the host has installed.
    r->vrPresent = 0;
    // Runs through all nine codes from 4096 to 4104. Each must succeed with 0.0 in place of the
    // preset value, and the code is printed on failure because the loop adds no trace of its own.
    for (OSType code = 4096; code <= 4104; ++code) {
        float v = 1.0f;
        EXPECT_EQ(kErrNone, Eval(OperandExpr(code), &v)) << code;
        EXPECT_EQ(0.0f, v) << code;
    }
}

}  // namespace
