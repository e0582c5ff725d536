// The SMIL attribute value readers: clock values, element events, clip times and time codes (the
// drop-frame count), coordinates, screen sizes and composite modes, with hostile numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/memory/memory.h"
#include "tests/support/requirements.h"
#include "tests/support/tool_run.h"
#include "smil/importer/smil_values.h"

namespace {

using namespace smil;

// Hands the reader the string's length without its terminator, so a table row is read whole; only
// the direct call with length 3 tests a span shorter than the text.
float Clock(const char* s) {
    return ParseClockValue(s, static_cast<SInt32>(std::strlen(s)));
}

TEST(SmilValues, ClockValues) {
    struct Case {
        const char* text;
        float seconds;
    };
    // The sums behind the less plain rows: "1:02:03.5" is 3600 + 2 * 60 + 3.5 = 3723.5. In
    // "1.5:30" the dot ahead of a colon parts fields as a colon does, giving 3600 + 5 * 60 + 30 =
    // 3930. In "1.2.3s" the second dot is passed over and the digits run on, giving 1.23.
    const Case cases[] = {
        {"1.5min", 90}, {"250ms", 0.25f}, {"2h", 7200}, {"12.05", 12.05f}, {"1:02:03.5", 3723.5f},
        {"02:03", 123}, {"1.5:30", 3930}, {"5S", 5}, {"", 0}, {"5s", 5}, {"-5s", 0}, {"1.2.3s", 1.23f},
        {"1:2:3:4", 2 * 3600 + 3 * 60 + 4},  // the fourth field from the right is ignored
        {"99999999999999999999h", 0},
        {"9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999s", 0},
    };
    for (const Case& c : cases) {
        // The two overlong numbers are held only to a finite result, so the 0 in their rows is
        // never compared. The prefix test picks them out; a new row starting with "9999" would
        // lose its value check too.
        if (std::string(c.text).rfind("9999", 0) == 0) {
            EXPECT_TRUE(std::isfinite(Clock(c.text))) << c.text;
            continue;
        }
        EXPECT_FLOAT_EQ(Clock(c.text), c.seconds) << c.text;
    }
    EXPECT_FLOAT_EQ(ParseClockValue("10s and more", 3), 10);  // only the span
}

TEST(SmilValues, ElementEvents) {
    struct Case {
        const char* text;
        bool event;
        const char* id;
        UInt32 kind;
        float offset;
    };
    // The second group decides the kind: a word gives begin or end with offset 0, a clock value
    // gives an offset in seconds, so 1.5min becomes 90. Without a second group the text is no
    // event.
    const Case cases[] = {
        {"id(intro)(end)", true, "intro", kSMILEventEnd, 0},
        {"id(intro)(begin)", true, "intro", kSMILEventBegin, 0},
        {"id(intro)(3s)", true, "intro", kSMILEventOffset, 3},
        {"id(intro)(1.5min)", true, "intro", kSMILEventOffset, 90},
        {"id(intro)", false, nullptr, 0, 0},
        {"5s", false, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SMILTimeEvent e{};
        ASSERT_EQ(ParseElementEvent(c.text, &e) != 0, c.event) << c.text;
        if (!c.event) continue;
        EXPECT_STREQ(e.elementID, c.id);
        EXPECT_EQ(e.eventKind, c.kind) << c.text;
        EXPECT_FLOAT_EQ(e.offset, c.offset) << c.text;
        // The event record is a local here, so only the ID string is released. Records returned by
        // CopyTimeEventAttribute go to DisposeTimeEvent instead.
        SMILDisposeBlock(e.elementID);
    }
    // Through an attribute list: an event, or the clock value of the whole text.
    XMLAttributeRecord list[3] = {};
    list[0].identifier = 4;
    list[0].valueStr = "id(intro)";
    list[1].identifier = 5;
    list[1].valueStr = "id(a)(end)";
    SMILTimeEvent* e = CopyTimeEventAttribute(list, 4);
    ASSERT_NE(e, nullptr);
    // "id(intro)" lacks the second group, so a record still comes back, but as a clock value, and
    // text without digits reads as 0 seconds.
    EXPECT_FALSE(e->isEvent);
    EXPECT_FLOAT_EQ(e->seconds, 0);
    DisposeTimeEvent(e);
    e = CopyTimeEventAttribute(list, 5);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->isEvent);
    EXPECT_STREQ(e->elementID, "a");
    DisposeTimeEvent(e);
    // No record has identifier 6. The call is given no count, so the zeroed third record is what
    // ends the search.
    EXPECT_EQ(CopyTimeEventAttribute(list, 6), nullptr);
}

TEST(SmilValues, ClipTimesAndTimeCodes) {
    struct Case {
        const char* text;
        bool ok;
        float value, scale;
    };
    // A value is a count in units of its scale. Non-drop: 60 * 30 + 15 = 1815. Drop frame leaves
    // out two numbers a minute except each tenth: ten minutes are 18000 - 2 * 9 = 17982, and
    // 01:23:45:10 is 5025 * 30 + 10 = 150760, less 2 * (83 - 8) = 150, so 150610. The part after
    // the frame's dot is a fraction: 30 + 10 + 0.50 = 40.5.
    const Case cases[] = {
        {"npt=10s", true, 10000, 1000},
        {"=10s", true, 10000, 1000},  // an empty name is npt
        {"smpte=00:01:00:15", true, 1815, 30},
        {"smpte-30-drop=00:10:00:00", true, 17982, 29.97f},
        {"smpte-30=01:23:45:10", true, 150610, 29.97f},  // a beginning of smpte-30-drop
        {"smpte-25=10:00", true, 15000, 25},             // two fields: minutes and seconds
        {"smpte=00:00:01:10.50", true, 40.5f, 30},
        {"10s", false, 0, 0},
        {"frames=10", false, 0, 0},
    };
    for (const Case& c : cases) {
        SMILClipTime t{};
        ASSERT_EQ(ParseClipTimeValue(c.text, static_cast<SInt32>(std::strlen(c.text)), &t) != 0, c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_FLOAT_EQ(t.value, c.value) << c.text;
        EXPECT_FLOAT_EQ(t.scale, c.scale) << c.text;
    }
    SMILClipTime t{};
    EXPECT_FALSE(ParseTimeCode("00:10:00:00", 25, true, &t));  // drop frame only at 30
}

// ffmpeg's drop-frame time codes (tests/data/smil/make_timecodes.sh): the 'tmcd' sample ffprobe shows
// for each movie is the frame count the reader gives its code with smpte-30-drop.
TEST(SmilValues, DropFrameCountsAreFfmpegs) {
    REQUIRE_OR_SKIP(ProgramOnPath("ffprobe"), "no ffprobe on the PATH");
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(VISTREL_TEST_DATA "/smil/timecodes")) {
        // tc_HH-MM-SS-FF.mov holds HH:MM:SS;FF.
        const std::string stem = entry.path().stem().string().substr(3);
        // With "tc_" cut off, the two-digit fields start at 0, 3, 6 and 9, so a file in this
        // directory with another name pattern would give a wrong code or throw.
        const std::string code = stem.substr(0, 2) + ":" + stem.substr(3, 2) + ":" + stem.substr(6, 2) + ":" + stem.substr(9, 2);
        // Keeps only the first line of the packet's hex dump, where the four bytes of the sample
        // stand as two groups of four digits: 17982 shows as 0000 463e.
        const ToolRun probe = RunCommand("ffprobe -v error -select_streams d -show_packets -show_data " +
                                         ShellQuoted(entry.path().string()) + " | grep '^00000000:'");
        unsigned a = 0, b = 0;
        ASSERT_EQ(std::sscanf(probe.out.c_str(), "00000000: %4x %4x", &a, &b), 2) << probe.out;
        SMILClipTime t{};
        const std::string text = "smpte-30-drop=" + code;
        ASSERT_TRUE(ParseClipTimeValue(text.c_str(), static_cast<SInt32>(text.size()), &t));
        EXPECT_EQ(static_cast<unsigned>(t.value), a << 16 | b) << code;
        ++seen;
    }
    // Guards against a pass with nothing compared, should the directory be empty or nearly so.
    EXPECT_GE(seen, 8);
}

TEST(SmilValues, CoordinatesAndScreenSizes) {
    const Rect reference{100, 200, 300, 600};
    Rect r{};
    ASSERT_TRUE(ParseCoordinates("10,10,50,50", &r, &reference));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 10);
    EXPECT_EQ(r.right, 50);
    EXPECT_EQ(r.bottom, 50);
    // The rectangle is written top, left, bottom, right, so the reference is 400 wide and 200
    // high. The expected edges are those of four percentages of it, though one value has the sign:
    // right is 200 + 400 * 50 / 100 = 400 and bottom is 100 + 200 * 100 / 100 = 300.
    ASSERT_TRUE(ParseCoordinates("0,0,50%,100", &r, &reference));
    EXPECT_EQ(r.top, 100);
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.bottom, 300);
    EXPECT_EQ(r.right, 400);
    ASSERT_TRUE(ParseCoordinates("1, 2,3,4", &r, &reference));
    EXPECT_EQ(r.top, 0);  // a space after a comma reads as 0
    EXPECT_FALSE(ParseCoordinates("10,10,50", &r, &reference));
    EXPECT_FALSE(ParseCoordinates("10", &r, &reference));
    ASSERT_TRUE(ParseCoordinates("99999999999,0,4294967295%,1", &r, &reference));  // held to 16 bits
    EXPECT_EQ(r.left, 32767);
    SInt16 size[2] = {};
    // The height is stored first and the width second, the reverse of the text. The separator is a
    // capital X.
    ASSERT_TRUE(ParseDimensions("640X480", size));
    EXPECT_EQ(size[0], 480);
    EXPECT_EQ(size[1], 640);
    EXPECT_FALSE(ParseDimensions("640x480", size));
    SInt32 start = 0, length = 0;
    ASSERT_TRUE(ParseIDRef("id(intro)", &start, &length));
    EXPECT_EQ(start, 3);
    EXPECT_EQ(length, 5);
    EXPECT_FALSE(ParseIDRef("intro", &start, &length));
}

