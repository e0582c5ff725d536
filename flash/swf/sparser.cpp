/*
 * Decodes the longer SWF records on top of the byte and bit reads declared in the header. GetTag
 * moves the reader onto a tag and sets tagEnd, which bounds the reads that follow; the record
 * readers then advance position through the tag's data. Records made of bit fields begin with
 * InitBits to start on a whole byte, and a byte read after one begins at the next unread byte.
 * getTag hands over what is left of a tag as raw bytes.
 */
#include "flash/swf/sparser.h"

#include <cstring>

#include "flash/core/engine_alloc.h"
#include "flash/sound/sound_channel.h"
#include "host/memory/memory.h"

namespace flash {

namespace {

// What GetStringP gives for a string that has no terminator within the tag.
char gEmptyString[1] = {0};

}  // namespace

long SParser::GetData(void* buffer, long count) {
    // The subtraction is done in 64 bits and may be negative when the position lies past the end.
    // In that case, and for a count of 0 or less, nothing is copied and the buffer is left
    // untouched.
    const int64_t left = static_cast<int64_t>(tagEnd) - position;
    if (count <= 0 || left <= 0) return 0;
    const long n = count < left ? count : static_cast<long>(left);
    std::memcpy(buffer, data + position, static_cast<size_t>(n));
    position += static_cast<int32_t>(n);
    return n;
}

// A 5-bit width comes first and applies to all four signed values. The limit is handed to every
// bit read, so a rectangle can be read against a bound other than tagEnd.
void SParser::GetRect(SRECT* rect, long limit) {
    InitBits();
    const int n = static_cast<int>(GetBits(5, limit));
    rect->xmin = GetSBits(n, limit);
    rect->xmax = GetSBits(n, limit);
    rect->ymin = GetSBits(n, limit);
    rect->ymax = GetSBits(n, limit);
}

// Three groups, each with its own 5-bit width: a and d, b and c, then the translation, which has
// no presence bit. At the end of the data all bits read 0, which gives the identity matrix.
void SParser::GetMatrix(MATRIX* mat) {
    InitBits();
    if (GetBits(1)) {
        const int n = static_cast<int>(GetBits(5));
        mat->a = GetSBits(n);
        mat->d = GetSBits(n);
    } else {
        // 0x10000 is 1.0 in 16.16 fixed point, so a missing scale leaves sizes unchanged.
        mat->a = mat->d = 0x10000;
    }
    if (GetBits(1)) {
        const int n = static_cast<int>(GetBits(5));
        mat->b = GetSBits(n);
        mat->c = GetSBits(n);
    } else {
        mat->b = mat->c = 0;
    }
    const int n = static_cast<int>(GetBits(5));
    mat->tx = GetSBits(n);
    mat->ty = GetSBits(n);
}

// The two flag bits say which groups follow, multipliers before adds, with one width for all
// terms. A missing group gets neutral values: 256, which stands for 1, for multipliers and 0 for
// adds. Alpha stays neutral unless withAlpha is set.
void SParser::GetColorTransform(ColorTransform* cx, int withAlpha) {
    InitBits();
    cx->flags = GetBits(2);
    const int n = static_cast<int>(GetBits(4));
    cx->alphaMul = 256;
    cx->alphaAdd = 0;
    // The terms are signed fields of up to 15 bits; wider fields keep their low 16 bits.
    if (cx->flags & kVYColorTransformMul) {
        cx->redMul = static_cast<int16_t>(GetSBits(n));
        cx->greenMul = static_cast<int16_t>(GetSBits(n));
        cx->blueMul = static_cast<int16_t>(GetSBits(n));
        if (withAlpha) cx->alphaMul = static_cast<int16_t>(GetSBits(n));
    } else {
        cx->redMul = cx->greenMul = cx->blueMul = 256;
    }
    if (cx->flags & kVYColorTransformAdd) {
        cx->redAdd = static_cast<int16_t>(GetSBits(n));
        cx->greenAdd = static_cast<int16_t>(GetSBits(n));
        cx->blueAdd = static_cast<int16_t>(GetSBits(n));
        if (withAlpha) cx->alphaAdd = static_cast<int16_t>(GetSBits(n));
    } else {
        cx->redAdd = cx->greenAdd = cx->blueAdd = 0;
    }
}

SRGB SParser::GetColor(int withAlpha) {
    // The channels are read in separate statements because C++ does not fix the order in which
    // function arguments are evaluated. Past the tag end they read 0, while alpha without
    // withAlpha is still 255.
    const uint32_t red = GetByte();
    const uint32_t green = GetByte();
    const uint32_t blue = GetByte();
    const uint32_t alpha = withAlpha ? GetByte() : 255u;
    return MakeSRGB(red, green, blue, alpha);
}

void SParser::GetColor(RGBI* out, int withAlpha) {
    const uint32_t red = GetByte();
    const uint32_t green = GetByte();
    const uint32_t blue = GetByte();
    const uint32_t alpha = withAlpha ? GetByte() : 255u;
    *out = MakeRGBI(red, green, blue, alpha);
}

// The result points into the tag data itself, so it lives only as long as that data and must not
// be freed.
char* SParser::GetStringP() {
    // The buffer is shared and handed out as writable, so its terminator is put back on each call.
    gEmptyString[0] = 0;
    if (position >= tagEnd) return gEmptyString;
    const uint8_t* start = data + position;
    const void* nul = std::memchr(start, 0, static_cast<size_t>(tagEnd - position));
    if (!nul) {
        position = tagEnd;
        return gEmptyString;
    }
    // Steps over the text and its terminator: "abc" at position 10 moves it to 14.
    position += static_cast<int32_t>(static_cast<const uint8_t*>(nul) - start) + 1;
    return reinterpret_cast<char*>(const_cast<uint8_t*>(start));
}

// The position has already moved past the string when the copy is allocated, so a null result does
// not leave the reader in front of it.
char* SParser::GetString() {
    const char* s = GetStringP();
    const size_t n = std::strlen(s);
    char* copy = EngineNewArray<char>(n + 1);
    if (!copy) return nullptr;
    std::memcpy(copy, s, n + 1);
    return copy;
}

// Reads the header directly from data, since tagEnd still belongs to the previous tag at this
// point. On failure tagEnd and tagCode keep their old values and the position is unchanged, so the
// call can be repeated with a larger limit.
int SParser::GetTag(long limit) {
    tagStart = position;
    const int64_t bound = limit;
    if (static_cast<int64_t>(position) + 2 > bound) return -1;
    const uint8_t* p = data + position;
    const uint32_t header = static_cast<uint32_t>(p[0] | p[1] << 8);
    int64_t at = static_cast<int64_t>(position) + 2;
    // The upper 10 bits are the code and the lower 6 the length. A header of 0x0085 at position
    // 100 gives code 2 and length 5, so position becomes 102 and tagEnd 107.
    const int code = static_cast<int>(header >> 6);
    int64_t length = header & 0x3F;
    if (length == kVYTagLongLength) {
        if (at + 4 > bound) {
            position = tagStart;
            return -1;
        }
        const uint8_t* q = data + at;
        const uint32_t word = static_cast<uint32_t>(q[0]) | static_cast<uint32_t>(q[1]) << 8 |
                              static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[3]) << 24;
        // A long length with its top bit set counts as 0, so the tag has no data and ends right
        // after its header.
        length = (word & 0x80000000u) ? 0 : word;
        at += 4;
    }
    const int64_t end = at + length;
    // The second test keeps the end within the 32-bit fields when limit is a larger long.
    if (end > bound || end > INT32_MAX) {
        position = tagStart;
        return -1;
    }
    position = static_cast<int32_t>(at);
    tagEnd = static_cast<int32_t>(end);
    tagCode = code;
    InitBits();
    return code;
}

