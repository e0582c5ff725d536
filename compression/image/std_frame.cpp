// The frame of the standard image compression component: Open, Close, Version, Target, the compress
// flags, and the small functions the dialogs and the export dialog share (the legacy-codec filter,
// whether a codec has settings of its own, its codec information).
#include <cstring>

#include "compression/image/legacy_codecs.h"
#include "compression/image/std_image_internal.h"
#include "host/atoms/framework_preferences.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/files/resources.h"
#include "host/interfaces/imagecodec_glue.h"

namespace {
constexpr OSType kLegacyCodecsPreference = FourCC("legc");
constexpr OSType kCodecUIResourceType = FourCC("thui");
}  // namespace

namespace stdimage {

// The storage argument is ignored because the globals do not exist until NewComponentGlobals makes
// them. The resource file fields get an explicit not-opened value, so that they cannot be mistaken
// for file references.
VYStatus StdCOpen(StdCGlobals*, ComponentInstance self) {
    StdCGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->componentResFile = g->codecResFile = g->hostResFile = kResFileNotOpened;
    g->preferenceFlags = 0x30;
    g->codecFlags = 0x44;
    g->windowPosition = Point{-2, -2};
    g->settingsState = NewHandleClear(4);  // the empty chain
    if (!g->settingsState) return MemErrorOr(kErrMemFull);
    return kErrNone;
}

// Null globals mean that opening never got as far as making them, and there is nothing to release.
// A running sequence is ended first, while its buffers and description still exist, and the
// globals go last because every earlier step reads them.
VYStatus StdCClose(StdCGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    if (g->sequenceID != 0) CallComponent(g->self, kSCCompressSequenceEndSelect);
    DisposeTestImageWorlds(g);
    DisposeHandle(g->settingsState);
    DisposeHandle(g->sequenceData);
    DisposeHandle(g->sequenceDescription);
    if (g->colorTable) DisposeCTable(g->colorTable);
    DisposeHandle(g->codecTypeList);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus StdCVersion(StdCGlobals*) {
    // The version number travels in the result itself, so a non-zero return here is an answer and
    // not an error.
    return static_cast<VYStatus>(kStdImageCompressionVersion);
}

VYStatus StdCTarget(StdCGlobals* g, ComponentInstance target) {
    g->target = target;
    ComponentDescription d{};
    // The subtype changes only when the target can be described; with a null target or a failed
    // query the previous subtype stays.
    if (target && GetComponentInfo(target, &d, nullptr, nullptr, nullptr) == kErrNone) g->targetSubType = d.componentSubType;
    return kErrNone;
}

VYStatus StdCSetCompressFlags(StdCGlobals* g, int32_t flags) {
    g->compressFlags = flags;
    return kErrNone;
}

VYStatus StdCGetCompressFlags(StdCGlobals* g, int32_t* flags) {
    if (flags) *flags = g->compressFlags;
    return kErrNone;
}

VYStatus StdCPanelCanRun(StdCGlobals*, SGChannel) {
    return kErrNone;
}

// ---- Codec answers ----

int16_t SettingsImplemented(ComponentInstance codec, Boolean* embedsItems) {
    if (embedsItems) *embedsItems = false;
    if (!codec) return 0;
    ComponentDescription d{};
    if (GetComponentInfo(codec, &d, nullptr, nullptr, nullptr) == kErrNone &&
        (d.componentManufacturer == FourCC("rops") || d.componentManufacturer == FourCC("ROPS"))) {
        // For these two manufacturer codes the codec is asked for its settings outright, and
        // success counts as having them. The handle serves the test alone and is released on
        // either outcome.
        Handle settings = NewHandle(0);
        const VYStatus got = settings ? ImageCodecGetSettings(codec, settings) : kErrMemFull;
        DisposeHandle(settings);
        return got == kErrNone ? 1 : 0;
    }
    const VYStatus first = CallComponentCanDo(codec, kImageCodecRequestSettingsSelect);
    if (first == kErrBadComponentInstance || first == kErrBadComponentSelector) return 0;
    const VYStatus items = CallComponentCanDo(codec, kImageCodecGetDITLForSizeSelect);
    // Zero means the selector is not supported and a negative value is an error; in both cases the
    // answer about the codec's own dialog stands.
    if (items <= 0) return static_cast<int16_t>(first);
    if (embedsItems) *embedsItems = true;
    return 0;
}

Boolean codecCanDoSelector(ComponentInstance codec, int16_t selector) {
    const VYStatus answer = CallComponentCanDo(codec, selector);
    // The error is caught before the byte test below, since a non-zero low byte in an error code
    // would read as yes. Only that byte counts: an answer of 0x100 is false.
    if (answer == kErrBadComponentInstance) return false;
    return static_cast<uint8_t>(answer & 0xFF) != 0;
}

// Opens a temporary instance to read the codec information and copies it into a new handle for the
// caller. If opening or reading fails, the result is still kErrNone and *resource is untouched, so
// the caller must clear it beforehand and test it afterwards.
VYStatus doGetCodecInfo(Component component, OSType, SInt16, void*, Handle* resource) {
    ComponentInstance codec = nullptr;
    if (OpenAComponent(component, &codec) != kErrNone || !codec) return kErrNone;
    CodecInfo info{};
    const VYStatus got = ImageCodecGetCodecInfo(codec, &info);
    // Closing comes before the result is checked, so the instance is released on both paths.
    CloseComponent(codec);
    if (got != kErrNone) return kErrNone;
    return PtrToHand(info.bytes, resource, static_cast<Size>(sizeof info.bytes));
}

}  // namespace stdimage

// ---- The legacy-codec filter the export dialog calls ----

Boolean StdCmp_IsLegacyCodecToFilter(ComponentInstance scInstance, Component component, OSType componentType) {
    if (!StdCmp_IsLegacyCodec(component)) return false;
    ComponentDescription d{};
    GetComponentInfo(component, &d, nullptr, nullptr, nullptr);
    OSType manufacturer = 0;
    const VYStatus manufacturerErr = SCGetInfo(scInstance, kSCCodecManufacturerType, &manufacturer);
    SCSpatialSettings spatial{};
    if (SCGetInfo(scInstance, kSCSpatialSettingsType, &spatial) != kErrNone) return true;
    // Type and subtype must match, and so must the manufacturer unless the settings hold no
    // manufacturer item; in that case a codec from any manufacturer counts as selected. If the
    // spatial settings cannot be read, nothing is selected and the codec is hidden.
    const bool selected = componentType == d.componentType && spatial.codecType == d.componentSubType &&
                          (manufacturerErr == kErrSCNoSettingsItem || manufacturer == d.componentManufacturer);
    return !selected;
}


Boolean StdCmp_AreLegacyCodecsEnabled() {
    VYAtomContainer prefs = nullptr;
    if (GetVistrelPreferences(&prefs) != kErrNone || !prefs) return false;
    bool enabled = false;
    const VYAtom atom = VYFindChildByID(prefs, kParentAtomIsContainer, kLegacyCodecsPreference, 1, nullptr);
    int32_t size = 0;
    Ptr data = nullptr;
    // The preference counts only as a four-byte big-endian number, and a missing or differently
    // sized atom leaves the answer false. The value is read before the container is released
    // because data points into it.
    if (atom && VYGetAtomDataPtr(prefs, atom, &size, &data) == kErrNone && size == 4 && data)
        enabled = LoadBE32(data) != 0;
    ReleaseVistrelPreferences(prefs);
    return enabled;
}

Boolean StdCmp_IsLegacyCodec(Component component) {
    Handle resource = nullptr;
    if (GetComponentPublicResource(component, kCodecUIResourceType, 1, &resource) != kErrNone || !resource)
        return false;
    // The mark is bit 0 of the second big-endian 32-bit word. At least 8 bytes are required before
    // that word is read, and the answer is taken before the handle is disposed of. A codec without
    // the resource is not legacy.
    const bool legacy = GetHandleSize(resource) >= 8 && (LoadBE32(*resource + 4) & 1) != 0;
    DisposeHandle(resource);
    return legacy;
}
