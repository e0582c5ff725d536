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

// The host answers -2098 for user interface refused on this thread.
constexpr VYStatus kErrDialogsNotAllowed = kErrExpressionKind;

// Installed once by the effects (or a test) and read by the dialog on its thread.
SpitEffectServicesSlot gEffectServices;

// The slot is read afresh on each call and the table comes back by value, so a caller that needs
// several of its procedures takes one copy and works from that.
SpitEffectServices EffectServices() {
    return gEffectServices.Get();
}

// The window's refcon carries the exporter instance, which is how callbacks handed nothing but a
// DialogRef get back to the settings. A null dialog gives a null instance, and ContextOf passes
// that null on, so a caller can test the last result alone.
SpitMovieSoundMgrInstance* InstanceOf(DialogRef dialog) {
    return dialog ? reinterpret_cast<SpitMovieSoundMgrInstance*>(GetWRefCon(GetDialogWindow(dialog)))
                  : nullptr;
}

// The context is a local variable of SpitMovieSoundMgrDoUserDialog, so the pointer is good only
// while that call runs. Null means no dialog is up, and the event and item routines return at once
// on it.
SpitMovieDialogState* ContextOf(SpitMovieSoundMgrInstance* g) {
    return g ? static_cast<SpitMovieDialogState*>(g->dialogContext) : nullptr;
}

void Redraw(DialogRef dialog, SInt16 item) {
    RedrawDialogItem(dialog, item, spitMovieDrawSettings);
}

// The video compression component the items use: the dialog's own, or one configured for the call
// ('vide', else 'imag').
ComponentInstance VideoComponent(SpitMovieSoundMgrInstance* g, bool* temporary) {
    *temporary = false;
    // This component belongs to the dialog run and must stay open, so temporary stays false for
    // it. Callers close the result only when temporary comes back true.
    if (g->videoComponent) return g->videoComponent;
    ComponentInstance c = nullptr;
    if (getConfigComponent(g, kStandardVideoCompressionSubType, g->compressionPreferences,
                           g->dialogVideoSettings, &c) != kErrNone ||
        !c) {
        // A configuration that failed may still have left an opened component in c, so it is
        // closed before the second subtype is tried with a fresh null.
        CloseComponent(c);
        c = nullptr;
        if (getConfigComponent(g, kStandardCompressionSubType, g->compressionPreferences,
                               g->dialogVideoSettings, &c) != kErrNone ||
            !c) {
            CloseComponent(c);
            return nullptr;
        }
    }
    *temporary = true;
    return c;
}

// No sound component is kept for the length of the dialog: each call configures a new one from the
// working sound settings, and the caller must close it. Null means it could not be opened or
// configured.
ComponentInstance SoundComponent(SpitMovieSoundMgrInstance* g) {
    ComponentInstance c = nullptr;
    if (getConfigComponent(g, kStdSoundSubType, 0, g->dialogSoundSettings, &c) != kErrNone || !c) {
        CloseComponent(c);
        return nullptr;
    }
    return c;
}

// ---- Items ----

void DoVideoSettings(DialogRef dialog, SpitMovieSoundMgrInstance* g, SpitMovieDialogState* s) {
    bool temporary = false;
    ComponentInstance c = VideoComponent(g, &temporary);
    if (!c) return;
    // The address of the working handle is passed, so whatever the component's dialog produces
    // lands in dialogVideoSettings and the exporter's own videoSettings stay as they were until
    // WriteBack.
    spitMovieVideoSettings(dialog, c, s, &g->dialogVideoSettings,
                           [](DialogRef d, SpitMovieDialogState* state) {
                               // The lambda captures nothing and so finds the instance again
                               // through the dialog. The codec type is cached in the state, so it
                               // has to be worked out anew once the settings may name another
                               // codec.
                               Redraw(d, kItemVideoSummary);
                               state->videoCodecType =
                                   getVideoCompressionType(InstanceOf(d), InstanceOf(d)->dialogVideoSettings);
                               // The controls are not refreshed here; the flag makes the next pass
                               // through spitMovieProcessItemHit do it.
                               state->needsUpdate = 1;
                           });
    if (temporary) CloseComponent(c);
}

