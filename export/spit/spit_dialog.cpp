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

// The host answers -2098 for user interface refused on this thread.
constexpr VYStatus kErrDialogsNotAllowed = kErrExpressionKind;
constexpr OSType kStdAudioClass = FourCC("scda");
constexpr OSType kStdSoundSubType = FourCC("soun");
constexpr UInt32 kOfferEightChannelLookup = 0xaa8a;
constexpr SInt32 kChannelLayoutPreference = 32;
constexpr SInt16 kInactive = 255;

// Packs a layout tag with the kind in the high 16 bits and the channel count in the low 16: T(101,
// 2) is 0x00650002.
#define T(kind, channels) (static_cast<UInt32>(kind) << 16 | (channels))

}  // namespace

// The first entry of both lists has a channel count of 0, which DoSoundSettings fills in from the
// source movie. That entry must stay first, because it is addressed as tags[0].
const UInt32 kLimitedTagList[kLimitedTagCount] = {T(147, 0), T(0, 0),   T(100, 1), T(101, 2), T(108, 4),
                                                  T(117, 5), T(120, 5), T(121, 6), T(124, 6)};
const UInt32 kGenerousTagList[kGenerousTagCount] = {
    T(147, 0), T(0, 0),   T(100, 1), T(101, 2), T(108, 4), T(116, 4), T(117, 5), T(118, 5), T(119, 5),
    T(120, 5), T(121, 6), T(122, 6), T(123, 6), T(124, 6), T(139, 6), T(141, 6), T(125, 7), T(142, 7),
    T(140, 7), T(143, 7), T(126, 8), T(127, 8), T(128, 8), T(129, 8), T(144, 8)};
#undef T

