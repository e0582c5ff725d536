// Frame numbers to time codes and back. Drop-frame numbering skips k labels at each minute not
// divisible by ten, 9k every ten minutes, where k is 2 for each 30 nominal frames a second (2 at
// 30, 4 at 60, as SMPTE 12M counts 59.94 drop frame; 2 below 60). The arithmetic is done in 64 bits
// (unsigned for magnitudes), so no value a file can hold overflows, then cut to the stored widths.
#include "media/timecode/timecode_records.h"

#include <cstdio>
#include <cstring>

#include "host/core/status.h"

namespace timecode {
namespace {

// Splits frame numbers into hour, minute, second and frame labels, joins labels back into frame
// numbers, and writes labels and counters as text. Both number families go through FieldsOf one
// way and DropAdjusted the other, so a change to the drop-frame rule in one must be matched in the
// other. The 32-bit family keeps the sign as a mark in the minutes, while the 64-bit family
// negates every field. Under a counter definition the value is simply the frame number divided by
// the frames per second. No state is kept between calls.
struct Fields {
    UInt64 hours, minutes, seconds, frames;
};

// The labels skipped at the start of each minute not divisible by ten.
UInt64 DroppedPerMinute(UInt64 f) { return f >= 60 ? 2 * (f / 30) : 2; }

// Fields of a magnitude n at F frames per second (drop-frame labels added first).
Fields FieldsOf(UInt64 n, UInt64 f, bool drop) {
    // Adding the skipped labels to n lets the plain division below give the drop-frame label. At
    // 30, k is 2, a ten-minute block has d = 17982 frames and a full minute m = 1800: frame 1800
    // gets 2 added and becomes 1802, or 1:00;02, and frame 17982 gets 18 and becomes 10:00;00.
    if (drop) {
        const UInt64 k = DroppedPerMinute(f);
        const UInt64 d = 600 * f - 9 * k, m = 60 * f;
        const UInt64 q = n / d, r = n % d;
        UInt64 add = 9 * k * q;
        // The first minute of a block keeps all its labels, so nothing is added below m; each
        // later minute has only m - k frames. At 30, frame 3597 still gets 2 and reads 1:59;29,
        // while 3598 gets 4 and reads 2:00;02.
        if (r >= m) add += k * ((r - m) / (m - k)) + k;
        n += add;
    }
    // Divides by f, so callers must have passed DefinitionUsable first. Hours are not limited
    // here; wrapping or cutting them is left to the caller.
    const UInt64 s = n / f;
    return {s / 3600, (s / 60) % 60, s % 60, n % f};
}

// The frame number of a label sum t under drop frame: skipped labels give the frame before.
SInt64 DropAdjusted(SInt64 t, SInt64 f) {
    // Expects t to be zero or more, so callers take the sign off first and put it back afterwards.
    const SInt64 k = static_cast<SInt64>(DroppedPerMinute(static_cast<UInt64>(f)));
    const SInt64 big = 600 * f, minute = 60 * f;
    const SInt64 q = t / big, r = t % big;
    SInt64 adj = -9 * k * q;
    if (r > k - 1) {
        const SInt64 m = r / minute;
        if (m > 0) {
            adj -= k * m;
            const SInt64 rr = r - minute * m;
            // A skipped label is pulled back to the last frame of the minute before. At 30,
            // 1:00;00 (1800) and 1:00;01 (1801) both give 1799, and the first real label, 1:00;02
            // (1802), gives 1800.
            if (rr <= k - 1) adj += k - 1 - rr;
        }
    }
    return t + adj;
}

bool Drop(const TimeCodeDef& def) { return (TimeCodeDefFlags(def) & kTimeCodeDropFrame) != 0; }
bool Counter(const TimeCodeDef& def) { return (TimeCodeDefFlags(def) & kTimeCodeCounter) != 0; }

// Negating as unsigned gives the right magnitude even for the lowest SInt64, whose negation does
// not fit the signed type.
UInt64 Magnitude(SInt64 v) { return v < 0 ? 0 - static_cast<UInt64>(v) : static_cast<UInt64>(v); }

// The type a definition writes into a time record, or -1 when no row matches.
SInt64 TypeOf(const TimeCodeDef& def) {
    // At 24 and 25 the frame rate alone decides; at 30 and 60 the time scale and frame duration
    // must match exactly as well. Drop frame tells rows apart only at 30. A 30-frame definition of
    // 30000/1001 without the drop flag, for instance, matches no row and gives -1.
    const UInt32 f = def.framesPerSecond, scale = TimeCodeDefTimeScale(def);
    const UInt32 dur = TimeCodeDefFrameDuration(def);
    const bool drop = Drop(def);
    if (f == 24) return kTimeCodeType24;
    if (f == 25) return kTimeCodeType25;
    if (f == 30) {
        if (drop && scale == 2997 && dur == 100) return kTimeCodeType30Drop2997;
        if (!drop && scale == 30 && dur == 1) return kTimeCodeType30;
        if (!drop && scale == 2997 && dur == 100) return kTimeCodeType30NoDrop2997;
        if (drop && scale == 30000 && dur == 1001) return kTimeCodeType30Drop30000;
    }
    if (f == 60) {
        if (scale == 60 && dur == 1) return kTimeCodeType60;
        if (scale == 5994 && dur == 100) return kTimeCodeType60At5994;
    }
    return -1;
}

// Gives two decimal digits for 0 to 99, which is why the hours are reduced before they get here.
void TwoDigits(unsigned char* p, SInt32 v) {
    p[0] = static_cast<unsigned char>('0' + v / 10);
    p[1] = static_cast<unsigned char>('0' + v % 10);
}

}  // namespace

bool DefinitionUsable(const TimeCodeDef& def) {
    const UInt32 f = def.framesPerSecond;
    // At one frame a second, the two labels dropped each minute would be whole seconds rather than
    // frames, so drop frame needs at least 2.
    return f >= 1 && !(Drop(def) && f < 2);
}

bool DefinitionUsableForLookup(const TimeCodeDef& def) {
    // The upper limits keep both values positive when they are held as signed 32-bit numbers.
    return DefinitionUsable(def) && TimeCodeDefTimeScale(def) != 0 && TimeCodeDefFrameDuration(def) != 0 &&
           TimeCodeDefFrameDuration(def) <= 0x7FFFFFFF && TimeCodeDefTimeScale(def) <= 0x7FFFFFFF;
}

VYStatus FrameNumberToTimeCode(SInt32 frameNumber, const TimeCodeDef& def, TimeCodeRecord* record) {
    if (!record || !DefinitionUsable(def)) return kErrParam;
    const UInt32 f = def.framesPerSecond;
    const UInt32 flags = TimeCodeDefFlags(def);
    // A counter definition fills the record with one number instead of fields. The frame number is
    // read as unsigned, so a negative one counts as a very large one, and the remainder is lost:
    // at 30, frame 95 gives 3.
    if (flags & kTimeCodeCounter) {
        SetTimeCodeRecordCounter(*record, static_cast<UInt32>(frameNumber) / f);
        return kErrNone;
    }
    const bool negative = frameNumber < 0;
    Fields x = FieldsOf(Magnitude(frameNumber), f, Drop(def));
    bool mark = negative;
    // Only this flag wraps the hours, so 25 becomes 1. Without it a negative frame number keeps
    // its sign mark, whether or not kTimeCodeNegativeTimesOK is set.
    if (flags & kTimeCode24HourMax) {
        x.hours %= 24;
        if (negative && !(flags & kTimeCodeNegativeTimesOK)) {
            x = {23 - x.hours, 59 - x.minutes, 59 - x.seconds, f - x.frames};
            mark = false;
        }
    }
    record->hours = static_cast<UInt8>(x.hours);
    // Minutes never exceed 59, which leaves the top bit of the byte free for the sign.
    record->minutes = static_cast<UInt8>(x.minutes | (mark ? kTimeCodeNegativeMinutes : 0));
    record->seconds = static_cast<UInt8>(x.seconds);
    record->frames = static_cast<UInt8>(x.frames);
    return kErrNone;
}

VYStatus TimeCodeToFrameNumber(const TimeCodeDef& def, const TimeCodeRecord& record, SInt32* frameNumber) {
    if (!frameNumber || !DefinitionUsable(def)) return kErrParam;
    const SInt64 f = def.framesPerSecond;
    // The product is cut to 32 bits. It returns the first frame of the counted second, not the
    // frame the counter came from: at 30, frame 95 gives counter 3, and that gives 90.
    if (Counter(def)) {
        *frameNumber = static_cast<SInt32>(static_cast<UInt32>(TimeCodeRecordCounter(record) * static_cast<UInt32>(f)));
        return kErrNone;
    }
    // Takes off the sign mark, which would otherwise count as 128 more minutes.
    const SInt64 minutes = record.minutes & 0x7F;
    SInt64 t = record.frames + f * record.seconds + 60 * f * minutes + 3600 * f * record.hours;
    // Drop frame is settled on the magnitude and the sign applied after it, since DropAdjusted
    // works on values from zero up.
    if (Drop(def)) t = DropAdjusted(t, f);
    if (record.minutes & kTimeCodeNegativeMinutes) t = -t;
    *frameNumber = static_cast<SInt32>(t);
    return kErrNone;
}

void TwelveCharacterText(bool negative, SInt32 hours, SInt32 minutes, SInt32 seconds, SInt32 frames,
                         bool dropFrame, StringPtr out) {
    // The first byte is the length. Twelve characters follow and no terminating zero, so 13 bytes
    // are written.
    out[0] = 12;
    out[1] = negative ? '-' : ' ';
    // Hours beyond two digits lose the higher ones: 123 is shown as 23.
    TwoDigits(out + 2, hours % 100);
    out[4] = ':';
    TwoDigits(out + 5, minutes);
    out[7] = ':';
    TwoDigits(out + 8, seconds);
    out[10] = dropFrame ? ';' : ':';
    TwoDigits(out + 11, frames);
}

void CounterText(UInt64 counter, StringPtr out) {
    char text[32];
    // The largest 64-bit value has 20 digits, so the text fits the buffer and its length fits the
    // count byte.
    const int n = std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(counter));
    out[0] = static_cast<unsigned char>(n);
    std::memcpy(out + 1, text, static_cast<size_t>(n));
}

