/*
 * Builds and releases what the codec keeps in memory: one set of lookup tables for a component,
 * and the record tree of an open instance. The shared tables come first, because
 * H261_InitInstanceGlobals copies table pointers out of them into the macroblock and motion
 * records; they must therefore outlive the instance that borrows them. Building stops at the first
 * failing step and hands its status up, leaving the finished parts in their slots for the matching
 * Kill. The role decides how much of the tables is built, and the picture format decides which of
 * them an instance uses.
 */
#include "codecs/image/h26x/h261/h261_state.h"

#include <cstring>

#include "codecs/image/h26x/core/h26x_color.h"
#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/core/h26x_scan.h"
#include "codecs/image/h26x/h261/h261_alloc.h"
#include "codecs/image/h26x/h261/h261_mb.h"
#include "codecs/image/h26x/h261/h261_me.h"
#include "codecs/image/h26x/h261/h261_quant.h"
#include "codecs/image/h26x/h261/h261_vlc.h"

namespace {

// The motion estimator's class codes of each macroblock position.
constexpr uint8_t kClassQCIFTop[11] = {5, 6, 12, 6, 12, 6, 12, 6, 12, 6, 7};
// Used for rows 1, 3, 5 and 7; the even pattern below serves rows 2, 4 and 6. The two edge columns
// have codes of their own, while the inner columns alternate between two.
constexpr uint8_t kClassQCIFOdd[11] = {4, 0, 14, 0, 14, 0, 14, 0, 14, 0, 8};
constexpr uint8_t kClassQCIFEven[11] = {11, 13, 15, 13, 15, 13, 15, 13, 15, 13, 9};
constexpr uint8_t kClassQCIFBottom[11] = {3, 2, 10, 2, 10, 2, 10, 2, 10, 2, 1};

// Five row patterns, picked for each of the 18 rows by kClassCIFRows. Column 10 has a code of its
// own in each pattern. The largest code is 155, so entries fit uint8_t but not a signed byte.
constexpr uint8_t kClassCIF[5][22] = {
    {5, 6, 12, 6, 12, 6, 12, 6, 12, 6, 121, 6, 12, 6, 12, 6, 12, 6, 12, 6, 12, 6},
    {4, 0, 14, 0, 14, 0, 14, 0, 14, 0, 141, 0, 14, 0, 14, 0, 14, 0, 14, 0, 14, 0},
    {111, 132, 151, 132, 151, 132, 151, 132, 151, 132, 154,
     132, 151, 132, 151, 132, 151, 132, 151, 132, 151, 132},
    {11, 13, 15, 13, 15, 13, 15, 13, 15, 13, 155, 13, 15, 13, 15, 13, 15, 13, 15, 13, 15, 13},
    {112, 131, 152, 131, 152, 131, 152, 131, 152, 131, 153,
     131, 152, 131, 152, 131, 152, 131, 152, 131, 152, 131},
};
// Pattern of each CIF row: A, B, C, B, D, B, E, B, C, B, D, B, E, B, C, B, D, B.
constexpr uint8_t kClassCIFRows[18] = {0, 1, 2, 1, 3, 1, 4, 1, 2, 1, 3, 1, 4, 1, 2, 1, 3, 1};

// Takes the constant as its bit pattern, so the products start from exactly that single-precision
// value. Copying the bytes avoids the undefined behaviour of reading an integer through a float
// pointer.
float FloatFromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// k x c in single precision for k = low..low + entries - 1.
VYStatus FloatTable(float** slot, const float** centre, int32_t entries, uint32_t cBits) {
    if (*slot) return kErrNone;
    *slot = static_cast<float*>(MEM_NewSys(entries * static_cast<int32_t>(sizeof(float))));
    if (const VYStatus err = H261AllocStatus(*slot)) return err;
    const float c = FloatFromBits(cBits);
    // The minus applies before the division, which gives the same result for the even sizes used
    // here: 1024 entries start at -512, and entry 512 holds 0. That is the entry the centre
    // pointer addresses, so it can be indexed directly with a signed k.
    const int32_t low = -entries / 2;
    for (int32_t i = 0; i < entries; ++i)
        (*slot)[i] = static_cast<float>(low + i) * c;
    *centre = *slot + entries / 2;
    return kErrNone;
}

// The record comes back zeroed, so pointers inside it start null and a Kill can run on a partly
// built one. A filled slot also reports success, which is why callers that set starting values
// test the slot themselves first; otherwise a live record would be reset.
template <typename T>
VYStatus NewRecord(T** slot) {
    if (*slot) return kErrNone;
    *slot = static_cast<T*>(MEM_NewClear(static_cast<int32_t>(sizeof(T))));
    return H261AllocStatus(*slot);
}

template <typename T>
VYStatus DisposeRecord(T** slot) {
    if (*slot == nullptr) return kErrNone;
    const VYStatus err = MEM_Dispose(*slot);
    // The slot is kept when the release fails, so the caller still holds the reference and can
    // call again.
    if (err == kErrNone) *slot = nullptr;
    return err;
}

// Releases a block of a record; the reference is cleared when the release reports no error.
template <typename T>
VYStatus DisposeBlock(T*& block) {
    if (block == nullptr) return kErrNone;
    const VYStatus err = MEM_Dispose(block);
    if (err == kErrNone) block = nullptr;
    return err;
}

}  // namespace

