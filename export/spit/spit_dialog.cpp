// The standard movie exporter's settings dialog (MovieExportDoUserDialog, dialog -19177): whether
// video and sound are exported, their compression settings (the standard compression components'
// dialogs, run as sheets on this one), the video filter, the output size (spit_size_dialog.cpp),
// transcoding and the Internet options. It works on copies of the exporter's settings and writes
// them back on OK only.
#include "export/spit/spit_dialog.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "export/utils/track_surveys.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/events.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_audio_extraction.h"
#include "host/movies/movie_pict.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/text/port_text.h"

namespace spit {

namespace {

constexpr SInt16 kDialogWindowKind = 23;
// The host answers -2098 for user interface refused on this thread.
constexpr VYStatus kErrDialogsNotAllowed = kErrExpressionKind;
constexpr OSType kStdAudioClass = FourCC("scda");
constexpr OSType kStdSoundSubType = FourCC("soun");
constexpr OSType kSheetSignature = FourCC("frtk");
constexpr OSType kImageTranscoderType = FourCC("imtc");
constexpr OSType kEffectTypeAtom = FourCC("what");
constexpr OSType kEffectsListTypeAtom = FourCC("type");
constexpr OSType kEffectsListNameAtom = FourCC("name");
constexpr OSType kHinterConfigAtom = FourCC("fcon");
constexpr SInt32 kTestImageFlags = 7;
constexpr UInt32 kOfferEightChannelLookup = 0xaa8a;
constexpr SInt32 kChannelLayoutPreference = 32;
constexpr UInt16 kCommandKey = 0x0100;
constexpr SInt16 kInactive = 255;
constexpr SInt16 kApplicationFont = 1;
constexpr SInt16 kSummaryTextSize = 9;
constexpr SInt16 kTextModeOr = 1;
constexpr SInt16 kTextModeDimmed = 49;

// Parameter dialog actions.
constexpr SInt32 kEffectActionSetPreviewPicture = 6;
constexpr SInt32 kEffectActionSetTitle = 8;
constexpr SInt32 kEffectActionSetOptions = 14;
constexpr SInt32 kEffectActionGetOptions = 15;
constexpr SInt32 kEffectActionCompact = 18;
constexpr SInt32 kEffectActionRunAsSheet = 36;
constexpr SInt32 kEffectActionAsText = 39;
constexpr UInt32 kEffectDialogFlags = 0x20;

#define T(kind, channels) (static_cast<UInt32>(kind) << 16 | (channels))

}  // namespace

const UInt32 kLimitedTagList[kLimitedTagCount] = {T(147, 0), T(0, 0),   T(100, 1), T(101, 2), T(108, 4),
                                                  T(117, 5), T(120, 5), T(121, 6), T(124, 6)};
const UInt32 kGenerousTagList[kGenerousTagCount] = {
    T(147, 0), T(0, 0),   T(100, 1), T(101, 2), T(108, 4), T(116, 4), T(117, 5), T(118, 5), T(119, 5),
    T(120, 5), T(121, 6), T(122, 6), T(123, 6), T(124, 6), T(139, 6), T(141, 6), T(125, 7), T(142, 7),
    T(140, 7), T(143, 7), T(126, 8), T(127, 8), T(128, 8), T(129, 8), T(144, 8)};
#undef T

namespace {

// Installed once by the effects (or a test) and read by the dialog on its thread: copied under the lock.
std::mutex gEffectServicesLock;
SpitEffectServices gEffectServicesInstalled{};

SpitEffectServices EffectServices() {
    std::lock_guard<std::mutex> hold(gEffectServicesLock);
    return gEffectServicesInstalled;
}

SpitMovieGlobals* GlobalsOf(DialogRef dialog) {
    return dialog ? reinterpret_cast<SpitMovieGlobals*>(GetWRefCon(GetDialogWindow(dialog))) : nullptr;
}

SpitMovieDialogState* StateOf(SpitMovieGlobals* g) {
    return g ? static_cast<SpitMovieDialogState*>(g->dialogState) : nullptr;
}

VYControlHandle ItemControl(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    return GetDialogItemAsControl(dialog, item, &c) == kErrNone ? c : nullptr;
}

Rect ItemBox(DialogRef dialog, SInt16 item) {
    Rect box{};
    VYGetDialogItem(dialog, item, nullptr, &box, nullptr);
    return box;
}

Handle CopyOf(Handle h) {
    Handle copy = nullptr;
    if (h && VYrHandToHand(h, &copy) != kErrNone) copy = nullptr;
    return copy;
}

void Replace(Handle* field, Handle value) {
    if (*field != value) DisposeHandle(*field);
    *field = value;
}

// The sheet record naming this dialog's window as the parent. Its length is the in-memory record's,
// so that the sheet is recognised with a pointer-sized parent.
SCSheetInfo SheetOf(DialogRef dialog) {
    return SCSheetInfo{static_cast<int32_t>(sizeof(SCSheetInfo)), static_cast<int32_t>(kSheetSignature),
                       GetDialogWindow(dialog)};
}

void Redraw(DialogRef dialog, SInt16 item) {
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(GetDialogWindow(dialog));
    spitMovieDrawSettings(dialog, item);
    SetPort(saved);
}

// The video configuration the items use: the dialog's own, or a temporary one ('vide', else 'imag').
ComponentInstance VideoConfiguration(SpitMovieGlobals* g, bool* temporary) {
    *temporary = false;
    if (g->videoConfiguration) return g->videoConfiguration;
    ComponentInstance c = nullptr;
    if (getConfigComponent(kStandardVideoCompressionSubType, g->compressionPreferences, g->dialogVideoSettings, &c) !=
            kErrNone ||
        !c) {
        CloseComponent(c);
        c = nullptr;
        if (getConfigComponent(kStandardCompressionSubType, g->compressionPreferences, g->dialogVideoSettings, &c) !=
                kErrNone ||
            !c) {
            CloseComponent(c);
            return nullptr;
        }
    }
    *temporary = true;
    return c;
}

ComponentInstance SoundConfiguration(SpitMovieGlobals* g, bool* temporary) {
    *temporary = false;
    if (g->audioConfiguration) return g->audioConfiguration;
    ComponentInstance c = nullptr;
    const OSType subtype = g->highResolutionAudio ? kStandardAudioCompressionSubType : kStdSoundSubType;
    if (getConfigComponent(subtype, 0, g->dialogSoundSettings, &c) != kErrNone || !c) {
        CloseComponent(c);
        return nullptr;
    }
    *temporary = true;
    return c;
}

Boolean BuildEffectsList(SpitMovieGlobals* g) {
    if (g->effectsList) return true;
    const SpitEffectServices effects = EffectServices();
    if (!effects.getEffectsList) return false;
    SetThemeCursor(kThemeWatchCursor);
    VYAtomContainer list = nullptr;
    if (effects.getEffectsList(&list, 1, 1, 1) != kErrNone) list = nullptr;
    SetThemeCursor(kThemeArrowCursor);
    g->effectsList = list;
    return list != nullptr;
}

OSType EffectTypeOf(VYAtomContainer filter) {
    if (!filter) return 0;
    const VYAtom what = VYFindChildByIndex(filter, kParentAtomIsContainer, kEffectTypeAtom, 1, nullptr);
    UInt8 bytes[4] = {};
    if (!what || VYCopyAtomDataToPtr(filter, what, false, 4, bytes, nullptr) != kErrNone) return 0;
    return LoadBE32(bytes);
}

// ---- Items ----

void DoVideoSettings(DialogRef dialog, SpitMovieGlobals* g, SpitMovieDialogState* s) {
    bool temporary = false;
    ComponentInstance c = VideoConfiguration(g, &temporary);
    if (!c) return;
    PicHandle picture = spitMovieTestPicture(s);
    // Without a picture the component keeps none: a null picture is never handed over.
    if (picture) SCSetTestImagePictHandle(c, picture, nullptr, kTestImageFlags);
    SCSheetInfo sheet = SheetOf(dialog);
    SCSetInfo(c, kSCSheetInfoType, &sheet);
    if (SCRequestSequenceSettings(c) == kErrNone) {
        Handle state = nullptr;
        if (SCGetInfo(c, kSCSettingsStateType, &state) == kErrNone && state) Replace(&g->dialogVideoSettings, state);
        Redraw(dialog, kItemVideoSummary);
        s->videoCodecType = getVideoCompressionType(g, g->dialogVideoSettings);
        s->needsUpdate = 1;
    }
    // The picture goes now: the configuration stays open and must not keep its address.
    if (picture) {
        SCSetTestImagePictHandle(c, nullptr, nullptr, 0);
        KillPicture(picture);
    }
    SCSheetInfo none{};
    SCSetInfo(c, kSCSheetInfoType, &none);
    if (temporary) CloseComponent(c);
}

// Returns false for the early exit that does not store the state back.
bool DoVideoFilter(DialogRef dialog, SpitMovieGlobals* g, SpitMovieDialogState* s) {
    const SpitEffectServices effects = EffectServices();
    if (!g->dialogVideoFilter && VYNewAtomContainer(&g->dialogVideoFilter) != kErrNone) {
        g->dialogVideoFilter = nullptr;
        return false;
    }
    if (!BuildEffectsList(g) || !effects.createParameterDialog || !effects.doAction) {
        Redraw(dialog, kItemVideoSummary);
        return true;
    }
    void* parameterDialog = nullptr;
    if (effects.createParameterDialog(g->effectsList, g->dialogVideoFilter, kEffectDialogFlags,
                                              &parameterDialog) != kErrNone) {
        Redraw(dialog, kItemVideoSummary);
        return true;
    }
    PicHandle picture = spitMovieTestPicture(s);
    if (picture) {
        struct {
            SInt32 index;
            PicHandle picture;
        } preview{1, picture};
        effects.doAction(parameterDialog, kEffectActionSetPreviewPicture, &preview);
    }
    Str255 title{};
    if (GetComponentIndString(g->self, title, kSpitMovieDialogStrings, 1) == kErrNone)
        effects.doAction(parameterDialog, kEffectActionSetTitle, title);
    if (g->effectOptions) effects.doAction(parameterDialog, kEffectActionSetOptions, g->effectOptions);
    struct {
        UInt32 length;
        OSType signature;
        WindowRef parent;
        void* eventTarget;
    } sheet{16, kSheetSignature, GetDialogWindow(dialog), GetDialogWindow(dialog)};
    effects.doAction(parameterDialog, kEffectActionRunAsSheet, &sheet);
    if (!g->effectOptions && VYNewAtomContainer(&g->effectOptions) != kErrNone) g->effectOptions = nullptr;
    if (g->effectOptions) effects.doAction(parameterDialog, kEffectActionGetOptions, &g->effectOptions);
    if (effects.dismiss) effects.dismiss(parameterDialog);
    if (picture) KillPicture(picture);
    Redraw(dialog, kItemVideoSummary);
    return true;
}

// The source's channel count through a movie audio extraction.
VYStatus SourceChannelCount(const SpitMovieDialogState* s, UInt32* channels) {
    MovieAudioExtractionRef x = nullptr;
    if (VYStatus err = MovieAudioExtractionBegin(s->sourceMovie, 0, &x)) return err;
    VYStatus err = kErrNone;
    if (s->sourceTrack) {
        Track track = s->sourceTrack;
        err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie,
                                              kMovieAudioExtractionPropertyOneTrack, sizeof track, &track);
    }
    if (!err) {
        Boolean discrete = true;
        err = MovieAudioExtractionSetProperty(x, kMovieAudioExtractionClassMovie,
                                              kMovieAudioExtractionPropertyDiscrete, sizeof discrete, &discrete);
    }
    AudioStreamBasicDescription format{};
    if (!err)
        err = MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio, kMovieAudioExtractionPropertyFormat,
                                              sizeof format, &format, nullptr);
    MovieAudioExtractionEnd(x);
    if (!err) *channels = format.mChannelsPerFrame;
    return err;
}

