// The r408/v408 codec: selector table, registrations, dispatch entry and routines.
#include "codecs/image/pixfmt/r408/r408_codec.h"

#include <algorithm>

#include "codecs/image/common/pixel_format_frame.h"
#include "codecs/image/common/still_frame.h"
#include "codecs/image/common/still_tables.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/icm/image_description_properties.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace {

// Image description property that BeginBand asks for: a stated source row length in bytes, used
// when rows carry padding after their pixels.
constexpr OSType kRowBytesProperty = FourCC("rowb");

// Pairs each subtype with its codec info resource. A subtype added to the codec needs an entry
// here and a matching record in kR408Resources, or GetCodecInfo ends in kErrParam.
constexpr StillCodecInfoId kInfoIds[] = {{kR408PixelFormat, kR408CodecInfoID},
                                         {kV408PixelFormat, kV408CodecInfoID}};

// Both registrations share this routine, so the subtype is read back from the opened instance and
// kept in the globals. Preflight, DrawBand and GetCodecInfo branch on it later. The globals are
// made before the base is opened, because the base instance is stored in them.
VYStatus R408_CDOpen(R408CodecGlobals*, ComponentInstance self) {
    OSType subtype = 0;
    if (VYStatus err = StillOpenedSubtype(self, &subtype)) return err;
    R408CodecGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->subtype = subtype;
    if (VYStatus err = StillOpenBase(self, &g->base)) return err;
    g->target = self;
    StillRegisterPixelFormats(kR408PixelFormats);
    return kErrNone;
}

