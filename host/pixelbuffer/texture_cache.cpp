/*
 * Turns image buffers into OpenGL textures and recycles the texture names. A 32-bit frame is
 * uploaded as it is, a 4:2:2 one is converted to ARGB first, and an OpenGL buffer lends its own
 * texture without any upload. Each uploaded texture holds a reference on a shared core and, when
 * it dies, hands its name back through a callback; the next upload of the same size takes that
 * name again. The core's lock guards the kept names, and lists are moved out from under it so that
 * OpenGL deletion runs unlocked. Flushing ages the kept names, and releasing the cache stops
 * further keeping.
 */
#include "host/pixelbuffer/texture_cache.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <mutex>
#include <new>
#include <vector>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/pixelbuffer/texture_internal.h"

namespace {

struct KeptName {
    GLenum target;
    GLuint name;
    size_t width, height;
    uint64_t flushes = 0;  // the cache's flush count when it was given back
};

// With 16 names already kept, the next one given back is deleted instead.
constexpr size_t kMaxKeptNames = 16;

// What the cache shares with its textures: counted by the cache and by every texture out.
struct CacheCore {
    std::atomic<long> refs{1};
    std::mutex lock;
    // Cleared under the lock by the cache's last release; from then on names that come back are
    // deleted, not kept.
    bool open = true;
    ZGLContextObj context = nullptr;
    std::vector<KeptName> kept;
    uint64_t flushes = 0;
    int field = 0;  // 0 whole frames, else one of the Field values
};

// The four halves and fields must stay 1 to 4 in this order: the cache's creation turns a position
// in its list of option values into a Field by adding 1.
enum Field { kWhole = 0, kTopHalf, kBottomHalf, kTopField, kBottomField };

BKStringRef MakeKey(const char* text) {
    return BKStringCreateWithCString(kBKAllocatorDefault, text, kBKStringEncodingASCII);
}

void DeleteNames(const std::vector<KeptName>& names) {
    // Leaves before a context scope is opened when there is nothing to delete.
    if (names.empty()) return;
    ZGLContextScope scope(nullptr);
    if (!scope.ok()) return;
    for (const KeptName& k : names)
        glDeleteTextures(1, &k.name);
}

void ReleaseCore(CacheCore* core) {
    // fetch_sub gives the count before the drop, so 1 means this was the last reference. By then
    // the cache has closed the core and emptied its list, because it does both before dropping its
    // own reference.
    if (core->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    DeleteNames(core->kept);
    delete core;
}

// The release procedure of uploaded textures. It consumes the reference on the core that was taken
// for the texture, so the core must not be touched after the last line.
void ReturnName(void* refCon, GLenum target, GLuint name, size_t width, size_t height) {
    auto* core = static_cast<CacheCore*>(refCon);
    bool keep = false;
    {
        std::lock_guard<std::mutex> hold(core->lock);
        if (core->open && core->kept.size() < kMaxKeptNames) {
            // Stamped with the current flush count, which lets the name survive the next flush but
            // not the one after it.
            core->kept.push_back({target, name, width, height, core->flushes});
            keep = true;
        }
    }
    if (!keep) DeleteNames({{target, name, width, height}});
    ReleaseCore(core);
}

// The upload of 32-bit pixels whose bytes run in the given order: OpenGL's BGRA words read as one native
// 32-bit value, so the type follows the machine's byte order.
struct UploadForm {
    GLenum format;
    GLenum type;
};

bool FormOf(OSType pixelFormat, UploadForm* form) {
    // Example for ARGB: on a little-endian machine the bytes A R G B read as a word with B in the
    // top eight bits and A in the lowest, which is GL_BGRA with 8_8_8_8. A big-endian machine
    // reads A on top and needs the _REV type.
    constexpr bool little = std::endian::native == std::endian::little;
    if (pixelFormat == k32ARGBPixelFormat) {
        *form = {GL_BGRA, little ? GL_UNSIGNED_INT_8_8_8_8 : GL_UNSIGNED_INT_8_8_8_8_REV};
    } else if (pixelFormat == FourCC("BGRA")) {
        *form = {GL_BGRA, GL_UNSIGNED_BYTE};
    } else if (pixelFormat == FourCC("RGBA")) {
        *form = {GL_RGBA, GL_UNSIGNED_BYTE};
    } else {
        return false;
    }
    return true;
}

uint8_t Clamp(double v) {
    // Rounding comes before the clamp, on a long, so that results below 0 or above 255 saturate
    // instead of wrapping in the cast: -0.97 becomes -1, then 0.
    const long r = std::lround(v);
    return static_cast<uint8_t>(std::clamp<long>(r, 0, 255));
}

}  // namespace

const BKStringRef kFWOpenGLTextureFieldKey = MakeKey("OpenGLTextureField");
const BKStringRef kFWOpenGLTextureTopHalf = MakeKey("TopHalf");
const BKStringRef kFWOpenGLTextureBottomHalf = MakeKey("BottomHalf");
const BKStringRef kFWOpenGLTextureTopField = MakeKey("TopField");
const BKStringRef kFWOpenGLTextureBottomField = MakeKey("BottomField");

// The handle callers count. It is apart from the core so that it can go while textures are still
// out; the core then lives until the last of them returns its name.
struct FWOpenGLTextureCache {
    std::atomic<long> refs{1};
    CacheCore* core = nullptr;
};

void FWConvert422ToARGB(const uint8_t* src, size_t srcRowBytes, bool yuvs, bool bt709, size_t width,
                        size_t height, uint8_t* dst, size_t dstRowBytes) {
    // Video range: Y 16..235, Cb and Cr 16..240 around 128.
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
    const double ys = 255.0 / 219.0, cs = 255.0 / 224.0;
    // The inverse of Y = kr R + kg G + kb B, with chroma stretched from 224 steps to 255. For
    // BT.601 this gives about 1.596 (Cr to R), 2.017 (Cb to B), 0.392 (Cb to G) and 0.813 (Cr to
    // G).
    const double crR = 2 * (1 - kr) * cs, cbB = 2 * (1 - kb) * cs;
    const double cbG = 2 * (1 - kb) * kb / kg * cs, crG = 2 * (1 - kr) * kr / kg * cs;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t* s = src + y * srcRowBytes;
        uint8_t* d = dst + y * dstRowBytes;
        for (size_t x = 0; x < width; x += 2, s += 4) {
            // Four bytes carry two pixels that share one Cb and Cr: Y0 Cb Y1 Cr for yuvs, Cb Y0 Cr
            // Y1 otherwise.
            const int y0 = yuvs ? s[0] : s[1], y1 = yuvs ? s[2] : s[3];
            const int cb = yuvs ? s[1] : s[0], cr = yuvs ? s[3] : s[2];
            const double u = cb - 128, v = cr - 128;
            // The width test keeps the second pixel of the last pair from being written past the
            // row when width is odd.
            for (int k = 0; k < 2 && x + static_cast<size_t>(k) < width; ++k) {
                const double l = ((k == 0 ? y0 : y1) - 16) * ys;
                uint8_t* p = d + (x + static_cast<size_t>(k)) * 4;
                p[0] = 255;
                // Example in BT.601: Y 81, Cb 90, Cr 240 give l = 75.7, u = -38, v = 112, hence R
                // 254, G 0 and B 0.
                p[1] = Clamp(l + crR * v);
                p[2] = Clamp(l - cbG * u - crG * v);
                p[3] = Clamp(l + cbB * u);
            }
        }
    }
}

