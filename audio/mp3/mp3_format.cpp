/*
 * Turns layer III frame headers held in memory into facts about a stream: a wave format record,
 * frame sizes, frame counts and encoder delay. The buffer scan steps a CMpegBitStream from frame
 * to frame, feeds each header's values to CMeanValue and CSequenceDetector, then picks block size,
 * average rate and flags from what stayed equal or repeated. The other readers parse one frame
 * header through CMpegHeader and find their data at offsets from its start. No state is kept
 * between calls, but the estimate in getStreamFrames needs the size, scan and media time totals
 * already in the globals.
 */
#include "audio/mp3/mp3_format.h"

#include <algorithm>
#include <cstring>

#include "host/audio/mpga/mpeg_bitstream.h"
#include "host/audio/mpga/mpeg_header.h"
#include "host/core/endian.h"
#include "host/core/status.h"

// Writes field by field at fixed offsets, because the struct in memory may carry tail padding
// beyond the 30 stored bytes and has native byte order. The offsets must stay the same as in
// LoadMpegLayer3WaveFormat.
void StoreMpegLayer3WaveFormat(const tagMPEGLAYER3WAVEFORMAT& f, uint8_t out[kMpegLayer3WaveFormatSize]) {
    StoreLE16(out + 0, f.wFormatTag);
    StoreLE16(out + 2, f.nChannels);
    StoreLE32(out + 4, f.nSamplesPerSec);
    StoreLE32(out + 8, f.nAvgBytesPerSec);
    StoreLE16(out + 12, f.nBlockAlign);
    StoreLE16(out + 14, f.wBitsPerSample);
    StoreLE16(out + 16, f.cbSize);
    StoreLE16(out + 18, f.wID);
    StoreLE32(out + 20, f.fdwFlags);
    StoreLE16(out + 24, f.nBlockSize);
    StoreLE16(out + 26, f.nFramesPerBlock);
    StoreLE16(out + 28, f.nCodecDelay);
}

tagMPEGLAYER3WAVEFORMAT LoadMpegLayer3WaveFormat(const uint8_t in[kMpegLayer3WaveFormatSize]) {
    tagMPEGLAYER3WAVEFORMAT f;
    f.wFormatTag = LoadLE16(in + 0);
    f.nChannels = LoadLE16(in + 2);
    f.nSamplesPerSec = LoadLE32(in + 4);
    f.nAvgBytesPerSec = LoadLE32(in + 8);
    f.nBlockAlign = LoadLE16(in + 12);
    f.wBitsPerSample = LoadLE16(in + 14);
    f.cbSize = LoadLE16(in + 16);
    f.wID = LoadLE16(in + 18);
    f.fdwFlags = LoadLE32(in + 20);
    f.nBlockSize = LoadLE16(in + 24);
    f.nFramesPerBlock = LoadLE16(in + 26);
    f.nCodecDelay = LoadLE16(in + 28);
    return f;
}

// ---- CMeanValue ----

void CMeanValue::Reset() {
    count_ = 0;
    sum_ = 0;
    first_ = 0;
    min_ = 0;
    max_ = 0;
    allEqual_ = true;
}

// The first value seeds the minimum and maximum, so the zeros from Reset never take part in them.
// An empty series counts as all equal.
CMeanValue& CMeanValue::operator+=(SInt32 value) {
    if (count_ == 0) {
        first_ = min_ = max_ = value;
    } else {
        if (value != first_) allEqual_ = false;
        min_ = std::min(min_, value);
        max_ = std::max(max_, value);
    }
    ++count_;
    sum_ += value;
    return *this;
}

// Integer division drops the fraction: channel counts 1, 2, 2 give 1.
SInt32 CMeanValue::GetMean() const {
    return count_ > 0 ? static_cast<SInt32>(sum_ / count_) : 0;
}

// ---- CSequenceDetector ----

CSequenceDetector& CSequenceDetector::operator+=(SInt32 value) {
    if (value < 0) return *this;
    // Stored before the comparisons below, so a value whose index is less than p is compared with
    // itself and cannot break period p.
    if (count_ < 4) values_[count_] = value;
    for (int p = 1; p <= 4; ++p) {
        // Value number n must equal value n % p. For 417, 418, 418, 417, 418, 418, period 1 breaks
        // at the second value, 2 at the third and 4 at the fifth; 3 holds, and GetSum gives 1253.
        if (value != values_[count_ % p]) broken_[p - 1] = true;
    }
    ++count_;
    return *this;
}

