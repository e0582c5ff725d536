// The movie media handler ('mhlr'/'moov'/'brnk'): a track whose samples each name another movie,
// the child, which the handler opens, places in the track and plays with the parent or on its own.
// Each sample is an atom container naming the child by data reference ('mmdr', chosen by 'ddri')
// with the settings of how it is shown, timed and heard. At most two children are open: `curMovie`,
// the child of the sample under the parent's time, and `nextMovie`, the child of the following
// sample opened ahead. The handler stands on the generic base media handler ('mhlr'/'gnrc'), is
// its target and passes on what it does not implement.
#pragma once

#include <atomic>

#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/audio_format.h"
#include "host/core/fourcc.h"
#include "host/core/geometry.h"
#include "host/core/object_refs.h"
#include "host/core/status.h"
#include "host/core/timerecord.h"
#include "host/core/types.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/generic_glue.h"
#include "host/interfaces/movieimport_types.h"
#include "host/interfaces/moviemedia_glue.h"
#include "host/movies/movie_children.h"

inline constexpr OSType kMovieMediaSubType = FourCC("moov");
inline constexpr UInt32 kMovieMediaHandlerVersion = 0x00020015;
inline constexpr SInt16 kMovieMediaStringListID = -19148;

// The sample's atoms (children of the root, ID 1 unless said).
inline constexpr OSType kMovieMediaDataReferenceAtom = FourCC("mmdr");  // any number, ID = reference ID
inline constexpr OSType kMovieMediaDefaultDataRefIDAtom = FourCC("ddri");
inline constexpr OSType kMovieMediaMIMETypeAtom = FourCC("mime");
inline constexpr OSType kMovieMediaSlaveTimeAtom = FourCC("slti");
inline constexpr OSType kMovieMediaSlaveAudioAtom = FourCC("slau");
inline constexpr OSType kMovieMediaSlaveGraphicsAtom = FourCC("slgr");
inline constexpr OSType kMovieMediaSlaveDurationAtom = FourCC("sltr");
inline constexpr OSType kMovieMediaAutoPlayAtom = FourCC("play");
inline constexpr OSType kMovieMediaLoopAtom = FourCC("loop");
inline constexpr OSType kMovieMediaPrerollAtom = FourCC("prer");
inline constexpr OSType kMovieMediaClipBeginAtom = FourCC("clpb");
inline constexpr OSType kMovieMediaClipDurationAtom = FourCC("clpd");
inline constexpr OSType kMovieMediaRegionAtom = FourCC("regi");
inline constexpr OSType kMovieMediaRectAtom = FourCC("rect");
inline constexpr OSType kMovieMediaTopAtom = FourCC("top ");
inline constexpr OSType kMovieMediaLeftAtom = FourCC("left");
inline constexpr OSType kMovieMediaHeightAtom = FourCC("ht  ");
inline constexpr OSType kMovieMediaWidthAtom = FourCC("wd  ");
inline constexpr OSType kMovieMediaFitAtom = FourCC("fit ");
inline constexpr OSType kMovieMediaBackgroundColorAtom = FourCC("bkcl");
inline constexpr OSType kMovieMediaFrameSteppingAtom = FourCC("enfs");
inline constexpr OSType kMovieMediaAltTextAtom = FourCC("altt");
inline constexpr OSType kMovieMediaLoadActionsAtom = FourCC("load");
inline constexpr OSType kMovieMediaWrapperAtom = FourCC("dmbd");
// The media property atom's 'inst': open the next child at once.
inline constexpr OSType kMovieMediaInstantiateAtom = FourCC("inst");

// A wrapper that names wrappers past the limit, or a child nested too deep in movie tracks: the
// file is taken as malformed.
inline constexpr VYStatus kErrChildMovieNesting = kErrBadPublicMovieAtom;


struct MovieMediaGlobals;

// A 64-bit time with its scale, as 'clpb' and 'clpd' store it.
struct MovieMediaClipTime {
    SInt64 value;
    SInt32 scale;
};

