// The MPEG-4 visual configuration headers: a bit reader over them and the scan that finds the
// video object layer, reads its picture size and reports the tools this framework cannot decode.
#include "export/mpeg4/mp4_structures.h"
#include "host/memory/memory.h"

// ---- BitBuffer ----------------------------------------------------------------------------------

namespace {

// The word that starts at `at`, the bytes past the end read as zeros.
UInt32 LoadWord(const UInt8* at, const UInt8* end) {
    // A null pointer, or one at or beyond the end, gives no available bytes, so the loop reads no
    // memory. With only the bytes AB CD left, the word becomes 0xABCD0000: what is there stays in
    // the high bits, where the reader takes it from.
    const size_t available = at && at < end ? size_t(end - at) : 0;
    UInt32 w = 0;
    for (size_t i = 0; i < 4; ++i) w = (w << 8) | (i < available ? at[i] : 0);
    return w;
}

// Puts the reader at bit `position` of the block.
void Seek(BitBuffer* b, UInt64 position) {
    const UInt64 limit = UInt64(b->length) * 8;
    // The position is kept even when it lies past the end, because Parser::Overran tells data that
    // ended from real zeros by this count alone.
    b->consumed = position;
    if (position >= limit) {  // nothing left: every read gives zeros
        b->next = b->end;
        b->word = 0;
        b->bitsLeft = 0;
        return;
    }
    // Words lie at multiples of four bytes from the start. Position 45 is in word 1 with 13 bits
    // used, so the word is loaded from byte 4, shifted left by 13, and 19 bits are left in it.
    const UInt64 wordIndex = position / 32;
    const UInt8* at = b->start + wordIndex * 4;
    const UInt32 used = UInt32(position % 32);
    b->word = LoadWord(at, b->end) << used;
    b->bitsLeft = 32 - used;
    b->next = (b->end - at > 4) ? at + 4 : b->end;
}

}  // namespace

void BitBuffer_Init(BitBuffer* buffer, const void* data, size_t length) {
    *buffer = BitBuffer{};
    buffer->start = static_cast<const UInt8*>(data);
    // Null data counts as an empty block whatever length was passed. The first word is then zero
    // but still counts as 32 bits, so bitsLeft says nothing about the end of the data; consumed
    // against length does.
    buffer->length = data ? length : 0;
    buffer->end = buffer->start + buffer->length;
    buffer->next = buffer->start;
    buffer->word = LoadWord(buffer->start, buffer->end);
    buffer->next = buffer->length > 4 ? buffer->start + 4 : buffer->end;
    buffer->bitsLeft = 32;
    buffer->consumed = 0;
}

// Takes bits from the top of the current word and loads the next one when it runs dry. With 5 bits
// left and 8 wanted, the first turn takes 5, the second takes 3 from the new word, and the value
// is the five shifted left by 3 with the three below them. A count above 32 is cut to 32.
UInt32 BitBuffer_GetBits(BitBuffer* b, UInt32 count) {
    if (count == 0) return 0;
    if (count > 32) count = 32;
    UInt32 value = 0;
    UInt32 wanted = count;
    while (wanted > 0) {
        if (b->bitsLeft == 0) {
            if (b->next >= b->end) {  // past the end: zeros
                // A shift by the full 32 bits is undefined in C++, so that case is handled apart
                // here and in the two lines below that take a whole word.
                value = wanted == 32 ? 0 : value << wanted;
                // Bits read past the end are still counted, which is what makes the overrun
                // visible later.
                b->consumed += wanted;
                return value;
            }
            b->word = LoadWord(b->next, b->end);
            b->next = (b->end - b->next > 4) ? b->next + 4 : b->end;
            b->bitsLeft = 32;
        }
        const UInt32 take = wanted < b->bitsLeft ? wanted : b->bitsLeft;
        // Neither wanted nor bitsLeft is zero here, so take is 1 to 32 and the shift stays within
        // 0 to 31.
        const UInt32 bits = b->word >> (32 - take);
        value = take == 32 ? bits : (value << take) | bits;
        b->word = take == 32 ? 0 : b->word << take;
        b->bitsLeft -= take;
        wanted -= take;
        b->consumed += take;
    }
    return value;
}

