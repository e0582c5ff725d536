// The records of the time-code media handlers. The definition, the 32-bit record and the time
// record are stored forms (the definition is the same 14 bytes as inside a 'tmcd' sample
// description): big-endian bytes, read and written through the accessors below. The display
// options are this host's own record, native.
#pragma once

#include "host/bedrock/bkstring.h"
#include "host/core/endian.h"
#include "host/core/object_refs.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"

// Definition flags.
inline constexpr UInt32 kTimeCodeDropFrame = 0x1;
inline constexpr UInt32 kTimeCode24HourMax = 0x2;
inline constexpr UInt32 kTimeCodeNegativeTimesOK = 0x4;
inline constexpr UInt32 kTimeCodeCounter = 0x8;

// How a time code counts: flags, time scale, frame duration (u32 each), frames per second (u8)
// and a pad byte.
struct TimeCodeDef {
    UInt8 flags[4];
    UInt8 timeScale[4];
    UInt8 frameDuration[4];
    UInt8 framesPerSecond;
    UInt8 pad;
};
static_assert(sizeof(TimeCodeDef) == 14);

inline UInt32 TimeCodeDefFlags(const TimeCodeDef& d) { return LoadBE32(d.flags); }
inline UInt32 TimeCodeDefTimeScale(const TimeCodeDef& d) { return LoadBE32(d.timeScale); }
inline UInt32 TimeCodeDefFrameDuration(const TimeCodeDef& d) { return LoadBE32(d.frameDuration); }
inline TimeCodeDef MakeTimeCodeDef(UInt32 flags, UInt32 timeScale, UInt32 frameDuration, UInt8 fps) {
    TimeCodeDef d{};
    StoreBE32(d.flags, flags);
    StoreBE32(d.timeScale, timeScale);
    StoreBE32(d.frameDuration, frameDuration);
    d.framesPerSecond = fps;
    return d;
}

// Hours, minutes (bit 0x80: a negative time), seconds and frames; under the counter flag the
// same four bytes are one big-endian u32 counter.
struct TimeCodeRecord {
    UInt8 hours;
    UInt8 minutes;
    UInt8 seconds;
    UInt8 frames;
};
static_assert(sizeof(TimeCodeRecord) == 4);
inline constexpr UInt8 kTimeCodeNegativeMinutes = 0x80;

inline UInt32 TimeCodeRecordCounter(const TimeCodeRecord& r) { return LoadBE32(&r); }
inline void SetTimeCodeRecordCounter(TimeCodeRecord& r, UInt32 counter) { StoreBE32(&r, counter); }

// The 64-bit operations' time record, 24 bytes: subframes and subframe divisor (i16), counter,
// type and flags (u32), then hours, minutes, seconds and frames (i16).
struct TimeCodeTime {
    UInt8 bytes[24];
};
static_assert(sizeof(TimeCodeTime) == 24);
inline constexpr size_t kTCTSubframes = 0;
inline constexpr size_t kTCTSubframeDivisor = 2;
inline constexpr size_t kTCTCounter = 4;
inline constexpr size_t kTCTType = 8;
inline constexpr size_t kTCTFlags = 12;
inline constexpr size_t kTCTHours = 16;
inline constexpr size_t kTCTMinutes = 18;
inline constexpr size_t kTCTSeconds = 20;
inline constexpr size_t kTCTFrames = 22;

inline SInt16 TimeCodeTimeField(const TimeCodeTime& t, size_t offset) { return LoadBES16(t.bytes + offset); }
inline void SetTimeCodeTimeField(TimeCodeTime& t, size_t offset, SInt16 v) {
    StoreBE16(t.bytes + offset, static_cast<UInt16>(v));
}
inline UInt32 TimeCodeTimeType(const TimeCodeTime& t) { return LoadBE32(t.bytes + kTCTType); }

// Time-code types of the time record.
inline constexpr UInt32 kTimeCodeType24 = 0;
inline constexpr UInt32 kTimeCodeType25 = 1;
inline constexpr UInt32 kTimeCodeType30Drop2997 = 2;
inline constexpr UInt32 kTimeCodeType30 = 3;
inline constexpr UInt32 kTimeCodeType30NoDrop2997 = 4;
inline constexpr UInt32 kTimeCodeType30Drop30000 = 5;
inline constexpr UInt32 kTimeCodeType60 = 6;
inline constexpr UInt32 kTimeCodeType60At5994 = 7;

// How the handler draws its time code: font number, face, size, then text and background colours.
struct TimeCodeDisplayOptions {
    SInt16 txFont;
    SInt16 txFace;
    SInt16 txSize;
    SInt16 pad;
    RGBColor foreColor;
    RGBColor backColor;
};
static_assert(sizeof(TimeCodeDisplayOptions) == 20);

// Handler flags (TCSetTimeCodeFlags): show the time code in the track.
inline constexpr SInt32 kTimeCodeShowTimeCode = 0x1;

// The 'tcmi' media information atom: size, type, flags, then the display options' fields and an
// optional counted font name.
inline constexpr size_t kTcmiHeaderSize = 32;
