// The AVI exporter's settings dialog (-19173): which streams to export, and the video and sound
// compression settings chosen in the standard compression components' own dialogs, on working
// copies that become the instance's only when the dialog is accepted.
#include <cstring>

#include "export/formats/avi/avi_internal.h"
#include "host/components/component_kit.h"
#include "host/dialogs/dialogs.h"
#include "host/dialogs/events.h"
#include "host/dialogs/ui_services.h"
#include "host/dialogs/windows.h"
#include "host/files/resources.h"
#include "host/graphics/drawing.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/stdcompression_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_pict.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/text/port_text.h"

namespace avi {

namespace {

// Runs a modal dialog over working copies of the instance's settings and enabled flags. The
// window's reference value carries the instance, so the drawing procedures can find it from a
// dialog and an item number. Check boxes flip the working flags, the settings buttons open a
// compression component's own dialog and take its state, and the summary texts are drawn from the
// working handles. OK moves those handles into the instance; Cancel drops them.
constexpr SInt16 kItemOK = 1, kItemCancel = 2, kItemVideo = 3, kItemSound = 4, kItemVideoSettings = 5,
                 kItemSoundSettings = 6, kItemVideoText = 7, kItemSoundText = 8, kItemVideoBox = 9,
                 kItemSoundBox = 10;
constexpr SInt16 kDialogKind = 7;
constexpr VYStatus kErrDialogsNotAllowed = kErrExpressionKind;  // -2098: no user interface on this thread
constexpr UInt32 kPreferencesForSequences = 0x24;
// The highlight value that makes a control inactive; 0 makes it active again.
constexpr SInt16 kInactive = 255;
constexpr SInt16 kTextFont = 1, kTextSizeSmall = 9, kModeOr = 1, kModeGrey = 0x31;

// The codecs and sound formats the dialogs offer: the ones an AVI file has codes for.
constexpr OSType kVideoTypes[] = {FourCC("raw "), FourCC("cvid"), FourCC("msvc"), FourCC("WRLE"), FourCC("YVU9"),
                                  FourCC("IV31"), FourCC("IV32"), FourCC("IV41"), FourCC("IV50"), FourCC("dvc "),
                                  FourCC("dvcp"), FourCC("dvpp"), FourCC("dv5n"), FourCC("dv5p")};
constexpr OSType kSoundTypes[] = {FourCC("raw "), FourCC("ulaw"), FourCC("alaw"), 0x6D730002, 0x6D730011};

// Gives the instance once SpitAVIDoUserDialog has stored it in the window, which must happen
// before SetControlState runs.
SpitAVIInstance* InstanceOf(DialogRef dialog) {
    return reinterpret_cast<SpitAVIInstance*>(GetWRefCon(GetDialogWindow(dialog)));
}

// The result stays null when the lookup fails, so callers test it before use.
VYControlHandle Control(DialogRef dialog, SInt16 item) {
    VYControlHandle c = nullptr;
    GetDialogItemAsControl(dialog, item, &c);
    return c;
}

// Packs the codes into a new handle, the form in which the component is given its type list. The
// caller owns it; it is null if the allocation fails.
Handle TypeList(const OSType* types, size_t count) {
    Handle h = NewHandle(static_cast<Size>(count * sizeof(OSType)));
    if (h) std::memcpy(*h, types, count * sizeof(OSType));
    return h;
}

// The current settings state of a compression component after its dialog, replacing *working.
void TakeState(ComponentInstance sc, Handle* working) {
    Handle state = nullptr;
    // The old state is disposed after the new one has arrived, so a failed read keeps the previous
    // working copy.
    if (SCGetInfo(sc, kSCSettingsStateType, &state) == kErrNone && state) {
        DisposeHandle(*working);
        *working = state;
    }
}

struct Offer {
    bool video = true, sound = true;
};

// Decides which streams the user may choose. With neither movie nor track both are offered, and a
// track takes precedence over the movie.
Offer Offered(Movie movie, Track track) {
    Offer o;
    if (!movie && !track) return o;
    if (track) {
        Media media = GetTrackMedia(track);
        Boolean eyes = false;
        ComponentInstance handler = media ? GetMediaHandler(media) : nullptr;
        // Video goes by characteristic and not by media type, so other visual media count too;
        // sound must be the sound media type itself. A missing media or handler leaves video not
        // offered.
        o.video = handler && MediaHasCharacteristic(handler, FourCC("eyes"), &eyes) == kErrNone && eyes;
        OSType type = 0;
        if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        o.sound = type == kSoundType;
        return o;
    }
    // Index 1 asks for the first enabled match, which is enough to show that there is one.
    o.video = GetMovieIndTrackType(movie, 1, FourCC("eyes"), kMovieTrackCharacteristic | kMovieTrackEnabledOnly);
    o.sound = GetMovieIndTrackType(movie, 1, kSoundType, kMovieTrackMediaType | kMovieTrackEnabledOnly);
    return o;
}

// Must run again after a working flag changes. A stream that is not offered shows an inactive,
// unchecked box, and OK is inactive while both flags are off, so the button cannot accept an
// export without streams. The window is shown last, when its controls are already set.
void SetControlState(DialogRef dialog, const Offer& offer) {
    SpitAVIInstance* g = InstanceOf(dialog);
    auto check = [&](SInt16 item, bool offered, Boolean value) {
        VYControlHandle c = Control(dialog, item);
        if (!c) return;
        HiliteControl(c, offered ? 0 : kInactive);
        SetControlValue(c, offered && value ? 1 : 0);
    };
    check(kItemVideo, offer.video, g->workingVideoEnabled);
    check(kItemSound, offer.sound, g->workingSoundEnabled);
    if (VYControlHandle c = Control(dialog, kItemVideoSettings))
        HiliteControl(c, offer.video && g->workingVideoEnabled ? 0 : kInactive);
    if (VYControlHandle c = Control(dialog, kItemSoundSettings))
        HiliteControl(c, offer.sound && g->workingSoundEnabled ? 0 : kInactive);
    if (VYControlHandle c = Control(dialog, kItemOK))
        HiliteControl(c, g->workingVideoEnabled || g->workingSoundEnabled ? 0 : kInactive);
    WindowRef w = GetDialogWindow(dialog);
    if (!VYIsWindowVisible(w)) ShowWindow(w);
}

// Edits the working video state in the component's own dialog. If that dialog is cancelled or
// fails, the working copy stays as it was.
void RunVideoSettings(DialogRef dialog, SpitAVIInstance* g, Movie movie, Track track) {
    OwnedComponentInstance sc;
    if (openConfiguredCompressor(FourCC("imag"), kPreferencesForSequences, g->workingVideoSettings, sc.out())) return;
    OwnedHandle types(TypeList(kVideoTypes, sizeof kVideoTypes / sizeof kVideoTypes[0]));
    Handle list = types.get();
    SCSetInfo(sc.get(), kSCCodecTypeListType, &list);
    PicHandle picture = nullptr;
    // The test image is taken at the movie's current time, from the track if one was given. It is
    // released after the dialog, which may still show it until then.
    if (track)
        picture = GetTrackPict(track, GetMovieTime(GetTrackMovie(track), nullptr));
    else if (movie)
        picture = GetMoviePict(movie, GetMovieTime(movie, nullptr));
    if (picture) SCSetTestImagePictHandle(sc.get(), picture, nullptr, 7);
    if (SCRequestSequenceSettings(sc.get()) == kErrNone) {
        TakeState(sc.get(), &g->workingVideoSettings);
        if (dialog) spitAVIDrawSettings(dialog, kItemVideoText);
    }
    if (picture) KillPicture(picture);
}

// Follows the video routine without a test picture, and with the image request in place of the
// sequence one.
void RunSoundSettings(DialogRef dialog, SpitAVIInstance* g) {
    OwnedComponentInstance sc;
    if (openConfiguredCompressor(kSoundType, 0, g->workingSoundSettings, sc.out())) return;
    OwnedHandle types(TypeList(kSoundTypes, sizeof kSoundTypes / sizeof kSoundTypes[0]));
    Handle list = types.get();
    SCSetInfo(sc.get(), kSCCodecTypeListType, &list);
    if (SCRequestImageSettings(sc.get()) == kErrNone) {
        TakeState(sc.get(), &g->workingSoundSettings);
        if (dialog) spitAVIDrawSettings(dialog, kItemSoundText);
    }
}

void DrawBoxItem(DialogRef dialog, SInt16 item) {
    spitAVIDrawBox(dialog, item);
}
void DrawTextItem(DialogRef dialog, SInt16 item) {
    spitAVIDrawSettings(dialog, item);
}

}  // namespace

// Opens a component on the working state and asks it for its text, so the summary follows the last
// accepted choice. An item other than kItemVideoText counts as sound. The early exits come before
// the port is switched and have nothing to restore.
void spitAVIDrawSettings(DialogRef dialog, SInt16 item) {
    SpitAVIInstance* g = InstanceOf(dialog);
    if (!g) return;
    const bool video = item == kItemVideoText;
    OwnedComponentInstance sc;
    if (openConfiguredCompressor(video ? FourCC("imag") : kSoundType, kPreferencesForSequences,
                                 video ? g->workingVideoSettings : g->workingSoundSettings, sc.out()))
        return;
    OwnedHandle text;
    if (SCGetSettingsAsText(sc.get(), text.out()) || !text.get()) return;
    Rect box{};
    if (VYGetDialogItem(dialog, item, nullptr, &box, nullptr)) return;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(GetDialogWindow(dialog));
    FrameRect(&box);
    // Keeps the text clear of the frame: a box from top 100 to bottom 140 leaves 102 to 138.
    Rect inner{static_cast<int16_t>(box.top + 2), static_cast<int16_t>(box.left + 3),
               static_cast<int16_t>(box.bottom - 2), static_cast<int16_t>(box.right - 3)};
    TextFont(kTextFont);
    TextSize(kTextSizeSmall);
    // The text of a stream that is switched off is drawn grey.
    TextMode((video ? g->workingVideoEnabled : g->workingSoundEnabled) ? kModeOr : kModeGrey);
    // The text is passed as a pointer into the handle, so the block must not move while it is
    // drawn.
    HLock(text.get());
    TETextBox(*text.get(), static_cast<SInt32>(GetHandleSize(text.get())), &inner, 0);
    // The area is now up to date; marking it valid spares a second drawing at the next update.
    ValidRect(&box);
    SetPort(saved);
}

void spitAVIDrawBox(DialogRef dialog, SInt16 item) {
    Rect box{}, title{};
    if (VYGetDialogItem(dialog, item, nullptr, &box, nullptr)) return;
    // The group's check box is its title: the frame runs behind it, not through it.
    if (VYGetDialogItem(dialog, item == kItemVideoBox ? kItemVideo : kItemSound, nullptr, &title, nullptr)) return;
    GrafPtr saved = nullptr;
    GetPort(&saved);
    SetPortWindowPort(GetDialogWindow(dialog));
    CGrafPtr port = GetDialogPort(dialog);
    RgnHandle clip = NewRgn(), cut = NewRgn(), narrowed = NewRgn();
    if (clip && cut && narrowed) {
        GetPortClipRegion(port, clip);
        RectRgn(cut, &title);
        // The frame is drawn through the port's clip less the title's rectangle. The full clip
        // must be put back afterwards, or later drawing in the dialog would miss the check box.
        DiffRgn(clip, cut, narrowed);
        SetPortClipRegion(port, narrowed);
        VYFrameGrayRect(&box);
        SetPortClipRegion(port, clip);
    }
    // One allocation can fail while another succeeds, so the regions are tested one by one.
    for (RgnHandle r : {clip, cut, narrowed})
        if (r) DisposeRgn(r);
    SetPort(saved);
}

// Adds Command-V and Command-S to the standard keys. A match is reported as a hit on the check
// box, so ModalDialog returns it and the loop in SpitAVIDoUserDialog toggles the stream just as
// for a click.
Boolean spitAVIDialogFilterProc(DialogRef dialog, EventRecord* event, int16_t* itemHit) {
    if (VYStdDialogFilterProc(dialog, event, itemHit, 0)) return true;
    if (!event || event->what != kKeyDown || !(event->modifiers & kCmdKeyModifier)) return false;
    const char key = static_cast<char>(event->message & 0xFF);
    SInt16 item = 0;
    if (key == 'V' || key == 'v') item = kItemVideo;
    if (key == 'S' || key == 's') item = kItemSound;
    if (!item) return false;
    VYControlHandle c = Control(dialog, item);
    // The box is inactive when its stream is not offered, and the key must not switch such a
    // stream on.
    if (!c || !IsControlActive(c)) return false;
    *itemHit = item;
    return true;
}

// The status tells whether the dialog could run, and *cancelled how it ended: Cancel gives
// kErrNone with *cancelled true. Defaults made for missing settings stay in the instance even
// after Cancel.
VYStatus SpitAVIDoUserDialog(SpitAVIInstance* g, Movie movie, Track track, TimeValue, TimeValue,
                             Boolean* cancelled) {
    if (cancelled) *cancelled = false;
    if (!VYUserInterfaceAllowed()) {
        if (cancelled) *cancelled = true;
        return kErrDialogsNotAllowed;
    }
    if (!g->videoSettings)
        if (VYStatus err = getDefaultVideoSettings(&g->videoSettings)) return err;
    if (!g->soundSettings)
        if (VYStatus err = getDefaultSoundSettings(&g->soundSettings)) return err;
    // Clears what an earlier run may have left: if copying the sound settings fails below, the
    // routine returns with the video copy still in place.
    DisposeHandle(g->workingVideoSettings);
    DisposeHandle(g->workingSoundSettings);
    g->workingVideoSettings = g->workingSoundSettings = nullptr;
    if (VYStatus err = VYrHandToHand(g->videoSettings, &g->workingVideoSettings)) return err;
    if (VYStatus err = VYrHandToHand(g->soundSettings, &g->workingSoundSettings)) return err;
    g->workingVideoEnabled = g->videoEnabled;
    g->workingSoundEnabled = g->soundEnabled;

    const SInt16 previous = CurResFile();
    // The component's resource file has to be open for the dialog to be found in it. The file that
    // was current before is restored at the end.
    const SInt16 own = OpenComponentResFile(g->self);
    VYStatus status = kErrNone;
    DialogRef dialog = nullptr;
    if (own == kResFileNotOpened) {
        status = ResError() ? ResError() : kErrResNotFound;
    } else if (!(dialog = VYGetNewDialog(kSpitAVIDialogID, nullptr, reinterpret_cast<WindowRef>(-1), kDialogKind))) {
        status = kErrResNotFound;
    } else {
        // Comes before the drawing procedures are installed, since they fetch the instance from
        // the window.
        SetWRefCon(GetDialogWindow(dialog), reinterpret_cast<RefConType>(g));
        VYSetDialogItemUserProc(dialog, kItemVideoText, DrawTextItem);
        VYSetDialogItemUserProc(dialog, kItemSoundText, DrawTextItem);
        VYSetDialogItemUserProc(dialog, kItemVideoBox, DrawBoxItem);
        VYSetDialogItemUserProc(dialog, kItemSoundBox, DrawBoxItem);
        const Offer offer = Offered(movie, track);
        // A stream that is not offered is off in the working flags too. OK copies that to the
        // instance, so accepting the dialog for a sound track turns video off there.
        if (!offer.video) g->workingVideoEnabled = false;
        if (!offer.sound) g->workingSoundEnabled = false;
        SetControlState(dialog, offer);
        for (bool done = false; !done;) {
            SInt16 item = 0;
            ModalDialog(spitAVIDialogFilterProc, &item);
            switch (item) {
                case kItemOK:
                    // Ownership moves: the old handles are disposed, the working ones take their
                    // place, and the working fields are cleared so that the cleanup below does not
                    // dispose the handles now in use.
                    DisposeHandle(g->videoSettings);
                    DisposeHandle(g->soundSettings);
                    g->videoSettings = g->workingVideoSettings;
                    g->soundSettings = g->workingSoundSettings;
                    g->workingVideoSettings = g->workingSoundSettings = nullptr;
                    g->videoEnabled = g->workingVideoEnabled;
                    g->soundEnabled = g->workingSoundEnabled;
                    done = true;
                    break;
                case kItemCancel:
                    if (cancelled) *cancelled = true;
                    done = true;
                    break;
                case kItemVideo:
                case kItemSound:
                    if (item == kItemVideo)
                        g->workingVideoEnabled = !g->workingVideoEnabled;
                    else
                        g->workingSoundEnabled = !g->workingSoundEnabled;
                    // The text changes between black and grey with the flag, and the settings
                    // button and OK depend on it as well.
                    spitAVIDrawSettings(dialog, item == kItemVideo ? kItemVideoText : kItemSoundText);
                    SetControlState(dialog, offer);
                    break;
                case kItemVideoSettings: RunVideoSettings(dialog, g, movie, track); break;
                case kItemSoundSettings: RunSoundSettings(dialog, g); break;
                default: break;
            }
        }
    }
    // After Cancel this frees the copies; after OK the fields are already null. The dialog is
    // closed before the resource file it came from.
    DisposeHandle(g->workingVideoSettings);
    DisposeHandle(g->workingSoundSettings);
    g->workingVideoSettings = g->workingSoundSettings = nullptr;
    VYCloseDialog(dialog);
    if (own != kResFileNotOpened) CloseComponentResFile(own);
    UseResFile(previous);
    return status;
}

}  // namespace avi
