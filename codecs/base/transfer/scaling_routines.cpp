// The scaling codec's routines: opening and targeting, the gamma calls, and the band calls the image codec
// base makes on it (Preflight, Initialize, BeginBand, DrawBand). The geometry is scaling_geometry.cpp, the
// tables scaling_tables.cpp, the draw scaling_draw.cpp.
#include "codecs/base/transfer/scaling_routines.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codecs/base/transfer/scaling_codec.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/graphics/color_lookup.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

constexpr Fixed kGamma22 = 0x23333;   // 2.2
constexpr Fixed kGamma222 = 0x238E4;  // 2.2222, taken as 2.2 (and as BT.709)
constexpr Fixed kGamma18 = 117964;    // 1.8
// Both limits are 16.16 fixed point: 0x4000 is 0.25 and 0x40000 is 4.0. The lower limit also keeps
// a clamped ratio from being 0, the value ReadExtensions takes to mean that no ratio has been set.
constexpr Fixed kMinGammaRatio = 0x4000;
constexpr Fixed kMaxGammaRatio = 0x40000;
// Typed int16_t because std::max in ScalingInitializeInstance needs both arguments to have the
// same type.
constexpr int16_t kMinQueueSize = 60;
// In bytes: room for 33 four-byte codes, of which Preflight writes six, the ending 0 included.
constexpr size_t kWantedFormatsSize = 132;
// The most bytes LoadFrame asks of the data-loading procedure in one call.
constexpr int32_t kDataChunk = 32768;
constexpr int kMaxSourceEntries = 1024;  // a source-data list longer than this is not ours to walk

constexpr OSType k2vuy = FourCC("2vuy");
constexpr OSType kYuvs = FourCC("yuvs");
constexpr OSType kYuvu = FourCC("yuvu");
constexpr OSType kY420 = FourCC("y420");
constexpr OSType kJ420 = FourCC("j420");
constexpr OSType k24BG = FourCC("24BG");
constexpr OSType kBGRA = FourCC("BGRA");
constexpr OSType kABGR = FourCC("ABGR");
constexpr OSType kRGBA = FourCC("RGBA");
constexpr OSType kL555 = FourCC("L555");
constexpr OSType kL565 = FourCC("L565");
constexpr OSType k5551 = FourCC("5551");
constexpr OSType kGrey8 = 40;  // 8-bit grey: the preferred form of shallow and grey destinations
constexpr int16_t kDitherCopy = 64;
constexpr OSType kDitherBest = FourCC("best");
constexpr OSType kDitherStandard = FourCC("bdsd");

// The result is either a four-char code or, when the pixel map has no format, its depth as a small
// number. That is why the tests below mix codes with plain 8, 16 and 32.
OSType FormatOf(const PixMap& pm) {
    return pm.pixelFormat != 0 ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
}

// A plain depth of 24 is not in the list, so Preflight answers such a destination with 16;
// three-byte pixels are accepted as '24BG' alone.
bool IsRGBFormat(OSType f) {
    return f == 16 || f == 32 || f == k24BG || f == kBGRA || f == kABGR || f == kRGBA || f == kL555 ||
           f == kL565 || f == k5551;
}

bool IsYUVFormat(OSType f) {
    return f == k2vuy || f == kYuvs || f == kYuvu || f == kY420;
}

bool IsSixteenBit(OSType f) {
    return f == 16 || f == kL555 || f == kL565 || f == k5551;
}

// Separates grey ramps from colour tables of the same depth. In Preflight a 4-bit destination with
// seed 36 becomes kGrey8, while one with another seed becomes 16.
bool IsStandardGreySeed(int32_t seed) {
    return seed == 34 || seed == 36 || seed == 40;
}

// A missing table gives 0, which is not one of the grey seeds, so such a destination is not taken
// for grey.
int32_t SeedOf(CTabHandle ct) {
    return ct != nullptr && *ct != nullptr ? (*ct)->ctSeed : 0;
}

// A region handle of -1 means no mask, just as null does. It is no real address, so test with this
// before handing the region to IsRegionRectangular or GetRegionBounds.
bool HasMask(RgnHandle mask) {
    return mask != nullptr && mask != reinterpret_cast<RgnHandle>(intptr_t{-1});
}

Fixed ClampGammaRatio(Fixed r) {
    return std::clamp(r, kMinGammaRatio, kMaxGammaRatio);
}

// A 32-bit extension value, when the description carries the extension with at least 4 bytes.
bool ExtensionWord(ImageDescriptionHandle desc, OSType type, uint32_t* value) {
    Handle h = nullptr;
    const VYStatus err = GetImageDescriptionExtension(desc, &h, type, 1);
    // The size is checked before four bytes are loaded, and *value stays untouched on failure, so
    // a caller's default survives.
    const bool ok = err == kErrNone && h != nullptr && *h != nullptr && GetHandleSize(h) >= 4;
    if (ok) *value = LoadBE32(*h);
    // Reached on success and failure alike, which is why the value is read out beforehand and no
    // path returns early.
    DisposeHandle(h);
    return ok;
}

uint32_t ExtensionOr(ImageDescriptionHandle desc, OSType type, uint32_t otherwise) {
    uint32_t v = otherwise;
    return ExtensionWord(desc, type, &v) ? v : otherwise;
}

