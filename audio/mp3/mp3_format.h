// The MP3 stream format: a scan of a buffer with the decoder kit's frame sync, which gathers
// what the frames say into a layer III wave format record; the frame-size test used when
// frames become sample references; the VBR header of a stream's first frame.
#pragma once

#include <cstdint>

#include "audio/mp3/mp3_import_globals.h"
#include "host/core/types.h"

// The MPEG layer III wave format (WAVE format tag 0x0055), 30 bytes when stored: native in
// memory, little-endian when written (Store/Load below).
struct tagMPEGLAYER3WAVEFORMAT {
    UInt16 wFormatTag = 0;
    UInt16 nChannels = 0;
    UInt32 nSamplesPerSec = 0;
    UInt32 nAvgBytesPerSec = 0;
    UInt16 nBlockAlign = 0;
    UInt16 wBitsPerSample = 0;
    UInt16 cbSize = 0;
    UInt16 wID = 0;
    UInt32 fdwFlags = 0;
    UInt16 nBlockSize = 0;
    UInt16 nFramesPerBlock = 0;
    UInt16 nCodecDelay = 0;
};
inline constexpr size_t kMpegLayer3WaveFormatSize = 30;
inline constexpr UInt16 kWaveFormatMpegLayer3 = 0x0055;
inline constexpr UInt16 kMpegLayer3IdMpeg = 1;
// fdwFlags: the padding of the frames in the low two bits, the CRC, and the variable-packet
// flag (import frame by frame, one packet of its own size each).
inline constexpr UInt32 kMpegLayer3PaddingVaries = 0;
inline constexpr UInt32 kMpegLayer3PaddingAlways = 1;
inline constexpr UInt32 kMpegLayer3PaddingNever = 2;
inline constexpr UInt32 kMpegLayer3PaddingMask = 3;
inline constexpr UInt32 kMpegLayer3CrcAlways = 16;
inline constexpr UInt32 kMpegLayer3CrcNever = 32;
inline constexpr UInt32 kMpegLayer3VariablePackets = 0x100;

void StoreMpegLayer3WaveFormat(const tagMPEGLAYER3WAVEFORMAT& format, uint8_t out[kMpegLayer3WaveFormatSize]);
tagMPEGLAYER3WAVEFORMAT LoadMpegLayer3WaveFormat(const uint8_t bytes[kMpegLayer3WaveFormatSize]);

// A running statistic of a series: count, sum, first value, minimum, maximum, and whether
// every value equals the first. The sum is 64-bit, so long series of bit rates do not wrap.
class CMeanValue {
  public:
    CMeanValue() { Reset(); }
    void Reset();
    CMeanValue& operator+=(SInt32 value);
    SInt32 GetCount() const { return count_; }
    SInt64 GetSum() const { return sum_; }
    SInt32 GetFirst() const { return first_; }
    SInt32 GetMin() const { return min_; }
    SInt32 GetMax() const { return max_; }
    bool IsAllEqual() const { return allEqual_; }
    SInt32 GetMean() const;  // sum / count, 0 without values

  private:
    SInt32 count_;
    SInt64 sum_;
    SInt32 first_;
    SInt32 min_;
    SInt32 max_;
    bool allEqual_;
};

// The shortest period (1 to 4) with which a series repeats. Negative values are ignored.
class CSequenceDetector {
  public:
    CSequenceDetector& operator+=(SInt32 value);
    int GetLength() const;             // the smallest unbroken period; 0 when all four broke
    SInt32 GetValue(int index) const;  // stored value `index` below the length, else -1
    SInt64 GetSum() const;             // the first GetLength() stored values
    SInt32 GetCount() const { return count_; }

  private:
    SInt32 count_ = 0;
    bool broken_[4] = {};
    SInt32 values_[4] = {};
};

// Scans `size` bytes of `buffer` (each at most 65536 are read) for frames and fills `format`
// from them. Returns the first frame's byte offset in the buffer, or -1: no frame, a scan that
// ended in an error, or the variable-packet flag on a sound manager older than 3.6 (the
// globals' vbrCapable). bytesScanned (the frames' lengths) and frameCount are always set;
// the record only when a frame was found and the scan completed.
SInt32 mp3ScanBufferFormat(const MovieImportGlobalsRecord* globals, const UInt8* buffer, SInt32 size,
                           SInt64* bytesScanned, SInt32* frameCount, tagMPEGLAYER3WAVEFORMAT* format,
                           Boolean computeBlockSize);

// The length in bytes of the frame whose header is the four bytes, when they are a usable
// layer III header of the expected rate and channel count; 0 otherwise.
SInt32 __GetStuffedFrameSize(const UInt8 header[4], UInt32 expectedSampleRate, UInt16 expectedChannels);

// The VBR header of the frame at the start of the globals' read buffer (readBufferSize bytes):
// "Xing" after the side information (its frame count when flag bit 0 is set), else "VBRI" 36
// bytes in (its count at 50), else an estimate from the data size, the bytes scanned and the
// total media time. kErrParam (count 0, no header) when the buffer does not start with a
// usable layer III header.
VYStatus getStreamFrames(const MovieImportGlobalsRecord* globals, SInt32* frameCount, Boolean* hasVBRHeader);

// The samples the kit's layer III decoder puts before a stream's first encoded sample (its
// synthesis filter bank's delay), which encoders count their delay and padding without.
inline constexpr UInt32 kMp3DecoderDelay = 529;

// What an info frame says: a first frame that holds no audio but a "Xing" (variable rate) or
// "Info" (constant rate) header after its side information, or a "VBRI" header 36 bytes in.
// Its frame count (the audio frames after it) when the header gives one; and, from the LAME
// extension that follows a "Xing"/"Info" header's fields, the samples the encoder put before
// the audio (delay) and after it (padding).
struct Mp3InfoFrame {
    bool present = false;
    bool variableRate = false;  // "Xing" or "VBRI"
    UInt32 frames = 0;          // 0: not given
    bool gapless = false;       // a LAME extension gave the delay and padding
    UInt32 delay = 0;
    UInt32 padding = 0;
    SInt32 length = 0;  // the frame's bytes
};
// Reads the frame at the start of `size` bytes; false (nothing present) when it is no usable
// layer III frame, does not lie whole in the bytes, or holds none of the three headers.
bool ReadMp3InfoFrame(const UInt8* frame, SInt32 size, Mp3InfoFrame* out);
