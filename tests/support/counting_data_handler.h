// A data handler for tests of chunk reads: it serves the bytes of one in-memory source, counts
// every read it is asked for, can hold scheduled reads back until its task call (or
// DataHFinishData), and can refuse 64-bit offsets the way older handlers do.
//
// Register it with CountingDataHandler::Register(); media then reach it through a data
// reference of type kCountingDataRefType (any bytes).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/core/types.h"
#include "host/interfaces/datahandler_glue.h"

inline constexpr OSType kCountingDataRefType = 0x74436E74;  // 'tCnt'

struct CountingDataHandler {
    std::string bytes;
    bool only32 = false;         // the 64-bit reads, writes and size are missing; the 32-bit ones serve
    VYStatus status64 = 0;          // nonzero: DataHScheduleData64, DataHWrite64 and DataHGetFileSize64 fail with it
    bool holdScheduled = false;  // reads with a schedule record wait for the task call
    VYStatus cancelStatus = 0;      // nonzero: a cancelled read is completed with this status
    bool neverComplete = false;  // held reads are given up only by a cancel (no task or finish serves them)
    // Counters (under the lock).
    int reads = 0;  // every read served or queued
    int reads64 = 0;
    int reads32 = 0;
    int cancels = 0;
    std::vector<int64_t> offsets;   // of every read, in order
    std::vector<Fixed> priorities;  // of every read with an extended ('xtnd') schedule record, in order
    int fileSizeAsks = 0;           // DataHGetFileSize64 calls (answered with a bad selector unless status64)
    int fileSizeAsks32 = 0;         // DataHGetFileSize calls (the source's size)
    int writes64 = 0;               // DataHWrite64 and DataHWrite calls that reached the handler;
    int writes32 = 0;               // the writes land in `bytes` (grown with zeros as needed)
    int failWriteAt = 0;            // nonzero: writes from that number on (from 1, both forms) fail with kErrIO
    // Writable: the handler takes lookups for writing, creates (empties `bytes`), opens for
    // writing and deletes (empties `bytes`), counted here.
    bool writable = false;
    int creates = 0;
    int deletes = 0;

    struct Pending {
        Ptr buffer;
        int64_t offset;
        SInt32 size;
        RefConType refCon;
        DataHCompletionUPP completion;
    };
    std::vector<Pending> pending;
    std::vector<Ptr> inFlight;  // reads taken from `pending` whose completion has not returned
    std::recursive_mutex lock;

    // Completes the held reads (all, or the one into buffer); returns how many.
    int Deliver(Ptr buffer = nullptr);
    size_t PendingCount();

    static Component Register();          // once per process; registers the component
    static CountingDataHandler* current;  // the handler all instances serve
};

// A data reference naming the counting handler.
Handle CountingDataRef();
