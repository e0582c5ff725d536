/*
 * Converts between an AVC decoder configuration record and separate parameter sets, and builds the
 * image descriptions that can carry such a record. The two decode entry points share Decode, which
 * walks the record once with a bounds check before each read. The two encode entry points share
 * Encode, which has Unframe strip or build the framing of each input before anything is written.
 * The alpha variants differ only in a flag handed to these shared bodies. The description helpers
 * work on handles and store their multi-byte fields big-endian.
 */
#include "codecs/h264/component/avc_config.h"

#include <cstring>
#include <vector>

#include "codecs/h264/bitstream/nal_writer.h"
#include "codecs/h264/bitstream/nalu_locate.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace h264 {

namespace {

constexpr int kErrRecordLimit = kErrFeatureUnsupported;  // -666

// A record beyond what the decoder holds: refused, and noted in words.
int Limit(const char* what) {
    VYNoteRefusal(kErrRecordLimit, "an AVC configuration record with %s is not supported", what);
    return kErrRecordLimit;
}

// Sets are packed back to back in each buffer, so set i starts at the sum of the lengths before
// it. Each count is stored only after its whole loop has succeeded: a failure among the picture
// parameter sets leaves *spsCount filled and *ppsCount at 0.
int Decode(const uint8_t* record, int32_t size, int32_t* lengthSize, uint8_t* spsBuffer, uint32_t* spsLengths,
           int32_t* spsCount, uint8_t* ppsBuffer, uint32_t* ppsLengths, int32_t* ppsCount,
           VideoOverview* overview, uint32_t* alphaPresent, bool alphaForm) {
    if (record == nullptr || lengthSize == nullptr || spsBuffer == nullptr || spsLengths == nullptr ||
        spsCount == nullptr || ppsBuffer == nullptr || ppsLengths == nullptr || ppsCount == nullptr)
        return kErrParam;
    *spsCount = *ppsCount = 0;
    if (size > kAVCRecordMaxBytes) return Limit("more than 1800 bytes");
    // The fixed part runs through the SPS count in byte 5, so six bytes must exist before
    // record[4] and record[5] are read. A negative size ends here too.
    if (size < 6) return kErrH264Invalid;
    *lengthSize = (record[4] & 3) + 1;
    // The count is the low five bits: 0xE1 & 31 gives 1. It can reach 31, more than spsLengths has
    // entries for, hence the check that follows.
    const int32_t nSps = record[5] & 31;
    if (nSps > kAVCMaxSps) return Limit("more than 16 sequence parameter sets");
    int32_t at = 6, spsUsed = 0;
    for (int32_t i = 0; i < nSps; ++i) {
        if (size - at < 2) return kErrH264Invalid;
        // The signed cast turns lengths of 0x8000 and up negative, and the next test refuses them
        // together with the oversized ones. That test precedes the bounds check, so a length of
        // 2000 in a 100-byte record reports the limit, not a truncated record.
        const int32_t length = static_cast<int16_t>(LoadBE16(record + at));
        if (length > kAVCMaxSpsBytes || length < 0)
            return Limit("a sequence parameter set of more than 300 bytes");
        at += 2;
        if (length > size - at) return kErrH264Invalid;
        // Tested with the raw length, because the copy puts the raw bytes in the buffer before
        // they are stripped in place.
        if (spsUsed + length > kAVCSpsBufferBytes)
            return Limit("more than 900 bytes of sequence parameter sets");
        std::memcpy(spsBuffer + spsUsed, record + at, static_cast<size_t>(length));
        spsLengths[i] = StripPreventionEmulationBytes(spsBuffer + spsUsed, static_cast<uint32_t>(length));
        // The two cursors part here: the buffer advances by the stripped length, the record by the
        // raw one. A 300-byte set that loses 3 bytes takes 297 in spsBuffer while at moves on by
        // 300.
        spsUsed += static_cast<int32_t>(spsLengths[i]);
        at += length;
    }
    *spsCount = nSps;
    int32_t nPps = 0, ppsUsed = 0;
    // A record that ends right after its sequence parameter sets is accepted, with no picture
    // parameter sets.
    if (at < size) {
        nPps = record[at++];
        if (nPps > kAVCMaxPps) return Limit("more than 32 picture parameter sets");
    }
    for (int32_t i = 0; i < nPps; ++i) {
        if (size - at < 2) return kErrH264Invalid;
        const int32_t length = static_cast<int16_t>(LoadBE16(record + at));
        if (length < 0)
            return alphaForm ? kErrCodecBadData : Limit("a picture parameter set of more than 1800 bytes");
        if (length > kAVCPpsBufferBytes) return Limit("a picture parameter set of more than 1800 bytes");
        at += 2;
        if (length > size - at) return kErrH264Invalid;
        if (ppsUsed + length > kAVCPpsBufferBytes)
            return Limit("more than 1800 bytes of picture parameter sets");
        std::memcpy(ppsBuffer + ppsUsed, record + at, static_cast<size_t>(length));
        ppsLengths[i] = StripPreventionEmulationBytes(ppsBuffer + ppsUsed, static_cast<uint32_t>(length));
        ppsUsed += static_cast<int32_t>(ppsLengths[i]);
        at += length;
    }
    *ppsCount = nPps;
    if (overview == nullptr) return 0;
    // An overview needs a sequence parameter set to read.
    if (nSps < 1 || spsLengths[0] == 0) return kErrH264Invalid;
    // Only the first set is parsed, and it lies at the start of spsBuffer. By now all sets and
    // counts are stored, so they stay filled even if the parser returns an error.
    if (alphaForm)
        return JVTLibGetVideoOverviewAndCheckIfAlphaPresent(spsBuffer, spsLengths[0], overview, alphaPresent);
    return JVTLibGetVideoOverview(spsBuffer, spsLengths[0], overview);
}

// The unit behind its framing: its first byte is the NAL header. Raw payloads (form 1) become a unit in
// scratch first.
bool Unframe(int32_t form, const uint8_t* in, int32_t length, std::vector<uint8_t>* scratch,
             const uint8_t** unit, int32_t* unitLength) {
    if (in == nullptr || length <= 0) return false;
    int32_t skip = 0;
    switch (form) {
        case 0:
            skip = 4;
            break;
        case 3:
            skip = 1;
            break;
        case 4:
            skip = 2;
            break;
        case 5:
            skip = 4;
            break;
        case 1: {
            // Emulation prevention adds at most one byte for every two of payload, so half as much
            // again, plus 8 for the start code and rounding, is enough: 10 bytes get 23.
            scratch->assign(static_cast<size_t>(length) * 3 / 2 + 8, 0);
            std::vector<uint8_t> copy(in, in + length);
            const unsigned n = BuildNALUnit(copy.data(), static_cast<unsigned>(length), scratch->data());
            // The built unit begins with a 4-byte start code; 4 or less means there is no unit
            // behind it.
            if (n <= 4) return false;
            *unit = scratch->data() + 4;
            *unitLength = static_cast<int32_t>(n) - 4;
            return true;
        }
        default:
            return false;
    }
    // At least the NAL header must remain. The length prefix itself is not read: the caller's
    // length decides where the unit ends.
    if (length <= skip) return false;
    *unit = in + skip;
    *unitLength = length - skip;
    return true;
}

int Encode(int32_t form, const uint8_t* sps, int32_t spsLength, const uint8_t* ext, int32_t extLength,
           const uint8_t* pps, int32_t ppsLength, int32_t layout, uint8_t* record, int32_t* recordLength,
           bool alpha) {
    if (record == nullptr || recordLength == nullptr) return kErrParam;
    // The low two bits hold the prefix size minus one, as Decode reads them: 0xFC gives 1, 0xFD
    // gives 2, 0xFF gives 4. The upper six bits are set.
    uint8_t byte4 = 0;
    switch (layout) {
        case 3:
            byte4 = 0xFC;
            break;
        case 4:
            byte4 = 0xFD;
            break;
        case 5:
            byte4 = 0xFF;
            break;
        default:
            return kErrH264Invalid;
    }
    // For raw payloads the unit pointers point into these vectors, so they must live until the
    // last copy below.
    std::vector<uint8_t> s1, s2, s3;
    const uint8_t *u1 = nullptr, *u2 = nullptr, *u3 = nullptr;
    int32_t n1 = 0, n2 = 0, n3 = 0;
    if (!Unframe(form, sps, spsLength, &s1, &u1, &n1) || !Unframe(form, pps, ppsLength, &s3, &u3, &n3))
        return kErrH264Invalid;
    if (alpha && !Unframe(form, ext, extLength, &s2, &u2, &n2)) return kErrH264Invalid;
    if (alpha ? (n1 > 256 || n2 > 256 || n3 > 256) : (n1 > 900 || n3 > 1800)) return kErrH264Invalid;
    // Bytes 1 to 3 of the SPS (profile, compatibility flags, level) are copied into the record
    // header, so the unit must reach that far.
    if (n1 < 4) return kErrH264Invalid;
    record[0] = 1;
    record[1] = u1[1];
    record[2] = u1[2];
    record[3] = u1[3];
    record[4] = byte4;
    record[5] = 0xE1;
    // The SPS and its extension go in as one set under one length, the extension directly behind
    // the SPS. Without alpha n2 stays 0.
    StoreBE16(record + 6, static_cast<uint16_t>(n1 + n2));
    std::memcpy(record + 8, u1, static_cast<size_t>(n1));
    if (n2 > 0) std::memcpy(record + 8 + n1, u2, static_cast<size_t>(n2));
    // The PPS count follows the SPS bytes. With n1 = 20, n2 = 0 and n3 = 5 it lands at offset 28,
    // the PPS length at 29 and its bytes at 31, for a total of 36.
    uint8_t* p = record + 8 + n1 + n2;
    p[0] = 1;
    StoreBE16(p + 1, static_cast<uint16_t>(n3));
    std::memcpy(p + 3, u3, static_cast<size_t>(n3));
    *recordLength = 11 + n1 + n2 + n3;
    return 0;
}

}  // namespace