// Returns false for the early exit that does not store the state back.
bool DoSoundSettings(DialogRef dialog, SpitMovieGlobals* g, SpitMovieDialogState* s) {
    SCSheetInfo sheet = SheetOf(dialog);
    if (!g->highResolutionAudio) {
        bool temporary = false;
        ComponentInstance c = SoundConfiguration(g, &temporary);
        if (!c) return true;
        SCSetInfo(c, kSCSheetInfoType, &sheet);
        if (SCRequestImageSettings(c) == kErrNone) {
            Handle state = nullptr;
            if (SCGetInfo(c, kSCSettingsStateType, &state) == kErrNone && state)
                Replace(&g->dialogSoundSettings, state);
            Redraw(dialog, kItemSoundSummary);
        }
        SCSheetInfo none{};
        SCSetInfo(c, kSCSheetInfoType, &none);
        if (temporary) CloseComponent(c);
        return true;
    }

    Boolean offerEight = false;
    offerEight = VYDebugKeysGetBoolean(nullptr, "OfferEightChannelLayouts", true, kOfferEightChannelLookup);
    const UInt32* list = offerEight ? kGenerousTagList : kLimitedTagList;
    const size_t count = offerEight ? kGenerousTagCount : kLimitedTagCount;
    bool temporary = false;
    ComponentInstance c = SoundConfiguration(g, &temporary);
    if (!c) return true;
    auto closeTemporary = [&] {
        if (temporary) CloseComponent(c);
    };
    auto* tags = reinterpret_cast<UInt32*>(NewPtr(static_cast<Size>(count * sizeof(UInt32))));
    if (!tags) {
        closeTemporary();
        return false;
    }
    std::memcpy(tags, list, count * sizeof(UInt32));
    if (s->sourceMovie) {
        UInt32 channels = 0;
        if (SourceChannelCount(s, &channels) != kErrNone) {
            DisposePtr(reinterpret_cast<Ptr>(tags));
            closeTemporary();
            return false;
        }
        tags[0] |= channels & 0xFFFF;
    }
    const SInt32 layoutPreference = kChannelLayoutPreference;
    Movie movie = s->sourceMovie;
    Track track = s->sourceTrack;
    VYSetComponentProperty(c, kStdAudioClass, FourCC("crl#"), static_cast<ByteCount>(count * sizeof(UInt32)), tags);
    VYSetComponentProperty(c, kStdAudioClass, FourCC("chlp"), sizeof layoutPreference, &layoutPreference);
    VYSetComponentProperty(c, kStdAudioClass, FourCC("prmv"), sizeof movie, &movie);
    VYSetComponentProperty(c, kStdAudioClass, FourCC("prtk"), sizeof track, &track);
    DisposePtr(reinterpret_cast<Ptr>(tags));
    SCSetInfo(c, kSCSheetInfoType, &sheet);
    if (SCRequestImageSettings(c) == kErrNone) {
        Handle state = nullptr;
        if (VYGetComponentProperty(c, kStdAudioClass, kSCSettingsStateType, sizeof state, &state, nullptr) ==
                kErrNone &&
            state)
            Replace(&g->dialogSoundSettings, state);
        Redraw(dialog, kItemSoundSummary);
    }
    SCSheetInfo none{};
    SCSetInfo(c, kSCSheetInfoType, &none);
    closeTemporary();
    return true;
}

