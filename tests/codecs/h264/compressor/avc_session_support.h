// A compression session over the H.264 compressor for the tests: small '2vuy' frames with a moving
// square, handed in display order, and every encoded frame the output procedure receives, with its
// times and flags, and the source tracking calls.
#pragma once

#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/h264/compressor/avc_compressor.h"
#include "host/atoms/atom_container.h"
#include "host/atoms/sample_table_object.h"
#include "host/bedrock/bknumber.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/compression_session.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/pixelbuffer/pixel_buffer.h"

namespace avc_session_test {

// Builds session options from an Options value, feeds a session Picture frames one by one and
// returns everything that came back as a SessionRun. Encode does this. The session calls Output
// for each coded frame and Track for news of each source, and both write through pointers to
// Encode's locals, so the frames are completed and the session released before it returns. The
// other helpers also serve tests that run their own passes or call the library directly, which
// rely on Picture giving the same bytes for the same index.
inline constexpr VYTimeScale kScale = 30;

// A '2vuy' picture: a gradient with a square that moves, so that P and B pictures predict.
inline std::vector<uint8_t> Picture(int width, int height, int n) {
    std::vector<uint8_t> px(static_cast<size_t>(width) * 2 * height);
    // Seeding from the index alone makes the noise repeatable, so a second encode of picture n
    // sees identical input and its bytes can be compared.
    std::mt19937 rng(91 + static_cast<uint32_t>(n));
    // The wrap keeps the whole square inside the picture. At 64 x 48 the moduli are 48 and 32:
    // picture 14 puts it at (45, 30), picture 15 back at (0, 0).
    const int sx = (3 + 3 * n) % (width - 16), sy = (2 + 2 * n) % (height - 16);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* at = &px[(static_cast<size_t>(y) * width + x) * 2];
            const bool square = x >= sx && x < sx + 16 && y >= sy && y < sy + 16;
            // Luma is the second byte of each pixel. The square gives 220 to 222 and the gradient
            // 30 to 211, so the cast never wraps.
            at[1] = static_cast<uint8_t>((square ? 220 : (x * 3 + y * 2) % 180 + 30) + static_cast<int>(rng() % 3));
            // Chroma alternates along the row, Cb at even x and Cr at odd x, each pair shared by
            // two pixels.
            at[0] = static_cast<uint8_t>(x % 2 == 0 ? 110 + y % 40 : 140 - x % 30);
        }
    return px;
}

struct Emitted {
    std::vector<uint8_t> data;
    ICMValidTimeFlags valid = 0;
    // Counted in kScale units. The offset is display minus decode time: a first frame shown at 0
    // and decoded at -1 has offset 1.
    TimeValue64 display = 0, displayDuration = 0, decode = 0, decodeDuration = 0, offset = 0;
    // Media sample flags as the session gave them; a key frame is one without
    // kVYSampleFlagNotSync.
    uint32_t flags = 0;
};

struct SessionRun {
    // Check created first: when it holds an error the other two keep their initial kErrNone,
    // though nothing was encoded.
    VYStatus created = kErrNone, encoded = kErrNone, completed = kErrNone;
    std::vector<Emitted> frames;
    std::vector<int> encodedSources, droppedSources;  // each source's index, once per tracking call
    std::vector<uint8_t> description;                 // the session's, stored form
};

struct Options {
    int width = 64, height = 48, frames = 10;
    bool temporal = true, reorder = true;
    // Zero leaves this property, and likewise the data rate below, unset on the session options.
    int32_t keyInterval = 0;
    int32_t averageDataRate = 0;
    ComponentInstance codec = nullptr;  // a configured instance, else the manager's choice
};

// An error is handed back with nothing recorded, so frames holds only pictures that arrived with a
// good status.
inline VYStatus Output(void* refCon, ICMCompressionSessionRef, VYStatus err, ICMEncodedFrameRef frame, void*) {
    auto* run = static_cast<SessionRun*>(refCon);
    if (err != kErrNone) return err;
    Emitted e;
    const UInt8* data = ICMEncodedFrameGetDataPtr(frame);
    // Copied so that the bytes outlive the callback and the session.
    e.data.assign(data, data + ICMEncodedFrameGetDataSize(frame));
    e.valid = ICMEncodedFrameGetValidTimeFlags(frame);
    e.display = ICMEncodedFrameGetDisplayTimeStamp(frame);
    e.displayDuration = ICMEncodedFrameGetDisplayDuration(frame);
    e.decode = ICMEncodedFrameGetDecodeTimeStamp(frame);
    e.decodeDuration = ICMEncodedFrameGetDecodeDuration(frame);
    e.offset = ICMEncodedFrameGetDisplayOffset(frame);
    e.flags = ICMEncodedFrameGetMediaSampleFlags(frame);
    run->frames.push_back(std::move(e));
    return kErrNone;
}

struct Tracking {
    SessionRun* run;
    std::mutex lock;
};

