// The brightness and contrast filter: table, resources, registration, Begin, the measure and the map.
#include "effects/components/brightness/brightness_effect.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "effects/framework/effect_kit.h"
#include "effects/framework/parameter_resource_bytes.h"
#include "host/atoms/atom_container.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {

// The rate is 16.16 fixed point, so 30 << 16 is 30.0; GetSpeed passes it on as frames per second.
constexpr Fixed kBrightnessSpeed = 30 << 16;

// The incoming globals argument is ignored because the globals do not exist yet: EffectOpen
// delivers them through g, and the frame state inside them can be opened only once that has
// succeeded.
VYStatus Open(BrightnessGlobals*, ComponentInstance self) {
    BrightnessGlobals* g = nullptr;
    if (VYStatus err = EffectOpen(self, &g)) return err;
    return SourceFrameOpen(&g->frame);
}

// Null globals count as nothing to close and give success. The frame state lives inside the
// globals, so it is closed before they are handed to EffectClose.
VYStatus Close(BrightnessGlobals* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    SourceFrameClose(&g->frame);
    return EffectClose(g, self);
}

// Declared ahead of the selector table because the two depend on each other: the table lists
// CanDo, and CanDo's body needs the finished table.
VYStatus CanDo(BrightnessGlobals* g, SInt16 selector);

VYStatus Version(BrightnessGlobals*) {
    return static_cast<VYStatus>(kBrightnessEffectVersion);
}

VYStatus Target(BrightnessGlobals* g, ComponentInstance target) {
    return EffectTarget(g, target);
}

// The ID asked for here must stay among the entries of kBrightnessResources, which holds the codec
// info under it.
VYStatus GetCodecInfo(BrightnessGlobals* g, CodecInfo* info) {
    return EffectGetCodecInfo(g->self, kBrightnessCodecInfoID, info);
}

// Setup: the offered formats as the frame's, the wanted pixel size recorded and cleared, the size from the
// image description; the capability flags are left as they are.
VYStatus Setup(BrightnessGlobals* g, CodecDecompressParams* p) {
    // The list ends at the first zero entry, so each branch below writes its own terminator; a
    // longer list left by an earlier Setup is cut off by it.
    auto* types = reinterpret_cast<OSType*>(*g->frame.pixelTypes);
    const OSType format = EffectPixelFormatOf(p->dstPixMap);
    // A destination already in a supported format is offered that one alone, which avoids a
    // conversion. For any other format both are offered, 16 first.
    if (format == 16 || format == 32) {
        types[0] = format;
        types[1] = 0;
    } else {
        types[0] = 16;
        types[1] = 32;
        types[2] = 0;
    }
    // The caller receives the frame's own handle and not a copy, so the handle has to stay
    // allocated for as long as the list may be read.
    p->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(g->frame.pixelTypes);
    if (p->capabilities != nullptr) {
        const int16_t wanted = p->capabilities->wantedPixelSize;
        // Sizes other than 16 and 32 are recorded as 16; a wanted size of 24, for example, becomes
        // 16.
        g->wantedPixelSize = wanted == 16 || wanted == 32 ? wanted : 16;
        p->capabilities->wantedPixelSize = 0;
    }
    // The handle must reach past the two bytes of the height field before the description is read.
    // A missing or shorter description falls back to the size of the destination rectangle.
    if (p->imageDescription != nullptr && GetHandleSize(p->imageDescription) >= static_cast<Size>(kIDHeight + 2)) {
        const auto* d = reinterpret_cast<const uint8_t*>(*p->imageDescription);
        g->frame.width = static_cast<int16_t>(LoadBE16(d + kIDWidth));
        g->frame.height = static_cast<int16_t>(LoadBE16(d + kIDHeight));
    } else {
        g->frame.width = p->dstRect.right - p->dstRect.left;
        g->frame.height = p->dstRect.bottom - p->dstRect.top;
    }
    return kErrNone;
}

// The 4 bytes of a top-level atom of the description; false when it cannot be read.
bool ReadLong(VYAtomContainer c, OSType type, int32_t* out) {
    const VYAtom atom = VYFindChildByID(c, kParentAtomIsContainer, type, 1, nullptr);
    // The atom's data is big-endian and goes through a byte buffer, so the result does not depend
    // on the processor's byte order. The output is written only after the copy has succeeded.
    uint8_t bytes[4];
    if (atom == 0 || VYCopyAtomDataToPtr(c, atom, false, 4, bytes, nullptr) != kErrNone) return false;
    *out = static_cast<int32_t>(LoadBE32(bytes));
    return true;
}