void DoHinterSettings(DialogRef dialog, SpitMovieGlobals* g, SpitMovieDialogState* s) {
    if (!g->hinterComponent) return;
    ComponentInstance hinter = OpenComponent(g->hinterComponent);
    if (!hinter) return;
    if (!s->hinterSettings && VYNewAtomContainer(&s->hinterSettings) != kErrNone) s->hinterSettings = nullptr;
    if (s->hinterSettings) {
        VYInsertChild(s->hinterSettings, kParentAtomIsContainer, kHinterConfigAtom, 1, 0, 0, nullptr, nullptr);
        const SCSheetInfo sheet = SheetOf(dialog);
        VYInsertChild(s->hinterSettings, kParentAtomIsContainer, kSCSheetInfoType, 1, 0, sizeof sheet, &sheet,
                      nullptr);
        MovieExportSetSettingsFromAtomContainer(hinter, s->hinterSettings);
    }
    Boolean cancelled = false;
    const VYStatus err = MovieExportDoUserDialog(hinter, nullptr, nullptr, 0, 0, &cancelled);
    if (err == kErrUserCanceled) cancelled = true;
    if (!cancelled) {
        VYAtomContainer settings = nullptr;
        if (MovieExportGetSettingsAsAtomContainer(hinter, &settings) == kErrNone && settings) {
            VYDisposeAtomContainer(s->hinterSettings);
            s->hinterSettings = settings;
        }
    }
    CloseComponent(hinter);
}

