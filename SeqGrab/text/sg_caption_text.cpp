/*
 * Turns the cells of a decoded caption screen into text bytes and packs such text into a sample
 * handle. The pop-on, roll-up and current-row calls differ in the row list they hand to
 * SGCaptionRowsToText, which appends each converted row and its line end. The scroll buffers use
 * the same row conversion but stay separate counted strings, which SGCaptionBuildSample joins
 * behind the main text. No state is kept between calls: the caller supplies the text buffers and
 * receives the finished handle.
 */
#include "SeqGrab/text/sg_caption_text.h"

#include <cstring>

#include "host/core/endian.h"

namespace {

// Stores the converted cells of one row at out and returns how many were stored.
int ConvertRow(const CaptionScreen& screen, int row, uint8_t* out) {
    int n = 0;
    // Cells are read from index 1 through kVYCaptionRowCells; index 0 is not converted.
    for (int cell = 1; cell <= kVYCaptionRowCells; ++cell) {
        const uint8_t b = screen.rows[row][cell];
        if (b == 0x00 || b == 0x01 || b == 0x0E || b == 0x0F) continue;
        // The signed comparison also catches bytes from 0x80 up: 0x05 becomes 0x75, and 0x95 wraps
        // round to 0x05.
        out[n++] = static_cast<int8_t>(b) < 0x20 ? static_cast<uint8_t>(b + 0x70) : b;
    }
    return n;
}

uint8_t LineEnd(bool returnToSpace) { return returnToSpace ? ' ' : 0x0D; }

int CurrentRow(const CaptionScreen& screen) { return screen.currentRow % kVYCaptionRows; }

}  // namespace

SInt32 SGCaptionRowsToText(const CaptionScreen& screen, const int* order, int count, bool returnToSpace,
                           uint8_t* out) {
    SInt32 length = 0;
    for (int i = 0; i < count && i < kVYCaptionRows; ++i) {
        const int stored = ConvertRow(screen, order[i] % kVYCaptionRows, out + length);
        length += stored;
        if (stored > 0) out[length++] = LineEnd(returnToSpace);
    }
    while (length > 0 && out[length - 1] == LineEnd(returnToSpace)) --length;
    return length;
}

SInt32 SGCaptionPopOnText(const CaptionScreen& screen, bool returnToSpace, uint8_t* out) {
    static constexpr int kOrder[] = {0, 1, 2, 3};
    return SGCaptionRowsToText(screen, kOrder, 4, returnToSpace, out);
}

SInt32 SGCaptionRollUpText(const CaptionScreen& screen, bool returnToSpace, uint8_t* out) {
    const int c = CurrentRow(screen);
    // With row 2 current the order is 3, 0, 1, 2, so the current row ends up last.
    const int order[] = {(c + 1) % 4, (c + 2) % 4, (c + 3) % 4, c};
    return SGCaptionRowsToText(screen, order, 4, returnToSpace, out);
}

SInt32 SGCaptionCurrentRowText(const CaptionScreen& screen, bool returnToSpace, uint8_t* out) {
    const int order[] = {CurrentRow(screen)};
    return SGCaptionRowsToText(screen, order, 1, returnToSpace, out);
}

void SGCaptionFillScrollBuffers(const CaptionScreen& screen, bool returnToSpace, SGCaptionScrollBuffer scroll[4]) {
    const int c = CurrentRow(screen);
    for (int i = 0; i < kVYCaptionRows; ++i) {
        uint8_t* b = scroll[i].bytes;
        int n = ConvertRow(screen, (c + 1 + i) % kVYCaptionRows, b + 1);
        // Five cells fill b[1] to b[5], the line end goes to b[6], and the count becomes 6.
        if (n > 0) b[1 + n++] = LineEnd(returnToSpace);
        b[0] = static_cast<uint8_t>(n);
    }
}

VYStatus SGCaptionBuildSample(const uint8_t* text, SInt32 length, const SGCaptionScrollBuffer scroll[4],
                              Handle* sample) {
    if (!sample || length < 0 || length > 0xFFFF || (length > 0 && !text)) return kErrParam;
    *sample = nullptr;
    uint8_t gathered[kVYCaptionRows * (kVYCaptionRowCells + 1)];
    SInt32 s = 0;
    if (scroll) {
        for (int i = 0; i < kVYCaptionRows; ++i) {
            // A count byte above 33 is taken as 33, which keeps the four copies within gathered.
            const int n = scroll[i].bytes[0] <= kVYCaptionRowCells + 1 ? scroll[i].bytes[0] : kVYCaptionRowCells + 1;
            std::memcpy(gathered + s, scroll[i].bytes + 1, static_cast<size_t>(n));
            s += n;
        }
        while (s > 0 && gathered[s - 1] == 0x0D) --s;
    }
    // Text of 5 bytes with 3 scroll bytes takes 2 + 5 + 8 + 3 = 18 bytes; without scroll bytes it
    // takes 7.
    const Size size = 2 + length + (s > 0 ? 8 + s : 0);
    Handle h = NewHandle(size);
    if (!h) return MemErrorOr(kErrMemFull);
    auto* p = reinterpret_cast<uint8_t*>(*h);
    StoreBE16(p, static_cast<uint16_t>(length));
    if (length > 0) std::memcpy(p + 2, text, static_cast<size_t>(length));
    if (s > 0) {
        uint8_t* r = p + 2 + length;
        StoreBE32(r, static_cast<uint32_t>(s));
        StoreBE32(r + 4, FourCC("stxt"));
        std::memcpy(r + 8, gathered, static_cast<size_t>(s));
    }
    *sample = h;
    return kErrNone;
}