TEST(SmilValues, CompositeModes) {
    struct Case {
        const char* text;
        int mode;  // -1: none
        int grey;  // -1: no colour; -2: white
        const char* parameter;
    };
    // A percentage becomes a grey of that share of 65535, cut to a whole number: 50% is 32767 and
    // 25% is 16383. A colour that is missing or can't be read leaves the mode standing with a null
    // colour.
    const Case cases[] = {
        {"blend;50%", 3, 32767, nullptr},
        {"transparent-color;#ffffff", 4, -2, nullptr},
        {"straight-alpha-blend;x;25%", 9, 16383, "x"},
        {"straight-alpha-blend;x;", 9, -1, "x"},
        {"alpha", 5, -1, nullptr},
        {"blend;", 3, -1, nullptr},
        {"blend;nothing", 3, -1, nullptr},
        {"straight", 6, -1, nullptr},  // a shortened name: the first mode it begins
        {"wipe", -1, -1, nullptr},
    };
    for (const Case& c : cases) {
        XMLAttributeRecord list[2] = {};
        list[0].identifier = 9;
        list[0].valueStr = c.text;
        SMILCompositeMode* m = CopyCompositeModeAttribute(list, 9);
        if (c.mode < 0) {
            EXPECT_EQ(m, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(m, nullptr) << c.text;
        EXPECT_EQ(m->mode, static_cast<UInt32>(c.mode)) << c.text;
        if (c.grey == -1) {
            EXPECT_EQ(m->color, nullptr) << c.text;
        } else {
            ASSERT_NE(m->color, nullptr) << c.text;
            const UInt16 g = c.grey == -2 ? 0xFFFF : static_cast<UInt16>(c.grey);
            EXPECT_EQ(m->color->red, g) << c.text;
            EXPECT_EQ(m->color->blue, g) << c.text;
        }
        if (c.parameter) {
            EXPECT_STREQ(m->parameter, c.parameter);
        } else {
            EXPECT_EQ(m->parameter, nullptr) << c.text;
        }
        DisposeCompositeMode(m);
    }
}

}  // namespace
