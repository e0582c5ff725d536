// The time-code handler's conversions, called through the component manager on an open handler:
// drop-frame arithmetic both ways, the 24-hour and negative rules, counters, the text forms,
// and definitions a file can hold that cannot be divided by.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "host/components/components.h"
#include "host/core/status.h"
#include "host/interfaces/timecode_glue.h"
#include "host/interfaces/media_types.h"
#include "bundle/bundle.h"
#include "media/timecode/timecode_handler.h"

namespace {

// Timescale 2997 over a frame duration of 100 is 29.97 frames a second, while the last argument,
// 30, is how many frame labels a second has. Drop frame makes up the difference by skipping
// labels, not frames.
const TimeCodeDef kDrop30 = MakeTimeCodeDef(kTimeCodeDropFrame, 2997, 100, 30);
const TimeCodeDef kDrop60 = MakeTimeCodeDef(kTimeCodeDropFrame, 5994, 100, 60);
const TimeCodeDef kPlain30 = MakeTimeCodeDef(0, 30, 1, 30);
// Same rate as kPlain30, but with the 24-hour flag, so frame -1 becomes the last frame of a day
// instead of a marked negative.
const TimeCodeDef kDay30 = MakeTimeCodeDef(kTimeCode24HourMax, 30, 1, 30);
const TimeCodeDef kCounter30 = MakeTimeCodeDef(kTimeCodeCounter, 30, 1, 30);

// Opens a handler by type and subtype with no movie behind it. That is enough here because each
// conversion takes its definition as an argument.
class TimeCodeConversions : public ::testing::Test {
  protected:
    // A fatal failure here keeps the test body from running, so the tests use tc without checking
    // it.
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        ASSERT_EQ(OpenADefaultComponent(kMediaHandlerComponentType, kTimeCodeMediaSubType, &tc), kErrNone);
    }
    void TearDown() override { CloseComponent(tc); }
    // The result is a Pascal string: s[0] holds the length and the characters start at s + 1. "
    // 00:00:59;29" is therefore a length byte of 12 followed by 12 characters, the first being the
    // sign position.
    std::string Text(const TimeCodeDef& def, const TimeCodeRecord& r) {
        Str255 s{};
        EXPECT_EQ(TCTimeCodeToString(tc, &def, &r, s), kErrNone);
        return std::string(reinterpret_cast<const char*>(s + 1), s[0]);
    }
    // Gives an empty string when the conversion fails. Callers that expect a refusal pass status
    // to see the error, since a failure is not reported to the test here.
    std::string TimeText(const TimeCodeDef& def, const TimeCodeTime& t, VYStatus* status = nullptr) {
        BKStringRef str = nullptr;
        const VYStatus err = TCTimeCodeTimeToString(tc, &def, &t, &str);
        if (status) *status = err;
        if (err || !str) return {};
        char buf[64] = {};
        BKStringGetCString(str, buf, sizeof buf, kBKStringEncodingASCII);
        // The string handed back belongs to the caller, so it is released once its characters are
        // copied into buf.
        BKRelease(str);
        return buf;
    }
    ComponentInstance tc = nullptr;
};

// One frame number with the record and the text it must give. A negative record keeps its fields
// as magnitudes and sets the 0x80 bit of minutes: -31 at 30 a second is {0, 0x80, 1, 1}.
struct FrameCase {
    const char* name;
    TimeCodeDef def;
    SInt32 frame;
    TimeCodeRecord record;
    const char* text;
};

