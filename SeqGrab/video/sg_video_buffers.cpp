// The video channel's capture buffers: where the digitizer draws live video. A preparation asks for
// a number of buffers at a rectangle and depth; they are made in the order the digitizer fills them
// best by itself (the window's own screen pixels, the digitizer's auxiliary memory, memory it reaches
// by DMA), each destination checked with the digitizer, and the digitizer is finally pointed at
// buffer 0. Also the image world that holds frames the digitizer delivers compressed.
#include <algorithm>
#include <cstring>

#include "SeqGrab/video/sg_video_internal.h"
#include "host/core/endian.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/icm/recompression.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"

namespace {

// Output capability bits the allocators read.
constexpr int32_t kDepthBits = 0x3F;
constexpr int32_t kCanShrink = 0x100;
// This mask includes the kCanShrink bit, so it has to be compared for equality: a digitizer that
// can only shrink also gives a non-zero result.
constexpr int32_t kCanShrinkAndStretch = 0x180;
constexpr int32_t kDoesQuarter = 0x2000;
constexpr int32_t kDoesSixteenth = 0x4000;
constexpr int32_t kCanDMA = 0x200000;
constexpr int32_t kNoScreenReadBack = 0x4000000;
// The grabber's data output flag of a recording kept out of temporary memory.
constexpr int32_t kSGOutputDontUseTempMemory = 4;
// World flags: temporary memory and kept local, or kept local only; the recompression world and the
// decompressed image world.
constexpr GWorldFlags kBufferWorldFlags = 0xC;
constexpr GWorldFlags kBufferWorldFlagsLocal = 8;
constexpr GWorldFlags kImageWorldRecompressFlags = 0x1000;
constexpr GWorldFlags kImageWorldFlags = 0x2000;
// The pixel-map version bit of a copy of a screen's pixel map.
constexpr int16_t kScreenCopyVersionBit = 4;
// Play flags: always draw into offscreen buffers; dither the display copy.
constexpr uint32_t kPlayFlagAllOffscreen = 4;
constexpr uint32_t kPlayFlagDontDither = 2;

// Three non-zero digitizer statuses are accepted too, so preflight results have to be tested here
// and not against kErrNone.
bool PreflightAccepted(VYStatus s) {
    return s == kErrNone || s == kErrDigitizerDestinationNeedsScaling || s == kErrDigitizerDestinationShrunk ||
           s == kErrDigitizerDestinationGrown;
}

int32_t Caps(const SGVideoRecord* r) { return r->digitizerInfo.outputCapabilityFlags; }

// Gives one number for both ways of naming a depth: the pixel format if the map has one, else its
// bits per pixel. Null maps give 0.
int32_t FormatOrSize(PixMapHandle pm) {
    if (pm == nullptr || *pm == nullptr) return 0;
    return (*pm)->pixelFormat ? static_cast<int32_t>((*pm)->pixelFormat) : (*pm)->pixelSize;
}

// Shifting as unsigned keeps negative offsets intact: -2 becomes 0xFFFE0000, which is -2.0 in
// 16.16.
Fixed ToFixed(int32_t v) { return static_cast<Fixed>(static_cast<uint32_t>(v) << 16); }

// A new pixel map record with the header of pm: its colour table copied, its lock state not.
PixMapHandle CopyPixMapHeader(PixMapHandle pm) {
    auto copy = reinterpret_cast<PixMapHandle>(NewHandle(sizeof(PixMap)));
    if (copy == nullptr) return nullptr;
    // The byte copy also brings the base address, so the copy refers to the same pixels without
    // owning them. The extension and colour table are cleared at once, because those handles still
    // belong to the original.
    std::memcpy(*copy, *pm, sizeof(PixMap));
    (*copy)->pmExt = 0;
    (*copy)->pmTable = nullptr;
    if ((*pm)->pmTable) {
        Handle table = reinterpret_cast<Handle>((*pm)->pmTable);
        // HandToHand puts a new handle into table. If it fails, the copy's own table field is
        // still null and only the record has to be freed.
        if (HandToHand(&table) != kErrNone) {
            DisposeHandle(reinterpret_cast<Handle>(copy));
            return nullptr;
        }
        (*copy)->pmTable = reinterpret_cast<CTabHandle>(table);
    }
    return copy;
}

// Frees the record and its table copy, never the pixels, which belong to the screen or the
// digitizer.
void DisposePixMapCopy(PixMapHandle pm) {
    if (pm == nullptr) return;
    if ((*pm)->pmTable) DisposeCTable((*pm)->pmTable);
    DisposeHandle(reinterpret_cast<Handle>(pm));
}

// The matrix that starts the digitized picture at rect's top-left, from the play-through matrix.
MatrixRecord BufferMatrix(const SGVideoRecord* r, const Rect& rect) {
    // Two moves are needed because the digitizer's rectangle need not map to the origin. With an
    // unscaled matrix, a digitizer left edge of 10 and a rect at 100, the first move lands it at
    // 110 and the second shifts it by 100 - 110 = -10. Whatever translation the play-through
    // matrix held before is corrected the same way.
    MatrixRecord m = r->playThroughMatrix;
    TranslateMatrix(&m, ToFixed(rect.left), ToFixed(rect.top));
    Rect moved = r->digitizerRect;
    TransformRect(&m, &moved, nullptr);
    TranslateMatrix(&m, ToFixed(int32_t(rect.left) - moved.left), ToFixed(int32_t(rect.top) - moved.top));
    return m;
}

// True for scaling and moving without mirroring. Such a matrix can be given to the digitizer as a
// destination rectangle, which could not express a flip or a rotation.
bool SimpleMatrix(const MatrixRecord& m) {
    return GetMatrixType(&m) <= kScaleTranslateMatrixType && m.matrix[0][0] >= 0 && m.matrix[1][1] >= 0;
}

// Asks the digitizer whether it could draw into pm, without making pm its destination. It gets
// either a rectangle or a matrix, not both, and works on local copies, so the record's own values
// stay as they are.
VYStatus Preflight(SGVideoRecord* r, PixMapHandle pm, const MatrixRecord& m) {
    Rect source = r->digitizerRect;
    if (SimpleMatrix(m)) {
        Rect dest = r->digitizerRect;
        TransformRect(&m, &dest, nullptr);
        return VDPreflightDestination(r->digitizer, &source, pm, &dest, nullptr);
    }
    MatrixRecord copy = m;
    return VDPreflightDestination(r->digitizer, &source, pm, nullptr, &copy);
}

// The first buffer fixes the bounds and depth that the later ones have to match. Once the bounds
// are set, further calls change nothing.
void SetBoundsWhenEmpty(SGVideoRecord* r, const Rect& bounds, int32_t depth) {
    if (!EmptyRect(&r->bufferBounds)) return;
    r->bufferBounds = bounds;
    r->bufferDepth = depth;
}

// There is no room check here: each caller first makes sure that bufferCount is below
// kSGVideoBufferCount. The returned reference lets callers that own a world store it in the entry.
SGVideoBuffer& Append(SGVideoRecord* r, int16_t kind, PixMapHandle pm, const Rect& bounds) {
    SGVideoBuffer& b = r->buffers[r->bufferCount++];
    b = SGVideoBuffer{};
    b.kind = kind;
    b.pixMap = pm;
    b.bounds = bounds;
    return b;
}

// In this state the buffers after the screen are not yet bound to its depth, so the allocators may
// still choose another one.
bool OnlyScreenBufferFirst(const SGVideoRecord* r) {
    return r->bufferCount == 1 && r->buffers[0].kind == kSGVideoBufferScreen && r->screenBufferFirst;
}

// Turns a single preferred depth bit into a depth, the three high bits into grey ones: 0x100 gives
// 40. A value with several bits set matches no case and keeps the given depth.
int32_t PreferredDepth(int32_t preferred, int32_t depth) {
    switch (preferred) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32: return preferred;
    case 0x40: return 34;
    case 0x80: return 36;
    case 0x100: return 40;
    default: return depth;
    }
}

