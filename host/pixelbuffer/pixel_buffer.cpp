// Framewell pixel buffers, OpenGL buffers and textures, their attachments and their pools.
#include "host/pixelbuffer/pixel_buffer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "host/bedrock/bkarray.h"
#include "host/bedrock/bknumber.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/pixel_formats.h"
#include "host/pixelbuffer/texture_internal.h"

namespace {

// Makes the string constants below. They are created during static initialization and kept for the
// life of the process, so a static initializer in another source file may run before they exist.
BKStringRef MakeKey(const char* text) {
    return BKStringCreateWithCString(kBKAllocatorDefault, text, kBKStringEncodingASCII);
}

constexpr size_t kDefaultRowAlignment = 16;
constexpr size_t kPixelAlignment = 64;  // where the pixels of a buffer start
constexpr size_t kMaxIdleBuffers = 32;  // buffers a pool keeps for reuse

}  // namespace

const BKStringRef kFWPixelBufferPixelFormatTypeKey = MakeKey("PixelFormatType");
const BKStringRef kFWPixelBufferWidthKey = MakeKey("Width");
const BKStringRef kFWPixelBufferHeightKey = MakeKey("Height");
const BKStringRef kFWPixelBufferBytesPerRowAlignmentKey = MakeKey("BytesPerRowAlignment");
const BKStringRef kFWPixelBufferOpenGLCompatibilityKey = MakeKey("OpenGLCompatibility");
const BKStringRef kFWPixelBufferBitmapContextCompatibilityKey = MakeKey("BitmapContextCompatibility");
const BKStringRef kFWImageBufferFieldCountKey = MakeKey("FieldCount");
const BKStringRef kFWImageBufferFieldDetailKey = MakeKey("FieldDetail");
const BKStringRef kFWImageBufferFieldDetailTemporalTopFirst = MakeKey("TemporalTopFirst");
const BKStringRef kFWImageBufferFieldDetailTemporalBottomFirst = MakeKey("TemporalBottomFirst");
const BKStringRef kFWImageBufferFieldDetailSpatialFirstLineEarly = MakeKey("SpatialFirstLineEarly");
const BKStringRef kFWImageBufferFieldDetailSpatialFirstLineLate = MakeKey("SpatialFirstLineLate");
const BKStringRef kFWImageBufferZGColorSpaceKey = MakeKey("ZGColorSpace");
const BKStringRef kFWOpenGLBufferWidth = MakeKey("OpenGLBufferWidth");
const BKStringRef kFWOpenGLBufferHeight = MakeKey("OpenGLBufferHeight");
const BKStringRef kFWOpenGLBufferTarget = MakeKey("OpenGLBufferTarget");
const BKStringRef kFWOpenGLBufferInternalFormat = MakeKey("OpenGLBufferInternalFormat");
const BKStringRef kFWOpenGLBufferMaximumMipmapLevel = MakeKey("OpenGLBufferMaximumMipmapLevel");
const BKStringRef kFWImageBufferGammaLevelKey = MakeKey("GammaLevel");
const BKStringRef kFWImageBufferYCbCrMatrixKey = MakeKey("YCbCrMatrix");
const BKStringRef kFWImageBufferYCbCrMatrix_ITU_R_709_2 = MakeKey("ITU_R_709_2");
const BKStringRef kFWImageBufferYCbCrMatrix_ITU_R_601_4 = MakeKey("ITU_R_601_4");
const BKStringRef kFWBufferMovieTimeKey = MakeKey("MovieTime");
const BKStringRef kFWBufferTimeValueKey = MakeKey("TimeValue");
const BKStringRef kFWBufferTimeScaleKey = MakeKey("VYTimeScale");

namespace {

struct PoolCore;

// An entry owns a reference to its key and one to its value. The struct does not release them
// itself: whoever takes an entry out of the list has to.
struct Attachment {
    BKStringRef key;
    BKTypeRef value;
    FWAttachmentMode mode;
};

// base points into the buffer's own block or into the caller's memory, so a plane has nothing of
// its own to free.
struct Plane {
    uint8_t* base = nullptr;
    size_t width = 0, height = 0, rowBytes = 0;
};

// One struct serves the three kinds; the functions below test the kind before they use fields that
// belong to one of them.
enum class Kind { kPixel, kOpenGL, kTexture };

}  // namespace

// Counted by the constructor and destructor of FWBuffer, so buffers lying idle in a pool are
// included.
static std::atomic<size_t> gLiveBuffers{0};

struct FWBuffer {
    FWBuffer() { gLiveBuffers.fetch_add(1); }
    ~FWBuffer() { gLiveBuffers.fetch_sub(1); }
    FWBuffer(const FWBuffer&) = delete;
    FWBuffer& operator=(const FWBuffer&) = delete;
    // Starts at 1, the creator's reference. It is 0 while the buffer lies idle in a pool, and the
    // pool sets it to 1 when it hands the buffer out again.
    std::atomic<long> refs{1};
    Kind kind = Kind::kPixel;
    size_t width = 0, height = 0;
    OSType format = 0;
    uint8_t* base = nullptr;  // the pixels, or the planar header / caller's block
    // For a planar buffer, the row bytes of its first plane.
    size_t rowBytes = 0;
    size_t dataSize = 0;
    // Null when the pixels are the caller's; those are given back through one of the release
    // callbacks instead.
    void* storage = nullptr;  // what this buffer allocated (freed with it)
    // 0 for a buffer whose pixels are not in planes; planes[] then holds nothing of use.
    size_t planeCount = 0;
    Plane planes[kVYFormatInfoMaxPlanes];
    // The create functions for caller memory set one of the two callbacks, according to whether
    // the memory is planar; for pixels allocated here both stay null.
    FWPixelBufferReleaseBytesCallback releaseBytes = nullptr;
    FWPixelBufferReleasePlanarBytesCallback releasePlanar = nullptr;
    void* releaseRefCon = nullptr;
    bool openGLCompatible = false;
    bool bitmapCompatible = false;
    std::atomic<int> locks{0};
    std::mutex attachmentLock;
    std::vector<Attachment> attachments;
    BKDictionaryRef openGLAttributes = nullptr;
    // Shared, so that the core and its lock outlive the pool itself while buffers are still out.
    std::shared_ptr<PoolCore> pool;  // the pool that takes it back, when it came from one
    // OpenGL buffers: their texture in the host share group, made on first use (under textureLock).
    // Textures: the texture's target and name, how its rows run, and what gives the name back.
    std::mutex textureLock;
    GLenum textureTarget = 0;
    GLint internalFormat = 0;
    GLuint textureName = 0;
    bool flipped = false;
    FWTextureNameReturn nameReturn = nullptr;
    void* nameReturnRefCon = nullptr;
    FWBuffer* textureSource = nullptr;  // retained: the OpenGL buffer whose texture this is
};

