// The music media handler ('mhlr'/'musi'): plays a movie's music tracks. It is stacked on the generic
// base media handler, keeps a tune player and a cleaned tune header per sample description, and queues
// the media's tunes on those players piece by piece along the track's edits.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "host/components/components.h"
#include "host/atoms/atom_container.h"
#include "host/core/types.h"
#include "host/interfaces/music_types.h"
#include "host/movies/movies.h"
#include "host/threads/threads.h"
#include "music/common/edit_walk.h"
#include "music/mediahandler/music_media_component.h"

namespace musicmedia {

inline constexpr UInt32 kMusicMediaHandlerVersion = 0x00040015;
inline constexpr OSType kMusicMediaSubType = FourCC("musi");
inline constexpr SInt16 kMusicMediaStringListID = -19155;
inline constexpr UInt32 kMusicMediaCapabilities = 0x40;
inline constexpr int32_t kSampleCacheSlots = 8;
inline constexpr int32_t kInitialHandleTableEntries = 16;
inline constexpr int32_t kMostWantedSamples = 7;
inline constexpr int32_t kRetryFreeMemory = 16000;
inline constexpr UInt32 kQueueFlagsFirstPiece = 0x21;  // replace, and run the state fragment
inline constexpr VYStatus kErrNoTunePlayer = static_cast<VYStatus>(0x8000F7DD);
inline constexpr VYStatus kErrNoMusicDevice = static_cast<VYStatus>(0x8000F7E8);
inline constexpr VYStatus kErrNoBaseHandler = -2004;
// Description flags: bit 0 plays louder (the tune player is not softened), bit 1 keeps the tune
// player's own time base instead of slaving it to the movie's.
inline constexpr uint32_t kMusicFlagLouder = 1;
inline constexpr uint32_t kMusicFlagOwnTimeBase = 2;
inline constexpr size_t kMusicDescriptionHeaderOffset = 20;

struct TuneSlot {
    Handle header;  // the cleaned sample description
    ComponentInstance player;
};

struct CachedSample {
    int32_t sampleTime;
    Handle tune;
    uint8_t reversed;
};

struct TableEntry {
    Handle handle;
    // The tune's locked address, recorded when it is queued: the completion callback matches on it
    // and never reads the handle, which the client's thread may be filling or resizing.
    uintptr_t queuedAt;
    int32_t useCount;
    uint8_t releasePending;
};

struct MusicMediaInstance {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
    Movie movie;
    Track track;
    Media media;
    CachedSample cache[kSampleCacheSlots];
    // The segment handle table: grown as needed so every tune handle is entered; guarded by lock.
    std::vector<TableEntry> table;
    VYMLMutex lock;
    uint8_t playing;
    VYTimeScale movieTimeScale;
    VYTimeScale mediaTimeScale;
    TimeBase timeBase;
    Fixed rate;
    Fixed volume;
    int32_t lookAhead;
    uint8_t active;
    int32_t balance;
    music::EditPieceList* pieces;
    uint8_t headersDirty;
    uint8_t piecesDirty;
    std::vector<TuneSlot> slots;
    int32_t statusSeed;
    int32_t deviceCount;
    Handle localization;
    int16_t fixDepth;
    int32_t channelSeed;
    VYStatus lastError;
    Size freeAtLastError;
};

using G = MusicMediaInstance;

// Header cleaning and the part calls (music_header.cpp).
VYStatus CleanTheHeader(G* g);
// One stored description made into a header a tune player can take: its size field, whole words,
// instrument records converted, general events' last words, the end marker. *changed when it must be
// written back; the last failed conversion's error.
VYStatus CleanMusicDescription(Handle description, bool* changed);
VYStatus SetTheTuneVolume(G* g);
void DisposeSlot(TuneSlot& slot);
// The header event finder and replacer, on a cleaned description handle.
VYStatus ReplaceTuneHeaderEvent(Handle description, const std::vector<uint32_t>& event);
// The part number of a slot's k-th part (1-based), or -1 when there is none.
int32_t PartNumberOf(Handle description, int32_t k, bool* negative);
VYStatus SetPartMix(G* g, SInt32 index, SInt32 part, Fixed volume, SInt32 balance, SInt32 flags);
VYStatus GetPartMix(G* g, SInt32 index, SInt32 part, Fixed* volume, SInt32* balance, SInt32* flags);
VYStatus SetPartInstrument(G* g, SInt32 index, SInt32 part, VYAtomContainer instrument);
VYStatus GetPartInstrument(G* g, SInt32 index, SInt32 part, VYAtomContainer* instrument, SInt32 flags);

// Scheduling (music_schedule.cpp).
VYStatus PlayIfNecessary(G* g);
VYStatus StopPlaying(G* g);
VYStatus QueueWhatever(G* g, TimeValue now);
VYStatus ReverseTune(G* g, int32_t cacheSlot);
// A loaded sample cut to whole words and ended with the end marker.
VYStatus FinishLoadedTune(Handle tune);
void EnterHandle(G* g, Handle h);
void ReleaseHandle(G* g, Handle h);
void ReleasePending(G* g);
void MyTuneCallback(const TuneStatus* status, RefConType refCon);
VYStatus Idle(G* g, TimeValue, SInt32, SInt32*, const TimeRecord*);

}  // namespace musicmedia