// Graphics worlds at rect and depth until count are made or one fails; the number made.
int16_t AllocateWorlds(SGVideoRecord* r, int16_t count, int32_t depth, const Rect& rect) {
    int16_t made = 0;
    while (made < count && r->bufferCount < kSGVideoBufferCount && SGVideoAllocateGWorld(r, depth, &rect)) ++made;
    return made;
}

}  // namespace

void SGVideoResetAllocations(SGVideoRecord* r) {
    for (int i = 0; i < r->bufferCount && i < kSGVideoBufferCount; ++i) {
        SGVideoBuffer& b = r->buffers[i];
        // The kind decides what is owned. Screen and auxiliary entries own a copied pixel map and
        // world entries a world. Port and image entries fall to the default: the port is the
        // destination's, and SGVideoDisposeBuffers disposes of the image world.
        switch (b.kind) {
        case kSGVideoBufferScreen:
        case kSGVideoBufferAux: DisposePixMapCopy(b.pixMap); break;
        case kSGVideoBufferWorld: DisposeGWorld(b.gworld); break;
        default: break;
        }
        if (b.compressGWorld) DisposeGWorld(b.compressGWorld);
        b = SGVideoBuffer{};
    }
    r->bufferCount = 0;
    r->bufferDepth = 0;
    // Empty bounds let the next successful allocation set new ones through SetBoundsWhenEmpty.
    r->bufferBounds = Rect{};
    PixMapHandle aux = nullptr;
    if (r->digitizer && VDGetMaxAuxBuffer(r->digitizer, &aux, &r->freeAuxArea) == kErrNone) return;
    // With no auxiliary memory the free area becomes the rectangle just emptied, which ends the
    // auxiliary loop at its first test.
    r->freeAuxArea = r->bufferBounds;
}