// A sample's settings with every default filled in (what the sample's atoms say).
struct MovieSampleSettings {
    SInt32 dataRefID = 1;  // 'ddri'
    bool hasDataRef = false;
    OSType dataRefType = 0;  // of the chosen 'mmdr'
    SInt32 dataRefSize = 0;  // bytes after the type
    UInt8 slaveTime = 0, slaveAudio = 0, slaveGraphics = 0, adoptDuration = 0, autoPlay = 0, loop = 0;
    UInt8 enableFrameStepping = 0;
    SInt32 prerollSeconds = 15;
    bool hasClipBegin = false, hasClipDuration = false;
    MovieMediaClipTime clipBegin{}, clipDuration{};
    bool hasPosition = false, hasSize = false;
    SInt32 regionTop = 0, regionLeft = 0, regionHeight = 0, regionWidth = 0;
    OSType fit = 0;  // 0: fill
    RGBColor backgroundColor{0xC000, 0xC000, 0xC000};
    Str255 mimeType{};  // length-prefixed; empty: open as a movie
    Str255 altText{};
    bool wrapper = false;  // 'dmbd'
};

// One open child movie.
struct ChildMovieRecord {
    UInt8 autoPlay;
    UInt8 slaveAudio;
    UInt8 slaveTime;
    UInt8 slaveGraphics;
    UInt8 adoptDuration;
    UInt8 edited;
    UInt8 enableFrameStepping;
    Movie movie;
    Handle sampleDescription;  // 16 bytes
    Rect naturalBounds;
    MediaPrePrerollCompleteProcPtr prerollProc;  // waits for the child's own pre-preroll
    void* prerollRefCon;
    UInt8 stalled;  // waiting for data (below)
    MediaPrePrerollCompleteProcPtr stallProc;  // the pre-preroll that waits for the data
    void* stallRefCon;
    SInt32 stallTime;  // parent time the wait began at
    Fixed stallRate;
    TimeRecord timeOffset;
    Handle dataRef;
    OSType dataRefType;
    ComponentInstance controller;
    SInt32 sampleNumber;
    SInt32 sampleTrackStart, sampleTrackEnd;  // end included
    SInt32 sampleMediaTime, sampleMediaEnd;
    Fixed editRate;
    Fixed slaveRate;
    SInt32 childDuration;  // 0x7FFFFFFF while not playable
    MovieMediaGlobals* owner;
    SInt32 prerollSeconds;
    Handle mimeType;  // length-prefixed string
    SInt32 regionTop, regionLeft, regionWidth, regionHeight;
    OSType fit;
    UInt8 hasPosition, hasSize;
    UInt8 clipsCut;
    UInt8 durationAdopted;
    UInt8 forceClip;
    UInt8 timeBaseSlaved;
    MovieEditState editState;
    VYAtomContainer sampleContainer;
    SInt32 loadState;
    RGBColor backgroundColor;
    UInt32 nextAnimationTick;
    SInt16 animationFrame, animationStep;
    ComponentInstance inputContext, outputContext;
    void* supplierProc;
    RefConType supplierRefCon;
    std::atomic<Float64> frameOffset;  // read by the supplier on the render thread
    AudioStreamBasicDescription audioFormat;
    // The host ends the child's pre-preroll on its callback thread: the outcome waits here for the
    // next idle, which hands it to `prerollProc` on the host's thread.
    std::atomic<SInt32> prePrerollStatus;
    std::atomic<bool> prePrerolled;
};
// Records are made cleared (NewPtrClear): the flags start as false and 0 without a constructor.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<SInt32>::is_always_lock_free &&
              std::atomic<Float64>::is_always_lock_free && std::atomic<UInt32>::is_always_lock_free);