void WriteBack(SpitMovieGlobals* g, SpitMovieDialogState* s) {
    if (g->dialogVideoFilter && EffectTypeOf(g->dialogVideoFilter) == 0) {
        VYDisposeAtomContainer(g->dialogVideoFilter);
        g->dialogVideoFilter = nullptr;
    }
    g->settingsConfirmed = 1;
    g->exportVideo = g->dialogExportVideo;
    g->exportSound = g->dialogExportSound;
    g->allowTranscode = s->allowTranscode;
    Replace(&g->videoSettings, g->dialogVideoSettings);
    Replace(&g->soundSettings, g->dialogSoundSettings);
    Replace(&g->videoFilter, g->dialogVideoFilter);
    g->dialogVideoSettings = g->dialogSoundSettings = g->dialogVideoFilter = nullptr;
    g->saveForInternet = s->saveForInternet;
    g->internetFormat = s->internetFormat;
    Replace(&g->hinterSettings, s->hinterSettings);
    s->hinterSettings = nullptr;
}

}  // namespace

void SpitMovieSetEffectServices(const SpitEffectServices* services) {
    std::lock_guard<std::mutex> hold(gEffectServicesLock);
    gEffectServicesInstalled = services ? *services : SpitEffectServices{};
}

// ---- Item utilities ----

void SetDlgItemEnable(DialogRef dialog, SInt16 item, Boolean enable) {
    if (!dialog || item < 1 || item > CountDITL(dialog)) return;
    uint8_t kind = 0;
    Rect box{};
    if (VYGetDialogItem(dialog, item, &kind, &box, nullptr) != kErrNone) return;
    const uint8_t base = kind & ~kDialogItemDisabled;
    if (base == kDialogItemUser) {
        VYSetDialogItem(dialog, item, enable ? base : static_cast<uint8_t>(base | kDialogItemDisabled), &box);
    } else if ((base >= kDialogItemButton && base <= kDialogItemPopUp) || base == kDialogItemEditText) {
        if (VYControlHandle c = ItemControl(dialog, item)) HiliteControl(c, enable ? 0 : kInactive);
    }
}

void GetDlgItemString(DialogRef dialog, SInt16 item, Str255 string) {
    if (!dialog || !string || item < 1 || item > CountDITL(dialog)) return;
    uint8_t kind = 0;
    if (VYGetDialogItem(dialog, item, &kind, nullptr, nullptr) != kErrNone) return;
    const uint8_t base = kind & ~kDialogItemDisabled;
    if (base >= kDialogItemButton && base <= kDialogItemPopUp) {
        if (VYControlHandle c = ItemControl(dialog, item)) GetControlTitle(c, string);
    } else if (base == kDialogItemStaticText || base == kDialogItemEditText) {
        VYGetDialogItemText(dialog, item, string);
    }
}

void SetDlgItemString(DialogRef dialog, SInt16 item, ConstStringPtr string) {
    if (!dialog || !string || item < 1 || item > CountDITL(dialog)) return;
    uint8_t kind = 0;
    if (VYGetDialogItem(dialog, item, &kind, nullptr, nullptr) != kErrNone) return;
    const uint8_t base = kind & ~kDialogItemDisabled;
    if (base >= kDialogItemButton && base <= kDialogItemPopUp) {
        if (VYControlHandle c = ItemControl(dialog, item)) SetControlTitle(c, string);
    } else if (base == kDialogItemStaticText || base == kDialogItemEditText) {
        VYSetDialogItemText(dialog, item, string);
    }
}

PicHandle spitMovieTestPicture(const SpitMovieDialogState* s) {
    if (!s || !s->sourceMovie) return nullptr;
    const TimeValue now = GetMovieTime(s->sourceMovie, nullptr);
    return s->sourceTrack ? GetTrackPict(s->sourceTrack, now) : GetMoviePict(s->sourceMovie, now);
}

// ---- Controls ----

