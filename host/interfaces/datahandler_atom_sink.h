// An atom sink over a data handler: what an atom writer writes goes into the data handler's file from
// a starting offset, through the handler's synchronous 64-bit writes (DataHWrite64 without a
// completion), so that movie atoms can be written wherever a data handler reaches.
//
// Bytes are gathered in a buffer and written when it fills, when bytes already written are patched
// (atom sizes) and at Flush. Each call returns the data handler's status, and a failed write is
// kept: every later call answers it, so a writer that stops at its first error loses nothing
// silently. The data handler must be open for writing (DataHOpenForWrite). Widening a 32-bit atom
// header afterwards (InsertAt) is not possible: open atoms that may pass 4 GiB with PutAtomSizeID64.
#pragma once

#include <cstdint>
#include <vector>

#include "host/atoms/atoms.h"
#include "host/core/status.h"
#include "host/interfaces/datahandler_glue.h"

class DataHandlerAtomSink final : public AtomSink {
  public:
    // Writing starts at startOffset of the handler's data (not negative).
    DataHandlerAtomSink(DataHandler handler, SInt64 startOffset);
    // Does not flush: call Flush and look at its status.
    ~DataHandlerAtomSink() override = default;
    DataHandlerAtomSink(const DataHandlerAtomSink&) = delete;
    DataHandlerAtomSink& operator=(const DataHandlerAtomSink&) = delete;

    uint64_t Size() const override { return size_; }
    VYStatus Reserve(size_t n, uint8_t** where) override;
    VYStatus Commit(size_t n) override;
    VYStatus WriteAt(uint64_t offset, const void* src, size_t n) override;
    // Writes what is gathered; the status of the first write that failed, else kErrNone.
    VYStatus Flush();

  private:
    VYStatus Write(uint64_t at, const uint8_t* bytes, size_t n);

    DataHandler handler_;
    SInt64 start_;
    uint64_t size_ = 0;     // bytes written so far (gathered ones included)
    uint64_t written_ = 0;  // bytes that reached the handler: the buffer holds [written_, size_)
    std::vector<uint8_t> buffer_;
    VYStatus failed_ = kErrNone;
};