VYStatus H261_InitSharedTables(H261SharedTables* t, int32_t role) {
    if (t == nullptr) return kErrNone;
    VYStatus err = COLOR_Init(&t->colorTables, role);
    // Both position tables are built whatever the role, since the picture format is only known
    // when an instance is created.
    if (err == kErrNone) err = H261MB_InitTables(&t->mbTables176, 176);
    if (err == kErrNone) err = H261MB_InitTables(&t->mbTables352, 352);
    // The role doubles as the dequantOnly argument: decoding is 1 and builds the dequantisation
    // rows only, encoding is 0 and builds everything.
    if (err == kErrNone) err = H261Q_InitTab(&t->quantTables, role);
    if (err == kErrNone) err = H261_InitSundryTables(&t->sundryTables, role);
    if (err == kErrNone) err = H261HUFF_InitTables(&t->vlcTables, role);
    return err;
}

// Stops at the first release that fails, so the tables after it stay attached and the status
// returned is that of the failing step.
VYStatus H261_KillSharedTables(H261SharedTables* t) {
    if (t == nullptr) return kErrNone;
    VYStatus err = COLOR_Kill(&t->colorTables);
    if (err == kErrNone) err = H261_KillSundryTables(&t->sundryTables);
    if (err == kErrNone) err = H261MB_KillTables(&t->mbTables176);
    if (err == kErrNone) err = H261MB_KillTables(&t->mbTables352);
    if (err == kErrNone) err = H261Q_KillTab(&t->quantTables);
    if (err == kErrNone) err = H261HUFF_KillTables(&t->vlcTables);
    return err;
}