VYStatus TimeCodeToString(const TimeCodeDef& def, const TimeCodeRecord& record, StringPtr out) {
    if (!out) return kErrParam;
    // The definition only picks the form of the text and the drop-frame mark. Nothing is divided
    // by its frames per second, so that value is not checked.
    if (Counter(def)) {
        CounterText(TimeCodeRecordCounter(record), out);
        return kErrNone;
    }
    TwelveCharacterText((record.minutes & kTimeCodeNegativeMinutes) != 0, record.hours, record.minutes & 0x7F,
                        record.seconds, record.frames, Drop(def), out);
    return kErrNone;
}

VYStatus CheckTimeCodeType(const TimeCodeDef& def, const TimeCodeTime& time) {
    const UInt32 type = TimeCodeTimeType(time), f = def.framesPerSecond;
    if (type == kTimeCodeType24) return f == 24 ? kErrNone : kErrParam;
    if (type == kTimeCodeType25) return f == 25 ? kErrNone : kErrParam;
    // Takes the 30-frame types as one unbroken run of values, so they must stay next to each
    // other.
    if (type >= kTimeCodeType30Drop2997 && type <= kTimeCodeType30Drop30000) return f == 30 ? kErrNone : kErrParam;
    if (type == kTimeCodeType60 || type == kTimeCodeType60At5994) return f == 60 ? kErrNone : kErrParam;
    // A type outside the known ones passes, which matters because FrameNumberToTimeCodeTime leaves
    // the type unwritten when no row matches.
    return kErrNone;
}

