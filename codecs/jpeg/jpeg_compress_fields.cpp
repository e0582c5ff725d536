// Motion-JPEG field extraction: a two-field frame made of fields of one or two frames. Every read
// stays inside its input and every write inside the room the inputs give.
#include <cstring>

#include "codecs/jpeg/jpeg_compress_routines.h"
#include "codecs/jpeg/jpeg_encode.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"

namespace {

constexpr OSType kMJPG = FourCC("mjpg");

// A field found in a frame: where it starts, where its header is and its padded size.
struct FieldSpan {
    SInt64 start = 0;
    SInt64 header = 0;
    SInt64 padded = 0;
};

// Field 0 starts at byte 0 even when the APP1 marker lies further in, so whatever precedes the
// marker is copied with it. Field 1 is reached through the offset word in field 0's header. On
// failure *out is left as it was.
bool FindFormatA(const UInt8* frame, SInt64 size, int field, FieldSpan* out) {
    const SInt64 first = scanForApp1Marker(frame, size, 0);
    if (first < 0) return false;
    FieldSpan span{0, first + 4, 0};
    if (field == 1) {
        const UInt32 next = MJPGHeaderWord(frame + span.header, kMJPGOffsetToNextField);
        if (next == static_cast<UInt64>(size)) return false;  // there is no second field
        // A zero offset leaves span on the first field, so asking for field 1 of such a frame
        // gives field 0. A nonzero offset is bounded before the scan starts there.
        if (next != 0) {
            if (next > static_cast<UInt64>(size)) return false;
            const SInt64 second = scanForApp1Marker(frame, size, next);
            if (second < 0) return false;
            span = {next, second + 4, 0};
        }
    }
    // The padded size comes straight from the chosen header and is not checked here; copyField
    // bounds it before it copies.
    span.padded = MJPGHeaderWord(frame + span.header, kMJPGPaddedFieldSize);
    out->start = span.start;
    out->header = span.header;
    out->padded = span.padded;
    return true;
}

bool FindFormatB(const UInt8* frame, SInt64 size, int field, FieldSpan* out) {
    if (size < kMJPGHeaderSize || MJPGHeaderWord(frame, kMJPGTag) != kMJPG) return false;
    SInt64 start = 0;
    if (field == 1) {
        start = MJPGHeaderWord(frame, kMJPGOffsetToNextField);
        // Keeping start at or below size - kMJPGHeaderSize puts the whole second header inside the
        // frame before its tag is read. In this format an offset of 0 means there is no field 1.
        if (start == 0 || start > size - kMJPGHeaderSize || MJPGHeaderWord(frame + start, kMJPGTag) != kMJPG)
            return false;
    }
    *out = {start, start, MJPGHeaderWord(frame + start, kMJPGPaddedFieldSize)};
    return true;
}

// Type, width and height must agree with the output description. An unreadable description counts
// as a mismatch, and needEven also refuses an odd height.
bool Matches(ImageDescriptionHandle a, ImageDescriptionHandle out, OSType type, bool needEven) {
    ImageDescriptionFields fa{}, fo{};
    if (a == nullptr || out == nullptr || GetImageDescriptionFields(a, &fa) != kErrNone ||
        GetImageDescriptionFields(out, &fo) != kErrNone)
        return false;
    if (needEven && (fa.height % 2) != 0) return false;
    return fa.cType == type && fo.cType == type && fa.width == fo.width && fa.height == fo.height;
}

}  // namespace

// Returns the offset of the 0xFF byte, or -1; the header begins 4 bytes later, past marker and
// length.
SInt64 scanForApp1Marker(const UInt8* data, SInt64 size, SInt64 from) {
    if (data == nullptr || from < 0) return -1;
    // A candidate needs its marker, length and the 12 header bytes up to the tag word inside the data.
    for (SInt64 i = from; i + 16 <= size; ++i) {
        if (data[i] != 0xFF || data[i + 1] != 0xE1) continue;
        const UInt32 length = LoadBE16(data + i + 2);
        // The full header is demanded as well as the tag, because the callers read header words at
        // i + 4 without a bounds check of their own.
        if (length > 39 && MJPGHeaderWord(data + i + 4, kMJPGTag) == kMJPG && i + 4 + kMJPGHeaderSize <= size)
            return i;
    }
    return -1;
}

