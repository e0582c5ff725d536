// The MPEG-4 exporter's settings in their two external forms: the settings atom container and
// the settings dictionary. Both carry the file format mode, the media modes, the standard
// compression components' own settings for video, thumbnails and sound, and the exporter's values.
//
// The exporter's atoms are big-endian; the components' atoms are theirs and are only inserted,
// renumbered (thumbnails: 'vide' and 'isiz' as ID 2) and handed back. A container is checked whole,
// and every exporter atom's length, before anything is taken from it.
#include <cstring>

#include "export/mpeg4/mp4_exporter_internal.h"
#include "export/mpeg4/mp4_structures.h"
#include "export/spit/settings_dictionary.h"
#include "export/spit/spit_movie_internal.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kVideoAtom = FourCC("vide");
constexpr OSType kSizeAtom = FourCC("isiz");
constexpr OSType kSoundAtom = FourCC("soun");
// Nested, not top-level: 'audi' sits inside 'soun', and 'osbd' sits inside 'audi'. 'osbd' also
// serves as a property ID on the audio component.
constexpr OSType kAudioAtom = FourCC("audi");
constexpr OSType kOutputFormatAtom = FourCC("osbd");
constexpr OSType kWidthAtom = FourCC("wdth");
constexpr OSType kHeightAtom = FourCC("hegt");
constexpr OSType kActivationAtom = FourCC("thac");
constexpr OSType kCaptionAtom = FourCC("clcp");
constexpr OSType kSubtitleAtom = FourCC("subt");
// The same four characters as kSoundAtom, but used as a component subtype when the sound
// configuration is opened.
constexpr OSType kStdSoundSubType = FourCC("soun");
constexpr OSType kStdAudioClass = FourCC("scda");
constexpr OSType kStdVideoClass = FourCC("scdv");
// The size of an AudioStreamBasicDescription: one 8-byte sample rate and eight 4-byte fields, 8 +
// 32 = 40.
constexpr UInt32 kASBDSize = 40;

// Zero preferences mean none were set and select the exporter's defaults. The sequence flag is
// added in both cases, so each video and thumbnail configuration is opened for sequences.
UInt32 Preferences(const SpitMP4Globals* g) {
    return (g->compressionPreferences ? g->compressionPreferences : kSpitMP4CompressionPreferences) |
           kSCForSequencePref;
}

// The exporter's value atoms after the mode atoms, in the order they are written, with their size.
struct ValueAtom {
    OSType type;
    // The least number of bytes the atom must hold. Short accepts a longer one.
    SInt32 size;
};
// SpitMP4_SetSettingsFromAtomContainer goes through this table to check lengths before it changes
// anything. A value added to the writer and the reader needs a row here too, or a truncated atom
// would pass the check; 'rtxt' is the one two-byte entry.
constexpr ValueAtom kValueAtoms[] = {
    {FourCC("ftyp"), 4}, {FourCC("envi"), 4}, {FourCC("enso"), 4}, {FourCC("entx"), 4}, {FourCC("enth"), 4},
    {FourCC("encp"), 4}, {FourCC("ensb"), 4}, {FourCC("conf"), 4}, {FourCC("srat"), 4}, {FourCC("arat"), 4},
    {FourCC("chan"), 4}, {FourCC("asrt"), 4}, {FourCC("aqlt"), 4}, {FourCC("base"), 4}, {FourCC("txen"), 4},
    {FourCC("rtxt"), 2}, {FourCC("hint"), 4}, {FourCC("psiz"), 4}, {FourCC("pdur"), 4}, {FourCC("rsmk"), 4},
    {FourCC("bfrm"), 4}, {FourCC("prof"), 4}, {FourCC("levl"), 4}, {FourCC("vrai"), 4},
};

// Every leaf gets ID 1, the ID the readers search for; index 0 puts it after its siblings.
VYStatus InsertLeaf(VYAtomContainer c, VYAtom parent, OSType type, SInt32 size, const void* data) {
    return VYInsertChild(c, parent, type, 1, 0, size, data, nullptr);
}
// The value goes through a byte buffer, so what is stored is big-endian on any host.
VYStatus InsertBE32(VYAtomContainer c, VYAtom parent, OSType type, UInt32 value) {
    UInt8 bytes[4];
    StoreBE32(bytes, value);
    return InsertLeaf(c, parent, type, 4, bytes);
}
VYStatus InsertBE16(VYAtomContainer c, VYAtom parent, OSType type, UInt16 value) {
    UInt8 bytes[2];
    StoreBE16(bytes, value);
    return InsertLeaf(c, parent, type, 2, bytes);
}

// A present atom's data shorter than the field: the container is damaged.
bool Short(VYAtomContainer c, VYAtom parent, OSType type, SInt32 size) {
    const VYAtom atom = VYFindChildByID(c, parent, type, 1, nullptr);
    if (!atom) return false;
    SInt32 have = 0;
    Ptr data = nullptr;
    if (VYGetAtomDataPtr(c, atom, &have, &data) != kErrNone) return true;
    return have < size;
}

// False means absent or unreadable, and *value is then left alone. Callers use this to tell a
// stored 0 from no atom at all.
bool ReadBE32(VYAtomContainer c, VYAtom parent, OSType type, UInt32* value) {
    const VYAtom atom = VYFindChildByID(c, parent, type, 1, nullptr);
    UInt8 bytes[4];
    if (!atom || VYCopyAtomDataToPtr(c, atom, false, 4, bytes, nullptr) != kErrNone) return false;
    *value = LoadBE32(bytes);
    return true;
}
// A stored 0 is returned as 0; `absent` stands in only when the read itself fails.
UInt32 ReadBE32Or(VYAtomContainer c, VYAtom parent, OSType type, UInt32 absent) {
    UInt32 v = 0;
    return ReadBE32(c, parent, type, &v) ? v : absent;
}

// Copies every top-level atom of `from` into `to`, the 'vide' and 'isiz' atoms under `id`.
VYStatus InsertRenumbered(VYAtomContainer to, VYAtomContainer from, VYAtomID id) {
    // Child 0 asks for the first atom, and 0 coming back marks the end of the list.
    VYAtom child = 0;
    for (;;) {
        if (VYStatus err = VYNextChildAnyType(from, kParentAtomIsContainer, child, &child)) return err;
        if (!child) return kErrNone;
        VYAtomType type = 0;
        VYAtomID childID = 0;
        if (VYStatus err = VYGetAtomTypeAndID(from, child, &type, &childID)) return err;
        // Atoms of other types keep the ID they had in the source container.
        if (type == kVideoAtom || type == kSizeAtom) childID = id;
        // The copy takes two steps: an empty atom is placed under the wanted type and ID, then its
        // contents are replaced by the source atom with all its children. The replacement leaves
        // the placed atom's type and ID alone, which is what makes the renumbering hold.
        VYAtom placed = 0;
        if (VYStatus err = VYInsertChild(to, kParentAtomIsContainer, type, childID, 0, 0, nullptr, &placed)) return err;
        if (VYStatus err = VYReplaceAtom(to, placed, from, child)) return err;
    }
}

// The settings container of a video configuration of the settings state.
VYStatus VideoComponentContainer(UInt32 preferences, Handle settings, VYAtomContainer* out) {
    // A component is opened on the stored settings state, asked for its atoms and closed again on
    // return. The container in *out then belongs to the caller.
    OwnedComponentInstance c;
    if (VYStatus err = spit::getConfigComponent(kStandardVideoCompressionSubType, preferences, settings, c.out()))
        return err;
    // A successful status does not promise an instance, so the two are checked separately here and
    // in the other users of getConfigComponent.
    if (!c) return kErrNoComponent;
    return SCGetSettingsAsAtomContainer(c.get(), out);
}