// With a 16-bit random number the shift leaves -16..15, and adding half of that again gives
// -24..22. For example 20000 >> 11 is 9, and 9 + 4 is 13; -20000 >> 11 is -10, and -10 - 5 is -15.
int8_t NoiseValue() {
    const int8_t r = static_cast<int8_t>(static_cast<uint8_t>(Random() >> 11));
    return static_cast<int8_t>(r + (r >> 1));
}

void BuildNoiseTable(ScalingGlobals* g) {
    // The table is filled with random values first, so it is complete even when the remap table
    // below is too short or cannot be had.
    for (int8_t& n : g->noise)
        n = NoiseValue();
    SInt32 version = 0;
    // Compared as unsigned, so the lowest version that passes is 0x03110000.
    if (Gestalt(FourCC("vyim"), &version) == kErrNone && static_cast<uint32_t>(version) > 0x0310FFFFu) {
        RemapTableHandle table = nullptr;
        const VYStatus err = UpdateRemapTable(nullptr, nullptr, &table, kRemapTableNoise, nullptr);
        if (err == kErrNone && table != nullptr && *table != nullptr &&
            static_cast<size_t>(GetHandleSize(table)) >= kRemapTableHeaderSize + kScalingNoiseTableSize) {
            std::memcpy(g->noise, *table + kRemapTableHeaderSize, kScalingNoiseTableSize);
            // The copied bytes are held to the -24..24 the table promises; a single value outside
            // it is replaced by a random one and the rest are kept.
            for (int8_t& n : g->noise)
                if (n < -24 || n > 24) n = NoiseValue();
        }
        // Disposed whenever a table came back, even one refused above for an error or its size.
        if (table != nullptr) DisposeRemapTable(table);
    }
    g->noiseReady = 1;
}

uint32_t BlackLiningThreshold() {
    SInt32 clock = 0;
    // Without an answer the clock counts as 100 MHz, which gives the base threshold of 260 lines.
    uint32_t hz = Gestalt(FourCC("pclk"), &clock) == kErrNone ? static_cast<uint32_t>(clock) : 100000000u;
    if (hz < 120000000u) return 260;
    // The division is a whole-number one, so the threshold climbs in steps: 200 MHz gives 1 and
    // stays at 260 lines, 480 MHz gives 4 and doubles it to 520.
    return static_cast<uint32_t>(260.0 * std::sqrt(static_cast<double>(hz / 120000000u)));
}

// Looks for a screen device whose pixel map starts at exactly this address; a buffer that starts
// elsewhere counts as off screen. The guard ends the walk after 64 devices, so a list that loops
// cannot hang it.
bool OnScreen(Ptr baseAddr) {
    int guard = 0;
    for (GDHandle d = LMGetDeviceList(); d != nullptr && *d != nullptr && guard < 64;
         d = reinterpret_cast<GDHandle>((*d)->gdNextGD), ++guard) {
        PixMapHandle pm = (*d)->gdPMap;
        if (pm != nullptr && *pm != nullptr && (*pm)->baseAddr == baseAddr) return true;
    }
    return false;
}

// The settings the image description's extensions give for a new destination (BeginBand step 7).
struct Extensions {
    // Handed back rather than stored, because ConfigureDestination still weighs the request
    // against the destination before it sets g->blackLining.
    OSType blackLining;
};

Extensions ReadExtensions(ScalingGlobals* g, ImageDescriptionHandle desc, Fixed hInv) {
    // Zero means neither ScalingRequestGammaLevel nor an earlier pass here has set a ratio. Once
    // set it stays, so a requested level wins over the 'bgma' extension. With no extension, 117964
    // / 1.8 gives 65535, one step below 1.0.
    if (g->gammaRatio == 0) {
        uint32_t v = 0;
        const Fixed sourceGamma = ExtensionWord(desc, FourCC("bgma"), &v) ? static_cast<Fixed>(v) : kGamma18;
        g->gammaRatio = ClampGammaRatio(static_cast<Fixed>(static_cast<float>(sourceGamma) / 1.8f));
    }
    // Without the extension saturation is 1.0, and it is held to 0..2.0. The tint below defaults
    // to 0 within -1.0..1.0.
    g->saturation =
        std::clamp(static_cast<Fixed>(ExtensionOr(desc, FourCC("bsat"), 0x10000)), Fixed{0}, Fixed{0x20000});
    g->tint =
        std::clamp(static_cast<Fixed>(ExtensionOr(desc, FourCC("btnt"), 0)), Fixed{-0x10000}, Fixed{0x10000});
    g->ditherMode = ExtensionOr(desc, FourCC("bdam"), kDitherBest);
    // Resolved here, so that g->ditherMode does not carry 'best' any further.
    if (g->ditherMode == kDitherBest) g->ditherMode = kDitherStandard;
    g->deblock = ExtensionOr(desc, FourCC("bdbl"), 0) != 0 ? 1 : 0;
    g->deblockColumns = g->deblockRows = g->deblock ? 8 : 0;
    const OSType filter = ExtensionOr(desc, FourCC("bftz"), 0);
    if (filter == kScalingOff) {
        g->horizontalFilter = 0;
    } else if (filter == kScalingOn) {
        g->horizontalFilter = 1;
    } else {
        // With neither 'on  ' nor 'off ' given, the filter depends on the enlargement. hInv is
        // source pixels per destination pixel, and the limit 0x6000 is 0.375. Drawing at double
        // width gives 0x8000 and no filter, at triple width 0x5555 and the filter. The 64-bit
        // absolute value cannot overflow and ignores mirroring.
        g->horizontalFilter = std::llabs(int64_t{hInv}) < 0x6001 ? 1 : 0;
    }
    Extensions e{ExtensionOr(desc, FourCC("bblk"), kScalingOff)};
    g->twoPassMode = ExtensionOr(desc, FourCC("btwo"), kScalingOff);
    if (g->dstFormat == kY420) g->twoPassMode = 0;
    g->fieldMode = ExtensionOr(desc, FourCC("ilct"), kScalingFieldProgressive);
    return e;
}

