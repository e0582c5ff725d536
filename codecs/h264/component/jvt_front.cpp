#include "codecs/h264/component/jvt_front.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "codecs/common/codec_info_resource.h"
#include "codecs/h264/component/deco_globals.h"
#include "codecs/h264/decode/memory.h"
#include "host/components/bundles.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/settings/settings.h"

namespace {

// ---- Entry resolution ------------------------------------------------------------------------------------

void* gExecutable = nullptr;
uint32_t gHasVectorUnitProcess = 0;
std::once_flag gInitOnce;

[[noreturn]] void BailOut() {
    std::fflush(stderr);
    std::exit(1);
}

void lib_handle_init_routine() {
    SInt64 vector = 0;
    if (VYGetHardwareValue("hw.vectorunit", &vector) == kErrNone && vector != 0) gHasVectorUnitProcess = 1;
    if (!VYBundleIsRegistered(kVYMainBundleIdentifier)) {
        char id[1000];
        std::snprintf(id, sizeof id, "%s", kVYMainBundleIdentifier);
        std::fprintf(stderr, "H264: cannot locate bundle \"%s\" => bailing out!\n", id);
        BailOut();
    }
    char path[1024];
    if (VYBundleGetExecutablePath(kVYMainBundleIdentifier, path, sizeof path) != kErrNone) {
        std::fprintf(stderr, "H264: cannot find resource \"%s\" => bailing out!\n", "Executable");
        BailOut();
    }
    gExecutable = dlopen(path, RTLD_LAZY);
    if (gExecutable == nullptr) {
        const char* why = dlerror();
        std::fprintf(stderr, "Error during dlopen(): %s\n", why != nullptr ? why : "");
        BailOut();
    }
}

// Sorted by name.
constexpr const char* kEntryNames[] = {
    "JVTDecoBeginBand",
    "JVTDecoCopyExtendedFrameOptions",
    "JVTDecoDecodeBand",
    "JVTDecoDisposeExtendedFrameOptions",
    "JVTDecoDrawBand",
    "JVTDecoEndBand",
    "JVTDecoExtendedFrameOptionsGetProperty",
    "JVTDecoExtendedFrameOptionsGetPropertyInfo",
    "JVTDecoExtendedFrameOptionsSetProperty",
    "JVTDecoGetCodecInfo",
    "JVTDecoGetComponentProperty",
    "JVTDecoGetComponentPropertyInfo",
    "JVTDecoGetCompressedImageSize",
    "JVTDecoGetSourceDataGammaLevel",
    "JVTDecoInitialize",
    "JVTDecoIsImageDescriptionEquivalent",
    "JVTDecoNewExtendedFrameOptions",
    "JVTDecoPreflight",
    "JVTDecoQueueStarting",
    "JVTDecoQueueStopping",
    "JVTDecoRequestGammaLevel",
    "JVTDecoTarget",
    "JVTDecoVersion",
    "JVTLibDecoDispose",
};

// A routed selector: the cached member, resolved on first use. Slots are written without a lock by
// whichever thread resolves first (relaxed atomics: every writer stores the same address).
template <typename F, typename... A>
VYStatus Routed(std::atomic<void*>& slot, const char* name, A... args) {
    void* entry = slot.load(std::memory_order_relaxed);
    if (entry == nullptr) {
        entry = JVTDecoResolveEntry(name);
        slot.store(entry, std::memory_order_relaxed);
    }
    if (entry == nullptr) return kErrCodecUnimplemented;
    return reinterpret_cast<F>(entry)(args...);
}

template <typename F, typename... A>
VYStatus ProcessRouted(const char* name, A... args) {
    static std::atomic<void*> slot{nullptr};
    return Routed<F>(slot, name, args...);
}

template <typename F, typename... A>
VYStatus BandRouted(JVTDecoGlobals* g, JVTBandEntry which, const char* name, A... args) {
    return Routed<F>(g->bandEntries[which], name, g, args...);
}

// ---- The routing routines ---------------------------------------------------------------------------------

using G = JVTDecoGlobals*;

VYStatus RouteGetComponentProperty(G g, ComponentPropertyClass c, ComponentPropertyID id,
                                          ByteCount size, void* value, ByteCount* used) {
    return ProcessRouted<VYStatus (*)(G, ComponentPropertyClass, ComponentPropertyID, ByteCount, void*,
                                             ByteCount*)>("JVTDecoGetComponentProperty", g, c, id, size,
                                                          value, used);
}
VYStatus RouteGetComponentPropertyInfo(G g, ComponentPropertyClass c, ComponentPropertyID id,
                                              ComponentValueType* type, ByteCount* size, UInt32* flags) {
    return ProcessRouted<VYStatus (*)(G, ComponentPropertyClass, ComponentPropertyID,
                                             ComponentValueType*, ByteCount*, UInt32*)>(
        "JVTDecoGetComponentPropertyInfo", g, c, id, type, size, flags);
}
VYStatus RouteTarget(G g, ComponentInstance target) {
    return ProcessRouted<VYStatus (*)(G, ComponentInstance)>("JVTDecoTarget", g, target);
}
VYStatus RouteVersion(G g) {
    return ProcessRouted<VYStatus (*)(G)>("JVTDecoVersion", g);
}
VYStatus RouteGetCodecInfo(G g, CodecInfo* info) {
    return ProcessRouted<VYStatus (*)(G, CodecInfo*)>("JVTDecoGetCodecInfo", g, info);
}
VYStatus RouteGetCompressedImageSize(G g, ImageDescriptionHandle desc, Ptr data, int32_t bufferSize,
                                            ICMDataProcRecord* proc, int32_t* size) {
    return ProcessRouted<VYStatus (*)(G, ImageDescriptionHandle, Ptr, int32_t, ICMDataProcRecord*,
                                             int32_t*)>("JVTDecoGetCompressedImageSize", g, desc, data,
                                                        bufferSize, proc, size);
}
VYStatus RouteIsImageDescriptionEquivalent(G g, ImageDescriptionHandle desc, Boolean* equivalent) {
    return ProcessRouted<VYStatus (*)(G, ImageDescriptionHandle, Boolean*)>(
        "JVTDecoIsImageDescriptionEquivalent", g, desc, equivalent);
}
VYStatus RouteRequestGammaLevel(G g, Fixed source, Fixed destination, int32_t* canMatch) {
    return ProcessRouted<VYStatus (*)(G, Fixed, Fixed, int32_t*)>("JVTDecoRequestGammaLevel", g,
                                                                         source, destination, canMatch);
}
VYStatus RouteGetSourceDataGammaLevel(G g, Fixed* level) {
    return ProcessRouted<VYStatus (*)(G, Fixed*)>("JVTDecoGetSourceDataGammaLevel", g, level);
}
VYStatus RouteNewExtendedFrameOptions(G g, void** options) {
    return ProcessRouted<VYStatus (*)(G, void**)>("JVTDecoNewExtendedFrameOptions", g, options);
}
VYStatus RouteDisposeExtendedFrameOptions(G g, void* options) {
    return ProcessRouted<VYStatus (*)(G, void*)>("JVTDecoDisposeExtendedFrameOptions", g, options);
}
VYStatus RouteCopyExtendedFrameOptions(G g, void* source, void* destination) {
    return ProcessRouted<VYStatus (*)(G, void*, void*)>("JVTDecoCopyExtendedFrameOptions", g, source,
                                                               destination);
}
VYStatus RouteExtendedFrameOptionsGetPropertyInfo(G g, void* o, OSType c, OSType id, OSType* type,
                                                         ByteCount* size, UInt32* flags) {
    return ProcessRouted<VYStatus (*)(G, void*, OSType, OSType, OSType*, ByteCount*, UInt32*)>(
        "JVTDecoExtendedFrameOptionsGetPropertyInfo", g, o, c, id, type, size, flags);
}
VYStatus RouteExtendedFrameOptionsGetProperty(G g, void* o, OSType c, OSType id, ByteCount size,
                                                     void* value, ByteCount* used) {
    return ProcessRouted<VYStatus (*)(G, void*, OSType, OSType, ByteCount, void*, ByteCount*)>(
        "JVTDecoExtendedFrameOptionsGetProperty", g, o, c, id, size, value, used);
}
VYStatus RouteExtendedFrameOptionsSetProperty(G g, void* o, OSType c, OSType id, ByteCount size,
                                                     const void* value) {
    return ProcessRouted<VYStatus (*)(G, void*, OSType, OSType, ByteCount, const void*)>(
        "JVTDecoExtendedFrameOptionsSetProperty", g, o, c, id, size, value);
}
VYStatus RoutePreflight(G g, CodecDecompressParams* p) {
    return ProcessRouted<VYStatus (*)(G, CodecDecompressParams*)>("JVTDecoPreflight", g, p);
}
VYStatus RouteInitialize(G g, BaseCodecCapabilities* caps) {
    return ProcessRouted<VYStatus (*)(G, BaseCodecCapabilities*)>("JVTDecoInitialize", g, caps);
}
VYStatus RouteQueueStarting(G g) {
    return ProcessRouted<VYStatus (*)(G)>("JVTDecoQueueStarting", g);
}
VYStatus RouteQueueStopping(G g) {
    return ProcessRouted<VYStatus (*)(G)>("JVTDecoQueueStopping", g);
}
VYStatus RouteBeginBand(G g, CodecDecompressParams* p, BaseCodecBandRecord* band, uint32_t flags) {
    return BandRouted<VYStatus (*)(G, CodecDecompressParams*, BaseCodecBandRecord*, uint32_t)>(
        g, kEntryBeginBand, "JVTDecoBeginBand", p, band, flags);
}
VYStatus RouteDrawBand(G g, BaseCodecBandRecord* band) {
    return BandRouted<VYStatus (*)(G, BaseCodecBandRecord*)>(g, kEntryDrawBand, "JVTDecoDrawBand",
                                                                    band);
}
VYStatus RouteEndBand(G g, BaseCodecBandRecord* band, VYStatus result, int16_t flags) {
    return BandRouted<VYStatus (*)(G, BaseCodecBandRecord*, VYStatus, int16_t)>(
        g, kEntryEndBand, "JVTDecoEndBand", band, result, flags);
}
VYStatus RouteDecodeBand(G g, BaseCodecBandRecord* band, uint32_t flags) {
    return BandRouted<VYStatus (*)(G, BaseCodecBandRecord*, uint32_t)>(
        g, kEntryDecodeBand, "JVTDecoDecodeBand", band, flags);
}

// ---- Open and Close
// -------------------------------------------------------------------------------------------

VYStatus JVTDecoOpen(G, ComponentInstance self) {
    JVTDecoGlobals* g = nullptr;
    if (NewComponentGlobals(self, &g) != kErrNone) return -1;
    g->self = g->target = self;
    return OpenBaseComponent(self, kImageDecompressorComponentType, kImageCodecBaseSubType, &g->base);
}

VYStatus JVTDecoClose(G g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    h264::jvtDisposePTR(g->compressedCopy);
    g->compressedCopy = nullptr;
    if (g->library != nullptr) {
        static std::atomic<void*> slot{nullptr};
        Routed<VYStatus (*)(h264::InstanceDecoStruct*)>(slot, "JVTLibDecoDispose", g->library);
        g->library = nullptr;
    }
    h264::jvtDisposePTR(g->argbStaging);
    g->argbStaging = nullptr;
    if (g->wantedPixelTypes != nullptr) DisposeHandle(g->wantedPixelTypes);
    g->wantedPixelTypes = nullptr;
    if (g->base != nullptr) CloseComponent(g->base);
    g->base = nullptr;
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

// ---- The table
// ---------------------------------------------------------------------------------------------------

// clang-format off
constexpr SelectorEntry kJVTDecoSelectors[] = {
    ROW(ComponentGetComponentProperty, RouteGetComponentProperty),
    ROW(ComponentGetComponentPropertyInfo, RouteGetComponentPropertyInfo),
    ROW(ComponentTarget, RouteTarget),
    ROW(ComponentVersion, RouteVersion),
    CANDO,
    ROW(ComponentClose, JVTDecoClose),
    ROW(ComponentOpen, JVTDecoOpen),
    ROW(ImageCodecGetCodecInfo, RouteGetCodecInfo),
    ROW(ImageCodecGetCompressedImageSize, RouteGetCompressedImageSize),
    ROW(ImageCodecIsImageDescriptionEquivalent, RouteIsImageDescriptionEquivalent),
    ROW(ImageCodecRequestGammaLevel, RouteRequestGammaLevel),
    ROW(ImageCodecGetSourceDataGammaLevel, RouteGetSourceDataGammaLevel),
    ROW(ImageCodecNewExtendedFrameOptions, RouteNewExtendedFrameOptions),
    ROW(ImageCodecDisposeExtendedFrameOptions, RouteDisposeExtendedFrameOptions),
    ROW(ImageCodecCopyExtendedFrameOptions, RouteCopyExtendedFrameOptions),
    ROW(ImageCodecExtendedFrameOptionsGetPropertyInfo, RouteExtendedFrameOptionsGetPropertyInfo),
    ROW(ImageCodecExtendedFrameOptionsGetProperty, RouteExtendedFrameOptionsGetProperty),
    ROW(ImageCodecExtendedFrameOptionsSetProperty, RouteExtendedFrameOptionsSetProperty),
    ROW(ImageCodecPreflight, RoutePreflight),
    ROW(ImageCodecInitialize, RouteInitialize),
    ROW(ImageCodecBeginBand, RouteBeginBand),
    ROW(ImageCodecDrawBand, RouteDrawBand),
    ROW(ImageCodecEndBand, RouteEndBand),
    ROW(ImageCodecQueueStarting, RouteQueueStarting),
    ROW(ImageCodecQueueStopping, RouteQueueStopping),
    ROW(ImageCodecDecodeBand, RouteDecodeBand),
};
// clang-format on
// -12..-1; ranges 0 (0x00-0x42), 1 (empty) and 2 (0x200-0x20F); everything else goes to the base.
constexpr SelectorRange kJVTDecoRanges[] = {{0x43}, {0}, {0x10}};
constexpr SelectorTable kJVTDecoTable{kJVTDecoSelectors, 12, kJVTDecoRanges};

constexpr std::array<UInt8, 72> CodecInfoRecord() {
    CodecInfoBytes r("H.264");
    r.Be16(kCodecInfoVersion, 4);
    r.Be16(kCodecInfoRevisionLevel, 4);
    r.Be32(kCodecInfoVendor, FourCC("brnk"));
    r.Be32(kCodecInfoDecompressFlags, 0x00000020);  // 32-bit destinations (and the YUV formats it offers)
    r.Be32(kCodecInfoFormatFlags, 0x00000020);      // 32-bit depth
    r.bytes[kCodecInfoDecompressionAccuracy] = 100;
    r.Be16(kCodecInfoDecompressionSpeed, 20);
    r.Be16(kCodecInfoMinimumHeight, 16);
    r.Be16(kCodecInfoMinimumWidth, 16);
    return r.bytes;
}

constexpr auto kInfo = CodecInfoRecord();
constexpr ComponentResourceSpec kResources[] = {
    {kCodecInfoResourceType, kCodecInfoPublicResourceID, kInfo.data(), kInfo.size(), true},
    {kCodecInfoResourceType, kH264CodecInfoID, kInfo.data(), kInfo.size(), false},
};

}  // namespace

const char* JVTDecoMappedName(const char* name, bool vector, char* out, unsigned capacity) {
    if (name == nullptr || out == nullptr || capacity == 0) return name;
    const char* family = vector ? "JVTDecoAltivec" : "JVTDecoScalar";
    for (const char* entry : kEntryNames) {
        const int order = std::strcmp(entry, name);
        if (order < 0) continue;
        if (order > 0) break;
        const char* rest = std::strncmp(name, "JVTLibDeco", 10) == 0 ? "LibDecoDispose" : name + 7;
        std::snprintf(out, capacity, "%s%s", family, rest);
        return out;
    }
    return name;
}

void* JVTDecoResolveEntry(const char* name) {
    std::call_once(gInitOnce, lib_handle_init_routine);
    char mapped[128];
    const char* symbol = JVTDecoMappedName(name, gHasVectorUnitProcess != 0, mapped, sizeof mapped);
    dlerror();
    void* address = dlsym(gExecutable, symbol);
    if (const char* why = dlerror()) {
        std::fprintf(stderr, "Error locating symbol - %s\n", why);
        BailOut();
    }
    return address;
}

bool JVTDecoUsesVectorFamily() {
    std::call_once(gInitOnce, lib_handle_init_routine);
    return gHasVectorUnitProcess != 0;
}

VYStatus JVTDecoComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kJVTDecoTable, &JVTDecoGlobals::base>(params, storage);
}

constinit const ComponentRegistration kH264DecompressorRegistrations[2] = {
    {
        .description = {kImageDecompressorComponentType, kH264CodecType, kVistrelManufacturer, 0, 0},
        .entry = JVTDecoComponentDispatch,
        .name = "H.264",
        .info = "Decompresses H.264 video",
        .version = kH264DecompressorVersion,
        .resources = kResources,
        .sourceFolder = "codecs/h264/component",
    },
    {
        .description = {kImageDecompressorComponentType, kH264StartCodeCodecType, kVistrelManufacturer, 0, 0},
        .entry = JVTDecoComponentDispatch,
        .name = "H.264",
        .info = "Decompresses H.264 video in start-code form",
        .version = kH264DecompressorVersion,
        .resources = kResources,
        .sourceFolder = "codecs/h264/component",
    },
};