// The source's index travels as the pointer value itself, so index 0 arrives as null and is still
// valid. One call may carry both flags, or neither.
inline void Track(void* refCon, ICMSourceTrackingFlags flags, void* sourceFrameRefCon, void*) {
    auto* t = static_cast<Tracking*>(refCon);
    std::lock_guard<std::mutex> hold(t->lock);
    const int index = static_cast<int>(reinterpret_cast<intptr_t>(sourceFrameRefCon));
    if (flags & kVYSourceTrackEncoded) t->run->encodedSources.push_back(index);
    if (flags & kVYSourceTrackDropped) t->run->droppedSources.push_back(index);
}

// Source attributes that ask for '2vuy', which the compressor then reads in place.
inline BKDictionaryRef YuvAttributes() {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(nullptr, 0);
    const int32_t format = static_cast<int32_t>(FourCC("2vuy"));
    BKNumberRef n = BKNumberCreate(nullptr, kBKNumberSInt32Type, &format);
    BKDictionarySetValue(d, kFWPixelBufferPixelFormatTypeKey, n);
    BKRelease(n);
    return d;
}

// A compressor instance whose settings carry an option text (such as "-34 3": three slices, which the
// library codes on its pool). The caller closes it.
inline ComponentInstance OpenWithOptions(const std::string& text) {
    VistrelInitialize();
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kImageCompressorComponentType, kAVCCompressorSubType, &ci) != kErrNone) return nullptr;
    VYAtomContainer c = nullptr;
    VYNewAtomContainer(&c);
    // The text goes in by its length, without a terminating zero.
    VYInsertChild(c, kParentAtomIsContainer, kAVCSettingOptions, 1, 0, static_cast<int32_t>(text.size()), text.data(),
                  nullptr);
    const VYStatus err = ImageCodecSetSettings(ci, reinterpret_cast<Handle>(c));
    // Disposed before the status is looked at, so both outcomes free it.
    VYDisposeAtomContainer(c);
    if (err != kErrNone) {
        CloseComponent(ci);
        return nullptr;
    }
    return ci;
}

// A codec passed in stays open afterwards and remains the caller's to close.
inline SessionRun Encode(const Options& o) {
    SessionRun run;
    Tracking tracking{&run, {}};
    VistrelInitialize();
    ICMCompressionSessionOptionsRef options = nullptr;
    ICMCompressionSessionOptionsCreate(nullptr, &options);
    ICMCompressionSessionOptionsSetAllowTemporalCompression(options, o.temporal);
    ICMCompressionSessionOptionsSetAllowFrameReordering(options, o.reorder);
    auto set = [&](OSType id, ByteCount size, const void* value) {
        ICMCompressionSessionOptionsSetProperty(options, kVYSessionOptionsClass, id, size, value);
    };
    if (o.keyInterval) set(kVYSessionOptionKeyFrameRate, 4, &o.keyInterval);
    if (o.averageDataRate) set(kVYSessionOptionDataRate, 4, &o.averageDataRate);
    if (o.codec) {
        const auto c = reinterpret_cast<CompressorComponent>(o.codec);
        set(kVYSessionOptionCompressor, sizeof c, &c);
    }
    BKDictionaryRef attributes = YuvAttributes();
    ICMEncodedFrameOutputRecord record{&Output, &run, nullptr};
    ICMCompressionSessionRef session = nullptr;
    run.created = ICMCompressionSessionCreate(nullptr, o.width, o.height, kAVCCompressorSubType, kScale, options,
                                              attributes, &record, &session);
    ICMCompressionSessionOptionsRelease(options);
    BKRelease(attributes);
    if (run.created != kErrNone) return run;
    ImageDescriptionHandle desc = nullptr;
    // Read before any frame is encoded; description stays empty if the session has none to give.
    if (ICMCompressionSessionGetProperty(session, kVYCompressionSessionClass,
                                         kVYCompressionSessionImageDesc, sizeof desc, &desc,
                                         nullptr) == kErrNone)
        run.description.assign(reinterpret_cast<uint8_t*>(*desc),
                               reinterpret_cast<uint8_t*>(*desc) + GetHandleSize(desc));
    ICMSourceTrackingCallbackRecord trackingRecord{&Track, &tracking};
    // Stops at the first refused frame, leaving its status in encoded.
    for (int i = 0; i < o.frames && run.encoded == kErrNone; ++i) {
        std::vector<uint8_t> px = Picture(o.width, o.height, i);
        FWPixelBufferRef buffer = nullptr;
        FWPixelBufferCreateWithBytes(nullptr, static_cast<size_t>(o.width), static_cast<size_t>(o.height),
                                     FourCC("2vuy"), px.data(), static_cast<size_t>(o.width) * 2, nullptr, nullptr,
                                     nullptr, &buffer);
        // Frame i is shown at time i for one unit, 1/30 second, and its index comes back to Track
        // as the reference.
        run.encoded = ICMCompressionSessionEncodeFrame(
            session, buffer, i, 1, kVYValidDisplayTimeStamp | kVYValidDisplayDuration,
            nullptr, &trackingRecord, reinterpret_cast<void*>(static_cast<intptr_t>(i)));
        FWBufferRelease(buffer);
    }
    // Brings out the pictures still held back for reordering; without it the last ones could be
    // missing from frames. It runs after a failed frame too.
    run.completed = ICMCompressionSessionCompleteFrames(session, true, 0, 0);
    ICMCompressionSessionRelease(session);
    return run;
}

}  // namespace avc_session_test
