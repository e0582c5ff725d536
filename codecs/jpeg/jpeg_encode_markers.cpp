// The compressor's headers: SOI, APP1 Exif or APP0 JFIF, COM, the Motion-JPEG field header, DQT,
// DHT, DRI, SOF0, APP2 ICC profile pieces and SOS, in that order. Motion-JPEG B leaves out every
// marker's two bytes and the segments it does not carry, and pads its tables to 16 bytes.
#include <cstring>

#include "codecs/jpeg/jpeg_encode.h"
#include "codecs/jpeg/jpeg_markers.h"
#include "codecs/jpeg/jpeg_tables.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/icm_pixels.h"
#include "host/memory/memory.h"

namespace {

// An ICC segment of this size has length 32016, which fits its 16-bit field. For Exif it sets only
// how often the callback runs.
constexpr SInt64 kMetadataPiece = 32000;
constexpr char kComment[10] = {'V', 'i', 's', 't', 'r', 'e', 'l', ' ', 'v', '3'};

bool FormatB(const JPEGDGlobals* g) {
    return g->codecSubtype == FourCC("mjpb");
}
bool MotionJPEG(const JPEGDGlobals* g) {
    return g->codecSubtype != FourCC("jpeg");
}

// High byte first, as JPEG lengths and sizes are stored: 300 goes out as 0x01, 0x2C. Bits above
// the low 16 are dropped, so callers check larger lengths beforehand.
void Push16(JPEGBitWriter* w, UInt32 v) {
    pushbyte(w, static_cast<UInt8>(v >> 8));
    pushbyte(w, static_cast<UInt8>(v));
}

// A marker's two bytes, except in format B; the offset of the segment goes to the field header
// word when one is given (to the marker, or in format B to the length).
void Marker(JPEGDGlobals* g, JPEGBitWriter* w, UInt8 code, int headerWord = -1) {
    // The header pointer is null for plain JPEG, so no offsets are recorded there. The word is set
    // before the marker is placed, while the position is still the segment's start.
    if (headerWord >= 0 && g->enc.fieldHeader != nullptr && !w->overflow)
        SetMJPGHeaderWord(g->enc.fieldHeader, headerWord,
                          static_cast<UInt32>(w->position - g->enc.fieldStart));
    if (!FormatB(g)) placemarker(w, code);
}

// Format B: zero bytes up to a multiple of 16 from the field start.
void ZeroFill16(JPEGDGlobals* g, JPEGBitWriter* w) {
    if (!FormatB(g)) return;
    // At 56 bytes from the field start this adds 8 zeros; at 64 it adds none. The overflow test
    // ends the loop when a full buffer keeps the position from reaching a multiple of 16.
    while (!w->overflow && (w->position - g->enc.fieldStart) % 16 != 0)
        pushbyte(w, 0);
}

// Copies a handle's bytes in pieces, each preceded by `head` (which writes the segment header of a
// piece: its index from 1, their count and its size) and the chunk callback; the callback runs once
// more after the last piece.
template <typename Head>
VYStatus Pieces(JPEGBitWriter* w, Handle data, SInt64 pieceSize, Head head, JPEGChunkProc chunk, void* refCon) {
    const SInt64 size = GetHandleSize(data);
    // Rounds up: 70000 bytes in pieces of 32000 give 3, the last of 6000. An empty handle gives 0,
    // leaving just the final callback.
    const SInt64 count = (size + pieceSize - 1) / pieceSize;
    for (SInt64 i = 0; i < count; ++i) {
        if (chunk != nullptr) {
            if (VYStatus err = chunk(refCon)) return err;
        }
        const SInt64 n = i + 1 < count ? pieceSize : size - i * pieceSize;
        head(static_cast<int>(i + 1), static_cast<int>(count), n);
        // The handle is dereferenced afresh after each callback, so a block that moved meanwhile
        // is read at its current address.
        pushbytes(w, reinterpret_cast<const UInt8*>(*data) + i * pieceSize, n);
    }
    if (chunk != nullptr) return chunk(refCon);
    return kErrNone;
}

// Component 0 is luma and 1 is chroma for both. A client code table takes precedence over the
// built-in counts.
const UInt8* CountsOf(const JPEGDGlobals* g, int component, int ac) {
    if (g->enc.clientCodeTables[component][ac] != nullptr) return g->enc.clientCounts[component][ac];
    if (ac) return component == 0 ? tables.acLuminanceBits : tables.acChrominanceBits;
    return component == 0 ? tables.dcLuminanceBits : tables.dcChrominanceBits;
}
const UInt8* ValuesOf(const JPEGDGlobals* g, int component, int ac) {
    if (Handle h = g->enc.clientCodeTables[component][ac] ? g->enc.clientValues[component][ac] : nullptr)
        return reinterpret_cast<const UInt8*>(*h);
    if (ac) return component == 0 ? tables.acLuminanceValues : tables.acChrominanceValues;
    // One list serves both components, as the standard DC tables differ in their counts and not in
    // their symbols.
    return tables.dcValues;
}
// Entry i is the number of codes of i bits, so the sum is the number of value bytes that follow
// the counts. Entry 0 is not read.
int SymbolCount(const UInt8* counts) {
    int n = 0;
    for (int i = 1; i <= 16; ++i)
        n += counts[i];
    return n;
}

}  // namespace

