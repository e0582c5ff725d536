// Pixel buffers: layout, buffers over the caller's bytes, counting, attachments, compatibility, pools,
// OpenGL stand-ins and the usable attributes the image compression manager makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bknumber.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/icm/icm_pixels.h"
#include "host/pixelbuffer/pixel_buffer.h"

namespace {

BKNumberRef Number(int64_t v) {
    return BKNumberCreate(kBKAllocatorDefault, kBKNumberSInt64Type, &v);
}

// A dictionary built from (key, value) pairs; values are numbers, booleans or arrays of numbers.
struct Attributes {
    // Owned by this object from construction to destruction. It starts empty, which is itself a
    // useful case: a dictionary that asks for nothing.
    BKMutableDictionaryRef dict = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
    Attributes() = default;
    // A copy would hold the same dictionary and release it a second time. Deleting the copies also
    // leaves no implicit move, so an Attributes has to be built in place.
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    ~Attributes() { BKRelease(dict); }
    Attributes& Int(BKStringRef key, int64_t v) {
        BKNumberRef n = Number(v);
        BKDictionarySetValue(dict, key, n);
        // Drops the reference that Number returned. The dictionary has to keep the value alive
        // from here on, since it is read long after this call returns.
        BKRelease(n);
        // Returning the object lets several keys be set in one chained expression.
        return *this;
    }
    Attributes& Bool(BKStringRef key, bool v) {
        // The two boolean constants are shared objects that were not created here, so there is
        // nothing to release.
        BKDictionarySetValue(dict, key, v ? kBKBooleanTrue : kBKBooleanFalse);
        return *this;
    }
    // Stores an array even for a single format. The order of the list is kept, and it matters:
    // pools and the merging of attributes both pick from the front.
    Attributes& Formats(std::vector<int64_t> formats) {
        BKMutableArrayRef a = BKArrayCreateMutable(kBKAllocatorDefault, 0);
        for (int64_t f : formats) {
            BKNumberRef n = Number(f);
            BKArrayAppendValue(a, n);
            BKRelease(n);
        }
        BKDictionarySetValue(dict, kFWPixelBufferPixelFormatTypeKey, a);
        BKRelease(a);
        return *this;
    }
};

TEST(PixelBuffers, PackedAndPlanarLayouts) {
    FWPixelBufferRef packed = nullptr;
    ASSERT_EQ(FWPixelBufferCreate(kBKAllocatorDefault, 33, 5, FourCC("2vuy"), nullptr, &packed), kErrNone);
    EXPECT_EQ(FWPixelBufferGetWidth(packed), 33u);
    EXPECT_EQ(FWPixelBufferGetBytesPerRow(packed), 80u);  // 66 bytes rounded up to 16
    EXPECT_EQ(FWPixelBufferGetDataSize(packed), 80u * 5);
    EXPECT_FALSE(FWPixelBufferIsPlanar(packed));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(FWPixelBufferGetBaseAddress(packed)) % 16, 0u);
    const auto* px = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(packed));
    // 400 is 80 * 5, the whole data size, so the 14 padding bytes at the end of each 66-byte row
    // must be zero as well as the pixels.
    EXPECT_EQ(std::count(px, px + 400, 0), 400);
    const FWSize size = FWImageBufferGetEncodedSize(packed);
    EXPECT_EQ(size.width, 33);
    EXPECT_EQ(size.height, 5);
    FWBufferRelease(packed);

    // 'y420' is laid out as its frames are: big-endian (offset, row bytes) pairs, then the planes.
    Attributes aligned;
    // With 32-byte alignment the 21-byte luma rows and the 11-byte chroma rows all round up to 32,
    // which is why one row size is expected for the three planes below.
    aligned.Int(kFWPixelBufferBytesPerRowAlignmentKey, 32);
    FWPixelBufferRef planar = nullptr;
    ASSERT_EQ(FWPixelBufferCreate(kBKAllocatorDefault, 21, 11, FourCC("y420"), aligned.dict, &planar), kErrNone);
    ASSERT_TRUE(FWPixelBufferIsPlanar(planar));
    ASSERT_EQ(FWPixelBufferGetPlaneCount(planar), 3u);
    const auto* header = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(planar));
    // Chroma is halved in both directions, rounding up: 21 wide gives 11 and 11 high gives 6.
    // Rounding down would lose the last column and row.
    const size_t widths[3] = {21, 11, 11}, heights[3] = {11, 6, 6};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FWPixelBufferGetWidthOfPlane(planar, i), widths[i]);
        EXPECT_EQ(FWPixelBufferGetHeightOfPlane(planar, i), heights[i]);
        EXPECT_EQ(FWPixelBufferGetBytesPerRowOfPlane(planar, i), 32u);
        // Pair i sits at byte 8 * i: the offset first, the row bytes four bytes later. Offsets
        // count from the start of the header, so adding one to the base address must give the
        // plane's own address.
        EXPECT_EQ(header + LoadBE32(header + 8 * i), FWPixelBufferGetBaseAddressOfPlane(planar, i));
        EXPECT_EQ(LoadBE32(header + 8 * i + 4), 32u);
        EXPECT_EQ(LoadBE32(header + 8 * i) % 32, 0u);
    }
    // The planes do not overlap and lie inside the data.
    EXPECT_GE(LoadBE32(header + 8), LoadBE32(header) + 32 * 11);
    // The last plane has 6 rows of 32 bytes, so it ends 192 bytes after its offset, and that end
    // may at most touch the end of the data.
    EXPECT_LE(LoadBE32(header + 16) + 32 * 6, FWPixelBufferGetDataSize(planar));
    // Valid plane indexes are 0 to 2; the first one past them gives null rather than an address
    // beyond the planes.
    EXPECT_EQ(FWPixelBufferGetBaseAddressOfPlane(planar, 3), nullptr);
    FWBufferRelease(planar);

    // Starts as a non-null marker, never dereferenced, so that the null check below proves a
    // failed creation clears the result.
    FWPixelBufferRef none = reinterpret_cast<FWPixelBufferRef>(1);
    EXPECT_EQ(FWPixelBufferCreate(kBKAllocatorDefault, 0, 5, 32, nullptr, &none), kErrParam);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(FWPixelBufferCreate(kBKAllocatorDefault, 5, 5, FourCC("nope"), nullptr, &none), kErrParam);
    // Here the dimensions are nonzero and the format is known, so the refusals concern size. At 4
    // bytes a pixel, 40000 x 5 needs only 800,000 bytes but has very long rows, while 9000 x 9000
    // needs 324,000,000 bytes.
    EXPECT_EQ(FWPixelBufferCreate(kBKAllocatorDefault, 40000, 5, 32, nullptr, &none), kErrParam);
    EXPECT_EQ(FWPixelBufferCreate(kBKAllocatorDefault, 9000, 9000, 32, nullptr, &none), kErrParam);
}