// The base instance and the type list are reached through g, so both are released before the
// globals themselves. A null g means there are no globals to take down, and that counts as
// success.
VYStatus R408_CDClose(R408CodecGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    if (g->base != nullptr) CloseComponent(g->base);
    DisposeHandle(reinterpret_cast<Handle>(g->destinationTypes));
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus R408_CDVersion(R408CodecGlobals*) {
    return static_cast<VYStatus>(kR408CodecVersion);
}

// An id of 0 stands for a subtype that kInfoIds does not list, and is refused before the resource
// is looked up.
VYStatus R408_CDGetCodecInfo(R408CodecGlobals* g, CodecInfo* info) {
    const SInt16 id = StillCodecInfoIdFor(kInfoIds, g->subtype);
    if (id == 0) return kErrParam;
    return StillGetCodecInfo(g->self, id, info);
}

VYStatus R408_CDBusy(R408CodecGlobals* g, ImageSequence seq) {
    return StillBusyThroughBase(g->base, seq);
}

// Four bytes a pixel with no row padding, so a 720 x 480 image reports 1,382,400 bytes. The data
// pointer and its length are ignored: the answer comes from the description's dimensions alone.
VYStatus R408_CDGetCompressedImageSize(R408CodecGlobals*, ImageDescriptionHandle desc, Ptr, int32_t,
                                              ICMDataProcRecord*, int32_t* size) {
    if (size == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    *size = static_cast<int32_t>(f.width) * f.height * 4;
    return kErrNone;
}

VYStatus R408_CDDisposeMemory(R408CodecGlobals*, Ptr data) {
    return StillDisposeMemory(data);
}

VYStatus R408_CDNewImageBufferMemory(R408CodecGlobals*, CodecDecompressParams* p, int32_t,
                                            ICMMemoryDisposedProcPtr, void*) {
    return StillNewImageBufferMemory(p, {4});
}

// The size given here is that of the record BeginBand fills and DrawBand reads through
// band->frameStorage. Per-frame state added to the codec belongs in R408FrameRecord, so that this
// size follows it.
VYStatus R408_CDInitialize(R408CodecGlobals*, BaseCodecCapabilities* caps) {
    return StillInitialize(caps, static_cast<int32_t>(sizeof(R408FrameRecord)), true);
}

// Asks for the destination that the subtype's kernel writes: 32-bit pixels for 'r408', and the
// 'r408' pixel format, named through a type list, for 'v408'. A further subtype needs its own
// branch here, as others are refused.
VYStatus R408_CDPreflight(R408CodecGlobals* g, CodecDecompressParams* p) {
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    CodecCapabilities* caps = p->capabilities;
    caps->extendWidth = caps->extendHeight = 0;
    // The band height is the whole image. DrawBand relies on this: it starts at the first source
    // row and the destination's top left, and never looks at a band's start line.
    caps->bandMin = caps->bandInc = f.height;
    if (g->subtype == kR408PixelFormat) {
        caps->wantedPixelSize = 32;
        return kErrNone;
    }
    if (g->subtype != kV408PixelFormat) return kErrParam;
    // The list is made once and reused by later Preflights, so repeated calls allocate nothing
    // more. If the allocation fails the field stays null and the next Preflight tries again.
    if (g->destinationTypes == nullptr) {
        // Room for two entries: the cleared second one stays 0 and ends the list, so just the
        // first has to be written.
        auto** list = reinterpret_cast<OSType**>(NewHandleClear(2 * sizeof(OSType)));
        if (list == nullptr) return kErrMemFull;
        (*list)[0] = kR408PixelFormat;
        g->destinationTypes = list;
    }
    // The globals keep ownership of this handle. It stays valid for the caller until Close
    // disposes of it, and must not be released or replaced between calls.
    p->wantedDestinationPixelTypes = g->destinationTypes;
    return kErrNone;
}

// Works out everything DrawBand needs and leaves it in the frame record, since DrawBand receives
// neither the decompress parameters nor the image description. The checks that depend on those are
// therefore made here.
VYStatus R408_CDBeginBand(R408CodecGlobals*, CodecDecompressParams* p, BaseCodecBandRecord* band,
                                 uint32_t) {
    auto* fr = static_cast<R408FrameRecord*>(band->frameStorage);
    if (fr == nullptr) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &f)) return err;
    // The helper is given band->rowBytes along with the parameters; DrawBand then steps down from
    // this address by that same rowBytes.
    band->baseAddr = DestinationTopLeft(*p, band->rowBytes);
    // No more than the destination rectangle holds.
    fr->width = std::min<int32_t>(f.width, p->dstRect.right - p->dstRect.left);
    fr->height = std::min<int32_t>(f.height, p->dstRect.bottom - p->dstRect.top);
    // The default is tightly packed rows of the full image width, not the clamped fr->width: a
    // narrower destination still has to step over the pixels it leaves out.
    fr->srcRowBytes = f.width * 4;
    // A stated row length shorter than a row's pixels would make the rows overlap: it is not taken.
    int32_t rowBytes = 0;
    // For a width of 720 the packed length is 2880 bytes. A stated 2944 replaces it, while a
    // stated 2000, or a failed lookup, leaves 2880.
    if (ICMImageDescriptionGetProperty(p->imageDescription, kImageDescriptionPropertyClass, kRowBytesProperty,
                                       sizeof rowBytes, &rowBytes, nullptr) == kErrNone &&
        rowBytes >= fr->srcRowBytes)
        fr->srcRowBytes = rowBytes;
    fr->dstPixelSize = p->dstPixMap.pixelSize;
    band->frameType = kCodecFrameTypeKey;
    // Must come after srcRowBytes has its final value, since padding moves the later rows further
    // into the buffer. It tests the clamped rows, the ones DrawBand will read, and the product is
    // formed in 64 bits so that a large width cannot overflow it.
    if (!StoredRowsFit(0, fr->height, fr->srcRowBytes, 0, int64_t{fr->width} * 4, p->bufferSize))
        return kErrCodecBadData;
    return kErrNone;
}

// Converts the whole frame in one call, row by row, from what BeginBand stored. An empty area is a
// success and is tested before the pixel size and the pointers, so a fully clipped frame does not
// fail for lacking either.
VYStatus R408_CDDrawBand(R408CodecGlobals* g, BaseCodecBandRecord* band) {
    const auto* fr = static_cast<const R408FrameRecord*>(band->frameStorage);
    if (fr == nullptr) return kErrParam;
    if (fr->width <= 0 || fr->height <= 0) return kErrNone;
    // Both conversions write 4-byte pixels.
    if (fr->dstPixelSize != 32) return kErrParam;
    if (band->baseAddr == nullptr || band->codecData == nullptr) return kErrParam;
    const R408Kernels& k = R408KernelFamily().Get();
    // Both kernels have the same signature, so the choice is made once for the frame and the row
    // loop is shared.
    const auto convert = g->subtype == kV408PixelFormat ? k.v408ToR408 : k.r408ToArgb;
    const UInt8* src = reinterpret_cast<const UInt8*>(band->codecData);
    UInt8* dst = reinterpret_cast<UInt8*>(band->baseAddr);
    for (int32_t y = 0; y < fr->height; ++y) {
        convert(src, dst, static_cast<size_t>(fr->width));
        // Source and destination advance by their own row lengths, independent of the pixels
        // converted. With 720 pixels and a 2944-byte source row, the last 64 bytes of each row are
        // skipped.
        src += fr->srcRowBytes;
        dst += band->rowBytes;
    }
    return kErrNone;
}

