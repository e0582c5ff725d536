/*
 * Gathers bytes in memory and writes them to a data handler in batches, at positions counted from
 * a start offset. Callers Reserve room, fill it and Commit what they used; the bytes from written_
 * to size_ wait in buffer_, whose first byte stands for position written_. Commit only counts
 * bytes, so they reach the handler when Flush runs. A failed write is kept in failed_, and later
 * calls return it.
 */
#include "host/interfaces/datahandler_atom_sink.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "host/core/status.h"

namespace {

// Gathered bytes go out once this many are waiting; a single larger reservation is kept whole.
constexpr size_t kGatherBytes = 64 * 1024;
// One write call moves at most this many bytes (its size argument is 32-bit).
constexpr size_t kMaxWrite = 1 << 30;

}  // namespace

DataHandlerAtomSink::DataHandlerAtomSink(DataHandler handler, SInt64 startOffset)
    : handler_(handler), start_(startOffset) {
    if (!handler_ || start_ < 0) failed_ = kErrParam;
}

VYStatus DataHandlerAtomSink::Write(uint64_t at, const uint8_t* bytes, size_t n) {
    while (n > 0) {
        const size_t piece = std::min(n, kMaxWrite);
        // Compared by subtraction, so the signed sum on the next line cannot overflow.
        if (at > static_cast<uint64_t>(std::numeric_limits<SInt64>::max() - start_)) return kErrPosition;
        const wide offset = Int64ToWide(start_ + static_cast<SInt64>(at));
        const VYStatus r = DataHWrite64(handler_, reinterpret_cast<Ptr>(const_cast<uint8_t*>(bytes)),
                                               &offset, static_cast<SInt32>(piece), nullptr, 0);
        if (r != kErrNone) return static_cast<VYStatus>(r);
        at += piece;
        bytes += piece;
        n -= piece;
    }
    return kErrNone;
}

VYStatus DataHandlerAtomSink::Flush() {
    if (failed_) return failed_;
    const size_t waiting = static_cast<size_t>(size_ - written_);
    if (waiting > 0) {
        if (VYStatus err = Write(written_, buffer_.data(), waiting)) return failed_ = err;
        written_ = size_;
    }
    buffer_.clear();
    return kErrNone;
}

// The pointer holds until the next Reserve or Flush, which may move or clear the buffer. With
// 60000 bytes waiting, a request for 10000 passes 65536 and flushes first. Running out of memory
// is not kept in failed_, so a smaller request may follow.
VYStatus DataHandlerAtomSink::Reserve(size_t n, uint8_t** where) {
    if (failed_) return failed_;
    if (!where) return kErrParam;
    const size_t waiting = static_cast<size_t>(size_ - written_);
    if (waiting > 0 && waiting + n > kGatherBytes)
        if (VYStatus err = Flush()) return err;
    const size_t have = static_cast<size_t>(size_ - written_);
    try {
        if (buffer_.size() < have + n) buffer_.resize(have + n);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
    *where = buffer_.data() + have;
    return kErrNone;
}

VYStatus DataHandlerAtomSink::Commit(size_t n) {
    if (failed_) return failed_;
    if (n > buffer_.size() - static_cast<size_t>(size_ - written_)) return kErrParam;  // not reserved
    size_ += n;
    return kErrNone;
}

// Patches committed bytes only and never extends the stream. With written_ 100 and size_ 150, 30
// bytes at offset 90 split into 10 for the handler and 20 for the start of the buffer.
VYStatus DataHandlerAtomSink::WriteAt(uint64_t offset, const void* src, size_t n) {
    if (failed_) return failed_;
    if (offset > size_ || n > size_ - offset || (n > 0 && !src)) return kErrParam;
    const auto* bytes = static_cast<const uint8_t*>(src);
    // The part already written goes to the handler; the rest is patched in the buffer.
    if (offset < written_) {
        const size_t before = static_cast<size_t>(std::min<uint64_t>(n, written_ - offset));
        if (VYStatus err = Write(offset, bytes, before)) return failed_ = err;
        offset += before;
        bytes += before;
        n -= before;
    }
    if (n > 0) std::memcpy(buffer_.data() + (offset - written_), bytes, n);
    return kErrNone;
}