// Prepares the frame and, unless they are already loaded, reads the two parameters. Only a failure
// of SourceFrameBeginFilter is reported; absent or unreadable parameter data still gives success,
// and the values already in the globals stay in force.
VYStatus Begin(BrightnessGlobals* g, CodecDecompressParams* p, EffectFrameRecord* frame) {
    p->needUpdateOnSourceChange = 1;
    p->needUpdateOnTimeChange = 0;
    SourceFrame& f = g->frame;
    if (VYStatus err = SourceFrameBeginFilter(&f, g->target, p, frame)) return err;
    // The reset has to come before the test of parametersLoaded below, since that flag decides
    // whether this frame's data is read at all.
    SourceFrameParametersReset(&f, frame);
    if (f.parametersLoaded || p->data == nullptr || p->bufferSize <= 0) return kErrNone;
    VYAtomContainer c = nullptr;
    if (VYNewAtomContainerOverBytes(p->data, static_cast<size_t>(p->bufferSize), &c) != kErrNone) return kErrNone;
    int32_t brightness = 0, contrast = 0;
    // Both values are read into locals and stored together, so a container with only one of the
    // two atoms changes neither. The loaded flag is then left unset as well.
    if (ReadLong(c, kBrightnessAtom, &brightness) && ReadLong(c, kContrastAtom, &contrast)) {
        g->brightness = brightness;
        g->contrast = contrast;
        f.parametersLoaded = 1;
    }
    // Reached whether or not the atoms were found, so the container is released on both paths.
    VYDisposeAtomContainer(c);
    return kErrNone;
}

// Rewrites every pixel through the three tables, indexed red, green, blue. The row offset is
// computed in ptrdiff_t, so a large frame does not overflow 32 bits in y times the row bytes.
void MapPixels(int bytes, const uint8_t* source, int32_t sourceRowBytes, uint8_t* destination,
                  int32_t destinationRowBytes, int32_t width, int32_t height, const uint8_t (&t)[3][256]) {
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = source + static_cast<ptrdiff_t>(y) * sourceRowBytes;
        uint8_t* d = destination + static_cast<ptrdiff_t>(y) * destinationRowBytes;
        if (bytes == 4) {
            for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
                d[0] = s[0];
                d[1] = t[0][s[1]];
                d[2] = t[1][s[2]];
                d[3] = t[2][s[3]];
            }
        } else {
            for (int32_t x = 0; x < width; ++x, s += 2, d += 2) {
                const uint32_t v = LoadBE16(s);
                // Each field is masked to 0..31 before the lookup, and tables built with maximum
                // 31 return no more than 31, so no channel spills into its neighbour. A pixel
                // 0xFC1F is split into top bit 1, red 31, green 0 and blue 31.
                StoreBE16(d, static_cast<uint16_t>((v & 0x8000) | t[0][(v >> 10) & 31] << 10 |
                                                   t[1][(v >> 5) & 31] << 5 | t[2][v & 31]));
            }
        }
    }
}

// The order is fixed: the measure supplies the means, the tables are built from the means, and
// only then can the pixels be mapped. With no pixel size or no source data the destination is left
// alone and the frame still succeeds.
VYStatus RenderFrame(BrightnessGlobals* g, EffectFrameRecord*) {
    SourceFrame& f = g->frame;
    const int bytes = SourceFrameRefresh(&f);
    if (bytes == 0 || f.sources[0].data == nullptr) return kErrNone;
    const auto* source = reinterpret_cast<const uint8_t*>(f.sources[0].data);
    BrightnessMeasure(bytes, source, f.sources[0].rowBytes, f.width, f.height, &g->histograms);
    // The highest component value: 31 for 5-bit channels, 255 for 8-bit ones. For 16-bit pixels
    // only table entries 0 to 31 are rewritten, and MapPixels reads no others there.
    const int32_t m = bytes == 2 ? 31 : 255;
    // The sign is taken from the full value for 32-bit pixels and from the low 16 bits for 16-bit
    // ones. The two agree for any contrast that fits in 16 bits, which includes the declared range
    // of -100 to 100.
    const bool negative = bytes == 4 ? g->contrast < 0 : static_cast<int16_t>(g->contrast) < 0;
    for (int k = 0; k < 3; ++k)
        BrightnessTable(g->brightness, g->contrast, negative, static_cast<int32_t>(g->histograms.means[k]), m,
                        g->tables[k]);
    MapPixels(bytes, source, f.sources[0].rowBytes, reinterpret_cast<uint8_t*>(f.destination),
                       f.destinationRowBytes, f.width, f.height, g->tables);
    return kErrNone;
}