// Passed as the refCon of a release callback. It must outlive the buffer, because the callback
// writes to it when the last reference goes.
struct Released {
    int calls = 0;
    const void* address = nullptr;
};
void ReleaseBytes(void* refCon, const void* base) {
    auto* r = static_cast<Released*>(refCon);
    ++r->calls;
    r->address = base;
}
void ReleasePlanar(void* refCon, const void* dataPtr, size_t, size_t planes, const void* addresses[]) {
    auto* r = static_cast<Released*>(refCon);
    // Adds the number of planes instead of one, so a single total checks two things: one call for
    // two planes gives 2, while a second call would make it 4.
    r->calls += static_cast<int>(planes);
    r->address = dataPtr;
    // The address table is examined inside the callback, where it is passed in; the index of the
    // last entry relies on at least one plane.
    EXPECT_NE(addresses[planes - 1], nullptr);
}

TEST(PixelBuffers, CallersBytesAreReleasedWithTheLastReference) {
    // Exactly the memory described below: 16 pixels of 4 bytes make a 64-byte row, and there are 4
    // rows.
    std::vector<uint8_t> pixels(64 * 4);
    Released released;
    FWPixelBufferRef b = nullptr;
    ASSERT_EQ(FWPixelBufferCreateWithBytes(kBKAllocatorDefault, 16, 4, 32, pixels.data(), 64, ReleaseBytes,
                                           &released, nullptr, &b),
              kErrNone);
    EXPECT_EQ(FWPixelBufferGetBaseAddress(b), pixels.data());
    // Retaining returns the same pointer, so b now stands for two references and needs two
    // releases. The callback must stay silent after the first and run once after the second.
    EXPECT_EQ(FWBufferRetain(b), b);
    EXPECT_EQ(FWBufferGetRetainCount(b), 2);
    FWBufferRelease(b);
    EXPECT_EQ(released.calls, 0);
    FWBufferRelease(b);
    EXPECT_EQ(released.calls, 1);
    EXPECT_EQ(released.address, pixels.data());

    FWPixelBufferRef short_ = nullptr;
    // 63 is one byte less than the 16 * 4 that a row needs. The next call has a sufficient row
    // size but no memory, and is refused too.
    EXPECT_EQ(FWPixelBufferCreateWithBytes(kBKAllocatorDefault, 16, 4, 32, pixels.data(), 63, nullptr,
                                           nullptr, nullptr, &short_),
              kErrParam);
    EXPECT_EQ(FWPixelBufferCreateWithBytes(kBKAllocatorDefault, 16, 4, 32, nullptr, 64, nullptr, nullptr,
                                           nullptr, &short_),
              kErrParam);

    // The planes are two separate vectors, so the address of plane 1 can only come from the table
    // of planes, not from an offset added to the first one.
    std::vector<uint8_t> y(16 * 4), c(8 * 2);
    void* planes[2] = {y.data(), c.data()};
    const size_t widths[2] = {16, 8}, heights[2] = {4, 2}, rows[2] = {16, 8};
    Released planarReleased;
    ASSERT_EQ(FWPixelBufferCreateWithPlanarBytes(kBKAllocatorDefault, 16, 4, FourCC("y420"), y.data(), 80, 2,
                                                 planes, widths, heights, rows, ReleasePlanar,
                                                 &planarReleased, nullptr, &b),
              kErrNone);
    EXPECT_EQ(FWPixelBufferGetBaseAddressOfPlane(b, 1), c.data());
    EXPECT_EQ(FWPixelBufferGetBytesPerRowOfPlane(b, 1), 8u);
    FWBufferRelease(b);
    EXPECT_EQ(planarReleased.calls, 2);
    // Only the second entry is too small, 7 bytes for a plane 8 wide; the first plane's rows still
    // fit.
    const size_t shortRows[2] = {16, 7};
    EXPECT_EQ(
        FWPixelBufferCreateWithPlanarBytes(kBKAllocatorDefault, 16, 4, FourCC("y420"), nullptr, 0, 2, planes,
                                           widths, heights, shortRows, nullptr, nullptr, nullptr, &b),
        kErrParam);
}

