// The bitmap reader: bitmap characters are decoded when something needs their pixels and may lose
// them again (FreeCache, or a purge of their purgeable handle); the reader then runs again. JPEG
// data goes through the host's JPEG graphics importer ('grip'/'JPEG') into a graphics world over
// the bitmap's pixels, zlib data through the host's zlib data decompressor ('ddec'/'zlib')
// straight into them: the lossless formats' rows are the bitmap's rows.
//
// Every size comes from the tag: a bitmap the host's worlds cannot hold (a side above 32,767 or
// more than 2^26 pixels) gets no pixels before anything is allocated, a zlib stream that ends early
// ends the decode (missing colour-table entries opaque black, missing pixels as cleared), and the
// reader never reads past the defining tag's end as the dictionary recorded it.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "flash/core/engine_alloc.h"
#include "flash/memory/chunk_alloc.h"
#include "flash/swf/script_player.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/datacodec_glue.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"

namespace flash {

namespace {

enum : int {
    kVYTagDefineBits = 6,
    kVYTagDefineBitsLossless = 20,
    kVYTagDefineBitsJPEG2 = 21,
    kVYTagDefineBitsJPEG3 = 35,
    kVYTagDefineBitsLossless2 = 36,
};

constexpr OSType kVYJPEGImporterSubType = FourCC("JPEG");
constexpr GWorldFlags kVYBitmapWorldFlags = 0x1000;
constexpr int32_t kVYAlphaChunk = 2048;

// The host's zlib decompressor over a span of the tag, in the stream form its partial calls take.
class Inflater {
public:
    Inflater(uint8_t* in, int32_t size) : nextIn_(in), availIn_(size > 0 ? static_cast<UInt32>(size) : 0) {
        const VYStatus err = OpenADefaultComponent(kDataDecompressorComponentType, kZlibDataCodecSubType, &codec_);
        if (err != kErrNone) {
            codec_ = nullptr;
            // Out of memory: the engine's flag, as for the pixels themselves (the bitmap stays
            // without pixels and is built again at its next use).
            if (err == kErrMemFull) allocFailed.store(1, std::memory_order_relaxed);
        }
    }
    ~Inflater() {
        if (codec_) CloseComponent(codec_);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    bool Open() const { return codec_ != nullptr; }
    // Up to n bytes into out, in as many calls as it takes, until n are there, the stream ends or
    // the decompressor fails (also when it can make no progress: the input ran out). The count made.
    int32_t Read(uint8_t* out, int32_t n) {
        int32_t made = 0;
        while (made < n && !ended_) {
            void* nextOut = out + made;
            UInt32 availOut = static_cast<UInt32>(n - made);
            Boolean finished = 0;
            const VYStatus err = DataCodecDecompressPartial(codec_, &nextIn_, &availIn_, &totalIn_, &nextOut,
                                                            &availOut, &totalOut_, &finished);
            const int32_t got = static_cast<int32_t>(static_cast<uint8_t*>(nextOut) - (out + made));
            made += got > 0 ? got : 0;
            if (err != kErrNone || finished) ended_ = true;
        }
        return made;
    }
    bool Ended() const { return ended_; }

private:
    ComponentInstance codec_ = nullptr;
    void* nextIn_;
    UInt32 availIn_;
    UInt32 totalIn_ = 0;
    UInt32 totalOut_ = 0;
    bool ended_ = false;
};

// A handle's last two bytes FF D9 (end of image) become FF FF, so that another stream may follow.
void BlankTrailingEOI(Handle h) {
    const Size n = GetHandleSize(h);
    if (n < 2) return;
    uint8_t* p = reinterpret_cast<uint8_t*>(*h);
    if (p[n - 2] == 0xFF && p[n - 1] == 0xD9) p[n - 1] = 0xFF;
}

// The lossless tags: format, size, colour table, then the pixels straight from the stream.
void BuildLossless(SParser& p, SCharacter* ch, int code) {
    const int format = p.GetByte();
    const int width = p.GetWord();
    const int height = p.GetWord();
    const bool indexed = format >= kVYBitmap1 && format <= kVYBitmap8;
    const int colorCount = indexed ? p.GetByte() + 1 : 0;
    if (SBitmapBitsPerPixel(format) == 0 || !VYWorldHolds(width, height)) return;
    Inflater z(p.data + p.position, p.tagEnd - p.position);
    if (!z.Open()) return;
    SColorTable table{};
    if (indexed) {
        const int entryBytes = code == kVYTagDefineBitsLossless2 ? 4 : 3;
        uint8_t raw[256 * 4];
        const int32_t got = z.Read(raw, colorCount * entryBytes);
        table.n = colorCount;
        for (int i = 0; i < colorCount; ++i) {
            if ((i + 1) * entryBytes > got) {
                table.colors[i] = MakeColorEntry(0, 0, 0, 255);  // the stream ended before it
                continue;
            }
            const uint8_t* e = raw + i * entryBytes;
            table.colors[i] = MakeColorEntry(e[0], e[1], e[2], entryBytes == 4 ? e[3] : 255);
        }
    }
    SBitmapCore& bm = ch->bitmap;
    bm.PICreate(format, width, height, indexed ? &table : nullptr, 1);
    bm.transparent = code == kVYTagDefineBitsLossless2 ? 1 : 0;
    if (!bm.pixelHandle) return;
    bm.LockBits();
    if (bm.pixels) {
        const int32_t size = bm.rowBytes * bm.height;  // within the world cap: no overflow
        const int32_t made = z.Ended() ? 0 : z.Read(bm.pixels, size);
        // What the stream never gave is cleared.
        std::memset(bm.pixels + made, 0, static_cast<size_t>(size - made));
    }
    bm.UnlockBits();
}

// The alpha plane of DefineBitsJPEG3 over the decoded 32-bit pixels: each pixel's alpha set and
// its red, green and blue lowered to it.
void ApplyJPEGAlpha(SParser& p, SCharacter* ch) {
    Inflater z(p.data + p.position, p.tagEnd - p.position);
    if (!z.Open()) return;
    SBitmapCore& bm = ch->bitmap;
    bm.transparent = 1;
    bm.LockBits();
    if (bm.pixels && bm.format == kVYBitmap32) {
        const int64_t total = int64_t{bm.width} * bm.height;
        const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(total, kVYAlphaChunk));
        uint8_t alpha[kVYAlphaChunk];
        int64_t done = 0;
        while (done < total && !z.Ended()) {
            const int32_t want = static_cast<int32_t>(std::min<int64_t>(chunk, total - done));
            const int32_t got = z.Read(alpha, want);
            for (int32_t i = 0; i < got; ++i) {
                uint8_t* px = bm.pixels + (done + i) * 4;
                const uint8_t a = alpha[i];
                px[0] = a;
                for (int c = 1; c < 4; ++c) px[c] = std::min(px[c], a);
            }
            done += got;
            if (got < want) break;
        }
    }
    bm.UnlockBits();
}

}  // namespace

void ReadJPEGTables(JPEGPlayState* state, SParser* parser) {
    if (!state || !state->tables || !parser) return;
    if (getTag(parser, state->tables) == kErrNone) BlankTrailingEOI(state->tables);
}

void jpeg_destroy_decompress(JPEGPlayState* state) {
    if (!state) return;
    DisposeHandle(state->tables);
    state->tables = nullptr;
}

void ReadJPEGImage(JPEGPlayState* state, SCharacter* ch, int hasAlpha) {
    if (!state || !state->tables || !state->parser || !ch) return;
    Handle h = state->tables;
    const Size tablesSize = GetHandleSize(h);
    // The image after the tables: its start of image blanked, as the tables' end of image is.
    if (getTag(state->parser, h) == kErrNone) {
        const Size n = GetHandleSize(h);
        uint8_t* p = reinterpret_cast<uint8_t*>(*h);
        if (n - tablesSize >= 2 && p[tablesSize] == 0xFF && p[tablesSize + 1] == 0xD8) p[tablesSize + 1] = 0xFF;
    }
    ComponentInstance importer = nullptr;
    if (OpenADefaultComponent(kGraphicsImporterComponentType, kVYJPEGImporterSubType, &importer) == kErrNone &&
        importer) {
        // Some writers put an empty end-and-start pair before the tables' start of image.
        static constexpr uint8_t kLeadingPair[6] = {0xFF, 0xD9, 0xFF, 0xD8, 0xFF, 0xD8};
        static constexpr uint8_t kOneStart[6] = {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFF};
        if (GetHandleSize(h) >= 6 && std::memcmp(*h, kLeadingPair, 6) == 0) std::memcpy(*h, kOneStart, 6);
        Rect bounds{0, 0, 0, 0};
        if (GraphicsImportSetDataHandle(importer, h) == kErrNone &&
            GraphicsImportGetNaturalBounds(importer, &bounds) == kErrNone && VYWorldHolds(bounds.right, bounds.bottom)) {
            SBitmapCore& bm = ch->bitmap;
            bm.PICreate(hasAlpha ? kVYBitmap32 : kVYBitmap16, bounds.right, bounds.bottom, nullptr, 1);
            if (bm.pixelHandle) {
                bm.LockBits();
                GWorldPtr world = nullptr;
                const OSType pixelFormat = SBitmapBitsPerPixel(bm.format) == 16 ? k16BE555PixelFormat : k32ARGBPixelFormat;
                if (bm.pixels && VYNewGWorldFromPtr(&world, pixelFormat, &bounds, nullptr, nullptr, kVYBitmapWorldFlags,
                                                    reinterpret_cast<Ptr>(bm.pixels), bm.rowBytes) == kErrNone) {
                    GraphicsImportSetGWorld(importer, reinterpret_cast<CGrafPtr>(world), nullptr);
                    GraphicsImportDraw(importer);
                    DisposeGWorld(world);
                }
                bm.UnlockBits();
            }
        }
        CloseComponent(importer);
    }
    SetHandleSize(h, tablesSize);
}

void ScriptThread::DefineJPEGTables() {
    if (!movie || movie->jpegTables) return;
    JPEGPlayState* state = EngineNew<JPEGPlayState>();
    if (!state) return;
    state->tables = NewHandle(0);
    if (!state->tables) {
        delete state;
        return;
    }
    movie->jpegTables = state;
    ReadJPEGTables(state, this);
}

void ScriptThread::BuildBits(SCharacter* ch) {
    if (!ch || ch->type != kVYCharKindBitmap || !ch->data || !ch->dataEnd || ch->dataEnd <= ch->data) return;
    SBitmapCore& bm = ch->bitmap;
    if (bm.pixelHandle && *bm.pixelHandle) return;
    bm.PIFree();
    // The defining tag again, from its header, bounded by its end as the dictionary recorded it.
    const int64_t extent = ch->dataEnd - ch->data;
    if (extent > INT32_MAX) return;
    SParser p;
    p.Attach(ch->data, 0, static_cast<int32_t>(extent));
    const int code = p.GetTag(static_cast<long>(extent));
    if (code < 0) return;
    p.position += 2;  // the id
    if (p.position > p.tagEnd) return;
    switch (code) {
        case kVYTagDefineBits: {
            JPEGPlayState* tables = movie ? movie->jpegTables : nullptr;
            if (!tables) return;
            tables->parser = &p;
            ReadJPEGImage(tables, ch, 0);
            tables->parser = nullptr;
            return;
        }
        case kVYTagDefineBitsJPEG2:
        case kVYTagDefineBitsJPEG3: {
            const int32_t tagEnd = p.tagEnd;
            if (code == kVYTagDefineBitsJPEG3) {
                if (p.tagEnd - p.position < 4) return;
                const uint32_t offset = p.GetDWord();
                // The JPEG data ends where the alpha data starts, inside the tag.
                if (offset > static_cast<uint32_t>(p.tagEnd - p.position)) return;
                p.tagEnd = p.position + static_cast<int32_t>(offset);
            }
            JPEGPlayState local;
            local.parser = &p;
            local.tables = NewHandle(0);
            if (!local.tables) return;
            ReadJPEGTables(&local, &p);
            ReadJPEGImage(&local, ch, code == kVYTagDefineBitsJPEG3);
            jpeg_destroy_decompress(&local);
            p.tagEnd = tagEnd;
            if (code == kVYTagDefineBitsJPEG3 && bm.pixelHandle) ApplyJPEGAlpha(p, ch);
            return;
        }
        case kVYTagDefineBitsLossless:
        case kVYTagDefineBitsLossless2:
            BuildLossless(p, ch, code);
            return;
        default:
            return;
    }
}

}  // namespace flash
