// The Motion-JPEG transcoders: format A ('mjpa') to format B ('mjpb') and back, sample by sample,
// without decoding (the layouts and their conversion are in mjpeg_format.cpp).
#include <cstring>

#include "compression/transcoders/mjpeg_format.h"
#include "compression/transcoders/transcoders.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagetranscoder_glue.h"

namespace {

// Serves two transcoder components, one for each direction, through one set of handlers in which
// only BeginSequence and Convert differ. The host's call enters a dispatch function, whose
// selector table picks the handler. BeginSequence builds the destination description, and for B to
// A it also leaves a flag in the instance's globals that Convert reads, so it has to run first.
// Convert allocates a block, has mjpeg_transcode fill it and passes the outcome to Finish. A block
// handed out belongs to the caller until it comes back through MJDisposeData.
constexpr CodecType kFormatAType = FourCC("mjpa");
constexpr CodecType kFormatBType = FourCC("mjpb");
// Stored image description fields.
constexpr size_t kDescCodecType = 4;
constexpr size_t kDescVendor = 20;
// A counted string in 32 bytes, 50 to 81: the length byte, then up to 31 characters.
constexpr size_t kDescName = 50;

// BToABeginSequence sets the flag and BToAConvert reads it; the A to B handlers leave it alone.
struct MJPEGTranscoderGlobals {
    bool trustNextFieldOffset;  // B to A: the source's next-field offsets bound its scan data
};

// The globals argument goes unused because this call is what creates them. The local pointer is
// dropped here; later handlers get the globals as their first argument.
VYStatus MJOpen(MJPEGTranscoderGlobals*, ComponentInstance self) {
    MJPEGTranscoderGlobals* g = nullptr;
    return NewComponentGlobals(self, &g);
}

VYStatus MJClose(MJPEGTranscoderGlobals* g, ComponentInstance self) {
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus MJVersion(MJPEGTranscoderGlobals*) {
    return static_cast<VYStatus>(kMotionJPEGTranscoderVersion);
}

// The destination description: the source's, of the other type, named by that type's codec
// information when the host has it, of this library's vendor.
VYStatus DestinationDescription(ImageDescriptionHandle src, CodecType type, ImageDescriptionHandle* dst) {
    if (!dst) return kErrParam;
    *dst = nullptr;
    // The stores below go to fixed offsets, the last of them byte 81, and check no size
    // themselves, so validation has to come first.
    if (VYStatus err = ImageDescriptionValidate(src)) return err;
    Handle copy = nullptr;
    // The edits go into a copy, so the caller's source description keeps its type, name and
    // vendor. A failure up to here leaves *dst null.
    if (VYStatus err = VYrHandToHand(src, &copy)) return err;
    StoreBE32(*copy + kDescCodecType, type);
    CodecInfo info{};
    // When the lookup fails, the copy keeps the source's name, while its type and vendor still
    // change.
    if (GetCodecInfo(&info, type, AnyCodec()) == kErrNone) {
        // The count is cut to what the field holds. A count of 40 gives n = 31: 32 bytes are
        // copied, the first of them still 40, so the length byte is then rewritten as 31.
        const uint8_t n = std::min<uint8_t>(info.bytes[kCodecInfoTypeName], 31);
        std::memset(*copy + kDescName, 0, 32);
        std::memcpy(*copy + kDescName, info.bytes + kCodecInfoTypeName, n + 1u);
        (*copy)[kDescName] = static_cast<char>(n);
    }
    StoreBE32(*copy + kDescVendor, kVistrelManufacturer);
    *dst = copy;
    return kErrNone;
}

VYStatus AToBBeginSequence(MJPEGTranscoderGlobals*, ImageDescriptionHandle src, ImageDescriptionHandle* dst,
                                  void*, int32_t) {
    return DestinationDescription(src, kFormatBType, dst);
}

// The flag is chosen from the source description, since the copy already carries another vendor.
// For the vendor tested, version 1 with any revision and version 2 revision 2 set it, while
// version 2 revision 3 clears it.
VYStatus BToABeginSequence(MJPEGTranscoderGlobals* g, ImageDescriptionHandle src,
                                  ImageDescriptionHandle* dst, void*, int32_t) {
    if (VYStatus err = DestinationDescription(src, kFormatAType, dst)) return err;
    ImageDescriptionFields f{};
    GetImageDescriptionFields(src, &f);
    // Samples of one writer's early versions carry field sizes that stop short of the scan data.
    g->trustNextFieldOffset = f.vendor == FourCC("rop1") && (f.version < 2 || (f.version == 2 && f.revisionLevel <= 2));
    return kErrNone;
}

// Takes over the block from either Convert. On failure it frees the block and leaves the outputs
// null and zero, as Convert set them; on success the block is cut to the bytes written and becomes
// the caller's.
VYStatus Finish(int32_t status, Ptr block, size_t size, void** dstData, int32_t* dstSize) {
    if (status != kErrNone) {
        DisposePtr(block);
        return status;
    }
    SetPtrSize(block, static_cast<Size>(size));  // shrinking never moves the block
    *dstData = block;
    *dstSize = static_cast<int32_t>(size);
    return kErrNone;
}

VYStatus AToBConvert(MJPEGTranscoderGlobals*, void* srcData, int32_t srcSize, void** dstData,
                            int32_t* dstSize) {
    // The outputs are cleared before any other check, so each later error return leaves a null
    // pointer and a zero size.
    if (!dstData || !dstSize) return kErrParam;
    *dstData = nullptr;
    *dstSize = 0;
    if (srcSize <= 0 || !srcData) return kErrParam;
    // The block's size is also the capacity given to ConvertAToB, and the two must stay equal
    // because that capacity is what bounds the writes.
    Ptr block = NewPtr(srcSize);
    if (!block) return MemErrorOr(kErrMemFull);
    size_t size = 0;
    const int32_t status = mjpeg_transcode::ConvertAToB(static_cast<const uint8_t*>(srcData),
                                                        static_cast<size_t>(srcSize),
                                                        reinterpret_cast<uint8_t*>(block),
                                                        static_cast<size_t>(srcSize), &size);
    return Finish(status, block, size, dstData, dstSize);
}

VYStatus BToAConvert(MJPEGTranscoderGlobals* g, void* srcData, int32_t srcSize, void** dstData,
                            int32_t* dstSize) {
    if (!dstData || !dstSize) return kErrParam;
    *dstData = nullptr;
    *dstSize = 0;
    // A negative size must stop here: cast to size_t below, it would become a huge length.
    if (srcSize <= 0 || !srcData) return kErrParam;
    // Room for the worst case (every data byte an FF that gains a 00, the markers and padding of two
    // fields), not just twice the source.
    const size_t capacity = mjpeg_transcode::MaxAFromB(static_cast<size_t>(srcSize));
    // The result's size is reported as an int32_t, so a larger capacity is refused before the
    // allocation. Finish's narrowing cast relies on this bound.
    if (capacity > 0x7FFFFFFF) return kErrMemFull;
    Ptr block = NewPtr(static_cast<Size>(capacity));
    if (!block) return MemErrorOr(kErrMemFull);
    size_t size = 0;
    const int32_t status = mjpeg_transcode::ConvertBToA(
        static_cast<const uint8_t*>(srcData), static_cast<size_t>(srcSize), g->trustNextFieldOffset,
        reinterpret_cast<uint8_t*>(block), capacity, &size);
    return Finish(status, block, size, dstData, dstSize);
}

VYStatus MJDisposeData(MJPEGTranscoderGlobals*, void* data) {
    DisposePtr(static_cast<Ptr>(data));
    return kErrNone;
}

// Nothing is held for a sequence but the flag, which the next BToABeginSequence overwrites.
VYStatus MJEndSequence(MJPEGTranscoderGlobals*) {
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kAToBSelectors[] = {
    ROW(ComponentVersion, MJVersion),
    CANDO,
    ROW(ComponentClose, MJClose),
    ROW(ComponentOpen, MJOpen),
    ROW(ImageTranscoderBeginSequence, AToBBeginSequence),
    ROW(ImageTranscoderConvert, AToBConvert),
    ROW(ImageTranscoderDisposeData, MJDisposeData),
    ROW(ImageTranscoderEndSequence, MJEndSequence),
};
// Differs from the A to B table only in its BeginSequence and Convert rows; a change to a shared
// handler affects both components.
constexpr SelectorEntry kBToASelectors[] = {
    ROW(ComponentVersion, MJVersion),
    CANDO,
    ROW(ComponentClose, MJClose),
    ROW(ComponentOpen, MJOpen),
    ROW(ImageTranscoderBeginSequence, BToABeginSequence),
    ROW(ImageTranscoderConvert, BToAConvert),
    ROW(ImageTranscoderDisposeData, MJDisposeData),
    ROW(ImageTranscoderEndSequence, MJEndSequence),
};
// clang-format on
constexpr SelectorRange kMJRanges[] = {{5, kSelectorRefuse}};
constexpr SelectorTable kAToBTable{kAToBSelectors, 4, kMJRanges};
constexpr SelectorTable kBToATable{kBToASelectors, 4, kMJRanges};

}  // namespace

// The table is a template argument, so it has to remain a constexpr object with static storage.
VYStatus MJPEGATOBTranscoderComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kAToBTable>(params, storage);
}

VYStatus MJPEGBTOATranscoderComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kBToATable>(params, storage);
}

// Found by source type (subtype) and destination type (manufacturer), as the host looks transcoders up.
constinit const ComponentRegistration kMJPEGATOBTranscoderRegistration{
    .description = {kImageTranscoderComponentType, kFormatAType, kFormatBType, 0, 0},
    .entry = MJPEGATOBTranscoderComponentDispatch,
    .name = "Motion JPEG A to B Transcoder",
    .info = "Rewrites Motion-JPEG format A samples as format B without decoding them",
    .version = kMotionJPEGTranscoderVersion,
    .sourceFolder = "compression/transcoders",
};
// The two types are swapped against the A to B registration, so a search for source 'mjpb' and
// destination 'mjpa' matches this one.
constinit const ComponentRegistration kMJPEGBTOATranscoderRegistration{
    .description = {kImageTranscoderComponentType, kFormatBType, kFormatAType, 0, 0},
    .entry = MJPEGBTOATranscoderComponentDispatch,
    .name = "Motion JPEG B to A Transcoder",
    .info = "Rewrites Motion-JPEG format B samples as format A without decoding them",
    .version = kMotionJPEGTranscoderVersion,
    .sourceFolder = "compression/transcoders",
};