// The tables a destination format needs, slot by slot, and where the blit record takes them.
void ChooseTables(ScalingGlobals* g, OSType f, int32_t kinds[3], ScalingTableDescription d[3]) {
    // A kind of 0 means the slot is not needed, and UpdateTables then releases what it holds.
    // Kinds, flags and offsets are all cleared first, so nothing chosen for the previous
    // destination lingers.
    kinds[0] = kinds[1] = kinds[2] = 0;
    g->useTable1 = g->useTable2 = g->useColorMap = g->useRGBTables = 0;
    g->tableOffsets[0] = g->tableOffsets[1] = 0;
    const uint8_t p = g->precisionShift;
    // The two templates gather the settings shared by several formats; the branches copy them and
    // add what is special to their own table.
    ScalingTableDescription luma;
    luma.gamma = g->gammaRatio;
    luma.blackLining = g->blackLining;
    luma.videoRange = g->blitterFlag6;
    luma.precision = p;
    ScalingTableDescription chroma;
    chroma.saturation = g->saturation;
    chroma.tint = g->tint;
    chroma.precision = p;
    chroma.bt709 = g->sourceGamma222;
    chroma.fullRangeChroma = g->fullRangeSource;
    if (IsRGBFormat(f)) {
        kinds[0] = kScalingChromaToRGBTables;
        d[0] = chroma;
        kinds[1] = kScalingPinTable;
        d[1] = luma;
        d[1].sixteenBit = IsSixteenBit(f) ? 1 : 0;
        g->useRGBTables = g->useTable1 = 1;
        // The offsets are numbered one below the slots: tableOffsets[0] goes with slot 1 and
        // tableOffsets[1] with slot 2.
        g->tableOffsets[0] = kPinTableIndexZero;
    } else if (f == kGrey8) {
        kinds[1] = kScalingGreyLumaTable;
        d[1] = luma;
        g->useTable1 = 1;
        g->tableOffsets[0] = kLumaTableIndexZero;
    } else if (f == 8) {
        // Indexed colour is the one case that fills all three slots. The map depends on the device
        // and the colour table's seed, so a changed palette yields a different description and
        // hence another table.
        kinds[0] = kScalingColorMap;
        d[0] = chroma;
        d[0].device = g->device;
        d[0].colorTableSeed = g->colorTableSeed;
        // The map's luma levels come from a table that widens video-range luma to full range; its chroma
        // contributions are widened to match.
        d[0].videoRange = g->blitterFlag6;
        kinds[1] = kScalingColorLumaTable;
        d[1] = luma;
        kinds[2] = kScalingColorChromaTable;
        d[2].precision = p;
        g->useColorMap = g->useTable1 = g->useTable2 = 1;
        g->tableOffsets[0] = g->tableOffsets[1] = kLumaTableIndexZero;
    } else if (IsYUVFormat(f)) {
        // Slot 0 stays empty, as no conversion to RGB is needed. Slot 2 is used with an offset of
        // 0, unlike in the indexed case.
        kinds[1] = kScalingYUVLumaTable;
        d[1].gamma = g->gammaRatio;
        d[1].videoRange = g->blitterFlag6;
        d[1].videoOutput = g->unsignedChroma;
        d[1].precision = p;
        kinds[2] = kScalingYUVChromaTable;
        d[2].saturation = g->saturation;
        d[2].videoRange = g->blitterFlag6;
        d[2].videoOutput = g->unsignedChroma;
        d[2].precision = p;
        g->useTable1 = g->useTable2 = 1;
        g->tableOffsets[0] = kLumaTableIndexZero;
    }
}

void UpdateTables(ScalingGlobals* g, const int32_t kinds[3], const ScalingTableDescription d[3]) {
    // Two separate loops: tables that no longer fit are given up in all slots before new ones are
    // asked for. A table stays when its kind and its description both match, which spares
    // rebuilding it for an equal destination.
    for (int s = 0; s < 3; ++s) {
        ScalingSharedTable*& t = g->tables[s];
        if (t != nullptr &&
            !(kinds[s] != 0 && t->kind == kinds[s] && EqualDescriptions(kinds[s], t->description, d[s]))) {
            ScalingCodecReleaseSharedHandle(t);
            t = nullptr;
        }
    }
    for (int s = 0; s < 3; ++s) {
        if (g->tables[s] != nullptr || kinds[s] == 0) continue;
        g->tables[s] = ScalingCodecLockSharedHandle(kinds[s], d[s]);
        // The slots after a failed one stay null. They are tried again at the next call, since the
        // loop fills whichever wanted slots are null.
        if (g->tables[s] == nullptr) break;
    }
}