// Besides writing the DQT body, this sets up the quantisation state in g for quality Q, so it has
// to run before any MCU is quantised.
void write_QT(JPEGDGlobals* g, JPEGBitWriter* w, SInt32 Q, int tableCount) {
    g->percentageScaling = g->enc.rtpjMode != 0 ? 1 : 0;
    setiqstep(g, Q, true);
    for (int t = 0; t < tableCount; ++t) {
        // The high four bits are 0 for 8-bit steps and the low four are the table's id. With the
        // 64 steps that makes the 65 bytes per table counted in the segment length.
        pushbyte(w, static_cast<UInt8>(t));
        // DQT lists its steps in zigzag order. They are pushed before scale_QT receives the table,
        // because afterwards the entries need no longer be the plain steps a decoder expects.
        for (int k = 0; k < 64; ++k)
            pushbyte(w, static_cast<UInt8>(g->quantTables[t].entries[JPEGNaturalIndex(k)]));
        scale_QT(g, &g->quantTables[t], 1);
    }
}

void write_HT(JPEGDGlobals* g, JPEGBitWriter* w, bool grey) {
    const int order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};  // component, AC
    for (const auto& [component, ac] : order) {
        if (grey && component == 1) continue;
        const UInt8* counts = CountsOf(g, component, ac);
        // Class in the high four bits, id in the low: chroma AC is 0x11. The scan header selects
        // tables by these ids.
        pushbyte(w, static_cast<UInt8>(ac << 4 | component));
        for (int i = 1; i <= 16; ++i)
            pushbyte(w, counts[i]);
        pushbytes(w, ValuesOf(g, component, ac), SymbolCount(counts));
    }
}