TEST(PixelBuffers, LocksAreCounted) {
    FWPixelBufferRef b = nullptr;
    ASSERT_EQ(FWPixelBufferCreate(kBKAllocatorDefault, 4, 4, 32, nullptr, &b), kErrNone);
    // Nothing is locked yet, so there is no lock to give back and the count must not drop below
    // zero.
    EXPECT_EQ(FWPixelBufferUnlockBaseAddress(b, 0), kErrParam);
    EXPECT_EQ(FWPixelBufferLockBaseAddress(b, 0), kErrNone);
    // Locks nest whatever their flags. The count goes 1, 2, 1, 0 over these four calls, and an
    // unlock with no flags also balances the read-only lock; the fifth call finds zero and fails.
    EXPECT_EQ(FWPixelBufferLockBaseAddress(b, kFWPixelBufferLock_ReadOnly), kErrNone);
    EXPECT_EQ(FWPixelBufferUnlockBaseAddress(b, 0), kErrNone);
    EXPECT_EQ(FWPixelBufferUnlockBaseAddress(b, 0), kErrNone);
    EXPECT_EQ(FWPixelBufferUnlockBaseAddress(b, 0), kErrParam);
    FWBufferRelease(b);
    EXPECT_EQ(FWPixelBufferLockBaseAddress(nullptr, 0), kErrParam);
}