namespace {

// Installed once by the effects (or a test) and read by the dialog on its thread.
SpitEffectServicesSlot gEffectServices;

SpitEffectServices EffectServices() {
    return gEffectServices.Get();
}

// The globals travel in the window's refCon, which lets callbacks that receive only a DialogRef
// find them.
SpitMovieGlobals* GlobalsOf(DialogRef dialog) {
    return dialog ? reinterpret_cast<SpitMovieGlobals*>(GetWRefCon(GetDialogWindow(dialog))) : nullptr;
}

// Null whenever no dialog is running, since SpitMovieDoUserDialog sets dialogState at its start
// and clears it at its end. The event and control functions use this as their test for having
// anything to do.
SpitMovieDialogState* StateOf(SpitMovieGlobals* g) {
    return g ? static_cast<SpitMovieDialogState*>(g->dialogState) : nullptr;
}

void Redraw(DialogRef dialog, SInt16 item) {
    RedrawDialogItem(dialog, item, spitMovieDrawSettings);
}

// The video configuration the items use: the dialog's own, or a temporary one ('vide', else 'imag').
ComponentInstance VideoConfiguration(SpitMovieGlobals* g, bool* temporary) {
    *temporary = false;
    // The dialog's own instance stays open for the whole run and must not be closed by the caller.
    // Only when temporary comes back true does the caller have to close the result.
    if (g->videoConfiguration) return g->videoConfiguration;
    ComponentInstance c = nullptr;
    if (getConfigComponent(kStandardVideoCompressionSubType, g->compressionPreferences,
                           g->dialogVideoSettings, &c) != kErrNone ||
        !c) {
        // An error and a null instance are treated alike: whatever was opened is closed and the
        // second subtype is tried with the same preferences and settings.
        CloseComponent(c);
        c = nullptr;
        if (getConfigComponent(kStandardCompressionSubType, g->compressionPreferences, g->dialogVideoSettings,
                               &c) != kErrNone ||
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
    // The choice must agree with DoSoundSettings and the summary drawing, which use the
    // high-resolution calls on this instance under the same flag.
    const OSType subtype = g->highResolutionAudio ? kStandardAudioCompressionSubType : kStdSoundSubType;
    if (getConfigComponent(subtype, 0, g->dialogSoundSettings, &c) != kErrNone || !c) {
        CloseComponent(c);
        return nullptr;
    }
    *temporary = true;
    return c;
}

// ---- Items ----

void DoVideoSettings(DialogRef dialog, SpitMovieGlobals* g, SpitMovieDialogState* s) {
    bool temporary = false;
    ComponentInstance c = VideoConfiguration(g, &temporary);
    if (!c) return;
    // The callback captures nothing, so it finds the globals again through the dialog. It redraws
    // the summary, works out the codec type from the new settings and asks for a control update
    // through needsUpdate.
    spitMovieVideoSettings(
        dialog, c, s, &g->dialogVideoSettings, [](DialogRef d, SpitMovieDialogState* state) {
            Redraw(d, kItemVideoSummary);
            state->videoCodecType = getVideoCompressionType(GlobalsOf(d), GlobalsOf(d)->dialogVideoSettings);
            state->needsUpdate = 1;
        });
    if (temporary) CloseComponent(c);
}

// Returns false for the early exit that does not store the state back.
bool DoVideoFilter(DialogRef dialog, SpitMovieGlobals* g, SpitMovieDialogState* s) {
    if (!spitMovieVideoFilter(dialog, EffectServices(), &g->effectsList, &g->dialogVideoFilter,
                              &g->effectOptions, g->self, s))
        return false;
    // The filter's description is part of the video summary, so that item is redrawn.
    Redraw(dialog, kItemVideoSummary);
    return true;
}

// The source's channel count through a movie audio extraction.
VYStatus SourceChannelCount(const SpitMovieDialogState* s, UInt32* channels) {
    MovieAudioExtractionRef x = nullptr;
    // Once this succeeds, every path below reaches MovieAudioExtractionEnd; later steps are
    // skipped through err rather than by returning. The caller's channel count is written only on
    // success.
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
                                              kMovieAudioExtractionPropertyDiscrete, sizeof discrete,
                                              &discrete);
    }
    // Read last, so that the channel count describes the extraction after the track restriction
    // and the discrete setting were applied.
    AudioStreamBasicDescription format{};
    if (!err)
        err = MovieAudioExtractionGetProperty(x, kMovieAudioExtractionClassAudio,
                                              kMovieAudioExtractionPropertyFormat, sizeof format, &format,
                                              nullptr);
    MovieAudioExtractionEnd(x);
    if (!err) *channels = format.mChannelsPerFrame;
    return err;
}

// Returns false for the early exit that does not store the state back.
bool DoSoundSettings(DialogRef dialog, SpitMovieGlobals* g, SpitMovieDialogState* s) {
    SCSheetInfo sheet = DialogSheet(dialog);
    // Without high-resolution audio there are no channel layouts to offer: the plain request runs,
    // and the summary is redrawn only if it reports success.
    if (!g->highResolutionAudio) {
        bool temporary = false;
        ComponentInstance c = SoundConfiguration(g, &temporary);
        if (!c) return true;
        if (spitMovieRequestSettings(dialog, c, false, &g->dialogSoundSettings))
            Redraw(dialog, kItemSoundSummary);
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
    // The lists are constant and shared, while the first entry is about to change for this source,
    // so a copy is sent.
    std::memcpy(tags, list, count * sizeof(UInt32));
    if (s->sourceMovie) {
        UInt32 channels = 0;
        if (SourceChannelCount(s, &channels) != kErrNone) {
            DisposePtr(reinterpret_cast<Ptr>(tags));
            closeTemporary();
            return false;
        }
        // Only the low 16 bits are filled, leaving the kind intact: for a six-channel source
        // 0x00930000 becomes 0x00930006. Without a source movie the count stays 0.
        tags[0] |= channels & 0xFFFF;
    }
    const SInt32 layoutPreference = kChannelLayoutPreference;
    Movie movie = s->sourceMovie;
    Track track = s->sourceTrack;
    VYSetComponentProperty(c, kStdAudioClass, FourCC("crl#"), static_cast<ByteCount>(count * sizeof(UInt32)),
                           tags);
    VYSetComponentProperty(c, kStdAudioClass, FourCC("chlp"), sizeof layoutPreference, &layoutPreference);
    VYSetComponentProperty(c, kStdAudioClass, FourCC("prmv"), sizeof movie, &movie);
    VYSetComponentProperty(c, kStdAudioClass, FourCC("prtk"), sizeof track, &track);
    DisposePtr(reinterpret_cast<Ptr>(tags));
    SCSetInfo(c, kSCSheetInfoType, &sheet);
    if (SCRequestImageSettings(c) == kErrNone) {
        // Reached only when the request was confirmed. If the component gives no state, the
        // previous working settings are kept, and nothing stored in the exporter changes before
        // WriteBack.
        Handle state = nullptr;
        if (VYGetComponentProperty(c, kStdAudioClass, kSCSettingsStateType, sizeof state, &state, nullptr) ==
                kErrNone &&
            state)
            ReplaceHandle(&g->dialogSoundSettings, state);
        Redraw(dialog, kItemSoundSummary);
    }
    // The instance may be the dialog's own and go on living after this sheet, so the sheet
    // information is cleared rather than left pointing at it.
    SCSheetInfo none{};
    SCSetInfo(c, kSCSheetInfoType, &none);
    closeTemporary();
    return true;
}

void WriteBack(SpitMovieGlobals* g, SpitMovieDialogState* s) {
    // A filter whose effect type is 0 is stored as no filter: it is disposed here, and the null
    // then replaces the exporter's old filter below.
    if (g->dialogVideoFilter && EffectTypeOf(g->dialogVideoFilter) == 0) {
        VYDisposeAtomContainer(g->dialogVideoFilter);
        g->dialogVideoFilter = nullptr;
    }
    g->settingsConfirmed = 1;
    g->exportVideo = g->dialogExportVideo;
    g->exportSound = g->dialogExportSound;
    g->allowTranscode = s->allowTranscode;
    ReplaceHandle(&g->videoSettings, g->dialogVideoSettings);
    ReplaceHandle(&g->soundSettings, g->dialogSoundSettings);
    ReplaceHandle(&g->videoFilter, g->dialogVideoFilter);
    // The exporter's fields own these handles now. Left set, they would be disposed by the cleanup
    // at the end of SpitMovieDoUserDialog; hinterSettings is cleared below for the same reason.
    g->dialogVideoSettings = g->dialogSoundSettings = g->dialogVideoFilter = nullptr;
    g->saveForInternet = s->saveForInternet;
    g->internetFormat = s->internetFormat;
    ReplaceHandle(&g->hinterSettings, s->hinterSettings);
    s->hinterSettings = nullptr;
}

}  // namespace

void SpitMovieSetEffectServices(const SpitEffectServices* services) {
    gEffectServices.Set(services);
}

// ---- Item utilities ----

void SetDlgItemEnable(DialogRef dialog, SInt16 item, Boolean enable) {
    if (!dialog || item < 1 || item > CountDITL(dialog)) return;
    uint8_t kind = 0;
    Rect box{};
    if (VYGetDialogItem(dialog, item, &kind, &box, nullptr) != kErrNone) return;
    // The disabled bit is masked off so that an item already disabled is still recognized by its
    // kind.
    const uint8_t base = kind & ~kDialogItemDisabled;
    if (base == kDialogItemUser) {
        // A user item has no control to dim, so its state lives in the disabled bit of its kind;
        // it is written back with the box just read, which leaves its position alone. Control and
        // edit text items are dimmed through their control instead, and other kinds are ignored.
        VYSetDialogItem(dialog, item, enable ? base : static_cast<uint8_t>(base | kDialogItemDisabled), &box);
    } else if ((base >= kDialogItemButton && base <= kDialogItemPopUp) || base == kDialogItemEditText) {
        if (VYControlHandle c = DialogItemControl(dialog, item)) HiliteControl(c, enable ? 0 : kInactive);
    }
}

void GetDlgItemString(DialogRef dialog, SInt16 item, Str255 string) {
    // On a bad item number, a failed lookup or a kind without text the buffer is left as it was,
    // so a caller that may meet these cases should fill it beforehand.
    if (!dialog || !string || item < 1 || item > CountDITL(dialog)) return;
    uint8_t kind = 0;
    if (VYGetDialogItem(dialog, item, &kind, nullptr, nullptr) != kErrNone) return;
    const uint8_t base = kind & ~kDialogItemDisabled;
    if (base >= kDialogItemButton && base <= kDialogItemPopUp) {
        if (VYControlHandle c = DialogItemControl(dialog, item)) GetControlTitle(c, string);
    } else if (base == kDialogItemStaticText || base == kDialogItemEditText) {
        VYGetDialogItemText(dialog, item, string);
    }
}

void SetDlgItemString(DialogRef dialog, SInt16 item, ConstStringPtr string) {
    if (!dialog || !string || item < 1 || item > CountDITL(dialog)) return;
    uint8_t kind = 0;
    if (VYGetDialogItem(dialog, item, &kind, nullptr, nullptr) != kErrNone) return;
    const uint8_t base = kind & ~kDialogItemDisabled;
    // Buttons and the other controls carry their text as a title, text items as item text, hence
    // the two setters; GetDlgItemString splits the kinds in the same way.
    if (base >= kDialogItemButton && base <= kDialogItemPopUp) {
        if (VYControlHandle c = DialogItemControl(dialog, item)) SetControlTitle(c, string);
    } else if (base == kDialogItemStaticText || base == kDialogItemEditText) {
        VYSetDialogItemText(dialog, item, string);
    }
}

PicHandle spitMovieTestPicture(const SpitMovieDialogState* s) {
    if (!s || !s->sourceMovie) return nullptr;
    const TimeValue now = GetMovieTime(s->sourceMovie, nullptr);
    // The picture is taken at the movie's current time, from the single track if the export is
    // limited to one, otherwise from the whole movie.
    return s->sourceTrack ? GetTrackPict(s->sourceTrack, now) : GetMoviePict(s->sourceMovie, now);
}

// ---- Controls ----

void updateSpitMovieDialogControls(DialogRef dialog, SpitMovieGlobals* g) {
    SpitMovieDialogState* s = StateOf(g);
    if (!dialog || !s) return;
    spitMovieUpdateControls(dialog, s, g->dialogExportVideo, g->dialogExportSound,
                            g->hinterComponent != nullptr);
}

// ---- Drawing ----

void spitMovieDrawSettings(DialogRef dialog, SInt16 item) {
    SpitMovieGlobals* g = GlobalsOf(dialog);
    if (!g || (item != kItemVideoSummary && item != kItemSoundSummary)) return;
    // One procedure draws both summaries; this flag picks the configuration, the working settings
    // and the export switch that belong to the item.
    const bool video = item == kItemVideoSummary;
    bool temporary = false;
    ComponentInstance c = video ? VideoConfiguration(g, &temporary) : SoundConfiguration(g, &temporary);
    if (!c) return;
    BKStringRef ready = nullptr;
    // Only the high-resolution audio component is asked for a ready string. When it gives one,
    // that string is preferred to the text handle fetched below.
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
        // The handle's text has no terminating zero to rely on, so its length comes from the
        // handle size.
        summary.assign(*text, static_cast<size_t>(GetHandleSize(text)));
    }
    DisposeHandle(text);

