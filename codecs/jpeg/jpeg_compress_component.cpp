// The JPEG compressor's front: Open and Close, codec information, size and time estimates, the
// precompress answer and the private calls for sampling, restart interval and client tables.
#include <algorithm>
#include <cstring>

#include "codecs/common/codec_info_resource.h"
#include "codecs/jpeg/jpeg_compress_routines.h"
#include "codecs/jpeg/jpeg_encode.h"
#include "codecs/jpeg/jpeg_encode_kernels.h"
#include "codecs/jpeg/jpeg_geometry.h"
#include "codecs/jpeg/jpeg_kernels.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"

namespace {

// Holds the compressor's instance state and answers the questions asked before any pixel is coded.
// JPEG_COpen creates the globals and their defaults, the private calls then change sampling,
// restart interval and tables in them, and JPEG_CClose frees what they own. Band compression reads
// the same globals, so a setting has to be made before the first band of the image it is meant
// for. JPEGMaxCompressionSize serves both the public size call and the buffer check in band
// compression, which keeps the two in agreement.
constexpr OSType kJPEG = FourCC("jpeg");

// Gives the resource ID of the codec information for a subtype; 0 means the subtype is unknown,
// which JPEG_CGetCodecInfo turns into kErrParam.
SInt16 CodecInfoID(OSType subtype) {
    switch (subtype) {
        case FourCC("jpeg"):
            return -19131;
        case FourCC("mjpa"):
            return -19113;
        case FourCC("mjpb"):
            return -19112;
        case FourCC("avr "):
            return -19110;
        case FourCC("dmb1"):
            return -19108;
        default:
            return 0;
    }
}

OSType FormatOf(const PixMap& pm) {
    return pm.pixelFormat != 0 ? pm.pixelFormat : static_cast<OSType>(pm.pixelSize);
}

// Source formats that JPEG_CPreCompress accepts as they are, without asking for a conversion to
// 32-bit pixels.
bool YUVSource(OSType f) {
    return f == FourCC("yuvs") || f == FourCC("yuvu") || f == FourCC("2vuy") || f == FourCC("r408") ||
           f == FourCC("v408");
}

// Drops one client table, both its symbols and the codes built from them. The handles are set to
// null so that a later call or JPEG_CClose does not dispose them twice; clientCounts keeps its old
// bytes.
void FreeClientHuffman(JPEGDGlobals* g, int component, int ac) {
    DisposeHandle(g->enc.clientValues[component][ac]);
    DisposeHandle(g->enc.clientCodeTables[component][ac]);
    g->enc.clientValues[component][ac] = g->enc.clientCodeTables[component][ac] = nullptr;
}

// Wraps the bytes in a temporary handle, which is disposed whether or not the extension could be
// added.
VYStatus AddExtension(ImageDescriptionHandle desc, OSType type, const UInt8* bytes, Size size) {
    Handle h = NewHandle(size);
    if (h == nullptr) return MemErrorOr(kErrMemFull);
    std::memcpy(*h, bytes, static_cast<size_t>(size));
    const VYStatus err = AddImageDescriptionExtension(desc, h, type);
    DisposeHandle(h);
    return err;
}

}  // namespace

VYStatus JPEG_CVersion(JPEGDGlobals*) {
    return static_cast<VYStatus>(0x00030035);
}

VYStatus JPEG_CUnregister(JPEGDGlobals*) {
    return kErrNone;
}

VYStatus JPEG_CBusy(JPEGDGlobals*, ImageSequence) {
    return kErrNone;
}

VYStatus JPEG_COpen(JPEGDGlobals*, ComponentInstance self) {
    ComponentDescription d{};
    if (VYStatus err = GetComponentInfo(self, &d, nullptr, nullptr, nullptr)) return err;
    JPEGDGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->codecSubtype = d.componentSubType;
    // Format B is written without a marker byte; the other types use 0xFF.
    g->enc.writer.markerByte = d.componentSubType == FourCC("mjpb") ? kJPEGWriterNoMarkerByte : 0xFF;
    if ((g->enc.sharedTables = initSharedEGlobals()) == nullptr) return kErrMemFull;
    SInt32 features = 0;
    // If the query fails, the kernels are chosen as for a processor with no special features.
    if (Gestalt(FourCC("ppcf"), &features) != kErrNone) features = 0;
    g->processorFeatures = static_cast<UInt32>(features);
    g->enc.transformRoutine = JPEGEncodeKernelsFor(g->processorFeatures).fdct;
    // A nonzero value here makes ChooseSampling pass over its rules based on quality.
    if (g->codecSubtype != kJPEG) g->enc.samplingY = 0x21;  // Motion-JPEG is 4:2:2 by default
    g->enc.samplingC[0] = g->enc.samplingC[1] = 0x11;
    g->enc.fieldCount = 2;
    g->enc.topFieldFirst = 1;
    return kErrNone;
}