TEST(PixelBuffers, AttachmentsSetReplaceRemovePropagate) {
    FWPixelBufferRef a = nullptr, b = nullptr;
    ASSERT_EQ(FWPixelBufferCreate(kBKAllocatorDefault, 4, 4, 32, nullptr, &a), kErrNone);
    ASSERT_EQ(FWPixelBufferCreate(kBKAllocatorDefault, 4, 4, 32, nullptr, &b), kErrNone);
    // Each number starts with one reference, the test's own. The counts checked below are that one
    // plus whatever the buffers hold.
    BKNumberRef gamma = Number(22), other = Number(18);
    BKStringRef local =
        BKStringCreateWithCString(kBKAllocatorDefault, "VYBufferNotReady", kBKStringEncodingASCII);
    // Two attachments that may travel to another buffer and, below, one that may not. This mix is
    // what the propagation and the copy by mode are checked against.
    FWBufferSetAttachment(a, kFWImageBufferGammaLevelKey, gamma, kFWAttachmentMode_ShouldPropagate);
    FWBufferSetAttachment(a, kFWImageBufferYCbCrMatrixKey, kFWImageBufferYCbCrMatrix_ITU_R_709_2,
                          kFWAttachmentMode_ShouldPropagate);
    FWBufferSetAttachment(a, local, kBKBooleanTrue, kFWAttachmentMode_ShouldNotPropagate);
    EXPECT_EQ(BKGetRetainCount(gamma), 2);  // the buffer holds its value
    FWAttachmentMode mode = 7;
    EXPECT_EQ(FWBufferGetAttachment(a, kFWImageBufferGammaLevelKey, &mode), gamma);
    EXPECT_EQ(mode, kFWAttachmentMode_ShouldPropagate);
    FWBufferSetAttachment(a, kFWImageBufferGammaLevelKey, other, kFWAttachmentMode_ShouldPropagate);
    EXPECT_EQ(BKGetRetainCount(gamma), 1);  // replaced, let go
    // The mode is optional: a null pointer is accepted when only the value is wanted.
    EXPECT_EQ(FWBufferGetAttachment(a, kFWImageBufferGammaLevelKey, nullptr), other);

    // b has one attachment of its own under a key a propagates: a's value replaces it.
    FWBufferSetAttachment(b, kFWImageBufferGammaLevelKey, gamma, kFWAttachmentMode_ShouldNotPropagate);
    // Copies the gamma level and the matrix but not the local key. The mode b had set on its own
    // gamma level does not protect it, because the mode governs what leaves a buffer, not what may
    // be overwritten in it.
    FWBufferPropagateAttachments(a, b);
    EXPECT_EQ(FWBufferGetAttachment(b, kFWImageBufferGammaLevelKey, nullptr), other);
    EXPECT_TRUE(BKEqual(FWBufferGetAttachment(b, kFWImageBufferYCbCrMatrixKey, nullptr),
                        kFWImageBufferYCbCrMatrix_ITU_R_709_2));
    EXPECT_EQ(FWBufferGetAttachment(b, local, nullptr), nullptr);
    // Selects by mode: of a's three attachments only the local one is marked as not propagating,
    // so the count is 1. The returned dictionary is the caller's to release.
    BKDictionaryRef kept = FWBufferCopyAttachments(a, kFWAttachmentMode_ShouldNotPropagate);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(BKDictionaryGetCount(kept), 1);
    BKRelease(kept);

    FWBufferRemoveAttachment(a, kFWImageBufferGammaLevelKey);
    EXPECT_EQ(FWBufferGetAttachment(a, kFWImageBufferGammaLevelKey, nullptr), nullptr);
    FWBufferRemoveAllAttachments(a);
    EXPECT_EQ(FWBufferGetAttachment(a, local, nullptr), nullptr);
    FWBufferRelease(a);
    FWBufferRelease(b);
    // With both buffers gone only the test's references are left. One leaked while setting,
    // replacing, propagating or removing would leave a count above 1 here.
    EXPECT_EQ(BKGetRetainCount(gamma), 1);
    EXPECT_EQ(BKGetRetainCount(other), 1);
    for (BKTypeRef o :
         {static_cast<BKTypeRef>(gamma), static_cast<BKTypeRef>(other), static_cast<BKTypeRef>(local)})
        BKRelease(o);
}