    VYAtomID id = 0;
    // The filter line needs a working filter, a built effects list and the filter's effect in that
    // list; if one is missing, the summary shows the compression settings alone.
    if (video && g->dialogVideoFilter && g->effectsList &&
        FindEffectInList(g->effectsList, EffectTypeOf(g->dialogVideoFilter), &id)) {
        const SpitEffectServices effects = EffectServices();
        const std::string appended = ComponentListString(g->self, kSpitMovieDialogStrings, 2);
        const std::string name = EffectNameInList(g->effectsList, id);
        summary += "\r" + appended;
        if ((!name.empty() || !appended.empty()) && effects.doAction) {
            // The helper takes the handle by address, so it is given a copy and the working filter
            // keeps its own handle.
            Handle copy = CopyOfHandle(g->dialogVideoFilter);
            AppendFilterText(effects, &copy, true, &summary);
            DisposeHandle(copy);
        }
    }

    DrawSettingsSummary(dialog, item, std::move(summary), video ? g->dialogExportVideo : g->dialogExportSound,
                        g->appearanceAvailable);
}

void spitMovieDrawBox(DialogRef dialog, SInt16 item) {
    // Each box is paired with the checkbox that sits on its frame as a title; an item that is not
    // one of the three boxes draws nothing.
    const SInt16 title = item == kItemVideoBox      ? kItemExportVideo
                         : item == kItemSoundBox    ? kItemExportSound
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
        const Rect titleBox = DialogItemBox(dialog, title);
        RectRgn(titleRgn, &titleBox);
        // The title's rectangle is cut out of the clip, so the frame drawn below is interrupted
        // there instead of running through the checkbox.
        DiffRgn(clip, titleRgn, clip);
        SetPortClipRegion(port, clip);
        const Rect box = DialogItemBox(dialog, item);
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
    // Handlers work on this copy, and it is stored back at the end. Whatever else writes to the
    // live state meanwhile is overwritten by that store, so handlers must change the state through
    // the pointer they are given.
    SpitMovieDialogState s = *live;
    // Changes noted by an earlier call are shown before the new item is handled.
    // updateSpitMovieDialogControls reads the live state, not this copy.
    if (s.needsUpdate) {
        *live = s;
        updateSpitMovieDialogControls(dialog, g);
        s.needsUpdate = 0;
    }
    // Items that spitMovieStateItem has dealt with become 0 and fall to the default case, so their
    // changes to the copy are still stored. Item 0 from the event procedure takes the same route.
    switch (spitMovieStateItem(&s, item) ? 0 : item) {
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
        case kItemVideoSettings:
            DoVideoSettings(dialog, g, &s);
            break;
        case kItemVideoFilter:
            // An early return skips the final store, so the live state keeps its old needsUpdate
            // and a pending update is carried out again on the next call.
            if (!DoVideoFilter(dialog, g, &s)) return;
            break;
        case kItemVideoSize: {
            const VYStatus err = spitMovieDoSizeSettingsDialog(g);
            // Cancelling the size dialog refreshes the controls and summary just as OK does; other
            // errors leave them alone.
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
            spitMovieHinterSettings(dialog, g->hinterComponent, &s);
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
    const SInt16 itemHit = spitMovieEventItem(
        dialog, event, [](DialogRef d) { updateSpitMovieDialogControls(d, GlobalsOf(d)); });
    spitMovieProcessItemHit(dialog, itemHit);
    // A second pass with item 0 shows the change at once instead of at the next event. Clicking
    // the video checkbox, for example, flips its flag and sets needsUpdate in the first pass; this
    // one updates the controls and clears needsUpdate.
    if (StateOf(g) && StateOf(g)->needsUpdate) spitMovieProcessItemHit(dialog, 0);
    // The result is written only once done is set: 1 for OK, 2 for Cancel.
    if (s->done && result) *result = s->cancelled ? 2 : 1;
}

// ---- The run ----

VYStatus SpitMovieDoUserDialog(SpitMovieGlobals* g, Movie theMovie, Track onlyThisTrack, TimeValue, TimeValue,
                               Boolean* canceled) {
    if (!canceled) return kErrParam;
    // Taken before the dialog opens its resource files, and handed to spitMovieCloseDialog at the
    // end.
    const SInt16 savedResFile = CurResFile();
    *canceled = 0;
    // Refusal is reported both ways, as an error and as a cancelled dialog, and nothing in the
    // globals has been touched yet.
    if (!VYUserInterfaceAllowed()) {
        *canceled = 1;
        return kErrDialogsNotAllowed;
    }
    if (g->dialogState) return kErrParam;  // one dialog at a time per instance
    auto* s = new (std::nothrow) SpitMovieDialogState{};
    if (!s) return kErrMemFull;
    // Set before any other preparation, because it both blocks a second dialog and is how StateOf
    // reaches the state.
    g->dialogState = s;

    // Sound working copy.
    if (g->audioConfiguration) CloseComponent(g->audioConfiguration);
    g->audioConfiguration = nullptr;
    DisposeHandle(g->dialogSoundSettings);
    g->dialogSoundSettings = nullptr;
    ComponentInstance audio = nullptr;
    // Without high-resolution audio nothing is opened: audio stays null, the else branch copies
    // the stored settings, and SoundConfiguration opens a temporary instance when one is needed.
    if (g->highResolutionAudio &&
        getConfigComponent(kStandardAudioCompressionSubType, 0, g->soundSettings, &audio) == kErrNone &&
        audio) {
        // The source movie is applied before the state is read, so the working copy already
        // reflects it.
        if (theMovie) configureStdAudioWithSourceMovie(theMovie, onlyThisTrack, nullptr, audio);
        Handle state = nullptr;
        // A configuration that cannot give its state back leaves the stored settings as the working copy.
        if (VYGetComponentProperty(audio, kStdAudioClass, kSCSettingsStateType, sizeof state, &state,
                                   nullptr) == kErrNone &&
            state)
            g->dialogSoundSettings = state;
        else
            g->dialogSoundSettings = CopyOfHandle(g->soundSettings);
        g->audioConfiguration = audio;
    } else {
        CloseComponent(audio);
        g->dialogSoundSettings = CopyOfHandle(g->soundSettings);
    }

    // Video working copy.
    if (g->videoConfiguration) CloseComponent(g->videoConfiguration);
    g->videoConfiguration = nullptr;
    DisposeHandle(g->dialogVideoSettings);
    g->dialogVideoSettings = nullptr;
    setSourceMovieVideoSettings(g, theMovie, onlyThisTrack);
    ComponentInstance video = nullptr;
    if (getConfigComponent(g, kStandardVideoCompressionSubType, g->compressionPreferences, g->videoSettings,
                           &video) == kErrNone &&
        video) {
        // The component's state is read only when there are stored settings; with none, the
        // working copy is not filled from the component's defaults.
        if (g->videoSettings) {
            Handle state = nullptr;
            if (SCGetInfo(video, kSCSettingsStateType, &state) == kErrNone && state)
                g->dialogVideoSettings = state;
            else
                g->dialogVideoSettings = CopyOfHandle(g->videoSettings);
        }
        g->videoConfiguration = video;
    } else {
        CloseComponent(video);
        g->dialogVideoSettings = CopyOfHandle(g->videoSettings);
    }

    // The filter and the hinter settings are copied as well, so that cancelling only has to throw
    // the copies away.
    DisposeHandle(g->dialogVideoFilter);
    g->dialogVideoFilter = CopyOfHandle(g->videoFilter);
    s->hinterSettings = CopyOfHandle(g->hinterSettings);
    s->saveForInternet = g->saveForInternet ? 1 : 0;
    s->internetFormat = g->internetFormat;
    s->allowTranscode = g->allowTranscode ? 1 : 0;
    g->dialogExportVideo = g->exportVideo;
    g->dialogExportSound = g->exportSound;
    s->done = 0;
    s->cancelled = 0;
    // Makes the first call of spitMovieProcessItemHit bring the controls in line with the state,
    // whichever item it is for.
    s->needsUpdate = 1;
    s->sourceMovie = theMovie;
    s->sourceTrack = onlyThisTrack;

    DialogRef dialog = nullptr;
    VYMenuHandle internetMenu = nullptr;
    // These starting values matter on failure: spitMovieCloseDialog is called even if the dialog
    // never opened, and receives them for whatever was not made.
    SInt16 sharedResFile = kResFileNotOpened, ownResFile = kResFileNotOpened;
    const VYStatus result = spitMovieOpenDialog(g->self, &sharedResFile, &ownResFile, &dialog);
    if (result == kErrNone) {
        spitMovieSetUpDialog(dialog, s, g, spitMovieDrawSettings, g->hinterComponent != nullptr,
                             g->appearanceAvailable, &internetMenu);
        spitMovieTakeAvailability(s, theMovie, onlyThisTrack);
        // Switches off only the working flag. Cancel leaves the exporter's own choice alone, but
        // OK writes this value back, so confirming for a movie without video also turns video
        // export off in the exporter.
        if (!s->videoAvailable) g->dialogExportVideo = false;
        if (!s->soundAvailable) g->dialogExportSound = false;
        s->videoCodecType = getVideoCompressionType(g, g->dialogVideoSettings);
        // The list is needed up front only to name an existing filter in the summary; otherwise
        // the filter dialog receives the address of the same list.
        if (g->dialogVideoFilter) BuildEffectsList(EffectServices(), &g->effectsList);

        const bool confirmed =
            spitMovieRunDialogModal(dialog, s, spitMovieProcessItemHit, SpitMovieDialogEventProc);
        *canceled = confirmed ? 0 : 1;
        if (confirmed) WriteBack(g, s);
    }

    // After OK these fields are already null, because WriteBack passed the handles on. The
    // disposal therefore concerns the copies left by Cancel or by a dialog that failed to open.
    DisposeHandle(g->dialogVideoSettings);
    DisposeHandle(g->dialogSoundSettings);
    DisposeHandle(g->dialogVideoFilter);
    g->dialogVideoSettings = g->dialogSoundSettings = g->dialogVideoFilter = nullptr;
    VYDisposeAtomContainer(s->hinterSettings);
    // Cleared before the dialog is closed, so an event or control update that arrives during
    // closing finds no state and returns.
    g->dialogState = nullptr;
    delete s;
    spitMovieCloseDialog(dialog, internetMenu, ownResFile, sharedResFile, savedResFile);
    // Closed only after the dialog, because drawing a summary uses these instances for as long as
    // the dialog exists.
    if (g->audioConfiguration) CloseComponent(g->audioConfiguration);
    if (g->videoConfiguration) CloseComponent(g->videoConfiguration);
    g->audioConfiguration = g->videoConfiguration = nullptr;
    return result;
}

}  // namespace spit