VYStatus R408_CDEndBand(R408CodecGlobals*, BaseCodecBandRecord*, VYStatus, int16_t) {
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kR408Selectors[] = {
    ROW(ComponentVersion, R408_CDVersion),
    CANDO,
    ROW(ComponentClose, R408_CDClose),
    ROW(ComponentOpen, R408_CDOpen),
    ROW(ImageCodecGetCodecInfo, R408_CDGetCodecInfo),
    ROW(ImageCodecBusy, R408_CDBusy),
    ROW(ImageCodecGetCompressedImageSize, R408_CDGetCompressedImageSize),
    ROW(ImageCodecDisposeMemory, R408_CDDisposeMemory),
    ROW(ImageCodecNewImageBufferMemory, R408_CDNewImageBufferMemory),
    ROW(ImageCodecPreflight, R408_CDPreflight),
    ROW(ImageCodecInitialize, R408_CDInitialize),
    ROW(ImageCodecBeginBand, R408_CDBeginBand),
    ROW(ImageCodecDrawBand, R408_CDDrawBand),
    ROW(ImageCodecEndBand, R408_CDEndBand),
    ACCEPT(ImageCodecQueueStarting),
    ACCEPT(ImageCodecQueueStopping),
};
// clang-format on

constexpr auto kR408Rows = StillCodecRows(kR408Selectors, StillPattern::kBaseDelegating);
// Has to be constexpr with static storage, as the dispatch entry takes it as a template argument.
constexpr SelectorTable kR408Table{kR408Rows.Rows(), kStillImageCodecNegativeCount, kStillImageCodecRanges};

// Version 3 and revision 0x11 are the high and low halves of kR408CodecVersion, 0x00030011. The
// three places, counting the 'v408' record, should change together.
constexpr auto kR408CodecInfo = StillCodecInfoRecord({
    .name = "Component Y'CbCrA 8-bit 4:4:4:4",
    .version = 3,
    .revision = 0x11,
    .decompressFlags = kStillCodecDoes32,
    .compressFlags = 0,
    .formatFlags = kStillCodecDoes32,
});
constexpr auto kV408CodecInfo = StillCodecInfoRecord({
    .name = "Component Y'CbCrA 8-bit 4:4:4:4",
    .version = 3,
    .revision = 0x11,
    .decompressFlags = kStillCodecDoes32,
    .compressFlags = 0,
    .formatFlags = kStillCodecDoes32,
});
// Holds pointers into the two records above, which therefore need static storage. Both
// registrations publish both records, and GetCodecInfo picks one by id.
constexpr ComponentResourceSpec kR408Resources[] = {
    {kCodecInfoResourceType, kR408CodecInfoID, kR408CodecInfo.data(), kR408CodecInfo.size(), true},
    {kCodecInfoResourceType, kV408CodecInfoID, kV408CodecInfo.data(), kV408CodecInfo.size(), true},
};

}  // namespace

// Differs from the 'v408' registration in subtype, name and info text. The entry point is the
// same, and Open tells the two apart by the instance's subtype.
constinit const ComponentRegistration kR408CodecRegistration{
    .description = {kImageDecompressorComponentType, kR408PixelFormat, kVistrelManufacturer, 0, 0},
    .entry = r408_CDComponentDispatch,
    .name = "Component Y'CbCrA 8-bit 4:4:4:4 (r408)",
    .info = "Draws 'r408' pixels as 32-bit ARGB",
    .version = kR408CodecVersion,
    .resources = kR408Resources,
    .sourceFolder = "codecs/image/pixfmt/r408",
};
constinit const ComponentRegistration kV408CodecRegistration{
    .description = {kImageDecompressorComponentType, kV408PixelFormat, kVistrelManufacturer, 0, 0},
    .entry = r408_CDComponentDispatch,
    .name = "Component Y'CbCrA 8-bit 4:4:4:4 (v408)",
    .info = "Draws 'v408' pixels as 'r408'",
    .version = kR408CodecVersion,
    .resources = kR408Resources,
    .sourceFolder = "codecs/image/pixfmt/r408",
};

// Passes each call to the routine that kR408Table lists for its selector. The base member is named
// so that calls can be delegated to the instance Open stored there.
VYStatus r408_CDComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kR408Table, &R408CodecGlobals::base>(params, storage);
}