VYStatus FWOpenGLTextureCacheCreate(BKAllocatorRef, BKDictionaryRef cacheAttributes, ZGLContextObj context,
                                    ZGLPixelFormatObj, BKDictionaryRef, FWOpenGLTextureCacheRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    if (context == nullptr) return kErrParam;
    int field = kWhole;
    if (cacheAttributes != nullptr) {
        if (BKTypeRef v = BKDictionaryGetValue(cacheAttributes, kFWOpenGLTextureFieldKey)) {
            const BKStringRef names[] = {kFWOpenGLTextureTopHalf, kFWOpenGLTextureBottomHalf,
                                         kFWOpenGLTextureTopField, kFWOpenGLTextureBottomField};
            for (int i = 0; i < 4; ++i)
                if (BKEqual(v, names[i])) field = i + 1;
            // A value was given but matched none of the four, so it is refused rather than taken
            // as whole frames.
            if (field == kWhole) return kErrParam;
        }
    }
    auto* cache = new (std::nothrow) FWOpenGLTextureCache;
    auto* core = new (std::nothrow) CacheCore;
    // Either allocation may have failed; deleting the null one does nothing.
    if (cache == nullptr || core == nullptr) {
        delete cache;
        delete core;
        return kErrMemFull;
    }
    core->context = context;
    core->field = field;
    cache->core = core;
    *out = cache;
    return kErrNone;
}

