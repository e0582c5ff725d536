// The scalar inverse transforms of a video segment: the 8-8 and 2-4-8 column butterflies,
// the line passes at full, field and quarter size, with the column code that lets the
// line pass fill DC-only blocks at once.
#include <cstring>

#include "codecs/image/dv/dv_decode.h"
#include "codecs/image/dv/dv_idct_common.h"

namespace {

// Leading columns that can hold coefficients, by the next scan index, per mode.
struct ColumnTable {
    // Indexed by mode first (0 for 8-8, 1 for 2-4-8), then by scan index 0 to 64 inclusive, hence
    // 65 entries.
    UInt8 c[2][65];
};
constexpr ColumnTable BuildColumns() {
    ColumnTable t{};
    constexpr int first8[9] = {0, 1, 2, 4, 7, 11, 16, 22, 29};      // N at which k columns start (8-8)
    constexpr int first248[9] = {0, 1, 2, 7, 13, 21, 29, 37, 45};   // (2-4-8)
    for (int n = 0; n <= 64; ++n) {
        int c8 = 0, c248 = 0;
        // k starts at 2, so an index of 0 or 1, a block with at most its DC, gives 0 columns. With
        // n = 5 in 8-8 mode the last threshold met is first8[3] = 4, so three columns are
        // transformed.
        for (int k = 2; k <= 8; ++k) {
            if (n >= first8[k]) c8 = k;
            if (n >= first248[k]) c248 = k;
        }
        t.c[0][n] = static_cast<UInt8>(c8);
        t.c[1][n] = static_cast<UInt8>(c248);
    }
    return t;
}
constexpr ColumnTable kColumns = BuildColumns();

inline int ColumnsFor(const DCTBlockRecord* b) {
    const int n = b->coefIndex > 64 ? 64 : b->coefIndex;
    return kColumns.c[b->dctMode ? 1 : 0][n];
}

template <bool kEvenOnly>
void ColumnPass(DCTBlockRecord* b, int count) {
    for (int i = 0; i < count; ++i, b = b->nextDCT) {
        const int columns = ColumnsFor(b);
        SInt16* c = b->coef;
        // Columns past the count are left alone, yet the line passes still read them, so they must
        // already hold zeros.
        for (int h = 0; h < columns; ++h) {
            Int32x8 x, y;
            for (int r = 0; r < 8; ++r) x[r] = c[8 * r + h];
            if (b->dctMode)
                dv_idct::Butterfly248(x, y);
            else
                dv_idct::Butterfly8(x, y);
            // With kEvenOnly the odd rows keep old coefficients; the reduced line passes read rows
            // 0, 2, 4 and 6 only.
            for (int r = 0; r < 8; r += kEvenOnly ? 2 : 1) c[8 * r + h] = static_cast<SInt16>(y[r]);
        }
        // From here coefIndex is no longer a scan index: 0 marks a DC-only block, 1 to 7 the last
        // column transformed. The line passes test it for 0, so they must run after this pass.
        b->coefIndex = static_cast<UInt8>(columns ? columns - 1 : 0);
    }
}

inline void FillDC(SInt16* c, int n) {
    // Both passes would spread a lone DC unchanged, so one rounding serves all samples. 8224 is
    // 128 x 64 + 32, level shift and rounding together: c[0] = 640 gives 8864 >> 6 = 138.
    const SInt16 v = static_cast<SInt16>((c[0] + 8224) >> 6);
    for (int i = 0; i < n; ++i) c[i] = v;
}

inline void LineFS(SInt16* c, int fromLine, int toLine) {
    Int32x8 x, y;
    for (int k = 0; k < 8; ++k) x[k] = c[8 * fromLine + k];
    dv_idct::Butterfly8(x, y);
    for (int k = 0; k < 8; ++k) c[8 * toLine + k] = static_cast<SInt16>(dv_idct::Wrap(y[k], 8224) >> 6);
}

inline void LineQS(SInt16* c, int fromLine, int toLine) {
    Int32x8 x, y;
    for (int k = 0; k < 8; ++k) x[k] = c[8 * fromLine + k];
    dv_idct::Butterfly8(x, y);
    // Each pair of neighbours is averaged, with 16448 = 128 x 128 + 64: 640 and 768 give 17856 >>
    // 7 = 139. Results go to even positions 0, 2, 4 and 6; the odd ones keep old values.
    for (int j = 0; j < 4; ++j)
        c[8 * toLine + 2 * j] = static_cast<SInt16>(dv_idct::Wrap(y[2 * j] + y[2 * j + 1], 16448) >> 7);
}

}  // namespace