// A period stands until a value contradicts it, so a short series proves little: four different
// values report 4, and an empty series reports 1.
int CSequenceDetector::GetLength() const {
    for (int p = 1; p <= 4; ++p) {
        if (!broken_[p - 1]) return p;
    }
    return 0;
}

SInt32 CSequenceDetector::GetValue(int index) const {
    // Negative values are never stored, so -1 cannot be mistaken for a member of the series.
    return index >= 0 && index < GetLength() ? values_[index] : -1;
}

SInt64 CSequenceDetector::GetSum() const {
    SInt64 sum = 0;
    for (int i = 0; i < GetLength(); ++i)
        sum += values_[i];
    return sum;
}

// ---- The buffer scan ----

namespace {

// Each DoSync either reports a frame (and the scan moves past it) or moves the search on, so
// a scan of 65536 bytes ends long before this; the bound only guards against a stream that
// would stop advancing.
constexpr int kMaxSyncCalls = 4 * kMpegBitStreamMaxSize;

bool IsSyncError(VYStatus status) {
    return (static_cast<UInt32>(status) & 0xC0000000u) == 0xC0000000u;
}

}  // namespace

SInt32 mp3ScanBufferFormat(const MovieImportGlobalsRecord* globals, const UInt8* buffer, SInt32 size,
                           SInt64* bytesScanned, SInt32* frameCount, tagMPEGLAYER3WAVEFORMAT* format,
                           Boolean computeBlockSize) {
    SInt64 scanned = 0;
    SInt32 frames = 0;
    SInt32 firstOffset = -1;
    bool complete = false;

    CMeanValue channels, sampleRate, bitrate, padding, crc;
    CSequenceDetector lengths, bitrates;

    if (buffer && size > 0) {
        // The stream only reads a buffer it was given full.
        CMpegBitStream stream(const_cast<unsigned char*>(buffer), size, true);
        stream.SetEof();
        for (int calls = 0; calls < kMaxSyncCalls; ++calls) {
            const VYStatus status = stream.DoSync();
            // Only this status marks the scan complete. An error, or running out of calls, leaves
            // the flag false and the result -1, even when frames were found.
            if (status == kMpgaSyncEof) {
                complete = true;
                break;
            }
            if (IsSyncError(status)) break;
            if (status != kErrNone) continue;
            const CMpegHeader& h = stream.GetHeader();
            // Taken before Skip moves the stream past the frame; later frames leave it alone.
            if (frames == 0) firstOffset = static_cast<SInt32>(stream.GetSkippedBits() / 8);
            const SInt32 length = h.GetFrameLengthBytes();
            channels += h.GetChannels();
            sampleRate += static_cast<SInt32>(h.GetSampleRate());
            bitrate += static_cast<SInt32>(h.GetBitrate());
            padding += h.GetPadding();
            crc += h.GetCrcPresent() ? 1 : 0;
            lengths += length;
            bitrates += static_cast<SInt32>(h.GetBitrate());
            // Without this step the next DoSync would not start behind the frame just counted.
            stream.Skip(h.GetFrameLengthBits());
            ++frames;
            scanned += length;
        }
    }

    // Set ahead of the early return, so a caller learns how far a failed scan got.
    if (bytesScanned) *bytesScanned = scanned;
    if (frameCount) *frameCount = frames;
    if (frames == 0 || !complete) return -1;

    tagMPEGLAYER3WAVEFORMAT f;
    f.wFormatTag = kWaveFormatMpegLayer3;
    f.nBlockAlign = 1;
    f.wBitsPerSample = 0;
    f.cbSize = 12;
    f.wID = kMpegLayer3IdMpeg;
    f.nCodecDelay = 0;

    UInt32 paddingFlags = kMpegLayer3PaddingVaries;
    // One bit rate with changing padding is described frame by frame. The block size 1 is a
    // placeholder that the computeBlockSize step further down can replace.
    if (bitrate.IsAllEqual() && !padding.IsAllEqual()) {
        f.nBlockSize = 1;
        f.nFramesPerBlock = 1;
    } else {
        const int period = lengths.GetLength();
        f.nBlockSize = period ? static_cast<UInt16>(std::min<SInt64>(lengths.GetSum(), 0xFFFF)) : 1;
        f.nFramesPerBlock = period ? static_cast<UInt16>(period) : 1;
        if (padding.IsAllEqual())
            paddingFlags = padding.GetFirst() ? kMpegLayer3PaddingAlways : kMpegLayer3PaddingNever;
    }
    f.fdwFlags = paddingFlags;
    // A stream that mixes frames with and without CRC gets neither flag.
    if (crc.IsAllEqual()) f.fdwFlags |= crc.GetFirst() ? kMpegLayer3CrcAlways : kMpegLayer3CrcNever;

    const int ratePeriod = bitrates.GetLength();
    // Averaging over one period keeps a cut-off last cycle from skewing the rate: 128000, 160000,
    // 128000 has period 2 and gives 144000, where the mean would be 138666.
    const SInt64 averageBitrate = ratePeriod ? bitrates.GetSum() / ratePeriod : bitrate.GetMean();
    f.nAvgBytesPerSec = static_cast<UInt32>(averageBitrate / 8);

    bool variablePackets;
    // The option forces variable packets on single-frame blocks with changing padding, even at a
    // constant bit rate. Otherwise the flag needs bit rates that repeat with no period up to 4.
    if (globals && globals->variablePacketOption && f.nFramesPerBlock == 1 &&
        paddingFlags == kMpegLayer3PaddingVaries)
        variablePackets = true;
    else
        variablePackets = ratePeriod == 0;
    if (variablePackets) f.fdwFlags |= kMpegLayer3VariablePackets;

    f.nChannels = static_cast<UInt16>(channels.GetMean());
    f.nSamplesPerSec = static_cast<UInt32>(sampleRate.GetMean());

    if (f.nBlockSize == 1 && computeBlockSize && f.nSamplesPerSec > 0) {
        // A frame's samples divided by 8 bits: 1152 / 8 or 576 / 8. At 128000 bit/s and 44100 Hz
        // this gives 128000 * 144 / 44100 = 417 bytes, without padding.
        const SInt64 perFrame = f.nSamplesPerSec > 24000 ? 144 : 72;
        const SInt64 bytes = averageBitrate * perFrame / f.nSamplesPerSec;
        f.nBlockSize = static_cast<UInt16>(std::min<SInt64>(f.nFramesPerBlock * bytes, 0xFFFF));
    }

    // Handed over before the variable-packet refusal, so a caller that gets -1 can still read the
    // flag.
    if (format) *format = f;
    if (variablePackets && !(globals && globals->vbrCapable)) return -1;
    return firstOffset;
}