void SGVideoRemoveBuffer0(SGVideoRecord* r) {
    if (r->bufferCount <= 0) return;
    SGVideoBuffer& b = r->buffers[0];
    switch (b.kind) {
    case kSGVideoBufferScreen:
    case kSGVideoBufferAux: DisposePixMapCopy(b.pixMap); break;
    case kSGVideoBufferWorld: DisposeGWorld(b.gworld); break;
    default: break;
    }
    if (b.compressGWorld) DisposeGWorld(b.compressGWorld);
    const int n = std::min<int>(r->bufferCount, kSGVideoBufferCount);
    // The entries are copied down with the handles they own, so the last slot has to be cleared or
    // its buffer would be disposed of twice. The shared bounds and depth stay as they were.
    for (int i = 1; i < n; ++i) r->buffers[i - 1] = r->buffers[i];
    r->buffers[n - 1] = SGVideoBuffer{};
    --r->bufferCount;
}

VYStatus SGVideoPointDigitizerAtBuffer0(SGVideoRecord* r, RgnHandle mask) {
    // Having no buffer to point at counts as success.
    if (r->bufferCount == 0 || r->buffers[0].pixMap == nullptr) return kErrNone;
    // The play-through matrix is used as it stands, because the allocators have already placed it
    // for buffer 0.
    MatrixRecord m = r->playThroughMatrix;
    if (SimpleMatrix(m)) {
        Rect dest = r->digitizerRect;
        TransformRect(&m, &dest, nullptr);
        return VDSetPlayThruDestination(r->digitizer, r->buffers[0].pixMap, &dest, nullptr, mask);
    }
    return VDSetPlayThruDestination(r->digitizer, r->buffers[0].pixMap, nullptr, &m, mask);
}

// Works out a matrix for these bounds and leaves the stored one alone, so the digitizer can be
// sent to another buffer without disturbing buffer 0's placement.
VYStatus SGVideoPointDigitizerAt(SGVideoRecord* r, PixMapHandle pm, const Rect& bounds, RgnHandle mask) {
    MatrixRecord m = BufferMatrix(r, bounds);
    if (SimpleMatrix(m)) {
        Rect dest = r->digitizerRect;
        TransformRect(&m, &dest, nullptr);
        return VDSetPlayThruDestination(r->digitizer, pm, &dest, nullptr, mask);
    }
    return VDSetPlayThruDestination(r->digitizer, pm, nullptr, &m, mask);
}

bool SGVideoAllocateScreenBuffer(SGVideoRecord* r, PixMapHandle screen, const Rect* rect) {
    if (screen == nullptr || r->bufferCount >= kSGVideoBufferCount) return false;
    // A digitizer with the kNoScreenReadBack bit may still use the screen when screenBufferFirst
    // is set.
    if (r->dontUseScreenBuffer || ((Caps(r) & kNoScreenReadBack) && !r->screenBufferFirst)) return false;
    // The new matrix stays in the record even if the preflight then refuses the screen.
    // BufferMatrix corrects the translation again for the next kind of buffer.
    r->playThroughMatrix = BufferMatrix(r, *rect);
    if (!PreflightAccepted(Preflight(r, screen, r->playThroughMatrix))) return false;
    PixMapHandle copy = CopyPixMapHeader(screen);
    if (copy == nullptr) return false;
    (*copy)->pmVersion |= kScreenCopyVersionBit;
    // The shared depth comes from the screen itself, whatever depth the caller asked for.
    SetBoundsWhenEmpty(r, *rect, FormatOrSize(screen));
    Append(r, kSGVideoBufferScreen, copy, *rect);
    return true;
}