UInt32 BitBuffer_PeekBits(BitBuffer* b, UInt32 count) {
    // Reading from a copy leaves the caller's position as it was, so a peek past the end does not
    // count as an overrun.
    BitBuffer copy = *b;
    return BitBuffer_GetBits(&copy, count);
}

void BitBuffer_SkipBits(BitBuffer* b, UInt64 count) {
    // Recomputes the reader from the absolute position, so a skip may be longer than the 32 bits
    // GetBits allows and may cross many words.
    Seek(b, b->consumed + count);
}

void BitBuffer_ByteAlign(BitBuffer* b) {
    // At bit 13 this skips 3 bits to reach 16; on a byte boundary nothing moves.
    if (b->consumed % 8) BitBuffer_SkipBits(b, 8 - b->consumed % 8);
}

UInt64 BitBuffer_BitsLeft(const BitBuffer* b) {
    const UInt64 limit = UInt64(b->length) * 8;
    return b->consumed < limit ? limit - b->consumed : 0;
}

// ---- Visual headers ---------------------------------------------------------------------------

namespace {

constexpr UInt32 kStartCodePrefix = 0x000001;
constexpr UInt32 kUserDataStartCode = 0x000001B2;
constexpr UInt32 kShortVideoStartMarker = 0x20;  // 22 bits

// State of one scan: the reader, where findings are reported and what has been learned so far. Its
// methods consume bits in stream order, so a field read too many or too few shifts the meaning of
// everything after it.
struct Parser {
    BitBuffer bits;
    VYMovieErrorTarget target;
    MP4VVisualHeaderInfo info;

    void Add(VYStatus code) {
        if (target) WeakVYAddMovieError(0, target, code, 0);
    }
    // A finding about a field; none about the zeros read past the end.
    void Report(VYStatus code) {
        if (!Overran()) Add(code);
    }
    // Having read exactly to the last bit is not an overrun; one bit more is.
    bool Overran() const { return bits.consumed > UInt64(bits.length) * 8; }
    UInt32 Get(UInt32 n) { return BitBuffer_GetBits(&bits, n); }
    // A refusal: its reports, or those of data that ended when the fields were read past the end.
    VYStatus Fail(VYStatus first, VYStatus second = 0) {
        if (Overran()) {
            Add(kMP4VReportHeaderData);
            Add(kMP4VReportInvalidHeader);
        } else {
            Add(first);
            if (second) Add(second);
        }
        return kErrInvalidMovie;
    }
    // Moves to the next start code prefix, byte by byte from the next byte boundary.
    bool FindStartCode() {
        BitBuffer_ByteAlign(&bits);
        // Asks for 32 bits, the 24 of the prefix and the 8 of the code, so that the code byte the
        // main loop reads next is real data.
        while (BitBuffer_BitsLeft(&bits) >= 32) {
            if (BitBuffer_PeekBits(&bits, 24) == kStartCodePrefix) return true;
            BitBuffer_SkipBits(&bits, 8);
        }
        return false;
    }
    // A user data block: its start code, then bytes up to the next start code prefix (left unread).
    bool SkipUserData() {
        if (Get(32) != kUserDataStartCode) return false;
        // Here 24 bits are enough, since only the prefix is looked for. A block that runs to the
        // end of the data without another prefix gives false, which the callers turn into a header
        // data failure.
        while (BitBuffer_BitsLeft(&bits) >= 24) {
            if (BitBuffer_PeekBits(&bits, 24) == kStartCodePrefix) return true;
            BitBuffer_SkipBits(&bits, 8);
        }
        return false;
    }
    bool AtUserData() {
        // The alignment stays in effect even when the answer is false, so the bits up to the next
        // byte boundary are given up by asking.
        BitBuffer_ByteAlign(&bits);
        return BitBuffer_BitsLeft(&bits) >= 32 && BitBuffer_PeekBits(&bits, 32) == kUserDataStartCode;
    }
    VYStatus FailData() { return Fail(kMP4VReportHeaderData, kMP4VReportInvalidHeader); }

    // Accepts 1, 2 and 4 up to hi, so 0 and 3 are refused for each of the three colour fields.
    static bool Among(UInt32 v, UInt32 hi) { return v == 1 || v == 2 || (v >= 4 && v <= hi); }