TEST(PixelBuffers, CompatibilityWithAttributes) {
    Attributes gl;
    gl.Bool(kFWPixelBufferOpenGLCompatibilityKey, true);
    FWPixelBufferRef b = nullptr, plain = nullptr;
    // 40 pixels of 4 bytes make 160-byte rows. That number decides the alignment cases: 160 is 5 *
    // 32, but leaves 32 over when divided by 64.
    ASSERT_EQ(FWPixelBufferCreate(kBKAllocatorDefault, 40, 8, 32, gl.dict, &b), kErrNone);  // rows of 160 bytes
    ASSERT_EQ(FWPixelBufferCreate(kBKAllocatorDefault, 40, 8, 32, nullptr, &plain), kErrNone);
    // Each case holds the answers for two buffers of equal size and format, one made with the
    // OpenGL key and one without; they differ only where that key is asked for.
    struct Case {
        const char* what;
        Attributes attributes;
        bool compatible;
        bool plainCompatible;
    };
    // Every dictionary begins empty because an Attributes cannot be copied in. They are filled by
    // index just below, so moving a row here means changing those indexes too.
    Case cases[] = {
        {"nothing asked", {}, true, true},      {"size", {}, true, true},
        {"other width", {}, false, false},      {"format among several", {}, true, true},
        {"other format", {}, false, false},     {"alignment met", {}, true, true},
        {"alignment missed", {}, false, false}, {"OpenGL", {}, true, false},
    };
    cases[1].attributes.Int(kFWPixelBufferWidthKey, 40).Int(kFWPixelBufferHeightKey, 8);
    cases[2].attributes.Int(kFWPixelBufferWidthKey, 41);
    // A list is met when the buffer's format is any of its entries; here it is the second. The
    // case after it leaves that entry out and must fail.
    cases[3].attributes.Formats({FourCC("2vuy"), 32});
    cases[4].attributes.Formats({FourCC("2vuy")});
    cases[5].attributes.Int(kFWPixelBufferBytesPerRowAlignmentKey, 32);
    cases[6].attributes.Int(kFWPixelBufferBytesPerRowAlignmentKey, 64);
    cases[7].attributes.Bool(kFWPixelBufferOpenGLCompatibilityKey, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FWPixelBufferIsCompatibleWithAttributes(b, c.attributes.dict), c.compatible);
        EXPECT_EQ(FWPixelBufferIsCompatibleWithAttributes(plain, c.attributes.dict), c.plainCompatible);
    }
    // Null attributes ask for nothing, so an existing buffer meets them, but a null buffer is not
    // compatible even then.
    EXPECT_TRUE(FWPixelBufferIsCompatibleWithAttributes(b, nullptr));
    EXPECT_FALSE(FWPixelBufferIsCompatibleWithAttributes(nullptr, nullptr));
    FWBufferRelease(b);
    FWBufferRelease(plain);
}