void updateSpitMovieDialogControls(DialogRef dialog, SpitMovieGlobals* g) {
    SpitMovieDialogState* s = StateOf(g);
    if (!dialog || !s) return;
    const bool videoOn = s->videoAvailable && g->dialogExportVideo;
    const bool soundOn = s->soundAvailable && g->dialogExportSound;
    auto set = [](VYControlHandle c, SInt16 value) {
        if (c) SetControlValue(c, value);
    };
    set(s->exportVideoControl, g->dialogExportVideo ? 1 : 0);
    set(s->exportSoundControl, g->dialogExportSound ? 1 : 0);
    set(s->saveForInternetControl, s->saveForInternet ? 1 : 0);
    set(s->internetFormatControl, s->internetFormat);
    set(s->allowTranscodeControl, s->allowTranscode ? 1 : 0);
    SetDlgItemEnable(dialog, kItemExportVideo, s->videoAvailable);
    SetDlgItemEnable(dialog, kItemExportSound, s->soundAvailable);
    SetDlgItemEnable(dialog, kItemVideoSettings, videoOn);
    SetDlgItemEnable(dialog, kItemVideoFilter, videoOn);
    SetDlgItemEnable(dialog, kItemVideoSize, videoOn);
    SetDlgItemEnable(dialog, kItemSoundSettings, soundOn);
    SetDlgItemEnable(dialog, kItemOK, g->dialogExportVideo || g->dialogExportSound);
    SetDlgItemEnable(dialog, kItemSaveForInternet, true);
    SetDlgItemEnable(dialog, kItemInternetFormat, s->saveForInternet);
    bool transcoder = false;
    if (videoOn && s->videoCodecType != 0) {
        const ComponentDescription looking{kImageTranscoderType, s->videoCodecType, 0, 0, 0};
        transcoder = FindNextComponent(nullptr, &looking) != nullptr;
    }
    SetDlgItemEnable(dialog, kItemAllowTranscode, transcoder);
    SetDlgItemEnable(dialog, kItemHinterSettings,
                     s->saveForInternet && s->internetFormat == 3 && g->hinterComponent != nullptr);
    WindowRef window = GetDialogWindow(dialog);
    if (!VYIsWindowVisible(window)) ShowWindow(window);
}

// ---- Drawing ----

void spitMovieDrawSettings(DialogRef dialog, SInt16 item) {
    SpitMovieGlobals* g = GlobalsOf(dialog);
    if (!g || (item != kItemVideoSummary && item != kItemSoundSummary)) return;
    const bool video = item == kItemVideoSummary;
    bool temporary = false;
    ComponentInstance c = video ? VideoConfiguration(g, &temporary) : SoundConfiguration(g, &temporary);
    if (!c) return;
    BKStringRef ready = nullptr;
    if (!video && g->highResolutionAudio && SCCopySettingsAsBKString(c, &ready) != kErrNone) ready = nullptr;
    Handle text = nullptr;
    if (SCGetSettingsAsText(c, &text) != kErrNone) text = nullptr;
    if (temporary) CloseComponent(c);
    std::string summary;
    if (ready) {
        char buffer[1024] = {};
        if (BKStringGetCString(ready, buffer, sizeof buffer, kBKStringEncodingUTF8)) summary = buffer;
        BKRelease(ready);
    } else if (text) {
        summary.assign(*text, static_cast<size_t>(GetHandleSize(text)));
    }
    DisposeHandle(text);

    if (video && g->dialogVideoFilter && g->effectsList) {
        const SpitEffectServices effects = EffectServices();
        const OSType effect = EffectTypeOf(g->dialogVideoFilter);
        const SInt16 count = VYCountChildrenOfType(g->effectsList, kParentAtomIsContainer, kEffectsListTypeAtom);
        for (SInt16 k = 1; effect != 0 && k <= count; ++k) {
            VYAtomID id = 0;
            const VYAtom type = VYFindChildByIndex(g->effectsList, kParentAtomIsContainer, kEffectsListTypeAtom, k, &id);
            UInt8 bytes[4] = {};
            if (!type || VYCopyAtomDataToPtr(g->effectsList, type, false, 4, bytes, nullptr) != kErrNone ||
                LoadBE32(bytes) != effect)
                continue;
            Str255 label{};
            std::string appended;
            if (GetComponentIndString(g->self, label, kSpitMovieDialogStrings, 2) == kErrNone)
                appended.assign(reinterpret_cast<const char*>(label + 1), label[0]);
            std::string name;
            if (const VYAtom n = VYFindChildByID(g->effectsList, kParentAtomIsContainer, kEffectsListNameAtom, id, nullptr)) {
                int32_t size = 0;
                Ptr data = nullptr;
                if (VYGetAtomDataPtr(g->effectsList, n, &size, &data) == kErrNone && data && size > 0)
                    name.assign(data, static_cast<size_t>(std::min<int32_t>(size, 255)));
            }
            summary += "\r" + appended;
            if ((!name.empty() || !appended.empty()) && effects.doAction) {
                Handle copy = CopyOf(g->dialogVideoFilter);
                Handle filterText = nullptr;
                if (copy && effects.doAction(nullptr, kEffectActionCompact, &copy) == kErrNone) {
                    struct {
                        VYAtomContainer parameters;
                        Handle* text;
                    } asText{copy, &filterText};
                    effects.doAction(nullptr, kEffectActionAsText, &asText);
                }
                if (filterText) summary.append(*filterText, static_cast<size_t>(GetHandleSize(filterText)));
                DisposeHandle(filterText);
                DisposeHandle(copy);
            }
            break;
        }
    }

    const Boolean on = video ? g->dialogExportVideo : g->dialogExportSound;
    Rect box = ItemBox(dialog, item);
    EraseRect(&box);
    if (g->appearanceAvailable) VYFrameGrayRect(&box);
    else FrameRect(&box);
    Rect inner{static_cast<SInt16>(box.top + 2), static_cast<SInt16>(box.left + 3), static_cast<SInt16>(box.bottom - 2),
               static_cast<SInt16>(box.right - 3)};
    CGrafPtr port = nullptr;
    GetPort(&port);
    const SInt16 font = GetPortTextFont(port), size = GetPortTextSize(port), mode = GetPortTextMode(port);
    TextFont(kApplicationFont);
    TextSize(kSummaryTextSize);
    TextMode(on ? kTextModeOr : kTextModeDimmed);
    Str255 line{};
    for (char& ch : summary)
        if (ch == '\n') ch = '\r';
    line[0] = static_cast<UInt8>(std::min<size_t>(summary.size(), 255));
    std::memcpy(line + 1, summary.data(), line[0]);
    EraseRect(&inner);
    VYDrawThemeTextBox(line, kApplicationFont, 1, true, &inner, 0, !on);
    TextFont(font);
    TextSize(size);
    TextMode(mode);
    ValidWindowRect(GetDialogWindow(dialog), &box);
}

