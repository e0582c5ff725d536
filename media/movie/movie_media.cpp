// The movie media handler: its selector table, registration and dispatch entry. The frame is in
// movie_frame.cpp, the sample and the data reference table in movie_sample.cpp, child movies in
// movie_child.cpp.
#include "media/movie/movie_media.h"

#include "host/components/dispatch.h"
#include "host/interfaces/component_types.h"

namespace {

using namespace moviemedia;

// Maps component selectors to the handler's routines and registers the handler with the host. A
// call enters through MovieMedia_ComponentDispatch, which works from a table built at compile
// time: a row names a routine or refuses the selector. CanDo consults the same table, so a new
// routine needs just its row to be both reachable and reported. The base component kept in the
// globals stands behind the table for what it does not answer. The two small functions at the top
// forward their arguments unchanged to the data reference routines.
VYStatus GetChildDataRef(G* g, SInt32 id, SInt16 index, OSType* type, Handle* ref, SInt32* idOut, SInt16* indexOut) {
    return GetChildMovieDataReference(g, id, index, type, ref, idOut, indexOut);
}
VYStatus SetChildDataRef(G* g, SInt32 id, OSType type, Handle ref) {
    return SetChildMovieDataReference(g, id, type, ref);
}

// Selectors the handler refuses itself, without asking the base.
template <SInt16 Selector>
consteval SelectorEntry Refused() {
    // Takes the selector as a number, for rows such as 0x100, 0x572 and 0x573 that are written
    // without a name. Being consteval, it lets the table remain a compile-time constant.
    return SelectorEntry(Selector, kSelectorRefuse);
}

// clang-format off
constexpr SelectorEntry kMovieMediaSelectors[] = {
    ROW(ComponentSetComponentProperty, SetProperty),
    ROW(ComponentGetComponentProperty, GetProperty),
    ROW(ComponentGetComponentPropertyInfo, GetPropertyInfo),
    ROW(ComponentTarget, Target),
    REFUSE(ComponentRegister),
    ROW(ComponentVersion, Version),
    ROW(ComponentCanDo, CanDo),
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    // 0x1xx
    Refused<0x100>(),
    ROW(MovieMediaGetMovie, GetMovie),
    ROW(MovieMediaGetChildDoMCActionCallback, GetChildDoMCActionCallback),
    ROW(MovieMediaGetDoMCActionCallback, GetDoMCActionCallback),
    ROW(MovieMediaGetCurrentMovieProperty, GetCurrentMovieProperty),
    ROW(MovieMediaGetCurrentTrackProperty, GetCurrentTrackProperty),
    ROW(MovieMediaGetChildMovieDataReference, GetChildDataRef),
    ROW(MovieMediaSetChildMovieDataReference, SetChildDataRef),
    ROW(MovieMediaLoadChildMovieFromDataReference, LoadChildMovieFromDataReference),
    ROW(MovieMediaRecompose, Recompose),
    ROW(MovieMediaLoadChildMovieFromDataReferenceWithVYListParams, LoadChildMovieFromDataReferenceWithVYListParams),
    ROW(MovieMediaGetMovieController, GetMovieController),
    // 0x5xx
    ROW(MediaInitialize, Initialize),
    ROW(MediaIdle, Idle),
    ROW(MediaSetActive, SetActive),
    ROW(MediaSetRate, SetRate),
    ROW(MediaTrackEdited, TrackEdited),
    ROW(MediaSetGWorld, SetTrackGWorld),
    ROW(MediaSetDimensions, SetDimensions),
    ROW(MediaSetClip, SetClip),
    ROW(MediaSetMatrix, SetMatrix),
    ROW(MediaGetTrackOpaque, GetTrackOpaque),
    ROW(MediaSetGraphicsMode, SetGraphicsMode),
    ROW(MediaGSetVolume, SetVolume),
    ROW(MediaSetSoundBalance, SetSoundBalance),
    ROW(MediaPreroll, Preroll),
    ROW(MediaHasCharacteristic, HasCharacteristic),
    ROW(MediaSetHints, SetHints),
    ROW(MediaGetName, GetName),
    ROW(MediaGSetActiveSegment, SetActiveSegment),
    ROW(MediaInvalidateRegion, InvalidateRegion),
    ROW(MediaGetNextStepTime, GetNextStepTime),
    ROW(MediaTrackPropertyAtomChanged, TrackPropertyAtomChanged),
    ROW(MediaGetActionsForVYEvent, GetActionsForEvent),
    ROW(MediaSetActionsCallback, SetActionsCallback),
    ROW(MediaPrePrerollBegin, PrePrerollBegin),
    ROW(MediaPrePrerollCancel, PrePrerollCancel),
    ROW(MediaEnterEmptyEdit, EnterEmptyEdit),
    ROW(MediaGetSoundLevelMeteringEnabled, GetSoundLevelMeteringEnabled),
    ROW(MediaSetSoundLevelMeteringEnabled, SetSoundLevelMeteringEnabled),
    ROW(MediaGetSoundLevelMeterInfo, GetSoundLevelMeterInfo),
    ROW(MediaSetScreenLock, SetScreenLock),
    ROW(MediaSetDoMCActionCallback, SetDoMCActionCallback),
    ROW(MediaGetSoundEqualizerBands, GetSoundEqualizerBands),
    ROW(MediaSetSoundEqualizerBands, SetSoundEqualizerBands),
    ROW(MediaGetSoundEqualizerBandLevels, GetSoundEqualizerBandLevels),
    ROW(MediaDoIdleActions, DoIdleActions),
    ROW(MediaSetSoundBassAndTreble, SetSoundBassAndTreble),
    ROW(MediaGetSoundBassAndTreble, GetSoundBassAndTreble),
    ROW(MediaTimeBaseChanged, TimeBaseChanged),
    ROW(MediaMCIsPlayerEvent, MCIsPlayerEventOfChild),
    REFUSE(MediaGetMediaLoadState),
    REFUSE(MediaVideoOutputChanged),
    REFUSE(MediaEmptySampleCache),
    REFUSE(MediaGetPublicInfo),
    REFUSE(MediaSetPublicInfo),
    REFUSE(MediaGetUserPreferredCodecs),
    REFUSE(MediaSetUserPreferredCodecs),
    ROW(MediaRefConSetProperty, RefConSetProperty),
    ROW(MediaRefConGetProperty, RefConGetProperty),
    ROW(MediaNavigateTargetRefCon, NavigateTargetRefCon),
    ROW(MediaGGetIdleManager, GetIdleManager),
    ROW(MediaGSetIdleManager, SetIdleManager),
    REFUSE(MediaGetCustomMediaHeaderType),
    REFUSE(MediaGetCustomMediaAtom),
    REFUSE(MediaPutCustomMediaAtom),
    REFUSE(MediaGGetLatency),
    Refused<0x572>(),  // setting the audio output device
    Refused<0x573>(),  // reading the audio output device
    REFUSE(MediaSetDidDrawCallback),
    REFUSE(MediaGSetVisualContext),
    REFUSE(MediaGGetVisualContext),
    ROW(MediaGSetParentAudioContext, SetParentAudioContext),
    ROW(MediaGGetAudioContext, GetAudioContext),
};
// clang-format on

// The standard selectors -13..-1, the movie media calls 0x100-0x10b and the media handler calls
// 0x500-0x578.
constexpr SelectorRange kMovieMediaRanges[] = {{0x00}, {0x0c}, {0x00}, {0x00}, {0x00}, {0x79}};
// The 13 covers the standard selectors. In the ranges, the position is the selector's high byte
// and the value is the number of low bytes covered: position 1 holds 0x0c, or 12 selectors, 0x100
// to 0x10b, and position 5 holds 0x79, or 121 selectors, 0x500 to 0x578. A row for 0x579 would
// need that last count raised to 0x7a.
constexpr SelectorTable kMovieMediaTable{kMovieMediaSelectors, 13, kMovieMediaRanges};

// Strings are fetched by position counted from 1: GetName reads 1 as the language number and 2 as
// the name, and the idle routine reads 4 when no child can be shown. The empty third entry keeps
// the later ones in place, so add new strings at the end.
constexpr const char* kMovieMediaStrings[] = {"0", "Movie", "", "This movie could not be shown", "Loading movie..."};
// Ties the strings to the list ID that GetName and the idle routine pass to GetComponentIndString.
constexpr ComponentStringListSpec kMovieMediaStringLists[] = {{kMovieMediaStringListID, kMovieMediaStrings}};

}  // namespace