TEST(PixelBufferPools, BuffersComeBackCleanAndThePoolOutlivesThem) {
    Attributes a;
    a.Int(kFWPixelBufferWidthKey, 64).Int(kFWPixelBufferHeightKey, 2).Formats({FourCC("BGRA"), 32});
    FWPixelBufferPoolRef pool = nullptr;
    ASSERT_EQ(FWPixelBufferPoolCreate(kBKAllocatorDefault, nullptr, a.dict, &pool), kErrNone);
    FWPixelBufferRef first = nullptr, second = nullptr;
    ASSERT_EQ(FWPixelBufferPoolCreatePixelBuffer(kBKAllocatorDefault, pool, &first), kErrNone);
    EXPECT_EQ(FWPixelBufferGetPixelFormatType(first), FourCC("BGRA"));  // the first format of the list
    EXPECT_TRUE(
        FWPixelBufferIsCompatibleWithAttributes(first, FWPixelBufferPoolGetPixelBufferAttributes(pool)));
    FWBufferSetAttachment(first, kFWImageBufferGammaLevelKey, kBKBooleanTrue,
                          kFWAttachmentMode_ShouldPropagate);
    // The buffer is released while still locked and with an attachment set, so that the recycled
    // one can show that neither survives the trip through the pool.
    ASSERT_EQ(FWPixelBufferLockBaseAddress(first, 0), kErrNone);
    void* memory = FWPixelBufferGetBaseAddress(first);
    FWBufferRelease(first);
    // The last release put the buffer on the pool's idle list instead of freeing it, which is what
    // lets the next request return the same object and memory.
    EXPECT_EQ(FWPixelBufferPoolGetIdleBufferCount(pool), 1u);
    ASSERT_EQ(FWPixelBufferPoolCreatePixelBuffer(kBKAllocatorDefault, pool, &second), kErrNone);
    EXPECT_EQ(second, first);  // recycled
    EXPECT_EQ(FWPixelBufferGetBaseAddress(second), memory);
    EXPECT_EQ(FWBufferGetRetainCount(second), 1);
    EXPECT_EQ(FWBufferGetAttachment(second, kFWImageBufferGammaLevelKey, nullptr), nullptr);
    EXPECT_EQ(FWPixelBufferUnlockBaseAddress(second, 0), kErrParam);  // no lock carried over
    FWPixelBufferRef third = nullptr;
    // The only buffer made so far is still out, so the pool has nothing idle and must make a new
    // one rather than share it.
    ASSERT_EQ(FWPixelBufferPoolCreatePixelBuffer(kBKAllocatorDefault, pool, &third), kErrNone);
    EXPECT_NE(third, second);
    // The pool's last reference goes while a buffer is out: the buffer stays good and is freed with its own.
    EXPECT_EQ(FWPixelBufferPoolRetain(pool), pool);
    // Two releases balance the creation and the retain above. After them the test may not use pool
    // again until a later call has set it.
    FWPixelBufferPoolRelease(pool);
    FWPixelBufferPoolRelease(pool);
    FWBufferRelease(second);
    // Writes to the pixels after the pool's last reference has gone, which requires the buffer to
    // keep its own memory alive until its release.
    static_cast<uint8_t*>(FWPixelBufferGetBaseAddress(third))[0] = 1;
    FWBufferRelease(third);

    Attributes missing;
    // Width and format are given but no height, and a pool cannot be made without a full size.
    // pool still holds its old pointer here, so the null check shows that the failure cleared it.
    missing.Int(kFWPixelBufferWidthKey, 64).Formats({32});
    EXPECT_EQ(FWPixelBufferPoolCreate(kBKAllocatorDefault, nullptr, missing.dict, &pool), kErrParam);
    EXPECT_EQ(pool, nullptr);
    Attributes unknown;
    // The size is complete this time; what refuses the pool is a list without one known format.
    unknown.Int(kFWPixelBufferWidthKey, 64).Int(kFWPixelBufferHeightKey, 2).Formats({FourCC("nope")});
    EXPECT_EQ(FWPixelBufferPoolCreate(kBKAllocatorDefault, nullptr, unknown.dict, &pool), kErrParam);
}

TEST(PixelBufferPools, OpenGLStandIns) {
    Attributes a;
    // The target is only stored and read back unchanged below; the size is what the buffers report
    // as their encoded size.
    a.Int(kFWOpenGLBufferWidth, 320).Int(kFWOpenGLBufferHeight, 240).Int(kFWOpenGLBufferTarget, 0x84F5);
    FWOpenGLBufferPoolRef pool = nullptr;
    ASSERT_EQ(FWOpenGLBufferPoolCreate(kBKAllocatorDefault, nullptr, a.dict, &pool), kErrNone);
    FWOpenGLBufferRef gl = nullptr;
    ASSERT_EQ(FWOpenGLBufferPoolCreateOpenGLBuffer(kBKAllocatorDefault, pool, &gl), kErrNone);
    EXPECT_TRUE(FWBufferIsOpenGLBuffer(gl));
    EXPECT_FALSE(FWBufferIsPixelBuffer(gl));
    const FWSize size = FWImageBufferGetEncodedSize(gl);
    EXPECT_EQ(size.width, 320);
    EXPECT_EQ(size.height, 240);
    EXPECT_EQ(FWPixelBufferGetBaseAddress(gl), nullptr);  // no pixels a processor reaches
    EXPECT_EQ(FWPixelBufferGetBytesPerRow(gl), 0u);
    // With no memory behind it there is nothing to lock, so the call fails instead of returning
    // success with a null address.
    EXPECT_EQ(FWPixelBufferLockBaseAddress(gl, 0), kErrParam);
    int64_t target = 0;
    EXPECT_TRUE(FWDictionaryGetInt64(FWOpenGLBufferGetAttributes(gl), kFWOpenGLBufferTarget, &target));
    EXPECT_EQ(target, 0x84F5);
    BKNumberRef extra = Number(16);
    FWBufferSetAttachment(gl, kFWImageBufferGammaLevelKey, extra, kFWAttachmentMode_ShouldPropagate);
    FWBufferRelease(gl);
    FWOpenGLBufferRef again = nullptr;
    ASSERT_EQ(FWOpenGLBufferPoolCreateOpenGLBuffer(kBKAllocatorDefault, pool, &again), kErrNone);
    EXPECT_EQ(again, gl);
    EXPECT_EQ(FWBufferGetAttachment(again, kFWImageBufferGammaLevelKey, nullptr), nullptr);
    FWBufferRelease(again);
    FWOpenGLBufferPoolRelease(pool);
    BKRelease(extra);
}