int JVTLibCompDecodeAVCDecoderConfigurationRecord(const uint8_t* record, int32_t size, int32_t* lengthSize,
                                                  uint8_t* spsBuffer, uint32_t* spsLengths, int32_t* spsCount,
                                                  uint8_t* ppsBuffer, uint32_t* ppsLengths, int32_t* ppsCount,
                                                  VideoOverview* overview) {
    return Decode(record, size, lengthSize, spsBuffer, spsLengths, spsCount, ppsBuffer, ppsLengths, ppsCount,
                  overview, nullptr, false);
}

int JVTLibCompDecodeAVCDecoderConfigurationRecordAndCheckIfAlphaPresent(
    const uint8_t* record, int32_t size, int32_t* lengthSize, uint8_t* spsBuffer, uint32_t* spsLengths,
    int32_t* spsCount, uint8_t* ppsBuffer, uint32_t* ppsLengths, int32_t* ppsCount, VideoOverview* overview,
    uint32_t* alphaPresent) {
    // The alpha check is made while reading the overview, so here the overview is required, unlike
    // in the plain form.
    if (alphaPresent == nullptr || overview == nullptr) return kErrParam;
    *alphaPresent = 0;
    return Decode(record, size, lengthSize, spsBuffer, spsLengths, spsCount, ppsBuffer, ppsLengths, ppsCount,
                  overview, alphaPresent, true);
}