VYStatus H261_InitSundryTables(H261SundryTables** slot, int32_t role) {
    if (*slot) return kErrNone;
    *slot = static_cast<H261SundryTables*>(MEM_NewSysClear(static_cast<int32_t>(sizeof(H261SundryTables))));
    if (const VYStatus err = H261AllocStatus(*slot)) return err;
    H261SundryTables* t = *slot;
    // A decoder skips this whole block, so its square, absolute value, class and DCT pointers keep
    // the null of the cleared record. Only the clip and zigzag tables further down serve both
    // roles.
    if (role == kH261EncodeRole) {
        if (t->squareBase == nullptr) {
            t->squareBase = static_cast<int32_t*>(MEM_NewSys(1025 * static_cast<int32_t>(sizeof(int32_t))));
            if (const VYStatus err = H261AllocStatus(t->squareBase)) return err;
            for (int32_t i = 0; i < 1025; ++i)
                t->squareBase[i] = (512 - i) * (512 - i);
            t->square = t->squareBase + 512;
        }
        if (t->absBase == nullptr) {
            t->absBase = static_cast<int32_t*>(MEM_NewSys(16384 * static_cast<int32_t>(sizeof(int32_t))));
            if (const VYStatus err = H261AllocStatus(t->absBase)) return err;
            // The range is not symmetric: index 0 gives 8192 for k = -8192, index 8192 gives 0,
            // and the last index 16383 gives 8191.
            for (int32_t i = 0; i < 16384; ++i)
                t->absBase[i] = i < 8192 ? 8192 - i : i - 8192;
            t->abs = t->absBase + 8192;
        }
        if (t->mbClassQCIF == nullptr) {
            t->mbClassQCIF = static_cast<uint8_t*>(MEM_NewSysClear(99));
            if (const VYStatus err = H261AllocStatus(t->mbClassQCIF)) return err;
            // 9 rows of 11 macroblocks fill the 99 bytes. The first and last rows are tested
            // before the parity, because rows 0 and 8 are even too.
            for (int32_t r = 0; r < 9; ++r) {
                const uint8_t* row = r == 0    ? kClassQCIFTop
                                     : r == 8  ? kClassQCIFBottom
                                     : (r & 1) ? kClassQCIFOdd
                                               : kClassQCIFEven;
                std::memcpy(t->mbClassQCIF + 11 * r, row, 11);
            }
        }
        if (t->mbClassCIF == nullptr) {
            t->mbClassCIF = static_cast<uint8_t*>(MEM_NewSysClear(396));
            if (const VYStatus err = H261AllocStatus(t->mbClassCIF)) return err;
            for (int32_t r = 0; r < 18; ++r)
                std::memcpy(t->mbClassCIF + 22 * r, kClassCIF[kClassCIFRows[r]], 22);
        }
        if (const VYStatus err = FloatTable(&t->dctScale0, &t->dctMul0, 4096, 0x3EB504F3u)) return err;
        if (const VYStatus err = FloatTable(&t->dctScale1, &t->dctMul1, 1024, 0x3EFB14BEu)) return err;
        if (const VYStatus err = FloatTable(&t->dctScale2, &t->dctMul2, 2048, 0x3EEC835Eu)) return err;
    }
    // Three runs fill the 1280 bytes: 512 zeros, the 256 values themselves, then 512 times 255.
    // With the pointer at 512, clip[-5] reads byte 507 and gives 0, while clip[300] reads byte 812
    // and gives 255.
    std::memset(t->clipStore, 0, 512);
    for (int32_t i = 0; i < 256; ++i)
        t->clipStore[512 + i] = static_cast<uint8_t>(i);
    std::memset(t->clipStore + 768, 255, 512);
    t->clip = t->clipStore + 512;
    // Splits a position in the 8 x 8 block into its coordinates: position 17 becomes row 2, column
    // 1.
    for (int32_t n = 0; n < 64; ++n) {
        t->zigzagRow[n] = kH26xZigZag[n] / 8;
        t->zigzagColumn[n] = kH26xZigZag[n] % 8;
    }
    return kErrNone;
}

// Only the base pointers are released; abs, square, clip and the dctMul pointers point inside
// those blocks or the record. The record goes last because it holds the pointers.
VYStatus H261_KillSundryTables(H261SundryTables** slot) {
    H261SundryTables* t = *slot;
    if (t == nullptr) return kErrNone;
    MEM_Dispose(t->squareBase);
    MEM_Dispose(t->absBase);
    MEM_Dispose(t->mbClassQCIF);
    MEM_Dispose(t->mbClassCIF);
    MEM_Dispose(t->dctScale0);
    MEM_Dispose(t->dctScale1);
    MEM_Dispose(t->dctScale2);
    MEM_Dispose(t);
    const VYStatus err = MemError();
    if (err == kErrNone) *slot = nullptr;
    return err;
}

// Any isCIF other than 1 yields the QCIF values. Counts agree with 33 macroblocks a group: 3 x 33
// = 99 and 12 x 33 = 396.
VYStatus H261_InitSourceInfo(H261SourceInfo** slot, int32_t isCIF) {
    if (*slot) return kErrNone;
    if (const VYStatus err = NewRecord(slot)) return err;
    **slot =
        isCIF == 1 ? H261SourceInfo{352, 288, 12, 396, 101376, 1} : H261SourceInfo{176, 144, 3, 99, 25344, 0};
    return kErrNone;
}

VYStatus H261_KillSourceInfo(H261SourceInfo** slot) {
    return DisposeRecord(slot);
}