// ---- Frame size test ----

SInt32 __GetStuffedFrameSize(const UInt8 header[4], UInt32 expectedSampleRate, UInt16 expectedChannels) {
    if (!header) return 0;
    const uint32_t bits = LoadBE32(header);
    if (!MpegHeaderIsUsableLayer3(bits)) return 0;
    CMpegHeader h;
    h.FromInt(bits);
    const long rate = h.GetSampleRate();
    if (rate <= 0 || static_cast<UInt32>(rate) != expectedSampleRate ||
        h.GetChannels() != static_cast<int>(expectedChannels))
        return 0;
    const long samples = rate > 24000 ? 1152 : 576;
    const long kbps = MpegLayer3Kbps(h.GetVersion(), h.GetBitrateIndex());
    // kbps * 125 is bytes per second. 1152 * 128 * 125 / 44100 gives 417, and a padded frame 418.
    return static_cast<SInt32>(h.GetPadding() + samples * kbps * 125 / rate);
}

// ---- VBR header ----

VYStatus getStreamFrames(const MovieImportGlobalsRecord* globals, SInt32* frameCount, Boolean* hasVBRHeader) {
    if (frameCount) *frameCount = 0;
    if (hasVBRHeader) *hasVBRHeader = false;
    if (!globals || !globals->readBuffer || globals->readBufferSize < 4) return kErrParam;
    const UInt8* p = reinterpret_cast<const UInt8*>(globals->readBuffer);
    const SInt32 size = globals->readBufferSize;
    const uint32_t bits = LoadBE32(p);
    if (!MpegHeaderIsUsableLayer3(bits)) return kErrParam;
    CMpegHeader h;
    h.FromInt(bits);

    bool vbr = false;
    SInt32 count = 0;
    // Four header bytes plus the side information: 32 or 17 bytes for MPEG-1 stereo or mono, 17 or
    // 9 for the lower rates.
    const SInt32 xing = h.IsMpeg1() ? (h.GetChannels() == 2 ? 36 : 21) : (h.GetChannels() == 2 ? 21 : 13);
    if (xing + 8 <= size && std::memcmp(p + xing, "Xing", 4) == 0) {
        vbr = true;
        const uint32_t flags = LoadBE32(p + xing + 4);
        // Without the count flag the count stays 0 and the later steps try to supply it, while the
        // header is still reported as present.
        if ((flags & 1) && xing + 12 <= size) count = static_cast<SInt32>(LoadBE32(p + xing + 8));
    }
    if (count == 0 && 54 <= size && std::memcmp(p + 36, "VBRI", 4) == 0) {
        vbr = true;
        count = static_cast<SInt32>(LoadBE32(p + 50));
    }
    // Scales the frames already referenced by the whole-number ratio of data to scanned bytes,
    // then adds a tenth. With 1000000 bytes of data, 100000 scanned and 115200 samples of 1152
    // each, 10 * 100 frames becomes 1100.
    if (count == 0 && globals->dataSize > 0 && globals->bytesScanned > 0 && globals->samplesPerFrame > 0) {
        const SInt64 ratio = globals->dataSize / globals->bytesScanned;
        const double frames = static_cast<double>(ratio) * globals->totalMediaTime / globals->samplesPerFrame;
        const double estimate = 1.1 * frames;
        // Clamped because converting a double beyond the SInt32 range is undefined.
        count = estimate >= 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<SInt32>(estimate);
    }
    if (frameCount) *frameCount = count;
    if (hasVBRHeader) *hasVBRHeader = vbr;
    return kErrNone;
}

