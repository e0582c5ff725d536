// The PNG compressor's writer: bytes into the caller's buffer (emptied through the flush procedure when
// there is one), chunks with their CRC, and the chunks before the image data.
#include <algorithm>
#include <cstring>

#include "codecs/image/png/png_compress_routines.h"
#include "codecs/image/png/png_format.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/icm/icm_pixels.h"
#include "host/icm/image_description.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"

namespace {

constexpr Fixed kDotsPerInchToPixelsPerMetre = 0x06809D49;
// Compressed profile bytes are gathered on the stack in pieces of this size; a 600-byte stream is
// appended as 256, 256 and 88.
constexpr size_t kProfilePiece = 256;

// The profile deflated as one zlib stream into a new handle, through a second zlib data compressor.
VYStatus CompressProfile(Handle profile, Handle* out) {
    *out = nullptr;
    // Produces the head of a PNG stream: header, gamma, significant bits, colour profile, palette,
    // resolution, software text and time. WritePreImageChunks drives it, framing each chunk with
    // WriteChunk, which sends its bytes through WriteBytes into a bounded buffer. The write state
    // carries the cursor and the running total from call to call. With no write state the same
    // entry point only estimates a size.
    ComponentInstance zlib = nullptr;
    if (VYStatus err = OpenADefaultComponent(FourCC("dcom"), FourCC("zlib"), &zlib)) return err;
    Handle result = NewHandle(0);
    VYStatus err = result ? kErrNone : MemErrorOr(kErrMemFull);
    // nextIn points into the profile across calls that allocate memory, so the handle is locked;
    // its earlier lock state is restored afterwards.
    const SInt8 state = HGetState(profile);
    HLock(profile);
    void* nextIn = *profile;
    UInt32 availIn = static_cast<UInt32>(GetHandleSize(profile)), totalIn = 0, totalOut = 0;
    uint8_t piece[kProfilePiece];
    Boolean finished = 0;
    while (err == kErrNone && !finished) {
        void* nextOut = piece;
        UInt32 availOut = kProfilePiece;
        // All the input is offered at once with the finishing argument set to 1. The loop then
        // drains output until the codec reports the stream finished.
        err = DataCodecCompressPartial(zlib, &nextIn, &availIn, &totalIn, &nextOut, &availOut, &totalOut, 1,
                                       &finished);
        if (err == kErrNone) err = PtrAndHand(piece, result, static_cast<Size>(kProfilePiece - availOut));
    }
    HSetState(profile, state);
    CloseComponent(zlib);
    // The result is handed to the caller, who disposes of it, only on success; on failure *out
    // stays null.
    if (err) {
        if (result) DisposeHandle(result);
        return err;
    }
    *out = result;
    return kErrNone;
}

// No profile, a failed check and an unsuitable colour space all count as no, and the image is then
// written without an iCCP chunk.
bool ProfileQualifies(Handle profile, OSType pixelFormat) {
    if (!profile) return false;
    Boolean suits = 0;
    return ICMCheckHuelinkProfileColorSpace(profile, 0, pixelFormat, &suits) == kErrNone && suits;
}

// Adds no terminating zero; the caller writes it after the last piece.
void Append(char* text, uint32_t* length, const char* more) {
    const size_t n = std::strlen(more);
    std::memcpy(text + *length, more, n);
    *length += static_cast<uint32_t>(n);
}

}  // namespace

// Copies what fits, flushes the full buffer and goes on from its start. With 100 bytes of buffer,
// 10 of them free, 250 bytes go in as 10, 100, 100 and 40, with three flushes. The last 40 stay in
// the buffer, since nothing here flushes a partly filled one.
VYStatus WriteBytes(PNGWriteState* w, const void* bytes, size_t count) {
    const auto* from = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        // An exact fit leaves the buffer full without flushing; the next write then finds room 0
        // and flushes first.
        const int64_t room = w->size > 0 ? (w->start + w->size) - w->cursor : 0;
        if (room >= static_cast<int64_t>(count)) {
            std::memcpy(w->cursor, from, count);
            w->cursor += count;
            w->total += static_cast<int64_t>(count);
            return kErrNone;
        }
        // Without a flush procedure nothing is written past the buffer's end.
        if (!w->flush || w->size <= 0) return kErrCodecAborted;
        std::memcpy(w->cursor, from, static_cast<size_t>(room));
        w->total += room;
        from += room;
        count -= static_cast<size_t>(room);
        // The buffer is full at this point, so its whole size is passed. The total has already
        // counted these bytes and keeps growing when the cursor returns to the start.
        if (w->flush(w->start, w->size, w->flushRefCon) != kErrNone) return kErrCodecAborted;
        w->cursor = w->start;
    }
    return kErrNone;
}