void spitMovieDrawBox(DialogRef dialog, SInt16 item) {
    const SInt16 title = item == kItemVideoBox ? kItemExportVideo
                         : item == kItemSoundBox ? kItemExportSound
                         : item == kItemInternetBox ? kItemSaveForInternet
                                                    : 0;
    if (!dialog || title == 0) return;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    CGrafPtr port = GetWindowPort(GetDialogWindow(dialog));
    SetPort(port);
    Rect bounds{};
    GetPortBounds(port, &bounds);
    RgnHandle clip = NewRgn(), titleRgn = NewRgn(), savedClip = NewRgn();
    if (clip && titleRgn && savedClip) {
        GetPortClipRegion(port, savedClip);
        RectRgn(clip, &bounds);
        const Rect titleBox = ItemBox(dialog, title);
        RectRgn(titleRgn, &titleBox);
        DiffRgn(clip, titleRgn, clip);
        SetPortClipRegion(port, clip);
        const Rect box = ItemBox(dialog, item);
        VYFrameGrayRect(&box);
        ClipRect(&bounds);
    }
    DisposeRgn(clip);
    DisposeRgn(titleRgn);
    DisposeRgn(savedClip);
    SetPort(saved);
}

// ---- Items and events ----

void spitMovieProcessItemHit(DialogRef dialog, SInt16 item) {
    SpitMovieGlobals* g = GlobalsOf(dialog);
    SpitMovieDialogState* live = StateOf(g);
    if (!live) return;
    SpitMovieDialogState s = *live;
    if (s.needsUpdate) {
        *live = s;
        updateSpitMovieDialogControls(dialog, g);
        s.needsUpdate = 0;
    }
    switch (item) {
        case kItemOK:
            s.done = 1;
            break;
        case kItemCancel:
            s.done = 1;
            s.cancelled = 1;
            break;
        case kItemExportVideo:
            g->dialogExportVideo = !g->dialogExportVideo;
            s.needsUpdate = 1;
            Redraw(dialog, kItemVideoSummary);
            break;
        case kItemExportSound:
            g->dialogExportSound = !g->dialogExportSound;
            s.needsUpdate = 1;
            Redraw(dialog, kItemSoundSummary);
            break;
        case kItemAllowTranscode:
            s.allowTranscode = !s.allowTranscode;
            s.needsUpdate = 1;
            break;
        case kItemSaveForInternet:
            s.saveForInternet = !s.saveForInternet;
            s.needsUpdate = 1;
            break;
        case kItemInternetFormat:
            if (s.internetFormatControl) s.internetFormat = GetControlValue(s.internetFormatControl);
            s.needsUpdate = 1;
            break;
        case kItemVideoSettings:
            DoVideoSettings(dialog, g, &s);
            break;
        case kItemVideoFilter:
            if (!DoVideoFilter(dialog, g, &s)) return;
            break;
        case kItemVideoSize: {
            const VYStatus err = spitMovieDoSizeSettingsDialog(g);
            if (err == kErrNone || err == kErrUserCanceled) {
                s.needsUpdate = 1;
                Redraw(dialog, kItemVideoSummary);
            }
            break;
        }
        case kItemSoundSettings:
            if (!DoSoundSettings(dialog, g, &s)) return;
            break;
        case kItemHinterSettings:
            DoHinterSettings(dialog, g, &s);
            break;
        default:
            break;
    }
    *live = s;
}