// BeginBand steps 1-12: everything that depends on the destination.
void ConfigureDestination(ScalingGlobals* g, CodecDecompressParams* p, const ImageDescriptionFields& fields) {
    const PixMap& pm = p->dstPixMap;
    g->device = LMGetTheGDevice();
    if (p->matrix != nullptr) {
        g->matrix = *p->matrix;
    } else {
        // No matrix means identity. The last element is 1.0 in 2.30 fixed point, the others are
        // 16.16.
        g->matrix = MatrixRecord{{{0x10000, 0, 0}, {0, 0x10000, 0}, {0, 0, 0x40000000}}};
    }
    g->dstRect = p->dstRect;
    g->colorTableSeed = SeedOf(pm.pmTable);

    g->dstFormat = FormatOf(pm);
    // Preflight decided from the colour table that this 8-bit destination is grey. From here on it
    // goes as 40, which selects the grey luma table and no dithering instead of the colour map.
    if (pm.pixelFormat == 8 && g->preflightFormat == kGrey8) g->dstFormat = kGrey8;

    const OSType f = g->dstFormat;
    if (f == 32 || f == kABGR || f == kRGBA || f == kBGRA) {
        g->bytesPerPixel = 4;
        g->defaultDitherAmplitude = 0;
    } else if (f == kGrey8) {
        g->bytesPerPixel = 1;
        g->defaultDitherAmplitude = 0;
    } else if (f == 8) {
        g->bytesPerPixel = 1;
        g->defaultDitherAmplitude = 8;
    } else if (IsSixteenBit(f)) {
        g->bytesPerPixel = 2;
        g->defaultDitherAmplitude = 4;
    } else if (f == k24BG) {
        g->bytesPerPixel = 3;
        g->defaultDitherAmplitude = 0;
    } else if (IsYUVFormat(f)) {
        g->bytesPerPixel = 2;
        g->defaultDitherAmplitude = 0;
        // Among these formats 'yuvu' alone takes signed chroma. ChooseTables passes the flag on as
        // videoOutput for both the luma and the chroma table.
        g->unsignedChroma = f == kYuvu ? 0 : 1;
    }

    // Needed by the black lining choice below and by the pass choice in ScalingBeginBand.
    g->onScreen = OnScreen(pm.baseAddr) ? 1 : 0;
    BlitDurationStatisticsReset(g);
    // Inverse scales, in source pixels per destination pixel: a matrix scale of 2.0 gives 0x8000,
    // one half.
    const Fixed hInv = FixDiv(0x10000, g->matrix.matrix[0][0]);
    const Fixed vInv = FixDiv(0x10000, g->matrix.matrix[1][1]);

    // Has to follow the choice of g->dstFormat, which ReadExtensions consults for the two-pass
    // mode.
    const Extensions ext = ReadExtensions(g, p->imageDescription, hInv);

    // Tests the raw field and not FormatOf: a format of 0 or a four-char code is not direct, a
    // depth such as 16 or 32 is.
    const bool formatFieldDirect = pm.pixelFormat >= 1 && pm.pixelFormat <= 32;
    // An explicit 'off ' or 'on  ' decides first, though 'y420' is refused even with 'on  '.
    // Another value leaves the choice to the destination: it must be tall enough, on screen or
    // under a non-rectangular mask, and of a direct format.
    if (ext.blackLining == kScalingOff || pm.pixelFormat == kY420) {
        g->blackLining = 0;
    } else if (ext.blackLining == kScalingOn) {
        g->blackLining = 1;
    } else if (g->dstRect.bottom - g->dstRect.top < static_cast<int32_t>(g->blackLiningThreshold)) {
        g->blackLining = 0;
    } else if (!g->onScreen && g->rectangularMask) {
        g->blackLining = 0;
    } else if (!formatFieldDirect) {
        g->blackLining = 0;
    } else {
        // 0xC000 is 0.75, so lining needs a vertical enlargement of at least 4/3. 240 lines drawn
        // as 480 give 0x8000 and pass; 400 drawn as 480 give about 0xD555 and do not.
        g->blackLining = std::llabs(int64_t{vInv}) < 0xC001 ? 1 : 0;
    }

    // Back to the default once the test above has used it. Preflight sets the flag for matrix
    // types up to 3 alone, so for other matrices this 1 is what the next test sees.
    g->rectangularMask = 1;
    g->blitter = nullptr;
    // Lining draws alternate rows, so the first frame after this call has to blacken the rows
    // between. ScalingBeginBand clears the flag once it is used.
    g->forceBlackFill = g->blackLining;

    ScalingBlitterRequest request{g->matrix, fields.width, fields.height, p->accuracy, g->fieldMode};
    // Zeroed, so a client that fills in nothing leaves a null blitter and cleared flags instead of
    // those of the previous destination.
    ScalingBlitterReply reply{};
    ScalingCodecClientGetBlitterProc(g->client, &request, f, &reply);  // its status is not looked at
    g->blitter = reply.blitter;
    // A source whose colour says full range is drawn so, whatever range its client's format has.
    g->fullRangeSource = ICMImageDescriptionColour(p->imageDescription).fullRange ? 1 : 0;
    g->blitterFlag6 = g->fullRangeSource ? 0 : reply.videoRange;
    g->blitterFlag7 = reply.chromaStays;
    g->columnIndexShift = reply.columnStep == 2 ? 1 : 0;
    g->precisionShift = std::min<uint8_t>(reply.precisionShift, 1);  // tables exist for sums of two at most

    g->scalingValid = CalculateScaling(g, g->matrix, p->srcRect, g->dstRect, g->clipRect) == kErrNone ? 1 : 0;

    int32_t kinds[3];
    ScalingTableDescription d[3];
    // Comes last because the descriptions take in the client's range flag, the precision shift,
    // the black lining and the gamma settings, all settled above.
    ChooseTables(g, f, kinds, d);
    UpdateTables(g, kinds, d);
}