// False for the early exit that does not write the context back.
bool DoImageFilter(DialogRef dialog, SpitMovieSoundMgrInstance* g, SpitMovieDialogState* s) {
    if (!spitMovieVideoFilter(dialog, EffectServices(), &g->effectsList, &g->dialogImageFilter,
                              &g->filterDialogSettings, g->self, s))
        return false;
    Redraw(dialog, kItemVideoSummary);
    return true;
}

void DoSoundSettings(DialogRef dialog, SpitMovieSoundMgrInstance* g) {
    ComponentInstance c = SoundComponent(g);
    if (!c) return;
    // The summary is redrawn only when the settings were taken. The component is closed either
    // way, since SoundComponent opened it for this call alone.
    if (spitMovieRequestSettings(dialog, c, false, &g->dialogSoundSettings))
        Redraw(dialog, kItemSoundSummary);
    CloseComponent(c);
}

// The standard exporter's size dialog over this exporter's video compression component: kErrNone
// after OK (the size taken over at once), kErrUserCanceled after Cancel, another status when it
// could not run.
VYStatus DoSizeSettings(SpitMovieSoundMgrInstance* g) {
    // The size dialog edits the component's state, so it needs a live component: the dialog's open
    // one, or a temporary one configured from the working settings.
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
    // The size is pulled from the component before a temporary one is closed, since the component
    // is what holds the user's choice. After Cancel the exporter's size stays as it was.
    if (err == kErrNone) extractSizeSettingsFromStdVideo(g, c);
    if (temporary) CloseComponent(c);
    return err;
}

// Moves the working copies into the exporter after OK. Each handle or container changes owner
// here, and the dialog's pointer to it is then set to null, so the cleanup at the end of the run,
// which disposes of the same fields, cannot free what the exporter now holds.
void WriteBack(SpitMovieSoundMgrInstance* g, SpitMovieDialogState* s) {
    // A filter that names no effect is no filter.
    if (g->dialogImageFilter && EffectTypeOf(g->dialogImageFilter) == 0) {
        VYDisposeAtomContainer(g->dialogImageFilter);
        g->dialogImageFilter = nullptr;
    }
    g->videoEnabled = g->dialogVideoEnabled;
    g->soundEnabled = g->dialogSoundEnabled;
    g->leaveVideoDisabled = s->allowTranscode;
    ReplaceHandle(&g->videoSettings, g->dialogVideoSettings);
    ReplaceHandle(&g->soundSettings, g->dialogSoundSettings);
    // The old filter is released unless both fields hold the same container, and a null working
    // filter replaces it too, which is how removing the filter in the dialog takes effect.
    if (g->imageFilter != g->dialogImageFilter) VYDisposeAtomContainer(g->imageFilter);
    g->imageFilter = g->dialogImageFilter;
    g->dialogVideoSettings = g->dialogSoundSettings = nullptr;
    g->dialogImageFilter = nullptr;
    g->fastStart = s->saveForInternet;
    g->saveType = s->internetFormat;
    if (g->hintSettings != s->hinterSettings) VYDisposeAtomContainer(g->hintSettings);
    g->hintSettings = s->hinterSettings;
    s->hinterSettings = nullptr;
}

