// The fire: table, resources, registration, the simulation and the decompressor calls.
#include "effects/components/fire/fire_effect.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "effects/framework/rotate_random.h"
#include "host/atoms/atom_container.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/graphics/graphics.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/threads/time.h"

// Simulates a fire on a grid of heat cells, where 0 is hottest and 255 is cold, and paints it over
// the destination through a palette. BandDecompress drives it: it rebuilds the grid when size,
// format or alpha mode changes, loads the parameters, then lets the heat climb a row (FireRise),
// draws it (Draw) and renews the bottom row as fuel (FireFeed). Grid and random state live in the
// globals, so each drawn call continues from the last. The clamps here also protect the
// simulation, which divides by decay, 256 - spread, 257 - water and 33 - reset.
FireParameters FireHeldParameters(int32_t reset, int32_t spread, int32_t decay, int32_t water) {
    FireParameters p;
    p.reset = std::clamp<int32_t>(reset, 0, 32);
    p.spread = std::clamp<int32_t>(spread, 0, 255);
    p.decay = std::clamp<int32_t>(decay, 1, 254);
    p.water = std::clamp<int32_t>(water, 0, 256);
    return p;
}

// Fills both palettes from 256 entries of three big-endian 16-bit channels. A missing or short
// resource gives a plain red ramp instead, 255 at index 0 down to 0 at index 255, so drawing has
// colours either way.
void FireBuildPalettes(const uint8_t* resource, size_t size, uint16_t palette16[256], uint32_t palette32[256]) {
    const bool have = resource != nullptr && size >= 256 * 6;
    for (uint32_t i = 0; i < 256; ++i) {
        if (!have) {
            palette16[i] = static_cast<uint16_t>(((255 - i) << 7) & 0xFC00);
            palette32[i] = (255 - i) << 24 | (255 - i) << 16;
            continue;
        }
        const uint32_t red = LoadBE16(resource + 6 * i), green = LoadBE16(resource + 6 * i + 2),
                       blue = LoadBE16(resource + 6 * i + 4);
        // Keeps the top five bits of each channel: full red 0xFFFF becomes 0x7C00.
        palette16[i] = static_cast<uint16_t>(((red >> 1) & 0x7C00) | ((green >> 6) & 0x03E0) | (blue >> 11));
        // Index 255 is fully transparent, so cold cells leave the background showing. From 65 on
        // the alpha falls one step per index, 254 at 65 down to 65 at 254; hotter cells are
        // opaque.
        const uint32_t alpha = i == 255 ? 0 : i >= 65 ? 319 - i : 255;
        palette32[i] = alpha << 24 | (red >> 8) << 16 | (green >> 8) << 8 | (blue >> 8);
    }
}

// Moves the heat up one row, cooling it on the way, and returns the advanced random state, which
// the caller must keep. The bottom row is only read here. A grid too small to burn leaves both
// heat and state unchanged.
uint32_t FireRise(uint8_t* heat, int32_t w, int32_t h, uint32_t r, const FireParameters& p) {
    if (w < kVYFireLeastWidth || h < 1) return r;
    const int32_t d = p.decay;
    for (int32_t y = 0; y + 1 < h; ++y)
        heat[static_cast<size_t>(y) * w] = 255;
    for (int32_t x = 1; x < w; ++x) {
        // Going down the column reads a cell before the one below can replace it. Going up would
        // carry one value through the whole column in a single pass.
        for (int32_t y = 1; y < h; ++y) {
            const int32_t v = heat[static_cast<size_t>(y) * w + x];
            uint8_t* above = heat + static_cast<size_t>(y - 1) * w;
            // Nearly cold cells go out without a draw. This also bounds the sum below: with decay
            // 8, 247 becomes 255, while 246 gains at most 7 and ends at 253, so the byte cannot
            // wrap.
            if (v >= 255 - d) {
                above[x] = 255;
                continue;
            }
            r = RotateRandomStep(r);
            const int32_t bit = static_cast<int32_t>(r & 1);
            // The two low bits pick the drift: 00 and 10 go straight up, 01 goes right, 11 goes
            // left.
            const int32_t dx = (r & 2) == 0 ? bit : -bit;
            // Heat drifting past the right edge is dropped and its second draw is skipped. Column
            // 0 is never a source but can still receive heat from column 1.
            if (x + dx >= 0 && x + dx < w) {
                r = RotateRandomStep(r);
                above[x + dx] = static_cast<uint8_t>(v + static_cast<int32_t>(r % static_cast<uint32_t>(d)));
            }
        }
    }
    return r;
}

