// The input of the MPEG audio decoder kit: a ring of bytes over the caller's buffer with the
// frame sync.
//
// A stream made `full` holds all of its `size` bytes as data (a buffer to scan); otherwise it
// starts empty and Fill appends up to `size` bytes beyond the unread ones (the decoder's input
// ring). A stream holds at most 65536 bytes; a longer buffer is used for its first 65536.
// Frames lie on byte boundaries, so the stream reads and skips whole bytes. The ring the kit's
// callers provide is the power of two the data size rounds up to (RingSizeFor); the stream
// itself reads only the data it was given, and a read past the data sees zero bytes, as a
// rounded-up ring whose tail the caller cleared would hold.
//
// DoSync (the frame sync) finds a frame at the read position or after it. A candidate header
// must be a usable layer III header (MpegHeaderIsUsableLayer3); it is taken only when the
// header at the end of its frame agrees with it under kMpegStreamHeaderMask. Once in sync,
// each frame's header must agree with the first one's; for the first 10 frames the header
// after each frame is compared too (a frame that ends where the input ends, once it is marked
// ended, needs no follower). The search advances a byte at a time; the bytes it passes over
// are counted as skipped bits (8 each), so the first frame's byte offset in a buffer is
// GetSkippedBits() / 8 after its sync.
//
// Statuses (host/core/status.h): kErrNone with a whole frame at the read position (GetHeader
// describes it; Skip moves past it); kMpgaSyncSearched when the input held no candidate (all
// but its last 3 bytes are passed over); kMpgaSyncNeedData when a candidate or the next frame
// is not wholly in yet; kMpgaSyncLost when the frame at the read position does not agree with
// the stream (the next call searches from there); kMpgaSyncEof once SetEof was called and no
// whole frame is left; kMpgaErrNotReady for a stream without a buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/audio/mpga/mpeg_header.h"
#include "host/core/types.h"

inline constexpr int kMpegBitStreamMaxSize = 65536;

class CMpegBitStream {
  public:
    CMpegBitStream(unsigned char* buffer, int size, bool full);
    CMpegBitStream(const CMpegBitStream&) = delete;
    CMpegBitStream& operator=(const CMpegBitStream&) = delete;

    // The next power of two from `size`, at most 65536 (at least 1).
    static int RingSizeFor(int size);

    // Marks the input ended: the sync no longer waits for more data.
    void SetEof() { eof_ = true; }
    bool IsEof() const { return eof_; }
    // Empties the stream, clears the end mark, the sync and the skipped-bit count.
    void Reset();

    // Appends up to `count` bytes; returns how many were taken.
    int Fill(const unsigned char* bytes, int count);
    int GetFree() const { return capacity_ - GetLeft(); }
    int GetLeft() const { return static_cast<int>(end_ - pos_); }
    int GetCapacity() const { return capacity_; }

    VYStatus DoSync();
    const CMpegHeader& GetHeader() const { return header_; }
    bool IsSynced() const { return synced_; }
    uint64_t GetSkippedBits() const { return skippedBits_; }
    // Bits read from the start (or the last Reset): the read position times 8.
    uint64_t GetBitsRead() const { return pos_ * 8; }
    // Moves the read position forward by whole bytes (bits / 8), at most to the data's end.
    void Skip(long bits);
    // Copies `count` bytes from `offset` bytes after the read position; bytes past the data
    // read as zero. False (nothing copied) for a negative offset or count.
    bool Peek(int offset, unsigned char* out, int count) const;

  private:
    uint8_t ByteAt(uint64_t absolute) const;
    uint32_t HeaderAt(uint64_t absolute) const;
    VYStatus Search();

    unsigned char* buffer_;
    int capacity_;
    uint64_t pos_ = 0;  // absolute byte positions since Reset; byte a is buffer_[a % capacity_]
    uint64_t end_ = 0;
    bool eof_ = false;
    bool synced_ = false;
    uint32_t reference_ = 0;  // the masked header of the frame the sync was found on
    int framesSinceSync_ = 0;
    uint64_t skippedBits_ = 0;
    CMpegHeader header_;
};
