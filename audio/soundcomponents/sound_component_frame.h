// What every sound component of this family shares: the part of the instance record the
// pull works on, the pull itself (fetch a record from the source, pass through what needs no
// decoding), the info selectors answered for all ('cmfa', the 'wave' atom walk) and what goes
// on to the source component (StopSource, PlaySourceBuffer, unanswered info selectors).
//
// A component's record starts with a SoundComponentFrame; its selector table names the frame's
// routines with FORWARD rows on that member and passes every other selector to `source`
// (DispatchFromTable with SoundFrameSource as the base), so a chain answers as a whole.
#pragma once

#include <cstddef>

#include "host/components/dispatch.h"
#include "host/interfaces/sound_component_glue.h"
#include "host/interfaces/sound_types.h"
#include "host/sound/compression_info.h"
#include "host/sound/sound_description.h"

inline constexpr UInt32 kSoundComponentFrameVersion = 0x00010013;

struct SoundComponentFrame {
    ComponentInstance self = nullptr;
    ComponentInstance source = nullptr;  // owned: closed in Close
    SoundComponentData* held = nullptr;  // the source's record being consumed in place
    SoundComponentData output{};         // what GetSourceData hands out
    CompressionInfo info{};
};

// The base instance of a record whose first member is the frame (for DispatchFromTable).
inline ComponentInstance SoundFrameSource(void* storage) {
    return storage ? static_cast<SoundComponentFrame*>(storage)->source : nullptr;
}

// Open's common part: the output record of a decompressor ('twos', 16 bits) and the info.
void SoundFrameInitDecompressor(SoundComponentFrame& frame, ComponentInstance self,
                                const CompressionInfo& info);

// Close's common part: the source is closed; the output holds no sound.
void SoundFrameClose(SoundComponentFrame& frame);

// The first steps of a pull. On kErrNone with *passThrough set, hand that record on as it is
// (the held record has been forgotten); with *passThrough null the held record is to be decoded, and
// says how many bytes it holds (SoundFrameHeldBytes is not negative). A source error is returned as it
// is; a source that answers success without a record, or hands compressed data without a valid byte
// count: -50.
VYStatus SoundFramePull(SoundComponentFrame& frame, SoundComponentData** passThrough);

// The bytes left in the held record's buffer as the record says (extended records), else -1.
inline SInt32 SoundFrameHeldBytes(const SoundComponentFrame& frame) {
    return SoundDataBufferSize(frame.held);
}
// Lowers an extended held record's valid byte count after `bytes` were consumed.
void SoundFrameConsumeBytes(SoundComponentFrame& frame, size_t bytes);

// The frame's routines, named in each component's table with FORWARD on its frame member.
VYStatus SoundFrameSetSource(SoundComponentFrame* frame, SoundSource sourceID,
                                    ComponentInstance source);
VYStatus SoundFrameGetInfo(SoundComponentFrame* frame, SoundSource sourceID, OSType selector,
                                  void* info);
VYStatus SoundFrameStopSource(SoundComponentFrame* frame, SInt16 count, SoundSource* sources);
VYStatus SoundFramePlaySourceBuffer(SoundComponentFrame* frame, SoundSource sourceID,
                                           SoundParamBlockPtr pb, SInt32 actions);

// GetInfo and SetInfo of a selector the component does not answer: the source's answer, or
// kErrSIUnsupportedInfo without a source.
VYStatus SoundFrameForwardGetInfo(SoundComponentFrame& frame, SoundSource sourceID, OSType selector,
                                         void* info);
VYStatus SoundFrameForwardSetInfo(SoundComponentFrame& frame, SoundSource sourceID, OSType selector,
                                         void* info);

// 'cmfa' SetInfo where a component takes it: 20 bytes at most, recordSize stored as 20 at most.
void SoundFrameTakeCompressionInfo(SoundComponentFrame& frame, const void* info);

// ---- The 'wave' atom list ----
//
// A list of atoms, each a big-endian size (its 8-byte header included) and type, ended by an
// atom of type 0 or one whose size is under 8. An atom 'frma' names the compressed format; the
// component's own atom carries its parameters. The list comes as a bare pointer: the walk reads
// no atom's fields beyond its own size and stops after `limit` bytes.
inline constexpr size_t kMaxWaveListBytes = 64 * 1024;

enum class WaveWalkEnd {
    kStopOnShortAtom,       // an atom under 8 bytes ends the walk with 0 (the decompressors)
    kMalformedOnShortAtom,  // -2106 (the QDesign components)
};

// Calls `own(atomStart, atomSize)` for each atom of type `ownType` (its result, when not 0,
// ends the walk); 'frma' naming another format than `format`: -206. `*terminated` (when given)
// tells whether a terminator ended the walk.
using WaveAtomProc = VYStatus (*)(void* refCon, const UInt8* atom, size_t size);
VYStatus SoundFrameWalkWave(const void* list, size_t limit, OSType format, OSType ownType, WaveAtomProc own,
                         void* refCon, WaveWalkEnd shortAtom = WaveWalkEnd::kStopOnShortAtom,
                         bool* terminated = nullptr);

// The registration rows of the family share these.
inline constexpr UInt32 kSoundComponentThreadSafe = 0x10000000;
// The 'snfo' public resource 1: a version word and a flags word (big-endian), no flags set.
extern const UInt8 kSoundComponentInfoResource[8];