    VYStatus VisualObject() {
        if (Get(1)) Get(7);  // is_visual_object_identifier: verid and priority
        const UInt32 type = Get(4);
        // The signal type bit is read only for type 1, since the second test is not reached
        // otherwise.
        if (type == 1 && Get(1)) {  // video_signal_type
            if (Get(3) > 5) Report(kMP4VReportSignalType);
            Get(1);  // video_range
            if (Get(1)) {  // colour_description
                if (!Among(Get(8), 8)) Report(kMP4VReportSignalType);
                if (!Among(Get(8), 10)) Report(kMP4VReportSignalType);
                if (!Among(Get(8), 7)) Report(kMP4VReportSignalType);
            }
        }
        if (AtUserData()) return SkipUserData() ? kErrNone : FailData();
        if (type != 1) return Fail(kMP4VReportUnsupportedTool, kMP4VReportNotVideo);
        // The marker is peeked and not read: when it is absent, these bits may belong to the next
        // start code, which the main loop still has to find.
        if (BitBuffer_BitsLeft(&bits) >= 22 && BitBuffer_PeekBits(&bits, 22) == kShortVideoStartMarker)
            return Fail(kMP4VReportUnsupportedTool, kMP4VReportShortHeader);
        return kErrNone;
    }

    // A set flag bit means its group is absent. With every flag clear, method 0 takes 28 bits in
    // all and method 1 takes 31; a higher method takes just its own two bits.
    void SkipComplexityEstimation() {
        const UInt32 method = Get(2);
        if (method > 1) return;
        if (!Get(1)) Get(6);  // shape complexity
        if (!Get(1)) Get(4);  // texture complexity, set 1
        Get(1);               // marker
        if (!Get(1)) Get(4);  // texture complexity, set 2
        if (!Get(1)) Get(6);  // motion compensation complexity
        Get(1);               // marker
        if (method == 1 && !Get(1)) Get(2);  // version 2 complexity
    }

    // Reads the layer up to the first tool that is refused. What was stored in info before a
    // refusal stays there and reaches the caller.
    VYStatus VideoObjectLayer() {
        Get(1);  // random_accessible_vol
        if (Get(8) == 0x12) return Fail(kMP4VReportUnsupportedTool, kMP4VReportFineGranularity);
        // Layers without their own version count as version 1. The value decides below which
        // fields exist and how wide the sprite field is.
        UInt32 verid = 1;
        if (Get(1)) {
            verid = Get(4);
            if (verid != 1 && verid != 2) Report(kMP4VReportLayerVersion);
            Get(3);
        }
        info.verid = verid;
        info.aspectRatioInfo = Get(4);
        if (info.aspectRatioInfo == 15) {  // extended: width and height
            info.parWidth = Get(8);
            info.parHeight = Get(8);
        }
        if (Get(1)) {               // vol_control_parameters
            Get(3);                 // chroma format, low delay
            // Passes over the buffer parameters in one step; GetBits would cut a count of 79 to 32
            // and leave the reader in the wrong place.
            if (Get(1)) BitBuffer_SkipBits(&bits, 79);
        }
        const UInt32 shape = Get(2);
        // Shape 3 under version 1 goes on from here and is refused further down, after the sample
        // depth flag, so a tool found in between is the one reported.
        if (shape == 2 || (shape == 3 && verid != 1)) return Fail(kMP4VReportUnsupportedTool, kMP4VReportShape);
        Get(1);
        const UInt32 resolution = Get(16);
        Get(1);
        // Zero has to leave before the subtraction below, which would wrap round to the largest
        // unsigned value.
        if (resolution == 0) return FailData();
        if (Get(1)) {  // fixed_vop_rate: the increment in the fewest bits that hold resolution - 1
            // For a resolution of 30000 the loop stops at 15, since 29999 is below 32768 but not
            // below 16384. A resolution of 1 still takes one bit.
            UInt32 n = 1;
            while (n < 16 && ((resolution - 1) >> n) != 0) ++n;
            Get(n);
        }
        if (shape == 0) {
            Get(1);
            const UInt32 w = Get(13);
            Get(1);
            const UInt32 h = Get(13);
            Get(1);
            // Checked before the size is stored, so that zeros read past the end are not handed
            // out as a width and height.
            if (Overran()) return FailData();
            info.hasSize = true;
            info.width = w;
            info.height = h;
        }
        if (Get(1)) return Fail(kMP4VReportUnsupportedTool, kMP4VReportInterlaced);
        // This flag switches the tool off, so a clear bit is the refusal. Past the end it also
        // reads as clear, and Fail then reports ended data instead of the tool.
        if (!Get(1)) return Fail(kMP4VReportUnsupportedTool, kMP4VReportOBMC);
        if (Get(verid == 1 ? 1 : 2)) return Fail(kMP4VReportUnsupportedTool, kMP4VReportSprite);
        // The bit exists only for the later versions with a shape other than rectangular; the
        // order of the tests keeps it unread otherwise.
        if (verid != 1 && shape != 0 && !Get(1)) return Fail(kMP4VReportUnsupportedTool, kMP4VReportSADCT);
        if (Get(1)) return Fail(kMP4VReportUnsupportedTool, kMP4VReportNot8Bit);
        if (shape == 3) return Fail(kMP4VReportUnsupportedTool, kMP4VReportShape);
        if (Get(1)) return Fail(kMP4VReportUnsupportedTool, kMP4VReportMPEGQuant);
        if (verid != 1 && Get(1)) return Fail(kMP4VReportUnsupportedTool);  // quarter_sample
        if (!Get(1)) SkipComplexityEstimation();
        Get(1);                 // resync_marker_disable
        if (Get(1)) Get(1);     // data_partitioned, reversible_vlc
        if (verid != 1) {
            if (Get(1)) return Fail(kMP4VReportUnsupportedTool, kMP4VReportNewPred);
            if (Get(1)) return Fail(kMP4VReportUnsupportedTool, kMP4VReportReducedResolution);
        }
        if (Get(1)) return Fail(kMP4VReportUnsupportedTool, kMP4VReportScalability);
        if (Overran()) return FailData();
        return kErrNone;
    }
};

}  // namespace