// The settings state a video configuration takes from a container.
VYStatus VideoSettingsFromContainer(UInt32 preferences, Handle current, VYAtomContainer container, Handle* out) {
    *out = nullptr;
    // The component starts from the current settings and the container is laid over them, so
    // whatever the container does not mention carries over. The new state comes back as a separate
    // handle for the caller to own; `current` is not replaced here.
    OwnedComponentInstance c;
    if (VYStatus err = spit::getConfigComponent(kStandardVideoCompressionSubType, preferences, current, c.out()))
        return err;
    if (!c) return kErrNoComponent;
    if (VYStatus err = SCSetSettingsFromAtomContainer(c.get(), container)) return err;
    return SCGetInfo(c.get(), kSCSettingsStateType, out);
}

// The sound configuration of the instance's path: 'soun' with 'cvbr' and 'rcok', or 'audi'.
VYStatus SoundComponent(SpitMP4Globals* g, ComponentInstance* out) {
    // The high-resolution path opens the audio component with nothing more set on it; the two
    // flags below are for the 'soun' component alone. In both cases the caller owns the instance.
    if (spitMP4_UsesHighResolutionAudio(g))
        return spit::getConfigComponent(kStandardAudioCompressionSubType, 0, g->soundSettings, out);
    VYStatus err = spit::getConfigComponent(kStdSoundSubType, 0, g->soundSettings, out);
    if (!err && *out) {
        // The bit rate choice comes from g->variableBitRate, so that field has to be up to date
        // before the call. The results of both settings are ignored, and a component that refuses
        // them is still returned.
        UInt8 vbr = g->variableBitRate ? 1 : 0, yes = 1;
        SCSetInfo(*out, FourCC("cvbr"), &vbr);
        SCSetInfo(*out, FourCC("rcok"), &yes);
    }
    return err;
}

VYStatus SoundSettingsState(SpitMP4Globals* g, ComponentInstance c, Handle* out) {
    // The two sound components hand out their state through different calls. The test must give
    // the same answer as it did in SoundComponent, so nothing between the two calls may change the
    // audio path.
    if (spitMP4_UsesHighResolutionAudio(g))
        return VYGetComponentProperty(c, kStdAudioClass, kSCSettingsStateType, sizeof(Handle), out, nullptr);
    return SCGetInfo(c, kSCSettingsStateType, out);
}

// The mode is worked out from the brand whenever settings are read out: 0 for a device brand, the
// MP4 mode otherwise. It replaces whatever streamingMode held before.
void SetStreamingMode(SpitMP4Globals* g) {
    g->streamingMode = spitMP4_IsDeviceBrand(g->brand) ? 0 : kMP4StreamingModeMP4;
}

// The slot takes over ownership of value and frees what it held. The two must be different
// handles, or the slot would end up pointing at freed memory.
void ReplaceHandle(Handle* slot, Handle value) {
    DisposeHandle(*slot);
    *slot = value;
}

}  // namespace

// ---- The settings container --------------------------------------------------------------------

VYStatus SpitMP4_GetSettingsAsAtomContainer(SpitMP4Globals* g, VYAtomContainer* settings) {
    if (!settings) return kErrParam;
    *settings = nullptr;
    // This runs before anything is read, because the handles and fields used below are what it may
    // bring up to date.
    spitMP4_RebuildSettings(g);
    SetStreamingMode(g);
    // Every error return below frees the half-built container, and *settings stays null until the
    // container is complete and released to the caller.
    OwnedAtomContainer c;
    if (VYStatus err = VYNewAtomContainer(c.out())) return err;
    VYAtomContainer root = c.get();
    const VYAtom top = kParentAtomIsContainer;

    {
        // The video configuration is written whether or not a video mode is set. Its atoms go to
        // the top level first, and the exporter then adds its own width and height inside the
        // 'vide' atom that came with them.
        OwnedAtomContainer video;
        if (VYStatus err = VideoComponentContainer(Preferences(g), g->videoSettings, video.out())) return err;
        if (VYStatus err = VYInsertChildren(root, top, video.get())) return err;
        const VYAtom vide = VYFindChildByID(root, top, kVideoAtom, 1, nullptr);
        // Sizes are 16.16 fixed point, so 640 is stored as 0x02800000. A zero size is left out,
        // and the reader takes a missing one as 0.
        if (vide && g->videoWidth) InsertBE32(root, vide, kWidthAtom, static_cast<UInt32>(g->videoWidth));
        if (vide && g->videoHeight) InsertBE32(root, vide, kHeightAtom, static_cast<UInt32>(g->videoHeight));
    }
    // The main video already holds 'vide' and 'isiz' under ID 1, so the thumbnail's atoms go in
    // under ID 2, where the reader looks for them.
    if (g->thumbnailMode) {
        OwnedAtomContainer thumbnail;
        if (VYStatus err = VideoComponentContainer(Preferences(g), g->thumbnailSettings, thumbnail.out())) return err;
        if (VYStatus err = InsertRenumbered(root, thumbnail.get(), 2)) return err;
        const VYAtom vide = VYFindChildByID(root, top, kVideoAtom, 2, nullptr);
        if (vide) {
            if (g->thumbnailWidth) InsertBE32(root, vide, kWidthAtom, static_cast<UInt32>(g->thumbnailWidth));
            if (g->thumbnailHeight) InsertBE32(root, vide, kHeightAtom, static_cast<UInt32>(g->thumbnailHeight));
            if (g->thumbnailActivation) {
                // Only the low seven bits are stored. The reader puts the cached bit back when it
                // finds this atom.
                const UInt8 on = g->thumbnailActivation & 0x7F;
                InsertLeaf(root, vide, kActivationAtom, 1, &on);
            }
        }
    }
    // The atom itself is inserted even when all its values are zero and it stays empty. The reader
    // then finds it and sets all three fields to 0, where a missing atom would leave them as the
    // mode's row set them.
    auto trackAtom = [&](OSType type, OSType scalingType, Fixed width, Fixed height, OSType scaling) -> VYStatus {
        VYAtom atom = 0;
        if (VYStatus err = VYInsertChild(root, top, type, 1, 0, 0, nullptr, &atom)) return err;
        if (width)
            if (VYStatus err = InsertBE32(root, atom, kWidthAtom, static_cast<UInt32>(width))) return err;
        if (height)
            if (VYStatus err = InsertBE32(root, atom, kHeightAtom, static_cast<UInt32>(height))) return err;
        if (scaling)
            if (VYStatus err = InsertBE32(root, atom, scalingType, scaling)) return err;
        return kErrNone;
    };
    if (g->captionMode)
        if (VYStatus err = trackAtom(kCaptionAtom, FourCC("cscm"), g->captionWidth, g->captionHeight,
                                     g->captionScalingMode))
            return err;
    if (g->subtitleMode)
        if (VYStatus err = trackAtom(kSubtitleAtom, FourCC("sscm"), g->subtitleWidth, g->subtitleHeight,
                                     g->subtitleScalingMode))
            return err;
    {
        // Like video, the sound configuration is written whatever the audio mode is. A sound
        // component that cannot be opened fails the whole call here, while the dictionary form
        // only leaves out its codec key.
        OwnedComponentInstance sound;
        if (VYStatus err = SoundComponent(g, sound.out())) return err;
        if (!sound) return kErrNoComponent;
        OwnedAtomContainer soundAtoms;
        if (VYStatus err = SCGetSettingsAsAtomContainer(sound.get(), soundAtoms.out())) return err;
        if (VYStatus err = VYInsertChildren(root, top, soundAtoms.get())) return err;
    }

    // textEncoding packs two values: the base in the low 16 bits and the encoding in bits 26 to
    // 29. For 0x08000100 this gives base 0x100 and encoding 2.
    const UInt32 base = g->textEncoding & 0xFFFF;
    const UInt32 encoding = (g->textEncoding >> 26) & 0xF;
    struct Written {
        OSType type;
        UInt32 value;
        // When set, a zero is written as well; otherwise a zero is left out and the reader's value
        // for a missing atom applies. A mode that is off is thus left out and reads back as 0.
        bool always;
    } values[] = {
        {FourCC("ftyp"), g->fileFormatMode, true},
        {FourCC("envi"), g->videoMode, false},
        {FourCC("enso"), g->audioMode, false},
        {FourCC("entx"), g->textMode, false},
        {FourCC("enth"), g->thumbnailMode, false},
        {FourCC("encp"), g->captionMode, false},
        {FourCC("ensb"), g->subtitleMode, false},
        {FourCC("conf"), g->conformance, false},
        {FourCC("srat"), g->srat, false},
        {FourCC("arat"), g->dataRate / 1000, false},
        {FourCC("chan"), g->channels, false},
        {FourCC("asrt"), g->sampleRate, false},
        {FourCC("aqlt"), g->renderQuality, false},
        {FourCC("base"), base, true},
        {FourCC("txen"), encoding, true},
    };
    // The data rate goes out in whole thousands: 128000 is written as 128, and 127500 as 127,
    // which reads back as 127000.
    for (const Written& w : values)
        if (w.always || w.value)
            if (VYStatus err = InsertBE32(root, top, w.type, w.value)) return err;
    // This one is two bytes wide, unlike its neighbours, and so cannot sit in either table of
    // 32-bit values. It is always written.
    if (VYStatus err = InsertBE16(root, top, FourCC("rtxt"), g->textFlag ? 1 : 0)) return err;
    // 'rsmk' has to be written even when it is 0, because the reader takes a missing one as 1 and
    // would turn resync markers back on.
    const Written more[] = {
        {FourCC("hint"), g->streamingType, false},
        {FourCC("psiz"), g->packetSize, false},
        {FourCC("pdur"), g->packetDuration, false},
        {FourCC("rsmk"), g->resyncMarkers ? 1u : 0u, true},
        {FourCC("bfrm"), g->frameReordering ? 1u : 0u, true},
        {FourCC("prof"), g->h264Profile, true},
        {FourCC("levl"), g->h264Level, false},
        {FourCC("vrai"), g->dataRateInterpolation ? 1u : 0u, true},
    };
    for (const Written& w : more)
        if (w.always || w.value)
            if (VYStatus err = InsertBE32(root, top, w.type, w.value)) return err;
    *settings = c.release();
    return kErrNone;
}