// ---- Info frame ----

bool ReadMp3InfoFrame(const UInt8* p, SInt32 size, Mp3InfoFrame* out) {
    *out = Mp3InfoFrame();
    if (!p || size < 4) return false;
    const uint32_t bits = LoadBE32(p);
    if (!MpegHeaderIsUsableLayer3(bits)) return false;
    CMpegHeader h;
    h.FromInt(bits);
    const SInt32 length = h.GetFrameLengthBytes();
    // From here on, bounds are checked against the frame's length, which is known to lie within
    // size.
    if (length < 4 || length > size) return false;
    Mp3InfoFrame f;
    f.length = length;
    const SInt32 side = h.IsMpeg1() ? (h.GetChannels() == 2 ? 36 : 21) : (h.GetChannels() == 2 ? 21 : 13);
    if (side + 8 <= length && (std::memcmp(p + side, "Xing", 4) == 0 || std::memcmp(p + side, "Info", 4) == 0)) {
        f.present = true;
        f.variableRate = p[side] == 'X';
        const uint32_t flags = LoadBE32(p + side + 4);
        SInt32 at = side + 8;
        // The optional fields follow one another in flag order, so the position must move past
        // each one present, read or not. In an MPEG-1 stereo frame with all four flags, the
        // extension starts at 36 + 8 + 4 + 4 + 100 + 4 = 156.
        if (flags & 1) {
            if (at + 4 <= length) f.frames = LoadBE32(p + at);
            at += 4;
        }
        if (flags & 2) at += 4;    // the stream's bytes
        if (flags & 4) at += 100;  // the seek table
        if (flags & 8) at += 4;    // the quality
        // The LAME extension: the encoder's name (9 bytes), its revision, low-pass, gains and
        // flags (12 bytes), then the delay and padding, 12 bits each.
        constexpr SInt32 kDelayAt = 21;
        if (at + kDelayAt + 3 <= length) {
            const UInt8* lame = p + at;
            static constexpr const char* kEncoders[] = {"LAME", "L3.9", "Lavf", "Lavc", "GOGO"};
            bool named = false;
            for (const char* e : kEncoders)
                named = named || std::memcmp(lame, e, 4) == 0;
            // Other bytes may follow the header, so delay and padding are believed only behind a
            // known encoder name.
            if (named) {
                const UInt8* d = lame + kDelayAt;
                f.gapless = true;
                // Two 12-bit numbers share three bytes: 0x24 0x05 0x40 is delay 0x240 = 576 and
                // padding 0x540 = 1344.
                f.delay = (UInt32{d[0]} << 4) | (d[1] >> 4);
                f.padding = (static_cast<UInt32>(d[1] & 0x0F) << 8) | d[2];
            }
        }
    } else if (54 <= length && std::memcmp(p + 36, "VBRI", 4) == 0) {
        f.present = true;
        f.variableRate = true;
        f.frames = LoadBE32(p + 50);
    }
    if (!f.present) return false;
    *out = f;
    return true;
}
