// An open standard video compression component for the tests, with its property calls and the bytes
// of stored atoms.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "bundle/bundle.h"
#include "compression/image/std_image_internal.h"
#include "compression/video/std_video_internal.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "tests/support/test_video_codecs.h"

namespace vistrel::test {

// Owns one open component instance for the length of a test. Copying is deleted because two owners
// would close the same instance twice.
struct VideoInstance {
    ComponentInstance ci = nullptr;
    VideoInstance() {
        // EXPECT is used because a constructor can't use the ASSERT macros, which return a
        // value-less result. After a failure the test goes on, with ci possibly still null.
        EXPECT_EQ(VistrelInitialize(), kErrNone);
        EXPECT_EQ(OpenADefaultComponent(kStandardCompressionType, kStandardVideoCompressionSubType, &ci), kErrNone);
    }
    ~VideoInstance() { CloseComponent(ci); }
    VideoInstance(const VideoInstance&) = delete;
    VideoInstance& operator=(const VideoInstance&) = delete;
    // Looks the globals up on each call and gives direct access to the component's internal state.
    // It and the two accessors below need an instance that opened successfully.
    stdvideo::StdVideoGlobals* g() const {
        return static_cast<stdvideo::StdVideoGlobals*>(GetComponentInstanceStorage(ci));
    }
    ComponentInstance baseInstance() const { return g()->baseInstance; }
    stdimage::StdCGlobals* base() const {
        return static_cast<stdimage::StdCGlobals*>(GetComponentInstanceStorage(baseInstance()));
    }
    template <class T>
    VYStatus TrySet(OSType id, const T& value) const {
        // The size sent is that of T, so the argument's type matters: a plain 1 sends four bytes,
        // a bool one.
        return VYSetComponentProperty(ci, stdvideo::kStdVideoPropertyClass, id, sizeof value, &value);
    }
    template <class T>
    void Set(OSType id, const T& value) const {
        EXPECT_EQ(TrySet(id, value), kErrNone) << id;
    }
    template <class T>
    VYStatus TryGet(OSType id, T* value) const {
        return VYGetComponentProperty(ci, stdvideo::kStdVideoPropertyClass, id, sizeof(T), value, nullptr);
    }
    template <class T>
    T Get(OSType id) const {
        // Starts from a zero value, so a failed read is recorded as a test failure and returns T's
        // zero rather than garbage. T can't be deduced and has to be named, as in
        // Get<int32_t>(id).
        T value{};
        EXPECT_EQ(TryGet(id, &value), kErrNone) << id;
        return value;
    }
    // The chosen compressor: its type and maker.
    void Choose(CodecType type, OSType maker) const {
        SCSpatialSettings spatial{};
        // Reads the current settings first so that depth, quality and the other spatial fields are
        // written back as they were.
        SCGetInfo(ci, kSCSpatialSettingsType, &spatial);
        spatial.codecType = type;
        // Cleared so that no particular component from the earlier settings stays selected beside
        // the new type.
        spatial.codec = nullptr;
        EXPECT_EQ(SCSetInfo(ci, kSCSpatialSettingsType, &spatial), kErrNone);
        EXPECT_EQ(SCSetInfo(ci, kSCCodecManufacturerType, &maker), kErrNone);
    }
};

// Taken for a braced list, while the overload below takes a vector built at run time. Both give
// the same bytes: {1, 2} becomes 00 00 00 01 00 00 00 02.
inline std::vector<uint8_t> BE32s(std::initializer_list<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) {
        uint8_t b[4];
        StoreBE32(b, v);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}
inline std::vector<uint8_t> BE32s(const std::vector<uint32_t>& values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) {
        uint8_t b[4];
        StoreBE32(b, v);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

// The data of the child of `parent` with the type and ID 1; {0xEE} when there is none.
inline std::vector<uint8_t> AtomData(VYAtomContainer c, VYAtom parent, OSType type) {
    const VYAtom atom = VYFindChildByID(c, parent, type, 1, nullptr);
    // An atom that exists but has no data gives an empty vector, so the marker byte keeps a
    // missing atom apart from an empty one.
    if (!atom) return {0xEE};
    int32_t size = 0;
    Ptr data = nullptr;
    EXPECT_EQ(VYGetAtomDataPtr(c, atom, &size, &data), kErrNone);
    // The two pointers select the vector's range constructor, so the bytes are copied and the
    // result doesn't depend on the container afterwards.
    return {reinterpret_cast<uint8_t*>(data), reinterpret_cast<uint8_t*>(data) + size};
}

}  // namespace vistrel::test