VYStatus H261_InitSundryGlobals(H261SundryGlobals** slot) {
    if (*slot) return kErrNone;
    if (const VYStatus err = NewRecord(slot)) return err;
    H261SundryGlobals* s = *slot;
    // These pointers refer to blocks inside the same record, so a plain copy of the struct would
    // still point into the original.
    for (int32_t i = 0; i < 6; ++i)
        s->preFiltered[i] = s->preFilteredBlock[i];
    for (int32_t& count : s->refreshCount)
        count = kH261RefreshInterval;
    return kErrNone;
}

VYStatus H261_KillSundryGlobals(H261SundryGlobals** slot) {
    return DisposeRecord(slot);
}

VYStatus H261_InitPictGlobals(H261PictureGlobals** slot, int32_t isCIF) {
    if (*slot) return kErrNone;
    if (const VYStatus err = NewRecord(slot)) return err;
    (*slot)->ptype = isCIF ? 4 : 0;
    (*slot)->tr = 1;
    return kErrNone;
}

VYStatus H261_KillPictGlobals(H261PictureGlobals** slot) {
    return DisposeRecord(slot);
}

VYStatus H261_InitGOBGlobals(H261GOBGlobals** slot) {
    if (*slot) return kErrNone;
    if (const VYStatus err = NewRecord(slot)) return err;
    (*slot)->gquant = 8;
    return kErrNone;
}

VYStatus H261_KillGOBGlobals(H261GOBGlobals** slot) {
    return DisposeRecord(slot);
}

VYStatus H261_InitStream(H261Stream** slot) {
    if (*slot) return kErrNone;
    if (const VYStatus err = NewRecord(slot)) return err;
    // The loop ends at 31 because shifting a 32-bit value by 32 is undefined; the full mask is set
    // separately. For example, mask[5] is 31 and mask[0] is 0.
    for (int32_t n = 0; n < 32; ++n)
        (*slot)->mask[n] = (1u << n) - 1u;
    (*slot)->mask[32] = 0xFFFFFFFFu;
    return kErrNone;
}

VYStatus H261_KillStream(H261Stream** slot) {
    return DisposeRecord(slot);
}

VYStatus H261_InitFrameStore(H261FrameStore** slot, int32_t width, int32_t height) {
    if (*slot) return kErrNone;
    // Checked before any allocation; the upper bounds also keep width x height at 101376 or less,
    // so the size cannot overflow.
    if (width <= 0 || height <= 0 || width > 352 || height > 288) return kErrParam;
    if (const VYStatus err = NewRecord(slot)) return err;
    H261FrameStore* f = *slot;
    f->y = static_cast<uint8_t*>(MEM_NewClear(width * height));
    if (const VYStatus err = H261AllocStatus(f->y)) return err;
    // A quarter of the luma size: 88 x 144 / 2 = 6336 bytes for QCIF. The planes are not cleared
    // on allocation since they are filled with 128, the value for no colour.
    const int32_t chroma = ((width / 2) * height) / 2;
    f->cb = static_cast<uint8_t*>(MEM_New(chroma));
    if (const VYStatus err = H261AllocStatus(f->cb)) return err;
    std::memset(f->cb, 128, static_cast<size_t>(chroma));
    f->cr = static_cast<uint8_t*>(MEM_New(chroma));
    if (const VYStatus err = H261AllocStatus(f->cr)) return err;
    std::memset(f->cr, 128, static_cast<size_t>(chroma));
    return kErrNone;
}

VYStatus H261_KillFrameStore(H261FrameStore** slot) {
    H261FrameStore* f = *slot;
    if (f == nullptr) return kErrNone;
    // Planes are released before the record that holds them. Each pointer is cleared on success,
    // so a repeated call after a failure skips the planes already gone.
    if (const VYStatus err = DisposeBlock(f->y)) return err;
    if (const VYStatus err = DisposeBlock(f->cb)) return err;
    if (const VYStatus err = DisposeBlock(f->cr)) return err;
    return DisposeRecord(slot);
}