VYStatus FrameNumberToTimeCodeTime(SInt64 frameNumber, const TimeCodeDef& def, TimeCodeTime* time) {
    if (!time || Counter(def) || !DefinitionUsable(def)) return kErrParam;
    const Fields x = FieldsOf(Magnitude(frameNumber), def.framesPerSecond, Drop(def));
    const bool negative = frameNumber < 0;
    // Each field is cut to 16 bits and then negated for a negative frame number, so the record
    // needs no separate sign. At 30 drop frame, -1800 is stored as minutes -1 and frames -2.
    auto put = [&](size_t offset, UInt64 v) {
        const auto cut = static_cast<SInt16>(static_cast<UInt16>(v));
        SetTimeCodeTimeField(*time, offset, negative ? static_cast<SInt16>(-cut) : cut);
    };
    put(kTCTHours, x.hours);
    put(kTCTMinutes, x.minutes);
    put(kTCTSeconds, x.seconds);
    put(kTCTFrames, x.frames);
    SetTimeCodeTimeField(*time, kTCTSubframes, 0);
    SetTimeCodeTimeField(*time, kTCTSubframeDivisor, 1);
    StoreBE32(time->bytes + kTCTCounter, 0);
    StoreBE32(time->bytes + kTCTFlags, 1);
    // Without a matching row the type stays as the caller left it, so the caller should clear the
    // record before the call.
    if (const SInt64 type = TypeOf(def); type >= 0) StoreBE32(time->bytes + kTCTType, static_cast<UInt32>(type));
    return kErrNone;
}

