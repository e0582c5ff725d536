// The classic-sound movie exporter's settings: the standard compression components configured from
// the exporter (getConfigComponent), the size settings read back from the video component, and the
// settings as an atom container.
//
// The video and sound settings are the components' own settings states, kept as opaque bytes; the
// container carries what the components write as their settings containers ('vide' and 'soun'),
// with the exporter's own atoms beside them (all ID 1, integers big-endian).
#include <cstring>

#include "export/classicsound/classic_movie_internal.h"
#include "export/spit/spit_movie_internal.h"
#include "export/spit/spit_settings_atoms.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"

namespace classicmovie {

namespace {

using namespace spit::settings_atoms;

// The exporter's own atoms under the container's 'vide' atom, in the table's order.
VYStatus InsertVideoAtoms(SpitMovieSoundMgrInstance* g, VYAtomContainer c) {
    // The 'vide' atom is looked up afresh for each insertion, so an atom found before the
    // container changed is not used after it.
    auto video = [c] { return VYFindChildByID(c, kParentAtomIsContainer, kVideoAtom, 1, nullptr); };
    // When the video component wrote no 'vide' atom there is nothing to hang these atoms on;
    // filter, size and transcode flag are then left out and the call still succeeds.
    if (!video()) return kErrNone;
    if (g->imageFilter) {
        if (VYStatus err = InsertChildrenUnder(c, video(), kEffectAtom, 1, g->imageFilter)) return err;
    }
    // ID 1 is the filter itself and ID 2 its dialog settings;
    // SpitMovieSoundMgrSetSettingsFromAtomContainer tells the two apart by these IDs alone.
    if (g->filterDialogSettings) {
        if (VYStatus err = InsertChildrenUnder(c, video(), kEffectAtom, 2, g->filterDialogSettings)) return err;
    }
    if (VYStatus err = InsertLeaf(c, video(), kTranscodeAtom, 1, &g->leaveVideoDisabled)) return err;
    // Sizes go out as raw Fixed values and only when set: 640 pixels is stored as 0x02800000,
    // while 0 (not set) writes no atom.
    if (g->imageWidth) {
        if (VYStatus err = InsertBE32(c, video(), kWidthAtom, static_cast<UInt32>(g->imageWidth))) return err;
    }
    if (g->imageHeight) {
        if (VYStatus err = InsertBE32(c, video(), kHeightAtom, static_cast<UInt32>(g->imageHeight))) return err;
    }
    return kErrNone;
}

VYStatus InsertSaveAtoms(SpitMovieSoundMgrInstance* g, VYAtomContainer c) {
    const UInt8 one = 1;
    if (g->movieTimeScale > 0) {
        if (VYStatus err =
                InsertBE32(c, kParentAtomIsContainer, kTimeScaleAtom, static_cast<UInt32>(g->movieTimeScale)))
            return err;
    }
    // The enable atoms work by presence: the reader checks only that they exist, so a disabled
    // medium must write no atom rather than one holding 0.
    if (g->videoEnabled) {
        if (VYStatus err = InsertLeaf(c, kParentAtomIsContainer, kEnableVideoAtom, 1, &one)) return err;
    }
    if (g->soundEnabled) {
        if (VYStatus err = InsertLeaf(c, kParentAtomIsContainer, kEnableSoundAtom, 1, &one)) return err;
    }
    // The save atom goes in empty, with no data of its own, because the atoms below are inserted
    // as its children.
    if (VYStatus err = VYInsertChild(c, kParentAtomIsContainer, kSaveAtom, 1, 0, 0, nullptr, nullptr)) return err;
    auto save = [c] { return VYFindChildByID(c, kParentAtomIsContainer, kSaveAtom, 1, nullptr); };
    const UInt8 fast = g->fastStart ? 1 : 0;
    if (VYStatus err = InsertLeaf(c, save(), kFastStartAtom, 1, &fast)) return err;
    if (g->saveType == 2) {
        if (VYStatus err = InsertLeaf(c, save(), kCompressedMovieAtom, 1, &one)) return err;
    }
    UInt8 saveType[2];
    StoreBES16(saveType, g->saveType);
    // Written for every save type because the other atoms are not enough. Hint settings can be
    // present while saveType is 1; the reader would first take 3 from the hinter atom, and this
    // atom then puts 1 back.
    if (VYStatus err = InsertLeaf(c, save(), kSaveTypeAtom, 2, saveType)) return err;
    if (g->hintSettings) {
        if (VYStatus err = InsertChildrenUnder(c, save(), kHinterAtom, 1, g->hintSettings)) return err;
    }
    return kErrNone;
}

// Replaces *field with a new value, disposing the old one.
void ReplaceHandle(Handle* field, Handle value) {
    // The field owns its handle and takes over the new one. The old one is disposed first, so
    // value must not be the handle the field already holds.
    DisposeHandle(*field);
    *field = value;
}
void ReplaceContainer(VYAtomContainer* field, VYAtomContainer value) {
    VYDisposeAtomContainer(*field);
    *field = value;
}

}  // namespace

// Opens the default component of the kind and loads it with the given settings state. g is read
// only for the 'vide' kind, where it may also be null, which skips the size properties. The
// results of the individual set calls are not checked, so the status tells only whether the
// component opened and the kind was known.
VYStatus getConfigComponent(SpitMovieSoundMgrInstance* g, OSType kind, UInt32 preferences, Handle settings,
                            ComponentInstance* component) {
    if (!component) return kErrParam;
    *component = nullptr;
    ComponentInstance c = nullptr;
    if (VYStatus err = OpenADefaultComponent(kStandardCompressionType, kind, &c)) {
        // A component that came back together with an error is closed here, and the caller sees
        // null.
        if (c) CloseComponent(c);
        return err;
    }
    VYStatus err = kErrNone;
    if (kind == kStdSoundSubType) {
        UInt8 yes = 1;
        SCSetInfo(c, FourCC("cvbr"), &yes);
        SCSetInfo(c, FourCC("rcok"), &yes);
        if (settings) SCSetInfo(c, kSCSettingsStateType, &settings);
    } else if (kind == kStandardVideoCompressionSubType || kind == kStandardCompressionSubType) {
        SCSetInfo(c, kSCPreferenceFlagsType, &preferences);
        if (settings)
            SCSetInfo(c, kSCSettingsStateType, &settings);
        else
            SCDefaultPictHandleSettings(c, nullptr, 1);
        // Only the 'vide' component gets the size properties; the 'imag' one stops at preferences
        // and state. They are set after the state so that the record's own fields have the last
        // word.
        if (kind == kStandardVideoCompressionSubType && g) {
            // The record holds Fixed sizes but the component takes whole pixels: 0x02800000 is
            // passed as 640.
            const SInt32 width = IntegerPart(g->imageWidth), height = IntegerPart(g->imageHeight);
            SetVideoProperty(c, kSCImageWidthType, 4, &width);
            SetVideoProperty(c, kSCImageHeightType, 4, &height);
            SetVideoProperty(c, kSCPixelAspectType, sizeof g->pixelAspectRatio, g->pixelAspectRatio);
            SetVideoProperty(c, kSCCleanApertureType, sizeof g->cleanAperture, g->cleanAperture);
            SetVideoProperty(c, kSCUseEnhancedFieldsType, 1, &g->useDerivedSize);
            SetVideoProperty(c, kSCDeinterlaceType, 1, &g->deinterlace);
            SetVideoProperty(c, kSCScalingModeType, 4, &g->scalingMode);
            SetVideoProperty(c, FourCC("dscm"), 4, &g->defaultScalingMode);
            SetVideoProperty(c, FourCC("swdt"), 4, &g->sourceWidth);
            SetVideoProperty(c, FourCC("shgt"), 4, &g->sourceHeight);
        }
    } else {
        // The component is still handed back with this error, so callers must test the pointer,
        // not the status, before deciding whether to close it.
        err = kErrParam;
    }
    *component = c;
    return err;
}

// Copies the component's size settings into the record. A width or height the component does not
// answer keeps its present value, whereas the other fields are cleared to zero by the read helper.
void extractSizeSettingsFromStdVideo(SpitMovieSoundMgrInstance* g, ComponentInstance c) {
    SInt32 number = 0;
    if (GetVideoProperty(c, kSCImageWidthType, 4, &number) == kErrNone) g->imageWidth = WholeToFixed(number);
    if (GetVideoProperty(c, kSCImageHeightType, 4, &number) == kErrNone) g->imageHeight = WholeToFixed(number);
    auto read = [c](OSType id, ByteCount size, void* field) {
        if (GetVideoProperty(c, id, size, field) != kErrNone) std::memset(field, 0, size);
    };
    read(kSCPixelAspectType, sizeof g->pixelAspectRatio, g->pixelAspectRatio);
    read(kSCCleanApertureType, sizeof g->cleanAperture, g->cleanAperture);
    read(kSCUseEnhancedFieldsType, 1, &g->useDerivedSize);
    read(kSCDeinterlaceType, 1, &g->deinterlace);
    read(kSCScalingModeType, 4, &g->scalingMode);
    // With the switch off the derived fields may keep old values; DerivedSizeInForce tests the
    // switch first, so they are not used.
    if (!g->useDerivedSize) return;
    UInt8 derived = 0;
    if (GetVideoProperty(c, FourCC("henf"), 1, &derived) != kErrNone) derived = 0;
    // Zeroed dimensions make DerivedSizeInForce false, so getGlobalDefaultVideoProperty answers
    // width, height, pixel aspect and clean aperture from the plain fields again.
    if (!derived) {
        g->derivedWidth = g->derivedHeight = 0;
        std::memset(g->derivedPixelAspectRatio, 0, sizeof g->derivedPixelAspectRatio);
        std::memset(g->derivedCleanAperture, 0, sizeof g->derivedCleanAperture);
        return;
    }
    read(FourCC("derw"), 4, &g->derivedWidth);
    read(FourCC("derh"), 4, &g->derivedHeight);
    read(FourCC("derp"), sizeof g->derivedPixelAspectRatio, g->derivedPixelAspectRatio);
    read(FourCC("derc"), sizeof g->derivedCleanAperture, g->derivedCleanAperture);
}

// Builds the container in a fixed order: the video component's atoms, the exporter's additions
// under them, the sound component's atoms, then the save atoms. On success the caller owns the
// container; on failure *settings stays null.
VYStatus SpitMovieSoundMgrGetSettingsAsAtomContainer(SpitMovieSoundMgrInstance* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    VYAtomContainer c = nullptr;
    if (VYStatus err = VYNewAtomContainer(&c)) return err;
    VYAtomContainer video = nullptr, sound = nullptr;
    VYStatus err = kErrNone;
    {
        ComponentInstance v = nullptr;
        // The 'vide' component is tried first, with bit 0 added to the preferences; the 'imag'
        // fallback gets them unchanged. If neither opens, the container simply carries no video
        // settings.
        if (getConfigComponent(g, kStandardVideoCompressionSubType, g->compressionPreferences | 1, g->videoSettings,
                               &v) != kErrNone ||
            !v) {
            if (v) CloseComponent(v);
            v = nullptr;
            getConfigComponent(g, kStandardCompressionSubType, g->compressionPreferences, g->videoSettings, &v);
        }
        if (v) {
            // The status is not looked at; whether a container came back decides if anything is
            // inserted.
            SCGetSettingsAsAtomContainer(v, &video);
            CloseComponent(v);
        }
    }
    if (video) err = VYInsertChildren(c, kParentAtomIsContainer, video);
    // Must follow the insertion of the video container, which brings the 'vide' atom these atoms
    // go under.
    if (!err) err = InsertVideoAtoms(g, c);
    if (!err) {
        ComponentInstance s = nullptr;
        if (getConfigComponent(g, kStdSoundSubType, 0, g->soundSettings, &s) == kErrNone && s)
            SCGetSettingsAsAtomContainer(s, &sound);
        if (s) CloseComponent(s);
        if (sound) err = VYInsertChildren(c, kParentAtomIsContainer, sound);
    }
    if (!err) err = InsertSaveAtoms(g, c);
    VYDisposeAtomContainer(video);
    VYDisposeAtomContainer(sound);
    if (err) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *settings = c;
    return kErrNone;
}

// Loads the container through freshly opened components and reads the resulting states back from
// them. New handles and containers are held in locals and replace the record's only at the end,
// when no step has failed.
VYStatus SpitMovieSoundMgrSetSettingsFromAtomContainer(SpitMovieSoundMgrInstance* g, VYAtomContainer settings) {
    if (!settings) return kErrParam;
    if (VYStatus err = VYValidateAtomContainer(settings)) return err;
    const VYAtom root = kParentAtomIsContainer;
    const VYAtom videoAtom = VYFindChildByID(settings, root, kVideoAtom, 1, nullptr);
    const VYAtom saveAtom = VYFindChildByID(settings, root, kSaveAtom, 1, nullptr);
    // The exporter's own fields must be whole before anything is taken.
    if (OwnFieldsShort(settings)) return kErrParam;

    Handle newVideo = nullptr, newSound = nullptr;
    VYAtomContainer newFilter = nullptr, newFilterDialog = nullptr, newHint = nullptr;
    ComponentInstance video = nullptr;
    VYStatus err = kErrNone;
    if (videoAtom) {
        OSType subtype = 0;
        OpenVideoOrImage(&video, &subtype);
        if (video) {
            UInt32 preferences = g->compressionPreferences;
            SCSetInfo(video, kSCPreferenceFlagsType, &preferences);
            // The component gets the whole container, not the 'vide' atom, and picks out its own
            // part.
            err = SCSetSettingsFromAtomContainer(video, settings);
        }
        for (VYAtomID id : {1, 2}) {
            const VYAtom effect = VYFindChildByID(settings, videoAtom, kEffectAtom, id, nullptr);
            if (!err && effect)
                err = spit::copyChildrenAtomsToAtomContainer(settings, effect, id == 1 ? &newFilter : &newFilterDialog);
        }
        UInt8 byte = 0;
        if (!err && ReadLeaf(settings, videoAtom, kTranscodeAtom, 1, &byte)) g->leaveVideoDisabled = byte;
        // With the 'imag' component, or none, the size atoms still reach the record but are not
        // passed on or read back.
        const bool isVideo = video && subtype == kStandardVideoCompressionSubType;
        UInt8 bytes[4];
        if (!err && ReadLeaf(settings, videoAtom, kWidthAtom, 4, bytes)) {
            g->imageWidth = LoadBES32(bytes);
            const SInt32 pixels = IntegerPart(g->imageWidth);
            // The width must reach the component before extractSizeSettingsFromStdVideo runs,
            // because that call overwrites imageWidth with the component's value. A stored
            // 0x02800000 goes in as 640 and comes back as 0x02800000; without this step the atom's
            // width would be lost.
            if (isVideo) err = SetVideoProperty(video, kSCImageWidthType, 4, &pixels);
        }
        if (!err && ReadLeaf(settings, videoAtom, kHeightAtom, 4, bytes)) {
            g->imageHeight = LoadBES32(bytes);
            const SInt32 pixels = IntegerPart(g->imageHeight);
            if (isVideo) err = SetVideoProperty(video, kSCImageHeightType, 4, &pixels);
        }
        if (!err && isVideo) extractSizeSettingsFromStdVideo(g, video);
        // The state is taken last so that it is read after the size changes above.
        if (!err && video) err = SCGetInfo(video, kSCSettingsStateType, &newVideo);
    }
    // Without a 'soun' atom the present sound settings stay as they are, but sound is switched off
    // further down.
    if (!err && VYFindChildByID(settings, root, kSoundAtom, 1, nullptr)) {
        ComponentInstance sound = nullptr;
        err = OpenADefaultComponent(kStandardCompressionType, kStdSoundSubType, &sound);
        if (!err && sound) {
            UInt8 yes = 1;
            SCSetInfo(sound, FourCC("cvbr"), &yes);
            SCSetInfo(sound, FourCC("rcok"), &yes);
            err = SCSetSettingsFromAtomContainer(sound, settings);
            if (!err) err = SCGetInfo(sound, kSCSettingsStateType, &newSound);
        }
        if (sound) CloseComponent(sound);
    }
    if (!err) {
        UInt8 bytes[4];
        // Unlike the save fields below, an absent time scale atom resets the value: 0 means the
        // new movie's own scale.
        g->movieTimeScale = ReadLeaf(settings, root, kTimeScaleAtom, 4, bytes) ? LoadBES32(bytes) : 0;
        // A medium counts as enabled only if both its settings atom and its enable atom are
        // present; an enable atom alone does nothing.
        g->videoEnabled = videoAtom && VYFindChildByID(settings, root, kEnableVideoAtom, 1, nullptr);
        g->soundEnabled = VYFindChildByID(settings, root, kSoundAtom, 1, nullptr) &&
                          VYFindChildByID(settings, root, kEnableSoundAtom, 1, nullptr);
        if (saveAtom) {
            UInt8 byte = 0;
            if (ReadLeaf(settings, saveAtom, kFastStartAtom, 1, &byte)) g->fastStart = byte != 0;
            // A present atom holding 0 selects type 1; an absent one leaves saveType as it was.
            if (ReadLeaf(settings, saveAtom, kCompressedMovieAtom, 1, &byte)) g->saveType = byte ? 2 : 1;
            if (const VYAtom hint = VYFindChildByID(settings, saveAtom, kHinterAtom, 1, nullptr)) {
                err = spit::copyChildrenAtomsToAtomContainer(settings, hint, &newHint);
                if (!err) g->saveType = 3;
            }
            // 'ssty' has the last word.
            if (!err && ReadLeaf(settings, saveAtom, kSaveTypeAtom, 2, bytes)) g->saveType = LoadBES16(bytes);
        }
    }
    if (video) CloseComponent(video);
    if (err) {
        // Nothing has been handed to the record yet, so whatever was collected is still owned here
        // and has to be released.
        DisposeHandle(newVideo);
        DisposeHandle(newSound);
        VYDisposeAtomContainer(newFilter);
        VYDisposeAtomContainer(newFilterDialog);
        VYDisposeAtomContainer(newHint);
        return err;
    }
    // Null means the container brought no such part, and the record then keeps what it has:
    // loading settings without an effect atom does not remove the current filter.
    if (newVideo) ReplaceHandle(&g->videoSettings, newVideo);
    if (newSound) ReplaceHandle(&g->soundSettings, newSound);
    if (newFilter) ReplaceContainer(&g->imageFilter, newFilter);
    if (newFilterDialog) ReplaceContainer(&g->filterDialogSettings, newFilterDialog);
    if (newHint) ReplaceContainer(&g->hintSettings, newHint);
    return kErrNone;
}

}  // namespace classicmovie