VYStatus H261_InitInstanceGlobals(H261ComponentStorage* storage, int32_t width, int32_t height,
                                  int32_t isCIF) {
    // A reference to the storage's own field, so creating or killing the record through g updates
    // the storage as well.
    H261InstanceGlobals*& g = storage->instanceGlobals;
    if (g) {
        // An instance of the same format is kept with its current state, not reset. One of another
        // format is released first, which empties g for the new record.
        if (g->isCIF == isCIF && g->width == width && g->height == height) return kErrNone;
        if (const VYStatus err = H261_KillInstanceGlobals(&g)) return err;
    }
    // The planes have no margin and are reached through the fixed QCIF and CIF position tables:
    // any other size would place macroblocks outside them.
    const bool cif = isCIF == 1;
    // This test follows the release above, so a rejected size leaves the storage without the
    // earlier instance if that one had a different format.
    if (width != (cif ? 352 : 176) || height != (cif ? 288 : 144)) return kErrParam;
    if (const VYStatus err = NewRecord(&g)) return err;
    // Borrowed, not owned: H261_KillInstanceGlobals leaves the shared record alone.
    g->shared = storage->sharedGlobals;
    g->isCIF = static_cast<int8_t>(isCIF);
    g->width = width;
    g->height = height;
    if (const VYStatus err = H261_InitSourceInfo(&g->sourceInfo, isCIF)) return err;
    if (const VYStatus err = H261MB_Init(&g->macroBlock)) return err;
    if (const VYStatus err = H261Q_Init(&g->quant)) return err;
    if (const VYStatus err = H261_InitSundryGlobals(&g->sundry)) return err;
    if (const VYStatus err = H261_InitPictGlobals(&g->picture, isCIF)) return err;
    if (const VYStatus err = H261_InitGOBGlobals(&g->gob)) return err;
    if (const VYStatus err = H261ME_Init(&g->motion)) return err;
    if (const VYStatus err = H261_InitStream(&g->stream)) return err;
    if (const VYStatus err = H261_InitFrameStore(&g->previous, width, height)) return err;
    if (const VYStatus err = H261_InitFrameStore(&g->current, width, height)) return err;
    g->planeWidth[0] = width;
    g->planeWidth[1] = g->planeWidth[2] = width >> 1;
    g->planeHeight[0] = height;
    g->planeHeight[1] = g->planeHeight[2] = height >> 1;
    g->macroBlock->quant = 12;
    // Replaces the 8 that H261_InitGOBGlobals has just set, so group and macroblock quantisers
    // start out equal.
    g->gob->gquant = 12;
    g->sundry->currentFrameNumber = 0;
    // Without a shared record the class and position pointers stay null. The class pointer is also
    // null when the tables were built for decoding.
    const H261SundryTables* sundry = g->shared ? g->shared->sundryTables : nullptr;
    if (cif) {
        g->motion->classTable = sundry ? sundry->mbClassCIF : nullptr;
        g->macroBlock->positions = g->shared ? g->shared->mbTables352 : nullptr;
    } else {
        g->motion->classTable = sundry ? sundry->mbClassQCIF : nullptr;
        g->macroBlock->positions = g->shared ? g->shared->mbTables176 : nullptr;
    }
    return kErrNone;
}

// Returns at the first failure with the instance still attached, so the remaining records can
// still be reached. The instance record itself goes last, as it holds the slots of the others.
VYStatus H261_KillInstanceGlobals(H261InstanceGlobals** field) {
    H261InstanceGlobals* g = *field;
    if (g == nullptr) return kErrNone;
    if (const VYStatus err = H261_KillSourceInfo(&g->sourceInfo)) return err;
    if (const VYStatus err = H261MB_Kill(&g->macroBlock)) return err;
    if (const VYStatus err = H261Q_Kill(&g->quant)) return err;
    if (const VYStatus err = H261_KillSundryGlobals(&g->sundry)) return err;
    if (const VYStatus err = H261_KillPictGlobals(&g->picture)) return err;
    if (const VYStatus err = H261_KillGOBGlobals(&g->gob)) return err;
    if (const VYStatus err = H261ME_Kill(&g->motion)) return err;
    if (const VYStatus err = H261_KillStream(&g->stream)) return err;
    if (const VYStatus err = H261_KillFrameStore(&g->previous)) return err;
    if (const VYStatus err = H261_KillFrameStore(&g->current)) return err;
    return DisposeRecord(field);
}