struct MovieMediaGlobals {
    ComponentInstance self;
    ComponentInstance delegate;  // receives the calls the handler makes on itself
    ComponentInstance base;
    Fixed width, height;
    MatrixRecord matrix;
    Rect displayRect;
    RgnHandle clip;
    Media media;
    Track track;
    Movie parentMovie;
    CGrafPtr port;
    GDHandle device;
    UInt32 playHints;
    void* actionsProc;
    RefConType actionsRefCon;
    void* doMCActionProc;
    RefConType doMCActionRefCon;
    std::atomic<Fixed> rate;  // read by the supplier on the render thread
    SInt16 volume, balance, bass, treble;
    Float32 gain;
    UInt8 mute;
    UInt8 meteringEnabled;
    UInt8 trackOpaque;
    UInt8 screenLock;
    UInt8 userRateOverride;
    SInt32 activeSegmentStart, activeSegmentDuration;
    UInt32* eqBands;
    SInt16 eqBandCount;
    Handle message;  // length-prefixed string shown while no child can be shown
    SInt32 messageSampleNumber;
    SInt32 nextPrerollSeconds;
    UInt8 nextPrerollFetched;
    ChildMovieRecord* curMovie;
    ChildMovieRecord* nextMovie;
    ChildMovieRecord* lastCompositedMovie;  // compared only
    VYAtomContainer dataRefTable;
    Handle elementArray;
    UInt8 prerollDepth;
    UInt8 activatedThisIdle;
    UInt8 instantiateImmediately;
    UInt8 notifyOnChange;
    UInt8 graphicsModeSet;
    SInt32 graphicsMode;
    RGBColor opColor;
    SInt32 lastNavigation;
    UInt8 navigationFocusHeld;
    UInt32 idleFlags;
    SInt16 childLoadAttempted;
    IdleManager idleManager;
    UInt8 active;
    ComponentInstance parentAudioContext;
    ComponentInstance audioSubcontext;
    AudioStreamBasicDescription streamFormat;
    void* channelLayout;
    UInt32 channelLayoutSize;
    std::atomic<UInt32> maxFramesPerSlice;  // read by the supplier on the render thread
    UInt8 synchronousSound;  // 'audi'/'sync' given to every child's tracks (a player stepping by hand)
    // Where the pulls' time line meets the parent's: the parent's time (in frames of the track's rate)
    // that the first pull after a start plays, taken by that pull with its own time.
    std::atomic<Float64> soundAnchorParent;
    std::atomic<Float64> soundAnchorRender;
    std::atomic<bool> soundAnchorPending;
    std::atomic<bool> soundAnchored;
    UInt32 flashSecurityState;
};

extern const ComponentRegistration kMovieMediaHandlerRegistration;
VYStatus MovieMedia_ComponentDispatch(ComponentParameters* params, void* storage);

