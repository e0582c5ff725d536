// The classic-sound movie exporter's settings dialog (MovieExportDoUserDialog, dialog -19177): whether
// video and sound are exported, their standard compression settings (the components' dialogs run as
// sheets on this one), the video filter, the output size, 'trnc', fast start with its save type and
// the hint exporter's options. It works on copies of the exporter's settings and writes them back on
// OK only.
//
// The dialog resources, the item utilities and the size dialog (item 5) are the standard movie
// exporter's: the size dialog runs over a stand-in of the standard exporter's record that holds
// this exporter's open video compression component and working video settings.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "export/classicsound/classic_movie_internal.h"
#include "export/spit/spit_dialog.h"
#include "export/spit/spit_movie_internal.h"
#include "export/utils/export_utils.h"
#include "export/utils/track_surveys.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/status.h"
#include "host/dialogs/controls.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/modal.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/interfaces/stdcompression_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_pict.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/text/port_text.h"

namespace classicmovie {

namespace {

using namespace spit;  // the dialog's items and the shared item routines

constexpr SInt16 kDialogWindowKind = 23;
// The host answers -2098 for user interface refused on this thread.
constexpr VYStatus kErrDialogsNotAllowed = kErrExpressionKind;
constexpr OSType kSheetSignature = FourCC("frtk");
constexpr OSType kImageTranscoderType = FourCC("imtc");
constexpr OSType kEffectTypeAtom = FourCC("what");
constexpr OSType kEffectsListTypeAtom = FourCC("type");
constexpr OSType kEffectsListNameAtom = FourCC("name");
constexpr OSType kHintConfigAtom = FourCC("fcon");
constexpr SInt32 kTestImageFlags = 7;
constexpr UInt16 kCommandKey = 0x0100;
constexpr SInt16 kApplicationFont = 1;
constexpr SInt16 kSummaryTextSize = 9;
constexpr SInt16 kTextModeOr = 1;
constexpr SInt16 kTextModeDimmed = 0x31;

// Parameter dialog actions.
constexpr SInt32 kEffectActionSetPreviewPicture = 6;
constexpr SInt32 kEffectActionSetTitle = 8;
constexpr SInt32 kEffectActionSetOptions = 14;
constexpr SInt32 kEffectActionGetOptions = 15;
constexpr SInt32 kEffectActionCompact = 18;
constexpr SInt32 kEffectActionRunAsSheet = 36;
constexpr SInt32 kEffectActionAsText = 39;
constexpr UInt32 kEffectDialogFlags = 0x20;

// Installed once by the effects (or a test) and read by the dialog on its thread: copied under the lock.
std::mutex gEffectServicesLock;
SpitEffectServices gEffectServicesInstalled{};

SpitEffectServices EffectServices() {
    std::lock_guard<std::mutex> hold(gEffectServicesLock);
    return gEffectServicesInstalled;
}

SpitMovieSoundMgrInstance* InstanceOf(DialogRef dialog) {
    return dialog ? reinterpret_cast<SpitMovieSoundMgrInstance*>(GetWRefCon(GetDialogWindow(dialog))) : nullptr;
}

SpitMovieSoundMgrDialogContext* ContextOf(SpitMovieSoundMgrInstance* g) {
    return g ? static_cast<SpitMovieSoundMgrDialogContext*>(g->dialogContext) : nullptr;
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

// The sheet record naming this dialog's window as the parent (the in-memory record's length, so that
// the sheet is recognised with a pointer-sized parent).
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

// The video compression component the items use: the dialog's own, or one configured for the call
// ('vide', else 'imag').
ComponentInstance VideoComponent(SpitMovieSoundMgrInstance* g, bool* temporary) {
    *temporary = false;
    if (g->videoComponent) return g->videoComponent;
    ComponentInstance c = nullptr;
    if (getConfigComponent(g, kStandardVideoCompressionSubType, g->compressionPreferences, g->dialogVideoSettings,
                           &c) != kErrNone ||
        !c) {
        CloseComponent(c);
        c = nullptr;
        if (getConfigComponent(g, kStandardCompressionSubType, g->compressionPreferences, g->dialogVideoSettings,
                               &c) != kErrNone ||
            !c) {
            CloseComponent(c);
            return nullptr;
        }
    }
    *temporary = true;
    return c;
}

ComponentInstance SoundComponent(SpitMovieSoundMgrInstance* g) {
    ComponentInstance c = nullptr;
    if (getConfigComponent(g, kStdSoundSubType, 0, g->dialogSoundSettings, &c) != kErrNone || !c) {
        CloseComponent(c);
        return nullptr;
    }
    return c;
}

Boolean FetchEffectsList(SpitMovieSoundMgrInstance* g) {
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

// The test picture of items 3 and 4: the track's picture (or the movie's) at the movie's current time.
PicHandle TestPicture(const SpitMovieSoundMgrDialogContext* s) {
    if (!s || !s->movie) return nullptr;
    const TimeValue now = GetMovieTime(s->movie, nullptr);
    return s->track ? GetTrackPict(s->track, now) : GetMoviePict(s->movie, now);
}

// ---- Items ----

void DoVideoSettings(DialogRef dialog, SpitMovieSoundMgrInstance* g, SpitMovieSoundMgrDialogContext* s) {
    bool temporary = false;
    ComponentInstance c = VideoComponent(g, &temporary);
    if (!c) return;
    PicHandle picture = TestPicture(s);
    if (picture) SCSetTestImagePictHandle(c, picture, nullptr, kTestImageFlags);
    SCSheetInfo sheet = SheetOf(dialog);
    SCSetInfo(c, kSCSheetInfoType, &sheet);
    if (SCRequestSequenceSettings(c) == kErrNone) {
        Handle state = nullptr;
        if (SCGetInfo(c, kSCSettingsStateType, &state) == kErrNone && state) Replace(&g->dialogVideoSettings, state);
        Redraw(dialog, kItemVideoSummary);
        s->videoCompressionType = getVideoCompressionType(g, g->dialogVideoSettings);
        s->needsUpdate = 1;
    }
    // The picture goes now: the component stays open and must not keep its address.
    if (picture) {
        SCSetTestImagePictHandle(c, nullptr, nullptr, 0);
        KillPicture(picture);
    }
    SCSheetInfo none{};
    SCSetInfo(c, kSCSheetInfoType, &none);
    if (temporary) CloseComponent(c);
}

// False for the early exit that does not write the context back.
bool DoImageFilter(DialogRef dialog, SpitMovieSoundMgrInstance* g, SpitMovieSoundMgrDialogContext* s) {
    const SpitEffectServices effects = EffectServices();
    if (!g->dialogImageFilter && VYNewAtomContainer(&g->dialogImageFilter) != kErrNone) {
        g->dialogImageFilter = nullptr;
        return false;
    }
    if (!FetchEffectsList(g) || !effects.createParameterDialog || !effects.doAction) {
        Redraw(dialog, kItemVideoSummary);
        return true;
    }
    void* parameterDialog = nullptr;
    if (effects.createParameterDialog(g->effectsList, g->dialogImageFilter, kEffectDialogFlags, &parameterDialog) !=
        kErrNone) {
        Redraw(dialog, kItemVideoSummary);
        return true;
    }
    PicHandle picture = TestPicture(s);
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
    if (g->filterDialogSettings) effects.doAction(parameterDialog, kEffectActionSetOptions, g->filterDialogSettings);
    struct {
        UInt32 length;
        OSType signature;
        WindowRef parent;
        void* eventTarget;
    } sheet{16, kSheetSignature, GetDialogWindow(dialog), GetDialogWindow(dialog)};
    effects.doAction(parameterDialog, kEffectActionRunAsSheet, &sheet);
    if (!g->filterDialogSettings && VYNewAtomContainer(&g->filterDialogSettings) != kErrNone)
        g->filterDialogSettings = nullptr;
    if (g->filterDialogSettings) effects.doAction(parameterDialog, kEffectActionGetOptions, &g->filterDialogSettings);
    if (effects.dismiss) effects.dismiss(parameterDialog);
    if (picture) KillPicture(picture);
    Redraw(dialog, kItemVideoSummary);
    return true;
}

void DoSoundSettings(DialogRef dialog, SpitMovieSoundMgrInstance* g) {
    ComponentInstance c = SoundComponent(g);
    if (!c) return;
    SCSheetInfo sheet = SheetOf(dialog);
    SCSetInfo(c, kSCSheetInfoType, &sheet);
    if (SCRequestImageSettings(c) == kErrNone) {
        Handle state = nullptr;
        if (SCGetInfo(c, kSCSettingsStateType, &state) == kErrNone && state) Replace(&g->dialogSoundSettings, state);
        Redraw(dialog, kItemSoundSummary);
    }
    CloseComponent(c);
}

// The standard exporter's size dialog over this exporter's video compression component: kErrNone
// after OK (the size taken over at once), kErrUserCanceled after Cancel, another status when it
// could not run.
VYStatus DoSizeSettings(SpitMovieSoundMgrInstance* g) {
    bool temporary = false;
    ComponentInstance c = VideoComponent(g, &temporary);
    if (!c) return kErrParam;
    SpitMovieGlobals standIn{};
    standIn.self = g->self;  // the component's own resources and strings
    standIn.compressionPreferences = g->compressionPreferences;
    standIn.videoConfiguration = c;
    standIn.dialogVideoSettings = g->dialogVideoSettings;
    const VYStatus err = spitMovieDoSizeSettingsDialog(&standIn);
    // The working copy may have been replaced by the component's settings.
    g->dialogVideoSettings = standIn.dialogVideoSettings;
    if (err == kErrNone) extractSizeSettingsFromStdVideo(g, c);
    if (temporary) CloseComponent(c);
    return err;
}

void DoHintSettings(DialogRef dialog, SpitMovieSoundMgrInstance* g, SpitMovieSoundMgrDialogContext* s) {
    if (!g->hintExporter) return;
    ComponentInstance hinter = OpenComponent(g->hintExporter);
    if (!hinter) return;
    if (!s->hintSettings && VYNewAtomContainer(&s->hintSettings) != kErrNone) s->hintSettings = nullptr;
    if (s->hintSettings) {
        VYInsertChild(s->hintSettings, kParentAtomIsContainer, kHintConfigAtom, 1, 0, 0, nullptr, nullptr);
        const SCSheetInfo sheet = SheetOf(dialog);
        VYInsertChild(s->hintSettings, kParentAtomIsContainer, kSCSheetInfoType, 1, 0, sizeof sheet, &sheet,
                      nullptr);
        MovieExportSetSettingsFromAtomContainer(hinter, s->hintSettings);
    }
    Boolean canceled = false;
    const VYStatus err = MovieExportDoUserDialog(hinter, nullptr, nullptr, 0, 0, &canceled);
    if (err == kErrUserCanceled) canceled = true;
    if (!canceled) {
        VYAtomContainer settings = nullptr;
        if (MovieExportGetSettingsAsAtomContainer(hinter, &settings) == kErrNone && settings) {
            VYDisposeAtomContainer(s->hintSettings);
            s->hintSettings = settings;
        }
    }
    CloseComponent(hinter);
}

void WriteBack(SpitMovieSoundMgrInstance* g, SpitMovieSoundMgrDialogContext* s) {
    // A filter that names no effect is no filter.
    if (g->dialogImageFilter && EffectTypeOf(g->dialogImageFilter) == 0) {
        VYDisposeAtomContainer(g->dialogImageFilter);
        g->dialogImageFilter = nullptr;
    }
    g->videoEnabled = g->dialogVideoEnabled;
    g->soundEnabled = g->dialogSoundEnabled;
    g->leaveVideoDisabled = s->leaveVideoDisabled;
    Replace(&g->videoSettings, g->dialogVideoSettings);
    Replace(&g->soundSettings, g->dialogSoundSettings);
    if (g->imageFilter != g->dialogImageFilter) VYDisposeAtomContainer(g->imageFilter);
    g->imageFilter = g->dialogImageFilter;
    g->dialogVideoSettings = g->dialogSoundSettings = nullptr;
    g->dialogImageFilter = nullptr;
    g->fastStart = s->fastStart;
    g->saveType = s->saveType;
    if (g->hintSettings != s->hintSettings) VYDisposeAtomContainer(g->hintSettings);
    g->hintSettings = s->hintSettings;
    s->hintSettings = nullptr;
}

// Steps 3 and 4 of the opening: the source's aperture mode, the default scaling mode it gives, and
// the source's size.
void TakeSourceVideo(SpitMovieSoundMgrInstance* g, Movie movie, Track track) {
    g->sourceApertureMode = movie ? MovieApertureMode(movie) : 0;
    g->defaultScalingMode = ISOUtils_GetDefaultScalingModeBasedOnApertureMode(g->sourceApertureMode);
    g->sourceWidth = g->sourceHeight = 0;
    if (track) {
        Fixed width = 0, height = 0;
        GetTrackDimensions(track, &width, &height);
        g->sourceWidth = width >> 16;
        g->sourceHeight = height >> 16;
    } else if (movie) {
        Rect box{};
        GetMovieBox(movie, &box);
        g->sourceWidth = box.right - box.left;
        g->sourceHeight = box.bottom - box.top;
    }
}

}  // namespace

void SpitMovieSoundMgrSetEffectServices(const SpitEffectServices* services) {
    std::lock_guard<std::mutex> hold(gEffectServicesLock);
    gEffectServicesInstalled = services ? *services : SpitEffectServices{};
}

OSType getVideoCompressionType(SpitMovieSoundMgrInstance* g, Handle settings) {
    ComponentInstance c = nullptr;
    if (getConfigComponent(g, kStandardVideoCompressionSubType, g->compressionPreferences, settings, &c) != kErrNone ||
        !c) {
        CloseComponent(c);
        c = nullptr;
        if (getConfigComponent(g, kStandardCompressionSubType, g->compressionPreferences, settings, &c) != kErrNone ||
            !c) {
            CloseComponent(c);
            return 0;
        }
    }
    SCSpatialSettings spatial{};
    const OSType codecType = SCGetInfo(c, kSCSpatialSettingsType, &spatial) == kErrNone ? spatial.codecType : 0;
    CloseComponent(c);
    return codecType;
}

// ---- Controls ----

void updateSpitMovieDialogControls(DialogRef dialog, SpitMovieSoundMgrInstance* g) {
    SpitMovieSoundMgrDialogContext* s = ContextOf(g);
    if (!dialog || !s) return;
    const bool videoOn = s->videoAvailable && g->dialogVideoEnabled;
    const bool soundOn = s->soundAvailable && g->dialogSoundEnabled;
    auto set = [](VYControlHandle c, SInt16 value) {
        if (c) SetControlValue(c, value);
    };
    set(s->exportVideoControl, g->dialogVideoEnabled ? 1 : 0);
    set(s->exportSoundControl, g->dialogSoundEnabled ? 1 : 0);
    set(s->fastStartControl, s->fastStart ? 1 : 0);
    set(s->saveTypeControl, s->saveType);
    set(s->transcodeControl, s->leaveVideoDisabled ? 1 : 0);
    SetDlgItemEnable(dialog, kItemExportVideo, s->videoAvailable);
    SetDlgItemEnable(dialog, kItemExportSound, s->soundAvailable);
    SetDlgItemEnable(dialog, kItemVideoSettings, videoOn);
    SetDlgItemEnable(dialog, kItemVideoFilter, videoOn);
    SetDlgItemEnable(dialog, kItemVideoSize, videoOn);
    SetDlgItemEnable(dialog, kItemSoundSettings, soundOn);
    SetDlgItemEnable(dialog, kItemOK, g->dialogVideoEnabled || g->dialogSoundEnabled);
    SetDlgItemEnable(dialog, kItemSaveForInternet, true);
    SetDlgItemEnable(dialog, kItemInternetFormat, s->fastStart);
    bool transcoder = false;
    if (videoOn && s->videoCompressionType != 0) {
        const ComponentDescription looking{kImageTranscoderType, s->videoCompressionType, 0, 0, 0};
        transcoder = FindNextComponent(nullptr, &looking) != nullptr;
    }
    SetDlgItemEnable(dialog, kItemAllowTranscode, transcoder);
    SetDlgItemEnable(dialog, kItemHinterSettings, s->fastStart && s->saveType == 3 && g->hintExporter != nullptr);
    WindowRef window = GetDialogWindow(dialog);
    if (!VYIsWindowVisible(window)) ShowWindow(window);
}

// ---- Drawing ----

void spitMovieDrawSettings(DialogRef dialog, SInt16 item) {
    SpitMovieSoundMgrInstance* g = InstanceOf(dialog);
    if (!g || (item != kItemVideoSummary && item != kItemSoundSummary)) return;
    const bool video = item == kItemVideoSummary;
    bool temporary = false;
    ComponentInstance c = video ? VideoComponent(g, &temporary) : SoundComponent(g);
    if (!video) temporary = c != nullptr;
    if (!c) return;
    Handle text = nullptr;
    if (SCGetSettingsAsText(c, &text) != kErrNone) text = nullptr;
    if (temporary) CloseComponent(c);
    std::string summary;
    if (text) summary.assign(*text, static_cast<size_t>(GetHandleSize(text)));
    DisposeHandle(text);

    if (video && g->dialogImageFilter && g->effectsList) {
        const SpitEffectServices effects = EffectServices();
        const OSType effect = EffectTypeOf(g->dialogImageFilter);
        const SInt16 count = VYCountChildrenOfType(g->effectsList, kParentAtomIsContainer, kEffectsListTypeAtom);
        for (SInt16 k = 1; effect != 0 && k <= count; ++k) {
            VYAtomID id = 0;
            const VYAtom type =
                VYFindChildByIndex(g->effectsList, kParentAtomIsContainer, kEffectsListTypeAtom, k, &id);
            UInt8 bytes[4] = {};
            if (!type || VYCopyAtomDataToPtr(g->effectsList, type, false, 4, bytes, nullptr) != kErrNone ||
                LoadBE32(bytes) != effect)
                continue;
            Str255 label{};
            std::string appended;
            if (GetComponentIndString(g->self, label, kSpitMovieDialogStrings, 2) == kErrNone)
                appended.assign(reinterpret_cast<const char*>(label + 1), label[0]);
            if (const VYAtom n =
                    VYFindChildByID(g->effectsList, kParentAtomIsContainer, kEffectsListNameAtom, id, nullptr)) {
                int32_t size = 0;
                Ptr data = nullptr;
                if (VYGetAtomDataPtr(g->effectsList, n, &size, &data) == kErrNone && data && size > 0)
                    appended.assign(data, static_cast<size_t>(std::min<int32_t>(size, 255)));
            }
            if (!appended.empty()) {
                summary += "\r" + appended;
                if (effects.doAction) {
                    VYAtomContainer copy = nullptr;
                    Handle filterText = nullptr;
                    if (VYCopyAtom(g->dialogImageFilter, kParentAtomIsContainer, &copy) == kErrNone && copy &&
                        effects.doAction(nullptr, kEffectActionCompact, &copy) == kErrNone) {
                        struct {
                            VYAtomContainer parameters;
                            Handle* text;
                        } asText{copy, &filterText};
                        effects.doAction(nullptr, kEffectActionAsText, &asText);
                    }
                    if (filterText) summary.append(*filterText, static_cast<size_t>(GetHandleSize(filterText)));
                    DisposeHandle(filterText);
                    VYDisposeAtomContainer(copy);
                }
            }
            break;
        }
    }

    const Boolean on = video ? g->dialogVideoEnabled : g->dialogSoundEnabled;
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

// ---- Items and events ----

void spitMovieProcessItemHit(DialogRef dialog, SInt16 item) {
    SpitMovieSoundMgrInstance* g = InstanceOf(dialog);
    SpitMovieSoundMgrDialogContext* live = ContextOf(g);
    if (!live) return;
    SpitMovieSoundMgrDialogContext s = *live;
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
            s.canceled = 1;
            break;
        case kItemExportVideo:
            g->dialogVideoEnabled = !g->dialogVideoEnabled;
            s.needsUpdate = 1;
            Redraw(dialog, kItemVideoSummary);
            break;
        case kItemExportSound:
            g->dialogSoundEnabled = !g->dialogSoundEnabled;
            s.needsUpdate = 1;
            Redraw(dialog, kItemSoundSummary);
            break;
        case kItemAllowTranscode:
            s.leaveVideoDisabled = !s.leaveVideoDisabled;
            s.needsUpdate = 1;
            break;
        case kItemSaveForInternet:
            s.fastStart = !s.fastStart;
            s.needsUpdate = 1;
            break;
        case kItemInternetFormat:
            if (s.saveTypeControl) s.saveType = GetControlValue(s.saveTypeControl);
            s.needsUpdate = 1;
            break;
        case kItemVideoSettings:
            DoVideoSettings(dialog, g, &s);
            break;
        case kItemVideoFilter:
            if (!DoImageFilter(dialog, g, &s)) return;
            break;
        case kItemVideoSize: {
            const VYStatus err = DoSizeSettings(g);
            if (err != kErrNone && err != kErrUserCanceled) return;
            s.needsUpdate = 1;
            Redraw(dialog, kItemVideoSummary);
            break;
        }
        case kItemSoundSettings:
            DoSoundSettings(dialog, g);
            break;
        case kItemHinterSettings:
            DoHintSettings(dialog, g, &s);
            break;
        default:
            break;
    }
    *live = s;
}

void SpitMovieDialogEventProc(void*, EventRecord* event, SInt32* result, void* refCon) {
    auto dialog = static_cast<DialogRef>(refCon);
    SpitMovieSoundMgrInstance* g = InstanceOf(dialog);
    SpitMovieSoundMgrDialogContext* s = ContextOf(g);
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
    if (ContextOf(g) && ContextOf(g)->needsUpdate) spitMovieProcessItemHit(dialog, 0);
    if (s->done && result) *result = s->canceled ? 2 : 1;
}

// ---- The run ----

VYStatus SpitMovieSoundMgrDoUserDialog(SpitMovieSoundMgrInstance* g, Movie movie, Track track, TimeValue, TimeValue,
                                       Boolean* canceled) {
    if (!canceled) return kErrParam;
    const SInt16 savedResFile = CurResFile();
    *canceled = 0;
    if (!VYUserInterfaceAllowed()) {
        *canceled = 1;
        return kErrDialogsNotAllowed;
    }
    if (g->dialogContext) return kErrParam;  // one dialog at a time per instance
    SpitMovieSoundMgrDialogContext context{};
    SpitMovieSoundMgrDialogContext* s = &context;
    g->dialogContext = s;

    DisposeHandle(g->dialogSoundSettings);
    g->dialogSoundSettings = CopyOf(g->soundSettings);
    TakeSourceVideo(g, movie, track);

    // The video compression component stays open for the dialog.
    if (g->videoComponent) CloseComponent(g->videoComponent);
    g->videoComponent = nullptr;
    DisposeHandle(g->dialogVideoSettings);
    g->dialogVideoSettings = nullptr;
    ComponentInstance video = nullptr;
    if (getConfigComponent(g, kStandardVideoCompressionSubType, g->compressionPreferences, g->videoSettings, &video) ==
            kErrNone &&
        video) {
        if (g->videoSettings) {
            Handle state = nullptr;
            if (SCGetInfo(video, kSCSettingsStateType, &state) == kErrNone && state) g->dialogVideoSettings = state;
            else g->dialogVideoSettings = CopyOf(g->videoSettings);
        }
        g->videoComponent = video;
    } else {
        CloseComponent(video);
        g->dialogVideoSettings = CopyOf(g->videoSettings);
    }
    VYDisposeAtomContainer(g->dialogImageFilter);
    g->dialogImageFilter = nullptr;
    if (g->imageFilter) VYCopyAtom(g->imageFilter, kParentAtomIsContainer, &g->dialogImageFilter);
    if (g->hintSettings) VYCopyAtom(g->hintSettings, kParentAtomIsContainer, &s->hintSettings);
    s->fastStart = g->fastStart ? 1 : 0;
    s->saveType = g->saveType;
    s->leaveVideoDisabled = g->leaveVideoDisabled ? 1 : 0;
    g->dialogVideoEnabled = g->videoEnabled;
    g->dialogSoundEnabled = g->soundEnabled;
    s->needsUpdate = 1;
    s->done = 0;
    s->canceled = 0;
    s->movie = movie;
    s->track = track;

    VYStatus result = kErrNone;
    DialogRef dialog = nullptr;
    VYMenuHandle saveTypeMenu = nullptr;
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
        s->imageFilterControl = ItemControl(dialog, kItemVideoFilter);
        s->sizeControl = ItemControl(dialog, kItemVideoSize);
        s->fastStartControl = ItemControl(dialog, kItemSaveForInternet);
        s->saveTypeControl = ItemControl(dialog, kItemInternetFormat);
        s->transcodeControl = ItemControl(dialog, kItemAllowTranscode);
        s->hintSettingsControl = ItemControl(dialog, kItemHinterSettings);
        VYSetDialogItemUserProc(dialog, kItemVideoSummary, spitMovieDrawSettings);
        VYSetDialogItemUserProc(dialog, kItemSoundSummary, spitMovieDrawSettings);
        for (SInt16 box : {kItemVideoBox, kItemSoundBox, kItemInternetBox})
            VYSetDialogItemUserProc(dialog, box, spit::spitMovieDrawBox);

        saveTypeMenu = GetMenu(kSpitMovieInternetMenuID);
        if (saveTypeMenu && !g->hintExporter) {
            DeleteMenuItem(saveTypeMenu, 3);
            s->saveType = 1;
        }
        // A save type the menu has not (a hostile settings container) is the first.
        if (s->saveType < 1 || s->saveType > (saveTypeMenu ? CountMenuItems(saveTypeMenu) : 3)) s->saveType = 1;
        if (s->saveTypeControl && saveTypeMenu) {
            SetControlPopupMenuHandle(s->saveTypeControl, saveTypeMenu);
            SetControlPopupMenuID(s->saveTypeControl, kSpitMovieInternetMenuID);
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

        if (movie) {
            Boolean videoAvailable = true, soundAvailable = true;
            updateTempEnableVideoAndSound(movie, track, &videoAvailable, &soundAvailable);
            s->videoAvailable = videoAvailable ? 1 : 0;
            s->soundAvailable = soundAvailable ? 1 : 0;
        } else {
            s->videoAvailable = s->soundAvailable = 1;
        }
        if (!s->videoAvailable) g->dialogVideoEnabled = false;
        if (!s->soundAvailable) g->dialogSoundEnabled = false;
        s->videoCompressionType = getVideoCompressionType(g, g->dialogVideoSettings);
        if (g->dialogImageFilter) FetchEffectsList(g);

        spitMovieProcessItemHit(dialog, 0);
        VYInstallDialogEventHandlers(dialog, SpitMovieDialogEventProc, dialog, 0);
        RunAppModalLoopForWindow(window);
        // A loop that ran out of events ended as Cancel without the handler having seen it.
        const bool confirmed = s->done && !s->canceled;
        *canceled = confirmed ? 0 : 1;
        if (confirmed) WriteBack(g, s);
    }

    DisposeHandle(g->dialogVideoSettings);
    DisposeHandle(g->dialogSoundSettings);
    VYDisposeAtomContainer(g->dialogImageFilter);
    g->dialogVideoSettings = g->dialogSoundSettings = nullptr;
    g->dialogImageFilter = nullptr;
    VYDisposeAtomContainer(s->hintSettings);
    g->dialogContext = nullptr;
    if (dialog) {
        if (VYControlHandle c = ItemControl(dialog, kItemInternetFormat))
            SetControlPopupMenuHandle(c, nullptr);
        VYCloseDialog(dialog);
    }
    DisposeMenu(saveTypeMenu);
    if (ownResFile != kResFileNotOpened) CloseComponentResFile(ownResFile);
    if (sharedResFile != kResFileNotOpened) VYStopUsingSharedResourceFile(sharedResFile);
    UseResFile(savedResFile);
    if (g->videoComponent) CloseComponent(g->videoComponent);
    g->videoComponent = nullptr;
    return result;
}

}  // namespace classicmovie