// Besides the headers, this resets the restart state that DoRestartMarker counts down. Oversized
// metadata returns kErrParam, a full buffer kErrCodecAborted, and a callback's error is passed on.
VYStatus set_marker(JPEGDGlobals* g, JPEGBitWriter* w, SInt32 width, SInt32 height, SInt32 Q,
                 UInt16 restartInterval, bool grey, Fixed hRes, Fixed vRes, JPEGChunkProc chunk,
                 void* refCon) {
    JPEGEncoderState& e = g->enc;
    const bool b = FormatB(g);
    const bool motion = MotionJPEG(g);
    // Cleared first, so that Marker cannot write through a pointer left from an earlier image.
    e.fieldHeader = nullptr;
    if (!b) placemarker(w, 0xD8);

    if (!motion && e.exifData != nullptr && GetHandleSize(e.exifData) > 0) {
        // The 8 covers the length field's own two bytes and the six-byte identifier; the marker is
        // not counted. The largest Exif block accepted is therefore 65522 bytes.
        const SInt64 length = GetHandleSize(e.exifData) + 8;
        if (length > 65530) return kErrParam;
        placemarker(w, 0xE1);
        Push16(w, static_cast<UInt32>(length));
        pushbytes(w, reinterpret_cast<const UInt8*>("Exif\0\0"), 6);
        // The whole block is one segment whose header is already out, so the head writes nothing
        // and the pieces serve only to let the callback run in between.
        if (VYStatus err = Pieces(
                w, e.exifData, kMetadataPiece, [](int, int, SInt64) {}, chunk, refCon))
            return err;
    } else if (!b) {
        placemarker(w, 0xE0);
        // The length 16 includes the two thumbnail bytes pushed afterwards. The densities are the
        // whole parts of 16.16 values in dots per inch: 72.0 is 0x00480000 and gives 0x00, 0x48.
        const UInt8 app0[14] = {0x00,
                                0x10,
                                'J',
                                'F',
                                'I',
                                'F',
                                0x00,
                                0x01,
                                0x01,
                                0x01,
                                static_cast<UInt8>(hRes >> 24),
                                static_cast<UInt8>(hRes >> 16),
                                static_cast<UInt8>(vRes >> 24),
                                static_cast<UInt8>(vRes >> 16)};
        pushbytes(w, app0, sizeof app0);
        Push16(w, 0);  // no thumbnail
    }
    if (!b) {
        placemarker(w, 0xFE);
        // Two length bytes and the ten of kComment; the two must change together.
        Push16(w, 12);
        pushbytes(w, reinterpret_cast<const UInt8*>(kComment), sizeof kComment);
    }

    if (motion) {
        if (!b) {
            placemarker(w, 0xE1);
            Push16(w, 2 + kMJPGHeaderSize);
        }
        // The block goes out as zeros and its address is kept, since the offsets are known only as
        // later segments are written.
        UInt8* header = w->position;
        UInt8 zeros[kMJPGHeaderSize] = {};
        pushbytes(w, zeros, kMJPGHeaderSize);
        // Checked before the pointer is used, as the block may not have fitted in the buffer.
        if (w->overflow) return kErrCodecAborted;
        e.fieldHeader = header;
        SetMJPGHeaderWord(header, kMJPGTag, FourCC("mjpg"));
        if (b) {
            pushbytes(w, zeros, 8);
            ZeroFill16(g, w);
        }
    }

    const int tableCount = grey ? 1 : 2;
    Marker(g, w, 0xDB, kMJPGQuantTableOffset);
    Push16(w, static_cast<UInt32>(65 * tableCount + 2));
    write_QT(g, w, Q, tableCount);
    ZeroFill16(g, w);

    Marker(g, w, 0xC4, kMJPGHuffmanTableOffset);
    // Each table takes a class and id byte, 16 counts and its symbols. Two tables of 12 and 162
    // symbols give 2 + 29 + 179 = 210. The components covered must match those write_HT emits.
    int length = 2;
    for (int component = 0; component < tableCount; ++component)
        for (int ac = 0; ac < 2; ++ac)
            length += 17 + SymbolCount(CountsOf(g, component, ac));
    Push16(w, static_cast<UInt32>(length));
    write_HT(g, w, grey);

    // Stored for format B too, which gets no DRI segment but still has restart markers written by
    // DoRestartMarker. An interval of 0 turns them off.
    e.imageRestartInterval = restartInterval;
    e.restartCounter = 0;
    e.restartCountdown = restartInterval;
    if (restartInterval != 0 && !b) {
        placemarker(w, 0xDD);
        Push16(w, 4);
        Push16(w, restartInterval);
    }

    Marker(g, w, 0xC0, kMJPGFrameHeaderOffset);
    // Eight fixed bytes and three per component: 8 + 3 x 3 = 17, or 11 for grey.
    Push16(w, grey ? 11 : 17);
    pushbyte(w, 8);
    Push16(w, static_cast<UInt32>(height));
    Push16(w, static_cast<UInt32>(width));
    pushbyte(w, grey ? 1 : 3);
    pushbyte(w, 1);
    // Horizontal factor in the high four bits, vertical in the low: 0x21 is a 16 x 8 MCU. In a
    // one-component scan the MCU is a single 8 x 8 block whatever the factors, matching
    // jpegcompress for grey.
    pushbyte(w, e.mcuSampling);
    pushbyte(w, 0);
    if (!grey) {
        for (UInt8 id = 2; id <= 3; ++id) {
            pushbyte(w, id);
            pushbyte(w, 0x11);
            pushbyte(w, 1);
        }
    }

    if (!b && e.iccProfile != nullptr && GetHandleSize(e.iccProfile) > 0) {
        // Starts false and the call's result is ignored, so the profile is left out unless the
        // check sets it.
        Boolean suits = false;
        (void)ICMCheckHuelinkProfileColorSpace(e.iccProfile, 0, grey ? 40 : 24, &suits);
        if (suits) {
            auto head = [w](int index, int count, SInt64 n) {
                placemarker(w, 0xE2);
                // Two length bytes, the 12-byte identifier with its closing zero, and the index
                // and count bytes make the 16.
                Push16(w, static_cast<UInt32>(n + 16));
                pushbytes(w, reinterpret_cast<const UInt8*>("ICC_PROFILE"), 12);
                pushbyte(w, static_cast<UInt8>(index));
                pushbyte(w, static_cast<UInt8>(count));
            };
            // Index and count are one byte each, which limits a profile to 255 pieces, or 8160000
            // bytes.
            if (GetHandleSize(e.iccProfile) > 255 * kMetadataPiece) return kErrParam;
            if (VYStatus err = Pieces(w, e.iccProfile, kMetadataPiece, head, chunk, refCon)) return err;
        }
    }

    Marker(g, w, 0xDA, kMJPGScanHeaderOffset);
    // Six fixed bytes and two per component: 6 + 3 x 2 = 12, or 8 for grey.
    Push16(w, grey ? 8 : 12);
    pushbyte(w, grey ? 1 : 3);
    pushbyte(w, 1);
    pushbyte(w, 0x00);
    if (!grey) {
        pushbyte(w, 2);
        pushbyte(w, 0x11);
        pushbyte(w, 3);
        pushbyte(w, 0x11);
    }
    // Coefficients 0 to 63 with no successive approximation, as a baseline scan requires.
    pushbyte(w, 0);
    pushbyte(w, 63);
    pushbyte(w, 0);
    ZeroFill16(g, w);
    // Recorded after the padding, so that the offset is that of the first entropy-coded byte.
    if (e.fieldHeader != nullptr && !w->overflow)
        SetMJPGHeaderWord(e.fieldHeader, kMJPGStartOfDataOffset,
                          static_cast<UInt32>(w->position - e.fieldStart));
    return w->overflow ? kErrCodecAborted : kErrNone;
}