namespace {

// What a pool of either kind shares with the buffers it made.
struct PoolCore {
    std::mutex lock;
    bool open = true;  // false once the pool's last reference went
    std::vector<FWBuffer*> idle;
    Kind kind = Kind::kPixel;
    size_t width = 0, height = 0;
    OSType format = 0;
    size_t alignment = kDefaultRowAlignment;
    bool openGLCompatible = false, bitmapCompatible = false;
    // A copy owned by the core, released when the pool closes.
    BKDictionaryRef bufferAttributes = nullptr;
};

// The list is swapped out under the lock and released after it, so that whatever a last release
// sets off does not run with attachmentLock held.
void ClearAttachments(FWBuffer* b) {
    std::vector<Attachment> old;
    {
        std::lock_guard<std::mutex> guard(b->attachmentLock);
        old.swap(b->attachments);
    }
    for (const Attachment& a : old) {
        BKRelease(a.key);
        BKRelease(a.value);
    }
}

// Frees a buffer for good, a half-made one too: the create functions come here when they fail, and
// fields not yet set hold their null defaults, so the steps for them are skipped. The pool is not
// consulted here; LastRelease has done that.
void Destroy(FWBuffer* b) {
    ClearAttachments(b);
    if (b->releaseBytes != nullptr) b->releaseBytes(b->releaseRefCon, b->base);
    if (b->releasePlanar != nullptr) {
        // The callback gets the plane addresses as an array, gathered here because the buffer
        // keeps them inside its Plane records.
        const void* addresses[kVYFormatInfoMaxPlanes] = {};
        for (size_t i = 0; i < b->planeCount; ++i)
            addresses[i] = b->planes[i].base;
        b->releasePlanar(b->releaseRefCon, b->base, b->dataSize, b->planeCount, addresses);
    }
    std::free(b->storage);
    BKRelease(b->openGLAttributes);
    // An OpenGL buffer made its texture and deletes it, which needs a current context. A texture
    // object has a borrowed name, which goes back through nameReturn below.
    if (b->kind == Kind::kOpenGL && b->textureName != 0) {
        ZGLContextScope scope(nullptr);
        if (scope.ok()) glDeleteTextures(1, &b->textureName);
    }
    if (b->kind == Kind::kTexture && b->nameReturn != nullptr)
        b->nameReturn(b->nameReturnRefCon, b->textureTarget, b->textureName, b->width, b->height);
    // Released after the name has been given back: this may be the last reference to the OpenGL
    // buffer, and its end deletes the texture of that name.
    if (b->textureSource != nullptr) FWBufferRelease(b->textureSource);
    delete b;
}

// The last reference went: back to its pool when it has one that is open and not full, else freed.
void LastRelease(FWBuffer* b) {
    // A copy of the pointer, so that the core and the mutex held below stay alive whatever becomes
    // of b->pool meanwhile.
    std::shared_ptr<PoolCore> pool = b->pool;
    if (pool) {
        // The next user must not find the attachments or locks of the last one. The pixels are
        // left as they are: a new buffer starts zeroed, a reused one holds its old contents.
        ClearAttachments(b);
        b->locks.store(0);
        std::lock_guard<std::mutex> guard(pool->lock);
        // open is tested under the same lock with which ClosePool clears it. A returning buffer is
        // therefore either in the list that ClosePool empties or sees the pool closed and is freed
        // here. With 32 idle ones the next is freed as well.
        if (pool->open && pool->idle.size() < kMaxIdleBuffers) {
            pool->idle.push_back(b);
            return;
        }
    }
    b->pool.reset();
    Destroy(b);
}

// Works for multiples that are not powers of two: 1281 to 16 gives 1296, and 100 to 24 gives 120.
// A multiple of 0 or 1 leaves the value as it is.
size_t RoundUp(size_t value, size_t to) {
    return to <= 1 ? value : (value + to - 1) / to * to;
}

bool SizeOk(size_t width, size_t height) {
    return width <= kFWPixelBufferMaxSide && height <= kFWPixelBufferMaxSide &&
           VYWorldHolds(static_cast<int64_t>(width), static_cast<int64_t>(height));
}

// Bytes of a row of width pixels of bits each, rounded up to whole bytes.
size_t RowOf(size_t width, int bits) {
    // 33 pixels of 1 bit take (33 + 7) / 8 = 5 bytes.
    return (width * static_cast<size_t>(bits) + 7) / 8;
}

// An alignment that is missing, not a number, or outside 1-4096 gives the default of 16. It need
// not be a power of two, since RoundUp divides.
size_t AlignmentOf(BKDictionaryRef attributes) {
    int64_t a = 0;
    if (FWDictionaryGetInt64(attributes, kFWPixelBufferBytesPerRowAlignmentKey, &a) && a > 0 && a <= 4096)
        return static_cast<size_t>(a);
    return kDefaultRowAlignment;
}

void* AllocatePixels(size_t bytes) {
    // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes become 128; a
    // request for 0 bytes still gets a block of 64. The block is freed with std::free, in Destroy.
    void* p = std::aligned_alloc(kPixelAlignment, RoundUp(std::max<size_t>(bytes, 1), kPixelAlignment));
    if (p != nullptr) std::memset(p, 0, RoundUp(std::max<size_t>(bytes, 1), kPixelAlignment));
    return p;
}

// Lays out and allocates the pixels of a new buffer.
VYStatus MakePixels(FWBuffer* b, size_t alignment) {
    ICMPixelFormatInfo info{};
    info.size = sizeof info;
    if (ICMGetPixelFormatInfo(b->format, &info) != kErrNone) return kErrParam;
    // The plane count lies in these bits of the flags; 0 means one block of pixels without a
    // header.
    const size_t planes = info.formatFlags & kVYFormatInfoPlaneMask;
    if (planes == 0) {
        // 101 pixels of 32 bits are 404 bytes, which an alignment of 16 makes 416.
        b->rowBytes = RoundUp(RowOf(b->width, info.bitsPerPixel[0]), alignment);
        b->dataSize = b->rowBytes * b->height;
        b->storage = AllocatePixels(b->dataSize);
        if (b->storage == nullptr) return kErrMemFull;
        b->base = static_cast<uint8_t*>(b->storage);
        return kErrNone;
    }
    // Planar: the header of (offset, row bytes) pairs, then each plane on an aligned start.
    size_t offset = RoundUp(8 * planes, std::max(alignment, size_t{32}));
    size_t offsets[kVYFormatInfoMaxPlanes];
    // The first pass only measures, because the plane addresses cannot be known before the total
    // is allocated; the offsets are kept for the second pass.
    for (size_t i = 0; i < planes; ++i) {
        // A plane without a depth of its own takes that of the first plane.
        const int bits = info.bitsPerPixel[i] > 0 ? info.bitsPerPixel[i] : info.bitsPerPixel[0];
        // A subsampling of 0 counts as 1, no subsampling, which also keeps the divisions below
        // from dividing by zero.
        const size_t hs = std::max<int16_t>(info.horizontalSubsampling[i], 1);
        const size_t vs = std::max<int16_t>(info.verticalSubsampling[i], 1);
        Plane& p = b->planes[i];
        // Rounded up so that an odd edge keeps its sample: 101 columns subsampled by 2 give 51.
        p.width = (b->width + hs - 1) / hs;
        p.height = (b->height + vs - 1) / vs;
        p.rowBytes = RoundUp(RowOf(p.width, bits), alignment);
        offsets[i] = offset;
        // For 100 x 100 in three 8-bit planes, the last two halved both ways, with alignment 16:
        // the header's 24 bytes round to 32, plane 0 has rows of 112 and ends at 11232, plane 1
        // has rows of 64 and ends at 14432, and plane 2 ends at 17632, the data size.
        offset = RoundUp(offset + p.rowBytes * p.height, std::max(alignment, size_t{32}));
    }
    // The header stores offsets in 32 bits, so a layout that does not fit them is refused before
    // anything is allocated.
    if (offset > 0xFFFFFFFFu) return kErrParam;
    b->dataSize = offset;
    b->storage = AllocatePixels(offset);
    if (b->storage == nullptr) return kErrMemFull;
    b->base = static_cast<uint8_t*>(b->storage);
    b->planeCount = planes;
    for (size_t i = 0; i < planes; ++i) {
        b->planes[i].base = b->base + offsets[i];
        // Plane i has its pair at byte 8 * i: the offset from base, then the row bytes, both
        // big-endian whatever the host's order is.
        StoreBE32(b->base + 8 * i, static_cast<uint32_t>(offsets[i]));
        StoreBE32(b->base + 8 * i + 4, static_cast<uint32_t>(b->planes[i].rowBytes));
    }
    b->rowBytes = b->planes[0].rowBytes;
    return kErrNone;
}

// With null attributes both flags are false.
void TakeCompatibilities(FWBuffer* b, BKDictionaryRef attributes) {
    b->openGLCompatible = FWDictionaryGetBoolean(attributes, kFWPixelBufferOpenGLCompatibilityKey);
    b->bitmapCompatible = FWDictionaryGetBoolean(attributes, kFWPixelBufferBitmapContextCompatibilityKey);
}

// False for null too, so the accessors that start with it need no null test of their own.
bool IsPixel(FWBufferRef b) {
    return b != nullptr && b->kind == Kind::kPixel;
}

// Leaves *width and *height alone unless both sizes are present and accepted.
bool ReadSize(BKDictionaryRef attributes, BKStringRef widthKey, BKStringRef heightKey, size_t* width,
              size_t* height) {
    int64_t w = 0, h = 0;
    if (!FWDictionaryGetInt64(attributes, widthKey, &w) || !FWDictionaryGetInt64(attributes, heightKey, &h))
        return false;
    // The sign is tested before the casts, as a negative size would turn into a huge size_t.
    if (w <= 0 || h <= 0 || !SizeOk(static_cast<size_t>(w), static_cast<size_t>(h))) return false;
    *width = static_cast<size_t>(w);
    *height = static_cast<size_t>(h);
    return true;
}

// The copy belongs to the caller and does not follow later changes of d. Null can mean a null d or
// a failed copy, so a caller who must tell them apart has to know that d was not null.
BKDictionaryRef CopyOrNull(BKDictionaryRef d) {
    return d != nullptr ? BKDictionaryCreateMutableCopy(kBKAllocatorDefault, 0, d) : nullptr;
}

}  // namespace

