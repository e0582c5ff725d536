/*
 * Keeps a byte ring with two ever-growing positions, read and end, and finds layer III frames in
 * it. Fill advances the end, DoSync checks the frame at the read position or calls Search when
 * there is no sync, and Skip consumes what was found. DoSync leaves the read position at the
 * frame, so a caller that does not Skip gets the same frame again. Positions are reduced modulo
 * the capacity only when the buffer is touched, so the amount unread is a plain subtraction.
 */
#include "host/audio/mpga/mpeg_bitstream.h"

#include <algorithm>
#include <cstring>

#include "host/core/status.h"

namespace {

// Frames compared with their follower after the sync is found.
constexpr int kConfirmedFrames = 10;

}  // namespace

CMpegBitStream::CMpegBitStream(unsigned char* buffer, int size, bool full)
    : buffer_(buffer), capacity_(std::clamp(size, 0, kMpegBitStreamMaxSize)) {
    // A capacity of 0 turns the stream off: Fill takes nothing and DoSync answers
    // kMpgaErrNotReady.
    if (!buffer_) capacity_ = 0;
    if (full) end_ = static_cast<uint64_t>(capacity_);
}

// 5000 gives 8192, an exact power stays as it is, and 0 or less gives 1.
int CMpegBitStream::RingSizeFor(int size) {
    int ring = 1;
    while (ring < size && ring < kMpegBitStreamMaxSize)
        ring <<= 1;
    return ring;
}

// The buffer's bytes stay, but with the end at 0 they read as zero. A stream made full is empty
// after this.
void CMpegBitStream::Reset() {
    pos_ = end_ = 0;
    eof_ = false;
    synced_ = false;
    reference_ = 0;
    framesSinceSync_ = 0;
    skippedBits_ = 0;
    header_ = CMpegHeader();
}

int CMpegBitStream::Fill(const unsigned char* bytes, int count) {
    if (!bytes || count <= 0 || capacity_ == 0) return 0;
    // Limiting to the free space keeps unread bytes from being overwritten.
    const int taken = std::min(count, GetFree());
    int done = 0;
    while (done < taken) {
        const int at = static_cast<int>(end_ % static_cast<uint64_t>(capacity_));
        // Copies up to the physical end, then wraps: with capacity 8192 and the end at 8000, 300
        // bytes go as 192 at offset 8000 and 108 at offset 0.
        const int run = std::min(taken - done, capacity_ - at);
        std::memcpy(buffer_ + at, bytes + done, static_cast<size_t>(run));
        done += run;
        end_ += static_cast<uint64_t>(run);
    }
    return taken;
}

uint8_t CMpegBitStream::ByteAt(uint64_t absolute) const {
    // Also keeps the modulo below from dividing by zero, since a stream without capacity has its
    // end at 0.
    if (absolute >= end_) return 0;
    return buffer_[absolute % static_cast<uint64_t>(capacity_)];
}

uint32_t CMpegBitStream::HeaderAt(uint64_t a) const {
    return (uint32_t{ByteAt(a)} << 24) | (uint32_t{ByteAt(a + 1)} << 16) | (uint32_t{ByteAt(a + 2)} << 8) |
           ByteAt(a + 3);
}

void CMpegBitStream::Skip(long bits) {
    if (bits <= 0) return;
    const uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(bits) / 8, end_ - pos_);
    pos_ += bytes;
}

bool CMpegBitStream::Peek(int offset, unsigned char* out, int count) const {
    if (offset < 0 || count < 0 || (count && !out)) return false;
    for (int i = 0; i < count; ++i)
        out[i] = ByteAt(pos_ + static_cast<uint64_t>(offset) + static_cast<uint64_t>(i));
    return true;
}

VYStatus CMpegBitStream::Search() {
    for (;;) {
        const uint64_t left = end_ - pos_;
        // Up to 3 bytes stay unread, because they may be the start of a header split between two
        // fills.
        if (left < 4) return eof_ ? kMpgaSyncEof : kMpgaSyncSearched;
        if (ByteAt(pos_) == 0xFF) {
            const uint32_t h = HeaderAt(pos_);
            if (MpegHeaderIsUsableLayer3(h)) {
                CMpegHeader candidate;
                candidate.FromInt(h);
                const uint64_t length = static_cast<uint64_t>(candidate.GetFrameLengthBytes());
                // Needs the whole frame and the next header: a 417-byte frame needs 421 bytes.
                if (left >= length + 4) {
                    const uint32_t next = HeaderAt(pos_ + length);
                    if (MpegHeaderIsUsableLayer3(next) &&
                        (next & kMpegStreamHeaderMask) == (h & kMpegStreamHeaderMask)) {
                        synced_ = true;
                        reference_ = h & kMpegStreamHeaderMask;
                        // The frame found here counts as the first of the compared ones; DoSync
                        // compares the following nine.
                        framesSinceSync_ = 1;
                        header_ = candidate;
                        return kErrNone;
                    }
                } else if (!eof_) {
                    return kMpgaSyncNeedData;  // the candidate's frame is still coming
                }
            }
        }
        ++pos_;
        skippedBits_ += 8;
    }
}

VYStatus CMpegBitStream::DoSync() {
    if (capacity_ == 0) return kMpgaErrNotReady;
    if (!synced_) return Search();
    const uint64_t left = end_ - pos_;
    if (left < 4) return eof_ ? kMpgaSyncEof : kMpgaSyncNeedData;
    const uint32_t h = HeaderAt(pos_);
    if (!MpegHeaderIsUsableLayer3(h) || (h & kMpegStreamHeaderMask) != reference_) {
        // The read position stays, so the next call's search tests this same byte first.
        synced_ = false;
        return kMpgaSyncLost;
    }
    CMpegHeader frame;
    frame.FromInt(h);
    const uint64_t length = static_cast<uint64_t>(frame.GetFrameLengthBytes());
    if (left < length) return eof_ ? kMpgaSyncEof : kMpgaSyncNeedData;
    if (framesSinceSync_ < kConfirmedFrames) {
        if (left >= length + 4) {
            const uint32_t next = HeaderAt(pos_ + length);
            if (!MpegHeaderIsUsableLayer3(next) || (next & kMpegStreamHeaderMask) != reference_) {
                synced_ = false;
                return kMpgaSyncLost;
            }
        } else if (!eof_) {
            return kMpgaSyncNeedData;
        }
    }
    // Set only on success, so GetHeader keeps describing the last accepted frame after any other
    // status.
    header_ = frame;
    ++framesSinceSync_;
    return kErrNone;
}