// Renews the bottom row, which FireRise lifts on the next call. The order of the steps matters,
// since each works on the row the previous one left. The closing smoothing rounds up and reuses
// the neighbour it has just changed: 255, 255, 0 averages to 170. The two end cells are not
// smoothed.
uint32_t FireFeed(uint8_t* heat, int32_t w, int32_t h, uint32_t r, const FireParameters& p) {
    if (w < kVYFireLeastWidth || h < 1) return r;
    uint8_t* bottom = heat + static_cast<size_t>(h - 1) * w;
    const uint32_t uw = static_cast<uint32_t>(w);
    // Ignition: six cells at once.
    r = RotateRandomStep(r);
    // Spread 10 ignites about one call in 246, and spread 255 ignites on each call because the
    // divisor is 1.
    if (r % static_cast<uint32_t>(256 - p.spread) == 0) {
        r = RotateRandomStep(r);
        // The modulus keeps the six cells inside the row: at width 100 the start is at most 94 and
        // the last cell 99. The width test at the top has to guarantee more than 5 cells.
        std::memset(bottom + r % (uw - 5), 0, 6);
    }
    // Put out, with the same draw.
    if (p.reset != 0 && r % static_cast<uint32_t>((33 - p.reset) * 25) == 0) std::memset(bottom, 255, uw);
    // Doused.
    r = RotateRandomStep(r);
    // Water 1 douses about one call in 256, water 256 each call. The ten positions may repeat, so
    // fewer than ten cells can go cold.
    if (r % static_cast<uint32_t>(257 - p.water) == 0)
        for (int i = 0; i < 10; ++i) {
            r = RotateRandomStep(r);
            bottom[r % uw] = 255;
        }
    // Flicker: hot fuel by a signed remainder, warm fuel cools by up to the spread.
    const uint32_t warm = p.spread != 0 ? static_cast<uint32_t>(p.spread) : 1;
    for (int32_t x = 0; x < w; ++x) {
        int32_t v = bottom[x];
        if (v <= 205) {
            r = RotateRandomStep(r);
            // The signed remainder runs from -19 to 19, so a cell at 127 lands between 107 and
            // 145, slightly more often hotter. An unsigned remainder could only heat it.
            v = v - static_cast<int32_t>(r) % 20 - 1;
        } else if (v <= 244) {
            r = RotateRandomStep(r);
            // Subtracting moves the cell towards 0, the hot end. Cells above 244 are left as they
            // are, so cold fuel relights only through ignition or the smoothing with its
            // neighbours.
            v = v - static_cast<int32_t>(r % warm);
        }
        bottom[x] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
    // The edges cool.
    const uint32_t n = uw / 32;
    // Puts up to n cells out at each side, mirrored, so the flames stay narrower than the picture.
    // Width 320 gives n = 10; below 32 n is 0 and the loop, with its remainder by n, does not run.
    for (uint32_t i = 0; i < n; ++i) {
        r = RotateRandomStep(r);
        const uint32_t c = r % n;
        bottom[c] = 255;
        bottom[w - 1 - static_cast<int32_t>(c)] = 255;
    }
    // Smoothing, in place.
    for (int32_t k = 1; k + 1 < w; ++k)
        bottom[k] = static_cast<uint8_t>(255 - (765 - (bottom[k - 1] + bottom[k] + bottom[k + 1])) / 3);
    return r;
}

namespace {

// A flame, index 0 the hottest (white) through yellow, orange and red to black at 255.
constexpr auto kFirePalette = [] {
    struct {
        uint8_t bytes[256 * 6];
    } out{};
    for (int i = 0; i < 256; ++i) {
        // The channels fill one after another as t grows: index 170 is pure red, 85 yellow, 0
        // white, and 128 gives red 255 with green 126.
        const int t = (255 - i) * 3;  // 0-765
        const int channel[3] = {std::min(t, 255), std::clamp(t - 255, 0, 255), std::clamp(t - 510, 0, 255)};
        for (int c = 0; c < 3; ++c) {
            // Multiplying by 257 spreads 8 bits over 16, so 255 becomes 0xFFFF; the bytes are
            // stored high first, as FireBuildPalettes reads them.
            const int v = channel[c] * 257;
            out.bytes[6 * i + 2 * c] = static_cast<uint8_t>(v >> 8);
            out.bytes[6 * i + 2 * c + 1] = static_cast<uint8_t>(v);
        }
    }
    return out;
}();

VYStatus Open(FireGlobals*, ComponentInstance self) {
    FireGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return EffectOpenParts(self, &g->base, nullptr, 0);
}

// Null globals count as already closed. The heat buffer and the base instance are released first,
// since the globals hold the only pointers used here to reach them.
VYStatus Close(FireGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    DisposePtr(reinterpret_cast<Ptr>(g->heat));
    g->heat = nullptr;
    CloseComponent(g->base);
    g->base = nullptr;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus CanDo(FireGlobals* g, SInt16 selector);

VYStatus Version(FireGlobals*) {
    return static_cast<VYStatus>(kFireEffectVersion);
}

// Passes the target on to the base instance only; the simulation keeps no target of its own.
VYStatus Target(FireGlobals* g, ComponentInstance target) {
    if (g->base != nullptr) CallComponentTarget(g->base, target);
    return kErrNone;
}

VYStatus GetCodecInfo(FireGlobals* g, CodecInfo* info) {
    if (info == nullptr) return kErrParam;
    return EffectGetCodecInfo(g->self, kFireResourceID, info);
}

// The 0x40 bit is masked out, so a transfer mode with or without it is treated alike.
bool StraightAlpha(const CodecDecompressParams* p) {
    return (p->transferMode & ~0x40) == kVYFireStraightAlphaMode;
}

VYStatus PreDecompress(FireGlobals*, CodecDecompressParams* p) {
    if (p == nullptr || p->capabilities == nullptr) return kErrParam;
    CodecCapabilities* c = p->capabilities;
    const uint32_t format = EffectPixelFormatOf(p->dstPixMap);
    // Draw writes 16 and 32 bits only, so for an 8-bit destination, say, it asks for 32.
    c->wantedPixelSize = static_cast<int16_t>(format == 16 || format == 32 ? format : 32);
    c->flags = 0;
    c->extendWidth = 0;
    c->extendHeight = 0;
    int16_t height = 0;
    if (p->imageDescription != nullptr && *p->imageDescription != nullptr &&
        GetHandleSize(reinterpret_cast<Handle>(p->imageDescription)) >= 86)
        height = static_cast<int16_t>(
            LoadBE16(reinterpret_cast<const uint8_t*>(*p->imageDescription) + kIDHeight));
    // One band covers the whole image, because each BandDecompress call advances the whole grid.
    // The height stays 0 when the description is absent or under 86 bytes.
    c->bandMin = height;
    c->bandInc = height;
    if (StraightAlpha(p)) {
        if (p->accuracy < 4)
            c->flags = 0x10;
        else
            c->wantedPixelSize = 32;
    }
    return kErrNone;
}

// One parameter: the count of its 'data' children when it has any, else its first 4 bytes.
int32_t ReadParameter(VYAtomContainer c, OSType type, int32_t fallback) {
    const VYAtom atom = VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr);
    if (atom == 0) return fallback;
    const int16_t children = VYCountChildrenOfType(c, atom, FourCC("data"));
    if (children > 0) return children;
    uint8_t bytes[4];
    if (VYCopyAtomDataToPtr(c, atom, false, 4, bytes, nullptr) != kErrNone) return fallback;
    return static_cast<int32_t>(LoadBE32(bytes));
}

// Missing data, fewer than 9 bytes or an unreadable container give the defaults. Values that are
// read pass through FireHeldParameters, so the simulation does not see one out of range. The
// container is disposed once the values are copied.
FireParameters LoadParameters(const CodecDecompressParams* p) {
    const FireParameters defaults;
    VYAtomContainer c = nullptr;
    if (p->data == nullptr || p->bufferSize < 9 ||
        VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c) != kErrNone)
        return defaults;
    const FireParameters held = FireHeldParameters(
        ReadParameter(c, kVYFireResetAtom, defaults.reset), ReadParameter(c, kVYFireSpreadAtom, defaults.spread),
        ReadParameter(c, kVYFireDecayAtom, defaults.decay), ReadParameter(c, kVYFireWaterAtom, defaults.water));
    VYDisposeAtomContainer(c);
    return held;
}

// Seeds from the tick count, so runs normally differ. When the debug setting is present its number
// replaces the seed and the fire can be repeated; the text itself serves only to test for
// presence.
uint32_t NewRandomState() {
    srand(TickCount());
    uint32_t state = static_cast<uint32_t>(rand());
    char text[32];
    if (VYDebugKeysGetString(kFireRandomSeedSection, kFireRandomSeedKey, "", text, sizeof text))
        state = static_cast<uint32_t>(VYDebugKeysGetInteger(kFireRandomSeedSection, kFireRandomSeedKey, 0));
    return state;
}

// Expects width and height to be set already. If the memory cannot be had, heat stays null and a
// later call tries again.
VYStatus MakeBuffer(FireGlobals* g) {
    const size_t cells = static_cast<size_t>(g->width) * static_cast<size_t>(g->height);
    g->heat = reinterpret_cast<uint8_t*>(NewPtr(static_cast<Size>(cells)));
    if (g->heat == nullptr) return MemErrorOr(kErrMemFull);
    Handle palette = nullptr;
    GetComponentResource(g->self, kVYFirePaletteResourceType, kFireResourceID, &palette);
    g->randomState = NewRandomState();
    g->bottomRow = g->heat + static_cast<size_t>(g->height - 1) * static_cast<size_t>(g->width);
    // The handle is locked because its master pointer is dereferenced while the palettes are
    // built.
    if (palette != nullptr) HLock(palette);
    FireBuildPalettes(palette != nullptr ? reinterpret_cast<const uint8_t*>(*palette) : nullptr,
                      palette != nullptr ? static_cast<size_t>(GetHandleSize(palette)) : 0, g->palette16,
                      g->palette32);
    std::memset(g->heat, 255, cells);
    // The grid starts cold above a bottom row at 127, which FireFeed treats as hot fuel, so flames
    // appear without waiting for an ignition.
    std::memset(g->bottomRow, 127, static_cast<size_t>(g->width));
    DisposeHandle(palette);
    return kErrNone;
}

// Every cell through the palette into the destination rectangle.
void Draw(const FireGlobals* g) {
    const int32_t w = g->width, h = g->height;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* cells = g->heat + static_cast<size_t>(y) * w;
        uint8_t* row = g->baseAddress + static_cast<ptrdiff_t>(g->rowOffset + y) * g->rowBytes + g->byteOffset;
        if (g->pixelFormat == 16) {
            for (int32_t x = 0; x < w; ++x) {
                uint8_t* at = row + 2 * x;
                if (!g->alphaMode) {
                    StoreBE16(at, g->palette16[cells[x]]);
                    continue;
                }
                const uint32_t p = g->palette32[cells[x]], a = p >> 24;
                // Only index 255 has zero alpha, in both palettes, so cold cells keep the
                // destination as it was.
                if (a == 0) continue;
                if (a == 255) {
                    StoreBE16(at, static_cast<uint16_t>(((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x1F)));
                    continue;
                }
                const uint32_t old = LoadBE16(at);
                uint32_t out = 0;
                for (int shift : {10, 5, 0}) {
                    const int32_t mine = static_cast<int32_t>((p >> (shift == 10 ? 16 : shift == 5 ? 8 : 0)) & 0xFF);
                    const int32_t theirs = static_cast<int32_t>(((old >> shift) & 0x1F) << 3);
                    // Both colours are on an 8-bit scale, and dividing by 2047 removes the alpha
                    // and brings the result down to 5 bits: 200 at alpha 128 over an old 10 gives
                    // 35760 / 2047 = 17. The largest sum still gives 31, so no field spills into
                    // the next.
                    const int32_t v = (mine * static_cast<int32_t>(a) + theirs * (255 - static_cast<int32_t>(a))) / 2047;
                    out |= static_cast<uint32_t>(v) << shift;
                }
                StoreBE16(at, static_cast<uint16_t>(out & 0x7FFF));
            }
            continue;
        }
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* at = row + 4 * x;
            const uint32_t p = g->palette32[cells[x]];
            if (!g->alphaMode) {
                // Offscreen the palette's alpha is kept for later compositing; on screen the pixel
                // is made opaque.
                StoreBE32(at, g->offscreen ? p : p | 0xFF000000u);
                continue;
            }
            const uint32_t a = p >> 24;
            if (a == 0) continue;
            if (a == 255) {
                StoreBE32(at, p | 0xFF000000u);
                continue;
            }
            // The blended pixel is written opaque, since the background is already mixed into its
            // colour.
            at[0] = 0xFF;
            for (int c = 1; c < 4; ++c) {
                const uint32_t mine = (p >> (24 - 8 * c)) & 0xFF;
                at[c] = static_cast<uint8_t>((mine * a + at[c] * (255 - a)) / 255);
            }
        }
    }
}