bool SGVideoAllocateGWorld(SGVideoRecord* r, int32_t depth, const Rect* rect) {
    if (r->bufferCount >= kSGVideoBufferCount) return false;
    // An offscreen destination of that format holding the rectangle is drawn into directly.
    if (!r->drawsToScreen && r->bufferCount == 0 && r->destPort && IsValidPort(r->destPort)) {
        PixMapHandle own = GetPortPixMap(r->destPort);
        Rect portBounds{}, inside{};
        GetPortBounds(r->destPort, &portBounds);
        // SectRect trims to the common part, so getting the rectangle back unchanged means it lies
        // wholly inside the port.
        if (own && FormatOrSize(own) == depth && SectRect(rect, &portBounds, &inside) && EqualRect(&inside, rect)) {
            SetBoundsWhenEmpty(r, *rect, depth);
            Append(r, kSGVideoBufferPort, own, *rect);
            return true;
        }
    }
    // With no grabber, or when its output can't be read, the world is kept out of temporary
    // memory.
    int32_t outputFlags = kSGOutputDontUseTempMemory;
    if (r->grabber) {
        int32_t flags = 0;
        if (SGGetDataOutput(r->grabber, nullptr, &flags) == kErrNone) outputFlags = flags;
    }
    // The colour table: the first grab buffer's, else a new standard one.
    CTabHandle table = nullptr, made = nullptr;
    // With the screen buffer first, the grab buffers start at index 1. Taking the table from the
    // first of them gives later worlds the same colours.
    const int first = r->screenBufferFirst ? 1 : 0;
    if (r->bufferCount > first && r->buffers[first].pixMap && (*r->buffers[first].pixMap)->pmTable)
        table = (*r->buffers[first].pixMap)->pmTable;
    else {
        const bool grey = depth == 33 || depth == 34 || depth == 36 || depth == 40;
        const int16_t size = VYGetPixelSize(static_cast<OSType>(depth));
        // The grey depths 33, 34, 36 and 40 are passed on unchanged as table numbers; other
        // values, including four-character formats, are first turned into bits per pixel.
        made = GetCTable(static_cast<int16_t>(grey ? depth : size));
        table = made;
    }
    GWorldPtr world = nullptr;
    // Starting from an error makes the second attempt run both when temporary memory is ruled out
    // and when it was tried and failed.
    VYStatus err = kErrMemFull;
    if (!(outputFlags & kSGOutputDontUseTempMemory))
        err = VYNewGWorld(&world, static_cast<OSType>(depth), rect, table, nullptr, kBufferWorldFlags);
    if (err != kErrNone) err = VYNewGWorld(&world, static_cast<OSType>(depth), rect, table, nullptr, kBufferWorldFlagsLocal);
    // Only a table made here is disposed of; one borrowed from a grab buffer still belongs to that
    // buffer.
    if (made) DisposeCTable(made);
    if (err != kErrNone) return false;
    PixMapHandle pm = GetGWorldPixMap(world);
    // The pixels are locked before the digitizer is asked about them and stay locked while they
    // serve as a buffer, so their address can't move under it.
    LockPixels(pm);
    const MatrixRecord m = BufferMatrix(r, *rect);
    if (!PreflightAccepted(Preflight(r, pm, m))) {
        DisposeGWorld(world);
        return false;
    }
    // The stored matrix always describes buffer 0, so later worlds only check their own.
    if (r->bufferCount == 0) r->playThroughMatrix = m;
    VDUseThisCLUT(r->digitizer, (*pm)->pmTable);
    SetBoundsWhenEmpty(r, *rect, depth);
    Append(r, kSGVideoBufferWorld, pm, *rect).gworld = world;
    return true;
}

