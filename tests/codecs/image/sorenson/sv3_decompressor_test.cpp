// The Sorenson Video 3 (SVQ3) decompressor over the kit double (tests/support/sorenson_kit_double.h; no
// Debian tool writes SVQ3): the sequence header from the 'SMI ' extension and the description's
// equivalence, Preflight's sizes and wanted formats, BeginBand's frame copy, catch-up and types, DrawBand's
// single decode per frame number and its converters, and the kit's errors. The system's adapter is checked
// for what needs no stream: its frame types from crafted slice headers, and that it opens.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/sorenson/sorenson_codec_info.h"
#include "codecs/image/sorenson/sv3_decompressor.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/icm/svq/sorenson_kit.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/support/sorenson_fixture.h"
#include "tests/support/sorenson_kit_double.h"

namespace {

using vistrel::test::Bytes;
using vistrel::test::sorenson::DirectDecoder;
using vistrel::test::sorenson::KitDouble;
using vistrel::test::sorenson::ScopedSorensonKitDouble;

// A description of `width` x `height` with an 'SMI ' extension holding `header` (none when empty).
Bytes Description(int16_t width, int16_t height, const Bytes& header, bool withExtension = true) {
    // The fields make a plain SVQ3 description. The resolutions are 16.16 fixed point, so 72 << 16
    // is 72 dots per inch both ways.
    ImageDescriptionFields f{};
    f.cType = kSVQ3CodecType;
    f.width = width;
    f.height = height;
    f.hRes = f.vRes = 72 << 16;
    f.depth = 24;
    f.clutID = -1;
    ImageDescriptionHandle d = nullptr;
    EXPECT_EQ(NewImageDescription(f, &d), kErrNone);
    if (withExtension) {
        // The extension is a four-byte tag, a big-endian count and then the header, so the eight
        // bytes of kHeader make a 16-byte handle.
        Handle ext = NewHandle(static_cast<Size>(8 + header.size()));
        auto* p = reinterpret_cast<uint8_t*>(*ext);
        StoreBE32(p, FourCC("SEQH"));
        StoreBE32(p + 4, static_cast<uint32_t>(header.size()));
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes; the extension then holds just the tag and a count of 0.
        if (!header.empty()) std::memcpy(p + 8, header.data(), header.size());
        EXPECT_EQ(AddImageDescriptionExtension(d, ext, FourCC("SMI ")), kErrNone);
        DisposeHandle(ext);
    }
    // The handle's bytes are copied into a vector, so a test can patch fields in them, as the
    // count and data size are patched below, and has no handle to dispose.
    Bytes out(reinterpret_cast<uint8_t*>(*d), reinterpret_cast<uint8_t*>(*d) + GetHandleSize(d));
    DisposeHandle(d);
    return out;
}

// Eight different bytes, so a header that arrives shifted, cut short or reordered cannot compare
// equal.
const Bytes kHeader{1, 2, 3, 4, 5, 6, 7, 8};

// Swaps the description under an open decoder without running Preflight; the caller does that
// next. The parameter block keeps its own copy of the handle, so it has to be pointed at the new
// one or it would still name the disposed one.
void UseDescription(DirectDecoder& d, const Bytes& bytes) {
    DisposeHandle(d.desc);
    d.desc = NewHandle(static_cast<Size>(bytes.size()));
    std::memcpy(*d.desc, bytes.data(), bytes.size());
    d.p.imageDescription = d.desc;
}

// Reads the list up to its zero terminator; a list that starts with zero gives an empty vector.
// The handle is dereferenced unchecked, so Preflight has to come first.
std::vector<OSType> Wanted(const DirectDecoder& d) {
    std::vector<OSType> out;
    for (const OSType* f = *d.p.wantedDestinationPixelTypes; *f != 0; ++f)
        out.push_back(*f);
    return out;
}

TEST(SorensonSVQ3Decompressor, SmallAnswersAndOpenWithoutADecoder) {
    ScopedSorensonKitDouble kit;
    {
        // The inner scope closes the decoder before the double's live objects are counted; counted
        // inside it, they would still include the decoder's own.
        DirectDecoder d(kSVQ3CodecType, Description(64, 48, kHeader));
        ASSERT_NE(d.ci, nullptr);
        EXPECT_EQ(CallComponentVersion(d.ci), static_cast<VYStatus>(kSV3DecoVersion));
        for (SInt16 s : {-1, -2, -3, -4, 0, 7, 8, 0x10, 0x200, 0x206})
            EXPECT_EQ(CallComponentCanDo(d.ci, s), 1) << s;
        for (SInt16 s : {-5, -6, -8, 1, 4, 0x100})
            EXPECT_EQ(CallComponentCanDo(d.ci, s), 0) << s;
        CodecInfo info{};
        EXPECT_EQ(ImageCodecGetCodecInfo(d.ci, &info), kErrNone);
        EXPECT_EQ(std::memcmp(info.bytes, kSVQ3DecompressorInfo.data(), sizeof info.bytes), 0);
        Bytes frame(20, 0);
        int32_t size = 0;
        EXPECT_EQ(ImageCodecGetCompressedImageSize(d.ci, d.desc, reinterpret_cast<Ptr>(frame.data()), 20, nullptr,
                                                   &size),
                  kErrNone);
        EXPECT_EQ(size, 20) << "the buffer's size";
        // The same call with no bytes in the buffer: a size of 0 is reported as bad data, not as
        // an empty frame.
        EXPECT_EQ(ImageCodecGetCompressedImageSize(d.ci, d.desc, reinterpret_cast<Ptr>(frame.data()), 0, nullptr,
                                                   &size),
                  kErrCodecBadData);
    }
    EXPECT_EQ(KitDouble().liveObjects, 0) << "Close releases the decoder, frame buffer and converter";
    // Set only after the first decoder has closed, so it affects the second open alone: the kit
    // yields no decoder, the open fails and the instance stays null.
    KitDouble().makeDecompressor = false;
    ComponentInstance ci = nullptr;
    EXPECT_EQ(OpenADefaultComponent(kImageDecompressorComponentType, kSVQ3CodecType, &ci),
              kErrCodecUnsupportedSampling);
    EXPECT_EQ(ci, nullptr);
}

TEST(SorensonSVQ3Decompressor, PreflightSizesAndWantedFormats) {
    struct Case {
        const char* name;
        int16_t w, h;
        bool extension;
        int32_t packed;
        // Goes with the list below it: 0 where 4:2:2 formats are offered, 32 where the list is
        // empty and the decompressor asks for 32-bit pixels.
        int16_t wantedSize;
        std::vector<OSType> wanted;
    } const cases[] = {
        {"4:2:2 with a header", 64, 48, true, 1, 0, {FourCC("yuvs"), FourCC("yuvu")}},
        {"no 'SMI ' extension", 64, 48, false, 1, 32, {}},
        {"frames the kit cannot pack", 64, 48, true, 0, 32, {}},
        {"321 x 241", 321, 241, true, 1, 0, {FourCC("yuvs"), FourCC("yuvu")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSorensonKitDouble kit;
        // The double has to be set before Preflight, which turns its answer into the wanted
        // formats.
        KitDouble().packedAllowed = c.packed;
        DirectDecoder d(kSVQ3CodecType, Description(c.w, c.h, kHeader, c.extension));
        ASSERT_EQ(d.Preflight(), kErrNone);
        EXPECT_EQ(d.caps.wantedPixelSize, c.wantedSize);
        EXPECT_EQ(Wanted(d), c.wanted);
        // The width is extended to a multiple of 8: 321 gives 328 / 8 * 8 - 321 = 7, and 64 gives
        // 0.
        EXPECT_EQ(d.caps.extendWidth, (c.w + 7) / 8 * 8 - c.w);
        // The height is extended only to an even number: 241 needs one more row, 48 none.
        EXPECT_EQ(d.caps.extendHeight, c.h & 1);
        // The smallest band is the image's full height, so a frame is drawn as one band.
        EXPECT_EQ(d.caps.bandMin, c.h);
        EXPECT_EQ(d.caps.bandInc, 1);
        // The header reaches the kit once when there is an extension and not at all without one,
        // yet the stream is begun in both cases.
        EXPECT_EQ(KitDouble().sequenceHeaders.size(), c.extension ? 1u : 0u);
        if (c.extension) {
            EXPECT_EQ(KitDouble().sequenceHeaders[0], kHeader);
        }
        EXPECT_EQ(KitDouble().begins, 1);
    }
}

TEST(SorensonSVQ3Decompressor, HeadersThatDifferInOneByteAreNotEquivalent) {
    ScopedSorensonKitDouble kit;
    DirectDecoder d(kSVQ3CodecType, Description(64, 48, kHeader));
    ASSERT_EQ(d.Preflight(), kErrNone);
    Bytes other = kHeader;
    // Flips the lowest bit of one byte, 6 to 7, leaving the length alone, so only a comparison of
    // the contents can tell the headers apart.
    other[5] ^= 1;
    struct Case {
        const char* name;
        Bytes description;
        bool equivalent;
    } const cases[] = {
        {"the same header", Description(64, 48, kHeader), true},
        {"one byte apart", Description(64, 48, other), false},
        {"a header one byte longer", Description(64, 48, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}), false},
        {"no header", Description(64, 48, {}, false), false},
        {"another height", Description(64, 50, kHeader), false},
    };
    for (const Case& c : cases) {
        Handle h = NewHandle(static_cast<Size>(c.description.size()));
        std::memcpy(*h, c.description.data(), c.description.size());
        // Starts as the opposite of the expected answer, so a call that returns kErrNone without
        // writing it fails the check.
        Boolean eq = !c.equivalent;
        EXPECT_EQ(ImageCodecIsImageDescriptionEquivalent(d.ci, h, &eq), kErrNone);
        EXPECT_EQ(static_cast<bool>(eq), c.equivalent) << c.name;
        DisposeHandle(h);
    }
    // Preflight feeds the new header to the decoder, which stays open at the same size.
    UseDescription(d, Description(64, 48, other));
    ASSERT_EQ(d.Preflight(), kErrNone);
    // The count includes the header from the first Preflight, so the changed one is at index 1.
    ASSERT_EQ(KitDouble().sequenceHeaders.size(), 2u);
    EXPECT_EQ(KitDouble().sequenceHeaders[1], other);
    EXPECT_EQ(KitDouble().begins, 1);
    // A size change closes the stream and opens it again.
    UseDescription(d, Description(80, 48, other));
    ASSERT_EQ(d.Preflight(), kErrNone);
    // One end and two begins: the old stream is closed once, and the new one is left open.
    EXPECT_EQ(KitDouble().ends, 1);
    EXPECT_EQ(KitDouble().begins, 2);
}

// A header whose count runs past its extension is no header.
TEST(SorensonSVQ3Decompressor, AHeaderCountPastTheExtensionIsIgnored) {
    ScopedSorensonKitDouble kit;
    Bytes desc = Description(64, 48, kHeader);
    // The extension atom's count field: 'SEQH' then the count, in the bytes after the 86-byte description.
    const auto at = std::search(desc.begin(), desc.end(), std::begin("SEQH"), std::begin("SEQH") + 4);
    // The store below writes through this iterator, so the search has to have succeeded.
    ASSERT_NE(at, desc.end());
    // The count is positive even as a signed 32-bit number, so a sign test would let it through,
    // but only eight bytes follow it. Adding as little as 16 to it would overflow a signed 32-bit
    // sum.
    StoreBE32(&*(at + 4), 0x7FFFFFF0);
    DirectDecoder d(kSVQ3CodecType, desc);
    ASSERT_EQ(d.Preflight(), kErrNone);
    // The outcome matches a description with no extension: no header is handed over and 32-bit
    // pixels are wanted, while Preflight still succeeds.
    EXPECT_TRUE(KitDouble().sequenceHeaders.empty());
    EXPECT_EQ(d.caps.wantedPixelSize, 32);
}

TEST(SorensonSVQ3Decompressor, FrameTypesCatchUpAndOneDecodePerFrameNumber) {
    ScopedSorensonKitDouble kit;
    // The last argument leaves the extension out, so kHeader goes unused and the decoder runs
    // without a sequence header.
    DirectDecoder d(kSVQ3CodecType, Description(16, 8, kHeader, false));
    ASSERT_EQ(d.Preflight(), kErrNone);
    struct Case {
        // The double takes the frame's first byte as its type: 0 is a key frame, 1 a difference
        // frame, 2 and 3 both droppable.
        uint8_t type;
        int32_t frameNumber;
        int32_t conditions;
        uint8_t frameType;
        bool decodes;
        bool draws;
    } const cases[] = {
        {0, 1, 0, kCodecFrameTypeKey, true, true},
        {1, 2, 0, kCodecFrameTypeDifference, true, true},
        {1, 2, 0, kCodecFrameTypeDifference, false, true},  // the same difference frame drawn again
        {2, 3, 0x4000, kCodecFrameTypeDroppableDifference, true, false},  // catch-up: decoded, not drawn
        {3, 4, 0, kCodecFrameTypeDroppableDifference, true, true},
        {0, 4, 0, kCodecFrameTypeKey, true, true},  // a key frame is decoded again
    };
    // The double's decoded frames pile up over the whole table while its calls are cleared for
    // each row, so this runs 1, 2, 2, 3, 4, 5. The rows depend on their order: each one's decoding
    // turns on the frame number left by the one before.
    size_t decoded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frameNumber << " type " << int(c.type));
        KitDouble().calls.clear();
        // Cleared so that pixels left from the previous row cannot pass for a new draw; the
        // catch-up row has to leave them at zero.
        std::fill(d.dest.begin(), d.dest.end(), 0);
        // The 0x40 in the last byte is the value that turns up in dest[1] once the frame has been
        // converted.
        Bytes frame{c.type, 0, 0, 0x40};
        d.p.frameNumber = c.frameNumber;
        ASSERT_EQ(d.Begin(&frame, c.conditions), kErrNone);
        EXPECT_EQ(d.band.frameType, c.frameType);
        // Draw succeeds on the catch-up row too; that nothing was drawn shows only in the
        // converter calls and the untouched destination.
        ASSERT_EQ(d.Draw(), kErrNone);
        d.End(kErrNone);
        if (c.decodes) ++decoded;
        EXPECT_EQ(KitDouble().decodedFrames.size(), decoded);
        EXPECT_EQ(KitDouble().calls.size(), c.draws ? 1u : 0u);
        EXPECT_EQ(d.dest[1], c.draws ? 0x40 : 0);
    }
}