TEST_F(TimeCodeConversions, FrameNumbersToTimeCodesAndText) {
    // Drop frame skips labels at each minute except every tenth. At 30 labels a second, ten
    // minutes are 18000 labels less 9 x 2, so 00:10:00;00 is frame 17982; at 60 they are 36000
    // less 9 x 4, or 35964. The 24-hour rows add a day of 2592000 frames: -31 becomes 2591969,
    // which is 23:59:58:29.
    const FrameCase cases[] = {
        {"drop, last frame of minute 0", kDrop30, 1799, {0, 0, 59, 29}, " 00:00:59;29"},
        {"drop, first frame of minute 1 skips ;00 and ;01", kDrop30, 1800, {0, 1, 0, 2}, " 00:01:00;02"},
        {"drop, ten minutes keeps ;00", kDrop30, 17982, {0, 10, 0, 0}, " 00:10:00;00"},
        {"59.94 drop, last frame of minute 0", kDrop60, 3599, {0, 0, 59, 59}, " 00:00:59;59"},
        {"59.94 drop, first frame of minute 1 skips ;00 to ;03", kDrop60, 3600, {0, 1, 0, 4}, " 00:01:00;04"},
        {"59.94 drop, minute 9's last frame", kDrop60, 35963, {0, 9, 59, 59}, " 00:09:59;59"},
        {"59.94 drop, ten minutes keeps ;00", kDrop60, 35964, {0, 10, 0, 0}, " 00:10:00;00"},
        {"plain, negative is marked", kPlain30, -1, {0, 0x80, 0, 1}, "-00:00:00:01"},
        {"24-hour wraps into the day before", kDay30, -1, {23, 59, 59, 29}, " 23:59:59:29"},
        {"24-hour wraps a second back", kDay30, -31, {23, 59, 58, 29}, " 23:59:58:29"},
        {"24-hour with negatives allowed is marked",
         MakeTimeCodeDef(kTimeCode24HourMax | kTimeCodeNegativeTimesOK, 30, 1, 30), -31, {0, 0x80, 1, 1},
         "-00:00:01:01"},
        {"hours past 99 print mod 100", kPlain30, 30 * 3600 * 123 + 5, {123, 0, 0, 5}, " 23:00:00:05"},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        TimeCodeRecord r{};
        ASSERT_EQ(TCFrameNumberToTimeCode(tc, c.frame, &c.def, &r), kErrNone);
        EXPECT_EQ(r.hours, c.record.hours);
        EXPECT_EQ(r.minutes, c.record.minutes);
        EXPECT_EQ(r.seconds, c.record.seconds);
        EXPECT_EQ(r.frames, c.record.frames);
        // The text is made from the record just computed, not from the expected one, so this
        // checks both conversions in sequence.
        EXPECT_EQ(Text(c.def, r), c.text);
    }
}

// A label that drop frame never assigns still converts, to the last frame before the gap.
// 00:01:00;00 and ;01 both give 1799, the number of 00:00:59;29, so several labels can share one
// frame number and the reverse trip does not restore them.
TEST_F(TimeCodeConversions, SkippedDropFrameLabelsGiveTheFrameBefore) {
    const struct {
        TimeCodeRecord record;
        SInt32 frame;
    } cases[] = {{{0, 1, 0, 0}, 1799}, {{0, 1, 0, 1}, 1799}, {{0, 1, 0, 2}, 1800}, {{0, 10, 0, 0}, 17982},
                 {{0, 0x80 | 1, 0, 2}, -1800}};
    for (const auto& c : cases) {
        SInt32 n = 0;
        ASSERT_EQ(TCTimeCodeToFrameNumber(tc, &kDrop30, &c.record, &n), kErrNone);
        EXPECT_EQ(n, c.frame) << int(c.record.minutes) << ":" << int(c.record.frames);
    }
    // At 59.94 the four labels ;00 to ;03 of a minute not divisible by ten are skipped.
    for (UInt8 label = 0; label <= 4; ++label) {
        const TimeCodeRecord r{0, 1, 0, label};
        SInt32 n = 0;
        ASSERT_EQ(TCTimeCodeToFrameNumber(tc, &kDrop60, &r, &n), kErrNone);
        // Label 4 is the first one that exists in minute 1, so it gives 60 x 60 = 3600; the four
        // before it fall back to 3599.
        EXPECT_EQ(n, label < 4 ? 3599 : 3600) << int(label);
    }
}

// Every frame number comes back from its time code, drop frame or not, at each common rate.
TEST_F(TimeCodeConversions, RoundTripsAtEachRate) {
    for (UInt8 fps : {24, 25, 30, 50, 60}) {
        for (UInt32 flags : {0u, kTimeCodeDropFrame}) {
            const TimeCodeDef def = MakeTimeCodeDef(flags, fps * 100u, 100, fps);
            // A step of 7 shares no factor with any of the rates, so the loop reaches each frame
            // position within a second. The range starts low enough to cross a ten-minute mark
            // below zero even at 60 a second, where that mark is -35964. Without the 24-hour flag
            // negatives do not wrap, which is what lets them come back.
            for (SInt32 n = -40000; n <= 400000; n += 7) {
                TimeCodeRecord r{};
                SInt32 back = 0;
                ASSERT_EQ(TCFrameNumberToTimeCode(tc, n, &def, &r), kErrNone);
                ASSERT_EQ(TCTimeCodeToFrameNumber(tc, &def, &r, &back), kErrNone);
                ASSERT_EQ(back, n) << "fps " << int(fps) << " flags " << flags;
                // The same number then goes through the 64-bit calls, whose record has signed
                // fields instead of a sign bit.
                wide n64 = Int64ToWide(n), back64{};
                TimeCodeTime t{};
                StoreBE32(t.bytes + kTCTType, 99);  // kept where no type row matches; 99 is not checked
                ASSERT_EQ(TCFrameNumberToTimeCodeTime(tc, &n64, &def, &t), kErrNone);
                ASSERT_EQ(TCTimeCodeTimeToFrameNumber(tc, &def, &t, &back64), kErrNone);
                ASSERT_EQ(WideToInt64(back64), n);
            }
        }
    }
}