// Does not return early once the progress procedure has been told of the start, so the closing
// call is made even when nothing is drawn or the buffer fails; the error travels in status.
VYStatus BandDecompress(FireGlobals* g, CodecDecompressParams* p) {
    if (p == nullptr) return kErrParam;
    ICMProgressProcRecord& progress = p->progressProcRecord;
    if (progress.progressProc != nullptr) progress.progressProc(kCodecProgressOpen, 0, progress.progressRefCon);
    VYStatus status = kErrNone;
    const PixMap& pm = p->dstPixMap;
    const int32_t w = p->dstRect.right - p->dstRect.left, h = p->dstRect.bottom - p->dstRect.top;
    const uint32_t format = EffectPixelFormatOf(pm);
    const uint8_t alpha = StraightAlpha(p) ? 1 : 0;
    // The buffer is tied to size, format and alpha mode, and a change in any of them starts a new
    // fire from a fresh seed.
    if (g->heat != nullptr && (w != g->width || h != g->height || format != g->pixelFormat || alpha != g->alphaMode)) {
        DisposePtr(reinterpret_cast<Ptr>(g->heat));
        g->heat = nullptr;
        g->bottomRow = nullptr;
    }
    if (g->heat == nullptr) {
        g->width = static_cast<int16_t>(w);
        g->height = static_cast<int16_t>(h);
        g->pixelFormat = format;
        g->alphaMode = alpha;
        g->lastFrameNumber = 0;
    }
    // Drawing the same frame again keeps its parameters, though the fire still moves on. A frame
    // number of 0 reloads each time.
    if (g->lastFrameNumber == 0 || g->lastFrameNumber != p->frameNumber) {
        g->parameters = LoadParameters(p);
        g->lastFrameNumber = p->frameNumber;
    }
    // Only a rectangle inside the pixel map, of a drawable format, wide enough to ignite, is simulated.
    const int32_t dx = p->dstRect.left - pm.bounds.left, dy = p->dstRect.top - pm.bounds.top;
    const int32_t bits = pm.pixelSize;
    // These limits also make the 16-bit fields below hold: dx is at most 8191, so its byte offset
    // at 32 bits is at most 32764. The row-length test keeps the last pixel inside its row: dx 10
    // and width 100 at 32 bits need 440 bytes.
    const bool drawable = pm.baseAddr != nullptr && (format == 16 || format == 32) &&
                          bits == static_cast<int32_t>(format) && w >= kVYFireLeastWidth && h >= 1 &&
                          w <= 0x7FFF && h <= 0x7FFF && dx >= 0 && dy >= 0 && dx <= 0x7FFF / 4 && dy <= 0x7FFF &&
                          dx + w <= pm.bounds.right - pm.bounds.left && dy + h <= pm.bounds.bottom - pm.bounds.top &&
                          static_cast<int64_t>(VYGetPixMapPtrRowBytes(&pm)) * 8 >= static_cast<int64_t>(dx + w) * bits;
    if (drawable && g->heat == nullptr) status = MakeBuffer(g);
    if (drawable && g->heat != nullptr) {
        g->rowBytes = VYGetPixMapPtrRowBytes(&pm);
        g->baseAddress = reinterpret_cast<uint8_t*>(pm.baseAddr);
        g->rowOffset = static_cast<int16_t>(dy);
        g->byteOffset = static_cast<int16_t>(dx * bits / 8);
        g->offscreen = (p->conditionFlags & kVYFireOffscreenCondition) || IsPortOffscreen(p->port) ? 1 : 0;
        // The random state passes through both steps and is stored afterwards. New fuel goes in
        // after drawing, so an ignition first shows on the next call.
        uint32_t r = FireRise(g->heat, w, h, g->randomState, g->parameters);
        Draw(g);
        r = FireFeed(g->heat, w, h, r, g->parameters);
        g->randomState = r;
    }
    p->needUpdateOnTimeChange = 1;
    if (progress.progressProc != nullptr) progress.progressProc(kCodecProgressClose, 0, progress.progressRefCon);
    return status;
}

