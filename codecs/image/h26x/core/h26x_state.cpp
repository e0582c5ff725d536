/*
 * Builds and releases the tables shared by codec instances and the state of a single instance. The
 * smaller Init functions leave a filled slot as it is, and a failure returns with the finished
 * parts still attached, for the matching Kill function to free. This works because records start
 * zero-filled and MEM_Dispose accepts null. Quantisation, picture, motion and Huffman parts come
 * from callbacks in gLayers, which are skipped when null. The shared tables have to exist before
 * InitInstanceGlobals, which points the macroblock at one of them.
 */
#include "codecs/image/h26x/core/h26x_state.h"

#include <cstring>

#include "codecs/image/h26x/core/h26x_color.h"
#include "codecs/image/h26x/core/h26x_memory.h"
#include "codecs/image/h26x/core/h26x_scan.h"

namespace {

// One set of callbacks serves the whole process. It has to be set before the Init functions run
// and stay the same until the matching Kill, or a layer's part is left out or not released.
H263StateLayers gLayers{};

template <typename T>
VYStatus NewRecord(T** slot) {
    // An existing record keeps its contents; it is not cleared again.
    if (*slot) return kErrNone;
    *slot = static_cast<T*>(MEM_NewClear(sizeof(T)));
    return *slot ? kErrNone : kH26xNoMemory;
}

template <typename T>
VYStatus KillRecord(T** slot) {
    MEM_Dispose(*slot);
    *slot = nullptr;
    return kErrNone;
}

struct FormatRow {
    int32_t width, height, gobCount, mbPerGob;
};
// Indexed by format - 1. Macroblocks are 16 samples square, so in each row width is 16 * mbPerGob
// and height is 16 * gobCount, as in 176 = 16 * 11 and 144 = 16 * 9.
constexpr FormatRow kFormats[] = {{128, 96, 6, 8}, {176, 144, 9, 11}, {352, 288, 18, 22}};

float* FloatTable(int32_t entries, float c, int32_t low) {
    float* t = static_cast<float*>(MEM_NewSys(entries * static_cast<int32_t>(sizeof(float))));
    // Entry i stands for the integer low + i, so a pointer moved up by -low can be indexed with
    // signed values and finds 0 at its centre.
    if (t)
        for (int32_t i = 0; i < entries; ++i) t[i] = static_cast<float>(low + i) * c;
    return t;
}

float FloatFromBits(uint32_t bits) {
    float f;
    // Copying the bits yields exactly the intended float, with no decimal rounding, and avoids the
    // undefined behaviour of reading through a cast pointer.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

void SetH263StateLayers(const H263StateLayers& layers) {
    gLayers = layers;
}

const H263StateLayers& GetH263StateLayers() {
    return gLayers;
}

VYStatus InitSharedTables(SharedTables* t, int32_t mode) {
    if (t == nullptr) return kErrNone;
    // Each later step runs only while err is still clear, so the caller gets the first error.
    VYStatus err = COLOR_Init(&t->colorTables, mode);
    if (err == kErrNone) err = InitMacroBlockTables(&t->mbTables128, 128);
    if (err == kErrNone) err = InitMacroBlockTables(&t->mbTables176, 176);
    if (err == kErrNone) err = InitMacroBlockTables(&t->mbTables352, 352);
    if (err == kErrNone && gLayers.initQuantTables) err = gLayers.initQuantTables(&t->quantTables, mode);
    if (err == kErrNone) err = InitSundryTables(&t->sundryTables, mode);
    if (err == kErrNone && gLayers.initHuffmanTables) err = gLayers.initHuffmanTables(&t->huffmanTables, mode);
    return err;
}

VYStatus KillSharedTables(SharedTables* t) {
    if (t == nullptr) return kErrNone;
    VYStatus err = COLOR_Kill(&t->colorTables);
    // A failure ends the chain, and the tables after it stay allocated in their slots.
    if (err == kErrNone) err = KillSundryTables(&t->sundryTables);
    if (err == kErrNone) err = KillMacroBlockTables(&t->mbTables128);
    if (err == kErrNone) err = KillMacroBlockTables(&t->mbTables176);
    if (err == kErrNone) err = KillMacroBlockTables(&t->mbTables352);
    if (err == kErrNone && gLayers.killQuantTables) err = gLayers.killQuantTables(&t->quantTables);
    if (err == kErrNone && gLayers.killHuffmanTables) err = gLayers.killHuffmanTables(&t->huffmanTables);
    return err;
}

VYStatus InitMacroBlockTables(MacroBlockTables** slot, int32_t width) {
    // Other widths have no offset table and are refused with the same code as a failed allocation.
    if (width != 128 && width != 176 && width != 352) return kH26xNoMemory;
    if (*slot) return kErrNone;
    auto* t = static_cast<MacroBlockTables*>(MEM_NewSysClear(sizeof(MacroBlockTables)));
    if (!t) return kH26xNoMemory;
    *slot = t;
    // Both strides include the margins. For a width of 176 they are 208 and 104, so row 0 starts
    // at 16 * 208 + 16 = 3344 in luma and at 8 * 104 + 8 = 840 in chroma.
    const int32_t s = width + 32, c = width / 2 + 16;
    // The 19 rows, and the 23 columns below, are one more than the 18 by 22 macroblocks of the
    // largest format. All three widths fill the same number of entries.
    for (int32_t k = 0; k < 19; ++k) {
        t->lumaRowOffset[k] = (16 + 16 * k) * s + 16;
        t->chromaRowOffset[k] = (8 + 8 * k) * c + 8;
    }
    for (int32_t k = 0; k < 23; ++k) {
        t->lumaColumnOffset[k] = 16 * k;
        t->chromaColumnOffset[k] = 8 * k;
    }
    t->lumaBlockOffset[0] = 0;
    t->lumaBlockOffset[1] = 8;
    // Blocks 2 and 3 lie eight lines below the first two: at a stride of 208 their offsets are
    // 1664 and 1672.
    t->lumaBlockOffset[2] = 8 * s;
    t->lumaBlockOffset[3] = 8 * s + 8;
    return kErrNone;
}

VYStatus KillMacroBlockTables(MacroBlockTables** slot) {
    return KillRecord(slot);
}

VYStatus InitSundryTables(SundryTables** slot, int32_t mode) {
    if (*slot) return kErrNone;
    auto* t = static_cast<SundryTables*>(MEM_NewSysClear(sizeof(SundryTables)));
    if (!t) return kH26xNoMemory;
    *slot = t;
    // The squares and DCT multipliers are made only in encoder mode; otherwise their pointers stay
    // null from the cleared record.
    if (mode == kH26xEncoderMode) {
        t->squaresBase = static_cast<int32_t*>(MEM_NewSys(1025 * sizeof(int32_t)));
        if (!t->squaresBase) return kH26xNoMemory;
        // Covers -512..512 through the centred pointer: squares[-3] is squaresBase[509], which
        // holds (512 - 509) * (512 - 509) = 9.
        for (int32_t i = 0; i < 1025; ++i) t->squaresBase[i] = (512 - i) * (512 - i);
        t->squares = t->squaresBase + 512;
        // The centred pointers make signed indexing valid: dctMul0 takes -2048..2047, dctMul1
        // -512..511 and dctMul2 -1024..1023.
        t->dctScale0 = FloatTable(4096, FloatFromBits(0x3EB504F3), -2048);
        if (!t->dctScale0) return kH26xNoMemory;
        t->dctMul0 = t->dctScale0 + 2048;
        t->dctScale1 = FloatTable(1024, FloatFromBits(0x3EFB14BE), -512);
        if (!t->dctScale1) return kH26xNoMemory;
        t->dctMul1 = t->dctScale1 + 512;
        t->dctScale2 = FloatTable(2048, FloatFromBits(0x3EEC835E), -1024);
        if (!t->dctScale2) return kH26xNoMemory;
        t->dctMul2 = t->dctScale2 + 1024;
    }
    t->absBase = static_cast<int32_t*>(MEM_NewSys(16384 * sizeof(int32_t)));
    if (!t->absBase) return kH26xNoMemory;
    // Through the centred pointer abs takes -8192..8191: abs[-5] is absBase[8187], which holds
    // 8192 - 8187 = 5. The index 8192 is already past the end.
    for (int32_t i = 0; i < 16384; ++i) t->absBase[i] = i < 8192 ? 8192 - i : i - 8192;
    t->abs = t->absBase + 8192;
    // 512 zeros, the 256 sample values and 512 entries of 255 let clip take -512..767, the range
    // to which the reconstruction code clamps its index. clip[-1] is clipStore[511], which is 0.
    std::memset(t->clipStore, 0, 512);
    for (int32_t i = 0; i < 256; ++i) t->clipStore[512 + i] = static_cast<uint8_t>(i);
    std::memset(t->clipStore + 768, 255, 512);
    t->clip = t->clipStore + 512;
    for (int32_t n = 0; n < 64; ++n) {
        // Scan position 2 has raster index 8, so it becomes row 1, column 0.
        t->zigzagRow[n] = kH26xZigZag[n] >> 3;
        t->zigzagColumn[n] = kH26xZigZag[n] & 7;
    }
    return kErrNone;
}

VYStatus KillSundryTables(SundryTables** slot) {
    SundryTables* t = *slot;
    if (t) {
        // Only the base addresses came from the allocator. squares, abs and the dctMul pointers
        // lie inside those blocks and must not be disposed themselves.
        MEM_Dispose(t->squaresBase);
        MEM_Dispose(t->absBase);
        MEM_Dispose(t->dctScale0);
        MEM_Dispose(t->dctScale1);
        MEM_Dispose(t->dctScale2);
        t->dctScale0 = t->dctScale1 = t->dctScale2 = nullptr;
        t->dctMul0 = t->dctMul1 = t->dctMul2 = nullptr;
    }
    return KillRecord(slot);
}

VYStatus InitFrameStore(FrameStore** slot, int32_t width, int32_t height) {
    if (*slot) return kErrNone;
    if (NewRecord(slot) != kErrNone) return kH26xNoMemory;
    FrameStore* f = *slot;
    // The sizes include the margins, and y, cb and cr address the first margin byte, not the first
    // picture sample. A 176 x 144 picture takes 208 * 176 = 36608 luma bytes and 9152 bytes for
    // each chroma plane.
    const int32_t lumaBytes = (width + 32) * (height + 32);
    const int32_t chromaBytes = ((height + 32) * ((width + 32) / 2)) / 2;
    f->y = static_cast<uint8_t*>(MEM_NewClear(lumaBytes));
    if (!f->y) return kH26xNoMemory;
    f->cb = static_cast<uint8_t*>(MEM_New(chromaBytes));
    if (!f->cb) return kH26xNoMemory;
    // 128 is the neutral chroma value, so a new store has no colour until something is written to
    // it.
    std::memset(f->cb, 128, static_cast<size_t>(chromaBytes));
    f->cr = static_cast<uint8_t*>(MEM_New(chromaBytes));
    if (!f->cr) return kH26xNoMemory;
    std::memset(f->cr, 128, static_cast<size_t>(chromaBytes));
    return kErrNone;
}

VYStatus KillFrameStore(FrameStore** slot) {
    if (FrameStore* f = *slot) {
        MEM_Dispose(f->y);
        MEM_Dispose(f->cb);
        MEM_Dispose(f->cr);
    }
    return KillRecord(slot);
}

VYStatus InitMacroBlock(MacroBlock** slot) {
    if (*slot) return kErrNone;
    if (NewRecord(slot) != kErrNone) return kH26xNoMemory;
    MacroBlock* m = *slot;
    for (int b = 0; b < 6; ++b) {
        // The reconstruction code takes blocks 0 to 3 as luma, 4 as Cb and 5 as Cr.
        m->block[b] = static_cast<int16_t*>(MEM_NewClear(64 * sizeof(int16_t)));
        if (!m->block[b]) return kH26xNoMemory;
        m->blockB[b] = static_cast<int16_t*>(MEM_NewClear(64 * sizeof(int16_t)));
        if (!m->blockB[b]) return kH26xNoMemory;
    }
    m->quant = 31;
    // Indexed by macroblock type 0..4: types 3 and 4 are intra and have no vector, types 1 and 4
    // carry a quantiser. A change to the numbering of the types has to be matched here.
    constexpr int32_t hasQuant[5] = {0, 1, 0, 0, 1}, intra[5] = {0, 0, 0, 1, 1}, hasVector[5] = {1, 1, 1, 0, 0};
    std::memcpy(m->typeHasQuant, hasQuant, sizeof hasQuant);
    std::memcpy(m->intraType, intra, sizeof intra);
    std::memcpy(m->typeHasVector, hasVector, sizeof hasVector);
    return kErrNone;
}

VYStatus KillMacroBlock(MacroBlock** slot) {
    if (MacroBlock* m = *slot) {
        for (int b = 0; b < 6; ++b) {
            MEM_Dispose(m->block[b]);
            MEM_Dispose(m->blockB[b]);
        }
    }
    return KillRecord(slot);
}

VYStatus InitSourceInfo(SourceInfo** slot, int32_t width, int32_t height, int32_t format) {
    if (*slot) return kErrNone;
    if (NewRecord(slot) != kErrNone) return kH26xNoMemory;
    if (format < kH263SubQCIF || format > kH263CIF) return kH26xNoMemory;
    SourceInfo* s = *slot;
    // The coded size comes from the format, not from the arguments, which are only kept in
    // givenWidth and givenHeight. The range check above keeps the index within the table. For the
    // 176 x 144 row mbCount is 9 * 11 = 99.
    const FormatRow& row = kFormats[format - 1];
    s->width = row.width;
    s->height = row.height;
    s->gobCount = row.gobCount;
    s->mbPerGob = row.mbPerGob;
    s->lumaSize = row.width * row.height;
    s->mbCount = row.gobCount * row.mbPerGob;
    s->sourceFormat = format;
    s->givenWidth = width;
    s->givenHeight = height;
    return kErrNone;
}

VYStatus KillSourceInfo(SourceInfo** slot) {
    return KillRecord(slot);
}

VYStatus InitSundryGlobals(SundryGlobals** slot) {
    return NewRecord(slot);
}

VYStatus KillSundryGlobals(SundryGlobals** slot) {
    return KillRecord(slot);
}

VYStatus InitGOBGlobals(GOBGlobals** slot) {
    if (*slot) return kErrNone;
    if (NewRecord(slot) != kErrNone) return kH26xNoMemory;
    GOBGlobals* g = *slot;
    g->gquant = 8;
    // Every third entry from 3 to 15 is set; the others, entry 0 included, keep the zero from
    // NewRecord.
    for (int k : {3, 6, 9, 12, 15}) g->gobHeaderStore[k] = 1;
    return kErrNone;
}

VYStatus KillGOBGlobals(GOBGlobals** slot) {
    return KillRecord(slot);
}

VYStatus InitStream(Stream** slot) {
    if (*slot) return kErrNone;
    if (NewRecord(slot) != kErrNone) return kH26xNoMemory;
    // mask[n] has its n lowest bits set, so mask[5] is 31. The entry for 32 is chosen apart,
    // because shifting a 32-bit value by 32 is undefined.
    for (int n = 0; n < 33; ++n) (*slot)->mask[n] = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
    return kErrNone;
}

VYStatus KillStream(Stream** slot) {
    return KillRecord(slot);
}

VYStatus InitInstanceGlobals(H263ComponentStorage* storage, int32_t width, int32_t height, int32_t format,
                             int32_t decoder, int32_t initial, const DataRateParams* settings) {
    InstanceGlobals*& slot = storage->instance;
    // An instance of the same format and size is kept with all its state. The decoder, initial and
    // settings arguments are not compared, so a change in those alone has no effect here.
    if (slot && slot->sourceFormat == format && slot->width == width && slot->height == height) return kErrNone;
    // A change of format or size discards the whole instance, previous frame included, since the
    // planes are sized by it.
    if (slot) {
        const VYStatus err = KillInstanceGlobals(&slot);
        if (err != kErrNone) return err;
    }
    slot = static_cast<InstanceGlobals*>(MEM_NewClear(sizeof(InstanceGlobals)));
    if (!slot) return kH26xNoMemory;
    InstanceGlobals* g = slot;
    g->shared = storage->shared;
    g->sourceFormat = static_cast<int8_t>(format);
    g->width = width;
    g->height = height;
    VYStatus err = InitSourceInfo(&g->sourceInfo, width, height, format);
    if (err != kErrNone) return err;
    if ((err = InitMacroBlock(&g->macroBlock)) != kErrNone) return err;
    if (gLayers.initQuantization && (err = gLayers.initQuantization(&g->quant, initial, settings)) != kErrNone)
        return err;
    if ((err = InitSundryGlobals(&g->sundry)) != kErrNone) return err;
    if (gLayers.initPicture && (err = gLayers.initPicture(&g->picture, format)) != kErrNone) return err;
    if ((err = InitGOBGlobals(&g->gob)) != kErrNone) return err;
    if (gLayers.initMotion && (err = gLayers.initMotion(&g->motion, initial)) != kErrNone) return err;
    if ((err = InitStream(&g->stream)) != kErrNone) return err;
    if ((err = InitFrameStore(&g->previous, width, height)) != kErrNone) return err;
    if ((err = InitFrameStore(&g->current, width, height)) != kErrNone) return err;
    // Only an encoder (decoder is 0) gets a store for the source picture.
    if (decoder == 0 && (err = InitFrameStore(&g->source, width, height)) != kErrNone) return err;
    const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
    g->planeWidth[0] = width;
    g->planeWidth[1] = g->planeWidth[2] = static_cast<int32_t>(w >> 1);
    g->planeHeight[0] = height;
    g->planeHeight[1] = g->planeHeight[2] = static_cast<int32_t>(h >> 1);
    g->sundry->frameNumber = 0;
    SharedTables* t = g->shared;
    // The offset table is borrowed from the shared set, not owned. Without a shared set the
    // pointer is null, and since Locate reads through it, no macroblock can be written then.
    switch (format) {
        case kH263SubQCIF: g->macroBlock->tables = t ? t->mbTables128 : nullptr; break;
        case kH263QCIF: g->macroBlock->tables = t ? t->mbTables176 : nullptr; break;
        case kH263CIF: g->macroBlock->tables = t ? t->mbTables352 : nullptr; break;
        default: return kH26xNoMemory;
    }
    g->trElapsed = g->trRemainder = g->trCarry = 0;
    return kErrNone;
}

VYStatus KillInstanceGlobals(InstanceGlobals** slot) {
    InstanceGlobals* g = *slot;
    if (!g) return kErrNone;
    // An error returns before the instance is freed and leaves it in its slot, so the parts not
    // yet released stay reachable. The shared tables are not released here, as the instance only
    // points to them.
    VYStatus err = KillSourceInfo(&g->sourceInfo);
    if (err == kErrNone) err = KillMacroBlock(&g->macroBlock);
    if (err == kErrNone && gLayers.killQuantization) err = gLayers.killQuantization(&g->quant);
    if (err == kErrNone) err = KillSundryGlobals(&g->sundry);
    if (err == kErrNone && gLayers.killPicture) err = gLayers.killPicture(&g->picture);
    if (err == kErrNone) err = KillGOBGlobals(&g->gob);
    if (err == kErrNone && gLayers.killMotion) err = gLayers.killMotion(&g->motion);
    if (err == kErrNone) err = KillStream(&g->stream);
    if (err == kErrNone) err = KillFrameStore(&g->previous);
    if (err == kErrNone) err = KillFrameStore(&g->current);
    if (err == kErrNone) err = KillFrameStore(&g->source);
    // InitInstanceGlobals does not create display, so this slot may still be empty, which
    // KillFrameStore accepts.
    if (err == kErrNone) err = KillFrameStore(&g->display);
    if (err != kErrNone) return err;
    // The overlap sums are not allocated by InitInstanceGlobals either, but they belong to the
    // instance and go with it; null is fine.
    MEM_Dispose(g->obmcSumB);
    MEM_Dispose(g->obmcSumA);
    g->obmcSumA = g->obmcSumB = nullptr;
    MEM_Dispose(g);
    *slot = nullptr;
    return kErrNone;
}