VYStatus SpitMP4_SetSettingsFromAtomContainer(SpitMP4Globals* g, VYAtomContainer settings) {
    if (!settings) return kErrParam;
    // The structure is validated before any atom is looked up, so the searches below walk a
    // container known to be well formed.
    if (VYValidateAtomContainer(settings) != kErrNone) return kErrParam;
    const VYAtom top = kParentAtomIsContainer;
    // All length checks come before the first change to g, so a container with a truncated
    // exporter atom is refused with the old settings intact.
    for (const ValueAtom& v : kValueAtoms)
        if (Short(settings, top, v.type, v.size)) return kErrParam;
    // Both scaling types are checked under both parents, though each parent is written with only
    // one; a type that is not there counts as fine.
    for (OSType type : {kCaptionAtom, kSubtitleAtom}) {
        const VYAtom atom = VYFindChildByID(settings, top, type, 1, nullptr);
        if (!atom) continue;
        for (OSType child : {kWidthAtom, kHeightAtom, FourCC("cscm"), FourCC("sscm")})
            if (Short(settings, atom, child, 4)) return kErrParam;
    }
    // ID 1 is the main video and ID 2 the thumbnails.
    for (VYAtomID id : {1, 2}) {
        const VYAtom vide = VYFindChildByID(settings, top, kVideoAtom, id, nullptr);
        if (vide && (Short(settings, vide, kWidthAtom, 4) || Short(settings, vide, kHeightAtom, 4))) return kErrParam;
    }

    // 1. The file format mode and its defaults.
    UInt32 mode = 0;
    // The mode comes first because its defaults would overwrite values read later. Without this
    // atom the current mode stays, and the rest is applied on top of it.
    if (ReadBE32(settings, top, FourCC("ftyp"), &mode)) spitMP4_ApplyFileFormatDefaults(g, mode);
    // 2. The media modes, each with its row.
    struct ModeAtom {
        OSType type;
        // A pointer to member lets one loop set six different fields of the globals and then call
        // the routine that goes with each.
        OSType SpitMP4Globals::*field;
        void (*apply)(SpitMP4Globals*);
    } modes[] = {
        {FourCC("envi"), &SpitMP4Globals::videoMode, spitMP4_ApplyVideoConfiguration},
        {FourCC("enso"), &SpitMP4Globals::audioMode, spitMP4_ApplyAudioConfiguration},
        {FourCC("entx"), &SpitMP4Globals::textMode, spitMP4_ApplyTextConfiguration},
        {FourCC("enth"), &SpitMP4Globals::thumbnailMode, spitMP4_ApplyThumbnailConfiguration},
        {FourCC("encp"), &SpitMP4Globals::captionMode, spitMP4_ApplyCaptionConfiguration},
        {FourCC("ensb"), &SpitMP4Globals::subtitleMode, spitMP4_ApplySubtitleConfiguration},
    };
    // A missing mode atom turns that medium off; it does not fall back to what the file format
    // defaults just chose. The writer relies on this when it leaves out modes that are 0.
    for (const ModeAtom& m : modes) {
        UInt32 value = 0;
        if (ReadBE32(settings, top, m.type, &value)) {
            g->*(m.field) = value;
            // The codec is derived from the mode and has to change with it, before the audio row
            // is applied and the sound component is chosen.
            if (m.field == &SpitMP4Globals::audioMode) g->audioModeCodec = mapAudioModeToAudioModeCodec(value);
            // Applied even when the atom is present with value 0, unlike the dictionary form,
            // which applies only modes that are not 0.
            m.apply(g);
        } else {
            g->*(m.field) = 0;
            if (m.field == &SpitMP4Globals::audioMode) g->audioModeCodec = 0;
        }
    }
    spitMP4_ApplyBrandRule(g);

    Handle newVideo = nullptr, newThumbnail = nullptr, newSound = nullptr;
    // Every exit from here on goes through this. The new handles are kept apart while reading, so
    // the old ones can still serve as starting settings. On an error the handles made so far are
    // installed too, which gives them an owner, and fields already changed in g keep their new
    // values.
    auto finish = [&](VYStatus status) {
        // 8. What was read replaces the old settings.
        if (newVideo) ReplaceHandle(&g->videoSettings, newVideo);
        if (newThumbnail) ReplaceHandle(&g->thumbnailSettings, newThumbnail);
        if (newSound) ReplaceHandle(&g->soundSettings, newSound);
        return status;
    };

    // 3. Video.
    if (const VYAtom vide = VYFindChildByID(settings, top, kVideoAtom, 1, nullptr)) {
        // The component is given the whole container and takes out the atoms it knows.
        if (VYStatus err = VideoSettingsFromContainer(Preferences(g), g->videoSettings, settings, &newVideo))
            return finish(err);
        g->videoWidth = static_cast<Fixed>(ReadBE32Or(settings, vide, kWidthAtom, 0));
        g->videoHeight = static_cast<Fixed>(ReadBE32Or(settings, vide, kHeightAtom, 0));
        // The profile level is worked out again for the size just read, so this has to follow the
        // two assignments above. The shift drops the fraction of the 16.16 size: 0x01400000
        // becomes 320 pixels. Frame rate and data rate come from the current row.
        const MP4VideoConfiguration& row = spitMP4_CurrentVideoRow(g);
        g->mpeg4ProfileLevel = MP4VCheckImageSizeForProfileLevel(row.profileLevelIndication, g->videoWidth >> 16,
                                                                 g->videoHeight >> 16, row.frameRate,
                                                                 static_cast<SInt32>(row.dataRate), 0);
    }
    // 4. Thumbnails: the ID-2 atoms read as a configuration's own.
    if (const VYAtom vide = VYFindChildByID(settings, top, kVideoAtom, 2, nullptr)) {
        // The component sees a copy holding only the thumbnail atoms, so it cannot pick up the
        // main video's. They become ID 1 in the copy if the container has an ID 1 atom of either
        // type, and keep ID 2 if it has neither.
        const bool renumber = VYFindChildByID(settings, top, kVideoAtom, 1, nullptr) ||
                              VYFindChildByID(settings, top, kSizeAtom, 1, nullptr);
        OwnedAtomContainer copy;
        if (VYStatus err = VYNewAtomContainer(copy.out())) return finish(err);
        for (OSType type : {kVideoAtom, kSizeAtom}) {
            const VYAtom atom = VYFindChildByID(settings, top, type, 2, nullptr);
            if (!atom) continue;
            VYAtom placed = 0;
            if (VYStatus err = VYInsertChild(copy.get(), top, type, renumber ? 1 : 2, 0, 0, nullptr, &placed))
                return finish(err);
            // The placed atom keeps its new ID and receives the contents and children of the
            // original.
            if (VYStatus err = VYReplaceAtom(copy.get(), placed, settings, atom)) return finish(err);
        }
        if (VYStatus err = VideoSettingsFromContainer(Preferences(g), g->thumbnailSettings, copy.get(), &newThumbnail))
            return finish(err);
        // The size is read from the caller's container, where the atom still has ID 2, and not
        // from the renumbered copy.
        g->thumbnailWidth = static_cast<Fixed>(ReadBE32Or(settings, vide, kWidthAtom, 0));
        g->thumbnailHeight = static_cast<Fixed>(ReadBE32Or(settings, vide, kHeightAtom, 0));
        UInt8 activation = 0;
        // An atom that is present always sets the cached bit, even for a stored 0, so "off" and
        // "not given" stay different values. With no atom the field is plain 0.
        const VYAtom thac = VYFindChildByID(settings, vide, kActivationAtom, 1, nullptr);
        if (thac && VYCopyAtomDataToPtr(settings, thac, false, 1, &activation, nullptr) == kErrNone)
            g->thumbnailActivation = static_cast<UInt8>(kSpitMP4CachedBit | (activation & 0x7F));
        else
            g->thumbnailActivation = 0;
    }
    // 5. Captions and subtitles.
    if (const VYAtom atom = VYFindChildByID(settings, top, kCaptionAtom, 1, nullptr)) {
        g->captionWidth = static_cast<Fixed>(ReadBE32Or(settings, atom, kWidthAtom, 0));
        g->captionHeight = static_cast<Fixed>(ReadBE32Or(settings, atom, kHeightAtom, 0));
        g->captionScalingMode = ReadBE32Or(settings, atom, FourCC("cscm"), 0);
    }
    if (const VYAtom atom = VYFindChildByID(settings, top, kSubtitleAtom, 1, nullptr)) {
        g->subtitleWidth = static_cast<Fixed>(ReadBE32Or(settings, atom, kWidthAtom, 0));
        g->subtitleHeight = static_cast<Fixed>(ReadBE32Or(settings, atom, kHeightAtom, 0));
        g->subtitleScalingMode = ReadBE32Or(settings, atom, FourCC("sscm"), 0);
    }
    // 6. Sound: an AAC output description carries no frame or channel sizes.
    if (const VYAtom soun = VYFindChildByID(settings, top, kSoundAtom, 1, nullptr)) {
        // The output description may be changed below, so the work is done on a copy and the
        // caller's container stays as it was.
        OwnedAtomContainer copy;
        if (VYStatus err = VYCopyAtom(settings, kParentAtomIsContainer, copy.out())) return finish(err);
        // Atoms are positions within one container, so the sound atom is looked up again in the
        // copy and the one found above is not reused.
        const VYAtom copiedSound = VYFindChildByID(copy.get(), top, kSoundAtom, 1, nullptr);
        const VYAtom audi = copiedSound ? VYFindChildByID(copy.get(), copiedSound, kAudioAtom, 1, nullptr) : 0;
        const VYAtom osbd = audi ? VYFindChildByID(copy.get(), audi, kOutputFormatAtom, 1, nullptr) : 0;
        SInt32 size = 0;
        Ptr data = nullptr;
        // Only a description of exactly 40 bytes is examined. With another size, or with no 'audi'
        // or 'osbd' atom, the copy goes to the component unchanged.
        if (osbd && VYGetAtomDataPtr(copy.get(), osbd, &size, &data) == kErrNone && size == kASBDSize) {
            UInt8 format[kASBDSize];
            // The data is copied out first, because the pointer leads into the container that
            // VYSetAtomData is about to write to.
            std::memcpy(format, data, kASBDSize);
            // The format ID follows the eight-byte sample rate, hence offset 8. It is big-endian
            // like the rest of the description.
            if (LoadBE32(format + 8) == kMP4AudioModeAAC) {
                StoreBE32(format + 20, 0);  // bytes per frame
                StoreBE32(format + 28, 0);  // bits per channel
                if (VYStatus err = VYSetAtomData(copy.get(), osbd, kASBDSize, format)) return finish(err);
            }
        }
        (void)soun;
        OwnedComponentInstance sound;
        // Which component opens here depends on the audio mode and bit rate fields set in step 2,
        // so sound cannot be read before the modes.
        if (VYStatus err = SoundComponent(g, sound.out())) return finish(err);
        if (!sound) return finish(kErrNoComponent);
        if (VYStatus err = SCSetSettingsFromAtomContainer(sound.get(), copy.get())) return finish(err);
        // The state goes into newSound, and finish installs it. The component opened above still
        // started from the old g->soundSettings.
        if (VYStatus err = SoundSettingsState(g, sound.get(), &newSound)) return finish(err);
    }
    // 7. The values.
    g->conformance = ReadBE32Or(settings, top, FourCC("conf"), 0);
    g->srat = ReadBE32Or(settings, top, FourCC("srat"), 0);
    UInt32 kbps = 0;
    // Stored in thousands, so 128 gives 128000, the same rate a container without the atom gets.
    g->dataRate = ReadBE32(settings, top, FourCC("arat"), &kbps) ? kbps * 1000 : 128000;
    g->channels = ReadBE32Or(settings, top, FourCC("chan"), 2);
    g->sampleRate = ReadBE32Or(settings, top, FourCC("asrt"), 0);
    g->renderQuality = ReadBE32Or(settings, top, FourCC("aqlt"), 64);
    // A missing base counts as 0x100. A missing encoding depends on the base: if its high byte is
    // 1 the encoding is 2, otherwise 0. With both missing the result is 0x100 | (2 << 26) =
    // 0x08000100.
    const UInt32 base = ReadBE32Or(settings, top, FourCC("base"), 0x100) & 0xFFFF;
    UInt32 encoding = 0;
    if (!ReadBE32(settings, top, FourCC("txen"), &encoding)) encoding = ((base >> 8) & 0xFF) == 1 ? 2 : 0;
    g->textEncoding = base | ((encoding & 0xF) << 26);
    UInt8 flag[2] = {0, 0};
    const VYAtom rtxt = VYFindChildByID(settings, top, FourCC("rtxt"), 1, nullptr);
    // Any value other than 0 sets the flag; a missing or unreadable atom clears it.
    g->textFlag = rtxt && VYCopyAtomDataToPtr(settings, rtxt, false, 2, flag, nullptr) == kErrNone &&
                          LoadBE16(flag) != 0
                      ? 1
                      : 0;
    // The last argument of each read is the value a missing atom gets, not the one the field had
    // before, so loading a container resets every field in this step.
    g->streamingType = ReadBE32Or(settings, top, FourCC("hint"), 1);
    g->packetSize = ReadBE32Or(settings, top, FourCC("psiz"), 1450);
    g->packetDuration = ReadBE32Or(settings, top, FourCC("pdur"), 100);
    g->resyncMarkers = ReadBE32Or(settings, top, FourCC("rsmk"), 1) ? 1 : 0;
    g->frameReordering = ReadBE32Or(settings, top, FourCC("bfrm"), 0) ? 1 : 0;
    // Stored as 32 bits but kept in 8, so only the low byte of the atom survives.
    g->h264Profile = static_cast<UInt8>(ReadBE32Or(settings, top, FourCC("prof"), 0));
    g->h264Level = ReadBE32Or(settings, top, FourCC("levl"), 0);
    g->dataRateInterpolation = ReadBE32Or(settings, top, FourCC("vrai"), 0) ? 1 : 0;
    return finish(kErrNone);
}