namespace moviemedia {

// 1 for a selector the table answers with a routine; every other one, refused ones included, is
// asked of the base.
VYStatus CanDo(G* g, SInt16 selector) {
    const SelectorTable::Lookup entry = kMovieMediaTable.Find(selector);
    // Finding an entry is not enough, since a refusal is an entry too; only a row with a routine
    // counts as a yes.
    if (entry.routine.kind == SelectorKind::kRoutine) return 1;
    // With no globals or no base yet, there is nobody further to ask, so the answer is 0.
    // Selectors with a routine have already been answered above, even without an instance.
    return g && g->base ? CallComponentCanDo(g->base, selector) : 0;
}

}  // namespace moviemedia

// constinit makes the compiler reject any initializer that would run at startup, so the record is
// complete before other static objects are constructed. Its version is the same constant that
// Version returns, which keeps the registered and the reported number equal.
constinit const ComponentRegistration kMovieMediaHandlerRegistration{
    .description = {kMediaHandlerComponentType, kMovieMediaSubType, kVistrelManufacturer, 0, 0},
    .entry = MovieMedia_ComponentDispatch,
    .name = "Movie Media Handler",
    .info = "Plays movies inside movie tracks",
    .version = kMovieMediaHandlerVersion,
    .stringLists = kMovieMediaStringLists,
    .sourceFolder = "media/movie",
};

// The table and the member pointer to base are template arguments: the shared dispatcher learns
// from them which routines exist and where in this handler's globals the base component is kept.
// Open must have set that field before a call can be passed on.
VYStatus MovieMedia_ComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kMovieMediaTable, &MovieMediaGlobals::base>(params, storage);
}