TEST(PixelBufferPools, UsableAttributesMergeWantedAndRequired) {
    Attributes wanted, required;
    // The two sets disagree on purpose. The unknown format is passed over and 32 is taken although
    // the requirements list another; for the alignment, 64 serves both since it is a multiple of
    // 32.
    wanted.Formats({FourCC("nope"), 32}).Int(kFWPixelBufferBytesPerRowAlignmentKey, 32);
    required.Formats({FourCC("2vuy")})
        .Int(kFWPixelBufferBytesPerRowAlignmentKey, 64)
        .Bool(kFWPixelBufferOpenGLCompatibilityKey, true)
        .Int(kFWPixelBufferWidthKey, 1);
    BKDictionaryRef usable = nullptr;
    ASSERT_EQ(
        ICMCreateUsablePixelBufferAttributes(kBKAllocatorDefault, 24, 6, wanted.dict, required.dict, &usable),
        kErrNone);
    int64_t v = 0;
    EXPECT_TRUE(FWDictionaryGetInt64(usable, kFWPixelBufferWidthKey, &v));
    EXPECT_EQ(v, 24);
    EXPECT_TRUE(FWDictionaryGetInt64(usable, kFWPixelBufferHeightKey, &v));
    EXPECT_EQ(v, 6);
    EXPECT_TRUE(FWDictionaryGetInt64(usable, kFWPixelBufferBytesPerRowAlignmentKey, &v));
    EXPECT_EQ(v, 64);
    OSType format = 0;
    EXPECT_EQ(FWDictionaryGetPixelFormats(usable, &format, 1), 1u);
    EXPECT_EQ(format, 32u);  // the first known format of the wanted ones
    EXPECT_TRUE(FWDictionaryGetBoolean(usable, kFWPixelBufferOpenGLCompatibilityKey));
    // A pool made from them makes buffers that satisfy the requirements but the format.
    FWPixelBufferPoolRef pool = nullptr;
    ASSERT_EQ(FWPixelBufferPoolCreate(kBKAllocatorDefault, nullptr, usable, &pool), kErrNone);
    FWPixelBufferRef b = nullptr;
    ASSERT_EQ(FWPixelBufferPoolCreatePixelBuffer(kBKAllocatorDefault, pool, &b), kErrNone);
    EXPECT_TRUE(FWPixelBufferIsCompatibleWithAttributes(b, usable));
    // 24 pixels of 4 bytes take 96 bytes, which is not a multiple of 64, so the rows have to be
    // padded, to 128 at the least.
    EXPECT_EQ(FWPixelBufferGetBytesPerRow(b) % 64, 0u);
    FWBufferRelease(b);
    FWPixelBufferPoolRelease(pool);
    BKRelease(usable);

    // Without wanted or required attributes the format falls back to 32. usable was released just
    // above, so the variable can take a new dictionary.
    ASSERT_EQ(ICMCreateUsablePixelBufferAttributes(kBKAllocatorDefault, 2, 2, nullptr, nullptr, &usable),
              kErrNone);
    EXPECT_EQ(FWDictionaryGetPixelFormats(usable, &format, 1), 1u);
    EXPECT_EQ(format, 32u);
    BKRelease(usable);
    EXPECT_EQ(ICMCreateUsablePixelBufferAttributes(kBKAllocatorDefault, 0, 2, nullptr, nullptr, &usable),
              kErrParam);
}

}  // namespace