// Tries the sources in turn: the screen, auxiliary memory, then worlds filled by DMA, with the
// screen once more if nothing was made. Earlier buffers are dropped first. The result may be less
// than count, and 0 means none; depthInOut receives the depth finally used.
int16_t SGVideoTryToAllocateBuffers(SGVideoRecord* r, int16_t count, PixMapHandle screen, int32_t* depthInOut,
                                    const Rect* rect) {
    SGVideoResetAllocations(r);
    int32_t depth = *depthInOut;
    Rect R = *rect;
    count = std::clamp<int16_t>(count, 0, kSGVideoBufferCount);
    const int32_t caps = Caps(r);
    bool done = false;
    // A request for a single buffer may use the screen even when the play flags ask for offscreen
    // buffers.
    if (screen && (count == 1 || !(r->playFlags & kPlayFlagAllOffscreen)) && SGVideoAllocateScreenBuffer(r, screen, &R)) {
        if (--count == 0) done = true;
    } else {
        // Offscreen buffers start at the origin: a rectangle at left 100, top 50 keeps its size
        // and moves to 0, 0.
        OffsetRect(&R, static_cast<int16_t>(-R.left), static_cast<int16_t>(-R.top));
    }
    if (!done) {
        if (!EmptyRect(&r->bufferBounds)) {
            R = r->bufferBounds;
            depth = r->bufferDepth;
        }
        // Parts of the digitizer's auxiliary memory, from the free area's top down.
        while (count != 0 && r->bufferCount < kSGVideoBufferCount) {
            if (EmptyRect(&r->freeAuxArea)) break;
            const Rect& free = r->freeAuxArea;
            const int32_t freeW = int32_t(free.right) - free.left, freeH = int32_t(free.bottom) - free.top;
            if (int32_t(R.right) - R.left > freeW || int32_t(R.bottom) - R.top > freeH) {
                // Only the first buffer may be cut to fit. Once bounds are recorded, a smaller one
                // would no longer match the others.
                if (!(EmptyRect(&r->bufferBounds) && (caps & kCanShrink))) break;
                Rect cut = R;
                // Width and height are limited separately: 640 x 480 in a free area 400 wide and
                // 600 high becomes 400 x 480. MapMatrix then scales the picture to the cut size.
                cut.right = static_cast<int16_t>(R.left + std::min<int32_t>(int32_t(R.right) - R.left, freeW));
                cut.bottom = static_cast<int16_t>(R.top + std::min<int32_t>(int32_t(R.bottom) - R.top, freeH));
                // Starting again from the base matrix keeps the scaling of an earlier attempt from
                // being applied on top.
                r->playThroughMatrix = r->baseMatrix;
                MapMatrix(&r->playThroughMatrix, &R, &cut);
                R = cut;
            }
            PixMapHandle aux = nullptr;
            Rect auxRect{};
            // Each break in this loop keeps the buffers made so far and goes on to the next
            // source.
            if (VDGetMaxAuxBuffer(r->digitizer, &aux, &auxRect) != kErrNone || aux == nullptr) break;
            const int32_t auxDepth = FormatOrSize(aux);
            // Behind a lone first screen buffer the auxiliary memory's depth takes over, so the
            // recorded bounds are emptied for this buffer to set again. Otherwise its depth has to
            // equal the recorded one.
            if (OnlyScreenBufferFirst(r)) {
                depth = auxDepth;
                r->bufferBounds = Rect{};
                r->bufferDepth = 0;
            } else if (r->bufferDepth == 0) {
                depth = auxDepth;
            } else if (auxDepth != r->bufferDepth) {
                break;
            }
            PixMapHandle copy = CopyPixMapHeader(aux);
            if (copy == nullptr) break;
            Rect placed = R;
            OffsetRect(&placed, static_cast<int16_t>(free.left - R.left), static_cast<int16_t>(free.top - R.top));
            const MatrixRecord m = BufferMatrix(r, placed);
            if (!PreflightAccepted(Preflight(r, copy, m))) {
                DisposePixMapCopy(copy);
                break;
            }
            // Buffer 0 alone sets the stored matrix, as in SGVideoAllocateGWorld.
            if (r->bufferCount == 0) r->playThroughMatrix = m;
            SetBoundsWhenEmpty(r, R, depth);
            Append(r, kSGVideoBufferAux, copy, placed);
            --count;
            // Each buffer takes a strip across the full width of the area. With 1024 free rows and
            // buffers 480 high, two fit at rows 0 and 480, and the 64 rows left are too few for a
            // third.
            r->freeAuxArea.top = static_cast<int16_t>(r->freeAuxArea.top + (placed.bottom - placed.top));
        }
        // Graphics worlds the digitizer fills by DMA.
        if (count != 0 && (caps & kCanDMA)) {
            if (!EmptyRect(&r->bufferBounds)) {
                R = r->bufferBounds;
                depth = r->bufferDepth;
            }
            int32_t dmaDepths = 0, preferred = 0;
            // A digitizer that doesn't report its DMA depths is judged by the low depth bits of
            // its capabilities, with no preference.
            if (VDGetDMADepths(r->digitizer, &dmaDepths, &preferred) != kErrNone) {
                dmaDepths = caps & kDepthBits;
                preferred = 0;
            }
            // The digitizer's preference counts only while no grab buffer has fixed the depth.
            if ((r->bufferCount == 0 || OnlyScreenBufferFirst(r)) && preferred) depth = PreferredDepth(preferred, depth);
            const int16_t before = r->bufferCount;
            const int16_t made = AllocateWorlds(r, count, depth, R);
            count = static_cast<int16_t>(count - made);
            // The sweep resets the allocations before each depth, so it may run only when there
            // were no buffers to lose.
            if (made == 0 && before == 0) {
                static constexpr int32_t kSweep[][2] = {{32, 32}, {16, 16}, {8, 8},      {4, 4},     {2, 2},
                                                        {1, 1},   {40, 0x100}, {36, 0x80}, {34, 0x40}};
                for (const auto& [d, bit] : kSweep) {
                    if (!((caps | dmaDepths) & bit)) continue;
                    SGVideoResetAllocations(r);
                    const int16_t n = AllocateWorlds(r, count, d, R);
                    if (n > 0) {
                        depth = d;
                        count = static_cast<int16_t>(count - n);
                        if (count == 0) break;
                    }
                }
            }
        }
    }
    // The last resort uses the caller's rectangle, because R may have been moved to the origin or
    // cut.
    if (r->bufferCount == 0 && screen) SGVideoAllocateScreenBuffer(r, screen, rect);
    if (r->bufferCount > 0 && r->buffers[0].pixMap) {
        // The mask is passed only when buffer 0 is the screen; offscreen pixels are filled without
        // one.
        RgnHandle mask = r->buffers[0].kind == kSGVideoBufferScreen ? r->playThroughMask : nullptr;
        // If the digitizer can't be pointed at buffer 0 the whole set is dropped, and the function
        // returns 0.
        if (SGVideoPointDigitizerAtBuffer0(r, mask) != kErrNone) SGVideoResetAllocations(r);
    }
    // Grey depths go back to plain bits per pixel, so 40 becomes 8. Four-character formats lie far
    // above this range and pass unchanged.
    if (depth >= 33 && depth <= 40) depth -= 32;
    *depthInOut = depth;
    return r->bufferCount;
}

