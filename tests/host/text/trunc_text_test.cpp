// Text cut to a width: what fits is left alone; otherwise the most bytes that fit beside the
// ellipsis are kept (from the start, or from both ends in turn), measured in the port's font.
#include <gtest/gtest.h>

#include <string>

#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/text/port_text.h"

namespace {

// Gives each test a small offscreen world as the current port, with a fixed font and size.
// TruncText and the widths that judge it then measure in the same font.
class TruncTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Saved before anything can fail, because TearDown runs even when the assertion below
        // stops SetUp.
        GetGWorld(&savedPort, &savedDevice);
        const Rect bounds{0, 0, 20, 20};
        ASSERT_EQ(kErrNone, NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0));
        SetGWorld(world, nullptr);
        // Font and size apply to the current port, so they must follow SetGWorld.
        TextFont(1);
        TextSize(10);
    }
    void TearDown() override {
        // The old port is made current again before the world is disposed, so the current port
        // never refers to a disposed world.
        SetGWorld(savedPort, savedDevice);
        DisposeGWorld(world);
    }
    static SInt16 Width(const std::string& s) { return TextWidth(s.data(), 0, static_cast<SInt16>(s.size())); }
    GWorldPtr world = nullptr;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
};

const std::string kText = "Downloading the movie: 1234 of 5678 bytes";
const std::string kEllipsis(1, static_cast<char>(kVYEllipsisByte));

TEST_F(TruncTextTest, KeepsTheMostThatFitsBesideTheEllipsis) {
    const SInt16 full = Width(kText);
    for (SInt16 code : {kVYTruncEnd, kVYTruncMiddle}) {
        // The widths run from one unit too narrow for the full text, through half of it and the
        // ellipsis with 8 units to spare, down to the ellipsis alone.
        for (SInt16 width : {SInt16(full - 1), SInt16(full / 2), SInt16(Width(kEllipsis) + 8), Width(kEllipsis)}) {
            SCOPED_TRACE(std::to_string(code) + " at " + std::to_string(width));
            // TruncText edits the buffer in place and uses length for both input and output, so
            // each case starts from a fresh copy.
            std::string buf = kText;
            SInt16 length = static_cast<SInt16>(buf.size());
            ASSERT_EQ(kVYTruncated, TruncText(width, buf.data(), &length, code));
            const std::string got = buf.substr(0, static_cast<size_t>(length));
            EXPECT_LE(Width(got), width);
            const size_t e = got.find(kEllipsis);
            ASSERT_NE(std::string::npos, e);
            // The ellipsis is a single byte, so the tail starts at e + 1. Head and tail must be an
            // exact prefix and suffix of the original text.
            const std::string head = got.substr(0, e), tail = got.substr(e + 1);
            EXPECT_EQ(kText.substr(0, head.size()), head);
            EXPECT_EQ(kText.substr(kText.size() - tail.size()), tail);
            if (code == kVYTruncEnd) {
                EXPECT_TRUE(tail.empty());
            } else {
                // The middle keeps both ends, the start at most one byte ahead.
                EXPECT_LE(tail.size(), head.size());
                // In the middle mode 6 bytes before and 5 after is allowed; 5 before and 6 after,
                // or 7 before and 5 after, is not.
                EXPECT_LE(head.size(), tail.size() + 1);
            }
            // One byte more would not fit.
            const std::string more = code == kVYTruncEnd || head.size() <= tail.size()
                                         ? kText.substr(0, head.size() + 1) + kEllipsis + tail
                                         : head + kEllipsis + kText.substr(kText.size() - tail.size() - 1);
            // The extra byte goes where the next one would have been kept. In the middle mode a 5
            // and 5 split grows at the head, and a 6 and 5 split at the tail. If this longer text
            // fitted too, the cut would have dropped more than it had to.
            EXPECT_GT(Width(more), width) << more;
        }
    }
}

TEST_F(TruncTextTest, TextThatFitsAndWidthsTooSmall) {
    std::string buf = kText;
    SInt16 length = static_cast<SInt16>(buf.size());
    // A width exactly equal to the text's counts as fitting, and both buffer and length stay as
    // they were.
    EXPECT_EQ(kVYNotTruncated, TruncText(Width(kText), buf.data(), &length, kVYTruncMiddle));
    EXPECT_EQ(kText.size(), static_cast<size_t>(length));
    EXPECT_EQ(kText, buf);
    // Not even the ellipsis fits: nothing is kept.
    EXPECT_EQ(kVYTruncated, TruncText(SInt16(Width(kEllipsis) - 1), buf.data(), &length, kVYTruncEnd));
    // This still counts as truncated, not as an error; the empty result is told by the length
    // alone.
    EXPECT_EQ(0, length);
}

TEST_F(TruncTextTest, StringsAndRefusals) {
    Str255 s;
    // A Str255 keeps its length in byte 0 and its text from byte 1. The text's 41 bytes fit, and
    // truncation must lower that first byte.
    s[0] = static_cast<UInt8>(kText.size());
    kText.copy(reinterpret_cast<char*>(s + 1), kText.size());
    EXPECT_EQ(kVYTruncated, TruncString(40, s, kVYTruncMiddle));
    EXPECT_LT(s[0], kText.size());
    EXPECT_LE(StringWidth(s), 40);
    std::string buf = kText;
    SInt16 length = static_cast<SInt16>(buf.size());
    // An unknown mode, a negative width, a null buffer, a null length and a negative length are
    // each refused. All share one buffer, so the comparison at the end shows that none of them
    // changed the text.
    EXPECT_EQ(kVYTruncError, TruncText(40, buf.data(), &length, 0x1234));
    EXPECT_EQ(kVYTruncError, TruncText(-1, buf.data(), &length, kVYTruncEnd));
    EXPECT_EQ(kVYTruncError, TruncText(40, nullptr, &length, kVYTruncEnd));
    EXPECT_EQ(kVYTruncError, TruncText(40, buf.data(), nullptr, kVYTruncEnd));
    length = -3;
    EXPECT_EQ(kVYTruncError, TruncText(40, buf.data(), &length, kVYTruncEnd));
    EXPECT_EQ(kText, buf);
}

}  // namespace