// ---- The settings dictionary ----------------------------------------------------------------------

namespace {

// Owns the dictionary being built, so the early returns hidden in TRY do not leak it. release()
// passes ownership to the caller and leaves nothing here.
struct OwnedDictionary {
    BKMutableDictionaryRef d = BKDictionaryCreateMutable(nullptr, 0);
    ~OwnedDictionary() { BKRelease(d); }
    BKMutableDictionaryRef release() { return std::exchange(d, nullptr); }
};

// Returns from the enclosing function or lambda when the status is not zero. It must not be used
// while a plain dictionary reference is held, because the return would skip its BKRelease; the
// nested dictionaries below collect their errors by hand for that reason. The do/while keeps it a
// single statement under an if without braces.
#define TRY(expr)                                     \
    do {                                              \
        if (VYStatus err_ = (expr)) return err_;      \
    } while (0)

using Key = SettingsKey;

// Ownership of nested ends here: it is released whether the insertion worked or not, so callers
// must not release it again after an error.
VYStatus Nest(BKMutableDictionaryRef into, const char* key, BKMutableDictionaryRef nested) {
    const VYStatus err = insertDictionaryToSettingsDictionary(into, Key(key), nested);
    BKRelease(nested);
    return err;
}

// The video keys a configuration of the settings answers (the thumbnail form keeps the first five).
VYStatus VideoKeys(UInt32 preferences, Handle settings, bool thumbnail, BKMutableDictionaryRef dict) {
    // A group of settings the component does not answer is left out without an error, while a
    // failure to add a key to the dictionary ends the call.
    OwnedComponentInstance c;
    TRY(spit::getConfigComponent(kStandardVideoCompressionSubType, preferences, settings, c.out()));
    if (!c) return kErrNoComponent;
    SCSpatialSettings spatial{};
    if (SCGetInfo(c.get(), kSCSpatialSettingsType, &spatial) == kErrNone) {
        TRY(addOSTypeToSettingsDictionary(dict, Key("VideoCodecType"), spatial.codecType));
        TRY(addIntegerToSettingsDictionary(dict, Key("VideoColorDepth"), spatial.depth));
    }
    SCTemporalSettings temporal{};
    if (SCGetInfo(c.get(), kSCTemporalSettingsType, &temporal) == kErrNone) {
        TRY(addFixedToSettingsDictionary(dict, Key("VideoFrameRate"), temporal.frameRate));
        TRY(addIntegerToSettingsDictionary(dict, Key("VideoKeyFrameInterval"), temporal.keyFrameRate));
    }
    Fixed maximum = 0;
    // A maximum of 0 gets no key.
    if (!thumbnail && SCGetInfo(c.get(), kSCMaxFrameRateType, &maximum) == kErrNone && maximum)
        TRY(addFixedToSettingsDictionary(dict, Key("VideoMaximumFrameRate"), maximum));
    SCDataRateSettings rate{};
    if (SCGetInfo(c.get(), kSCDataRateSettingsType, &rate) == kErrNone)
        TRY(addIntegerToSettingsDictionary(dict, Key("VideoDataRate"), rate.dataRate));
    if (thumbnail) return kErrNone;
    NuMultiPassSettings multiPass{};
    if (SCGetInfo(c.get(), kSCMultiPassEncodingType, &multiPass) == kErrNone)
        TRY(addBooleanToSettingsDictionary(dict, Key("VideoMultiPassEncoding"), multiPass.allowMultiPass != 0));
    UInt8 reordering = 0;
    if (SCGetInfo(c.get(), kSCFrameReorderingType, &reordering) == kErrNone)
        TRY(addBooleanToSettingsDictionary(dict, Key("VideoFrameReordering"), reordering != 0));
    SCDataRateLimits limits{};
    // The component can hold several limits, but only the first is carried in the dictionary.
    if (SCGetInfo(c.get(), kSCDataRateLimitsType, &limits) == kErrNone && limits.count > 0) {
        TRY(addIntegerToSettingsDictionary(dict, Key("VideoDataRateLimitSize"),
                                           static_cast<SInt32>(limits.entries[0].dataSize)));
        TRY(addFloatToSettingsDictionary(dict, Key("VideoDataRateLimitDuration"), limits.entries[0].duration));
    }
    OSType scaling = 0;
    // No scaling (0) is left out: its four characters would read back as blanks.
    if (VYGetComponentProperty(c.get(), kStdVideoClass, kSCScalingModeType, 4, &scaling, nullptr) == kErrNone && scaling)
        TRY(addOSTypeToSettingsDictionary(dict, Key("VideoScalingMode"), scaling));
    return kErrNone;
}

// The keys of the video subset read back onto a configuration of the settings; its new state.
VYStatus ApplyVideoKeys(UInt32 preferences, Handle settings, bool thumbnail, BKDictionaryRef dict, Handle* out) {
    *out = nullptr;
    // The component starts from the given settings and only groups whose keys are present are
    // overwritten. The results of the individual settings calls are ignored; what counts is the
    // state read back at the end, a new handle that the caller owns.
    OwnedComponentInstance c;
    TRY(spit::getConfigComponent(kStandardVideoCompressionSubType, preferences, settings, c.out()));
    if (!c) return kErrNoComponent;
    OSType codec = 0;
    SInt32 number = 0;
    // The codec key decides for the whole group: without it the depth is ignored, and with it a
    // missing depth becomes 0. Members that have no key are given fixed values, replacing those
    // the settings held.
    if (getOSTypeFromSettingsDictionary(dict, Key("VideoCodecType"), &codec) == kErrNone) {
        SInt32 depth = 0;
        getIntegerFromSettingsDictionary(dict, Key("VideoColorDepth"), &depth);
        SCSpatialSettings spatial{codec, nullptr, static_cast<int16_t>(depth), 768};
        SCSetInfo(c.get(), kSCSpatialSettingsType, &spatial);
    }
    Fixed frameRate = 0;
    // The key frame interval is read only together with a frame rate, and is 0 if its own key is
    // missing.
    if (getFixedFromSettingsDictionary(dict, Key("VideoFrameRate"), &frameRate) == kErrNone) {
        SInt32 keyFrames = 0;
        getIntegerFromSettingsDictionary(dict, Key("VideoKeyFrameInterval"), &keyFrames);
        SCTemporalSettings temporal{768, frameRate, keyFrames};
        SCSetInfo(c.get(), kSCTemporalSettingsType, &temporal);
    }
    Fixed maximum = 0;
    if (!thumbnail && getFixedFromSettingsDictionary(dict, Key("VideoMaximumFrameRate"), &maximum) == kErrNone)
        SCSetInfo(c.get(), kSCMaxFrameRateType, &maximum);
    if (getIntegerFromSettingsDictionary(dict, Key("VideoDataRate"), &number) == kErrNone) {
        SCDataRateSettings rate{number, 0, 768, 768};
        SCSetInfo(c.get(), kSCDataRateSettingsType, &rate);
    }
    if (!thumbnail) {
        Boolean flag = false;
        if (getBooleanFromSettingsDictionary(dict, Key("VideoMultiPassEncoding"), &flag) == kErrNone) {
            NuMultiPassSettings multiPass{static_cast<UInt8>(flag ? 1 : 0), 0};
            SCSetInfo(c.get(), kSCMultiPassEncodingType, &multiPass);
        }
        if (getBooleanFromSettingsDictionary(dict, Key("VideoFrameReordering"), &flag) == kErrNone) {
            UInt8 reordering = flag ? 1 : 0;
            SCSetInfo(c.get(), kSCFrameReorderingType, &reordering);
        }
        Float32 seconds = 0;
        // Size and duration only make sense as a pair, so one without the other is ignored. A size
        // of 250000 and a duration of 1.0 become a single limit of 250000 bytes in one second.
        if (getIntegerFromSettingsDictionary(dict, Key("VideoDataRateLimitSize"), &number) == kErrNone &&
            getFloatFromSettingsDictionary(dict, Key("VideoDataRateLimitDuration"), &seconds) == kErrNone) {
            SCDataRateLimits limits{1, {{static_cast<uint32_t>(number), seconds}, {0, 0}}};
            SCSetInfo(c.get(), kSCDataRateLimitsType, &limits);
        }
        OSType scaling = 0;
        if (getOSTypeFromSettingsDictionary(dict, Key("VideoScalingMode"), &scaling) == kErrNone)
            VYSetComponentProperty(c.get(), kStdVideoClass, kSCScalingModeType, 4, &scaling);
    }
    return SCGetInfo(c.get(), kSCSettingsStateType, out);
}

// Both forms check and write the header under the exporter's own subtype, so that a dictionary
// written in any mode reads into any new instance (whose file type is that of its first mode).
constexpr OSType kDictionaryTarget = kSpitMP4SubType;

// These four helpers turn a missing or unreadable key into 0, so a field set through them is
// cleared when its key is absent and does not keep its old value.
Fixed FixedOr0(BKDictionaryRef dict, const char* key) {
    Fixed v = 0;
    return getFixedFromSettingsDictionary(dict, Key(key), &v) == kErrNone ? v : 0;
}
SInt32 IntegerOr0(BKDictionaryRef dict, const char* key) {
    SInt32 v = 0;
    return getIntegerFromSettingsDictionary(dict, Key(key), &v) == kErrNone ? v : 0;
}
Boolean BooleanOr0(BKDictionaryRef dict, const char* key) {
    Boolean v = false;
    return getBooleanFromSettingsDictionary(dict, Key(key), &v) == kErrNone ? v : false;
}
OSType OSTypeOr0(BKDictionaryRef dict, const char* key) {
    OSType v = 0;
    return getOSTypeFromSettingsDictionary(dict, Key(key), &v) == kErrNone ? v : 0;
}

}  // namespace