int16_t SGVideoAllocateBuffers(SGVideoRecord* r, int16_t count, PixMapHandle screen, int32_t* depth, const Rect* rect) {
    const int16_t n = SGVideoTryToAllocateBuffers(r, count, screen, depth, rect);
    if (n != 0) return n;
    const int32_t caps = Caps(r);
    // A digitizer that can both shrink and stretch gets no further sizes: the first attempt's
    // failure is final.
    if ((caps & kCanShrinkAndStretch) == kCanShrinkAndStretch) return 0;
    // Smaller buffers the digitizer can fill: its maximum size, half and a quarter of it.
    const int always = (caps & kDoesSixteenth) ? 2 : (caps & kDoesQuarter) ? 1 : 0;
    const int64_t wanted = int64_t(rect->right - rect->left) * (rect->bottom - rect->top);
    int16_t result = 0;
    for (int step = 0; step < 3; ++step) {
        // A maximum of 640 x 480 gives 640 x 480, 320 x 240 and 160 x 120.
        const int32_t w = r->digitizerInfo.maxDestWidth >> step, h = r->digitizerInfo.maxDestHeight >> step;
        // Sizes of more than twice the wanted area are passed over. For a wanted 320 x 240, or
        // 76800 pixels, the 640 x 480 step needs 153600 and is skipped, while the 320 x 240 step
        // needs 38400 and is tried.
        if (step != always && wanted < int64_t(w) * h / 2) continue;
        if (w <= 0 || h <= 0) continue;
        r->playThroughMatrix = r->baseMatrix;
        int32_t d = *depth;
        // Only a step of exactly the requested size may use the screen; other sizes go offscreen,
        // with the channel's bounds mapped onto them.
        if (w == rect->right - rect->left && h == rect->bottom - rect->top) {
            result = SGVideoTryToAllocateBuffers(r, count, screen, &d, rect);
        } else {
            const Rect stepRect{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
            Rect from = r->channelBounds;
            OffsetRect(&from, static_cast<int16_t>(-from.left), static_cast<int16_t>(-from.top));
            MapMatrix(&r->playThroughMatrix, &from, &stepRect);
            result = SGVideoTryToAllocateBuffers(r, count, nullptr, &d, &stepRect);
        }
        *depth = d;
        // A step that made too few buffers doesn't end the search. The next one tried begins by
        // dropping them, so what is left at the end belongs to the last size tried.
        if (result == count) return result;
    }
    return result;
}

// ---- The image world of digitizer-compressed frames ----

VYStatus SGVideoAllocateCompressedImageBuffer(SGVideoRecord* r) {
    if (r->imageGWorld) return kErrNone;
    ImageDescriptionHandle desc = r->digitizerImageDescription;
    if (desc == nullptr || r->bufferCount >= kSGVideoBufferCount) return kErrParam;
    ImageDescriptionFields f{};
    if (VYStatus err = GetImageDescriptionFields(desc, &f)) return err;
    // Grey depths lose their 32, so 40 becomes 8, and 24 becomes 32; other depths pass unchanged.
    int32_t depth = f.depth > 32 ? f.depth - 32 : f.depth == 24 ? 32 : f.depth;
    const OSType type = f.cType == FourCC("yuv2") ? FourCC("yuvu") : f.cType;
    const int16_t width = f.width, height = f.height;
    if (!VYWorldHolds(width, height)) return kErrMemFull;
    GWorldPtr world = nullptr;
    // Frames whose type is itself a pixel format need no decompression. The decompression sequence
    // then stays 0, and the update and dispose functions recognise a wrapped world by that.
    if (r->allowNonRGBImage && VYGetPixelSize(type) != 0) {
        // Around the digitizer's own memory: the base address is filled in per frame.
        const Rect bounds{0, 0, height, width};
        if (VYStatus err = VYNewGWorldFromPtr(&world, type, &bounds, nullptr, nullptr, 0,
                                              reinterpret_cast<Ptr>(~uintptr_t{0}), 32))
            return err;
        PixMapHandle pm = GetGWorldPixMap(world);
        (*pm)->baseAddr = nullptr;
        Handle gamma = nullptr;
        if (GetImageDescriptionExtension(desc, &gamma, FourCC("gama"), 1) == kErrNone && gamma) {
            // The extension is read only if it holds the four bytes of a big-endian fixed number.
            if (GetHandleSize(gamma) >= 4) VYSetPixMapHandleGammaLevel(pm, static_cast<Fixed>(LoadBE32(*gamma)));
            DisposeHandle(gamma);
        }
        r->imageCurrent = 0;
    } else {
        // A decompressed image world has the channel's size, not the frame's. It starts at the
        // origin, and the matrix scales each frame into it.
        const Rect channel{0, 0, static_cast<int16_t>(r->channelBounds.bottom - r->channelBounds.top),
                           static_cast<int16_t>(r->channelBounds.right - r->channelBounds.left)};
        MatrixRecord m;
        const Rect source{0, 0, height, width};
        RectMatrix(&m, &source, &channel);
        VYStatus err;
        if (r->allowNonRGBImage) {
            int32_t flags = (r->playFlags & kPlayFlagDontDither) ? 0x300 : 0x200;
            OSType format = 0;
            err = SuggestIntermediatePixelFormatForRecompression(
                desc, r->compressor, r->compressorType, channel.right, channel.bottom, static_cast<int16_t>(depth),
                (r->usage & 0x20) ? 0 : 1, &flags, &format);
            if (err == kErrNone) err = VYNewGWorld(&world, format, &channel, nullptr, nullptr, kImageWorldRecompressFlags);
            if (err == kErrNone) {
                LockPixels(GetGWorldPixMap(world));
                err = DecompressSequenceBeginS(&r->imageDecompressSequence, desc, nullptr, 0, world, nullptr, nullptr,
                                               &m, 0, nullptr, 0, 0, nullptr);
                if (err == kErrNone && (flags & 1)) SetDSequenceFlags(r->imageDecompressSequence, 0x40, 0x40);
            }
        } else {
            err = VYNewGWorld(&world, static_cast<OSType>(depth ? depth : 32), &channel, nullptr, nullptr, kImageWorldFlags);
            if (err == kErrNone) {
                LockPixels(GetGWorldPixMap(world));
                err = DecompressSequenceBegin(&r->imageDecompressSequence, desc, world, nullptr, nullptr, &m,
                                              r->playFlags == 0 ? 0x40 : 0, nullptr, 0, 0, nullptr);
            }
        }
        // A failure leaves no world and a zero sequence in the record, so a later call starts from
        // the beginning.
        if (err != kErrNone) {
            if (world) DisposeGWorld(world);
            r->imageDecompressSequence = 0;
            return err;
        }
    }
    r->imageGWorld = world;
    PixMapHandle pm = GetGWorldPixMap(world);
    Rect bounds{};
    GetPortBounds(world, &bounds);
    SetBoundsWhenEmpty(r, bounds, depth);
    // The entry gives the buffer list access to the image world, while r->imageGWorld is what
    // disposal goes by.
    Append(r, kSGVideoBufferImage, pm, bounds).gworld = world;
    return kErrNone;
}

VYStatus SGVideoUpdateCompressedImageBuffer(SGVideoRecord* r) {
    // A frame already in the world is not fetched or decompressed a second time.
    if (r->imageCurrent) return kErrNone;
    if (r->imageGWorld == nullptr) {
        if (VYStatus err = SGVideoAllocateCompressedImageBuffer(r)) return err;
    }
    PixMapHandle pm = GetGWorldPixMap(r->imageGWorld);
    if (r->imageDecompressSequence == 0) {
        // The world wraps the digitizer's own buffer: give the last one back, take the new one. Only
        // whole rows at least as long as the format's row are wrapped.
        if (r->compressBufferHeld && (*pm)->baseAddr) VDReleaseCompressBuffer(r->digitizer, (*pm)->baseAddr);
        r->compressBufferHeld = 0;
        (*pm)->baseAddr = nullptr;
        const int32_t height = (*pm)->bounds.bottom - (*pm)->bounds.top;
        const int32_t width = (*pm)->bounds.right - (*pm)->bounds.left;
        // The shortest row the format allows, rounded up to whole bytes: 320 pixels of 16 bits
        // need 640.
        const int64_t rowMin = (int64_t(width) * VYGetPixelSize((*pm)->pixelFormat) + 7) / 8;
        // Data that can't be wrapped is no error: the result is success, with a null base address
        // and imageCurrent still 0.
        if (height <= 0 || r->lastCompressedData == nullptr || r->lastCompressedSize <= 0) return kErrNone;
        const int64_t rowBytes = r->lastCompressedSize / height;
        // For 240 rows, 153600 bytes give rows of 640 and are accepted; 153601 bytes don't divide
        // evenly and are refused.
        if (r->lastCompressedSize % height != 0 || rowBytes < rowMin || rowBytes <= 0) return kErrNone;
        (*pm)->baseAddr = r->lastCompressedData;
        VYSetPixMapHandleRowBytes(pm, static_cast<int32_t>(rowBytes));
        // The world now reads the digitizer's own bytes, so they are kept until the next update or
        // SGVideoDisposeBuffers gives them back.
        r->compressBufferHeld = 1;
        r->imageCurrent = 1;
        return kErrNone;
    }
    ImageDescriptionFields f{};
    CodecFlags ignored = 0;
    const CodecFlags flags =
        GetImageDescriptionFields(r->digitizerImageDescription, &f) == kErrNone && f.temporalQuality ? 1 : 0;
    const VYStatus err = DecompressSequenceFrameS(r->imageDecompressSequence, r->lastCompressedData,
                                                  r->lastCompressedSize, flags, &ignored, nullptr);
    // After a failed frame the image is not marked current, though its data is given back below
    // all the same.
    r->imageCurrent = err == kErrNone;
    // The world holds its own decompressed pixels by now, so the digitizer can have its buffer
    // back at once.
    if (r->lastCompressedData) VDReleaseCompressBuffer(r->digitizer, r->lastCompressedData);
    r->compressBufferHeld = 0;
    return err;
}

void SGVideoDisposeBuffers(SGVideoRecord* r) {
    // This empties the buffer list, including the image entry, but leaves the image world itself,
    // which is disposed of once below.
    SGVideoResetAllocations(r);
    // Has to be read before the sequence is ended and set to 0, or a decompressed world would look
    // like a wrapped one.
    const bool wrapped = r->imageDecompressSequence == 0;
    if (r->imageDecompressSequence) CDSequenceEnd(r->imageDecompressSequence);
    r->imageDecompressSequence = 0;
    if (r->imageGWorld) {
        PixMapHandle pm = GetGWorldPixMap(r->imageGWorld);
        if (wrapped) {
            // The wrapped world never owned the digitizer's bytes.
            if (r->compressBufferHeld && r->digitizer && (*pm)->baseAddr)
                VDReleaseCompressBuffer(r->digitizer, (*pm)->baseAddr);
            (*pm)->baseAddr = nullptr;
        }
        DisposeGWorld(r->imageGWorld);
    }
    // With the pointer cleared, the next SGVideoAllocateCompressedImageBuffer makes a new world.
    r->imageGWorld = nullptr;
    r->compressBufferHeld = 0;
    r->imageCurrent = 0;
}