int JVTLibCompEncodeAVCDecoderConfigurationRecord(int32_t inputForm, const uint8_t* sps, int32_t spsLength,
                                                  const uint8_t* pps, int32_t ppsLength, int32_t sampleLayout,
                                                  uint8_t* record, int32_t* recordLength) {
    return Encode(inputForm, sps, spsLength, nullptr, 0, pps, ppsLength, sampleLayout, record, recordLength,
                  false);
}

int JVTLibCompEncodeAVCDecoderConfigurationRecordWhenAlphaIsPresent(
    int32_t inputForm, const uint8_t* sps, int32_t spsLength, const uint8_t* spsExtension,
    int32_t spsExtensionLength, const uint8_t* pps, int32_t ppsLength, int32_t sampleLayout, uint8_t* record,
    int32_t* recordLength) {
    return Encode(inputForm, sps, spsLength, spsExtension, spsExtensionLength, pps, ppsLength, sampleLayout,
                  record, recordLength, true);
}

VYStatus SetDataToImageDescExt(const uint8_t* bytes, int32_t size, OSType type, Boolean replace,
                            ImageDescriptionHandle description) {
    if (description == nullptr || size < 0 || (size > 0 && bytes == nullptr)) return kErrParam;
    if (replace) {
        Handle old = nullptr;
        if (GetImageDescriptionExtension(description, &old, type, 1) == kErrNone && old != nullptr) {
            // The size test comes first so that the comparison does not read past the old
            // extension. Only the first extension of the type is looked at.
            const bool same = size == 0 || (GetHandleSize(old) >= size &&
                                            std::memcmp(*old, bytes, static_cast<size_t>(size)) == 0);
            DisposeHandle(old);
            if (same) return kErrNone;
            if (VYStatus err = RemoveImageDescriptionExtension(description, type, 1)) return err;
        }
    }
    Handle h = NewHandle(size);
    if (h == nullptr) return MemErrorOr(kErrMemFull);
    if (size > 0) std::memcpy(*h, bytes, static_cast<size_t>(size));
    const VYStatus err = AddImageDescriptionExtension(description, h, type);
    // Our handle is disposed whether or not the add succeeded; err already holds the result.
    DisposeHandle(h);
    return err;
}