// Steps 3 and 4 of the opening: the source's aperture mode, the default scaling mode it gives, and
// the source's size.
void TakeSourceVideo(SpitMovieSoundMgrInstance* g, Movie movie, Track track) {
    // Without a movie the mode is 0, and the default scaling mode is still derived from that, so
    // both fields are set afresh on each opening.
    g->sourceApertureMode = movie ? MovieApertureMode(movie) : 0;
    g->defaultScalingMode = ISOUtils_GetDefaultScalingModeBasedOnApertureMode(g->sourceApertureMode);
    g->sourceWidth = g->sourceHeight = 0;
    // A given track wins over the movie, because then only that track is exported and the movie's
    // box may be larger. With neither, the size stays 0 by 0.
    if (track) {
        Fixed width = 0, height = 0;
        GetTrackDimensions(track, &width, &height);
        // Track dimensions are 16.16 fixed point and the shift drops the fraction: 0x02808000,
        // which is 640.5, gives 640.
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
    gEffectServices.Set(services);
}

// Answers the codec type that a settings handle leads to, by configuring a component with it and
// asking for its spatial settings. It opens its own component and never uses the dialog's open
// one, because the settings passed in need not be those the open one holds. The result is 0 when
// no component can be configured or the query fails.
OSType getVideoCompressionType(SpitMovieSoundMgrInstance* g, Handle settings) {
    ComponentInstance c = nullptr;
    if (getConfigComponent(g, kStandardVideoCompressionSubType, g->compressionPreferences, settings, &c) !=
            kErrNone ||
        !c) {
        CloseComponent(c);
        c = nullptr;
        if (getConfigComponent(g, kStandardCompressionSubType, g->compressionPreferences, settings, &c) !=
                kErrNone ||
            !c) {
            CloseComponent(c);
            return 0;
        }
    }
    // The structure is zeroed first and its codec type is used only if the query succeeds, so a
    // failure cannot be mistaken for a codec.
    SCSpatialSettings spatial{};
    const OSType codecType =
        SCGetInfo(c, kSCSpatialSettingsType, &spatial) == kErrNone ? spatial.codecType : 0;
    CloseComponent(c);
    return codecType;
}

// ---- Controls ----

void updateSpitMovieDialogControls(DialogRef dialog, SpitMovieSoundMgrInstance* g) {
    // The enabled flags live in the instance while the rest of the control state lives in the
    // context, so both are needed. Outside a dialog run there is no context and nothing is
    // touched.
    SpitMovieDialogState* s = ContextOf(g);
    if (!dialog || !s) return;
    spitMovieUpdateControls(dialog, s, g->dialogVideoEnabled, g->dialogSoundEnabled,
                            g->hintExporter != nullptr);
}

// ---- Drawing ----

void spitMovieDrawSettings(DialogRef dialog, SInt16 item) {
    SpitMovieSoundMgrInstance* g = InstanceOf(dialog);
    // Only the two summary items are drawn here; any other item number is ignored.
    if (!g || (item != kItemVideoSummary && item != kItemSoundSummary)) return;
    const bool video = item == kItemVideoSummary;
    bool temporary = false;
    ComponentInstance c = video ? VideoComponent(g, &temporary) : SoundComponent(g);
    // VideoComponent sets the flag itself, but a sound component is always opened for the call, so
    // it is marked for closing here.
    if (!video) temporary = c != nullptr;
    if (!c) return;
    Handle text = nullptr;
    // A failed query is turned into a null text, which leaves the summary empty but still lets the
    // item be drawn.
    if (SCGetSettingsAsText(c, &text) != kErrNone) text = nullptr;
    if (temporary) CloseComponent(c);
    std::string summary;
    // The length comes from the handle's size, as the text in a handle carries no terminating zero
    // to rely on.
    if (text) summary.assign(*text, static_cast<size_t>(GetHandleSize(text)));
    DisposeHandle(text);

    VYAtomID id = 0;
    // The filter's line is added for video alone, and only if the effect is found in the list. A
    // filter whose effect is not listed leaves the summary with the compression text only.
    if (video && g->dialogImageFilter && g->effectsList &&
        FindEffectInList(g->effectsList, EffectTypeOf(g->dialogImageFilter), &id)) {
        const SpitEffectServices effects = EffectServices();
        // The effect's name, else the filter label.
        std::string appended = EffectNameInList(g->effectsList, id);
        if (appended.empty()) appended = ComponentListString(g->self, kSpitMovieDialogStrings, 2);
        if (!appended.empty()) {
            // A carriage return starts a new line, so a summary "A" with an effect named "B"
            // becomes "A\rB".
            summary += "\r" + appended;
            if (effects.doAction) {
                VYAtomContainer copy = nullptr;
                // The routine below takes the container by address, so it gets a copy and the
                // working filter stays intact. Whether the copy succeeded is passed along with it.
                const bool copied =
                    VYCopyAtom(g->dialogImageFilter, kParentAtomIsContainer, &copy) == kErrNone;
                AppendFilterText(effects, &copy, copied, &summary);
                VYDisposeAtomContainer(copy);
            }
        }
    }

    // The enabled flag goes along so that the summary can be shown according to whether its medium
    // is being exported.
    DrawSettingsSummary(dialog, item, std::move(summary),
                        video ? g->dialogVideoEnabled : g->dialogSoundEnabled, g->appearanceAvailable);
}

// ---- Items and events ----

void spitMovieProcessItemHit(DialogRef dialog, SInt16 item) {
    // Handles one item, or none for item 0, which serves to run a pending control update. The work
    // is done on a copy of the context that is stored back at the end; the early returns skip
    // that, so changes made to the copy in such a call are lost.
    SpitMovieSoundMgrInstance* g = InstanceOf(dialog);
    SpitMovieDialogState* live = ContextOf(g);
    if (!live) return;
    SpitMovieDialogState s = *live;
    // The update routine reads the live context through the instance, not the copy. The flag is
    // cleared in the copy only, so it reaches the live context with the final store.
    if (s.needsUpdate) {
        *live = s;
        updateSpitMovieDialogControls(dialog, g);
        s.needsUpdate = 0;
    }
    // An item that belongs to the plain state is dealt with by the shared routine and then counts
    // as 0, which matches no case below; the changed copy is still stored at the end.
    switch (spitMovieStateItem(&s, item) ? 0 : item) {
        case kItemExportVideo:
            // The switch flips the working flag only; the exporter's videoEnabled follows in
            // WriteBack.
            g->dialogVideoEnabled = !g->dialogVideoEnabled;
            s.needsUpdate = 1;
            Redraw(dialog, kItemVideoSummary);
            break;
        case kItemExportSound:
            g->dialogSoundEnabled = !g->dialogSoundEnabled;
            s.needsUpdate = 1;
            Redraw(dialog, kItemSoundSummary);
            break;
        case kItemVideoSettings:
            DoVideoSettings(dialog, g, &s);
            break;
        case kItemVideoFilter:
            if (!DoImageFilter(dialog, g, &s)) return;
            break;
        case kItemVideoSize: {
            const VYStatus err = DoSizeSettings(g);
            // Cancel is an ordinary outcome and goes on to the redraw, since the component's
            // settings may have been taken over even then. Any other status means the size dialog
            // did not run.
            if (err != kErrNone && err != kErrUserCanceled) return;
            s.needsUpdate = 1;
            Redraw(dialog, kItemVideoSummary);
            break;
        }
        case kItemSoundSettings:
            DoSoundSettings(dialog, g);
            break;
        case kItemHinterSettings:
            spitMovieHinterSettings(dialog, g->hintExporter, &s);
            break;
        default:
            break;
    }
    *live = s;
}

// Translates an event into an item, handles it, and tells the modal loop how to end. The dialog
// arrives in the refcon, and the instance is found through its window.
void SpitMovieDialogEventProc(void*, EventRecord* event, SInt32* result, void* refCon) {
    auto dialog = static_cast<DialogRef>(refCon);
    SpitMovieSoundMgrInstance* g = InstanceOf(dialog);
    SpitMovieDialogState* s = ContextOf(g);
    if (!event || !s) return;
    const SInt16 itemHit = spitMovieEventItem(
        dialog, event, [](DialogRef d) { updateSpitMovieDialogControls(d, InstanceOf(d)); });
    spitMovieProcessItemHit(dialog, itemHit);
    // Handling the item may have asked for a control update, which is otherwise done only at the
    // start of the next call. This extra pass with item 0 makes the controls follow at once.
    if (ContextOf(g) && ContextOf(g)->needsUpdate) spitMovieProcessItemHit(dialog, 0);
    // The result is written only once the dialog is done: 1 for OK and 2 for Cancel.
    if (s->done && result) *result = s->cancelled ? 2 : 1;
}

// ---- The run ----

VYStatus SpitMovieSoundMgrDoUserDialog(SpitMovieSoundMgrInstance* g, Movie movie, Track track, TimeValue,
                                       TimeValue, Boolean* canceled) {
    // Runs the dialog from opening to cleanup. The returned status says whether the dialog could
    // be opened; the user's choice is in canceled, so Cancel gives kErrNone with canceled set to
    // 1.
    if (!canceled) return kErrParam;
    // Taken before the dialog opens its resource files, so that the current one can be handed to
    // the closing routine.
    const SInt16 savedResFile = CurResFile();
    *canceled = 0;
    if (!VYUserInterfaceAllowed()) {
        *canceled = 1;
        return kErrDialogsNotAllowed;
    }
    if (g->dialogContext) return kErrParam;  // one dialog at a time per instance
    SpitMovieDialogState context{};
    SpitMovieDialogState* s = &context;
    // From here on the instance points into this stack frame, so the pointer must be cleared
    // before the function returns. There is no return between here and the cleanup.
    g->dialogContext = s;

    DisposeHandle(g->dialogSoundSettings);
    g->dialogSoundSettings = CopyOfHandle(g->soundSettings);
    TakeSourceVideo(g, movie, track);

    // The video compression component stays open for the dialog.
    if (g->videoComponent) CloseComponent(g->videoComponent);
    g->videoComponent = nullptr;
    DisposeHandle(g->dialogVideoSettings);
    g->dialogVideoSettings = nullptr;
    ComponentInstance video = nullptr;
    // Only the first subtype is tried for the open component. If it cannot be configured,
    // videoComponent stays null and VideoComponent finds a temporary one, with its fallback, for
    // each item.
    if (getConfigComponent(g, kStandardVideoCompressionSubType, g->compressionPreferences, g->videoSettings,
                           &video) == kErrNone &&
        video) {
        if (g->videoSettings) {
            Handle state = nullptr;
            // The component's own state is preferred to a plain copy, since it is what the
            // component made of the stored settings. The working handle is released at the end or
            // moved out by WriteBack.
            if (SCGetInfo(video, kSCSettingsStateType, &state) == kErrNone && state)
                g->dialogVideoSettings = state;
            else
                g->dialogVideoSettings = CopyOfHandle(g->videoSettings);
        }
        g->videoComponent = video;
    } else {
        CloseComponent(video);
        g->dialogVideoSettings = CopyOfHandle(g->videoSettings);
    }
    VYDisposeAtomContainer(g->dialogImageFilter);
    g->dialogImageFilter = nullptr;
    if (g->imageFilter) VYCopyAtom(g->imageFilter, kParentAtomIsContainer, &g->dialogImageFilter);
    // The filter and hint settings are copied too, because the items edit them in place and Cancel
    // must leave the exporter's containers unchanged.
    if (g->hintSettings) VYCopyAtom(g->hintSettings, kParentAtomIsContainer, &s->hinterSettings);
    s->saveForInternet = g->fastStart ? 1 : 0;
    s->internetFormat = g->saveType;
    s->allowTranscode = g->leaveVideoDisabled ? 1 : 0;
    g->dialogVideoEnabled = g->videoEnabled;
    g->dialogSoundEnabled = g->soundEnabled;
    s->needsUpdate = 1;
    s->done = 0;
    s->cancelled = 0;
    s->sourceMovie = movie;
    s->sourceTrack = track;

    DialogRef dialog = nullptr;
    VYMenuHandle saveTypeMenu = nullptr;
    SInt16 sharedResFile = kResFileNotOpened, ownResFile = kResFileNotOpened;
    const VYStatus result = spitMovieOpenDialog(g->self, &sharedResFile, &ownResFile, &dialog);
    if (result == kErrNone) {
        spitMovieSetUpDialog(dialog, s, g, spitMovieDrawSettings, g->hintExporter != nullptr,
                             g->appearanceAvailable, &saveTypeMenu);
        spitMovieTakeAvailability(s, movie, track);
        // A medium the source lacks is switched off in the working flags. After OK, WriteBack
        // stores that, so the exporter's flag is then off as well.
        if (!s->videoAvailable) g->dialogVideoEnabled = false;
        if (!s->soundAvailable) g->dialogSoundEnabled = false;
        s->videoCodecType = getVideoCompressionType(g, g->dialogVideoSettings);
        if (g->dialogImageFilter) BuildEffectsList(EffectServices(), &g->effectsList);

        const bool confirmed =
            spitMovieRunDialogModal(dialog, s, spitMovieProcessItemHit, SpitMovieDialogEventProc);
        *canceled = confirmed ? 0 : 1;
        if (confirmed) WriteBack(g, s);
    }

    // Runs after OK, Cancel and a failed opening alike. After OK WriteBack has set these fields to
    // null, so only copies that were not taken over are released.
    DisposeHandle(g->dialogVideoSettings);
    DisposeHandle(g->dialogSoundSettings);
    VYDisposeAtomContainer(g->dialogImageFilter);
    g->dialogVideoSettings = g->dialogSoundSettings = nullptr;
    g->dialogImageFilter = nullptr;
    VYDisposeAtomContainer(s->hinterSettings);
    // Cleared before the dialog is closed, so an event that arrives during closing finds no
    // context and is dropped.
    g->dialogContext = nullptr;
    spitMovieCloseDialog(dialog, saveTypeMenu, ownResFile, sharedResFile, savedResFile);
    if (g->videoComponent) CloseComponent(g->videoComponent);
    g->videoComponent = nullptr;
    return result;
}

}  // namespace classicmovie
