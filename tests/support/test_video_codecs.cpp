/*
 * Registers one component per spec and answers its calls from a process-wide list of those specs.
 * The constructor appends a spec to the list and stores its index as the component's refcon;
 * VC_Open copies the index into the instance's globals, and the handlers look the spec up again
 * through SpecOf. A mutex guards the list, while the record of settings calls is kept in atomics
 * shared by all the codecs. Entries stay in the list after their components are unregistered, so
 * an index never comes to mean another spec.
 */
#include "tests/support/test_video_codecs.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "bundle/bundle.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"

namespace vistrel::test {

namespace {

// A spec with its codec information record, built once at registration so that the public resource
// and VC_GetCodecInfo give the same bytes.
struct Registered {
    TestVideoCodecSpec spec;
    CodecInfo info;
};

std::mutex gLock;
// Guarded by gLock and only ever appended to. It is never deleted, so it also outlives static
// destruction.
std::vector<Registered>* gSpecs = new std::vector<Registered>;
std::atomic<int> gSettingsCalls{0};
// -1 means that no settings have arrived yet or that the last handle was null; an empty handle
// gives 0.
std::atomic<long> gLastSettingsSize{-1};

struct VideoCodecGlobals {
    ComponentInstance self;
    size_t index;
};

// Builds the record with big-endian numbers. The type name is a Pascal string, a length byte and
// then at most 31 characters: "Test Video" gives 10 and its ten bytes, while a 40-character name
// gives 31 and is cut. Bytes not written stay zero.
CodecInfo InfoOf(const TestVideoCodecSpec& s) {
    CodecInfo info{};
    const size_t length = std::min<size_t>(s.typeName.size(), 31);
    info.bytes[kCodecInfoTypeName] = static_cast<uint8_t>(length);
    std::memcpy(info.bytes + kCodecInfoTypeName + 1, s.typeName.data(), length);
    StoreBE16(info.bytes + kCodecInfoVersion, 1);
    StoreBE32(info.bytes + kCodecInfoVendor, s.manufacturer);
    StoreBE32(info.bytes + kCodecInfoCompressFlags, s.compressFlags);
    StoreBE32(info.bytes + kCodecInfoFormatFlags, s.formatFlags);
    return info;
}

// Returns a copy, because a reference into the vector could dangle once the lock is released and
// another registration makes it grow.
Registered SpecOf(const VideoCodecGlobals* g) {
    std::lock_guard<std::mutex> hold(gLock);
    return (*gSpecs)[g->index];
}

VYStatus VC_Open(VideoCodecGlobals*, ComponentInstance self) {
    VideoCodecGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    // The refcon is the index into gSpecs that the constructor set on the component.
    g->index = static_cast<size_t>(GetComponentRefcon(self));
    return kErrNone;
}

VYStatus VC_Close(VideoCodecGlobals* g, ComponentInstance self) {
    if (g) DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus VC_Version(VideoCodecGlobals*) {
    return 0x00010001;
}

VYStatus VC_GetCodecInfo(VideoCodecGlobals* g, CodecInfo* info) {
    if (!info) return kErrParam;
    *info = SpecOf(g).info;
    return kErrNone;
}

// Records only the size, not the contents or the codec that was called.
VYStatus VC_SetSettings(VideoCodecGlobals*, Handle settings) {
    gSettingsCalls.fetch_add(1);
    gLastSettingsSize.store(settings ? static_cast<long>(GetHandleSize(settings)) : -1);
    return kErrNone;
}

// Answers from the spec's optional values. The switch for missing selectors is tested first, so it
// hides even the check of the property class.
VYStatus VC_GetProperty(VideoCodecGlobals* g, ComponentPropertyClass propClass, ComponentPropertyID id,
                        ByteCount bufferSize, void* buffer, ByteCount* outSize) {
    const EncodedFrameAnswers a = SpecOf(g).spec.answers;
    if (a.noPropertySelectors) return kErrBadComponentSelector;
    if (propClass != FourCC("imco")) return kErrPropertyNotSupported;
    // Copies the value in host byte order. A buffer that is too small is refused and outSize is
    // left alone; a larger one is fine. For a 4-byte width, a size of 2 gives
    // kErrPropertySizeMismatch, while 8 writes 4 bytes and reports 4.
    auto put = [&](const auto& v) -> VYStatus {
        if (bufferSize < sizeof v) return kErrPropertySizeMismatch;
        std::memcpy(buffer, &v, sizeof v);
        if (outSize) *outSize = sizeof v;
        return kErrNone;
    };
    switch (id) {
        case FourCC("enwi"): return a.width ? put(*a.width) : kErrPropertyNotSupported;
        case FourCC("enhe"): return a.height ? put(*a.height) : kErrPropertyNotSupported;
        case FourCC("enpw"): return a.pixelWidth ? put(*a.pixelWidth) : kErrPropertyNotSupported;
        case FourCC("enph"): return a.pixelHeight ? put(*a.pixelHeight) : kErrPropertyNotSupported;
        case FourCC("enpa"): return a.aspect ? put(*a.aspect) : kErrPropertyNotSupported;
        case FourCC("encl"): return a.aperture ? put(*a.aperture) : kErrPropertyNotSupported;
    }
    return kErrPropertyNotSupported;
}

// clang-format off
constexpr SelectorEntry kVideoCodecSelectors[] = {
    ROW(ComponentGetComponentProperty, VC_GetProperty),
    ROW(ComponentVersion, VC_Version),
    CANDO,
    ROW(ComponentClose, VC_Close),
    ROW(ComponentOpen, VC_Open),
    ROW(ImageCodecGetCodecInfo, VC_GetCodecInfo),
    ROW(ImageCodecSetSettings, VC_SetSettings),
};
// clang-format on
constexpr SelectorRange kVideoCodecRanges[] = {{0x0E, kSelectorRefuse}};
constexpr SelectorTable kVideoCodecTable{kVideoCodecSelectors, 12, kVideoCodecRanges};

VYStatus VideoCodecDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kVideoCodecTable>(p, storage);
}

}  // namespace

RegisteredTestVideoCodecs::RegisteredTestVideoCodecs(std::vector<TestVideoCodecSpec> specs) {
    VistrelInitialize();  // the bundle's components first: these come after them
    for (TestVideoCodecSpec& spec : specs) {
        size_t index;
        // This local copy keeps the record at a fixed address while the resource list points at
        // it; an entry in gSpecs can move when the vector grows.
        Registered r{spec, InfoOf(spec)};
        {
            // Held only for the append. The mutex is not recursive, so it must be free before
            // registration in case a handler runs and calls SpecOf.
            std::lock_guard<std::mutex> hold(gLock);
            index = gSpecs->size();
            gSpecs->push_back(r);
        }
        std::vector<ComponentResourceSpec> resources;
        // Without this resource the record can still be had by calling the codec.
        if (spec.publicCodecInfo)
            resources.push_back({FourCC("cdci"), 1, r.info.bytes, sizeof r.info.bytes, true});
        if (spec.ccop) resources.push_back({FourCC("ccop"), 1, spec.ccop->data(), spec.ccop->size(), true});
        static const uint8_t kLegacyMark[8] = {0, 0, 0, 0, 0, 0, 0, 1};
        if (spec.legacy) resources.push_back({FourCC("thui"), 1, kLegacyMark, sizeof kLegacyMark, true});
        ComponentRegistration reg{{kImageCompressorComponentType, spec.subtype, spec.manufacturer, 0, 0},
                                  VideoCodecDispatch,
                                  spec.componentName.c_str(),
                                  "",
                                  1};
        reg.resources = resources;
        Component c = RegisterComponentWithEntry(reg);
        // VC_Open reads this back, so it has to be set before an instance is opened.
        SetComponentRefcon(c, static_cast<RefConType>(index));
        // Pushed in the order of the specs, so component(i) belongs to specs[i].
        components_.push_back(c);
    }
}

RegisteredTestVideoCodecs::~RegisteredTestVideoCodecs() {
    for (Component c : components_)
        if (c) UnregisterComponent(c);
}

// Sums over this object's codecs only, unlike the settings counters.
long RegisteredTestVideoCodecs::OpenInstances() const {
    long n = 0;
    for (Component c : components_)
        n += CountComponentInstances(c);
    return n;
}

// The count covers the whole process and is not reset by a new object, so compare it with a value
// read beforehand.
int RegisteredTestVideoCodecs::SettingsCalls() {
    return gSettingsCalls.load();
}

long RegisteredTestVideoCodecs::LastSettingsSize() {
    return gLastSettingsSize.load();
}

}  // namespace vistrel::test
