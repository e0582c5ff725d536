// The H.264 decompressor's component properties (picture size, colour and aspect of an AVC decoder
// configuration record the caller hands in, without any decoder instance) and its extended frame options
// (the usage a client chooses, and after each frame the first macroblocks of the slices the decoder
// refreshed or skipped).
#include <algorithm>
#include <cstring>
#include <memory>

#include "codecs/h264/component/avc_config.h"
#include "codecs/h264/component/deco_globals.h"
#include "codecs/h264/decode/memory.h"
#include "host/core/status.h"
#include "host/icm/decompression_frame_options.h"

namespace jvt {

namespace {

// GetComponentPropertyInfo answers for this class alone, while GetComponentProperty takes both
// classes. The frame options belong to 'h264' alone.
constexpr OSType kClassAVC1 = FourCC("avc1");
constexpr OSType kClassH264 = FourCC("h264");
constexpr OSType kLong = FourCC("long");

// A horizontal to vertical ratio, in 32-bit fields because 'pasp' is written out as two 32-bit
// words.
struct Sar {
    uint32_t h, v;
};

// The sample aspect ratios of the VUI's aspect_ratio_idc 1 .. 16.
constexpr Sar kAspect[17] = {{0, 0},   {1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33},
                             {24, 11}, {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11},
                             {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1}};

// The properties whose value is one 32-bit word. An id added here also needs its case in
// GetComponentProperty, or it would be announced and then refused.
bool IsLongProperty(OSType id) {
    switch (id) {
        case FourCC("wdth"):
        case FourCC("hght"):
        case FourCC("vfmt"):
        case FourCC("vdfr"):
        case FourCC("clrp"):
        case FourCC("trnc"):
        case FourCC("mtrc"):
        case FourCC("pxar"):
        case FourCC("arwd"):
        case FourCC("arht"):
            return true;
        default:
            return false;
    }
}

// Gives the full size of an option's value, and 0 for an id that is not an option, which the
// callers turn into kErrPropertyNotSupported. For the two slice lists, 16 bytes is the most they
// take: eight 16-bit macroblock numbers.
ByteCount OptionSize(OSType id) {
    switch (id) {
        case FourCC("hdcr"):
        case FourCC("pstp"):
        case FourCC("usag"):
            return 4;
        case FourCC("fmbs"):
        case FourCC("fmss"):
            return 16;
        default:
            return 0;
    }
}

// Goes through memcpy because the caller's buffer need not be aligned for a 32-bit store. The word
// is in the machine's own byte order.
void StoreU32(void* at, uint32_t v) {
    std::memcpy(at, &v, 4);
}

}  // namespace

VYStatus GetComponentPropertyInfo(JVTDecoGlobals*, ComponentPropertyClass propClass,
                                         ComponentPropertyID propID, ComponentValueType* type,
                                         ByteCount* size, UInt32* flags) {
    if (propClass != kClassAVC1) return kErrPropertyNotSupported;
    ComponentValueType t = 0;
    ByteCount n = 0;
    if (IsLongProperty(propID)) {
        t = kLong;
        n = 4;
    } else if (propID == FourCC("nclc")) {
        t = FourCC("exte");
        // Four bytes of type code and three 16-bit colour numbers, the layout GetComponentProperty
        // writes.
        n = 10;
    } else {
        return kErrPropertyNotSupported;
    }
    // Each output is optional; a caller passes null for what it does not want.
    if (type != nullptr) *type = t;
    if (size != nullptr) *size = n;
    if (flags != nullptr) *flags = 0x88;
    return kErrNone;
}

// Parses the configuration record anew on each call and answers from the overview the parser fills
// in; nothing is cached, and the globals are not used. The value buffer is both input and output:
// it brings in the record's address and is overwritten by the answer, so a caller must store the
// address again before each call.
VYStatus GetComponentProperty(JVTDecoGlobals*, ComponentPropertyClass propClass,
                                     ComponentPropertyID propID, ByteCount bufferSize, void* value,
                                     ByteCount* sizeUsed) {
    if (value == nullptr) return kErrParam;
    // The value's first word carries the record's address; bufferSize is the record's length.
    const uint8_t* record = nullptr;
    // Copied out before anything is written to value, since the result lands on the same bytes.
    std::memcpy(&record, value, sizeof record);
    if (record == nullptr || bufferSize == 0 || bufferSize > 0x7FFFFFFF) return kErrParam;
    // The parser writes out the parameter sets too. They serve as scratch space here and are freed
    // on every return path.
    auto sps = std::make_unique<uint8_t[]>(h264::kAVCSpsBufferBytes);
    auto pps = std::make_unique<uint8_t[]>(h264::kAVCPpsBufferBytes);
    uint32_t spsLengths[h264::kAVCMaxSps], ppsLengths[h264::kAVCMaxPps];
    int32_t lengthSize = 0, spsCount = 0, ppsCount = 0;
    h264::VideoOverview o{};
    if (int status = h264::JVTLibCompDecodeAVCDecoderConfigurationRecord(
            record, static_cast<int32_t>(std::min<ByteCount>(bufferSize, 0x7FFFFFFF)), &lengthSize, sps.get(),
            spsLengths, &spsCount, pps.get(), ppsLengths, &ppsCount, &o))
        return static_cast<VYStatus>(status);
    // Checked after the parse, so a bad record reports the parser's status even when the class is
    // unsupported too.
    if (propClass != kClassAVC1 && propClass != kClassH264) return kErrPropertyNotSupported;
    // The whole value is written over the caller's buffer, which must hold it (it holds at least the
    // record's address word).
    auto put32 = [&](uint32_t v) -> VYStatus {
        StoreU32(value, v);
        if (sizeUsed != nullptr) *sizeUsed = 4;
        return kErrNone;
    };
    switch (propID) {
        case FourCC("wdth"):
            // The size comes from the cropping edges and not from whole macroblocks: with a top of
            // 0 and a bottom of 1080, a picture coded as 1088 lines reports 1080.
            return put32(static_cast<uint32_t>(o.cropRight - o.cropLeft));
        case FourCC("hght"):
            return put32(static_cast<uint32_t>(o.cropBottom - o.cropTop));
        case FourCC("vfmt"):
            return put32(static_cast<uint32_t>(o.videoFormat));
        case FourCC("vdfr"):
            return put32(static_cast<uint32_t>(o.fullRange));
        case FourCC("clrp"):
            return put32(static_cast<uint32_t>(o.colourPrimaries));
        case FourCC("trnc"):
            return put32(static_cast<uint32_t>(o.transferCharacteristics));
        case FourCC("mtrc"):
            return put32(static_cast<uint32_t>(o.matrixCoefficients));
        case FourCC("pxar"):
            // The code as the stream has it. 'arwd' and 'arht' are likewise the raw pair; 'pasp'
            // is the property that resolves code and pair into one ratio.
            return put32(static_cast<uint32_t>(o.aspectRatioIdc));
        case FourCC("arwd"):
            return put32(static_cast<uint32_t>(o.sarWidth));
        case FourCC("arht"):
            return put32(static_cast<uint32_t>(o.sarHeight));
        case FourCC("pasp"): {
            // Codes 1 to 16 index the table, so 14 gives 4:3. Code 255 means the stream carries
            // its own pair. Any other code leaves 0:0, which is returned as a success, so callers
            // must be ready for a ratio of zero.
            Sar s{0, 0};
            if (o.aspectRatioIdc >= 1 && o.aspectRatioIdc <= 16)
                s = kAspect[o.aspectRatioIdc];
            else if (o.aspectRatioIdc == 255)
                s = {static_cast<uint32_t>(o.sarWidth), static_cast<uint32_t>(o.sarHeight)};
            auto* out = static_cast<uint8_t*>(value);
            StoreU32(out, s.h);
            StoreU32(out + 4, s.v);
            if (sizeUsed != nullptr) *sizeUsed = 8;
            return kErrNone;
        }
        case FourCC("nclc"): {
            // Without a colour description in the stream there is nothing to report, and the
            // caller gets an error in place of default numbers.
            if (!o.colourDescriptionPresent) return kErrNotAvailableYet;
            // Transfer codes 1 and 6 describe the same curve, and matrix codes 5 and 6 the same
            // coefficients, so each pair is folded into one number. A stream with 6, 6, 6 is
            // reported as primaries 6, transfer 1, matrix 6. The single properties 'trnc' and
            // 'mtrc' return the codes unfolded.
            const uint16_t transfer =
                static_cast<uint16_t>(o.transferCharacteristics == 6 ? 1 : o.transferCharacteristics);
            const uint16_t matrix =
                static_cast<uint16_t>(o.matrixCoefficients == 5 ? 6 : o.matrixCoefficients);
            const uint16_t primaries = static_cast<uint16_t>(o.colourPrimaries);
            const uint32_t type = FourCC("nclc");
            auto* out = static_cast<uint8_t*>(value);
            // Copied field by field to offsets 0, 4, 6 and 8, which keeps the value at 10 bytes; a
            // struct with a 32-bit member would normally be padded to 12.
            std::memcpy(out, &type, 4);
            std::memcpy(out + 4, &primaries, 2);
            std::memcpy(out + 6, &transfer, 2);
            std::memcpy(out + 8, &matrix, 2);
            if (sizeUsed != nullptr) *sizeUsed = 10;
            return kErrNone;
        }
        default:
            return kErrPropertyNotSupported;
    }
}

// The block starts zeroed, so new options have empty slice lists and usage 0. It comes from
// jvtNewPtrClear and has to go back through DisposeExtendedFrameOptions.
VYStatus NewExtendedFrameOptions(JVTDecoGlobals*, void** options) {
    if (options == nullptr) return kErrParam;
    *options = h264::jvtNewPtrClear(sizeof(H264ExtOptions));
    return *options != nullptr ? kErrNone : kErrMemFull;
}

VYStatus DisposeExtendedFrameOptions(JVTDecoGlobals*, void* options) {
    h264::jvtDisposePTR(options);
    return kErrNone;
}

// Copies the options byte for byte over an existing block, which must be a different one. This
// holds only while H264ExtOptions owns no separate memory; an owning pointer added to it would end
// up shared by both copies.
VYStatus CopyExtendedFrameOptions(JVTDecoGlobals*, void* source, void* destination) {
    if (source == nullptr || destination == nullptr) return kErrParam;
    std::memcpy(destination, source, sizeof(H264ExtOptions));
    return kErrNone;
}

// The answer depends on the id alone, so the options pointer is ignored. For the slice lists the
// size is the maximum, and a read may report fewer bytes.
VYStatus ExtendedFrameOptionsGetPropertyInfo(JVTDecoGlobals*, void*, OSType propClass, OSType propID,
                                                    OSType* type, ByteCount* size, UInt32* flags) {
    if (propClass != kClassH264) return kErrPropertyNotSupported;
    const ByteCount n = OptionSize(propID);
    if (n == 0) return kErrPropertyNotSupported;
    if (type != nullptr) *type = n == 4 ? FourCC("ui32") : FourCC("ui16");
    if (size != nullptr) *size = n;
    if (flags != nullptr) *flags = 10;
    return kErrNone;
}

VYStatus ExtendedFrameOptionsGetProperty(JVTDecoGlobals*, void* options, OSType propClass,
                                                OSType propID, ByteCount bufferSize, void* value,
                                                ByteCount* sizeUsed) {
    if (value == nullptr) return kErrParam;
    if (propClass != kClassH264) return kErrPropertyNotSupported;
    const ByteCount n = OptionSize(propID);
    if (n == 0) return kErrPropertyNotSupported;
    // A list needs room for its full 16 bytes, even if it currently holds fewer entries.
    if (bufferSize < n) return kErrInvalidChannelLayout;  // -2184: the value's size
    auto* o = static_cast<H264ExtOptions*>(options);
    ByteCount used = 0;
    // Null options are accepted when reading and leave value untouched, while
    // ExtendedFrameOptionsSetProperty refuses them.
    if (o == nullptr) {
        used = propID == FourCC("pstp") ? 4 : 0;
    } else {
        switch (propID) {
            case FourCC("fmbs"):
            case FourCC("fmss"): {
                const bool refreshed = propID == FourCC("fmbs");
                // The stored count is limited again here, so the copy stays inside the list
                // whatever the block contains.
                const int32_t count = std::clamp(refreshed ? o->nRefreshedSlices : o->nSkippedSlices, 0,
                                                 kMaxNumSlicesForTolvix);
                std::memcpy(value, refreshed ? o->firstMbInRefreshedSlices : o->firstMbInSkippedSlices,
                            2 * static_cast<size_t>(count));
                // The size used is how the caller learns the number of entries: three slices give
                // 6 bytes. No end mark is written.
                used = 2 * static_cast<ByteCount>(count);
                break;
            }
            case FourCC("usag"):
                StoreU32(value, o->usage), used = 4;
                break;
            case FourCC("pstp"):
                StoreU32(value, o->pstp), used = 4;
                break;
            case FourCC("hdcr"):
                StoreU32(value, o->hdcr), used = 4;
                break;
            default:
                break;
        }
    }
    if (sizeUsed != nullptr) *sizeUsed = used;
    return kErrNone;
}

VYStatus ExtendedFrameOptionsSetProperty(JVTDecoGlobals*, void* options, OSType propClass,
                                                OSType propID, ByteCount size, const void* value) {
    if (value == nullptr) return kErrParam;
    if (propClass != kClassH264) return kErrPropertyNotSupported;
    const ByteCount n = OptionSize(propID);
    if (n == 0) return kErrPropertyNotSupported;
    // A list may be shorter than its maximum, so only a larger size is refused here. The 4-byte
    // options are held to exactly 4 by the second check below.
    if (size > n) return kErrInvalidChannelLayout;
    auto* o = static_cast<H264ExtOptions*>(options);
    if (o == nullptr) return kErrParam;
    uint32_t word = 0;
    if (n == 4) {
        if (size < 4) return kErrInvalidChannelLayout;
        std::memcpy(&word, value, 4);
    }
    switch (propID) {
        case FourCC("fmbs"):
        case FourCC("fmss"): {
            // An odd last byte is dropped: 5 bytes store two entries. Size 0 empties the list,
            // though value must still not be null.
            const int32_t count = static_cast<int32_t>(size / 2);
            const bool refreshed = propID == FourCC("fmbs");
            std::memcpy(refreshed ? o->firstMbInRefreshedSlices : o->firstMbInSkippedSlices, value,
                        2 * static_cast<size_t>(count));
            (refreshed ? o->nRefreshedSlices : o->nSkippedSlices) = count;
            return kErrNone;
        }
        case FourCC("usag"):
            // Checked before the store, so a refused number leaves the previous usage in place.
            if (word > 3 && word != 100) return kErrParam;
            o->usage = word;
            return kErrNone;
        case FourCC("pstp"):
            // Sets both words, so the order of calls matters: 'pstp' 1 and then 'hdcr' 0 leaves 1
            // and 0, while the reverse order leaves both at 1.
            o->pstp = o->hdcr = word;
            return kErrNone;
        case FourCC("hdcr"):
            o->hdcr = word;
            return kErrNone;
        default:
            return kErrPropertyNotSupported;
    }
}

// Copies the slice lists of the library's current picture into the options attached to the frame.
// The statistics are optional extras: if the frame, its options or the picture is missing, the
// call does nothing, and it returns kErrNone in every case.
VYStatus report_frame_statistics(void*, const H264FrameRecord* frame, int32_t usage,
                              const h264::InstanceDecoStruct* library) {
    if (frame == nullptr || frame->frameOptions == nullptr || library == nullptr ||
        library->picture == nullptr)
        return kErrNone;
    uint32_t refreshed = h264::InstanceDeco__Get_nRefreshedSlices(library);
    uint32_t skipped = h264::InstanceDeco__Get_nSkippedSlices(library);
    // For these two usages a long list is cut to the limit, so the client still gets its first
    // entries. For other usages the length goes through whole, and the options refuse a list that
    // is too long.
    if (usage == 1 || usage == 3) {
        refreshed = std::min<uint32_t>(refreshed, kMaxNumSlicesForTolvix);
        skipped = std::min<uint32_t>(skipped, kMaxNumSlicesForTolvix);
    }
    const uint16_t* r = h264::InstanceDeco__Get_firstMbInRefreshedSlices(library);
    const uint16_t* s = h264::InstanceDeco__Get_firstMbInSkippedSlices(library);
    // The setter refuses a null value even at size 0, so an empty list still needs an address for
    // its count of 0 to be stored.
    static const uint16_t kNone[1] = {0};
    // A list longer than the options hold is refused by them (-2184); that is not the frame's failure.
    ICMDecompressionFrameOptionsSetProperty(frame->frameOptions, kClassH264, FourCC("fmbs"), 2 * refreshed,
                                            r != nullptr ? r : kNone);
    // Sent separately from the refreshed list, so a refusal of one does not hold back the other.
    ICMDecompressionFrameOptionsSetProperty(frame->frameOptions, kClassH264, FourCC("fmss"), 2 * skipped,
                                            s != nullptr ? s : kNone);
    return kErrNone;
}

}  // namespace jvt
