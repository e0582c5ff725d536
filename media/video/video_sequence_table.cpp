// The video media handlers' decompression sequences: finding the one that can decode a sample
// description, beginning a new one (or, in the second handler with a visual context, the one
// session), switching descriptions before a frame, disposing them, and handing every sequence the
// same setting at once.
#include <algorithm>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/log.h"
#include "host/core/status.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/decompression_session.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/timebase/idle_manager.h"
#include "media/video/video_schedule.h"
#include "media/video/video_sequences.h"

namespace video {

namespace {

// Keeps one current sequence in g->sequence and a table of sequences indexed by description
// number, so that several descriptions can share a decoder and a switch back can reuse one. In the
// second handler EnsureSequenceIsReady tries the cheap ways to switch first, then falls to
// GetNewSequence, which calls FindSequence and begins a sequence when none fits. With a visual
// context a single session in g->session takes the place of the table. A sequenceDescIndex of 0
// marks that nothing is ready, so failures and disposals store it to force a fresh start. Disposal
// takes a sequence out of the shared record before ending it, because flushing walks that record.
constexpr UInt32 kTraceSequenceBegun = 0x20020004;
constexpr RefConType kTraceSequenceKind = 28;
constexpr RefConType kTraceSessionKind = 0x2c;
constexpr SInt16 kDitherCopyMode = 0x40;
constexpr UInt32 kPlayHintHighQuality = 0x100;

ImageDescriptionHandle AsImageDesc(Handle h) {
    return reinterpret_cast<ImageDescriptionHandle>(h);
}

// A description starts with a 4-byte size word, followed by the big-endian codec type at bytes 4
// to 7, hence the minimum of 8 bytes. A null or shorter handle gives 0.
OSType CodecTypeOf(Handle desc) {
    return desc && GetHandleSize(desc) >= 8 ? LoadBE32(reinterpret_cast<const uint8_t*>(*desc) + 4) : 0;
}

template <class G>
void AskForIdleNow(G* g) {
    g->needsIdle = true;
    RequestIdleTime(g);
}

// The 4 bytes the sequences and sessions keep as the user's preferred codecs: the first codec
// type of the list (0 without one).
template <class G>
UInt32 PreferredCodecsWord(G* g) {
    if (!g->userPreferredCodecs || GetHandleSize(g->userPreferredCodecs) < 4) return 0;
    return LoadBE32(reinterpret_cast<const uint8_t*>(*g->userPreferredCodecs));
}

// The field is nulled along with the disposal because several paths reach this more than once for
// one switch, and a stale handle would be freed twice.
template <class G>
void ClearClientImage(G* g) {
    DisposeHandle(g->clientImageDesc);
    g->clientImageDesc = nullptr;
}

// The scratch destination of sequences that decode for client tracks without a port of their own.
template <class G>
GWorldPtr TempPort(G* g) {
    // Made on first use as a 1 by 1 pixel, 16-bit world and then reused. A failed creation stores
    // nothing, so the next call tries again.
    if (!g->tempPortGWorld) {
        const Rect one{0, 0, 1, 1};
        GWorldPtr world = nullptr;
        if (NewGWorld(&world, 16, &one, nullptr, nullptr, 0) != kErrNone) return nullptr;
        g->tempPortGWorld = world;
    }
    return g->tempPortGWorld;
}

// True can go together with a null visual context, so this is a different question from
// HasVisualContext. The constexpr branch keeps useSession from being looked up in the first
// handler's record.
template <class G>
bool InSessionMode(G* g) {
    if constexpr (kIsVideo2<G>)
        return g->useSession;
    else
        return false;
}

// Decides whether the session replaces the sequence table for finding and beginning. InSessionMode
// instead decides whether the setters below reach sequences at all.
template <class G>
bool HasVisualContext(G* g) {
    if constexpr (kIsVideo2<G>)
        return g->visualContext != nullptr;
    else
        return false;
}

// Every sequence: the current one, then each other one of the table.
template <class G, class F>
void ForEachSequence(G* g, F&& f) {
    // The current sequence comes with a null entry, even if it is also in the table, so callbacks
    // that need a description must use sequenceDescIndex for it. The loop skips only repeats of
    // the current one: another sequence recorded in entries 2 and 3 is visited twice, so f must
    // bear repetition.
    if (g->sequence) f(g->sequence, static_cast<SequenceEntry<G>*>(nullptr));
    for (SInt32 i = 1; i <= g->sequenceCount; ++i) {
        SequenceEntry<G>* e = SequenceEntryAt(g, i);
        if (e && e->sequence && e->sequence != g->sequence) f(e->sequence, e);
    }
}

// The sequences' settings that every one of them gets when one is begun.
template <class G>
void ShareSettings(G* g, ImageSequence seq) {
    SetDSequenceFlags(seq, static_cast<int32_t>(g->sequenceFlags),
                      static_cast<int32_t>(g->sequenceFlagsMask));
    UInt32 preferred = PreferredCodecsWord(g);
    ICMSequenceSetInfo(seq, FourCC("punt"), &preferred, 4);
    UInt32 buddy = VYGetMovieToken(g->movie);
    ICMSequenceSetInfo(seq, FourCC("budt"), &buddy, 4);
    ICMSequenceSetInfo(seq, FourCC("uuid"), g->mediaContextID, 16);
}

// The session branch of beginning: the second handler with a visual context.
VYStatus BeginSession(Video2Globals* g) {
    // The high-quality play hint raises the accuracy from 512 to 1024. The codec lookup that
    // GetNewSequence makes for its accuracy is not made here.
    g->accuracy = (g->playHints & kPlayHintHighQuality) ? 1024 : 512;
    Handle desc = nullptr;
    if (VYStatus r =
            MediaSTGetSampleDescription(g->target, static_cast<UInt32>(g->sequenceDescIndex), &desc)) {
        // Descriptions are numbered from 1, so 0 matches none. Left at the wanted index,
        // EnsureSequenceIsReady would take its early return for the next frame and report a
        // session that was never made as ready.
        g->sequenceDescIndex = 0;
        return static_cast<VYStatus>(r);
    }
    g->sequenceDesc = desc;
    // The options object is created once and kept in the record. Later sessions overwrite its
    // properties, so a property set under a condition keeps its earlier value when the condition
    // no longer holds.
    if (!g->sessionOptions && ICMDecompressionSessionOptionsCreate(nullptr, &g->sessionOptions) != kErrNone) {
        g->sessionOptions = nullptr;
        return kErrMemFull;
    }
    constexpr OSType kOptions = kVYDecodeSessionOptionsClass;
    ICMDecompressionSessionOptionsRef o = g->sessionOptions;
    SInt32 accuracy = g->accuracy;
    ICMDecompressionSessionOptionsSetProperty(o, kOptions, FourCC("acur"), 4, &accuracy);
    // The mask tells whether bit 0x40 was ever specified, the flags tell its value. With the bit
    // missing from the mask the property is not touched.
    if (g->sequenceFlagsMask & 0x40) {
        SInt32 field = (g->sequenceFlags & 0x40) ? 1 : 0;
        ICMDecompressionSessionOptionsSetProperty(o, kOptions, FourCC("fiel"), 4, &field);
    }
    UInt32 preferred = PreferredCodecsWord(g);
    ICMDecompressionSessionOptionsSetProperty(o, kOptions, FourCC("punt"), 4, &preferred);
    UpdateMediaMatrix(g, nullptr);
    OSType aperture = g->apertureMode;
    ICMDecompressionSessionOptionsSetProperty(o, kOptions, FourCC("apmd"), 4, &aperture);
    UInt8 displayOrder = 0;
    ICMDecompressionSessionOptionsSetProperty(o, kOptions, FourCC("dorq"), 1, &displayOrder);

    // How far ahead frames may be decoded: a tenth of a second less the least display offset.
    SInt64 shift = 0, least = 0, greatest = 0;
    if (VYStatus r = MediaSTGetTimeBoundariesExtendedInfo(g->target, &shift, &least, &greatest)) {
        g->sequenceDescIndex = 0;
        return static_cast<VYStatus>(r);
    }
    // A missing media time scale falls back to 600. Coarser scales are converted to 600 so that a
    // tenth of a second is a whole number of units: at scale 30 it would be 3, but at scale 4 it
    // could not be expressed.
    TimeRecord offset{Int64ToWide(least), g->mediaTimeScale > 0 ? g->mediaTimeScale : 600, nullptr};
    if (offset.scale < 600) ConvertTimeScale(&offset, 600);
    // Adding 5 before dividing by 10 rounds to the nearest unit. At scale 600 the tenth is 605 /
    // 10 = 60 units; with a least display offset of -30 the result is 60 + 30 = 90 units, or 150
    // ms. A negative offset thus lengthens the decode-ahead time.
    TimeRecord future{Int64ToWide((int64_t{offset.scale} + 5) / 10 - WideToInt64(offset.value)), offset.scale,
                      nullptr};
    ICMDecompressionSessionOptionsSetProperty(o, kOptions, FourCC("futu"), sizeof future, &future);
    // The conversion works on a copy, since the options were given the value in its own scale and
    // only the stored latency is in milliseconds.
    TimeRecord ms = future;
    ConvertTimeScale(&ms, 1000);
    g->sessionLatencyMs =
        static_cast<SInt32>(static_cast<UInt32>(static_cast<uint64_t>(WideToInt64(ms.value))));
    ICMDecompressionSessionOptionsSetProperty(o, kOptions, FourCC("uuid"), 16, g->mediaContextID);

    const VYStatus err = CreateSession(g->visualContext, g->sequenceDesc, g->sessionOptions, g, &g->session);
    if (err != kErrNone) {
        g->sequenceDescIndex = 0;
        return err;
    }
    // Reached only with a live session, as CreateSession leaves null in g->session on failure and
    // the error has returned above.
    if (g->traceEnabled)
        VYTraceEvent(kTraceSequenceBegun, reinterpret_cast<RefConType>(g->self), kVideoTraceKind,
                     reinterpret_cast<RefConType>(g->session), kTraceSessionKind);
    TimeBase tb = g->timeBase;
    ICMDecompressionSessionSetProperty(g->session, kVYDecodeSessionClass, FourCC("timb"),
                                       sizeof tb, &tb);
    // The lambda captures nothing, so it converts to the plain function pointer the record holds.
    // The handler record travels as refCon instead and must therefore outlive the session's use of
    // the callback.
    ICMImageQueueTrackingCallbackRecord tracking{[](FWImageBufferRef buffer, uint32_t flags, void* refCon) {
                                                     ImageQueueTrackingCallback(buffer, flags, refCon);
                                                 },
                                                 g};
    ICMDecompressionSessionSetProperty(g->session, kVYDecodeSessionClass, FourCC("iqtk"),
                                       sizeof tracking, &tracking);
    return kErrNone;
}

// The fate of every frame a session decodes goes to the frame code (the element is the frame's
// reference value).
void SessionTrackingCallback(void* instance, VYStatus status, ICMDecompressionTrackingFlags flags,
                             FWPixelBufferRef buffer, TimeValue64 displayTime, TimeValue64 displayDuration,
                             ICMValidTimeFlags valid, void* reserved, void* element) {
    // The instance is the Video2Globals pointer that CreateSession put in the tracking record. It
    // is passed on untouched together with the frame's reference value.
    TrackFrameVisualContextCallBack(instance, status, flags, buffer, displayTime, displayDuration, valid,
                                    reserved, element);
}

// Records `seq` in entry `at` of the table, growing it to `want` entries.
template <class G>
void RecordSequence(G* g, SInt32 at, SInt32 want, ImageSequence seq, bool isNew, OSType codecType) {
    using E = SequenceEntry<G>;
    // The table grows only when the entry lies beyond sequenceCount; a smaller index reuses the
    // table as it is, whatever `want` says.
    if (at > g->sequenceCount) {
        // One entry more than wanted, because entry 0 stays unused: for want = 3 there is room for
        // entries 0 to 3.
        const Size bytes = (static_cast<Size>(want) + 1) * static_cast<Size>(sizeof(E));
        if (!g->sequenceTable) {
            g->sequenceTable = NewHandleClear(bytes);
            if (!g->sequenceTable) return;
        } else {
            const Size had = GetHandleSize(g->sequenceTable);
            // On failure the count keeps its old value, so the old entries stay reachable. The new
            // sequence then has no entry and is known only as g->sequence.
            if (VYSetHandleSize(g->sequenceTable, bytes) != kErrNone) return;
            // The added bytes must be cleared, since the loops over the table take any nonzero
            // sequence field for a live sequence.
            if (bytes > had) std::memset(*g->sequenceTable + had, 0, static_cast<size_t>(bytes - had));
        }
        // Raised only after the memory is there, as SequenceEntryAt and the loops rely on the
        // count.
        g->sequenceCount = want;
    }
    E* e = SequenceEntryAt(g, at);
    if (!e) return;
    e->sequence = seq;
    // A sequence found again keeps its primed state; only one just begun has surely decoded
    // nothing yet.
    if (isNew) e->primed = 0;
    e->codecType = codecType;
    if constexpr (kIsVideo2<G>) {
        UInt8 dndf = 0;
        if (ICMSequenceGetInfo(seq, FourCC("dndf"), &dndf) == kErrNone) e->dndfInfo = dndf;
    }
}

}  // namespace

// Checks the index against both the count and the handle's real size, so entry 3 needs four
// entries' worth of bytes. The pointer leads into a relocatable block: fetch it again after
// anything that may resize or dispose of the table.
template <class G>
SequenceEntry<G>* SequenceEntryAt(G* g, SInt32 i) {
    using E = SequenceEntry<G>;
    if (!g->sequenceTable || i < 1 || i > g->sequenceCount) return nullptr;
    if ((static_cast<Size>(i) + 1) * static_cast<Size>(sizeof(E)) > GetHandleSize(g->sequenceTable))
        return nullptr;
    return reinterpret_cast<E*>(*g->sequenceTable) + i;
}

// ---- Finding ----

namespace {

// Whether desc is the handle, with the same bytes, last found to decode alike with g->sequence.
template <class G>
bool KnownEquivalent(const G* g, Handle desc) {
    // The answer holds only for the sequence it was given for, so a change of g->sequence makes it
    // void without an explicit reset.
    if (!g->sequence || g->equivalentSequence != g->sequence || g->equivalentDesc != desc || !*desc ||
        !g->equivalentDescBytes)
        return false;
    // The handle alone is not enough, because its contents can change in place or the same handle
    // value can come back for another description. The private copy of the bytes settles it
    // without asking the codec.
    const Size size = GetHandleSize(desc);
    return size == GetHandleSize(g->equivalentDescBytes) &&
           std::memcmp(*desc, *g->equivalentDescBytes, static_cast<size_t>(size)) == 0;
}

template <class G>
void RememberEquivalent(G* g, Handle desc) {
    // The old copy is freed first. If the new copy fails, nothing is remembered and the next
    // search simply asks the codec again.
    ForgetEquivalent(g);
    Handle copy = nullptr;
    if (VYrHandToHand(desc, &copy) != kErrNone || !copy) return;
    g->equivalentSequence = g->sequence;
    g->equivalentDesc = desc;
    g->equivalentDescBytes = copy;
}

}  // namespace

template <class G>
void ForgetEquivalent(G* g) {
    g->equivalentSequence = 0;
    g->equivalentDesc = nullptr;
    DisposeHandle(g->equivalentDescBytes);
    g->equivalentDescBytes = nullptr;
}

// Searches from cheap to costly: the current sequence, the entry of index i, the entry the map
// gives for i, then a comparison with each table entry. It begins nothing and leaves g->sequence
// alone; 0 means that none fits.
template <class G>
ImageSequence FindSequence(G* g, SInt32 i) {
    if (HasVisualContext(g)) return 0;
    if (g->sequence) {
        Handle desc = nullptr;
        // The current index already has its description in the record, which saves the lookup. A
        // failed lookup for another index only skips this first test.
        if (i == g->sequenceDescIndex)
            desc = g->sequenceDesc;
        else if (MediaSTGetSampleDescription(g->target, static_cast<UInt32>(i), &desc) != kErrNone)
            desc = nullptr;
        if (desc && KnownEquivalent(g, desc)) return g->sequence;
        Boolean equivalent = false;
        if (desc &&
            CDSequenceEquivalentImageDescription(g->sequence, AsImageDesc(desc), &equivalent) == kErrNone &&
            equivalent) {
            RememberEquivalent(g, desc);
            return g->sequence;
        }
    }
    if (SequenceEntry<G>* e = SequenceEntryAt(g, i); e && e->sequence) return e->sequence;
    if (g->sampleDescMapValid) {
        if (g->sampleDescsChanged) CheckIfActiveSampleDescMapChanged(g);
        // Tested a second time because the check just above may have found the active map out of
        // date and made it invalid.
        if (g->sampleDescMapValid) {
            const SInt32 m = MappedDescIndex(g, i);
            if (SequenceEntry<G>* e = SequenceEntryAt(g, m); e && e->sequence) return e->sequence;
        }
    }
    if (g->sequenceCount <= 0) return 0;
    Handle desc = nullptr;
    // Fetched again here, since the earlier handle exists only when there was a current sequence
    // to compare with.
    if (MediaSTGetSampleDescription(g->target, static_cast<UInt32>(i), &desc) != kErrNone || !desc) return 0;
    for (SInt32 k = 1; k <= g->sequenceCount; ++k) {
        SequenceEntry<G>* e = SequenceEntryAt(g, k);
        if (!e || !e->sequence) continue;
        Boolean equivalent = false;
        if (CDSequenceEquivalentImageDescription(e->sequence, AsImageDesc(desc), &equivalent) != kErrNone ||
            !equivalent)
            continue;
        if (g->sampleDescMapValid && g->sampleDescMap &&
            (static_cast<Size>(i) + 1) * static_cast<Size>(sizeof(UInt32)) <=
                GetHandleSize(g->sampleDescMap)) {
            // The match is noted so that the next search for i ends at the map step. If
            // description 4 decodes with entry 2, map[4] becomes 2. The size test above is needed
            // because index i takes (i + 1) * 4 bytes, 20 for i = 4.
            reinterpret_cast<UInt32*>(*g->sampleDescMap)[i] = static_cast<UInt32>(k);
            if constexpr (kIsVideo2<G>)
                if (g->sampleDescServedByMap &&
                    static_cast<Size>(i) < GetHandleSize(g->sampleDescServedByMap))
                    reinterpret_cast<UInt8*>(*g->sampleDescServedByMap)[i] = 1;
        }
        return e->sequence;
    }
    return 0;
}

// ---- Beginning ----

template <class G>
VYStatus GetNewSequence(G* g, Ptr data, SInt32 dataSize, SInt32 previousDescIndex) {
    if constexpr (kIsVideo2<G>)
        if (g->visualContext) return BeginSession(g);
    // Sampled before anything is disposed of, because disposing of the old sequence empties the
    // schedule queue and may change the count that is tested further down.
    const SInt32 codecMemoryOnEntry = g->outstandingCodecMemory;
    const SInt32 i = g->sequenceDescIndex;

    // The previous description only has to exist. The comparison itself is between the running
    // sequence and the description now wanted, and a match leaves that sequence in use with no new
    // table entry.
    if (previousDescIndex != 0 && g->sequence && g->sequenceDesc) {
        Handle previous = nullptr;
        Boolean equivalent = false;
        if (MediaSTGetSampleDescription(g->target, static_cast<UInt32>(previousDescIndex), &previous) ==
                kErrNone &&
            previous &&
            CDSequenceEquivalentImageDescription(g->sequence, AsImageDesc(g->sequenceDesc), &equivalent) ==
                kErrNone &&
            equivalent)
            return kErrNone;
    }

    const OSType codecType = CodecTypeOf(g->sequenceDesc);
    bool isNew = false;
    ImageSequence seq = FindSequence(g, i);
    if (seq) {
        if (seq != g->sequence) {
            // The last decoded sample and the client image belong to the sequence being left, so
            // neither may be taken as the state of the one found.
            g->decodedSampleNum = 0;
            ClearClientImage(g);
        }
        g->sequence = seq;
    } else {
        // With a single sequence allowed, the old one has to go before its successor is begun.
        // Otherwise it stays in the table for a later switch back.
        if (!g->allowMultipleSequences) {
            if constexpr (kIsVideo2<G>) {
                TossVideoSequence(g);
            } else {
                DisposeSequence(g, g->sequence);
                g->sequence = 0;
                g->decodedSampleNum = 0;
                ClearClientImage(g);
            }
            // Both disposal paths zero the index, so the wanted one, saved in i, is put back
            // before going on.
            g->sequenceDescIndex = i;
            // The old sequence's codec memory still holds sample buffers: try again later.
            if (codecMemoryOnEntry != 0) return kStatusNewSequenceNeeded;
        }
        if (!g->sequenceDesc || GetHandleSize(g->sequenceDesc) < kVideoMinimumDescriptionSize) {
            g->sequenceDescIndex = 0;
            return kErrBadSampleDescription;
        }

        // Codec settings.
        SInt32 accuracy = 512;
        // The generic choice stands unless GetDecompressor names a codec; the lookup can likewise
        // replace the accuracy of 512, which the high-quality hint then overrides with 1024.
        Component codec = BestSpeedCodec();
        GetDecompressor(g, codecType, &accuracy, &codec);
        g->accuracy = (g->playHints & kPlayHintHighQuality) ? 1024 : accuracy;
        g->codec = codec;
        Component use = g->codec;
        // The preferred codec steps in only where no specific codec was chosen, and only for the
        // codec type it was stored for.
        if (use == BestSpeedCodec() && g->preferredCodec && g->preferredCodecType == codecType)
            use = g->preferredCodec;

        if constexpr (kIsVideo2<G>)
            UpdateMediaMatrix(g, nullptr);
        else
            UpdateMediaMatrix(g, nullptr);
        SInt16 mode = g->graphicsMode;
        RGBColor opColor = g->opColor;
        if (g->hasNonPrimaryMode) {
            mode = static_cast<SInt16>(g->nonPrimaryGraphicsMode);
            opColor = g->nonPrimaryOpColor;
        }

        // The destination.
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        const Rect* srcRect = nullptr;
        MatrixRecord clientMatrix{};
        const MatrixRecord* matrix = nullptr;
        SInt16 beginMode = kDitherCopyMode;
        RgnHandle mask = nullptr;
        // Three destinations are possible. Without client handlers, or with all samples sync and
        // no effect description active, it is the handler's own port with its matrix, mode and
        // clip. Otherwise it is the client's port, or failing that the tiny scratch world, both
        // begun in dither copy mode and without a mask.
        if (!g->clientHandlers || (g->allSamplesSync && !g->effectDescActive)) {
            port = g->gWorld;
            device = g->gDevice;
            if constexpr (kIsVideo2<G>) srcRect = &g->srcRect;
            matrix = &g->mediaMatrix;
            beginMode = mode;
            mask = g->clipRgn;
        } else if (g->clientPort) {
            port = g->clientPort;
            Rect from{}, bounds{};
            // The whole picture is scaled to the client port's bounds: a 320 by 240 description in
            // a 640 by 480 port gets a matrix that doubles both directions.
            DescriptionRect(g->sequenceDesc, &from);
            GetPortBounds(g->clientPort, &bounds);
            RectMatrix(&clientMatrix, &from, &bounds);
            matrix = &clientMatrix;
        } else {
            port = TempPort(g);
            device = g->gDevice;
        }
        if (VYStatus err = DecompressSequenceBeginS(
                &seq, AsImageDesc(g->sequenceDesc), data, dataSize, port, device, srcRect, matrix, beginMode,
                mask, static_cast<CodecFlags>(g->decompressFlags), g->accuracy, use)) {
            g->sequenceDescIndex = 0;
            return err;
        }
        isNew = true;
        // Set before the settings are shared, because ForEachSequence reaches the new sequence
        // only through g->sequence; it has no table entry until the end.
        g->sequence = seq;

        // Configure it, and give every other sequence the shared settings again.
        if (g->traceEnabled)
            VYTraceEvent(kTraceSequenceBegun, reinterpret_cast<RefConType>(g->self), kVideoTraceKind,
                         static_cast<RefConType>(seq), kTraceSequenceKind);
        if (InSessionMode(g)) {
            if constexpr (kIsVideo2<G>) {
                // A visual context of none: the session options take what sequences would.
                if (g->sessionOptions) {
                    constexpr OSType kOptions = kVYDecodeSessionOptionsClass;
                    if (g->sequenceFlagsMask & 0x40) {
                        SInt32 field = (g->sequenceFlags & 0x40) ? 1 : 0;
                        ICMDecompressionSessionOptionsSetProperty(g->sessionOptions, kOptions, FourCC("fiel"),
                                                                  4, &field);
                    }
                    UInt32 preferred = PreferredCodecsWord(g);
                    ICMDecompressionSessionOptionsSetProperty(g->sessionOptions, kOptions, FourCC("punt"), 4,
                                                              &preferred);
                    OSType aperture = g->apertureMode;
                    ICMDecompressionSessionOptionsSetProperty(g->sessionOptions, kOptions, FourCC("apmd"), 4,
                                                              &aperture);
                    ICMDecompressionSessionOptionsSetProperty(g->sessionOptions, kOptions, FourCC("uuid"), 16,
                                                              g->mediaContextID);
                }
            }
        } else {
            ForEachSequence(g, [&](ImageSequence s, SequenceEntry<G>*) { ShareSettings(g, s); });
        }
        CDSequenceSetTimeBase(seq, g->timeBase);
        {
            // Falls back to the requested component if the lookup finds none. A failed information
            // call counts as sequence sensitive, the cautious answer.
            Component chosen = use;
            Component found = nullptr;
            if (FindCodec(codecType, use, nullptr, &found) == kErrNone && found) chosen = found;
            CodecInfo info{};
            g->codecSequenceSensitive = GetCodecInfo(&info, codecType, chosen) != kErrNone ||
                                        (CodecInfoFormatFlags(info) & kCodecInfoSequenceSensitive) != 0;
        }
        if (g->matte) {
            Rect matteRect = (*g->matte)->bounds;
            SetDSequenceMatte(seq, g->matte, &matteRect);
        }
        // Modes 0 and 0x40 (plain copy and dither copy) need no extra call. Other modes go to all
        // the sequences with their colour, including one begun in dither copy mode for a client.
        if (!InSessionMode(g) && mode != 0 && mode != kDitherCopyMode)
            ForEachSequence(
                g, [&](ImageSequence s, SequenceEntry<G>*) { SetDSequenceTransferMode(s, mode, &opColor); });
        // The last two arguments are value and mask, so only the masked bit changes. A rate of 0
        // passes 0 with mask 1, which clears bit 0 and leaves the rest; the next call treats bit
        // 0x10 the same way.
        SetDSequenceFlags(seq, g->rate != 0 ? 1 : 0, 1);
        SetDSequenceFlags(seq, (g->playHints & 0x4000) ? 0x10 : 0, 0x10);
        if constexpr (kIsVideo2<G>)
            g->visualFrameTime = 0;
        else
            g->lastCompletedSampleNum = 0;

        // The track's inputs and the override parameters.
        VYStatus err = ConnectInputsToSequence(g, seq, true);
        // Parameters are connected only once the inputs have succeeded, so the first error is the
        // one returned.
        if (err == kErrNone) err = ConnectParametersToSequence(g, seq, codecType);
        if (err != kErrNone) {
            g->sequenceDescIndex = 0;
            return err;
        }
    }

    // Record it.
    SInt32 at = i;
    SInt32 want = i;
    if constexpr (kIsVideo2<G>) {
        // The entry follows the map while the table is sized for all descriptions. With 5
        // descriptions and number 4 mapped to 2, the sequence goes into entry 2 of a table with
        // room up to 5, so later entries need no further growth.
        at = MappedDescIndex(g, i);
        want = std::max(i, g->sampleDescCount);
    }
    RecordSequence(g, at, std::max(want, at), seq, isNew, codecType);
    ClearClientImage(g);
    return kErrNone;
}

// ---- Switching descriptions (the second handler) ----

VYStatus EnsureSequenceIsReady(Video2Globals* g, Ptr data, bool scheduled, SInt32 d, SInt32 sampleSize) {
    if (d == g->sequenceDescIndex) return kErrNone;
    g->frameQueued = false;
    Handle desc = nullptr;
    if (VYStatus r = MediaSTGetSampleDescription(g->target, static_cast<UInt32>(d), &desc))
        return static_cast<VYStatus>(r);
    const SInt32 previous = g->sequenceDescIndex;
    const auto switchTo = [&] {
        g->sequenceDescIndex = d;
        g->sequenceDesc = desc;
    };

    if (g->visualContext) {
        if (g->session) {
            Handle h = desc;
            // A running session is kept and told of the new description. The index moves on only
            // if it accepts, so after a refusal the next frame tries again.
            VYStatus err = ICMDecompressionSessionSetProperty(g->session, kVYDecodeSessionClass,
                                                           FourCC("idsc"), sizeof h, &h);
            if (err == kErrNone) g->sequenceDescIndex = d;
            return err;
        }
        switchTo();
        return GetNewSequence(g, data, sampleSize, previous);
    }

    if (!g->sampleDescMapValid)
        UpdateSampleDescMap(g, false);
    else if (g->sampleDescsChanged)
        CheckIfActiveSampleDescMapChanged(g);
    const auto servedByMap = [&](SInt32 i) {
        return g->sampleDescServedByMap && i >= 1 &&
               static_cast<Size>(i) < GetHandleSize(g->sampleDescServedByMap) &&
               reinterpret_cast<const UInt8*>(*g->sampleDescServedByMap)[i] != 0;
    };
    // Both descriptions must share an entry and both be marked as served by it. Only then does the
    // current sequence decode the new one with no call to the codec.
    if (g->sampleDescMapValid && previous >= 1 && MappedDescIndex(g, d) == MappedDescIndex(g, previous) &&
        servedByMap(d) && servedByMap(previous)) {
        switchTo();
        return kErrNone;
    }

    Boolean equivalent = false, replaceable = false;
    bool replaced = false;
    VYStatus replaceStatus = kErrNone;
    bool ready = false;
    // The codec gives two answers: equivalent means it can go on as it is, replaceable means it
    // can go on once it has been given the new description.
    if (g->sequence && CDSequenceEquivalentImageDescriptionS(g->sequence, AsImageDesc(desc), &equivalent,
                                                             &replaceable) == kErrNone) {
        if (equivalent) {
            ready = true;
        } else if (replaceable) {
            // The remembered match was judged against the description about to be replaced, so it
            // must go before the sequence changes.
            ForgetEquivalent(g);
            replaceStatus = ReplaceDSequenceImageDescription(g->sequence, AsImageDesc(desc));
            replaced = replaceStatus == kErrNone;
            ready = replaced;
        }
    }
    if (!ready) {
        // An unscheduled frame, or any frame while there are clients, may begin a sequence at
        // once. A scheduled frame without clients only takes one that already exists.
        if (!scheduled || g->clientCount != 0) {
            switchTo();
            return GetNewSequence(g, data, sampleSize, previous);
        }
        ImageSequence found = FindSequence(g, d);
        // The index is still the previous one at this point, so a later call for the same
        // description does not take the early return and searches again.
        if (!found) return kStatusPending;  // no sequence for this description yet
        g->sequence = found;
        switchTo();
        ClearClientImage(g);
        return replaceStatus;
    }
    if (g->sampleDescMapValid && previous >= 1 && DescIsActive(g, previous) && g->sampleDescMap &&
        (static_cast<Size>(d) + 1) * static_cast<Size>(sizeof(UInt32)) <= GetHandleSize(g->sampleDescMap)) {
        // The new description joins the entry of the previous one: if 1 maps to 1 and the switch
        // is to 3, map[3] becomes 1.
        const SInt32 m = MappedDescIndex(g, previous);
        reinterpret_cast<UInt32*>(*g->sampleDescMap)[d] = static_cast<UInt32>(m);
        // Only an equivalent description is marked as served. After a replacement the mark is 0,
        // so switching back from 3 to 1 misses the shortcut above and asks the codec, which now
        // holds description 3.
        if (g->sampleDescServedByMap && static_cast<Size>(d) < GetHandleSize(g->sampleDescServedByMap))
            reinterpret_cast<UInt8*>(*g->sampleDescServedByMap)[d] = equivalent ? 1 : 0;
        // The entry's own number no longer tells which description its sequence holds.
        // SetSequencesSrcRectAndMatrix reads descIndex to get the right source rectangle.
        if (replaced)
            if (SequenceEntry2* e = SequenceEntryAt(g, m)) e->descIndex = d;
    }
    switchTo();
    // Has to follow switchTo, because a null description stands for the current one.
    if (g->apertureMode == FourCC("clea")) UpdateMediaMatrix(g, nullptr);
    return kErrNone;
}

// ---- Sessions ----

VYStatus CreateSession(VYVisualContextRef context, Handle description, ICMDecompressionSessionOptionsRef options,
                    Video2Globals* g, ICMDecompressionSessionRef* session) {
    *session = nullptr;
    // The record g is handed to SessionTrackingCallback as its instance, so the session must be
    // released before g goes away.
    const ICMDecompressionTrackingCallbackRecord tracking{SessionTrackingCallback, g};
    VYStatus err = static_cast<VYStatus>(ICMDecompressionSessionCreateForVisualContext(
        nullptr, AsImageDesc(description), options, context, &tracking, session));
    if (err != kErrNone) {
        *session = nullptr;
        return err;
    }
    // The session counts as made only if it accepts this property. On refusal it is released here
    // and the caller gets null, so there is no half-configured session to dispose of.
    UInt8 on = 1;
    err = static_cast<VYStatus>(ICMDecompressionSessionSetProperty(
        *session, kVYDecodeSessionClass, FourCC("duct"), 1, &on));
    if (err != kErrNone) {
        ICMDecompressionSessionRelease(*session);
        *session = nullptr;
    }
    return err;
}

// Accepts null, so callers need no test. It does not clear the caller's pointer; they set
// g->session to null themselves.
void DisposeOneSession(ICMDecompressionSessionRef session) {
    if (session) ICMDecompressionSessionRelease(session);
}

// ---- Disposing ----

template <class G>
void DisposeSequence(G* g, ImageSequence s) {
    // Callers pass g->sequence without testing it, so 0 has to be a quiet no-op.
    if (!s) return;
    if (s == g->equivalentSequence) ForgetEquivalent(g);
    const bool wasCurrent = s == g->sequence;
    // The current sequence and its entries are cleared before any flushing, so that
    // FlushAllSequences below no longer reaches s. The caller's state at entry is kept in
    // wasCurrent for the end of the routine.
    if (wasCurrent) g->sequence = 0;
    // Does not stop at the first hit: when FindSequence matches another description, the same
    // sequence can be recorded in several entries, and one left behind would name an ended
    // sequence.
    for (SInt32 i = 1; i <= g->sequenceCount; ++i) {
        SequenceEntry<G>* e = SequenceEntryAt(g, i);
        if (!e || e->sequence != s) continue;
        e->sequence = 0;
        e->primed = 0;
        if constexpr (kIsVideo2<G>) {
            e->dndfInfo = 0;
            e->descIndex = 0;
        }
    }
    // The source lists drop their pairs while the sequence still exists, so that nothing feeds it
    // after CDSequenceEnd.
    ForgetSequenceSources(g, s);
    CDSequenceFlush(s);
    if (g->outstandingCodecMemory != 0) {
        // The schedule queue may hold sample buffers in this sequence's codec memory.
        if constexpr (!kIsVideo2<G>) {
            FlushAllSequences(g);
            g->nextScheduleTime = -1;
            g->scheduleWrapped = 0;
            g->prerolledQueue = false;
        }
        // Must come before CDSequenceEnd, as queued buffers may lie in memory that belongs to this
        // codec. The first handler also flushes its other sequences and resets its schedule, since
        // the emptied queue has to be filled anew.
        EmptyScheduleQueue(g, false);
    }
    CDSequenceEnd(s);
    if (g->traceEnabled) VYTraceEvent(kVideoTraceClosed, static_cast<RefConType>(s), kTraceSequenceKind);
    if (wasCurrent) {
        // With no current sequence the index goes to 0, and the request for idle time lets the
        // handler set about a new one. Disposing of a sequence that is not current changes none of
        // this.
        g->sequenceDescIndex = 0;
        if constexpr (kIsVideo2<G>)
            g->needsDecode = true;
        else
            g->shownSampleNum = 0;
        AskForIdleNow(g);
    }
}

template <class G>
void TossVideoSequence(G* g) {
    if constexpr (kIsVideo2<G>) {
        if (g->visualContext) {
            DisposeOneSession(g->session);
            g->session = nullptr;
            AskForIdleNow(g);
            MentorReset(g);
        } else {
            DisposeSequence(g, g->sequence);
        }
        g->session = nullptr;
    } else {
        DisposeSequence(g, g->sequence);
    }
    // Repeated here because DisposeSequence returns early for 0 and the session branch does not
    // touch these fields.
    g->sequence = 0;
    g->sequenceDescIndex = 0;
    g->decodedSampleNum = 0;
    ClearClientImage(g);
}

template <class G>
void DisposeAllSequences(G* g) {
    ForgetEquivalent(g);
    g->decodedSampleNum = 0;
    ClearClientImage(g);
    if constexpr (kIsVideo2<G>) {
        g->loadState = 0;
        std::memset(g->loadRange, 0, sizeof g->loadRange);
    }
    if (InSessionMode(g)) {
        if constexpr (kIsVideo2<G>) {
            DisposeOneSession(g->session);
            g->session = nullptr;
            g->sequenceDescIndex = 0;
            AskForIdleNow(g);
        }
    } else {
        // The current sequence goes first because it may have no table entry, for instance when
        // the table could not grow. The loop then handles the others; one recorded twice is ended
        // once, as its first disposal clears the second entry too.
        DisposeSequence(g, g->sequence);
        for (SInt32 i = 1; i <= g->sequenceCount; ++i) {
            SequenceEntry<G>* e = SequenceEntryAt(g, i);
            if (!e) continue;
            if (e->sequence) DisposeSequence(g, e->sequence);
            // The entries own these bytes, so they must be freed before the table that holds the
            // only pointers shown to them.
            if constexpr (kIsVideo2<G>) DisposeHandle(e->trailingBytes);
        }
        g->sequenceDescIndex = 0;
        // The count goes to 0 together with the table, so SequenceEntryAt and the loops find
        // nothing afterwards.
        g->sequenceCount = 0;
        DisposeHandle(g->sequenceTable);
        g->sequenceTable = nullptr;
    }
    DisposeLatencyTimeBase(g);
    if constexpr (kIsVideo2<G>) {
        g->needsDecode = true;
        g->decodedSampleNum = 0;
        MentorReset(g);
    }
}

// ---- Every sequence at once ----

template <class G>
void SetSequencesFlags(G* g, UInt32 flags, UInt32 mask) {
    // Session mode leaves the sequences alone here and in the setters below. The flags passed are
    // applied directly; storing them in the record for sequences begun later is left to the
    // caller.
    if (InSessionMode(g)) return;
    ForEachSequence(g, [&](ImageSequence s, SequenceEntry<G>*) {
        SetDSequenceFlags(s, static_cast<int32_t>(flags), static_cast<int32_t>(mask));
    });
}

void SetSequencesMatrix(Video1Globals* g) {
    ForEachSequence(g, [&](ImageSequence s, SequenceEntry1* e) {
        SInt32 index = g->sequenceDescIndex;
        // The distance from the start of the table is the entry number, which here is also the
        // description number: the third entry after entry 0 gives 3.
        if (e) index = static_cast<SInt32>(e - reinterpret_cast<SequenceEntry1*>(*g->sequenceTable));
        Handle desc = nullptr;
        Rect from{};
        // A description that is missing or too short skips just this sequence, which keeps its old
        // matrix; the loop goes on with the next.
        if (MediaSTGetSampleDescription(g->target, static_cast<UInt32>(index), &desc) != kErrNone ||
            !DescriptionRect(desc, &from))
            return;
        MatrixRecord m{};
        MatrixForSource(g, &from, &m);
        SetDSequenceMatrix(s, &m);
    });
}

void SetSequencesSrcRectAndMatrix(Video2Globals* g) {
    if (g->visualContext) return;
    ForEachSequence(g, [&](ImageSequence s, SequenceEntry2* e) {
        SInt32 index = g->sequenceDescIndex;
        if (e) {
            // A nonzero descIndex wins over the entry number. If the sequence in entry 1 was
            // switched to description 3, its rectangle must come from 3; 0 means it was never
            // switched.
            index = e->descIndex
                        ? e->descIndex
                        : static_cast<SInt32>(e - reinterpret_cast<SequenceEntry2*>(*g->sequenceTable));
        }
        Handle desc = nullptr;
        if (MediaSTGetSampleDescription(g->target, static_cast<UInt32>(index), &desc) != kErrNone || !desc)
            return;
        Rect src{};
        GetSourceRectForImageDesc(g, desc, &src);
        MatrixRecord m{};
        MatrixForSource(g, &src, &m);
        // The rectangle and the matrix are set as a pair, because the matrix was computed from
        // this very rectangle.
        SetDSequenceSrcRect(s, &src);
        SetDSequenceMatrix(s, &m);
    });
}

template <class G>
void SetSequencesClip(G* g, RgnHandle region) {
    if (InSessionMode(g)) return;
    ForEachSequence(g, [&](ImageSequence s, SequenceEntry<G>*) { SetDSequenceMask(s, region); });
}

template <class G>
void SetSequencesGraphicsMode(G* g, SInt16 mode, const RGBColor* color) {
    if (InSessionMode(g)) return;
    ForEachSequence(g, [&](ImageSequence s, SequenceEntry<G>*) { SetDSequenceTransferMode(s, mode, color); });
}

template <class G>
void SetSequencesAccuracy(G* g, SInt32 accuracy) {
    if (InSessionMode(g)) return;
    ForEachSequence(g, [&](ImageSequence s, SequenceEntry<G>*) { SetDSequenceAccuracy(s, accuracy); });
    // The entries lose their primed mark, as no frame has been decoded at the new accuracy. This
    // covers the whole table, including the current sequence's entry that ForEachSequence passes
    // as null.
    for (SInt32 i = 1; i <= g->sequenceCount; ++i)
        if (SequenceEntry<G>* e = SequenceEntryAt(g, i)) e->primed = 0;
}

template <class G>
void InvalidateSequences(G* g) {
    if (InSessionMode(g)) return;
    ForEachSequence(g, [&](ImageSequence s, SequenceEntry<G>*) { CDSequenceInvalidate(s, nullptr); });
}

template <class G>
void FlushAllSequences(G* g) {
    if constexpr (kIsVideo2<G>) {
        if (g->useSession) {
            // The session may not exist yet, but the image queue side is told of the flush either
            // way.
            if (g->session) ICMDecompressionSessionFlush(g->session);
            MentorImageQueueFlushed(g);
        } else {
            ForEachSequence(g, [&](ImageSequence s, SequenceEntry2*) { CDSequenceFlush(s); });
        }
        // Cleared for both sessions and sequences, since whatever was decoded ahead is gone after
        // a flush.
        g->sequencePrimed = false;
    } else {
        ForEachSequence(g, [&](ImageSequence s, SequenceEntry1*) { CDSequenceFlush(s); });
    }
}

// These templates are defined in a source file, so other translation units can link to them only
// if both forms are instantiated here. A new template shared through a header needs its own entry
// in this list.
VIDEO_TWINS(SequenceEntryAt)
VIDEO_TWINS(FindSequence)
VIDEO_TWINS(ForgetEquivalent)
VIDEO_TWINS(GetNewSequence)
VIDEO_TWINS(DisposeSequence)
VIDEO_TWINS(TossVideoSequence)
VIDEO_TWINS(DisposeAllSequences)
VIDEO_TWINS(SetSequencesFlags)
VIDEO_TWINS(SetSequencesClip)
VIDEO_TWINS(SetSequencesGraphicsMode)
VIDEO_TWINS(SetSequencesAccuracy)
VIDEO_TWINS(InvalidateSequences)
VIDEO_TWINS(FlushAllSequences)

}  // namespace video