VYStatus MyCreateH264ImageDescription(OSType codecType, int16_t width, int16_t height,
                                   ImageDescriptionHandle description) {
    if (description == nullptr) return kErrParam;
    SetHandleSize(description, static_cast<int32_t>(kImageDescriptionFixedSize));
    if (VYStatus err = MemError()) return err;
    // Dereferenced only after the resize, which may move the block.
    auto* d = reinterpret_cast<uint8_t*>(*description);
    std::memset(d, 0, kImageDescriptionFixedSize);
    StoreBE32(d + kIDSize, static_cast<uint32_t>(kImageDescriptionFixedSize));
    StoreBE32(d + kIDCodecType, codecType);
    StoreBE16(d + kIDVersion, 1);
    StoreBE16(d + kIDRevisionLevel, 0);
    StoreBE32(d + kIDVendor, FourCC("brnk"));
    StoreBE32(d + kIDTemporalQuality, 512);
    StoreBE32(d + kIDSpatialQuality, 512);
    StoreBE16(d + kIDWidth, static_cast<uint16_t>(width));
    StoreBE16(d + kIDHeight, static_cast<uint16_t>(height));
    // 16.16 fixed point: 0x48 is 72, so 72 dots per inch both ways.
    StoreBE32(d + kIDHRes, 0x480000);
    StoreBE32(d + kIDVRes, 0x480000);
    static const char kName[] = "Imported H.264 Video";
    // A Pascal string: a length byte of 20, then the characters without the terminating zero.
    d[kIDName] = static_cast<uint8_t>(sizeof kName - 1);
    std::memcpy(d + kIDName + 1, kName, sizeof kName - 1);
    StoreBE16(d + kIDDepth, 24);
    StoreBE16(d + kIDClutID, static_cast<uint16_t>(-1));
    Handle gamma = NewHandle(4);
    if (gamma == nullptr) return MemErrorOr(kErrMemFull);
    // 16.16 fixed point again: 0x23333 / 65536 is about 2.2.
    StoreBE32(reinterpret_cast<uint8_t*>(*gamma), 0x23333);
    // Adding may resize the description, so d must not be used from here on.
    const VYStatus err = AddImageDescriptionExtension(description, gamma, FourCC("gama"));
    DisposeHandle(gamma);
    return err;
}

}  // namespace h264
