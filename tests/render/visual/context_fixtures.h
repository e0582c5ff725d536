// What the pixel-buffer and OpenGL-texture context tests share: ffmpeg's frames read from
// tests/data/visual, frames made into buffers and read back packed, a producer standing in for a unit,
// attribute dictionaries made in one line, and the host settings put back after each test.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "host/bedrock/bkbundle.h"
#include "host/bedrock/bknumber.h"
#include "host/gl/display_model.h"
#include "host/icm/decompression_session.h"
#include "host/settings/settings.h"
#include "render/visual/platform_probes.h"
#include "tests/render/visual/visual_fixtures.h"

namespace context_test {

struct Frame {
    size_t width = 0, height = 0;
    std::vector<uint8_t> bytes;  // rows packed
};

// A fixture of tests/data/visual, gunzipped when its name ends in ".gz"; empty when it cannot be read.
inline std::vector<uint8_t> ReadFixture(const std::string& name) {
    std::string path = VISTREL_TEST_DATA;  // appended in place: GCC 12 misreads a chain of + here
    path += "/visual/";
    path += name;
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) return {};
    std::vector<uint8_t> out;
    uint8_t chunk[65536];
    int n = 0;
    while ((n = gzread(f, chunk, sizeof chunk)) > 0)
        out.insert(out.end(), chunk, chunk + n);
    gzclose(f);
    return out;
}

inline Frame ARGBFixture(const std::string& name, size_t width, size_t height) {
    Frame f{width, height, ReadFixture(name)};
    EXPECT_EQ(f.bytes.size(), width * height * 4) << name;
    return f;
}

inline const Frame& Testsrc720() {
    static const Frame f = ARGBFixture("testsrc2_720x480_argb.raw.gz", 720, 480);
    return f;
}
inline const Frame& Testsrc33() {
    static const Frame f = ARGBFixture("testsrc2_33x17_argb.raw", 33, 17);
    return f;
}

// A buffer of that format holding the packed rows (bytesPerPixel each pixel, rounded up to pairs for
// 4:2:2 formats).
inline FWPixelBufferRef BufferOf(const Frame& f, OSType format = k32ARGBPixelFormat, size_t rowBytes = 0) {
    FWPixelBufferRef b = nullptr;
    EXPECT_EQ(FWPixelBufferCreate(nullptr, f.width, f.height, format, nullptr, &b), kErrNone);
    if (b == nullptr) return nullptr;
    if (rowBytes == 0) rowBytes = f.bytes.size() / f.height;
    FWPixelBufferLockBaseAddress(b, 0);
    auto* base = static_cast<uint8_t*>(FWPixelBufferGetBaseAddress(b));
    for (size_t y = 0; y < f.height; ++y)
        std::memcpy(base + y * FWPixelBufferGetBytesPerRow(b), f.bytes.data() + y * rowBytes, rowBytes);
    FWPixelBufferUnlockBaseAddress(b, 0);
    return b;
}

// The buffer's rows packed (rowBytes each).
inline std::vector<uint8_t> Packed(FWPixelBufferRef b, size_t rowBytes) {
    std::vector<uint8_t> out;
    if (b == nullptr) return out;
    FWPixelBufferLockBaseAddress(b, kFWPixelBufferLock_ReadOnly);
    const auto* base = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(b));
    for (size_t y = 0; y < FWPixelBufferGetHeight(b); ++y) {
        const uint8_t* row = base + y * FWPixelBufferGetBytesPerRow(b);
        out.insert(out.end(), row, row + rowBytes);
    }
    FWPixelBufferUnlockBaseAddress(b, kFWPixelBufferLock_ReadOnly);
    return out;
}

// The first place two frames differ by more than tolerance, as text; empty when none does.
inline std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                                   size_t rowBytes, int tolerance = 0) {
    if (got.size() != want.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        if (std::abs(int(got[i]) - int(want[i])) > tolerance)
            return "row " + std::to_string(i / rowBytes) + " byte " + std::to_string(i % rowBytes) + ": " +
                   std::to_string(got[i]) + " against " + std::to_string(want[i]);
    }
    return {};
}

// A producer: answers a new image whenever one is set, and hands it out once.
struct Source {
    FWImageBufferRef next = nullptr;  // retained
    int generated = 0;
    ~Source() { FWBufferRelease(next); }
    void Set(FWImageBufferRef image) {  // takes the caller's reference
        FWBufferRelease(next);
        next = image;
    }
    static Boolean IsNew(VYVisualContextRef, const VYVideoTimeStamp*, void* refCon) {
        return static_cast<Source*>(refCon)->next != nullptr;
    }
    static VYStatus Generate(VYVisualContextRef, BKAllocatorRef, const VYVideoTimeStamp*,
                             FWImageBufferRef* image, void* refCon) {
        auto* s = static_cast<Source*>(refCon);
        ++s->generated;
        *image = s->next;
        s->next = nullptr;
        return kErrNone;
    }
    void Install(VYVisualContextRef context) {
        ASSERT_EQ(VYVisualContextSetIsNewImageAvailableCallback(context, IsNew, this), kErrNone);
        ASSERT_EQ(VYVisualContextSetGenerateImageCallback(context, Generate, this), kErrNone);
    }
};

// A pull at a fresh host time.
inline FWImageBufferRef Pull(VYVisualContextRef context, VYStatus* status) {
    static UInt64 t = 1000;
    const VYVideoTimeStamp ts = VYMakeVideoTimeStamp(t += 1000);
    FWImageBufferRef image = nullptr;
    *status = VYVisualContextCopyImageForTime(context, nullptr, &ts, &image);
    return image;
}

// Values for dictionaries made in one line.
inline BKTypeRef Int(SInt32 v) {
    return BKNumberCreate(nullptr, kBKNumberSInt32Type, &v);
}
inline BKTypeRef Float(float v) {
    return BKNumberCreate(nullptr, kBKNumberFloat32Type, &v);
}
inline BKTypeRef Double(double v) {
    return BKNumberCreate(nullptr, kBKNumberFloat64Type, &v);
}
inline BKTypeRef Str(const char* s) {
    return BKStringCreateWithCString(nullptr, s, kBKStringEncodingUTF8);
}
inline BKTypeRef Retained(BKTypeRef v) {
    return BKRetain(v);
}
// A dictionary of the pairs; each value's reference is taken over.
inline BKDictionaryRef Dict(std::initializer_list<std::pair<BKStringRef, BKTypeRef>> entries) {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(nullptr, 0);
    for (const auto& [k, v] : entries) {
        BKDictionarySetValue(d, k, v);
        BKRelease(v);
    }
    return d;
}

// The host's settings and display model as at start once the test ends.
class SettingsReset {
  public:
    ~SettingsReset() {
        VYResetHostSettings();
        VYResetDisplayModel();
        VYResetBundleSettings();
        VYVCForgetWindowServerFunction();
    }
};

inline VYDisplayModel Model(std::initializer_list<VYDisplay> displays) {
    VYDisplayModel m;
    m.displays = displays;
    return m;
}

}  // namespace context_test