VYStatus MP4VParseVisualHeadersInfo(Handle headers, VYMovieErrorTarget errorTarget, MP4VVisualHeaderInfo* info) {
    if (!info) return kErrParam;
    Parser p{};
    p.target = errorTarget;
    const Size size = headers && *headers ? GetHandleSize(headers) : 0;
    BitBuffer_Init(&p.bits, size > 0 ? *headers : nullptr, size > 0 ? size_t(size) : 0);
    VYStatus result = kErrNone;
    // Each turn consumes at least the 32 bits of a start code, so the loop ends: at a layer, at a
    // refusal, or when no further start code is found.
    for (;;) {
        if (!p.FindStartCode()) {
            result = p.FailData();
            break;
        }
        BitBuffer_SkipBits(&p.bits, 24);
        const UInt32 code = p.Get(8);
        if (code == 0xB0) {  // visual object sequence
            const UInt32 level = p.Get(8);
            p.info.profileLevel = level;
            // An unlisted profile is reported but does not stop the scan; the tools in the layer
            // decide whether the movie is refused.
            if (level != 0x08 && (level < 0xF0 || level > 0xF5)) p.Report(kMP4VReportProfileLevel);
            if (p.AtUserData() && !p.SkipUserData()) {
                result = p.FailData();
                break;
            }
        } else if (code == 0xB5) {
            if ((result = p.VisualObject()) != kErrNone) break;
        } else if (code == 0xB3) {  // group of VOPs: time code, closed and broken link
            p.Get(20);
            if (p.AtUserData() && !p.SkipUserData()) {
                result = p.FailData();
                break;
            }
        } else if (code >= 0x20 && code <= 0x2F) {
            // The first layer ends the scan with its own result, and anything after it is left
            // unread.
            result = p.VideoObjectLayer();
            break;
        } else if (code > 0x1F) {
            // Codes up to 0x1F pass without a word; the others not handled above are reported and
            // the scan goes on.
            p.Report(kMP4VReportInvalidHeader);
        }
    }
    *info = p.info;
    return result;
}

VYStatus MP4VParseVisualHeaders(Handle headers, VYMovieErrorTarget errorTarget, UInt32* width, UInt32* height) {
    if (!width || !height) return kErrParam;
    MP4VVisualHeaderInfo info;
    const VYStatus err = MP4VParseVisualHeadersInfo(headers, errorTarget, &info);
    // The size is passed on even with an error. A layer refused as interlaced, for example, has
    // its size read by then. Without a size the caller's variables keep their old values.
    if (info.hasSize) {
        *width = info.width;
        *height = info.height;
    }
    return err;
}
