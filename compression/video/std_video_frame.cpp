// The frame of the standard video compression component: Open, Close, Version, Target, the video
// defaults over the image component's, the settings check, the test picture and the sequence
// settings request.
#include "compression/video/dialog/std_video_dialog.h"
#include "compression/video/std_video_internal.h"
#include "host/components/component_kit.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/component_types.h"

namespace stdvideo {

namespace {

// VideoDefaults ORs these into the base's preference word, so bits that are already set there stay
// set.
constexpr uint32_t kVideoPreferenceBits = kSCAllowZeroFrameRate | kSCShowDataRateAsKilobits |
                                          kSCCompressionSessionItems;  // 0x184
constexpr CodecType kVideoDefaultCodec = FourCC("avc1");
constexpr int16_t kVideoDefaultDepth = 24;
constexpr CodecQ kVideoDefaultQuality = 0x300;

// A null rectangle is not empty: it means the caller gave none. One without width or height is
// empty, and so is an inverted one, such as left 10 with right 5.
bool EmptyGiven(const Rect* r) {
    return r && (r->right <= r->left || r->bottom <= r->top);
}

// The video overrides applied after the base chose its defaults.
VYStatus ApplyVideoDefaults(StdVideoGlobals* g) {
    // Read, change, write back: the fields not named here keep the values the base chose. The
    // record is zeroed first because the status of the read is not looked at.
    SCSpatialSettings spatial{};
    SCGetInfo(g->baseInstance, kSCSpatialSettingsType, &spatial);
    spatial.codecType = kVideoDefaultCodec;
    spatial.depth = kVideoDefaultDepth;
    spatial.spatialQuality = kVideoDefaultQuality;
    if (VYStatus err = SCSetInfo(g->baseInstance, kSCSpatialSettingsType, &spatial)) return err;
    SCDataRateSettings rate{};
    SCGetInfo(g->baseInstance, kSCDataRateSettingsType, &rate);
    rate.dataRate = 0;
    if (VYStatus err = SCSetInfo(g->baseInstance, kSCDataRateSettingsType, &rate)) return err;
    // The setting is two bytes. Only the first is forced to 1; the second goes back as the base
    // gave it.
    uint8_t multiPass[2] = {};
    SCGetInfo(g->baseInstance, kSCMultiPassEncodingType, multiPass);
    multiPass[0] = 1;
    if (VYStatus err = SCSetInfo(g->baseInstance, kSCMultiPassEncodingType, multiPass)) return err;
    // OpenCodecInstance searches by codec type and manufacturer together, so this value and the
    // type set above decide which compressor answers for the derived properties.
    OSType manufacturer = kVistrelManufacturer;
    return SCSetInfo(g->baseInstance, kSCCodecManufacturerType, &manufacturer);
}

// Preferences first, then the base's defaults for motion whatever the caller asked, then the video's.
template <class CallBase>
VYStatus VideoDefaults(StdVideoGlobals* g, CallBase callBase) {
    uint32_t preferences = 0;
    SCGetInfo(g->baseInstance, kSCPreferenceFlagsType, &preferences);
    preferences |= kVideoPreferenceBits;
    SCSetInfo(g->baseInstance, kSCPreferenceFlagsType, &preferences);
    // Runs before the video overrides; in the other order the base's defaults would replace them.
    if (VYStatus err = callBase()) return err;
    return ApplyVideoDefaults(g);
}

}  // namespace

VYStatus StdVideo_Open(StdVideoGlobals*, ComponentInstance self) {
    StdVideoGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = g->target = self;
    // A failed base leaves the record registered: Close frees it.
    if (VYStatus err = OpenBaseComponent(self, kStandardCompressionType, kStandardCompressionSubType,
                                         &g->baseInstance))
        return err;
    // StdVideo_RequestSequenceSettings shows the dialog only while this is nonzero; with 0 it
    // answers from the settings check alone.
    g->useClassicDialog = 1;
    return kErrNone;
}

VYStatus StdVideo_Close(StdVideoGlobals* g, ComponentInstance self) {
    if (!g) return kErrNone;
    // The base goes first, since its instance is held in the record that the next line frees.
    CloseComponent(g->baseInstance);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus StdVideo_Version(StdVideoGlobals*) {
    return static_cast<VYStatus>(kStdVideoCompressionVersion);
}

VYStatus StdVideo_Target(StdVideoGlobals* g, ComponentInstance target) {
    return PassTargetOn(g->self, g->baseInstance, &g->target, target);
}

VYStatus CheckSettings(StdVideoGlobals* g) {
    // Only "no such item" leads to the defaults; other statuses leave the settings as they are.
    // One missing item of the two is enough to rewrite the whole set. The call goes to self, so
    // the video overrides are applied too and not just the base's defaults.
    if (SCGetInfo(g->baseInstance, kSCSpatialSettingsType, nullptr) == kErrSCNoSettingsItem ||
        SCGetInfo(g->baseInstance, kSCTemporalSettingsType, nullptr) == kErrSCNoSettingsItem)
        return SCDefaultPictHandleSettings(g->self, nullptr, 1);
    return kErrNone;
}

VYStatus StdVideo_DefaultPictHandleSettings(StdVideoGlobals* g, PicHandle picture, int16_t) {
    return VideoDefaults(g, [&] { return SCDefaultPictHandleSettings(g->baseInstance, picture, 1); });
}

VYStatus StdVideo_DefaultPictFileSettings(StdVideoGlobals* g, int16_t refNum, int16_t) {
    return VideoDefaults(g, [&] { return SCDefaultPictFileSettings(g->baseInstance, refNum, 1); });
}

VYStatus StdVideo_DefaultPixMapSettings(StdVideoGlobals* g, PixMapHandle pixMap, int16_t) {
    return VideoDefaults(g, [&] { return SCDefaultPixMapSettings(g->baseInstance, pixMap, 1); });
}

// ---- Test picture ----

VYStatus StdVideo_SetTestImagePictHandle(StdVideoGlobals* g, PicHandle picture, Rect* testRect, int16_t flags) {
    // The old picture is dropped before anything is checked, so a refused call also leaves no test
    // picture, and the changed mark is set in every case.
    g->testImageChanged = 1;
    g->testImageKind = 0;
    g->testImage = 0;
    // An empty rectangle or a null picture is the way to remove the test picture, hence the
    // success status.
    if (EmptyGiven(testRect) || !picture) return kErrNone;
    if (!*picture) return kErrSCNoTestPicture;  // purged
    // A handle too short for the picture's header has no frame.
    Rect frame{};
    if (!VYGetPictureFrame(picture, &frame)) return kErrSCNoTestPicture;
    if (frame.right <= frame.left || frame.bottom <= frame.top) return kErrSCNoTestPicture;
    g->testImageFrame = frame;
    g->testImage = reinterpret_cast<RefConType>(picture);
    g->testImageFlags = static_cast<uint16_t>(flags);
    g->testImageKind = 1;
    g->testImageRect = testRect ? *testRect : frame;
    return kErrNone;
}

VYStatus StdVideo_SetTestImagePictFile(StdVideoGlobals*, int16_t, Rect*, int16_t) {
    return kErrUnimplemented;
}

VYStatus StdVideo_SetTestImagePixMap(StdVideoGlobals*, PixMapHandle, Rect*, int16_t) {
    return kErrUnimplemented;
}

// ---- The sequence settings dialog ----

VYStatus RunClassicSettingsDialog(StdVideoGlobals* g, int32_t) {
    return dialog::stdVideo_ConductClassicSettingsDialog(g);
}

VYStatus SequenceSettingsAnswer(VYStatus dialogStatus) {
    // Only the low 16 bits are compared: a cancel may arrive as 65408 (0xFF80), which the cast
    // turns into -128. Other statuses are returned at full width.
    if (static_cast<int16_t>(dialogStatus) == kErrUserCanceled) return kSCCancelled;
    return dialogStatus;
}

VYStatus StdVideo_RequestSequenceSettings(StdVideoGlobals* g) {
    // The defaults go in first so that the dialog has settings to start from. If that fails, the
    // dialog is skipped and the failure is the answer.
    VYStatus err = CheckSettings(g);
    if (err == kErrNone && g->useClassicDialog) err = RunClassicSettingsDialog(g, -1);
    return SequenceSettingsAnswer(err);
}

}  // namespace stdvideo