TEST_F(TimeCodeConversions, Counters) {
    TimeCodeRecord r{};
    // A counter counts whole seconds' worth of frames: 65 / 30 gives 2 and the 5 left over are
    // lost. The way back multiplies, so counter 12 gives 360.
    ASSERT_EQ(TCFrameNumberToTimeCode(tc, 65, &kCounter30, &r), kErrNone);
    EXPECT_EQ(TimeCodeRecordCounter(r), 2u);
    SetTimeCodeRecordCounter(r, 12);
    EXPECT_EQ(Text(kCounter30, r), "12");
    SInt32 n = 0;
    ASSERT_EQ(TCTimeCodeToFrameNumber(tc, &kCounter30, &r, &n), kErrNone);
    EXPECT_EQ(n, 360);

    // Too large for 32 bits, so a conversion that narrowed the counter or its frame number would
    // not return it. The frame number is an exact multiple of 30, so nothing is lost on the way
    // back.
    const wide big = Int64ToWide(12345678901LL);
    wide frame{}, counter{};
    ASSERT_EQ(TCTimeCodeCounterToFrameNumber(tc, &kCounter30, &big, &frame), kErrNone);
    EXPECT_EQ(WideToInt64(frame), 12345678901LL * 30);
    ASSERT_EQ(TCFrameNumberToTimeCodeCounter(tc, &frame, &kCounter30, &counter), kErrNone);
    EXPECT_EQ(WideToInt64(counter), 12345678901LL);
    BKStringRef s = nullptr;
    ASSERT_EQ(TCTimeCodeCounterToString(tc, &kCounter30, &big, &s), kErrNone);
    char buf[32] = {};
    BKStringGetCString(s, buf, sizeof buf, kBKStringEncodingASCII);
    BKRelease(s);
    EXPECT_STREQ(buf, "12345678901");

    // Counters where fields are wanted, and fields where counters are: -50.
    TimeCodeTime t{};
    EXPECT_EQ(TCFrameNumberToTimeCodeTime(tc, &frame, &kCounter30, &t), kErrParam);
    EXPECT_EQ(TCTimeCodeTimeToFrameNumber(tc, &kCounter30, &t, &frame), kErrParam);
    EXPECT_EQ(TCTimeCodeCounterToFrameNumber(tc, &kPlain30, &big, &frame), kErrParam);
    EXPECT_EQ(TCFrameNumberToTimeCodeCounter(tc, &frame, &kPlain30, &counter), kErrParam);
    EXPECT_EQ(TCTimeCodeCounterToString(tc, &kPlain30, &big, &s), kErrParam);
    EXPECT_EQ(TCTimeCodeCounterToString(tc, &kCounter30, &big, nullptr), kErrParam);
}

TEST_F(TimeCodeConversions, TimeRecords) {
    // No row of the type table matches 29970/1000: the caller's type stays.
    const TimeCodeDef odd = MakeTimeCodeDef(kTimeCodeDropFrame, 29970, 1000, 30);
    TimeCodeTime t{};
    StoreBE32(t.bytes + kTCTType, 0xDEAD);
    const wide n100 = Int64ToWide(100);
    // 100 frames are 3 seconds of 30 and 10 more. No label is skipped within minute 0, so drop
    // frame does not alter the fields.
    ASSERT_EQ(TCFrameNumberToTimeCodeTime(tc, &n100, &odd, &t), kErrNone);
    EXPECT_EQ(TimeCodeTimeField(t, kTCTHours), 0);
    EXPECT_EQ(TimeCodeTimeField(t, kTCTMinutes), 0);
    EXPECT_EQ(TimeCodeTimeField(t, kTCTSeconds), 3);
    EXPECT_EQ(TimeCodeTimeField(t, kTCTFrames), 10);
    EXPECT_EQ(TimeCodeTimeField(t, kTCTSubframeDivisor), 1);
    EXPECT_EQ(LoadBE32(t.bytes + kTCTFlags), 1u);
    EXPECT_EQ(TimeCodeTimeType(t), 0xDEADu);
    // A matching definition writes its type.
    ASSERT_EQ(TCFrameNumberToTimeCodeTime(tc, &n100, &kDrop30, &t), kErrNone);
    EXPECT_EQ(TimeCodeTimeType(t), kTimeCodeType30Drop2997);

    // Type 2 needs 30 frames a second.
    const TimeCodeDef pal = MakeTimeCodeDef(0, 25, 1, 25);
    VYStatus err = kErrNone;
    // t still carries the type written by the conversion above, so this check depends on that step
    // having run first.
    TimeText(pal, t, &err);
    EXPECT_EQ(err, kErrParam);
    wide frame{};
    EXPECT_EQ(TCTimeCodeTimeToFrameNumber(tc, &pal, &t, &frame), kErrParam);

    // Positive fields print as they are, even hours 25 under the 24-hour flag.
    TimeCodeTime pos{};
    // The type must suit the definition or the text call refuses the record, as it did for the
    // 25-frame one above.
    StoreBE32(pos.bytes + kTCTType, kTimeCodeType30);
    SetTimeCodeTimeField(pos, kTCTHours, 25);
    SetTimeCodeTimeField(pos, kTCTFrames, 3);
    EXPECT_EQ(TimeText(kDay30, pos), " 25:00:00:03");

    // Negative fields go through the frame number: marked, or wrapped under 24 hours.
    const wide m31 = Int64ToWide(-31);
    TimeCodeTime neg{};
    StoreBE32(neg.bytes + kTCTType, kTimeCodeType30);
    ASSERT_EQ(TCFrameNumberToTimeCodeTime(tc, &m31, &kPlain30, &neg), kErrNone);
    // Each field carries the sign itself: -1 second and -1 frame add up to -30 - 1 = -31.
    EXPECT_EQ(TimeCodeTimeField(neg, kTCTSeconds), -1);
    EXPECT_EQ(TimeCodeTimeField(neg, kTCTFrames), -1);
    EXPECT_EQ(TimeText(kPlain30, neg), "-00:00:01:01");
    EXPECT_EQ(TimeText(kDay30, neg), " 23:59:58:29");
    EXPECT_EQ(TCTimeCodeTimeToString(tc, &kPlain30, &neg, nullptr), kErrParam);
}

