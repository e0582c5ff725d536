// The pixel-format registry, with the formats the host knows from the start.
#include "host/graphics/pixel_formats.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"

namespace {

// Keeps one process-wide table from format code to pixel-format record, filled from a constant
// list on first use and extended by registration at run time. The set, get and size calls reach it
// through the same accessor and hold its lock while they touch the map. Callers receive copies or
// plain numbers, not pointers into the table, so a later replacement cannot change what they hold.
constexpr Fixed kGamma22 = 0x00023333;

// A compact row for the built-in table. The low four bits of flags hold the plane count, 0 meaning
// packed, and three entries per array suffice because no row has more than three planes.
struct Known {
    OSType format;
    uint32_t flags;
    int16_t bits[3];  // per plane; one entry for a packed format
    int16_t hsub[3];
    int16_t vsub[3];
    Fixed gamma;
    int16_t cmpCount;
    int16_t cmpSize;
};

constexpr uint32_t kIndexed = kVYFormatInfoIndexed | kVYFormatInfoDrawable;
constexpr uint32_t kGrey = kIndexed | kVYFormatInfoMonochrome;
constexpr uint32_t kAlpha = kVYFormatInfoAlpha;

// Every format the host knows before any codec registers one.
constexpr Known kKnown[] = {
    {1, kIndexed, {1}, {}, {}, 0, 1, 1},
    {2, kIndexed, {2}, {}, {}, 0, 1, 2},
    {4, kIndexed, {4}, {}, {}, 0, 1, 4},
    {8, kIndexed, {8}, {}, {}, 0, 1, 8},
    {16, kVYFormatInfoDrawable, {16}, {}, {}, 0, 3, 5},
    {24, 0, {24}, {}, {}, 0, 3, 8},
    {32, kVYFormatInfoDrawable | kAlpha, {32}, {}, {}, 0, 3, 8},
    {33, kGrey, {1}, {}, {}, 0, 1, 1},
    {34, kGrey, {2}, {}, {}, 0, 1, 2},
    {36, kGrey, {4}, {}, {}, 0, 1, 4},
    {40, kGrey, {8}, {}, {}, 0, 1, 8},
    // Packed 4:2:2 and 4:4:4 Y'CbCr.
    {FourCC("2vuy"), 0, {16}, {}, {}, 0, 3, 8},
    {FourCC("yuvs"), 0, {16}, {}, {}, 0, 3, 8},
    {FourCC("yuvu"), 0, {16}, {}, {}, 0, 3, 8},
    {FourCC("yuv2"), 0, {16}, {}, {}, 0, 3, 8},
    {FourCC("v308"), 0, {24}, {}, {}, 0, 3, 8},
    {FourCC("v408"), kAlpha, {32}, {}, {}, kGamma22, 4, 8},
    {FourCC("r408"), kAlpha, {32}, {}, {}, kGamma22, 4, 8},
    {FourCC("AYCC"), kAlpha, {32}, {}, {}, 0, 4, 8},
    // Planar 4:2:0 and 4:1:0.
    {FourCC("y420"), 3, {8, 8, 8}, {1, 2, 2}, {1, 2, 2}, kGamma22, 3, 8},
    {FourCC("j420"), 3, {8, 8, 8}, {1, 2, 2}, {1, 2, 2}, kGamma22, 3, 8},
    {FourCC("syuv"), 3, {8, 8, 8}, {1, 2, 2}, {1, 2, 2}, 0, 3, 8},
    {FourCC("syv9"), 3, {16, 16, 16}, {1, 4, 4}, {1, 4, 4}, 0, 3, 8},
    // RGB in other byte orders and widths.
    {FourCC("BGRA"), kAlpha, {32}, {}, {}, 0, 4, 8},
    {FourCC("ABGR"), kAlpha, {32}, {}, {}, 0, 4, 8},
    {FourCC("RGBA"), kAlpha, {32}, {}, {}, 0, 4, 8},
    {FourCC("24BG"), 0, {24}, {}, {}, 0, 3, 8},
    {FourCC("L555"), 0, {16}, {}, {}, 0, 3, 5},
    {FourCC("L565"), 0, {16}, {}, {}, 0, 3, 5},
    {FourCC("B565"), 0, {16}, {}, {}, 0, 3, 5},
    {FourCC("5551"), 0, {16}, {}, {}, 0, 3, 5},
    // CMYK and sixteen bits per component.
    {FourCC("cmyk"), 0, {32}, {}, {}, 0, 4, 8},
    {FourCC("b16g"), kVYFormatInfoMonochrome, {16}, {}, {}, 0, 1, 16},
    {FourCC("b32a"), kVYFormatInfoMonochrome | kAlpha, {32}, {}, {}, 0, 2, 16},
    {FourCC("b48r"), 0, {48}, {}, {}, 0, 3, 16},
    {FourCC("b64a"), kAlpha, {64}, {}, {}, 0, 4, 16},
};

// Expands a row into a full record, with unused planes left at zero. A packed format has plane
// count 0 but still carries its depth in entry 0, hence the loop's minimum of one pass. For y420,
// flags 3 gives three passes: bits 8, 8, 8 and subsampling 1, 2, 2.
ICMPixelFormatInfo FromKnown(const Known& k) {
    ICMPixelFormatInfo info{};
    info.size = sizeof(ICMPixelFormatInfo);
    info.formatFlags = k.flags;
    const int planes = static_cast<int>(k.flags & kVYFormatInfoPlaneMask);
    for (int i = 0; i < std::max(planes, 1); ++i) {
        info.bitsPerPixel[i] = k.bits[i];
        info.horizontalSubsampling[i] = planes ? k.hsub[i] : 0;
        info.verticalSubsampling[i] = planes ? k.vsub[i] : 0;
    }
    info.defaultGammaLevel = k.gamma;
    info.cmpCount = k.cmpCount;
    info.cmpSize = k.cmpSize;
    return info;
}

struct Registry {
    std::mutex lock;
    std::map<OSType, ICMPixelFormatInfo> formats;
    Registry() {
        // emplace keeps the first entry for a key, so a repeated code in the list would be
        // ignored, not replace the earlier row.
        for (const Known& k : kKnown)
            formats.emplace(k.format, FromKnown(k));
    }
};

// Initialisation of a local static runs once even when several threads arrive together. The object
// is never deleted, so calls made during static destruction still find it.
Registry& TheRegistry() {
    static auto* registry = new Registry;  // lives as long as the process
    return *registry;
}

// Bytes of the record up to and including the bits of the planes.
constexpr int32_t kMinimumRecord = static_cast<int32_t>(offsetof(ICMPixelFormatInfo, defaultGammaLevel));

}  // namespace