VYStatus TimeCodeTimeToFrameNumber(const TimeCodeDef& def, const TimeCodeTime& time, SInt64* frameNumber) {
    if (!frameNumber || Counter(def) || !DefinitionUsable(def)) return kErrParam;
    // Refuses a record whose type names another frame rate before *frameNumber is written.
    if (VYStatus err = CheckTimeCodeType(def, time)) return err;
    const SInt64 f = def.framesPerSecond;
    // Subframes do not enter the sum. The fields may be negative, and those of a negative frame
    // number add up to a negative total.
    SInt64 t = TimeCodeTimeField(time, kTCTFrames) + f * TimeCodeTimeField(time, kTCTSeconds) +
               60 * f * TimeCodeTimeField(time, kTCTMinutes) + 3600 * f * TimeCodeTimeField(time, kTCTHours);
    // A negative time (the negated fields of a negative frame number) drops labels by its
    // magnitude, as the 32-bit family does, so every frame number comes back from its record.
    if (Drop(def)) t = t < 0 ? -DropAdjusted(-t, f) : DropAdjusted(t, f);
    *frameNumber = t;
    return kErrNone;
}

VYStatus TimeCodeCounterToFrameNumber(const TimeCodeDef& def, SInt64 counter, SInt64* frameNumber) {
    // Needs a counter definition, where the time-record conversions refuse one, so each definition
    // fits just one of the two 64-bit forms.
    if (!frameNumber || !Counter(def) || !DefinitionUsable(def)) return kErrParam;
    *frameNumber = static_cast<SInt64>(static_cast<UInt64>(counter) * def.framesPerSecond);
    return kErrNone;
}

VYStatus FrameNumberToTimeCodeCounter(SInt64 frameNumber, const TimeCodeDef& def, SInt64* counter) {
    // The signed division rounds toward zero: at 30, frames -29 to 29 all give 0. The 32-bit
    // family differs here, as it reads the frame number as unsigned.
    if (!counter || !Counter(def) || !DefinitionUsable(def)) return kErrParam;
    *counter = frameNumber / static_cast<SInt64>(def.framesPerSecond);
    return kErrNone;
}

}  // namespace timecode