VYStatus SpitMP4_GetSettingsAsDictionary(SpitMP4Globals* g, BKMutableDictionaryRef* dictionary) {
    if (!dictionary) return kErrParam;
    *dictionary = nullptr;
    // As in the container form, this comes before any field or handle is read.
    spitMP4_RebuildSettings(g);
    SetStreamingMode(g);
    OwnedDictionary d;
    if (!d.d) return kErrMemFull;
    // SpitMP4_SetSettingsFromDictionary checks this header with the same target before it accepts
    // anything else.
    TRY(addSettingDictionaryInfo(d.d, kDictionaryTarget));
    TRY(addOSTypeToSettingsDictionary(d.d, Key("FileFormatMode"), g->fileFormatMode));
    const struct {
        const char* key;
        OSType value;
    } modes[] = {{"VideoMode", g->videoMode},         {"AudioMode", g->audioMode},
                 {"TextMode", g->textMode},           {"ThumbnailMode", g->thumbnailMode},
                 {"CaptionMode", g->captionMode},     {"SubtitleMode", g->subtitleMode},
                 {"StreamingMode", g->streamingMode}};
    // Modes that are 0 are left out, and the reader takes a missing mode as 0.
    for (const auto& m : modes)
        if (m.value) TRY(addOSTypeToSettingsDictionary(d.d, Key(m.key), m.value));

    // Unlike the container, the dictionary carries a medium's settings only when its mode is on.
    if (g->videoMode) {
        BKMutableDictionaryRef v = BKDictionaryCreateMutable(nullptr, 0);
        if (!v) return kErrMemFull;
        VYStatus err = VideoKeys(Preferences(g), g->videoSettings, false, v);
        // Keeps the first error and ignores later ones. The remaining keys are still attempted,
        // and the single check after them releases v, so no path in between has to.
        auto add = [&](VYStatus e) {
            if (!err) err = e;
        };
        if (g->videoWidth) add(addFixedToSettingsDictionary(v, Key("TrackWidth"), g->videoWidth));
        if (g->videoHeight) add(addFixedToSettingsDictionary(v, Key("TrackHeight"), g->videoHeight));
        if (g->videoMode == kMP4VideoModeSimple || g->videoMode == kMP4VideoModeAdvancedSimple) {
            add(addOSTypeToSettingsDictionary(v, Key("VideoCodecProfile"), FourCC("simp")));
            add(addFixedToSettingsDictionary(v, Key("VideoCodecProfileLevel"),
                                             g->videoMode == kMP4VideoModeAdvancedSimple ? 1 : 0));
        }
        if (g->fileFormatMode == kMP4ModeISMA)
            add(addFixedToSettingsDictionary(v, Key("ISMAProfileLevel"), g->videoMode == kMP4VideoModeSimple ? 0 : 1));
        add(addBooleanToSettingsDictionary(v, Key("MP4VUseResyncMarkers"), g->resyncMarkers != 0));
        add(addIntegerToSettingsDictionary(v, Key("AVCProfiles"), g->h264Profile));
        if (g->h264Level) add(addIntegerToSettingsDictionary(v, Key("AVCLevelCode"), static_cast<SInt32>(g->h264Level)));
        if (g->dataRateInterpolation) add(addBooleanToSettingsDictionary(v, Key("VideoDataRateInterpolation"), true));
        // Up to here v belongs to this block and has to be released by hand; after this check Nest
        // takes it over.
        if (err) {
            BKRelease(v);
            return err;
        }
        TRY(Nest(d.d, "VideoSettings", v));
    }
    if (g->audioMode) {
        BKMutableDictionaryRef a = BKDictionaryCreateMutable(nullptr, 0);
        if (!a) return kErrMemFull;
        VYStatus err = kErrNone;
        auto add = [&](VYStatus e) {
            if (!err) err = e;
        };
        {
            OwnedComponentInstance sound;
            // Failing to open the sound component costs only the codec key; the other audio values
            // come from g and are still written.
            if (SoundComponent(g, sound.out()) == kErrNone && sound) {
                OSType codec = 0;
                // The two components name their codec differently: one through the format ID of
                // its output description, the other through 'ssct'.
                if (spitMP4_UsesHighResolutionAudio(g)) {
                    AudioStreamBasicDescription format{};
                    if (VYGetComponentProperty(sound.get(), kStdAudioClass, kOutputFormatAtom, sizeof format, &format,
                                               nullptr) == kErrNone)
                        codec = format.mFormatID;
                } else if (SCGetInfo(sound.get(), FourCC("ssct"), &codec) != kErrNone) {
                    codec = 0;
                }
                if (codec) add(addOSTypeToSettingsDictionary(a, Key("AudioCodecType"), codec));
            }
        }
        add(addIntegerToSettingsDictionary(a, Key("AudioChannels"), static_cast<SInt32>(g->channels)));
        add(addIntegerToSettingsDictionary(a, Key("AudioDataRate"), static_cast<SInt32>(g->dataRate)));
        // The rate is unsigned 16.16, so 0xAC440000 divided by 65536 gives 44100.
        add(addFloatToSettingsDictionary(a, Key("AudioSampleRate"), static_cast<Float32>(g->sampleRate / 65536.0)));
        add(addIntegerToSettingsDictionary(a, Key("AudioQuality"), static_cast<SInt32>(g->renderQuality)));
        add(addIntegerToSettingsDictionary(a, Key("AudioFrameRate"), static_cast<SInt32>(g->framesPerPacket)));
        add(addBooleanToSettingsDictionary(a, Key("AudioSilenceDetection"), g->silenceDetection != 0));
        if (err) {
            BKRelease(a);
            return err;
        }
        TRY(Nest(d.d, "AudioSettings", a));
    }
    if (g->textMode) {
        BKMutableDictionaryRef t = BKDictionaryCreateMutable(nullptr, 0);
        if (!t) return kErrMemFull;
        // The same split of textEncoding as in the container: the low 16 bits here, bits 26 to 29
        // under the second key.
        VYStatus err = addIntegerToSettingsDictionary(t, Key("BaseEncoding"), static_cast<SInt32>(g->textEncoding & 0xFFFF));
        if (!err)
            err = addIntegerToSettingsDictionary(t, Key("TextEncoding"),
                                                 static_cast<SInt32>((g->textEncoding >> 26) & 0xF));
        if (err) {
            BKRelease(t);
            return err;
        }
        TRY(Nest(d.d, "TextSettings", t));
    }
    if (g->thumbnailMode) {
        BKMutableDictionaryRef t = BKDictionaryCreateMutable(nullptr, 0);
        if (!t) return kErrMemFull;
        // The thumbnail form writes the shorter set of video keys. Its width and height are
        // written even when they are 0, which reads back the same as a missing key.
        VYStatus err = VideoKeys(Preferences(g), g->thumbnailSettings, true, t);
        if (!err) err = addFixedToSettingsDictionary(t, Key("TrackWidth"), g->thumbnailWidth);
        if (!err) err = addFixedToSettingsDictionary(t, Key("TrackHeight"), g->thumbnailHeight);
        // Any activation value other than 0 becomes plain true, and 0 gets no key.
        if (!err && g->thumbnailActivation) err = addBooleanToSettingsDictionary(t, Key("ThumbnailActivation"), true);
        if (err) {
            BKRelease(t);
            return err;
        }
        TRY(Nest(d.d, "ThumbnailSettings", t));
    }
    // Shared by captions and subtitles, which differ in their key names only. Values of 0 are left
    // out, and the nested dictionary is added even if it ends up empty.
    auto track = [&](const char* key, const char* scalingKey, Fixed width, Fixed height, OSType scaling) -> VYStatus {
        BKMutableDictionaryRef t = BKDictionaryCreateMutable(nullptr, 0);
        if (!t) return kErrMemFull;
        VYStatus err = kErrNone;
        if (width) err = addFixedToSettingsDictionary(t, Key("TrackWidth"), width);
        if (!err && height) err = addFixedToSettingsDictionary(t, Key("TrackHeight"), height);
        if (!err && scaling) err = addOSTypeToSettingsDictionary(t, Key(scalingKey), scaling);
        if (err) {
            BKRelease(t);
            return err;
        }
        return Nest(d.d, key, t);
    };
    if (g->captionMode)
        TRY(track("CaptionSettings", "CaptionScalingMode", g->captionWidth, g->captionHeight, g->captionScalingMode));
    if (g->subtitleMode)
        TRY(track("SubtitleSettings", "SubtitleScalingMode", g->subtitleWidth, g->subtitleHeight,
                  g->subtitleScalingMode));
    // SetStreamingMode has just set this field from the brand, so a device brand gets neither a
    // StreamingMode key nor this dictionary.
    if (g->streamingMode) {
        BKMutableDictionaryRef s = BKDictionaryCreateMutable(nullptr, 0);
        if (!s) return kErrMemFull;
        VYStatus err = addFixedToSettingsDictionary(s, Key("StreamingType"), static_cast<Fixed>(g->streamingType));
        if (!err) err = addFixedToSettingsDictionary(s, Key("StreamingSize"), static_cast<Fixed>(g->packetSize));
        if (!err) err = addFixedToSettingsDictionary(s, Key("StreamingDuration"), static_cast<Fixed>(g->packetDuration));
        if (!err && g->conformance) err = addOSTypeToSettingsDictionary(s, Key("ConformanceLevel"), g->conformance);
        if (err) {
            BKRelease(s);
            return err;
        }
        TRY(Nest(d.d, "StreamingSettings", s));
    }
    *dictionary = d.release();
    return kErrNone;
}