// The data may come in two pieces, so a short header and a large block need not be joined first. A
// piece of length 0 may have a null pointer.
VYStatus WriteChunk(PNGWriteState* w, OSType type, const void* first, uint32_t firstLength, const void* second,
                 uint32_t secondLength) {
    uint8_t head[8];
    // The length field counts the data alone, while the CRC covers the type and the data but not
    // the length. Each CRC call continues from the previous result.
    StoreBE32(head, firstLength + secondLength);
    StoreBE32(head + 4, type);
    if (VYStatus err = WriteBytes(w, head, 8)) return err;
    uint32_t crc = PNGUpdateCRC(0, head + 4, 4);
    if (firstLength > 0) {
        if (VYStatus err = WriteBytes(w, first, firstLength)) return err;
        crc = PNGUpdateCRC(crc, static_cast<const uint8_t*>(first), firstLength);
    }
    if (secondLength > 0) {
        if (VYStatus err = WriteBytes(w, second, secondLength)) return err;
        crc = PNGUpdateCRC(crc, static_cast<const uint8_t*>(second), secondLength);
    }
    uint8_t tail[4];
    StoreBE32(tail, crc);
    return WriteBytes(w, tail, 4);
}

// Takes the text of the 'desc' tag of a version 2 ICC profile, or "Profile" when none can be read.
// The result is at most 79 bytes, the PNG limit for a profile name, plus a zero.
void PNGProfileName(const uint8_t* p, size_t size, char name[80], uint32_t* length) {
    *length = 0;
    bool found = false;
    // 132 bytes are the 128-byte ICC header and the tag count. Byte 8 is the major version;
    // version 4 profiles store descriptions in another type.
    if (size >= 132 && LoadBE32(p + 36) == FourCC("acsp") && p[8] == 2) {
        const uint32_t tags = LoadBE32(p + 128);
        // The stated tag count is not enough by itself: the loop also stops at the number of
        // 12-byte entries that fit in the data.
        const size_t room = (size - 132) / 12;
        for (uint32_t i = 0; i < tags && i < room && !found; ++i) {
            const uint8_t* entry = p + 132 + 12 * size_t{i};
            if (LoadBE32(entry) != FourCC("desc")) continue;
            const uint32_t offset = LoadBE32(entry + 4);
            // Testing offset > size first keeps the subtraction from wrapping around. The minimum
            // of 14 also keeps size - offset - 12 below from going negative.
            if (offset > size || size - offset < 14 || LoadBE32(p + offset) != FourCC("desc")) continue;
            if (size - offset < 12) continue;
            const uint32_t count = LoadBE32(p + offset + 8);
            // A count of 0 holds no text, not even its terminator: no name from it.
            if (count == 0) continue;
            // The count includes the terminator. A count of 100 gives n = 99, which must lie
            // wholly inside the profile, and 79 bytes are kept.
            const uint32_t n = std::min<uint32_t>(count - 1, 255);
            if (n > size - offset - 12) continue;
            const uint32_t kept = std::min<uint32_t>(n, 79);
            std::memcpy(name, p + offset + 12, kept);
            *length = kept;
            found = true;
        }
    }
    if (!found) {
        std::memcpy(name, "Profile", 7);
        *length = 7;
    }
    name[*length] = 0;
}