void SpitMovieDialogEventProc(void*, EventRecord* event, SInt32* result, void* refCon) {
    auto dialog = static_cast<DialogRef>(refCon);
    SpitMovieGlobals* g = GlobalsOf(dialog);
    SpitMovieDialogState* s = StateOf(g);
    if (!event || !s) return;
    SInt16 itemHit = 0;
    bool handled = VYStdDialogFilterProc(dialog, event, &itemHit, 0) != 0;
    if (event->what == kActivateEvt) updateSpitMovieDialogControls(dialog, g);
    if (!handled && event->what == kKeyDown && (event->modifiers & kCommandKey)) {
        const char ch = static_cast<char>(event->message & 0xFF);
        struct {
            char key;
            SInt16 item;
        } const keys[] = {{'f', kItemVideoFilter}, {'s', kItemExportSound}, {'v', kItemExportVideo}};
        for (const auto& k : keys) {
            if (ch != k.key && ch != k.key - 'a' + 'A') continue;
            VYControlHandle c = ItemControl(dialog, k.item);
            if (c && IsControlActive(c)) itemHit = k.item;
            handled = true;
            break;
        }
    }
    if (!handled && event->what != kNullEvent && IsDialogEvent(event)) {
        DialogRef which = nullptr;
        if (!DialogSelect(event, &which, &itemHit) || which != dialog || itemHit < 0) itemHit = 0;
    }
    spitMovieProcessItemHit(dialog, itemHit);
    if (StateOf(g) && StateOf(g)->needsUpdate) spitMovieProcessItemHit(dialog, 0);
    if (s->done && result) *result = s->cancelled ? 2 : 1;
}

// ---- The run ----