// --- Attribute helpers --------------------------------------------------------------------------------

Boolean FWDictionaryGetInt64(BKDictionaryRef dict, BKStringRef key, int64_t* value) {
    if (dict == nullptr || key == nullptr || value == nullptr) return false;
    BKTypeRef v = BKDictionaryGetValue(dict, key);
    // A missing key or a value that is not a number leaves *value as it was. FWOpenGLBufferCreate
    // counts on that: it puts its defaults in first and ignores the answer.
    if (v == nullptr || BKGetTypeID(v) != BKNumberGetTypeID()) return false;
    return BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberSInt64Type, value);
}

Boolean FWDictionaryGetBoolean(BKDictionaryRef dict, BKStringRef key) {
    if (dict == nullptr || key == nullptr) return false;
    BKTypeRef v = BKDictionaryGetValue(dict, key);
    if (v == nullptr) return false;
    if (BKGetTypeID(v) == BKBooleanGetTypeID()) return BKBooleanGetValue(static_cast<BKBooleanRef>(v));
    if (BKGetTypeID(v) == BKNumberGetTypeID()) {
        // Read as a floating-point number so that a fraction such as 0.5 counts as true instead of
        // being cut to 0.
        double d = 0;
        BKNumberGetValue(static_cast<BKNumberRef>(v), kBKNumberFloat64Type, &d);
        return d != 0;
    }
    return false;
}

// Accepts one number or an array of numbers. The answer is the count of valid formats found, which
// can exceed capacity: 40 formats with room for 32 fill 32 and answer 40, so a caller has to limit
// the count before it walks its array.
size_t FWDictionaryGetPixelFormats(BKDictionaryRef dict, OSType* formats, size_t capacity) {
    if (dict == nullptr) return 0;
    BKTypeRef v = BKDictionaryGetValue(dict, kFWPixelBufferPixelFormatTypeKey);
    if (v == nullptr) return 0;
    // Reads one entry: a number from 1 to 0xFFFFFFFF, so that it fits an OSType unchanged.
    auto one = [](BKTypeRef n, OSType* out) {
        int64_t value = 0;
        if (BKGetTypeID(n) != BKNumberGetTypeID() ||
            !BKNumberGetValue(static_cast<BKNumberRef>(n), kBKNumberSInt64Type, &value) || value <= 0 ||
            value > 0xFFFFFFFFll)
            return false;
        *out = static_cast<OSType>(value);
        return true;
    };
    size_t found = 0;
    if (BKGetTypeID(v) == BKArrayGetTypeID()) {
        auto array = static_cast<BKArrayRef>(v);
        for (BKIndex i = 0; i < BKArrayGetCount(array); ++i) {
            OSType f = 0;
            // An entry that is not a valid format is passed over and takes no place, so the
            // formats stay packed in their order.
            if (!one(BKArrayGetValueAtIndex(array, i), &f)) continue;
            if (found < capacity && formats != nullptr) formats[found] = f;
            ++found;
        }
        return found;
    }
    OSType f = 0;
    if (!one(v, &f)) return 0;
    if (capacity > 0 && formats != nullptr) formats[0] = f;
    return 1;
}

