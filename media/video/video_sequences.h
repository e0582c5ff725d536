// The video media handlers' decompression sequences and what feeds them: the sample-description
// maps, the sequence table, the second handler's session, the override codec parameters, the
// inputs of an effect track, the latency time base and the sequences' matrix. Every routine is
// written once for both records (G is Video1Globals or Video2Globals) unless it names one.
#pragma once

#include <type_traits>

#include "host/interfaces/imagecodec_types.h"
#include "host/threads/threads.h"
#include "media/video/video_routines.h"

namespace video {

// ---- The sequence table (entries numbered from 1, entry 0 clear) ----

struct SequenceEntry1 {
    ImageSequence sequence;
    UInt8 primed;  // the sequence has decoded a frame
    OSType codecType;
};
struct SequenceEntry2 {
    ImageSequence sequence;
    UInt8 primed;
    UInt8 dndfInfo;    // the sequence's 'dndf' information
    SInt32 descIndex;  // the description it was last switched to; 0: its own index
    OSType codecType;
    // The decompressor's 'sent' bytes for this entry's description (owned; none: null), looked up
    // once (trailingFetched).
    UInt8 trailingFetched;
    Handle trailingBytes;
};
template <class G>
using SequenceEntry = std::conditional_t<kIsVideo2<G>, SequenceEntry2, SequenceEntry1>;

// Entry i of the table, or null outside 1..sequenceCount.
template <class G>
SequenceEntry<G>* SequenceEntryAt(G* g, SInt32 i);

// A pair of a data source and the sequence it belongs to.
struct SourcePair {
    CDSequenceDataSourcePtr source;
    ImageSequence sequence;
};

// ---- Sample-description maps ----

// Whether two stored descriptions decode alike: equal size words, and every 16-bit word within
// that size equal but the data-reference index (bytes 14-15) and the compressor name (bytes
// 50-81). A size word beyond its own handle makes the pair differ; nothing past a handle is read.
bool EquivalentImageDescriptions(Handle a, Handle b);
template <class G>
VYStatus UpdateActiveSampleDescMap(G* g);
template <class G>
VYStatus UpdateSampleDescMap(G* g, bool keepActiveMap);
template <class G>
void CheckIfActiveSampleDescMapChanged(G* g);
// map[i] while the map is valid and holds i, else i.
template <class G>
SInt32 MappedDescIndex(G* g, SInt32 i);
template <class G>
bool DescIsActive(G* g, SInt32 i);

// ---- Sequences ----

template <class G>
ImageSequence FindSequence(G* g, SInt32 descIndex);
// Drops what FindSequence remembers of the description last found to decode alike with the sequence.
template <class G>
void ForgetEquivalent(G* g);
// The caller has stored the wanted index in sequenceDescIndex and its description in
// sequenceDesc. Video2 with a visual context begins a session instead.
template <class G>
VYStatus GetNewSequence(G* g, Ptr data, SInt32 dataSize, SInt32 previousDescIndex);
// The second handler's switch to description `descIndex` before a frame of `sampleSize` bytes.
VYStatus EnsureSequenceIsReady(Video2Globals* g, Ptr data, bool scheduled, SInt32 descIndex, SInt32 sampleSize);
VYStatus CreateSession(VYVisualContextRef context, Handle description, ICMDecompressionSessionOptionsRef options,
                    Video2Globals* g, ICMDecompressionSessionRef* session);
void DisposeOneSession(ICMDecompressionSessionRef session);
template <class G>
void DisposeSequence(G* g, ImageSequence sequence);
template <class G>
void TossVideoSequence(G* g);

// ---- Every sequence at once (the host's answers are ignored) ----

template <class G>
void SetSequencesFlags(G* g, UInt32 flags, UInt32 mask);
void SetSequencesMatrix(Video1Globals* g);
void SetSequencesSrcRectAndMatrix(Video2Globals* g);
template <class G>
void SetSequencesClip(G* g, RgnHandle region);
template <class G>
void SetSequencesGraphicsMode(G* g, SInt16 mode, const RGBColor* color);
template <class G>
void SetSequencesAccuracy(G* g, SInt32 accuracy);
template <class G>
void InvalidateSequences(G* g);

// ---- Codec parameters and inputs ----

template <class G>
VYStatus ConnectParametersToSequence(G* g, ImageSequence sequence, OSType codecType);
// record false: sources are made and fed but not kept (a temporary sequence).
template <class G>
VYStatus ConnectInputsToSequence(G* g, ImageSequence sequence, bool record);
// One of the input entries carries images ('vide').
template <class G>
bool HasVideoInputEntry(G* g);
// Removes every pair naming `sequence` from the inputs' and parameters' source lists.
template <class G>
void ForgetSequenceSources(G* g, ImageSequence sequence);
// Timed input frames wholly in the past (by `safetyMs` more) go back to their free queue.
template <class G>
void EmptyInputsSafeDuration(G* g, TimeValue movieTime, SInt32 safetyMs);

// ---- Latency time base ----

template <class G>
void SetLatencyTimeBase(G* g);
// The rate the latency callback stored, given to the handler's rate change (its own thread).
template <class G>
void ApplyLatencyRate(G* g);
// The latency time base's rate callback (refCon: the record).
template <class G>
void LatencyTimeBaseRateChangedProc(TimeBaseCallBack callBack, RefConType refCon);

// ---- Matrices ----

// Video1: source rectangle or none; Video2: a description or none (the current one).
void UpdateMediaMatrix(Video1Globals* g, const Rect* source);
void UpdateMediaMatrix(Video2Globals* g, Handle description);
void GetSourceRectForImageDesc(Video2Globals* g, Handle description, Rect* rect);
// The matrix that maps `source` onto the track bounds, then the track's movie matrix.
template <class G>
void MatrixForSource(G* g, const Rect* source, MatrixRecord* matrix);
// (0, 0, width, height) of a stored description; false when it is too short.
bool DescriptionRect(Handle description, Rect* rect);

}  // namespace video