// Reads the frame through the data-loading procedure into the frame copy.
VYStatus LoadFrame(ScalingGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band, int32_t dataSize) {
    // The copy is reused while the size stays the same. A copy that exists has a positive size, so
    // a data size of zero or less always enters this branch and is refused there.
    if (g->frameCopy == nullptr || g->frameCopySize != dataSize) {
        if (dataSize <= 0) return kErrCodecAborted;
        DisposePtr(g->frameCopy);
        // Cleared before the allocation, so that a failure does not leave the old size beside a
        // null pointer.
        g->frameCopySize = 0;
        g->frameCopy = NewPtr(dataSize);
        if (g->frameCopy == nullptr) return MemErrorOr(kErrMemFull);
        g->frameCopySize = dataSize;
    }
    const ICMDataProcRecord& dp = p->dataProcRecord;
    Ptr current = band->codecData;
    Ptr out = g->frameCopy;
    int32_t remaining = dataSize;
    while (remaining > 0) {
        // A frame of 70000 bytes is fetched as 32768, 32768 and 4464.
        const int32_t chunk = std::min(remaining, kDataChunk);
        // The procedure gets the address of the pointer and may move it to wherever it has put the
        // bytes, so the copy reads from current after the call and a null there ends the load.
        if (VYStatus err = dp.dataProc(&current, chunk, dp.dataRefCon)) return err;
        if (current == nullptr) return kErrCodecAborted;
        BlockMoveData(current, out, chunk);
        current += chunk;
        out += chunk;
        remaining -= chunk;
    }
    // Both records are turned to the copy; ScalingBeginBand reads the frame from band->codecData
    // right after this call.
    band->codecData = g->frameCopy;
    p->data = g->frameCopy;
    return kErrNone;
}

void ScanSourceData(ScalingGlobals* g, const CodecDecompressParams* p) {
    // The list is walked again only when one of its seeds has changed. Just the pointers are kept,
    // so a value changed in place is still seen by the next frame.
    if (p->majorSourceChangeSeed == g->sourceSeeds[0] && p->minorSourceChangeSeed == g->sourceSeeds[1])
        return;
    g->sourceSeeds[0] = p->majorSourceChangeSeed;
    g->sourceSeeds[1] = p->minorSourceChangeSeed;
    // Cleared before the walk, so an entry gone from the list does not leave its old pointer
    // behind. When a type occurs twice, the later entry wins.
    g->duptSource = g->bfbrSource = g->bfdmSource = g->bfdaSource = g->ilfdSource = g->di32Source = nullptr;
    int n = 0;
    for (CDSequenceDataSourcePtr s = p->sourceData; s != nullptr && n < kMaxSourceEntries; s = s->next, ++n) {
        if (s->dataPtr == nullptr) continue;
        switch (s->sourceType) {
            case FourCC("dupt"):
                g->duptSource = s->dataPtr;
                break;
            case FourCC("bfbr"):
                g->bfbrSource = s->dataPtr;
                break;
            case FourCC("bfdm"):
                g->bfdmSource = s->dataPtr;
                break;
            case FourCC("bfda"):
                g->bfdaSource = s->dataPtr;
                break;
            case FourCC("ilfd"):
                g->ilfdSource = s->dataPtr;
                break;
            case FourCC("32di"):
                g->di32Source = s->dataPtr;
                break;
            default:
                break;
        }
    }
}

uint8_t SourceByte(const void* source, uint8_t otherwise) {
    return source != nullptr ? *static_cast<const uint8_t*>(source) : otherwise;
}

}  // namespace

// --- The component ------------------------------------------------------------------------------------

VYStatus ScalingNewInstance(ScalingGlobals*, ComponentInstance self) {
    ScalingGlobals* g = nullptr;
    if (NewComponentGlobals(self, &g) != kErrNone) return kErrMemFull;
    // The instance is its own client until ScalingTarget names another.
    g->self = g->client = self;
    // 255 says that no dither table has been built yet.
    g->ditherAmplitude = 255;
    g->fieldMode = kScalingFieldProgressive;
    g->twoPassMode = kScalingOff;
    if (VYStatus err = OpenADefaultComponent(kImageDecompressorComponentType, kImageCodecBaseSubType, &g->base))
        return err;
    // Targets the base at this instance, so that the base makes its band calls here.
    return CallComponentTarget(g->base, self);  // the whole status
}

