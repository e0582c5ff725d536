// The strip decoders' view of a strip's compressed bytes: windows asked of the spooler, never read past.
// A decoder asks for a fresh window at the start of each row (the window size its compression needs for a
// row) and, should a row use a window up, for the next one; the strip's byte count bounds them all.
#pragma once

#include <algorithm>
#include <cstdint>

#include "codecs/image/tiff/tiff_decompress_routines.h"
#include "host/core/status.h"

struct TIFFStripWindow {
    TIFFSpooler* spooler = nullptr;
    Ptr cursor = nullptr;  // the next unread byte
    Ptr start = nullptr;   // where the window began
    Ptr end = nullptr;
    uint32_t byteCount = 0;
    uint32_t consumed = 0;  // strip bytes before `start`
    int32_t rowWindow = 0;  // bytes asked for per window
    bool refresh = true;    // the next byte comes from a fresh window

    // Seeks to the strip; no bytes are asked for yet.
    VYStatus Begin(TIFFSpooler* s, uint32_t offset, uint32_t count, int32_t window) {
        spooler = s;
        byteCount = count;
        rowWindow = window;
        consumed = 0;
        cursor = nullptr;
        if (VYStatus err = SpoolerSeek(s, &cursor, offset)) return err;
        start = end = cursor;
        refresh = true;
        return kErrNone;
    }
    uint32_t Left() const { return byteCount - consumed - static_cast<uint32_t>(cursor - start); }
    // Asks for the next window at the cursor: min(want, the strip bytes left); kErrCodecBadData when none
    // are left.
    VYStatus Next(int32_t want) {
        consumed += static_cast<uint32_t>(cursor - start);
        const uint32_t left = byteCount - consumed;
        const int32_t n =
            static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(std::max(want, 0)), left));
        if (n < 1) return kErrCodecBadData;
        if (VYStatus err = SpoolerRead(spooler, &cursor, n)) return err;
        start = cursor;
        end = cursor + n;
        refresh = false;
        return kErrNone;
    }
    // Bytes available in the current window (0 when a fresh one is due).
    int32_t Available() const { return refresh ? 0 : static_cast<int32_t>(end - cursor); }
    VYStatus Ensure() {
        if (!refresh && cursor < end) return kErrNone;
        return Next(rowWindow);
    }
    VYStatus Byte(uint8_t* b) {
        if (refresh || cursor >= end) {
            if (VYStatus err = Next(rowWindow)) return err;
        }
        *b = static_cast<uint8_t>(*cursor++);
        return kErrNone;
    }
    void NewRow() { refresh = true; }
};