VYStatus JPEG_CClose(JPEGDGlobals* g, ComponentInstance self) {
    // Globals can be null when Open failed before creating them.
    if (g == nullptr) return kErrNone;
    DisposeHandle(g->customLuminanceTable);
    DisposeHandle(g->customChrominanceTable);
    for (int c = 0; c < 2; ++c)
        for (int ac = 0; ac < 2; ++ac)
            FreeClientHuffman(g, c, ac);
    DisposeHandle(g->enc.iccProfile);
    DisposeHandle(g->enc.exifData);
    DisposeHandle(g->enc.jpqtData);
    // Comes last, since the handles above are reached through the globals.
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus JPEG_CGetCodecInfo(JPEGDGlobals* g, CodecInfo* info) {
    const SInt16 id = CodecInfoID(g->codecSubtype);
    if (info == nullptr || id == 0) return kErrParam;
    return GetCodecInfoResource(g->self, id, info);
}

VYStatus JPEG_CGetCompressionTime(JPEGDGlobals*, PixMapHandle, const Rect*, int16_t, CodecQ*,
                                         CodecQ* temporalQuality, uint32_t* time) {
    if (time != nullptr) *time = 0;
    if (temporalQuality != nullptr) *temporalQuality = 0;
    return kErrNone;
}

// Gives an upper estimate of the compressed size, headers included. The result is 64-bit, so large
// images do not wrap here; only the public call narrows it.
VYStatus JPEGMaxCompressionSize(JPEGDGlobals* g, SInt32 width, SInt32 height, int depth, SInt32 quality,
                             SInt64* size) {
    if (depth != 32 && depth != 24 && depth != 40) return kErrParam;
    if (width < 0 || height < 0) return kErrParam;
    quality = std::clamp<SInt32>(quality, 0, 1024);
    const bool motion = g->codecSubtype != kJPEG;
    // Motion-JPEG is estimated for its larger field and doubled at the end, headers and all: 481
    // lines count as 2 times 241.
    if (motion) height = (height + 1) / 2;
    const SInt64 scan = MAX_SCAN_SIZE(width, height, quality);
    SInt64 n = (depth == 40 ? scan >> 2 : scan >> 1) + 1476;
    if (g->enc.iccProfile != nullptr) {
        const SInt64 icc = GetHandleSize(g->enc.iccProfile);
        // Allows 18 extra bytes for each started piece of 32000 bytes: a profile of 70000 adds
        // 70000 + 2 * 18 + 18 = 70054. An exact multiple is given one piece more than it needs.
        n += icc + (icc / 32000) * 18 + 18;
    }
    if (g->enc.exifData != nullptr) n += GetHandleSize(g->enc.exifData) + 10;
    if (motion) n *= 2;
    *size = n;
    return kErrNone;
}

VYStatus JPEG_CGetMaxCompressionSize(JPEGDGlobals* g, PixMapHandle, const Rect* srcRect, int16_t depth,
                                            CodecQ quality, int32_t* size) {
    if (srcRect == nullptr || size == nullptr) return kErrParam;
    SInt64 n = 0;
    // Quality is capped in its own type before the cast, so a huge value becomes 1024 and not a
    // negative number.
    if (VYStatus err = JPEGMaxCompressionSize(g, srcRect->right - srcRect->left, srcRect->bottom - srcRect->top,
                                           depth, static_cast<SInt32>(std::min<CodecQ>(quality, 1024)), &n))
        return err;
    *size = static_cast<int32_t>(std::min<SInt64>(n, 0x7FFFFFFF));
    return kErrNone;
}

// Tells the caller which pixel format and band height to deliver, and adds extensions to the image
// description. The depth in the description decides: 24 and 32 are colour, 40 is grey, and others
// are refused.
VYStatus JPEG_CPreCompress(JPEGDGlobals* g, CodecCompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    CodecCapabilities* caps = p->capabilities;
    const OSType source = FormatOf(p->srcPixMap);
    switch (f.depth) {
        case 24:
        case 32:
            if (YUVSource(source)) {
                p->wantedSourcePixelType = source;
            } else {
                caps->wantedPixelSize = 32;
            }
            break;
        case 40:
            // Grey output also accepts 32-bit source pixels as they are; anything else is asked
            // for as 40.
            caps->wantedPixelSize = p->srcPixMap.pixelSize == 32 ? 32 : 40;
            break;
        default:
            return kErrParam;
    }
    const bool motion = g->codecSubtype != kJPEG;
    // Motion-JPEG wants the whole image as one band because its fields interleave the lines. JFIF
    // takes steps of 16 lines, the height of the tallest MCU (sampling 0x22).
    caps->bandMin = caps->bandInc = motion ? f.height : 16;
    caps->extendWidth = caps->extendHeight = 0;
    if (motion) {
        // The first byte is the field count, the second the order: 1 for top field first, 6 for
        // bottom first, 0 for a single field.
        const UInt8 fiel[2] = {
            g->enc.fieldCount,
            static_cast<UInt8>(g->enc.fieldCount == 2 ? (g->enc.topFieldFirst ? 1 : 6) : 0)};
        if (VYStatus err = AddExtension(p->imageDescription, FourCC("fiel"), fiel, 2)) return err;
    }
    const Fixed gamma = VYGetPixMapPtrGammaLevel(&p->srcPixMap);
    // Gamma levels of 0 and -1 add no extension.
    if (gamma != -1 && gamma != 0) {
        UInt8 bytes[4];
        StoreBE32(bytes, static_cast<UInt32>(gamma));
        if (VYStatus err = AddExtension(p->imageDescription, FourCC("gama"), bytes, 4)) return err;
    }
    return kErrNone;
}

// Accepts 1x1, 2x1 and 2x2 luma with 1x1 chroma. Everything is checked before the globals change,
// so a refused call leaves the earlier sampling in force.
VYStatus JPEG_CSetSampling(JPEGDGlobals* g, int16_t yH, int16_t yV, int16_t cbH, int16_t cbV,
                                  int16_t crH, int16_t crV) {
    if (cbH != 1 || cbV != 1 || crH != 1 || crV != 1) return kErrParam;
    UInt8 s;
    if (yH == 1 && yV == 1) {
        s = 0x11;
    } else if (yH == 2 && yV == 1) {
        s = 0x21;
    } else if (yH == 2 && yV == 2) {
        s = 0x22;
    } else {
        return kErrParam;
    }
    g->enc.samplingY = s;
    g->enc.samplingC[0] = g->enc.samplingC[1] = 0x11;
    return kErrNone;
}

VYStatus JPEG_CSetRestartInterval(JPEGDGlobals* g, uint16_t interval) {
    // Format B carries no restart markers, so the call is refused rather than ignored.
    if (g->codecSubtype == FourCC("mjpb")) return kErrBadComponentSelector;
    g->enc.restartInterval = interval;
    return kErrNone;
}

// Installs a client Huffman table, or removes it when counts or values is null. The old table goes
// first, so a call that fails later leaves this slot without one.
VYStatus JPEG_CDefineHuffmanTable(JPEGDGlobals* g, int16_t component, int16_t isDC,
                                         const uint8_t* counts, const uint8_t* values) {
    if (component != 0 && component != 1) return kErrParam;
    const int ac = isDC ? 0 : 1;
    FreeClientHuffman(g, component, ac);
    if (counts == nullptr || values == nullptr) return kErrNone;
    // The counts must describe a code that fits its lengths (what a decoder can build), of at
    // most 256 symbols.
    int total = 0;
    UInt32 code = 0;
    // `code` is the number of codes used up at each length, doubled for the next. Counts 0, 1, 5
    // give 0, then 1 of 4, then 2 + 5 = 7 of 8, which fits; counts 2, 1 give 2 of 2, then 4 + 1 =
    // 5 of 4, and are refused.
    for (int length = 1; length <= 16; ++length) {
        code = (code + counts[length - 1]);
        if (code > (1u << length)) return kErrParam;
        code <<= 1;
        total += counts[length - 1];
    }
    if (total == 0 || total > 256) return kErrParam;
    // The stored counts are indexed by code length: entry 0 is unused and entries 1 to 16 hold the
    // caller's 16 bytes.
    UInt8* stored = g->enc.clientCounts[component][ac];
    stored[0] = 0;
    std::memcpy(stored + 1, counts, 16);
    Handle symbols = NewHandle(total);
    Handle codes = NewHandleClear(ac ? sizeof(JPEGACCodeTable) : 128);
    // One allocation may have worked while the other failed, so both are given back.
    if (symbols == nullptr || codes == nullptr) {
        DisposeHandle(symbols);
        DisposeHandle(codes);
        return MemErrorOr(kErrMemFull);
    }
    // The caller's `values` must hold as many bytes as the counts add up to.
    std::memcpy(*symbols, values, static_cast<size_t>(total));
    const UInt8* v = reinterpret_cast<const UInt8*>(*symbols);
    const VYStatus err = ac ? init_one_AC_encode_table(reinterpret_cast<JPEGACCodeTable*>(*codes), stored, v)
                         : init_one_DC_encode_table(reinterpret_cast<JPEGDCCodeTable*>(*codes), stored, v);
    if (err != kErrNone) {
        DisposeHandle(symbols);
        DisposeHandle(codes);
        return err;
    }
    // The globals take over the handles only now, so they never hold symbols without a finished
    // code table.
    g->enc.clientValues[component][ac] = symbols;
    g->enc.clientCodeTables[component][ac] = codes;
    return kErrNone;
}

VYStatus JPEG_CDefineQuantizationTable(JPEGDGlobals* g, int16_t component, const uint8_t* table) {
    if (component != 0 && component != 1) return kErrParam;
    // A reference to the field in the globals, so a handle allocated or cleared below is stored
    // there directly.
    Handle& h = component == 0 ? g->customLuminanceTable : g->customChrominanceTable;
    if (table == nullptr) {
        DisposeHandle(h);
        h = nullptr;
        return kErrNone;
    }
    // An existing handle is reused, and replacing a table then needs no allocation.
    if (h == nullptr && (h = NewHandle(64)) == nullptr) return MemErrorOr(kErrMemFull);
    std::memcpy(*h, table, 64);
    return kErrNone;
}