VYStatus ScalingDisposeInstance(ScalingGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    // Queued frames are flushed before anything is freed, because drawing them would still use the
    // tables and buffers released below.
    if (g->base != nullptr) ImageCodecFlush(g->base);
    for (ScalingSharedTable*& t : g->tables) {
        ScalingCodecReleaseSharedHandle(t);
        t = nullptr;
    }
    DisposeIndexArrayHTables(g);
    DisposeColumnTables(g);
    delete[] g->ditherTable;
    g->ditherTable = nullptr;
    DisposeHandle(reinterpret_cast<Handle>(g->wantedFormats));
    g->wantedFormats = nullptr;
    DisposePtr(g->frameCopy);
    g->frameCopy = nullptr;
    // The base goes after the buffers, and the globals after the base, since g->base is read from
    // them.
    if (g->base != nullptr) CloseComponent(g->base);
    g->base = nullptr;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus ScalingCanDo(ScalingGlobals* g, SInt16 selector) {
    switch (selector) {
        case kComponentOpenSelect:
        case kComponentCloseSelect:
        case kComponentCanDoSelect:
        case kComponentVersionSelect:
        case kComponentTargetSelect:
        case kImageCodecRequestGammaLevelSelect:
        case kImageCodecGetSourceDataGammaLevelSelect:
        case kImageCodecChangeLastFrameDataPtrHACKSelect:
            return 1;
        default:
            // Relies on the selectors from Preflight to QueueStopping being consecutive numbers.
            // Anything outside goes to the base, or gets 0 when there is none.
            if (selector >= kImageCodecPreflightSelect && selector <= kImageCodecQueueStoppingSelect)
                return 1;
            return g != nullptr && g->base != nullptr ? CallComponentCanDo(g->base, selector) : 0;
    }
}

VYStatus ScalingVersion(ScalingGlobals*) {
    return static_cast<VYStatus>(kScalingCodecVersion);
}

VYStatus ScalingTarget(ScalingGlobals* g, ComponentInstance target) {
    if (g == nullptr) return kErrParam;
    // A null target makes the instance its own client again.
    g->client = target != nullptr ? target : g->self;
    ComponentDescription cd{};
    if (VYStatus err = GetComponentInfo(g->client, &cd, nullptr, nullptr, nullptr)) return err;
    const OSType sub = cd.componentSubType;
    // The level Preflight falls back on for an untagged source. 0 stands for not known.
    g->defaultSourceGamma = sub == k2vuy || sub == kYuvs || sub == kJ420 ? kGamma22 : 0;
    // Cleared before the question, so a client without such a procedure does not inherit the
    // previous client's.
    g->yuvPtrsProc = nullptr;
    return ScalingCodecClientGetYUVPtrsProc(g->client, &g->yuvPtrsProc, &g->yuvPtrsRefCon);
}

VYStatus ScalingRequestGammaLevel(ScalingGlobals* g, Fixed srcGammaLevel, Fixed dstGammaLevel,
                                         int32_t* codecCanMatch) {
    // The flag follows each request: a later request of another level is no longer BT.709.
    g->sourceGamma222 = srcGammaLevel == kGamma222 ? 1 : 0;
    // Must follow the flag above, which needs the original value. Since 2.2222 is replaced by 2.2
    // on both sides, a 2.2222 source on a 2.2 destination has a ratio of exactly 1.0; a 2.2 source
    // on a 1.8 one has about 1.222.
    if (srcGammaLevel == kGamma222) srcGammaLevel = kGamma22;
    if (dstGammaLevel == kGamma222) dstGammaLevel = kGamma22;
    g->gammaRatio = ClampGammaRatio(FixDiv(srcGammaLevel, dstGammaLevel));
    if (codecCanMatch != nullptr) *codecCanMatch = 1;
    return kErrNone;
}

VYStatus ScalingGetSourceDataGammaLevel(ScalingGlobals* g, Fixed* sourceDataGammaLevel) {
    // The level found by the last Preflight, 0 when it is not known.
    if (sourceDataGammaLevel != nullptr) *sourceDataGammaLevel = g->sourceGamma;
    return kErrNone;
}

VYStatus ScalingChangeLastFrameDataPtrHACK(ScalingGlobals* g, Ptr newDataPtr) {
    // Repoints the frame that ScalingBeginBand prepared last; before the first one there is
    // nothing to change.
    if (g->lastUserRecord != nullptr) g->lastUserRecord->data[0] = newDataPtr;
    return kErrNone;
}

// --- The band calls -----------------------------------------------------------------------------------

VYStatus ScalingInitializeInstance(ScalingGlobals* g, BaseCodecCapabilities* capabilities) {
    // The list is allocated once and kept across calls. It starts cleared, so it reads as an empty
    // list until Preflight fills it.
    if (g->wantedFormats == nullptr)
        g->wantedFormats = reinterpret_cast<OSType**>(CSMemNewHandleClear(kWantedFormatsSize));
    if (g->wantedFormats != nullptr) {
        g->sourceGamma = 0;
        g->rectangularMask = 1;
        g->blackLiningThreshold = BlackLiningThreshold();
        if (!g->noiseReady) BuildNoiseTable(g);
        // Marks the dither table as not built, so that an amplitude left from earlier use is not
        // taken as current.
        g->ditherAmplitude = 255;
        if (g->ditherTable == nullptr) g->ditherTable = new (std::nothrow) uint8_t[kScalingDitherTableSize];
        if (g->ditherTable != nullptr) g->sourceSeeds[0] = g->sourceSeeds[1] = 0;
    }
    if (capabilities != nullptr) {
        // This size is what lets the band calls treat band->frameStorage as a ScalingUserRecord.
        capabilities->frameStorageSize = static_cast<int32_t>(sizeof(ScalingUserRecord));
        capabilities->canQueue = 1;
        capabilities->providesTrigger = 0;
        capabilities->queueLength = std::max(capabilities->queueLength, kMinQueueSize);
        // Written only when the caller's record is declared long enough, so a shorter one is not
        // written past its end.
        if (capabilities->recordSize >= 20) capabilities->drawsIntoPoolBuffers = 1;
    }
    return kErrNone;
}

VYStatus ScalingPreflight(ScalingGlobals* g, CodecDecompressParams* p) {
    if (p == nullptr) return kErrParam;
    const PixMap& pm = p->dstPixMap;
    const OSType f = FormatOf(pm);
    const int32_t seed = SeedOf(pm.pmTable);
    OSType d;
    if (IsRGBFormat(f)) {
        d = f;
    } else if (f == 1) {
        // One-bit destinations are drawn as 8-bit grey, whatever their colour table.
        d = kGrey8;
    } else if (f == 2 || f == 4) {
        d = IsStandardGreySeed(seed) ? kGrey8 : 16;
    } else if (f == 8) {
        // An 8-bit colour destination is kept only for dithered copying at an accuracy of up to
        // 0x2FF; otherwise 16 is asked for.
        d = IsStandardGreySeed(seed) ? kGrey8
                                     : (p->accuracy <= 0x2FF && p->transferMode == kDitherCopy ? 8 : 16);
    } else {
        d = 16;
    }

    bool rectangular = false;
    const bool mask = HasMask(p->maskRegion);
    // Types up to 3 are identity, translation and scaling. Beyond them neither indexed colour nor
    // the rectangular flags below are offered.
    if (p->matrixType > 3) {
        if (d == 8) d = 16;
    } else {
        rectangular = !mask || IsRegionRectangular(p->maskRegion);
        g->rectangularMask = rectangular ? 1 : 0;
    }

    if (g->wantedFormats != nullptr && *g->wantedFormats != nullptr) {
        // The YUV formats come ahead of the choice made above, and the 0 ends the list. A '2vuy'
        // destination gets d = 16 and is still covered by the first entry.
        const OSType list[] = {k2vuy, kYuvs, kYuvu, kY420, d, 0};
        std::memcpy(*g->wantedFormats, list, sizeof list);
        p->wantedDestinationPixelTypes = g->wantedFormats;
    }

    if (CodecCapabilities* caps = p->capabilities) {
        caps->wantedPixelSize = 0;
        // Both are the full source height, so the frame comes as a single band.
        caps->bandMin = caps->bandInc = static_cast<int16_t>(p->srcRect.bottom - p->srcRect.top);
        caps->extendWidth = caps->extendHeight = 0;
        caps->flags |= 0xE01;
        // A negative scale on either axis mirrors the picture.
        if (p->matrixType <= 3 && p->matrix != nullptr &&
            (p->matrix->matrix[0][0] < 0 || p->matrix->matrix[1][1] < 0))
            caps->flags |= kCodecCanFlip;
        if (rectangular) {
            caps->flags |= kCodecCanDrawRectangular;
            if (mask) caps->flags |= kCodecCanClipRectangular;
        }
    }

    Rect clip = p->dstRect;
    // The mask's bounds replace the destination rectangle here; CalculateScaling is given both
    // rectangles later. Either way the clip is cut to the pixel map.
    if (mask) GetRegionBounds(p->maskRegion, &clip);
    SectRect(&clip, &pm.bounds, &g->clipRect);

    g->preflightFormat = d;
    g->dstFormat = f;

    // The source's level: 2.2222 (which also stands for BT.709) for the BT.709 and SMPTE 240M matrices, and
    // for an unspecified or untagged one above 576 lines, as ffmpeg assumes of high-definition pictures;
    // 2.2 for another tagged matrix; the client's default for untagged standard definition.
    const ImageDescriptionColour colour = ICMImageDescriptionColour(p->imageDescription);
    ImageDescriptionFields fields{};
    GetImageDescriptionFields(p->imageDescription, &fields);
    if (ICMColourIsBT709(colour, fields.height)) {
        g->sourceGamma = kGamma222;
    } else {
        g->sourceGamma = colour.tagged ? kGamma22 : g->defaultSourceGamma;
    }
    return kErrNone;
}

VYStatus ScalingBeginBand(ScalingGlobals* g, CodecDecompressParams* p, BaseCodecBandRecord* band,
                                 uint32_t) {
    if (p == nullptr || band == nullptr) return kErrParam;
    ImageDescriptionFields fields{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields)) return err;

    // Frames without these conditions reuse the tables, geometry and blitter of the last
    // configuration.
    if (p->conditionFlags & (kCodecConditionNewColorTable | kCodecConditionNewDestination))
        ConfigureDestination(g, p, fields);

    // 13. Source rows are the description's data size over its height. Many writers leave the data size 0
    // in the description: then the frame's own size, when it is all here, stands for it.
    const bool loaded = p->dataProcRecord.dataProc != nullptr;
    int32_t dataSize = std::max<int32_t>(fields.dataSize, 0);
    if (dataSize == 0 && !loaded) dataSize = std::max<int32_t>(p->bufferSize, 0);
    // A 640 by 480 frame of 614400 bytes gives 1280 bytes per row. The division rounds down, so
    // rows times height never exceeds the data size.
    g->sourceRowBytes = fields.height > 0 ? dataSize / fields.height : 0;

    // 14. Frames that come through a data-loading procedure are copied whole first.
    if (loaded)
        if (VYStatus err = LoadFrame(g, p, band, fields.dataSize)) return err;
    Ptr frame = band->codecData;
    // A frame shorter than its rows is not drawn: the kernels would read past its end.
    const int64_t needed = int64_t{g->sourceRowBytes} * std::max<int16_t>(fields.height, 0);
    // A loaded frame needs no such test, as LoadFrame has fetched the whole data size.
    if (!loaded && int64_t{p->bufferSize} < needed) frame = nullptr;

    // 15.-18.
    auto* user = static_cast<ScalingUserRecord*>(band->frameStorage);
    if (user == nullptr) return kErrParam;
    // Has to come before the source values are read below, since it may replace the pointers to
    // them.
    ScanSourceData(g, p);
    if (g->blackLining) {
        // Any of three reasons asks for black between the lines: a new destination, a fresh
        // configuration, or a nonzero 'bfbr' byte.
        user->blackFill = (p->conditionFlags & kCodecConditionNewDestination) || g->forceBlackFill ||
                                  SourceByte(g->bfbrSource, 0)
                              ? 1
                              : 0;
        g->forceBlackFill = 0;
    } else {
        user->blackFill = 0;
    }
    user->ditherPhase = SourceByte(g->bfdmSource, 0);
    // A missing source gives 0xFF, which becomes -1: none asked.
    user->ditherAmplitude = static_cast<int8_t>(SourceByte(g->bfdaSource, 0xFF));

    // 19. Field mode.
    user->data[1] = nullptr;
    uint8_t mode = 0;
    if (g->fieldMode != kScalingFieldProgressive) {
        mode = g->fieldMode == kScalingFieldInterlaced ? 1 : 2;
        if (g->ilfdSource != nullptr) {
            uint32_t which;
            // Copied bytewise because the client's data need not be aligned for a 32-bit read.
            std::memcpy(&which, g->ilfdSource, sizeof which);
            switch (which) {
                case FourCC("iibh"):
                    mode = 1;
                    break;
                case FourCC("ibtm"):
                    mode = 3;
                    break;
                case FourCC("iphb"):
                    mode = 0;
                    break;
                case FourCC("itop"):
                    mode = 2;
                    break;
                default:
                    // An unlisted value means a progressive draw, and this is the one case that
                    // takes the second data pointer from the '32di' source.
                    mode = 0;
                    if (g->di32Source != nullptr) std::memcpy(&user->data[1], g->di32Source, sizeof(Ptr));
                    break;
            }
        }
    }
    user->fieldModeIndex = mode;

    // 20. Passes.
    const bool formatFieldDirect = p->dstPixMap.pixelFormat >= 1 && p->dstPixMap.pixelFormat <= 32;
    if (g->blackLining) {
        // Pass 1 draws the even rows; the odd ones keep the black of the fill.
        user->firstPass = user->lastPass = 1;
    } else if (mode == 1) {
        user->firstPass = 1;
        user->lastPass = 2;
    } else if (g->twoPassMode != kScalingOff && g->onScreen && formatFieldDirect &&
               (g->twoPassMode == kScalingOn || p->frameTime == nullptr)) {
        user->firstPass = 1;
        user->lastPass = 2;
    } else {
        user->firstPass = user->lastPass = 0;
    }

    // 21.-22.
    user->data[0] = frame;
    // Without a separate second field both pointers name the same frame, which is null when the
    // frame was too short.
    if (user->data[1] == nullptr) user->data[1] = frame;
    g->lastUserRecord = user;
    // Each frame is reported as a key frame, since none here depends on another.
    band->frameType = kCodecFrameTypeKey;
    return kErrNone;
}

VYStatus ScalingDrawBand(ScalingGlobals* g, BaseCodecBandRecord* band) {
    // A band without storage has no prepared record, so nothing is drawn and no error is reported.
    if (band == nullptr || band->frameStorage == nullptr) return kErrNone;
    auto* user = static_cast<ScalingUserRecord*>(band->frameStorage);
    // The destination is taken at draw time, since a queued frame is drawn some time after
    // ScalingBeginBand prepared its record.
    user->dstBaseAddr = band->baseAddr;
    user->dstRowBytes = band->rowBytes;
    return PrepareForBlitThenDoBlit(g, user);
}

VYStatus ScalingEndBand(ScalingGlobals*, BaseCodecBandRecord*, VYStatus, int16_t) {
    // Nothing to finish: the user record lives in the base's storage, and the tables stay for the
    // next frame.
    return kErrNone;
}

VYStatus ScalingQueueStarting(ScalingGlobals*) {
    return kErrNone;
}

VYStatus ScalingQueueStopping(ScalingGlobals*) {
    return kErrNone;
}