FWOpenGLTextureCacheRef FWOpenGLTextureCacheRetain(FWOpenGLTextureCacheRef cache) {
    if (cache != nullptr) cache->refs.fetch_add(1, std::memory_order_relaxed);
    return cache;
}

void FWOpenGLTextureCacheRelease(FWOpenGLTextureCacheRef cache) {
    if (cache == nullptr || cache->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::vector<KeptName> kept;
    {
        std::lock_guard<std::mutex> hold(cache->core->lock);
        cache->core->open = false;
        // Closing and emptying happen under one lock, so a texture released at the same time
        // either gets its name into this list or finds the core closed and deletes it itself.
        kept.swap(cache->core->kept);
    }
    DeleteNames(kept);
    ReleaseCore(cache->core);
    delete cache;
}

VYStatus FWOpenGLTextureCacheCreateTextureFromImage(BKAllocatorRef, FWOpenGLTextureCacheRef cache,
                                                    FWImageBufferRef image, BKDictionaryRef,
                                                    FWOpenGLTextureRef* out) {
    if (out == nullptr) return kErrParam;
    *out = nullptr;
    if (cache == nullptr || image == nullptr) return kErrParam;
    CacheCore* core = cache->core;
    // The name stays the buffer's: no release procedure is passed and no reference on the core is
    // taken, so it never enters the kept list. The field option is not applied here.
    if (FWBufferIsOpenGLBuffer(image)) {
        GLenum target = 0;
        const GLuint name = FWOpenGLBufferGetTexture(image, &target);
        if (name == 0) return kErrMemFull;
        const FWSize size = FWImageBufferGetEncodedSize(image);
        return FWOpenGLTextureCreateInternal(static_cast<size_t>(size.width),
                                             static_cast<size_t>(size.height), target, name, false, nullptr,
                                             nullptr, image, out);
    }
    if (!FWBufferIsPixelBuffer(image) || FWPixelBufferIsPlanar(image)) return kErrParam;
    const OSType format = FWPixelBufferGetPixelFormatType(image);
    const bool yuv = format == FourCC("2vuy") || format == FourCC("yuvs");
    UploadForm form{};
    if (!yuv && !FormOf(format, &form)) return kErrParam;
    const size_t width = FWPixelBufferGetWidth(image), frameHeight = FWPixelBufferGetHeight(image);
    // A field: half the rows, from the first row of the field, every row or every other one.
    const size_t height = core->field == kWhole ? frameHeight : frameHeight / 2;
    // Example with 5 rows, where height is 2: the bottom half starts at row 3 (rows 3 and 4), the
    // bottom field at row 1 (rows 1 and 3), and the top half and top field at row 0.
    const size_t firstRow = core->field == kBottomHalf    ? frameHeight - height
                            : core->field == kBottomField ? 1
                                                          : 0;
    const size_t rowStep = core->field == kTopField || core->field == kBottomField ? 2 : 1;
    // A one-row frame has no row left once halved.
    if (height == 0) return kErrParam;

    if (VYStatus err = FWPixelBufferLockBaseAddress(image, kFWPixelBufferLock_ReadOnly)) return err;
    const auto* base = static_cast<const uint8_t*>(FWPixelBufferGetBaseAddress(image));
    const size_t rowBytes = FWPixelBufferGetBytesPerRow(image);
    std::vector<uint8_t> converted;
    const uint8_t* pixels = base;
    size_t pixelRowBytes = rowBytes;
    if (yuv) {
        BKTypeRef matrix = FWBufferGetAttachment(image, kFWImageBufferYCbCrMatrixKey, nullptr);
        const bool bt709 = matrix != nullptr && BKEqual(matrix, kFWImageBufferYCbCrMatrix_ITU_R_709_2);
        // The whole frame is converted even for one field, so the row offset and step below work
        // alike on converted and original pixels.
        converted.resize(width * frameHeight * 4);
        FWConvert422ToARGB(base, rowBytes, format == FourCC("yuvs"), bt709, width, frameHeight,
                           converted.data(), width * 4);
        pixels = converted.data();
        pixelRowBytes = width * 4;
        FormOf(k32ARGBPixelFormat, &form);
    }

    VYStatus result = kErrNone;
    GLuint name = 0;
    {
        ZGLContextScope scope(core->context);
        if (!scope.ok()) {
            result = kErrNeededObjectMissing;
        } else {
            bool reused = false;
            {
                std::lock_guard<std::mutex> hold(core->lock);
                for (size_t i = 0; i < core->kept.size(); ++i) {
                    // Size alone decides, since every kept name is a rectangle texture with
                    // GL_RGBA storage. Erasing it under the lock keeps two threads from taking the
                    // same name.
                    if (core->kept[i].width == width && core->kept[i].height == height) {
                        name = core->kept[i].name;
                        core->kept.erase(core->kept.begin() + static_cast<std::ptrdiff_t>(i));
                        reused = true;
                        break;
                    }
                }
            }
            GLint previous = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &previous);
            if (!reused) glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_RECTANGLE, name);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            pixels += firstRow * pixelRowBytes;
            // The row length is counted in pixels of 4 bytes. Doubling it skips the other field's
            // lines: rows of 2560 bytes with a step of 2 give 1280, so OpenGL reads every second
            // row.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(rowStep * pixelRowBytes / 4));
            const auto w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
            if (reused) {
                // The name already has storage of this size and its filter and wrap settings, so
                // only the pixels are replaced.
                glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, w, h, form.format, form.type, pixels);
            } else {
                glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                // Eight-bit RGBA kept in the byte order it arrives in (the unsized format lets OpenGL
                // choose that layout), so each upload is a copy rather than a reordering.
                glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, w, h, 0, form.format, form.type, pixels);
            }
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
            // Puts back the caller's binding, as the context may be in use for other drawing.
            glBindTexture(GL_TEXTURE_RECTANGLE, static_cast<GLuint>(previous));
            glFlush();
            if (glGetError() != GL_NO_ERROR) {
                // A reused name has already left the kept list, so deleting it here leaves no
                // stale entry behind.
                glDeleteTextures(1, &name);
                name = 0;
                result = kErrMemFull;
            }
        }
    }
    FWPixelBufferUnlockBaseAddress(image, kFWPixelBufferLock_ReadOnly);
    if (result != kErrNone) return result;
    // Taken before the texture exists, because ReturnName drops one reference whether the
    // texture's release calls it or the failure path below does. On failure the name is thus kept
    // for reuse.
    core->refs.fetch_add(1, std::memory_order_relaxed);
    result = FWOpenGLTextureCreateInternal(width, height, GL_TEXTURE_RECTANGLE, name, true, ReturnName, core,
                                           nullptr, out);
    if (result != kErrNone) ReturnName(core, GL_TEXTURE_RECTANGLE, name, width, height);
    return result;
}

void FWOpenGLTextureCacheFlush(FWOpenGLTextureCacheRef cache, FWOptionFlags) {
    if (cache == nullptr) return;
    std::vector<KeptName> old;
    {
        CacheCore& core = *cache->core;
        std::lock_guard<std::mutex> hold(core.lock);
        // Example: a name given back at count 5 matches at the next flush and stays, and the count
        // becomes 6; if still unused at the flush after that, 5 differs from 6 and it is deleted.
        // Reuse in between gives it a fresh stamp on its return.
        auto young = std::stable_partition(core.kept.begin(), core.kept.end(),
                                           [&](const KeptName& k) { return k.flushes == core.flushes; });
        old.assign(young, core.kept.end());
        core.kept.erase(young, core.kept.end());
        ++core.flushes;
    }
    DeleteNames(old);
}

size_t FWOpenGLTextureCacheGetIdleTextureCount(FWOpenGLTextureCacheRef cache) {
    if (cache == nullptr) return 0;
    std::lock_guard<std::mutex> hold(cache->core->lock);
    // Names in textures still out are not counted.
    return cache->core->kept.size();
}