VYStatus SpitMovieDoUserDialog(SpitMovieGlobals* g, Movie theMovie, Track onlyThisTrack, TimeValue, TimeValue,
                               Boolean* canceled) {
    if (!canceled) return kErrParam;
    const SInt16 savedResFile = CurResFile();
    *canceled = 0;
    if (!VYUserInterfaceAllowed()) {
        *canceled = 1;
        return kErrDialogsNotAllowed;
    }
    if (g->dialogState) return kErrParam;  // one dialog at a time per instance
    auto* s = new (std::nothrow) SpitMovieDialogState{};
    if (!s) return kErrMemFull;
    g->dialogState = s;

    // Sound working copy.
    if (g->audioConfiguration) CloseComponent(g->audioConfiguration);
    g->audioConfiguration = nullptr;
    DisposeHandle(g->dialogSoundSettings);
    g->dialogSoundSettings = nullptr;
    ComponentInstance audio = nullptr;
    if (g->highResolutionAudio &&
        getConfigComponent(kStandardAudioCompressionSubType, 0, g->soundSettings, &audio) == kErrNone && audio) {
        if (theMovie) configureStdAudioWithSourceMovie(theMovie, onlyThisTrack, nullptr, audio);
        Handle state = nullptr;
        // A configuration that cannot give its state back leaves the stored settings as the working copy.
        if (VYGetComponentProperty(audio, kStdAudioClass, kSCSettingsStateType, sizeof state, &state, nullptr) ==
                kErrNone &&
            state)
            g->dialogSoundSettings = state;
        else
            g->dialogSoundSettings = CopyOf(g->soundSettings);
        g->audioConfiguration = audio;
    } else {
        CloseComponent(audio);
        g->dialogSoundSettings = CopyOf(g->soundSettings);
    }

    // Video working copy.
    if (g->videoConfiguration) CloseComponent(g->videoConfiguration);
    g->videoConfiguration = nullptr;
    DisposeHandle(g->dialogVideoSettings);
    g->dialogVideoSettings = nullptr;
    setSourceMovieVideoSettings(g, theMovie, onlyThisTrack);
    ComponentInstance video = nullptr;
    if (getConfigComponent(g, kStandardVideoCompressionSubType, g->compressionPreferences, g->videoSettings, &video) ==
            kErrNone &&
        video) {
        if (g->videoSettings) {
            Handle state = nullptr;
            if (SCGetInfo(video, kSCSettingsStateType, &state) == kErrNone && state) g->dialogVideoSettings = state;
            else g->dialogVideoSettings = CopyOf(g->videoSettings);
        }
        g->videoConfiguration = video;
    } else {
        CloseComponent(video);
        g->dialogVideoSettings = CopyOf(g->videoSettings);
    }

    DisposeHandle(g->dialogVideoFilter);
    g->dialogVideoFilter = CopyOf(g->videoFilter);
    s->hinterSettings = CopyOf(g->hinterSettings);
    s->saveForInternet = g->saveForInternet ? 1 : 0;
    s->internetFormat = g->internetFormat;
    s->allowTranscode = g->allowTranscode ? 1 : 0;
    g->dialogExportVideo = g->exportVideo;
    g->dialogExportSound = g->exportSound;
    s->done = 0;
    s->cancelled = 0;
    s->needsUpdate = 1;
    s->sourceMovie = theMovie;
    s->sourceTrack = onlyThisTrack;

    VYStatus result = kErrNone;
    DialogRef dialog = nullptr;
    VYMenuHandle internetMenu = nullptr;
    SInt16 ownResFile = kResFileNotOpened;
    const SInt16 sharedResFile = VYStartUsingSharedResourceFile(&result);
    if (sharedResFile == kResFileNotOpened) {
        if (result == kErrNone) result = kErrResNotFound;
    } else if ((ownResFile = OpenComponentResFile(g->self)) == kResFileNotOpened) {
        result = kErrResNotFound;
    } else {
        dialog = VYGetNewDialog(kSpitMovieDialogID, nullptr, kFirstWindowOfClass, kDialogWindowKind);
        if (!dialog || CountDITL(dialog) < kSpitMovieDialogItemCount) result = kErrResNotFound;
    }

    if (result == kErrNone) {
        WindowRef window = GetDialogWindow(dialog);
        SetWRefCon(window, reinterpret_cast<RefConType>(g));
        SetPortWindowPort(window);
        s->exportVideoControl = ItemControl(dialog, kItemExportVideo);
        s->exportSoundControl = ItemControl(dialog, kItemExportSound);
        s->videoSettingsControl = ItemControl(dialog, kItemVideoSettings);
        s->soundSettingsControl = ItemControl(dialog, kItemSoundSettings);
        s->okControl = ItemControl(dialog, kItemOK);
        s->videoFilterControl = ItemControl(dialog, kItemVideoFilter);
        s->videoSizeControl = ItemControl(dialog, kItemVideoSize);
        s->saveForInternetControl = ItemControl(dialog, kItemSaveForInternet);
        s->internetFormatControl = ItemControl(dialog, kItemInternetFormat);
        s->allowTranscodeControl = ItemControl(dialog, kItemAllowTranscode);
        s->hinterSettingsControl = ItemControl(dialog, kItemHinterSettings);
        VYSetDialogItemUserProc(dialog, kItemVideoSummary, spitMovieDrawSettings);
        VYSetDialogItemUserProc(dialog, kItemSoundSummary, spitMovieDrawSettings);
        for (SInt16 box : {kItemVideoBox, kItemSoundBox, kItemInternetBox})
            VYSetDialogItemUserProc(dialog, box, spitMovieDrawBox);

        internetMenu = GetMenu(kSpitMovieInternetMenuID);
        if (internetMenu && !g->hinterComponent) {
            DeleteMenuItem(internetMenu, 3);
            s->internetFormat = 1;
        }
        if (s->internetFormat < 1 || s->internetFormat > (internetMenu ? CountMenuItems(internetMenu) : 3))
            s->internetFormat = 1;
        if (s->internetFormatControl && internetMenu) {
            SetControlPopupMenuHandle(s->internetFormatControl, internetMenu);
            SetControlPopupMenuID(s->internetFormatControl, kSpitMovieInternetMenuID);
        }

        if (g->appearanceAvailable) {
            for (SInt16 item : {kItemSaveForInternet, kItemExportVideo, kItemExportSound}) {
                VYControlHandle c = ItemControl(dialog, item);
                UInt32 features = 0;
                if (!c || GetControlFeatures(c, &features) != kErrNone || !(features & kControlSupportsCalcBestRect))
                    continue;
                uint8_t kind = 0;
                Rect box{};
                VYGetDialogItem(dialog, item, &kind, &box, nullptr);
                Rect best = box;
                if (SendControlMessage(c, kControlMsgCalcBestRect, &best)) VYSetDialogItem(dialog, item, kind, &best);
            }
        }

        if (theMovie) {
            Boolean videoAvailable = true, soundAvailable = true;
            updateTempEnableVideoAndSound(theMovie, onlyThisTrack, &videoAvailable, &soundAvailable);
            s->videoAvailable = videoAvailable ? 1 : 0;
            s->soundAvailable = soundAvailable ? 1 : 0;
        } else {
            s->videoAvailable = s->soundAvailable = 1;
        }
        if (!s->videoAvailable) g->dialogExportVideo = false;
        if (!s->soundAvailable) g->dialogExportSound = false;
        s->videoCodecType = getVideoCompressionType(g, g->dialogVideoSettings);
        if (g->dialogVideoFilter) BuildEffectsList(g);

        spitMovieProcessItemHit(dialog, 0);
        VYInstallDialogEventHandlers(dialog, SpitMovieDialogEventProc, dialog, 0);
        RunAppModalLoopForWindow(window);
        // A loop that ran out of events ended as Cancel without the procedure having seen it.
        const bool confirmed = s->done && !s->cancelled;
        *canceled = confirmed ? 0 : 1;
        if (confirmed) WriteBack(g, s);
    }

    DisposeHandle(g->dialogVideoSettings);
    DisposeHandle(g->dialogSoundSettings);
    DisposeHandle(g->dialogVideoFilter);
    g->dialogVideoSettings = g->dialogSoundSettings = g->dialogVideoFilter = nullptr;
    VYDisposeAtomContainer(s->hinterSettings);
    g->dialogState = nullptr;
    delete s;
    if (dialog) {
        if (VYControlHandle c = ItemControl(dialog, kItemInternetFormat))
            SetControlPopupMenuHandle(c, nullptr);
        VYCloseDialog(dialog);
    }
    DisposeMenu(internetMenu);
    if (ownResFile != kResFileNotOpened) CloseComponentResFile(ownResFile);
    if (sharedResFile != kResFileNotOpened) VYStopUsingSharedResourceFile(sharedResFile);
    UseResFile(savedResFile);
    if (g->audioConfiguration) CloseComponent(g->audioConfiguration);
    if (g->videoConfiguration) CloseComponent(g->videoConfiguration);
    g->audioConfiguration = g->videoConfiguration = nullptr;
    return result;
}

}  // namespace spit