// Returns the number of bytes written, or 0 for every failure, so the caller can use the result
// both as a status and as the place for the next field.
SInt32 copyField(JPEGDGlobals* g, const UInt8* frame, int field, SInt32 frameSize, UInt8* dest,
                 SInt32 destRoom, bool lastField) {
    if (frame == nullptr || dest == nullptr || frameSize <= 0) return 0;
    FieldSpan span;
    const bool found = g->codecSubtype == FourCC("mjpb") ? FindFormatB(frame, frameSize, field, &span)
                                                         : FindFormatA(frame, frameSize, field, &span);
    if (!found || span.padded <= 0) return 0;
    // The padded size is the frame's word: it must lie inside the frame and the output.
    if (span.padded > frameSize - span.start || span.padded > destRoom ||
        span.header - span.start + kMJPGHeaderSize > span.padded)
        return 0;
    std::memcpy(dest, frame + span.start, static_cast<size_t>(span.padded));
    // The offset is rewritten in the copy because the field has a new neighbour. A first field
    // padded to 5000 bytes gets 5000, which is where the second one is then written; the last
    // field gets 0.
    SetMJPGHeaderWord(dest + (span.header - span.start), kMJPGOffsetToNextField,
                      lastField ? 0 : static_cast<UInt32>(span.padded));
    return static_cast<SInt32>(span.padded);
}

VYStatus JPEG_CExtractAndCombineFields(JPEGDGlobals* g, int32_t flags, void* data1, int32_t size1,
                                              ImageDescriptionHandle desc1, void* data2, int32_t size2,
                                              ImageDescriptionHandle desc2, void* outputData,
                                              int32_t* outDataSize, ImageDescriptionHandle descOut) {
    if (g->codecSubtype == FourCC("jpeg")) return kErrBadComponentSelector;
    // Bits 4 to 7 pick from the second frame. With none of them set, desc2 is not looked at and
    // data2 is not read.
    const bool second = (flags & 0xF0) != 0;
    if (!Matches(desc1, descOut, g->codecSubtype, true) ||
        (second && !Matches(desc2, descOut, g->codecSubtype, false)))
        return kErrCodecUnimplemented;
    if (outputData == nullptr || outDataSize == nullptr) return kErrParam;
    struct Source {
        const UInt8* data;
        SInt32 size;
        int field;
    };
    // The index is 2 * frame + field, which is what the bit test below counts on.
    const Source inputs[4] = {{static_cast<const UInt8*>(data1), size1, 0},
                              {static_cast<const UInt8*>(data1), size1, 1},
                              {static_cast<const UInt8*>(data2), size2, 0},
                              {static_cast<const UInt8*>(data2), size2, 1}};
    // Bits 0, 2, 4, 6 choose output field 1 (later bits override earlier ones), bits 1, 3, 5, 7 field 2.
    int choice[2] = {-1, -1};
    // Bit 2 * i + out gives input i to output field out. Flags 0x81 set bit 0 (first frame, field
    // 0, to output 0) and bit 7 (second frame, field 1, to output 1).
    for (int out = 0; out < 2; ++out)
        for (int i = 0; i < 4; ++i)
            if (flags & (1 << (2 * i + out))) choice[out] = i;
    if (choice[0] < 0 || choice[1] < 0) return kErrCodecBadData;
    const Source& a = inputs[choice[0]];
    const Source& b = inputs[choice[1]];
    if (a.size <= 0 || b.size <= 0) return kErrCodecBadData;
    // The output holds what the inputs it is made of hold.
    const SInt64 room = static_cast<SInt64>(a.size) + b.size;
    UInt8* out = static_cast<UInt8*>(outputData);
    const SInt32 n1 = copyField(g, a.data, a.field, a.size, out,
                                static_cast<SInt32>(std::min<SInt64>(room, 0x7FFFFFFF)), false);
    if (n1 == 0) return kErrCodecBadData;
    const SInt32 n2 = copyField(g, b.data, b.field, b.size, out + n1,
                                static_cast<SInt32>(std::min<SInt64>(room - n1, 0x7FFFFFFF)), true);
    // A failure here leaves the first field in the output but *outDataSize unwritten.
    if (n2 == 0) return kErrCodecBadData;
    *outDataSize = n1 + n2;
    return kErrNone;
}