// Definitions come from files: nothing divides by zero frames per second, and the extremes of
// both widths convert without overflow.
TEST_F(TimeCodeConversions, DefinitionsThatCannotBeDividedBy) {
    // Drop frame at one frame a second is refused too, though its divisor is not zero. The counter
    // calls would reject the first two rows anyway for lacking the counter flag, so the third row
    // is the one that tests a zero rate there.
    for (const TimeCodeDef& bad : {MakeTimeCodeDef(0, 30, 1, 0), MakeTimeCodeDef(kTimeCodeDropFrame, 30, 1, 1),
                                   MakeTimeCodeDef(kTimeCodeCounter, 30, 1, 0)}) {
        TimeCodeRecord r{};
        SInt32 n = 0;
        wide w = Int64ToWide(5), out{};
        TimeCodeTime t{};
        EXPECT_EQ(TCFrameNumberToTimeCode(tc, 5, &bad, &r), kErrParam);
        EXPECT_EQ(TCTimeCodeToFrameNumber(tc, &bad, &r, &n), kErrParam);
        EXPECT_EQ(TCFrameNumberToTimeCodeTime(tc, &w, &bad, &t), kErrParam);
        EXPECT_EQ(TCTimeCodeTimeToFrameNumber(tc, &bad, &t, &out), kErrParam);
        EXPECT_EQ(TCTimeCodeCounterToFrameNumber(tc, &bad, &w, &out), kErrParam);
        EXPECT_EQ(TCFrameNumberToTimeCodeCounter(tc, &w, &bad, &out), kErrParam);
    }
    // The last definition, drop frame at two frames a second, is accepted, unlike the one-frame
    // case above.
    for (const TimeCodeDef& def : {kDrop30, kPlain30, kDay30, MakeTimeCodeDef(kTimeCodeDropFrame, 1, 1, 2)}) {
        // INT32_MIN has no positive counterpart in 32 bits, so simply negating it to get a
        // magnitude would overflow. Only the status is checked, not the fields, and the 64-bit
        // loop below does the same for its width.
        for (SInt32 n : {INT32_MIN, INT32_MIN + 1, INT32_MAX}) {
            TimeCodeRecord r{};
            EXPECT_EQ(TCFrameNumberToTimeCode(tc, n, &def, &r), kErrNone);
        }
        for (SInt64 n : {INT64_MIN, INT64_MIN + 1, INT64_MAX}) {
            const wide w = Int64ToWide(n);
            TimeCodeTime t{};
            EXPECT_EQ(TCFrameNumberToTimeCodeTime(tc, &w, &def, &t), kErrNone);
        }
        TimeCodeTime extreme{};
        // -32768 is the lowest signed 16-bit value, so all four fields are negative at once and
        // the text has to go through the frame number.
        for (size_t f : {kTCTHours, kTCTMinutes, kTCTSeconds, kTCTFrames})
            SetTimeCodeTimeField(extreme, f, -32768);
        // Type 99 is not checked against the definition, so one record serves all four
        // definitions.
        StoreBE32(extreme.bytes + kTCTType, 99);
        wide out{};
        EXPECT_EQ(TCTimeCodeTimeToFrameNumber(tc, &def, &extreme, &out), kErrNone);
        EXPECT_FALSE(TimeText(def, extreme).empty());
    }
}

}  // namespace