void IDCT_Horizontal_FS(DCTBlockRecord* first, int count) { ColumnPass<false>(first, count); }
void IDCT_Horizontal_HS_QS(DCTBlockRecord* first, int count) { ColumnPass<true>(first, count); }

void IDCT_Vertical_FS_HS(DCTBlockRecord* b, int count, bool full) {
    for (int i = 0; i < count; ++i, b = b->nextDCT) {
        SInt16* c = b->coef;
        if (b->coefIndex == 0) {
            FillDC(c, full ? 64 : 32);
        } else if (full) {
            for (int y = 0; y < 8; ++y) LineFS(c, y, y);
        } else {
            for (int k = 0; k < 4; ++k) LineFS(c, 2 * k, k);
        }
    }
}

// Returns the block after the last one handled, so that IDCT_QS can carry on down the chain at
// half size.
DCTBlockRecord* IDCT_Vertical_QS(DCTBlockRecord* b, int count) {
    for (int i = 0; i < count; ++i, b = b->nextDCT) {
        SInt16* c = b->coef;
        if (b->coefIndex == 0) {
            FillDC(c, 32);
        } else {
            for (int k = 0; k < 4; ++k) LineQS(c, 2 * k, k);
        }
    }
    return b;
}

void IDCT_FS(DVDecoSegmentContext* context) {
    IDCT_Horizontal_FS(&context->block[0], context->dctCountAll);
    IDCT_Vertical_FS_HS(&context->block[0], context->dctCountAll, true);
}

void IDCT_HS(DVDecoSegmentContext* context) {
    IDCT_Horizontal_HS_QS(&context->block[0], context->dctCountAll);
    IDCT_Vertical_FS_HS(&context->block[0], context->dctCountAll, false);
}

void IDCT_QS(DVDecoSegmentContext* context) {
    IDCT_Horizontal_HS_QS(&context->block[0], context->dctCountAll);
    DCTBlockRecord* rest = IDCT_Vertical_QS(&context->block[0], context->dctCountAverage);
    if (context->dctCountAll > context->dctCountAverage)
        IDCT_Vertical_FS_HS(rest, context->dctCountAll - context->dctCountAverage, false);
}

void IDCT_QS_LQ(DVDecoSegmentContext* context) {
    DCTBlockRecord* b = &context->block[0];
    for (int i = 0; i < context->dctCountAll; ++i, b = b->nextDCT) {
        SInt16* c = b->coef;
        const bool quarter = i < context->dctCountAverage;
        // No separate column pass has run, so coefIndex is still the scan index, and 1 also means
        // DC only.
        if (b->coefIndex <= 1) {
            FillDC(c, 32);
            continue;
        }
        // Only the window the one-pass decoder can reach: the rest of the block was not cleared.
        alignas(16) SInt16 w[64] = {};
        dv_idct::CopyLowWindow(c, w, b->dctMode != 0);
        for (int h = 0; h < 3; ++h) {
            Int32x8 x, y;
            for (int r = 0; r < 8; ++r) x[r] = w[8 * r + h];
            if (b->dctMode)
                dv_idct::Butterfly248(x, y);
            else
                dv_idct::Butterfly8(x, y);
            for (int r = 0; r < 8; r += 2) w[8 * r + h] = static_cast<SInt16>(y[r]);
        }
        for (int k = 0; k < 4; ++k) {
            if (quarter)
                LineQS(w, 2 * k, k);
            else
                LineFS(w, 2 * k, k);
        }
        // Only the four packed lines go back; the second half of the block keeps its old contents.
        std::memcpy(c, w, 32 * sizeof(SInt16));
    }
}