VYStatus Cancel(BrightnessGlobals*, EffectFrameRecord*) {
    return kErrNone;
}

VYStatus GetSpeed(BrightnessGlobals*, VYAtomContainer, Fixed* fps) {
    return EffectGetSpeedAnswer(fps, kBrightnessSpeed);
}

// clang-format off
constexpr SelectorEntry kBrightnessSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    ROW(ComponentCanDo, CanDo),
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(ImageCodecGetCodecInfo, GetCodecInfo),
    ROW(ImageCodecEffectSetup, Setup),
    ROW(ImageCodecEffectBegin, Begin),
    ROW(ImageCodecEffectRenderFrame, RenderFrame),
    ROW(ImageCodecEffectCancel, Cancel),
    ROW(ImageCodecEffectGetSpeed, GetSpeed),
};
// clang-format on
constexpr SelectorRange kBrightnessRanges[] = {{0x1}, {0}, {0}, {0x6}};
// CanDo and the dispatch entry both use this table, so a selector added to the rows reaches both
// at once.
constexpr SelectorTable kBrightnessTable{kBrightnessSelectors, 6, kBrightnessRanges};

VYStatus CanDo(BrightnessGlobals* g, SInt16 selector) {
    return EffectCanDo<kBrightnessTable>(g, selector);
}

constexpr EffectCodecInfoBytes kBrightnessInfo("Brightness and Contrast", 1, 1, FourCC("brnk"), 0x0040003F,
                                               0x0000003F, 255, 1);

constexpr auto kBrightnessParameters = [] {
    ParameterResourceBytes<> b;
    // The total must match the entries that follow: four for the effect itself, then five per
    // parameter (type, data, rang, dflt and the behaviour), 14 in all. A further parameter raises
    // it by five.
    b.Count(4 + 5 + 5);
    b.Atom("name", 1, 0, 1).Text("str ", "Brightness and Contrast");
    b.Atom("what", 1, 0, 1).Text("osty", "brco");
    b.Atom("srcs", 1, 0, 1).Text("long", "1");
    b.Atom("vers", 1, 0, 1).Text("fixd", "1.0");
    // The value atom named here, type bryt with ID 1, is the one ReadLong looks up in Begin; a
    // change on one side needs the same change on the other.
    b.Atom("type", 1, 0, 4).Text("osty", "bryt").Text("long", "1").Text("long", "1").Text("str ", "Brightness");
    b.Atom("data", 1, 0, 1).Text("long", "2");
    b.Atom("rang", 1, 0, 4).Text("long", "-100").Text("long", "100").Text("long", "0").Text("long", "0");
    // Zero is neutral: with both parameters at 0, BrightnessTable yields entry i = i and the
    // picture passes unchanged.
    b.Atom("dflt", 1, 0, 1).Text("long", "0");
    b.Behaviour(1, "cntl");
    // The 2 numbers the description items of the second parameter, while the value atom is still
    // ID 1 of its own type, cntr.
    b.Atom("type", 2, 0, 4).Text("osty", "cntr").Text("long", "1").Text("long", "1").Text("str ", "Contrast");
    b.Atom("data", 2, 0, 1).Text("long", "2");
    b.Atom("rang", 2, 0, 4).Text("long", "-100").Text("long", "100").Text("long", "0").Text("long", "0");
    b.Atom("dflt", 2, 0, 1).Text("long", "0");
    b.Behaviour(2, "cntl");
    return b;
}();

// The same codec info bytes are listed under two IDs, the public one and the effect's own.
constexpr ComponentResourceSpec kBrightnessResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kBrightnessInfo.bytes, sizeof kBrightnessInfo.bytes, true},
    {kCodecInfoResourceType, kBrightnessCodecInfoID, kBrightnessInfo.bytes, sizeof kBrightnessInfo.bytes},
    {kVYEffectParameterResourceType, kVYEffectParameterResourceID, kBrightnessParameters.data(),
     kBrightnessParameters.size, true},
};

}  // namespace