// Decided by PixelFormatDepth, not by the drawable flag in a stored record, so setting that flag
// when registering a format does not alter the answer here.
bool VYPixelFormatIsDrawable(OSType pixelFormat) {
    return PixelFormatDepth(pixelFormat) != 0;
}

VYStatus ICMSetPixelFormatInfo(OSType pixelFormat, const ICMPixelFormatInfo* info) {
    if (info == nullptr || pixelFormat == 0 || info->size < kMinimumRecord) return kErrParam;
    ICMPixelFormatInfo copy{};
    // A 36-byte record leaves gamma, subsampling and component fields at the zeros set above; a
    // longer one than ours is cut at 100 bytes.
    std::memcpy(&copy, info, static_cast<size_t>(std::min<int32_t>(info->size, sizeof copy)));
    copy.size = sizeof copy;
    const uint32_t planes = copy.formatFlags & kVYFormatInfoPlaneMask;
    // The mask can yield up to 15, so 15 is the one count refused here.
    if (planes > kVYFormatInfoMaxPlanes) return kErrParam;
    if (copy.bitsPerPixel[0] < 1 || copy.bitsPerPixel[0] > 128) return kErrParam;
    if (VYPixelFormatIsDrawable(pixelFormat)) return kErrParam;
    Registry& r = TheRegistry();
    // Validation worked on a private copy, so the lock covers just the assignment and readers see
    // either the old record or the whole new one.
    std::lock_guard<std::mutex> guard(r.lock);
    r.formats[pixelFormat] = copy;
    return kErrNone;
}

VYStatus ICMGetPixelFormatInfo(OSType pixelFormat, ICMPixelFormatInfo* info) {
    if (info == nullptr || info->size < 8) return kErrParam;
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.formats.find(pixelFormat);
    if (it == r.formats.end()) return kErrParam;
    const int32_t want = std::min<int32_t>(info->size, sizeof(ICMPixelFormatInfo));
    std::memcpy(info, &it->second, static_cast<size_t>(want));
    // The copy has just overwritten the caller's size with the stored 100, so it is set back to
    // the bytes really delivered, such as 36.
    info->size = want;
    return kErrNone;
}

// For a planar format this is not the average over planes: y420 gives 8, not 12.
int16_t VYGetPixelSize(OSType pixelFormat) {
    Registry& r = TheRegistry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.formats.find(pixelFormat);
    return it == r.formats.end() ? 0 : it->second.bitsPerPixel[0];
}