VYStatus Busy(FireGlobals*, ImageSequence) {
    return kErrNone;
}

// Reports the whole buffer as the frame's size without looking into the data.
VYStatus GetCompressedImageSize(FireGlobals*, ImageDescriptionHandle, Ptr, int32_t bufferSize, ICMDataProcRecord*,
                                int32_t* dataSize) {
    if (dataSize == nullptr) return kErrParam;
    *dataSize = bufferSize;
    return kErrNone;
}

VYStatus GetParameterListHandle(FireGlobals* g, Handle* description) {
    if (description == nullptr) return kErrParam;
    return GetComponentResource(g->self, kVYEffectParameterResourceType, kFireResourceID, description);
}

VYStatus GetParameterList(FireGlobals* g, VYAtomContainer* description) {
    return ImageCodecGetParameterList(g->base, description);
}

// clang-format off
constexpr SelectorEntry kFireSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    ROW(ComponentCanDo, CanDo),
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(ImageCodecGetCodecInfo, GetCodecInfo),
    ROW(ImageCodecPreDecompress, PreDecompress),
    ROW(ImageCodecBandDecompress, BandDecompress),
    ROW(ImageCodecBusy, Busy),
    ROW(ImageCodecGetCompressedImageSize, GetCompressedImageSize),
    ROW(ImageCodecGetParameterListHandle, GetParameterListHandle),
    ROW(ImageCodecGetParameterList, GetParameterList),
    ROW(ImageCodecCreateStandardParameterDialog, EffectCreateDialogOnBase<FireGlobals>),
    ROW(ImageCodecIsStandardParameterDialogEvent, EffectIsDialogEventOnBase<FireGlobals>),
    ROW(ImageCodecDismissStandardParameterDialog, EffectDismissDialogOnBase<FireGlobals>),
    ROW(ImageCodecStandardParameterDialogDoAction, EffectDialogDoActionOnBase<FireGlobals>),
    ROW(ImageCodecValidateParameters, EffectParametersAlwaysValid<FireGlobals>),
};
// clang-format on
constexpr SelectorRange kFireRanges[] = {{0x25}};
constexpr SelectorTable kFireTable{kFireSelectors, 6, kFireRanges};