void BrightnessMeasure(int bytes, const uint8_t* source, int32_t rowBytes, int32_t width, int32_t height,
                       BrightnessHistograms* h) {
    // Two sets of counters, for even and odd pixels, so that runs of one level do not wait on the counter
    // they just raised; added together at the end.
    static thread_local uint32_t counts[2][3][256];
    // The counters are static per thread and keep the last frame's numbers, so they are cleared on
    // every call.
    std::memset(counts, 0, sizeof counts);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = source + static_cast<ptrdiff_t>(y) * rowBytes;
        if (bytes == 4) {
            int32_t x = 0;
            for (; x + 1 < width; x += 2, s += 8) {
                ++counts[0][0][s[1]];
                ++counts[0][1][s[2]];
                ++counts[0][2][s[3]];
                ++counts[1][0][s[5]];
                ++counts[1][1][s[6]];
                ++counts[1][2][s[7]];
            }
            // An odd width leaves one pixel over after the pairs; it goes into the first set,
            // which is where an even position belongs.
            if (x < width) {
                ++counts[0][0][s[1]];
                ++counts[0][1][s[2]];
                ++counts[0][2][s[3]];
            }
        } else {
            for (int32_t x = 0; x < width; ++x, s += 2) {
                const uint32_t v = LoadBE16(s);
                uint32_t (&c)[3][256] = counts[x & 1];
                ++c[0][(v >> 10) & 31];
                ++c[1][(v >> 5) & 31];
                ++c[2][v & 31];
            }
        }
    }
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 256; ++i) h->counts[k][i] = counts[0][k][i] + counts[1][k][i];
    // Only 32 levels can occur in 5-bit channels, so the remaining counters are zero and need no
    // visit.
    const int levels = bytes == 4 ? 256 : 32;
    for (int k = 0; k < 3; ++k) {
        uint64_t sum = 0, count = 0;
        for (int i = 0; i < levels; ++i) {
            sum += uint64_t{h->counts[k][i]} * static_cast<uint64_t>(i);
            count += h->counts[k][i];
        }
        // The mean is truncated: levels 10 and 11 once each give 21 / 2 = 10. A frame with no
        // pixels gets mean 0 instead of a division by zero.
        h->means[k] = count != 0 ? static_cast<uint32_t>(sum / count) : 0;
    }
}

// Fills entries 0 to maximum only; the rest of the table keeps its contents. The maximum must be
// positive, as it is used as a divisor.
void BrightnessTable(int32_t brightness, int32_t contrast, bool contrastNegative, int32_t mean, int32_t maximum,
                     uint8_t table[256]) {
    const int64_t m = maximum;
    // Percentages become component steps, truncated toward zero: brightness 10 with maximum 255
    // gives 2550 / 100 = 25, and contrast -50 gives -127.
    const int64_t o = (int64_t{static_cast<int16_t>(brightness)} * m) / 100;
    const int64_t c = (int64_t{static_cast<int16_t>(contrast)} * m) / 100;
    const int64_t mn = mean;
    for (int64_t i = 0; i <= m; ++i) {
        int64_t v;
        if (contrastNegative) {
            const int64_t d = i > mn ? i - mn : mn - i;
            // Distances from the mean shrink by (m + c) / m, rounded, and brightness is added
            // unscaled. With mean 100, brightness 10 and contrast -50, level 200 has d = 100 and
            // step 50, giving 100 + 25 + 50 = 175. At contrast -100 each step is 0 and the table
            // is flat.
            const int64_t step = (d * (m + c) + m / 2) / m;
            v = mn > i ? mn + o - step : mn + o + step;
        } else {
            // Here brightness moves the pivot, so contrast scales the shift too. With mean 100,
            // brightness 10 and contrast 50 the pivot is 75 and k is 128; level 75 maps to 100,
            // and level 85 has step (2550 + 64) / 128 = 20 and maps to 120.
            const int64_t pivot = mn - o;
            if (c >= m) {
                // The steepest contrast: a threshold at the pivot (also above 100 percent, where the
                // slope's divisor would turn negative).
                v = pivot > i ? 0 : m;
            } else {
                const int64_t d = i > pivot ? i - pivot : pivot - i;
                const int64_t k = m - c;
                const int64_t step = (d * m + k / 2) / k;
                v = pivot > i ? mn - step : mn + step;
            }
        }
        // Steep slopes and large shifts leave the range on either side, so the value is clamped
        // before it is narrowed; otherwise it would wrap around to an unrelated level.
        table[i] = static_cast<uint8_t>(std::clamp<int64_t>(v, 0, m));
    }
}

// constinit makes the compiler reject any initialiser that would have to run at start-up, so the
// record is complete before dynamic initialisation in other units begins.
constinit const ComponentRegistration kBrightnessEffectRegistration{
    .description = {kImageDecompressorComponentType, kBrightnessEffectType, kVistrelManufacturer, 0, 0},
    .entry = BrightnessComponentDispatch,
    .name = "Brightness and Contrast",
    .info = "Changes the brightness and the contrast about each channel's mean",
    .version = kBrightnessEffectVersion,
    .resources = kBrightnessResources,
    .sourceFolder = "effects/components/brightness",
};

VYStatus BrightnessComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kBrightnessTable, &BrightnessGlobals::base>(params, storage);
}