VYStatus SpitMP4_SetSettingsFromDictionary(SpitMP4Globals* g, BKDictionaryRef dictionary) {
    if (!dictionary) return kErrParam;
    // A dictionary whose header does not match is refused before anything in g changes.
    TRY(checkSettingDictionaryInfo(dictionary, kDictionaryTarget));
    OSType mode = 0;
    // As with the container, the defaults go in first so the later keys can override them, and
    // without the key the current mode stays.
    if (getOSTypeFromSettingsDictionary(dictionary, Key("FileFormatMode"), &mode) == kErrNone)
        spitMP4_ApplyFileFormatDefaults(g, mode);
    // The brand rule runs with the new video mode in place and before its row is applied. In the
    // container form it runs after all the modes have been applied.
    g->videoMode = OSTypeOr0(dictionary, "VideoMode");
    spitMP4_ApplyBrandRule(g);
    if (g->videoMode) spitMP4_ApplyVideoConfiguration(g);
    OSType audio = 0;
    // "SoundMode" is accepted as a second name for "AudioMode", as "SoundSettings" is for
    // "AudioSettings" further down. The first name wins when both are present.
    if (getOSTypeFromSettingsDictionary(dictionary, Key("AudioMode"), &audio) != kErrNone)
        audio = OSTypeOr0(dictionary, "SoundMode");
    g->audioMode = audio;
    g->audioModeCodec = mapAudioModeToAudioModeCodec(audio);
    if (audio) spitMP4_ApplyAudioConfiguration(g);
    struct MediumKey {
        const char* key;
        OSType SpitMP4Globals::*field;
        void (*apply)(SpitMP4Globals*);
    } media[] = {
        {"TextMode", &SpitMP4Globals::textMode, spitMP4_ApplyTextConfiguration},
        {"ThumbnailMode", &SpitMP4Globals::thumbnailMode, spitMP4_ApplyThumbnailConfiguration},
        {"CaptionMode", &SpitMP4Globals::captionMode, spitMP4_ApplyCaptionConfiguration},
        {"SubtitleMode", &SpitMP4Globals::subtitleMode, spitMP4_ApplySubtitleConfiguration},
        {"StreamingMode", &SpitMP4Globals::streamingMode, spitMP4_ApplyStreamingConfiguration},
    };
    // A missing key turns the medium off, and a medium that is off does not have its row applied.
    for (const MediumKey& m : media) {
        g->*(m.field) = OSTypeOr0(dictionary, m.key);
        if (g->*(m.field)) m.apply(g);
    }
    // The settings of the rows, fresh, before the nested values go on top of them.
    ReplaceHandle(&g->videoSettings, spitMP4_MakeVideoSettings(spitMP4_CurrentVideoRow(g), Preferences(g), nullptr));
    ReplaceHandle(&g->thumbnailSettings,
                  spitMP4_MakeVideoSettings(spitMP4_CurrentThumbnailRow(g), Preferences(g), nullptr));
    spitMP4_RebuildSoundSettings(g);

    BKDictionaryRef nested = nullptr;
    if (extractDictionaryFromSettingsDictionary(dictionary, Key("VideoSettings"), &nested) == kErrNone && nested) {
        // If the keys cannot be applied, the fresh settings of the row stay in use and loading
        // goes on; no error is reported for it.
        Handle state = nullptr;
        if (ApplyVideoKeys(Preferences(g), g->videoSettings, false, nested, &state) == kErrNone && state)
            ReplaceHandle(&g->videoSettings, state);
        // These fields are replaced even when their key is missing, so a VideoSettings dictionary
        // without TrackWidth sets the width to 0.
        g->videoWidth = FixedOr0(nested, "TrackWidth");
        g->videoHeight = FixedOr0(nested, "TrackHeight");
        g->resyncMarkers = BooleanOr0(nested, "MP4VUseResyncMarkers") ? 1 : 0;
        g->h264Profile = static_cast<UInt8>(IntegerOr0(nested, "AVCProfiles"));
        g->h264Level = static_cast<UInt32>(IntegerOr0(nested, "AVCLevelCode"));
        g->dataRateInterpolation = BooleanOr0(nested, "VideoDataRateInterpolation") ? 1 : 0;
    }
    // Cleared before each lookup so that the null test cannot pass on the dictionary found by the
    // previous one.
    nested = nullptr;
    if ((extractDictionaryFromSettingsDictionary(dictionary, Key("AudioSettings"), &nested) == kErrNone && nested) ||
        (extractDictionaryFromSettingsDictionary(dictionary, Key("SoundSettings"), &nested) == kErrNone && nested)) {
        g->channels = static_cast<UInt32>(IntegerOr0(nested, "AudioChannels"));
        g->dataRate = static_cast<UInt32>(IntegerOr0(nested, "AudioDataRate"));
        // Stays 0 when the key is missing. A rate of 44100 becomes 44100 * 65536 = 0xAC440000; a
        // negative rate, or one of 65536 and above, becomes 0.
        Float32 rate = 0;
        getFloatFromSettingsDictionary(nested, Key("AudioSampleRate"), &rate);
        // Held to what an unsigned 16.16 rate can carry.
        g->sampleRate = rate > 0 && rate < 65536.0f ? static_cast<UnsignedFixed>(rate * 65536.0) : 0;
        g->renderQuality = static_cast<UInt32>(IntegerOr0(nested, "AudioQuality"));
        g->framesPerPacket = static_cast<UInt32>(IntegerOr0(nested, "AudioFrameRate"));
        g->silenceDetection = BooleanOr0(nested, "AudioSilenceDetection") ? 1 : 0;
        // These two values have no key in the dictionary and so come from the row of the current
        // audio mode. They are set before the rebuild because the sound configuration depends on
        // them.
        const MP4AudioConfiguration& row = spitMP4_CurrentAudioRow(g);
        g->secondSampleRate = row.secondSampleRate;
        g->variableBitRate = row.variableBitRate;
        // The second rebuild carries the channels, rates and quality just read into the sound
        // settings; the earlier one knew only the row's values.
        spitMP4_RebuildSoundSettings(g);
    }
    nested = nullptr;
    if (extractDictionaryFromSettingsDictionary(dictionary, Key("TextSettings"), &nested) == kErrNone && nested) {
        SInt32 base = 0, encoding = 0;
        const bool hasBase = getIntegerFromSettingsDictionary(nested, Key("BaseEncoding"), &base) == kErrNone;
        const bool hasEncoding = getIntegerFromSettingsDictionary(nested, Key("TextEncoding"), &encoding) == kErrNone;
        // Without a base the pair is set as a whole: 0x08000100 is base 0x100 with encoding 2, the
        // same result the container reader reaches when both of its atoms are missing.
        if (!hasBase)
            g->textEncoding = 0x08000100;
        else if (!hasEncoding)
            g->textEncoding = 0x100;
        else
            g->textEncoding = (static_cast<UInt32>(base) & 0xFFFF) | ((static_cast<UInt32>(encoding) & 0xF) << 26);
    }
    nested = nullptr;
    if (extractDictionaryFromSettingsDictionary(dictionary, Key("ThumbnailSettings"), &nested) == kErrNone && nested) {
        Handle state = nullptr;
        // Starts from the fresh thumbnail settings made above, and as with video a failure leaves
        // those in place.
        if (ApplyVideoKeys(Preferences(g), g->thumbnailSettings, true, nested, &state) == kErrNone && state)
            ReplaceHandle(&g->thumbnailSettings, state);
        g->thumbnailWidth = FixedOr0(nested, "TrackWidth");
        g->thumbnailHeight = FixedOr0(nested, "TrackHeight");
        // The dictionary knows only on and off: true becomes 1 with the cached bit, and false or a
        // missing key becomes plain 0.
        g->thumbnailActivation = BooleanOr0(nested, "ThumbnailActivation") ? (kSpitMP4CachedBit | 1) : 0;
    }
    nested = nullptr;
    // Without this dictionary the caption fields keep the values of the mode's row. With it, all
    // three are replaced, and any missing key gives 0; subtitles work the same way.
    if (extractDictionaryFromSettingsDictionary(dictionary, Key("CaptionSettings"), &nested) == kErrNone && nested) {
        g->captionWidth = FixedOr0(nested, "TrackWidth");
        g->captionHeight = FixedOr0(nested, "TrackHeight");
        g->captionScalingMode = OSTypeOr0(nested, "CaptionScalingMode");
    }
    nested = nullptr;
    if (extractDictionaryFromSettingsDictionary(dictionary, Key("SubtitleSettings"), &nested) == kErrNone && nested) {
        g->subtitleWidth = FixedOr0(nested, "TrackWidth");
        g->subtitleHeight = FixedOr0(nested, "TrackHeight");
        g->subtitleScalingMode = OSTypeOr0(nested, "SubtitleScalingMode");
    }
    return kErrNone;
}