// --- Buffers ------------------------------------------------------------------------------------------

FWBufferRef FWBufferRetain(FWBufferRef buffer) {
    // Relaxed order is enough: the caller already holds a reference, so the buffer cannot go away
    // during the call.
    if (buffer != nullptr) buffer->refs.fetch_add(1, std::memory_order_relaxed);
    return buffer;
}

void FWBufferRelease(FWBufferRef buffer) {
    if (buffer == nullptr) return;
    // Release order publishes this thread's writes to the buffer, and acquire order lets the
    // thread that drops the last reference see those of the others before it reuses or frees it.
    const long before = buffer->refs.fetch_sub(1, std::memory_order_acq_rel);
    if (before <= 0) std::abort();  // released more often than retained: it would free memory in use
    if (before == 1) LastRelease(buffer);
}

long FWBufferGetRetainCount(FWBufferRef buffer) {
    // A snapshot: other threads may change the count before the caller looks at it.
    return buffer != nullptr ? buffer->refs.load(std::memory_order_relaxed) : 0;
}

Boolean FWBufferIsPixelBuffer(FWBufferRef buffer) {
    return IsPixel(buffer);
}

Boolean FWBufferIsOpenGLBuffer(FWBufferRef buffer) {
    return buffer != nullptr && buffer->kind == Kind::kOpenGL;
}

// Replaces the value and mode of an equal key in place, or appends a new entry. The buffer takes
// its own reference to the value; the caller keeps its own.
void FWBufferSetAttachment(FWBufferRef buffer, BKStringRef key, BKTypeRef value, FWAttachmentMode mode) {
    if (buffer == nullptr || key == nullptr || value == nullptr) return;
    BKTypeRef oldValue = nullptr;
    {
        std::lock_guard<std::mutex> guard(buffer->attachmentLock);
        for (Attachment& a : buffer->attachments) {
            if (BKEqual(a.key, key)) {
                oldValue = a.value;
                // The new value is retained before the old one is released below, so setting the
                // same value again cannot drop its last reference in between.
                a.value = BKRetain(value);
                a.mode = mode;
                break;
            }
        }
        // Null here means that the key was not found: null values are refused above, so no entry
        // holds one.
        if (oldValue == nullptr) {
            // A copy, so that a mutable string changed later by the caller does not change the
            // key. It is made before the value is retained, so the early return has nothing to
            // undo.
            BKStringRef keyCopy = BKStringCreateCopy(kBKAllocatorDefault, key);
            if (keyCopy == nullptr) return;
            buffer->attachments.push_back(Attachment{keyCopy, BKRetain(value), mode});
        }
    }
    BKRelease(oldValue);
}