TEST(SorensonSVQ3Decompressor, DestinationFormatsAndAlpha) {
    struct Case {
        const char* name;
        OSType format;
        int16_t pixelSize;
        int32_t kitPixelSize;
        uint8_t alpha;
        // The status of Draw, not of Begin: a destination that cannot be served is accepted until
        // its band is drawn.
        VYStatus status;
        const char* converter;
    } const cases[] = {
        {"32-bit", 32, 32, 1, 0, kErrNone, "ConvertY420ToRGB32"},
        {"32-bit with alpha", 32, 32, 1, 1, kErrNone, "ConvertYUVToRGBA"},
        {"'yuvs'", FourCC("yuvs"), 16, 1, 0, kErrNone, "ConvertByteY420ToYUY2"},
        {"'yuvu'", FourCC("yuvu"), 16, 1, 0, kErrNone, "ConvertByteY420ToYUY2"},
        {"'yuvs' from 16-bit samples", FourCC("yuvs"), 16, 2, 0, kErrCodecUnsupportedSampling, nullptr},
        {"16-bit", 16, 16, 1, 0, kErrCodecUnsupportedSampling, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSorensonKitDouble kit;
        KitDouble().pixelSize = c.kitPixelSize;
        // Neither side is aligned: the extended size would be 24 x 12, so the 21 and 11 checked
        // below tell the image's own size from the extended one.
        DirectDecoder d(kSVQ3CodecType, Description(21, 11, kHeader));
        d.p.dstPixMap.pixelFormat = c.format;
        d.p.dstPixMap.pixelSize = c.pixelSize;
        ASSERT_EQ(d.Preflight(), kErrNone);
        // The third byte tells the double whether the decoded frame carries alpha.
        Bytes frame{0, 0, c.alpha, 0x40};
        ASSERT_EQ(d.Begin(&frame), kErrNone);
        EXPECT_EQ(d.Draw(), c.status);
        d.End(kErrNone);
        if (c.converter == nullptr) {
            EXPECT_TRUE(KitDouble().calls.empty());
            continue;
        }
        ASSERT_EQ(KitDouble().calls.size(), 1u);
        EXPECT_EQ(KitDouble().calls[0], c.converter);
        // The image's own size: the destination has no room for the extension.
        EXPECT_EQ(KitDouble().convertWidth, 21);
        EXPECT_EQ(KitDouble().convertHeight, 11);
        // Both 4:2:2 formats go through one converter, so the format passed to it is all that
        // tells 'yuvs' from 'yuvu'.
        if (c.format != 32) {
            EXPECT_EQ(KitDouble().convertFormat, c.format);
        }
        if (c.alpha) {
            // Drawn again without a decode: without alpha.
            KitDouble().calls.clear();
            ASSERT_EQ(d.Begin(&frame), kErrNone);
            // Begin has just typed the frame as a key frame, which would be decoded again.
            // Changing the type after Begin, with the frame number unchanged, makes Draw reuse the
            // picture it already has.
            d.band.frameType = kCodecFrameTypeDifference;
            ASSERT_EQ(d.Draw(), kErrNone);
            ASSERT_EQ(KitDouble().calls.size(), 1u);
            EXPECT_EQ(KitDouble().calls[0], "ConvertY420ToRGB32");
        }
    }
}

// A data-loading callback and its state. The struct travels through the refCon as a bare pointer,
// so it has to outlive the Begin that calls it.
struct Loader {
    const uint8_t* data;
    int calls = 0;
    int refuseAt = 0;  // 0: never
    static VYStatus Load(Ptr* at, int32_t, RefConType refCon) {
        auto* l = reinterpret_cast<Loader*>(refCon);
        // Calls are counted from 1 before the comparison, so a refuseAt of 0 never matches, and a
        // refused call is counted too: refusing at 2 leaves calls at 2.
        if (++l->calls == l->refuseAt) return kErrCodecAborted;
        // Only the first call moves the pointer, from the short buffer to the start of the whole
        // frame. Later calls leave it alone, so the decompressor has to advance through the frame
        // itself.
        if (l->calls == 1) *at = reinterpret_cast<Ptr>(const_cast<uint8_t*>(l->data));
        return kErrNone;
    }
};

TEST(SorensonSVQ3Decompressor, FramesLoadedInPiecesOfThirtyTwoKilobytes) {
    struct Case {
        const char* name;
        int refuseAt;
        VYStatus begin;
        int calls;
    } const cases[] = {
        {"all three pieces", 0, kErrNone, 3},
        {"the second piece refused", 2, kErrCodecAborted, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSorensonKitDouble kit;
        Bytes desc = Description(16, 8, kHeader, false);
        // The frame's size comes from the description: 70000 bytes load as 32768 + 32768 + 4464,
        // hence three calls, though the buffer passed to Begin holds only 100.
        StoreBE32(desc.data() + kIDDataSize, 70000);
        DirectDecoder d(kSVQ3CodecType, desc);
        ASSERT_EQ(d.Preflight(), kErrNone);
        Bytes whole(70000);
        for (size_t i = 0; i < whole.size(); ++i)
            whole[i] = static_cast<uint8_t>(i * 7);
        whole[0] = 0;  // a key frame of the double's
        // The double takes its decode result from this byte, and the pattern would have left a 7
        // there instead of 0, which means success.
        whole[1] = 0;
        whole[3] = 0x40;
        Loader loader{whole.data()};
        loader.refuseAt = c.refuseAt;
        Bytes first(whole.begin(), whole.begin() + 100);  // what the buffer holds
        d.p.dataProcRecord = ICMDataProcRecord{Loader::Load, reinterpret_cast<RefConType>(&loader)};
        EXPECT_EQ(d.Begin(&first), c.begin);
        EXPECT_EQ(loader.calls, c.calls);
        // The record's storage belongs to the fixture, so it can still be read after End to see
        // that the copy is gone.
        const auto* rec = reinterpret_cast<const SV3DecoBandRecord*>(d.record.data());
        if (c.begin != kErrNone) {
            EXPECT_EQ(rec->frameCopy, nullptr) << "a partial copy is not kept for drawing";
            continue;
        }
        ASSERT_NE(rec->frameCopy, nullptr);
        EXPECT_EQ(std::memcmp(rec->frameCopy, whole.data(), whole.size()), 0);
        EXPECT_EQ(d.Draw(), kErrNone);
        d.End(kErrNone);
        EXPECT_EQ(rec->frameCopy, nullptr) << "EndBand frees the copy";
    }
}

TEST(SorensonSVQ3Decompressor, KitErrorsBecomeHostStatuses) {
    struct Case {
        const char* name;
        // Set on the double itself, whereas the decode result travels in the frame's second byte.
        // From either source, 6 becomes kErrCodecBadData and the other failures, 3 and 9, become
        // kErrParam.
        int32_t typeResult;
        uint8_t decodeResult;
        VYStatus begin, draw;
    } const cases[] = {
        {"bad data while typing", 6, 0, kErrCodecBadData, kErrNone},
        {"another failure while typing", 3, 0, kErrParam, kErrNone},
        {"bad data while decoding", 0, 6, kErrNone, kErrCodecBadData},
        {"another failure while decoding", 0, 9, kErrNone, kErrParam},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedSorensonKitDouble kit;
        KitDouble().frameTypeResult = c.typeResult;
        DirectDecoder d(kSVQ3CodecType, Description(16, 8, kHeader));
        ASSERT_EQ(d.Preflight(), kErrNone);
        Bytes frame{0, c.decodeResult, 0, 0};
        // Typing happens in Begin and decoding waits for Draw, so each failure shows up in its own
        // call; a bad frame can pass Begin.
        ASSERT_EQ(d.Begin(&frame), c.begin);
        if (c.begin == kErrNone) {
            EXPECT_EQ(d.Draw(), c.draw);
        }
        d.End(kErrNone);
    }
}

// The system's adapter reads the frame type from the slice header alone: the header byte (bits 5-6 the
// size of the slice length), the length, then the slice, whose leading bits are the slice type as an
// interleaved exponential-Golomb number (0 P, 1 B, 2 I).
TEST(SorensonSVQ3Adapter, FrameTypesFromTheSliceHeader) {
    // No double is installed here, so this is the system's own decoder.
    CIADecompress_c* decoder = CreateDecompressor();
    ASSERT_NE(decoder, nullptr) << "the system's svq3 decoder";
    // In the first row, 0x21 has 1 in bits 5-6, so one length byte follows; it says 4, and the
    // slice fills the rest of the six-byte frame. 0x80 starts with '1', the number 0. 0x20 starts
    // with '001': one data bit, 0, giving 2 - 1 = 1. 0x60 starts with '011', giving 3 - 1 = 2.
    struct Case {
        Bytes frame;
        int32_t result, type;
    } const cases[] = {
        {{0x21, 0x04, 0x80, 0, 0, 0}, 0, 1},     // '1': P, a difference frame
        {{0x21, 0x04, 0x20, 0, 0, 0}, 0, 2},     // '001': B, droppable
        {{0x21, 0x04, 0x60, 0, 0, 0}, 0, 0},     // '011': I, a key frame
        {{0x22, 0x04, 0x80, 0, 0, 0}, 0, 1},     // the second form of header
        {{0x00, 0x04, 0x80, 0, 0, 0}, 6, -1},    // no slice header
        {{0x21, 0x40, 0x80, 0, 0, 0}, 6, -1},    // a slice longer than the frame
        {{0x21}, 6, -1},
        {{0x21, 0x04, 0x00, 0x00, 0, 0}, 6, -1},  // a number past the slice types
    };
    for (const Case& c : cases) {
        // Reset for each row so that no type carries over from the last; after a failure only the
        // result is checked.
        int32_t type = -1;
        EXPECT_EQ(decoder->GetFrameType(c.frame.data(), static_cast<int32_t>(c.frame.size()), &type), c.result);
        if (c.result == 0) {
            EXPECT_EQ(type, c.type);
        }
    }
    DestroyDecompressor(decoder);
    EXPECT_EQ(CreateCompressor(), nullptr) << "the system's library has no SVQ3 encoder";
}

}  // namespace