namespace moviemedia {
using G = MovieMediaGlobals;

// Component frame (movie_frame.cpp).
VYStatus Open(G*, ComponentInstance self);
VYStatus Close(G*, ComponentInstance self);
VYStatus CanDo(G*, SInt16 selector);
VYStatus Version(G*);
VYStatus Target(G*, ComponentInstance target);
VYStatus GetPropertyInfo(G*, ComponentPropertyClass propClass, ComponentPropertyID propID, ComponentValueType* type,
                         ByteCount* size, UInt32* flags);
VYStatus GetProperty(G*, ComponentPropertyClass propClass, ComponentPropertyID propID, ByteCount bufferSize,
                     void* buffer, ByteCount* sizeUsed);
VYStatus SetProperty(G*, ComponentPropertyClass propClass, ComponentPropertyID propID, ByteCount size,
                     const void* value);
VYStatus GetMovie(G*, Movie* movie);
VYStatus GetMovieController(G*, ComponentInstance* controller);
VYStatus Initialize(G*, const UInt8* record);
VYStatus SetActive(G*, Boolean enabled);
VYStatus SetRate(G*, Fixed rate);
VYStatus TrackEdited(G*);
VYStatus HasCharacteristic(G*, OSType characteristic, Boolean* has);
VYStatus SetHints(G*, SInt32 hints);
VYStatus GetName(G*, StringPtr name, SInt32 requestedLanguage, SInt32* actualLanguage);
VYStatus InvalidateRegion(G*, RgnHandle region);
VYStatus GetIdleManager(G*, IdleManager* manager);
VYStatus SetIdleManager(G*, IdleManager manager);

// The seven play-hint bits a child takes from the track.
// The creation flags of a child's controller (8: it starts invisible).
inline constexpr SInt32 kChildControllerFlags = 0x2B;
inline constexpr UInt32 kChildPlayHintBits[] = {0x80000, 0x100, 0x8000, 0x1, 0x400000, 0x800000, 0x2000000};
// Gives a child movie the shared 'moov'/'flsc' state and listens to it (movie_frame.cpp).
void ShareFlashSecurity(G*, Movie child);
void StopSharingFlashSecurity(G*, Movie child);

// Samples and the data reference table (movie_sample.cpp).
// The settings of a sample container, defaults filled in; a container that is not well formed
// gives kErrMalformedAtom.
VYStatus ReadSampleSettings(VYAtomContainer sample, MovieSampleSettings* settings);
// The string atom (type, ID 1 at the root) as a length-prefixed string in *handle (made when
// null); without the atom the handle is disposed and cleared.
VYStatus GetStringProperty(VYAtomContainer container, OSType type, Handle* handle);
// URL encoding of `in` (at most three times its length), spaces as "+" when asked.
VYStatus URLEncode(const char* in, size_t length, bool spacesAsPlus, Handle* out);
VYStatus GetChildMovieDataReference(G*, SInt32 id, SInt16 index, OSType* type, Handle* dataRef, SInt32* idOut,
                                    SInt16* indexOut);
VYStatus SetChildMovieDataReference(G*, SInt32 id, OSType type, Handle dataRef);

// Child movies (movie_child.cpp).
// Loads the child of the sample under track time t into slot 0 (`curMovie`) or 1 (`nextMovie`);
// a given reference (type and handle) replaces the sample's own. Failures leave the slot empty.
VYStatus GetMovieAtMediaTime(G*, TimeValue t, int slot, OSType dataRefType, Handle dataRef);
void CloseChildMovie(G*, ChildMovieRecord* record);
VYStatus LoadChildMovieFromDataReference(G*, SInt32 id);
VYStatus LoadChildMovieFromDataReferenceWithVYListParams(G*, SInt32 id, const char* params);

// Scheduling (movie_schedule.cpp).
// Brings both slots up to date for the parent's time `now` (media time m of the track, -1 in an
// empty edit); the next child is opened only when allowNext.
VYStatus EnsureMovie(G*, TimeValue m, const TimeRecord* now, bool allowNext);
void ActivateMovie(G*, ChildMovieRecord*);
// Whether t (parent track time, compared unsigned) lies outside the record's preroll window.
bool OutOfWindow(G*, const ChildMovieRecord*, UInt32 t);
VYStatus EnterEmptyEdit(G*);
VYStatus GetCurrentMovieProperty(G*, OSType property, void* value);
VYStatus GetCurrentTrackProperty(G*, SInt32 trackID, OSType property, void* value);

// Placement (movie_place.cpp).
void UpdateDisplayRect(G*);
void UpdateMovieBox(G*, ChildMovieRecord*);
void UpdateMovieClip(G*, ChildMovieRecord*);
// The child's natural bounds (160 x 120 without a movie).
void LoadSpatialSettings(ChildMovieRecord*);
// Places the track by the sample's region and fit: its size, its matrix (unless it rotates or
// skews) and its clip.
void UpdateSpatial(G*, ChildMovieRecord*);
// Places the child in the track: its box from the sample's region (or the track's box) and its clip
// (nothing shows while the record is hidden).
void PlaceChild(G*, ChildMovieRecord*);
VYStatus SetTrackGWorld(G*, CGrafPtr port, GDHandle device);
VYStatus SetDimensions(G*, Fixed width, Fixed height);
VYStatus SetClip(G*, RgnHandle clip);
VYStatus SetMatrix(G*, const MatrixRecord* matrix);
VYStatus SetScreenLock(G*, Boolean locked);
// Opaque for a plain copy or dither mode (bit 0x40 aside) over a child whose tracks all are.
VYStatus GetTrackOpaque(G*, UInt8* opaque);
VYStatus SetGraphicsMode(G*, SInt32 mode, const RGBColor* color);
// Hides the current child while its data do not reach its time at the parent's time `now`, shows it
// once they do (or it is loaded whole).
void UpdateForceClip(G*, const TimeRecord* now);
// Reports a compositing change of the movie's first track, then of every movie above it.
void ReportCompositingUpChain(Movie movie);

// Time slaving and cuts (movie_timing.cpp).
void UpdateTimeSlaving(G*, ChildMovieRecord*, bool reset);
void UpdateActiveSegment(G*, ChildMovieRecord*);
// A time-slaved child's enabled tracks told the rate the child now plays at (MediaRateChanged).
void ChildTracksFollowRate(G*, ChildMovieRecord*);
// A child that has become playable gets a new controller with the old one's looping and flags.
VYStatus RemakeChildController(G*, ChildMovieRecord*);
// Cuts the child by the sample's 'clpb' and 'clpd' once its edits are saved.
void CutChild(G*, ChildMovieRecord*, VYAtomContainer sample);
// The child time of a parent track time.
TimeValue ChildTimeOf(G*, const ChildMovieRecord*, SInt64 parentTime);
VYStatus SetActiveSegment(G*, TimeValue start, TimeValue duration);
VYStatus TimeBaseChanged(G*);
// The next frame time of a child that follows the track and steps with it ('enfs'); the bad-selector
// status otherwise, as for a handler without the call.
VYStatus GetNextStepTime(G*, SInt16 flags, TimeValue mediaTime, TimeValue* out, Fixed rate);

// The loading display (movie_message.cpp), drawn into the current port: the track's box erased in
// white, with a text (none: only the box) and frame `frame` of the picture strip (-1: none).
void DrawMessageForMovie(G*, ConstStringPtr text, SInt16 frame);
// The next frame of the loading animation (1 to 10 and back), with the track's message.
void DrawLoadingAnimation(G*, ChildMovieRecord*);

// Idle (movie_idle.cpp).
VYStatus Idle(G*, TimeValue mediaTime, SInt32 flagsIn, SInt32* flagsOut, const TimeRecord* movieTime);
// Prerolls a slaved current child for parent track time t.
VYStatus Preroll(G*, TimeValue t, Fixed rate);

// Waits for data and pre-preroll (movie_stall.cpp).
// Readies a slaved current child to play from parent track time t: at once when ten seconds of its
// data (or all of it) are there, else once they arrive (the idle watches); proc is called when ready.
VYStatus PrePrerollBegin(G*, TimeValue t, Fixed rate, MediaPrePrerollCompleteProcPtr proc, void* refCon);
VYStatus PrePrerollCancel(G*);
// Ends the child's waits for good (it is closing): its pre-preroll is aborted and each waiting
// procedure gets -128.
void EndChildWaits(G*, ChildMovieRecord*);
// Hands the outcome of the current child's finished pre-preroll to the procedure that waits for it.
void DeliverPrePreroll(G*);
// The idle's watch of a stalled child: resumes it once ten seconds of data beyond the stall (or its
// end) are there. True when the child was stalled (the idle ends there).
bool WatchStall(G*, ChildMovieRecord*, bool mustDraw, const TimeRecord* now);
// The idle's check of a moving child against its loaded data: a child that ran out is stopped (a
// slaved one stops the whole parent there). True when it ran out.
bool CheckRunningOut(G*, ChildMovieRecord*, const TimeRecord* now);
// The data of the child reach child time `need` (at most its duration).
bool LoadedUpTo(const ChildMovieRecord*, SInt64 need);

// Duration adoption and composition dependencies (movie_duration.cpp).
// Makes a 'sltr' sample as long as its playable child (the track, and the media when the sample is
// shorter).
void MovieDurationChanged(G*, ChildMovieRecord*);
// The media element array of the media property atom ('mmdp'), with 'noti'.
VYStatus LoadElementsArray(G*);
// Adopts the children's durations, then lays the parent out again by the element array; without
// one (or when that fails) the parent's movie tracks recompose when asked.
VYStatus RebuildFromMediaDependencies(G*, bool recomposeOthers);
VYStatus Recompose(G*);
VYStatus TrackPropertyAtomChanged(G*);
void DisposeMediaElementArrayOf(G*);

// The child's controller and the parent (movie_actions.cpp).
// The filter of every child's controller (reference: the child's record): a slaved child's play (8)
// and restart (79) go to the parent instead, a link (59) through the parent's callback or as a wired
// action, a status (69) to the parent as well; the child's changes (26, 50, 77) place it again.
Boolean ChildActionFilter(ComponentInstance mc, SInt16 action, void* params, RefConType refCon);
VYStatus SetActionsCallback(G*, void* proc, void* refCon);
VYStatus SetDoMCActionCallback(G*, void* proc, void* refCon);
VYStatus GetDoMCActionCallback(G*, void** proc, RefConType* refCon);
VYStatus GetChildDoMCActionCallback(G*, void** proc, RefConType* refCon);
VYStatus MCIsPlayerEventOfChild(G*, const void* event, Boolean* handled);
// The wired actions of an event: for 'load' the child movie's own 'load' list with the sample's
// appended (clashing IDs renumbered), or whichever of the two exists; none for other events.
VYStatus GetActionsForEvent(G*, const void* event, RefConType targetRefCon, VYAtomContainer* container, VYAtom* atom);
// The track's 'load' event to the host's actions callback.
VYStatus DoIdleActions(G*);
// Key focus through the current child's controller: navigation 0 or 1 (next, previous) or 'clik';
// property 1 whether a target can take the focus, 2 the focus, 3 the idle flags of the call going on.
VYStatus NavigateTargetRefCon(G*, SInt32 navigation, RefConType* refCon);
VYStatus RefConSetProperty(G*, RefConType refCon, SInt32 type, void* value);
VYStatus RefConGetProperty(G*, RefConType refCon, SInt32 type, void* value);

// The sound of the children (movie_sound.cpp). The settings are stored and, when the current
// child's sound follows the track ('slau'), passed on to the child's tracks; the equaliser's bands
// go to them in any case.
VYStatus SetVolume(G*, SInt16 volume);
VYStatus SetSoundBalance(G*, SInt16 balance);  // the base's answer
VYStatus GetSoundLevelMeteringEnabled(G*, Boolean* enabled);
VYStatus SetSoundLevelMeteringEnabled(G*, Boolean enable);
// One channel; the levels are the means of the child tracks that answer (a mono track's level
// counts on both sides).
VYStatus GetSoundLevelMeterInfo(G*, LevelMeterInfo* info);
VYStatus SetSoundBassAndTreble(G*, SInt16 bass, SInt16 treble);
VYStatus GetSoundBassAndTreble(G*, SInt16* bass, SInt16* treble);
VYStatus SetSoundEqualizerBands(G*, MediaEQSpectrumBands* bands);
// -50 when the caller's array is shorter than the stored bands; the count is the stored one.
VYStatus GetSoundEqualizerBandLevels(G*, UInt8* levels);
VYStatus GetSoundEqualizerBands(G*, MediaEQSpectrumBands* bands);
// The parent's gain and mute to the current child: a negative track volume mutes, 255 is full
// gain; flag 0x80000000 when the child's time is slaved. Mute comes before the gain when muting.
void ApplyGainAndMute(G*);
void ApplyGainAndMuteTo(G*, ChildMovieRecord*);
// A child just made takes the track's volume (when its sound follows the track) and the parent's gain
// and mute at once: a child opened ahead of its time is heard from its start at them, before the
// activation that gives them again.
void GiveNewChildSound(G*, ChildMovieRecord*);
// The sound settings of a child that became the current one.
void ActivateChildSound(G*, ChildMovieRecord*);
// The parent's 'sasd' changed: the subcontext's format read again and the rate to the children.
void ParentSoundSettingsChanged(G*);
// The supplier the input context of a slaved child calls on the render thread (reference: the
// record): the child's output context pulled slice by slice at the child's sample time; silence
// while the track is stopped or before the child starts.
VYStatus ChildSoundSupplier(void* refCon, UInt32* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                            UInt32 frames, AudioBufferList* data);
// The track's audio subcontext, made once on the parent audio context: the mixer at its head, the
// stored layout (stereo when none was given), initialized, its slice size read, started while the
// media is active. kErrNotAvailableYet without a parent context.
VYStatus MakeAudioSubcontext(G*);
// The context a time-slaved child renders into (made before the child, which takes it as its own):
// a pulled context in the subcontext's format with the layout's channels, and its supplier. Without
// a subcontext the child gets none and plays on its own.
VYStatus MakeChildOutputContext(G*, ChildMovieRecord*);
// The child's input context under the subcontext, pulling the output context through
// ChildSoundSupplier; started when asked (a child still being set up is started once it is, so that
// no render reads it meanwhile). Nothing without an output context.
VYStatus MakeChildInputContext(G*, ChildMovieRecord*, bool start);
// Stopped (the stop waits for a render under way) and released.
void ReleaseChildInputContext(ChildMovieRecord*);
// A child's movie moves to a new record: its input context is stopped and pulls for the new record,
// which retains it (none when the supplier cannot be set). The caller starts it again.
VYStatus MoveChildInputContext(ChildMovieRecord* from, ChildMovieRecord* to);
VYStatus SetParentAudioContext(G*, void* context);
// The next pull plays the parent's time of now: called as the track starts, and as a child's input
// context starts while no pull has met the parent's time yet. StopSoundAnchor: the track stopped.
void ArmSoundAnchor(G*);
void StopSoundAnchor(G*);
// The handler's 'audi'/'sync' to each track of the child (nothing while it is not set).
void PassSoundSync(G*, ChildMovieRecord*);
VYStatus GetAudioContext(G*, void** context);

// Messages to the parent, as wired actions run on it (movie_notify.cpp).
// One wired action with one parameter (or none: null) run on the parent.
void RunWiredActionOnParent(G*, SInt32 code, const void* parameter, SInt32 size);
inline constexpr SInt32 kWiredActionMovieChanged = 0x40D;
inline constexpr SInt32 kWiredActionRestartAtTime = 0x40E;
inline constexpr SInt32 kWiredActionStatusMessage = 0x1809;
inline constexpr SInt32 kStatusCodeLoading = 4;
// The status message (text: length-prefixed; null sends an empty text).
void SendStatus(G*, ConstStringPtr text, SInt32 code);
// The movie changed: action 77 through the parent's controller callback when there is one, else the
// wired action on the parent.
void SendChanged(G*);
// The parent starts again at track time `time` with the rate (0: it stops there).
void SendRestartAtTime(G*, TimeValue time, Fixed rate);

}  // namespace moviemedia