// Answers 1 only for entries backed by a routine, and for CanDo itself; the base instance is not
// asked.
VYStatus CanDo(FireGlobals*, SInt16 selector) {
    const SelectorTable::Lookup found = kFireTable.Find(selector);
    return (found.inTable && found.routine.kind == SelectorKind::kRoutine) || selector == kComponentCanDoSelect ? 1
                                                                                                                 : 0;
}

constexpr EffectCodecInfoBytes kFireInfo("Fire", 1, 1, FourCC("brnk"), 0x00400600, 0x0000003F, 255, 1);

constexpr auto kFireParameterBytes = [] {
    ParameterResourceBytes<> b;
    // 24 atoms: four for the effect, then five for each of the four parameters. The ranges below
    // repeat the clamps in FireHeldParameters, so change them together.
    b.Count(4 + 5 * 4);
    b.Atom("name", 1, 0, 1).Text("str ", "Fire");
    b.Atom("what", 1, 0, 1).Text("osty", "vfir");
    // No sources: the flames are generated and drawn over what the destination holds.
    b.Atom("srcs", 1, 0, 1).Text("long", "0");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    b.Atom("type", 1, 0, 4).Text("osty", "sprd").Text("long", "1").Text("long", "1").Text("str ", "Spread Rate");
    b.Atom("data", 1, 0, 1).Text("long", "2");
    b.Atom("rang", 1, 0, 2).Text("long", "0").Text("long", "255");
    b.Atom("dflt", 1, 0, 1).Text("long", "10");
    b.Behaviour(1, "cntl");
    b.Atom("type", 2, 0, 4).Text("osty", "decy").Text("long", "1").Text("long", "1").Text("str ", "Sputter Rate");
    b.Atom("data", 2, 0, 1).Text("long", "2");
    b.Atom("rang", 2, 0, 2).Text("long", "1").Text("long", "254");
    b.Atom("dflt", 2, 0, 1).Text("long", "8");
    b.Behaviour(2, "cntl");
    b.Atom("type", 3, 0, 4).Text("osty", "watr").Text("long", "1").Text("long", "1").Text("str ", "Water Rate");
    b.Atom("data", 3, 0, 1).Text("long", "2");
    b.Atom("rang", 3, 0, 2).Text("long", "0").Text("long", "256");
    b.Atom("dflt", 3, 0, 1).Text("long", "1");
    b.Behaviour(3, "cntl");
    b.Atom("type", 4, 0, 4).Text("osty", "rset").Text("long", "1").Text("long", "1").Text("str ", "Restart Rate");
    b.Atom("data", 4, 0, 1).Text("long", "2");
    b.Atom("rang", 4, 0, 2).Text("long", "0").Text("long", "32");
    b.Atom("dflt", 4, 0, 1).Text("long", "0");
    b.Behaviour(4, "cntl");
    return b;
}();

// The same bytes are listed under a public ID and under kFireResourceID, which is the one
// GetCodecInfo, GetParameterListHandle and MakeBuffer ask for.
constexpr ComponentResourceSpec kFireResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kFireInfo.bytes, sizeof kFireInfo.bytes, true},
    {kCodecInfoResourceType, kFireResourceID, kFireInfo.bytes, sizeof kFireInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kFireParameterBytes.data(),
     kFireParameterBytes.size, true},
    {kVYEffectParameterResourceType, kFireResourceID, kFireParameterBytes.data(), kFireParameterBytes.size},
    {kVYFirePaletteResourceType, kFireResourceID, kFirePalette.bytes, sizeof kFirePalette.bytes},
};

}  // namespace

constinit const ComponentRegistration kFireEffectRegistration{
    .description = {kImageDecompressorComponentType, kFireEffectType, kVistrelManufacturer, 0, 0},
    .entry = FireComponentDispatch,
    .name = "Fire",
    .info = "Animated flames drawn over the destination",
    .version = kFireEffectVersion,
    .resources = kFireResources,
    .sourceFolder = "effects/components/fire",
};

VYStatus FireComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kFireTable>(params, storage);
}