// The value is not retained for the caller: it lasts while the attachment does, and a caller who
// needs it longer retains it. *mode is left alone when the key is not found.
BKTypeRef FWBufferGetAttachment(FWBufferRef buffer, BKStringRef key, FWAttachmentMode* mode) {
    if (buffer == nullptr || key == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(buffer->attachmentLock);
    for (const Attachment& a : buffer->attachments) {
        if (BKEqual(a.key, key)) {
            if (mode != nullptr) *mode = a.mode;
            return a.value;
        }
    }
    return nullptr;
}

void FWBufferRemoveAttachment(FWBufferRef buffer, BKStringRef key) {
    if (buffer == nullptr || key == nullptr) return;
    Attachment gone{nullptr, nullptr, 0};
    {
        std::lock_guard<std::mutex> guard(buffer->attachmentLock);
        auto it = std::find_if(buffer->attachments.begin(), buffer->attachments.end(),
                               [&](const Attachment& a) { return BKEqual(a.key, key); });
        if (it == buffer->attachments.end()) return;
        // The entry's two references pass to the copy; erasing the entry does not release them, so
        // it is done after the lock is let go.
        gone = *it;
        buffer->attachments.erase(it);
    }
    BKRelease(gone.key);
    BKRelease(gone.value);
}

void FWBufferRemoveAllAttachments(FWBufferRef buffer) {
    if (buffer != nullptr) ClearAttachments(buffer);
}

BKDictionaryRef FWBufferCopyAttachments(FWBufferRef buffer, FWAttachmentMode mode) {
    if (buffer == nullptr) return nullptr;
    std::lock_guard<std::mutex> guard(buffer->attachmentLock);
    BKMutableDictionaryRef d = nullptr;
    for (const Attachment& a : buffer->attachments) {
        if (a.mode != mode) continue;
        // Made at the first match, so that a buffer without attachments of this mode answers null
        // rather than an empty dictionary. The caller owns the result.
        if (d == nullptr) d = BKDictionaryCreateMutable(kBKAllocatorDefault, 0);
        if (d == nullptr) return nullptr;
        BKDictionarySetValue(d, a.key, a.value);
    }
    return d;
}

// Entries in the destination with the same key are replaced; its other entries stay.
void FWBufferPropagateAttachments(FWBufferRef source, FWBufferRef destination) {
    if (source == nullptr || destination == nullptr || source == destination) return;
    // The entries pass through a list of their own, so the locks of the two buffers are not held
    // together: two threads propagating in opposite directions could otherwise wait for each other
    // forever.
    std::vector<Attachment> copy;
    {
        std::lock_guard<std::mutex> guard(source->attachmentLock);
        for (const Attachment& a : source->attachments) {
            if (a.mode != kFWAttachmentMode_ShouldPropagate) continue;
            // These references keep key and value alive once the source's lock is released, when
            // another thread may remove the attachment.
            copy.push_back(Attachment{static_cast<BKStringRef>(BKRetain(a.key)), BKRetain(a.value), a.mode});
        }
    }
    for (const Attachment& a : copy) {
        FWBufferSetAttachment(destination, a.key, a.value, a.mode);
        BKRelease(a.key);
        BKRelease(a.value);
    }
}

FWSize FWImageBufferGetEncodedSize(FWImageBufferRef buffer) {
    if (buffer == nullptr) return FWSize{0, 0};
    return FWSize{static_cast<double>(buffer->width), static_cast<double>(buffer->height)};
}

// --- Pixel buffers ------------------------------------------------------------------------------------

VYStatus FWPixelBufferCreate(BKAllocatorRef, size_t width, size_t height, OSType pixelFormat,
                             BKDictionaryRef attributes, FWPixelBufferRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    // A pixel size of 0 marks a format that is not known.
    if (!SizeOk(width, height) || VYGetPixelSize(pixelFormat) == 0) return kErrParam;
    auto* b = new (std::nothrow) FWBuffer;
    if (b == nullptr) return kErrMemFull;
    b->width = width;
    b->height = height;
    b->format = pixelFormat;
    TakeCompatibilities(b, attributes);
    // The row alignment comes from the attributes; on an error Destroy frees the buffer whichever
    // step failed.
    if (VYStatus err = MakePixels(b, AlignmentOf(attributes))) {
        Destroy(b);
        return err;
    }
    *out = b;
    return kErrNone;
}

// Wraps the caller's memory without copying it: the memory has to stay valid until the release
// callback is called, which Destroy does after the last reference went. When this function fails
// the callback is not called and the memory remains the caller's.
VYStatus FWPixelBufferCreateWithBytes(BKAllocatorRef, size_t width, size_t height, OSType pixelFormat,
                                      void* baseAddress, size_t bytesPerRow,
                                      FWPixelBufferReleaseBytesCallback releaseCallback, void* releaseRefCon,
                                      BKDictionaryRef attributes, FWPixelBufferRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    // Rows may be longer than the pixels need but not shorter: 100 pixels of 32 bits need at least
    // 400 bytes per row.
    const int bits = VYGetPixelSize(pixelFormat);
    if (baseAddress == nullptr || !SizeOk(width, height) || bits == 0 || bytesPerRow < RowOf(width, bits) ||
        bytesPerRow > SIZE_MAX / height)
        return kErrParam;
    auto* b = new (std::nothrow) FWBuffer;
    if (b == nullptr) return kErrMemFull;
    b->width = width;
    b->height = height;
    b->format = pixelFormat;
    b->base = static_cast<uint8_t*>(baseAddress);
    b->rowBytes = bytesPerRow;
    b->dataSize = bytesPerRow * height;
    b->releaseBytes = releaseCallback;
    b->releaseRefCon = releaseRefCon;
    TakeCompatibilities(b, attributes);
    *out = b;
    return kErrNone;
}

// As with a single block of bytes, the planes stay in the caller's memory until the callback, and
// a failure leaves them with the caller.
VYStatus FWPixelBufferCreateWithPlanarBytes(BKAllocatorRef, size_t width, size_t height, OSType pixelFormat,
                                            void* dataPtr, size_t dataSize, size_t numberOfPlanes,
                                            void* planeBaseAddress[], const size_t planeWidth[],
                                            const size_t planeHeight[], const size_t planeBytesPerRow[],
                                            FWPixelBufferReleasePlanarBytesCallback releaseCallback,
                                            void* releaseRefCon, BKDictionaryRef attributes,
                                            FWPixelBufferRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    if (!SizeOk(width, height) || VYGetPixelSize(pixelFormat) == 0 || numberOfPlanes == 0 ||
        numberOfPlanes > kVYFormatInfoMaxPlanes || planeBaseAddress == nullptr || planeWidth == nullptr ||
        planeHeight == nullptr || planeBytesPerRow == nullptr)
        return kErrParam;
    // The planes are checked before the buffer is made, so a refusal has nothing to free.
    for (size_t i = 0; i < numberOfPlanes; ++i) {
        if (planeBaseAddress[i] == nullptr || !SizeOk(planeWidth[i], planeHeight[i]) ||
            planeBytesPerRow[i] < planeWidth[i] || planeBytesPerRow[i] > SIZE_MAX / planeHeight[i])
            return kErrParam;
    }
    auto* b = new (std::nothrow) FWBuffer;
    if (b == nullptr) return kErrMemFull;
    b->width = width;
    b->height = height;
    b->format = pixelFormat;
    b->planeCount = numberOfPlanes;
    // The addresses and sizes are copied, so the four arrays may go once this returns; the pixels
    // they describe may not.
    for (size_t i = 0; i < numberOfPlanes; ++i)
        b->planes[i] = Plane{static_cast<uint8_t*>(planeBaseAddress[i]), planeWidth[i], planeHeight[i],
                             planeBytesPerRow[i]};
    // Without a block pointer the first plane's address stands in as the base, and it is also what
    // the release callback gets as the data pointer.
    b->base = static_cast<uint8_t*>(dataPtr != nullptr ? dataPtr : planeBaseAddress[0]);
    b->dataSize = dataSize;
    b->rowBytes = planeBytesPerRow[0];
    b->releasePlanar = releaseCallback;
    b->releaseRefCon = releaseRefCon;
    TakeCompatibilities(b, attributes);
    *out = b;
    return kErrNone;
}

VYStatus FWPixelBufferLockBaseAddress(FWPixelBufferRef buffer, FWOptionFlags) {
    if (!IsPixel(buffer)) return kErrParam;
    // Locks nest: the count goes up here and each one needs its own unlock.
    buffer->locks.fetch_add(1, std::memory_order_acq_rel);
    return kErrNone;
}

VYStatus FWPixelBufferUnlockBaseAddress(FWPixelBufferRef buffer, FWOptionFlags) {
    if (!IsPixel(buffer)) return kErrParam;
    int locks = buffer->locks.load(std::memory_order_acquire);
    // A compare-and-exchange instead of a plain decrement keeps the count from going below 0: when
    // two threads unlock a count of 1, one succeeds, and the other reloads the count, finds 0 and
    // gets kErrParam.
    do {
        if (locks <= 0) return kErrParam;
    } while (!buffer->locks.compare_exchange_weak(locks, locks - 1, std::memory_order_acq_rel));
    return kErrNone;
}

void* FWPixelBufferGetBaseAddress(FWPixelBufferRef buffer) {
    // For a planar buffer made here this is the header of offsets, not pixels; the planes are
    // reached through FWPixelBufferGetBaseAddressOfPlane.
    return IsPixel(buffer) ? buffer->base : nullptr;
}

size_t FWPixelBufferGetBytesPerRow(FWPixelBufferRef buffer) {
    return IsPixel(buffer) ? buffer->rowBytes : 0;
}

size_t FWPixelBufferGetWidth(FWPixelBufferRef buffer) {
    // Width and height are answered for OpenGL buffers and textures too, unlike the pixel
    // accessors, which answer 0 or null for those.
    return buffer != nullptr ? buffer->width : 0;
}

size_t FWPixelBufferGetHeight(FWPixelBufferRef buffer) {
    return buffer != nullptr ? buffer->height : 0;
}

size_t FWPixelBufferGetDataSize(FWPixelBufferRef buffer) {
    return IsPixel(buffer) ? buffer->dataSize : 0;
}

OSType FWPixelBufferGetPixelFormatType(FWPixelBufferRef buffer) {
    return IsPixel(buffer) ? buffer->format : 0;
}

Boolean FWPixelBufferIsPlanar(FWPixelBufferRef buffer) {
    return IsPixel(buffer) && buffer->planeCount > 0;
}

size_t FWPixelBufferGetPlaneCount(FWPixelBufferRef buffer) {
    return IsPixel(buffer) ? buffer->planeCount : 0;
}

void* FWPixelBufferGetBaseAddressOfPlane(FWPixelBufferRef buffer, size_t plane) {
    // A buffer without planes has a plane count of 0, so even plane 0 answers null and the
    // whole-buffer accessors must be used. The three plane accessors below follow the same rule,
    // with 0.
    return IsPixel(buffer) && plane < buffer->planeCount ? buffer->planes[plane].base : nullptr;
}

size_t FWPixelBufferGetBytesPerRowOfPlane(FWPixelBufferRef buffer, size_t plane) {
    return IsPixel(buffer) && plane < buffer->planeCount ? buffer->planes[plane].rowBytes : 0;
}

size_t FWPixelBufferGetWidthOfPlane(FWPixelBufferRef buffer, size_t plane) {
    return IsPixel(buffer) && plane < buffer->planeCount ? buffer->planes[plane].width : 0;
}

size_t FWPixelBufferGetHeightOfPlane(FWPixelBufferRef buffer, size_t plane) {
    return IsPixel(buffer) && plane < buffer->planeCount ? buffer->planes[plane].height : 0;
}

// A key that is absent asks for nothing, so null or empty attributes fit any pixel buffer.
Boolean FWPixelBufferIsCompatibleWithAttributes(FWPixelBufferRef buffer, BKDictionaryRef attributes) {
    if (!IsPixel(buffer)) return false;
    if (attributes == nullptr) return true;
    int64_t v = 0;
    // A width that is present but not a number does not fit, which is why presence is tested apart
    // from reading the value; the height below is treated alike.
    if (BKDictionaryContainsKey(attributes, kFWPixelBufferWidthKey) &&
        (!FWDictionaryGetInt64(attributes, kFWPixelBufferWidthKey, &v) ||
         v != static_cast<int64_t>(buffer->width)))
        return false;
    if (BKDictionaryContainsKey(attributes, kFWPixelBufferHeightKey) &&
        (!FWDictionaryGetInt64(attributes, kFWPixelBufferHeightKey, &v) ||
         v != static_cast<int64_t>(buffer->height)))
        return false;
    OSType formats[32];
    // The count may exceed 32 while the array holds no more, hence the limits in the search. When
    // the key is there without one valid format, the search runs over nothing and the buffer does
    // not fit.
    const size_t count = FWDictionaryGetPixelFormats(attributes, formats, 32);
    if (BKDictionaryContainsKey(attributes, kFWPixelBufferPixelFormatTypeKey)) {
        if (std::find(formats, formats + std::min<size_t>(count, 32), buffer->format) ==
            formats + std::min<size_t>(count, 32))
            return false;
    }
    if (FWDictionaryGetInt64(attributes, kFWPixelBufferBytesPerRowAlignmentKey, &v) && v > 1) {
        // One pass for a buffer without planes, else one per plane. Rows of 416 bytes fit an
        // alignment of 32 but not of 64.
        for (size_t i = 0; i < std::max<size_t>(buffer->planeCount, 1); ++i) {
            const size_t rb = buffer->planeCount ? buffer->planes[i].rowBytes : buffer->rowBytes;
            if (rb % static_cast<size_t>(v) != 0) return false;
        }
    }
    // The test goes one way: a buffer that has a compatibility nobody asked for still fits.
    if (FWDictionaryGetBoolean(attributes, kFWPixelBufferOpenGLCompatibilityKey) && !buffer->openGLCompatible)
        return false;
    if (FWDictionaryGetBoolean(attributes, kFWPixelBufferBitmapContextCompatibilityKey) &&
        !buffer->bitmapCompatible)
        return false;
    return true;
}

// --- Pools --------------------------------------------------------------------------------------------

struct FWPixelBufferPool {
    std::atomic<long> refs{1};
    std::shared_ptr<PoolCore> core;
    BKDictionaryRef poolAttributes = nullptr;
};

struct FWOpenGLBufferPool {
    std::atomic<long> refs{1};
    std::shared_ptr<PoolCore> core;
    BKDictionaryRef poolAttributes = nullptr;
};

namespace {

// Closes a pool's core: the buffers it holds are freed; those still out are freed when they come back.
void ClosePool(const std::shared_ptr<PoolCore>& core) {
    std::vector<FWBuffer*> idle;
    {
        std::lock_guard<std::mutex> guard(core->lock);
        // The flag and the list change under one lock, so no buffer can slip into the list after
        // it was emptied. The buffers are destroyed outside the lock, as Destroy runs callbacks
        // and OpenGL calls.
        core->open = false;
        idle.swap(core->idle);
    }
    for (FWBuffer* b : idle) {
        b->pool.reset();
        Destroy(b);
    }
    BKRelease(core->bufferAttributes);
    core->bufferAttributes = nullptr;
}

// A buffer from the pool's idle ones, or null.
FWBuffer* TakeIdle(PoolCore& core) {
    std::lock_guard<std::mutex> guard(core.lock);
    if (core.idle.empty()) return nullptr;
    FWBuffer* b = core.idle.back();
    core.idle.pop_back();
    return b;
}

// Serves both pool types, which have the same members. The last reference closes the core; buffers
// still out keep the core alive through their own references.
template <class Pool>
void ReleasePool(Pool* pool) {
    if (pool == nullptr) return;
    const long before = pool->refs.fetch_sub(1, std::memory_order_acq_rel);
    if (before <= 0) std::abort();
    if (before != 1) return;
    ClosePool(pool->core);
    BKRelease(pool->poolAttributes);
    delete pool;
}

}  // namespace

VYStatus FWPixelBufferPoolCreate(BKAllocatorRef, BKDictionaryRef poolAttributes,
                                 BKDictionaryRef pixelBufferAttributes, FWPixelBufferPoolRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    size_t width = 0, height = 0;
    OSType format = 0;
    // The size and at least one valid format are required. With a list of formats the room for 1
    // makes the pool use the first valid one.
    if (!ReadSize(pixelBufferAttributes, kFWPixelBufferWidthKey, kFWPixelBufferHeightKey, &width, &height) ||
        FWDictionaryGetPixelFormats(pixelBufferAttributes, &format, 1) == 0 || VYGetPixelSize(format) == 0)
        return kErrParam;
    auto core = std::make_shared<PoolCore>();
    core->width = width;
    core->height = height;
    core->format = format;
    core->alignment = AlignmentOf(pixelBufferAttributes);
    core->openGLCompatible =
        FWDictionaryGetBoolean(pixelBufferAttributes, kFWPixelBufferOpenGLCompatibilityKey);
    core->bitmapCompatible =
        FWDictionaryGetBoolean(pixelBufferAttributes, kFWPixelBufferBitmapContextCompatibilityKey);
    core->bufferAttributes = CopyOrNull(pixelBufferAttributes);
    auto* pool = new (std::nothrow) FWPixelBufferPool;
    // The attributes were not null, since a size was read from them, so a null copy here means
    // that memory ran out. Deleting a null pool does nothing.
    if (pool == nullptr || core->bufferAttributes == nullptr) {
        delete pool;
        BKRelease(core->bufferAttributes);
        return kErrMemFull;
    }
    pool->core = std::move(core);
    pool->poolAttributes = CopyOrNull(poolAttributes);
    *out = pool;
    return kErrNone;
}

FWPixelBufferPoolRef FWPixelBufferPoolRetain(FWPixelBufferPoolRef pool) {
    if (pool != nullptr) pool->refs.fetch_add(1, std::memory_order_relaxed);
    return pool;
}

void FWPixelBufferPoolRelease(FWPixelBufferPoolRef pool) {
    ReleasePool(pool);
}

VYStatus FWPixelBufferPoolCreatePixelBuffer(BKAllocatorRef, FWPixelBufferPoolRef pool,
                                            FWPixelBufferRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    if (pool == nullptr) return kErrParam;
    PoolCore& core = *pool->core;
    // An idle buffer already has the pool's size, format and flags, so only its count is set;
    // nobody else holds it, which is why relaxed order is enough.
    if (FWBuffer* b = TakeIdle(core)) {
        b->refs.store(1, std::memory_order_relaxed);
        *out = b;
        return kErrNone;
    }
    auto* b = new (std::nothrow) FWBuffer;
    if (b == nullptr) return kErrMemFull;
    b->width = core.width;
    b->height = core.height;
    b->format = core.format;
    b->openGLCompatible = core.openGLCompatible;
    b->bitmapCompatible = core.bitmapCompatible;
    if (VYStatus err = MakePixels(b, core.alignment)) {
        Destroy(b);
        return err;
    }
    // From here on the last release offers the buffer to the pool instead of freeing it outright.
    b->pool = pool->core;
    *out = b;
    return kErrNone;
}

// Not retained for the caller: the dictionary lasts as long as the pool. The same holds for the
// buffer attributes below.
BKDictionaryRef FWPixelBufferPoolGetAttributes(FWPixelBufferPoolRef pool) {
    return pool != nullptr ? pool->poolAttributes : nullptr;
}

BKDictionaryRef FWPixelBufferPoolGetPixelBufferAttributes(FWPixelBufferPoolRef pool) {
    return pool != nullptr ? pool->core->bufferAttributes : nullptr;
}

size_t FWPixelBufferPoolGetIdleBufferCount(FWPixelBufferPoolRef pool) {
    if (pool == nullptr) return 0;
    std::lock_guard<std::mutex> guard(pool->core->lock);
    return pool->core->idle.size();
}

// --- OpenGL buffers -----------------------------------------------------------------------------------

VYStatus FWOpenGLBufferCreate(BKAllocatorRef, size_t width, size_t height, BKDictionaryRef attributes,
                              FWOpenGLBufferRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    if (!SizeOk(width, height)) return kErrParam;
    auto* b = new (std::nothrow) FWBuffer;
    if (b == nullptr) return kErrMemFull;
    b->kind = Kind::kOpenGL;
    b->width = width;
    b->height = height;
    b->format = FourCC("glop");
    b->openGLAttributes = CopyOrNull(attributes);
    // Defaults that stay in place when the attributes do not name a target or a format.
    int64_t target = GL_TEXTURE_RECTANGLE, internalFormat = GL_RGBA;
    FWDictionaryGetInt64(attributes, kFWOpenGLBufferTarget, &target);
    FWDictionaryGetInt64(attributes, kFWOpenGLBufferInternalFormat, &internalFormat);
    // Compared as 64-bit numbers, before the casts below could cut a large value down to one that
    // looks valid.
    if ((target != GL_TEXTURE_RECTANGLE && target != GL_TEXTURE_2D) ||
        (internalFormat != GL_RGBA && internalFormat != GL_RGBA8)) {
        Destroy(b);
        return kErrParam;
    }
    b->textureTarget = static_cast<GLenum>(target);
    b->internalFormat = static_cast<GLint>(internalFormat);
    *out = b;
    return kErrNone;
}

GLuint FWOpenGLBufferGetTexture(FWOpenGLBufferRef buffer, GLenum* target) {
    if (!FWBufferIsOpenGLBuffer(buffer)) return 0;
    // Held while the texture is made, so that two threads asking at once get the same name instead
    // of making two.
    std::lock_guard<std::mutex> guard(buffer->textureLock);
    if (target != nullptr) *target = buffer->textureTarget;
    if (buffer->textureName != 0) return buffer->textureName;
    ZGLContextScope scope(nullptr);
    if (!scope.ok()) return 0;
    // The binding is noted and put back afterwards, so that the context's state is as it was for
    // its other users.
    GLint previous = 0;
    glGetIntegerv(
        buffer->textureTarget == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D,
        &previous);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(buffer->textureTarget, name);
    // There is one level and no mipmaps, and OpenGL's default minifying filter would need them.
    // Clamping is set because rectangle textures do not allow repeating.
    glTexParameteri(buffer->textureTarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(buffer->textureTarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(buffer->textureTarget, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(buffer->textureTarget, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Eight-bit RGBA laid out as 32-bit ARGB words (the unsized format lets OpenGL choose the layout of
    // the pixels it is given): what reads it back into ARGB pixel buffers copies it as it is.
    constexpr GLenum kARGBWord =
        std::endian::native == std::endian::little ? GL_UNSIGNED_INT_8_8_8_8 : GL_UNSIGNED_INT_8_8_8_8_REV;
    glTexImage2D(buffer->textureTarget, 0, GL_RGBA, static_cast<GLsizei>(buffer->width),
                 static_cast<GLsizei>(buffer->height), 0, GL_BGRA, kARGBWord, nullptr);
    glBindTexture(buffer->textureTarget, static_cast<GLuint>(previous));
    // Sends the commands on their way so that other contexts of the share group can use the
    // texture.
    glFlush();
    // On an error the name is deleted and not stored, so the next call tries again from the start.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return 0;
    }
    buffer->textureName = name;
    return name;
}

// Makes the buffer's texture the drawable of the context. Face 0 stands for the buffer's own
// target, and level must be 0 because the texture has no other level.
VYStatus FWOpenGLBufferAttach(FWOpenGLBufferRef buffer, ZGLContextObj context, GLenum face, GLint level,
                              GLint screen) {
    if (!FWBufferIsOpenGLBuffer(buffer) || context == nullptr || level != 0) return kErrParam;
    if (face != 0 && face != buffer->textureTarget) return kErrParam;
    // Starts at 0, so that a pixel format that gives no count of screens leaves no valid screen
    // number.
    GLint screens = 0;
    ZGLDescribePixelFormat(ZGLGetPixelFormat(context), 0, kZGLPFAVirtualScreenCount, &screens);
    if (screen < 0 || screen >= screens) return kErrParam;
    GLenum target = 0;
    const GLuint name = FWOpenGLBufferGetTexture(buffer, &target);
    if (name == 0) return kErrMemFull;
    if (ZGLSetVirtualScreen(context, screen) != kZGLNoError) return kErrParam;
    return ZGLSetDrawableTexture(context, target, name, level, static_cast<GLsizei>(buffer->width),
                                 static_cast<GLsizei>(buffer->height)) == kZGLNoError
               ? kErrNone
               : kErrParam;
}

// --- OpenGL textures ----------------------------------------------------------------------------------

VYStatus FWOpenGLTextureCreateInternal(size_t width, size_t height, GLenum target, GLuint name, bool flipped,
                                       FWTextureNameReturn nameReturn, void* refCon, FWBufferRef source,
                                       FWOpenGLTextureRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    auto* b = new (std::nothrow) FWBuffer;
    if (b == nullptr) return kErrMemFull;
    b->kind = Kind::kTexture;
    b->width = width;
    b->height = height;
    b->format = FourCC("gltx");
    b->textureTarget = target;
    b->textureName = name;
    b->flipped = flipped;
    b->nameReturn = nameReturn;
    b->nameReturnRefCon = refCon;
    // Keeps the OpenGL buffer, and with it the texture, alive as long as this object; released in
    // Destroy. A null source is allowed.
    b->textureSource = FWBufferRetain(source);
    *out = b;
    return kErrNone;
}

Boolean FWBufferIsOpenGLTexture(FWBufferRef buffer) {
    return buffer != nullptr && buffer->kind == Kind::kTexture;
}

GLenum FWOpenGLTextureGetTarget(FWOpenGLTextureRef texture) {
    return FWBufferIsOpenGLTexture(texture) ? texture->textureTarget : 0;
}

GLuint FWOpenGLTextureGetName(FWOpenGLTextureRef texture) {
    return FWBufferIsOpenGLTexture(texture) ? texture->textureName : 0;
}

Boolean FWOpenGLTextureIsFlipped(FWOpenGLTextureRef texture) {
    return FWBufferIsOpenGLTexture(texture) && texture->flipped;
}

void FWOpenGLTextureGetCleanTexCoords(FWOpenGLTextureRef texture, GLfloat lowerLeft[2], GLfloat lowerRight[2],
                                      GLfloat upperRight[2], GLfloat upperLeft[2]) {
    GLfloat w = 0, h = 0;
    if (FWBufferIsOpenGLTexture(texture)) {
        // Rectangle textures are addressed in texels, 2D textures from 0 to 1. For anything that
        // is not a texture w and h stay 0, and so do the coordinates given out.
        const bool rect = texture->textureTarget == GL_TEXTURE_RECTANGLE;
        w = rect ? static_cast<GLfloat>(texture->width) : 1.0f;
        h = rect ? static_cast<GLfloat>(texture->height) : 1.0f;
    }
    // A flipped texture holds its top row first (t = 0): its lower corners are at t = h.
    const GLfloat bottom = FWOpenGLTextureIsFlipped(texture) ? h : 0, top = h - bottom;
    // For a 640 x 480 rectangle texture the lower left is (0, 0) and the upper right (640, 480);
    // flipped, they are (0, 480) and (640, 0).
    const GLfloat corners[4][2] = {{0, bottom}, {w, bottom}, {w, top}, {0, top}};
    GLfloat* outs[4] = {lowerLeft, lowerRight, upperRight, upperLeft};
    for (int i = 0; i < 4; ++i) {
        if (outs[i] == nullptr) continue;
        outs[i][0] = corners[i][0];
        outs[i][1] = corners[i][1];
    }
}

BKDictionaryRef FWOpenGLBufferGetAttributes(FWOpenGLBufferRef buffer) {
    return FWBufferIsOpenGLBuffer(buffer) ? buffer->openGLAttributes : nullptr;
}

VYStatus FWOpenGLBufferPoolCreate(BKAllocatorRef, BKDictionaryRef poolAttributes,
                                  BKDictionaryRef openGLBufferAttributes, FWOpenGLBufferPoolRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    size_t width = 0, height = 0;
    // Only the size is checked here. A target or internal format that is not accepted shows up
    // when the first buffer is asked for, as the error of FWOpenGLBufferCreate.
    if (!ReadSize(openGLBufferAttributes, kFWOpenGLBufferWidth, kFWOpenGLBufferHeight, &width, &height))
        return kErrParam;
    auto core = std::make_shared<PoolCore>();
    core->kind = Kind::kOpenGL;
    core->width = width;
    core->height = height;
    core->bufferAttributes = CopyOrNull(openGLBufferAttributes);
    auto* pool = new (std::nothrow) FWOpenGLBufferPool;
    if (pool == nullptr || core->bufferAttributes == nullptr) {
        delete pool;
        BKRelease(core->bufferAttributes);
        return kErrMemFull;
    }
    pool->core = std::move(core);
    pool->poolAttributes = CopyOrNull(poolAttributes);
    *out = pool;
    return kErrNone;
}

FWOpenGLBufferPoolRef FWOpenGLBufferPoolRetain(FWOpenGLBufferPoolRef pool) {
    if (pool != nullptr) pool->refs.fetch_add(1, std::memory_order_relaxed);
    return pool;
}

void FWOpenGLBufferPoolRelease(FWOpenGLBufferPoolRef pool) {
    ReleasePool(pool);
}

VYStatus FWOpenGLBufferPoolCreateOpenGLBuffer(BKAllocatorRef allocator, FWOpenGLBufferPoolRef pool,
                                              FWOpenGLBufferRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    if (pool == nullptr) return kErrParam;
    PoolCore& core = *pool->core;
    // A reused buffer keeps the texture made for it earlier, so the name is there at once and the
    // texture still holds its last contents.
    if (FWBuffer* b = TakeIdle(core)) {
        b->refs.store(1, std::memory_order_relaxed);
        *out = b;
        return kErrNone;
    }
    FWOpenGLBufferRef b = nullptr;
    // The pool's copy of the attributes gives each new buffer the same target and format; the
    // buffer in turn keeps a copy of its own.
    if (VYStatus err = FWOpenGLBufferCreate(allocator, core.width, core.height, core.bufferAttributes, &b))
        return err;
    b->pool = pool->core;
    *out = b;
    return kErrNone;
}

BKDictionaryRef FWOpenGLBufferPoolGetOpenGLBufferAttributes(FWOpenGLBufferPoolRef pool) {
    return pool != nullptr ? pool->core->bufferAttributes : nullptr;
}

size_t FWLiveBufferCount() {
    return gLiveBuffers.load();
}
