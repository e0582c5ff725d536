// A read-only data handler that, like a network handler with only part of a request at hand, answers every
// read larger than `piece` bytes short: it fills the first `piece` bytes and returns kErrEOF, though the
// size it reports holds the whole request. Reads of at most `piece` bytes are served whole.
//
// Register it with ShortReadDataHandler::Register(); readers reach it through a data reference of type
// kShortReadDataRefType (any bytes), and it serves ShortReadDataHandler::current.
#pragma once

#include <atomic>
#include <string>

#include "host/components/components.h"
#include "host/core/types.h"

inline constexpr OSType kShortReadDataRefType = 0x74536872;  // 'tShr'

struct ShortReadDataHandler {
    std::string bytes;
    SInt32 piece = 1000;
    std::atomic<int> shortReads{0};  // reads answered short
    std::atomic<int> wholeReads{0};  // reads served whole

    static Component Register();            // once per process
    static ShortReadDataHandler* current;  // the handler every instance serves
};

// A data reference naming the short-read handler.
Handle ShortReadDataRef();