// Reads v as packed version digits: 0x07654012 gives "7.6.5a12" and 0x10008000 gives "10.0". The
// text is at most 27 characters and a zero, which fits the 55 bytes the caller leaves after the
// keyword.
void PNGSoftwareText(bool versionKnown, uint32_t v, char* text, uint32_t* length) {
    *length = 0;
    Append(text, length, "Vistrel ");
    if (versionKnown) {
        auto digit = [&](uint32_t field) { text[(*length)++] = static_cast<char>('0' + field); };
        // A leading zero digit is dropped, as is a zero third digit below; the first two numbers
        // always appear.
        if ((v >> 28) & 0xF) digit((v >> 28) & 0xF);
        digit((v >> 24) & 0xF);
        text[(*length)++] = '.';
        digit((v >> 20) & 0xF);
        if ((v >> 16) & 0xF) {
            text[(*length)++] = '.';
            digit((v >> 16) & 0xF);
        }
        bool ended = false;
        switch ((v >> 8) & 0xFF) {
            case 0x20:
                Append(text, length, "d");
                break;
            case 0x40:
                Append(text, length, "a");
                break;
            case 0x60:
                Append(text, length, "b");
                break;
            case 0x80:
                // This stage prints neither a letter nor the low byte's number. A stage not listed
                // prints the number without a letter.
                ended = true;
                break;
            default:
                break;
        }
        if (!ended) {
            if ((v >> 4) & 0xF) digit((v >> 4) & 0xF);
            digit(v & 0xF);
        }
        text[(*length)++] = ' ';
    }
    Append(text, length, "(Orvanix)");
    text[*length] = 0;
}

