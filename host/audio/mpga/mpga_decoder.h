// The MPEG audio layer III decoder of the kit: frames found by the kit's own sync in an input
// ring over the caller's buffer, decoded one whole frame at a time by libmpg123 into signed
// 16-bit samples in the host's byte order, interleaved, at the stream's own rate and channel
// count: samples per frame x channels x 2 bytes per frame (4608 at most). Nothing is trimmed
// (no gapless handling) and an info frame ("Xing", "Info") decodes as the frame it is.
//
// The decoder checks what libmpg123 does not: a frame whose CRC word does not match its
// header and side information gives kMpgaInfoCrcError, and one whose main data begins before
// the main data fed since the last reset (the bit reservoir) gives kMpgaInfoNoMainData; both
// write a frame of silence (concealment) and still feed the frame on, so that the reservoir
// stays in step. A lost sync resets the decoding history (and the reservoir) before the
// search goes on.
//
// DecodeFrame statuses (host/core/status.h): kErrNone, kMpgaInfoCrcError, kMpgaInfoNoMainData
// (a frame was written); the sync's warnings (no frame written): kMpgaSyncSearched and
// kMpgaSyncNeedData ask for more input, kMpgaSyncLost, kMpgaSyncEof after SetInputEof once
// the input is used up; errors: kMpgaErrBufferTooSmall (the frame does not fit the output:
// nothing consumed), kMpgaErrDecode (libmpg123 refused the frame, which is consumed; the
// history is reset), kMpgaErrNotReady (no input area, libmpg123 could not be set up, or
// output options other than 0 were asked for).
//
// One thread at a time per decoder.
#pragma once

#include <cstdint>

#include "host/audio/mpga/mpeg_bitstream.h"
#include "host/audio/mpga/mpeg_header.h"
#include "host/core/types.h"

// What the current frame says of the stream.
struct MpgaStreamInfo {
    long frameLengthBits = 0;
    int channels = 0;
    long sampleRate = 0;
    long bitrate = 0;  // bits per second
    int samplesPerFrame = 0;
    MpegVersion version = MpegVersion::kReserved;
};

inline constexpr int kMpgaMaxFrameOutputBytes = 1152 * 2 * 2;
inline constexpr int kMpgaMaxFrameFloatBytes = 1152 * 2 * 4;  // the same frame as 32-bit floats

class CMpgaDecoder {
  public:
    // The input ring is the caller's `size` bytes, empty at first. rateShift, eightBit and mono
    // select reduced outputs, which this decoder does not make: only 0, 0, 0 decodes.
    CMpgaDecoder(unsigned char* buffer, int size, int rateShift, int eightBit, int mono);
    ~CMpgaDecoder();
    CMpgaDecoder(const CMpgaDecoder&) = delete;
    CMpgaDecoder& operator=(const CMpgaDecoder&) = delete;

    // Whether libmpg123 could be set up (false: out of memory). The library's decoder is made on
    // the first decode (or this question), not with the object.
    bool IsReady() { return Library() != nullptr; }

    int Fill(const unsigned char* bytes, int count) { return input_.Fill(bytes, count); }
    int GetInputFree() const { return input_.GetFree(); }
    int GetInputLeft() const { return input_.GetLeft(); }
    void SetInputEof() { input_.SetEof(); }

    // Frames as the library's own 32-bit floats (native order, full scale 1.0) instead of 16-bit
    // integers: samples per frame x channels x 4 bytes. Set before decoding; it starts the decoding over.
    void SetFloatOutput(bool floats);
    bool FloatOutput() const { return floats_; }

    VYStatus DecodeFrame(unsigned char* out, int outSize, int* written);
    const MpgaStreamInfo& GetStreamInfo() const { return info_; }
    // Drops all buffered input and the decoding history.
    void Reset();

  private:
    struct mpg123_handle_struct* Library();
    void RestartLibrary();

    CMpegBitStream input_;
    struct mpg123_handle_struct* mh_ = nullptr;
    bool made_ = false;  // mh_ has been asked for
    bool floats_ = false;
    bool optionsOk_;
    uint64_t mainDataFed_ = 0;  // main-data bytes of the frames fed since the last reset
    MpgaStreamInfo info_;
    unsigned char frame_[2048];  // the frame being decoded, taken out of the ring
};

// CRC-16 of MPEG audio (polynomial 0x8005, initial 0xFFFF), continuing `crc` over the bytes.
uint16_t MpegCrc16(uint16_t crc, const unsigned char* bytes, int count);
// Whether a layer III frame's stored CRC word (when it has one) matches header bytes 2-3 and
// its side information; frames without one pass. `frame` holds `length` bytes.
bool MpegLayer3CrcMatches(const CMpegHeader& header, const unsigned char* frame, int length);
// main_data_begin of a layer III frame (9 bits for MPEG-1, 8 for MPEG-2 and 2.5).
int MpegLayer3MainDataBegin(const CMpegHeader& header, const unsigned char* frame, int length);
