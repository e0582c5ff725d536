// What the DV decompressor's tests share: frames drawn through a decompression sequence into a world of
// one of the formats, and an instance driven by hand through its band calls (as the image codec base
// drives it) into memory of the test's own, with its record at hand.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/dv/dv_decompressor_routines.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "tests/codecs/image/dv/dv_test_support.h"

namespace dvtest {

// A format other than the two named here counts as 2 bytes per pixel. Row sizes and the pixel size
// in this header depend on it, so a format of another width needs its own case.
inline int BytesPerPixel(OSType format) { return format == kDVv408Format || format == kDVr408Format ? 4 : 2; }

// The caller owns the returned handle and has to dispose of it. A failure is recorded as a test
// failure without stopping the test, and the handle may then be null.
inline ImageDescriptionHandle Description(OSType subtype, int height, int depth = 24, int width = 720) {
    ImageDescriptionFields f{};
    f.cType = subtype;
    f.width = static_cast<int16_t>(width);
    f.height = static_cast<int16_t>(height);
    // Resolutions are 16.16 fixed point, so this is 72 dots per inch.
    f.hRes = f.vRes = 72 << 16;
    f.depth = static_cast<int16_t>(depth);
    f.clutID = -1;
    f.version = 2;
    ImageDescriptionHandle desc = nullptr;
    EXPECT_EQ(kErrNone, NewImageDescription(f, &desc));
    return desc;
}

// Every whole frame of `stream` drawn through one sequence into a `width` x `height` world of `format`
// (the picture scaled from the frame's size onto it), each picture packed; `flags` are the sequence's
// request bits. *status: the first failure.
struct SequenceRun {
    // One copy of the world's memory per frame drawn, with no padding between rows. After a
    // failure it holds the frames drawn before it.
    std::vector<std::vector<UInt8>> pictures;
    VYStatus status = kErrNone;
    UInt8 deinterlaced = 0;  // the sequence's 'dein' answer
};
// A nonzero `dataBytes` changes how much of a frame is passed on, while the stream still advances
// by `frameBytes`; this is how a test feeds cut-off frames.
inline SequenceRun SequenceDecode(OSType subtype, int frameHeight, const std::vector<UInt8>& stream, size_t frameBytes,
                                  OSType format, CodecQ accuracy, int width, int height, int32_t flags = 0,
                                  size_t dataBytes = 0) {
    SequenceRun run;
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(width) * BytesPerPixel(format);
    std::vector<UInt8> pixels(static_cast<size_t>(rowBytes) * height, 0);
    const Rect bounds{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    GWorldPtr world = nullptr;
    // The world draws straight into `pixels` and does not own it, so the vector has to stay in
    // place and unresized until the world is disposed of. Nothing else has been created if this
    // fails, so the early return leaves nothing behind.
    if ((run.status = VYNewGWorldFromPtr(&world, format, &bounds, nullptr, nullptr, 0,
                                         reinterpret_cast<Ptr>(pixels.data()), static_cast<int32_t>(rowBytes))))
        return run;
    ImageDescriptionHandle desc = Description(subtype, frameHeight);
    MatrixRecord m;
    SetIdentityMatrix(&m);
    const bool scaled = width != 720 || height != frameHeight;
    // The factors are 16.16: 360 of 720 pixels gives 0x8000, a half. Widening to 64 bits first
    // keeps the shift from overflowing an int.
    if (scaled) ScaleMatrix(&m, static_cast<Fixed>((int64_t{width} << 16) / 720),
                            static_cast<Fixed>((int64_t{height} << 16) / frameHeight), 0, 0);
    ImageSequence seq = 0;
    const size_t size = dataBytes ? dataBytes : frameBytes;
    run.status = DecompressSequenceBeginS(&seq, desc, nullptr, 0, world, nullptr, nullptr, scaled ? &m : nullptr,
                                          kSrcCopyMode, nullptr, 0, accuracy, nullptr);
    // The mask confines the change to the single-field and deinterlace bits. With no flags
    // requested the call is skipped and the sequence keeps its defaults.
    if (run.status == kErrNone && flags)
        run.status = SetDSequenceFlags(seq, flags, kDSequenceSingleField | kDSequenceDeinterlace);
    // A tail shorter than `size` is not drawn, and the first error ends the loop with its status
    // kept.
    for (size_t off = 0; run.status == kErrNone && off + size <= stream.size(); off += frameBytes) {
        // The frame gets a buffer of exactly `size` bytes, so data from the next frame does not
        // follow a shortened one.
        std::vector<UInt8> frame(stream.begin() + off, stream.begin() + off + size);
        run.status = DecompressSequenceFrameS(seq, reinterpret_cast<Ptr>(frame.data()), static_cast<int32_t>(size),
                                              0, nullptr, nullptr);
        // The next frame is drawn over the same memory, so the picture is copied now.
        if (run.status == kErrNone) run.pictures.push_back(pixels);
    }
    // The answer has to be fetched before the sequence ends. These steps also run after a failure,
    // and the checks on `seq` cover a sequence that was never opened.
    if (seq) ICMSequenceGetInfo(seq, FourCC("dein"), &run.deinterlaced);
    if (seq) CDSequenceEnd(seq);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeGWorld(world);
    return run;
}

// One instance driven by hand: Preflight once, then BeginBand, DrawBand and EndBand per frame.
class DirectDecoder {
  public:
    explicit DirectDecoder(OSType subtype) : subtype_(subtype) {
        EXPECT_EQ(kErrNone, OpenADefaultComponent(kImageDecompressorComponentType, subtype, &ci_));
        // The record is the component's own storage, borrowed rather than owned: it is valid until
        // the destructor closes the instance, and null if the open failed.
        g_ = ci_ ? static_cast<DVCDecompressorGlobals*>(GetComponentInstanceStorage(ci_)) : nullptr;
    }
    ~DirectDecoder() {
        if (desc_) DisposeHandle(reinterpret_cast<Handle>(desc_));
        CloseComponent(ci_);
    }
    // The object owns a component instance and a description handle, and a copy would release both
    // twice.
    DirectDecoder(const DirectDecoder&) = delete;
    DirectDecoder& operator=(const DirectDecoder&) = delete;

    ComponentInstance Instance() const { return ci_; }
    DVCDecompressorGlobals* Record() const { return g_; }
    // A test may change fields between Preflight and Frame. Preflight clears the whole structure,
    // so changes made before it are lost.
    CodecDecompressParams& Params() { return p_; }
    CodecCapabilities& Caps() { return caps_; }

    VYStatus Preflight(CodecQ accuracy, bool singleField = false, bool deinterlace = false, int height = -1,
                       int depth = 24, int width = 720) {
        // A negative height stands for the system's full frame: 576 lines for a 625-line subtype
        // and 480 otherwise.
        if (height < 0) height = (DVSystemForSubtype(subtype_).flags & kDV625) ? 576 : 480;
        // Preflight may be called again on the same instance, so the previous description is
        // released before it is replaced.
        if (desc_) DisposeHandle(reinterpret_cast<Handle>(desc_));
        desc_ = Description(subtype_, height, depth, width);
        p_ = CodecDecompressParams{};
        caps_ = CodecCapabilities{};
        p_.imageDescription = desc_;
        p_.capabilities = &caps_;
        p_.accuracy = accuracy;
        p_.singleFieldRequested = singleField;
        p_.deinterlaceRequested = deinterlace;
        // Makes the next Frame call announce a new destination and a first frame, even if this
        // instance has drawn before.
        first_ = true;
        return ImageCodecPreflight(ci_, &p_);
    }
    // One frame of `size` bytes into dest (a `width` x `height` destination of `format`).
    VYStatus Frame(const UInt8* frame, int32_t size, OSType format, UInt8* dest, ptrdiff_t rowBytes, int width,
                   int height, BaseCodecBandRecord* keep = nullptr) {
        p_.data = reinterpret_cast<Ptr>(const_cast<UInt8*>(frame));
        p_.bufferSize = size;
        // The two conditions are raised for the first frame after a Preflight; later frames pass
        // 0, so the destination should keep its layout until the next Preflight.
        p_.conditionFlags = first_ ? (kCodecConditionNewDestination | kCodecConditionFirstFrame) : 0;
        first_ = false;
        p_.dstPixMap.pixelFormat = format;
        p_.dstPixMap.pixelSize = static_cast<int16_t>(8 * BytesPerPixel(format));
        p_.dstRect = Rect{0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        BaseCodecBandRecord band{};
        // This record lives for one call, so in the band copied to `keep` the `frameStorage`
        // pointer must not be followed after the return.
        DVBandRecord record{};
        band.frameStorage = &record;
        band.baseAddr = reinterpret_cast<Ptr>(dest);
        band.rowBytes = static_cast<int32_t>(rowBytes);
        band.codecData = p_.data;
        // An error in BeginBand or DrawBand returns at once: EndBand is not called and `keep` is
        // left untouched. An error from EndBand itself still fills `keep`.
        if (VYStatus err = ImageCodecBeginBand(ci_, &p_, &band, 0)) return err;
        if (VYStatus err = ImageCodecDrawBand(ci_, &band)) return err;
        const VYStatus err = ImageCodecEndBand(ci_, &band, kErrNone, 0);
        if (keep) *keep = band;
        return err;
    }

  private:
    OSType subtype_;
    ComponentInstance ci_ = nullptr;
    DVCDecompressorGlobals* g_ = nullptr;
    ImageDescriptionHandle desc_ = nullptr;
    CodecDecompressParams p_{};
    CodecCapabilities caps_{};
    bool first_ = true;
};

}  // namespace dvtest