VYStatus WritePreImageChunks(PNGCompressorGlobals* g, OSType pixelFormat, PNGWriteState* w, int32_t* sizeOut,
                          ImageDescriptionHandle desc) {
    const bool profile = ProfileQualifies(g->colorProfile, pixelFormat);
    // Size query: nothing is written and desc is not read. Without a profile the answer is 938; a
    // 3000-byte profile gives 882 + 162 + 3000 + 30 = 4074.
    if (!w) {
        if (sizeOut) {
            const Size s = profile ? GetHandleSize(g->colorProfile) : 0;
            *sizeOut = profile ? static_cast<int32_t>(882 + 162 + s + s / 100) : 882 + 56;
        }
        return kErrNone;
    }
    // PNG requires IHDR first, and gAMA, sBIT and iCCP ahead of PLTE, so the order of the blocks
    // below matters.
    uint8_t ihdr[13];
    StoreBE32(ihdr, g->width);
    StoreBE32(ihdr + 4, g->height);
    ihdr[8] = static_cast<uint8_t>(g->bitDepth);
    ihdr[9] = static_cast<uint8_t>(g->colorType);
    ihdr[10] = static_cast<uint8_t>(g->compressionMethod);
    ihdr[11] = static_cast<uint8_t>(g->filterMethod);
    ihdr[12] = static_cast<uint8_t>(g->interlace);
    if (VYStatus err = WriteChunk(w, kPNGChunkIHDR, ihdr, 13, nullptr, 0)) return err;
    uint8_t gama[4];
    // gAMA holds the gamma times 100000, so this is 0.55555, about 1/1.8.
    StoreBE32(gama, 55555);
    if (VYStatus err = WriteChunk(w, kPNGChunkGAMA, gama, 4, nullptr, 0)) return err;
    const OSType first = g->firstSourceFormat;
    // A 16-bit source widened to 8-bit RGB has only 5 or 6 real bits per channel; sBIT records
    // that in red, green, blue order.
    if (g->colorType == 2 && (first == 16 || first == FourCC("L555") || first == FourCC("L565"))) {
        const uint8_t sbit[3] = {5, static_cast<uint8_t>(first == FourCC("L565") ? 6 : 5), 5};
        if (VYStatus err = WriteChunk(w, kPNGChunkSBIT, sbit, 3, nullptr, 0)) return err;
    }
    if (profile) {
        char name[80];
        uint32_t nameLength = 0;
        const SInt8 state = HGetState(g->colorProfile);
        HLock(g->colorProfile);
        PNGProfileName(reinterpret_cast<const uint8_t*>(*g->colorProfile),
                       static_cast<size_t>(GetHandleSize(g->colorProfile)), name, &nameLength);
        HSetState(g->colorProfile, state);
        Handle compressed = nullptr;
        if (VYStatus err = CompressProfile(g->colorProfile, &compressed)) return err;
        // Room for a 79-byte name, its zero and the compression method byte.
        uint8_t head[81];
        std::memcpy(head, name, nameLength);
        head[nameLength] = 0;      // end of the name
        head[nameLength + 1] = 0;  // compression method
        // WriteChunk may call the flush procedure while it holds this pointer, so the block must
        // not move. The handle is disposed of before the error is tested, which covers both
        // outcomes.
        HLock(compressed);
        const VYStatus err = WriteChunk(w, kPNGChunkICCP, head, nameLength + 2, *compressed,
                                     static_cast<uint32_t>(GetHandleSize(compressed)));
        DisposeHandle(compressed);
        if (err) return err;
    }
    if (g->colorType == 3) {
        CTabHandle table = nullptr;
        if (GetImageDescriptionCTable(desc, &table) != kErrNone || !table) return kErrParam;
        // ctSize is the number of entries minus one. The range check keeps 3 * entries within the
        // 768-byte array.
        const int entries = (*table)->ctSize + 1;
        if (entries > 256 || entries < 1) {
            DisposeCTable(table);
            return kErrParam;
        }
        uint8_t plte[768];
        for (int i = 0; i < entries; ++i) {
            const RGBColor& c = (*table)->ctTable[i].rgb;
            // Colour table components have 16 bits; the high byte is kept, so 0x8000 becomes 128.
            plte[3 * i] = static_cast<uint8_t>(c.red >> 8);
            plte[3 * i + 1] = static_cast<uint8_t>(c.green >> 8);
            plte[3 * i + 2] = static_cast<uint8_t>(c.blue >> 8);
        }
        DisposeCTable(table);
        if (VYStatus err = WriteChunk(w, kPNGChunkPLTE, plte, static_cast<uint32_t>(3 * entries), nullptr, 0))
            return err;
    }
    ImageDescriptionFields f{};
    GetImageDescriptionFields(desc, &f);
    uint8_t phys[9];
    StoreBE32(phys, static_cast<uint32_t>(FixDiv(f.hRes, kDotsPerInchToPixelsPerMetre)));
    StoreBE32(phys + 4, static_cast<uint32_t>(FixDiv(f.vRes, kDotsPerInchToPixelsPerMetre)));
    // Unit 1 means that the two values are pixels per metre.
    phys[8] = 1;
    if (VYStatus err = WriteChunk(w, kPNGChunkPHYS, phys, 9, nullptr, 0)) return err;
    char text[64];
    std::memcpy(text, "Software", 9);  // with its zero byte
    SInt32 version = 0;
    uint32_t length = 0;
    const bool versionKnown = Gestalt(FourCC("vyim"), &version) == kErrNone;
    PNGSoftwareText(versionKnown, static_cast<uint32_t>(version), text + 9, &length);
    // The text ends without a zero byte: PNG text holds none (readers refuse the chunk with one).
    if (VYStatus err = WriteChunk(w, kPNGChunkTEXT, text, 9 + length, nullptr, 0)) return err;
    UInt32 local = 0;
    GetDateTime(&local);
    MachineLocation where{};
    ReadLocation(&where);
    // The offset from GMT is in the low 24 bits and the top byte holds something else. Shifting
    // left and back drops that byte and extends the sign: 0x80FFF1F0 becomes -3600.
    const SInt32 offset = static_cast<SInt32>(static_cast<UInt32>(where.gmtDelta) << 8) >> 8;
    // tIME is in universal time. For an offset of -3600 the result is one hour later than the
    // local clock.
    const LongDateTime utc = static_cast<LongDateTime>(local) - offset;
    LongDateRec date{};
    LongSecondsToDate(&utc, &date);
    uint8_t time[7];
    StoreBE16(time, static_cast<uint16_t>(date.year));
    time[2] = static_cast<uint8_t>(date.month);
    time[3] = static_cast<uint8_t>(date.day);
    time[4] = static_cast<uint8_t>(date.hour);
    time[5] = static_cast<uint8_t>(date.minute);
    time[6] = static_cast<uint8_t>(date.second);
    return WriteChunk(w, kPNGChunkTIME, time, 7, nullptr, 0);
}