// The low four flag bits say which fields follow and the high four are kept as syncFlags. A flag
// byte of 0x05, for example, brings an in point and a loop count. Fields whose flag is clear keep
// the values the channel already has.
void SParser::GetSoundInfo(CSoundChannel* channel) {
    const uint32_t flags = GetByte();
    // Skipping has to follow the same layout as the reading part below, so a new field must be
    // added to both. An envelope point takes eight bytes, passed over here as two 32-bit reads.
    if (!channel) {
        if (flags & 0x01) GetDWord();
        if (flags & 0x02) GetDWord();
        if (flags & 0x04) GetWord();
        if (flags & 0x08) {
            const int count = GetByte();
            for (int i = 0; i < count; ++i) {
                GetDWord();
                GetDWord();
            }
        }
        return;
    }
    channel->syncFlags = flags >> 4;
    if (flags & 0x01) channel->inPoint = static_cast<int32_t>(GetDWord());
    if (flags & 0x02) channel->outPoint = static_cast<int32_t>(GetDWord());
    if (flags & 0x04) channel->loops = GetWord();
    if (flags & 0x08) {
        const int count = GetByte();
        const int kept = count < kVYSoundEnvelopePoints ? count : kVYSoundEnvelopePoints;
        channel->envelope.pointCount = kept;
        for (int i = 0; i < count; ++i) {
            const uint32_t mark = GetDWord();
            const uint16_t left = GetWord();
            const uint16_t right = GetWord();
            if (i < kept) channel->envelope.points[i] = SoundEnvelopePoint{mark, left, right};
        }
    }
}

VYStatus getTag(SParser* parser, Handle handle) {
    const Size oldSize = GetHandleSize(handle);
    const int64_t tagSize = static_cast<int64_t>(parser->tagEnd) - parser->tagStart;
    // Grows by the whole tag, header included, as an upper bound and trims at the end. With an old
    // size of 100, a tag from 10 to 30 and the position at 16, the handle grows to 120, 14 bytes
    // are copied, and it ends at 114.
    SetHandleSize(handle, oldSize + (tagSize > 0 ? static_cast<Size>(tagSize) : 0));
    const VYStatus err = MemError();
    // Returns before the position is touched, so the tag's data can still be read after a failure.
    if (err) return err;
    int64_t copied = static_cast<int64_t>(parser->tagEnd) - parser->position;
    if (copied < 0) copied = 0;
    // A position before the tag's start would give more bytes than the handle was grown by, so the
    // copy is held to the tag's size.
    if (copied > tagSize) copied = tagSize > 0 ? tagSize : 0;
    HLock(handle);
    // The handle is dereferenced only after the resize, which may have moved its block, and while
    // it is locked.
    if (copied > 0) std::memcpy(*handle + oldSize, parser->data + parser->position, static_cast<size_t>(copied));
    if (parser->position < parser->tagEnd) parser->position = parser->tagEnd;
    HUnlock(handle);
    SetHandleSize(handle, oldSize + static_cast<Size>(copied));
    return 0;
}

}  // namespace flash
