// The audio channel's preview chain: play-through of what it captures on its preview device. The
// hardware plays its input itself, or the channel copies sound at one point of its recording chain into a
// ring of slots (pre-mix, post-mix) or decodes its own queue again (post-conversion), and the preview
// context pulls it back through a varispeed unit that absorbs the drift between the two devices' clocks.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "SeqGrab/audio/channel/sg_audio_channel_internal.h"
#include "host/audio/audio_device.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdictionary.h"
#include "host/components/component_kit.h"
#include "host/components/components.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/core/fourcc.h"
#include "host/sound/audio_description_helpers.h"
#include "host/sound/audio_format_info.h"

namespace sgaudio {
namespace {

// Plays the captured sound on the preview device, through one of three routes that
// BuildPreviewChain sets up. With hardware play-through, or with no play-through point chosen, the
// preview context gets an empty render record. For the PCM points SoftPlayCopy fills a ring of
// slots on the processing thread, and the output thread empties it. For the encoded point the
// output thread decodes packets straight from the recording queue. Both fed routes run from
// SoftPlayCallback, which sets the varispeed's rate and renders it; the varispeed then pulls
// through VarispeedInput. Slot state flags guard the slots and softPlayQueueLock the queue, and
// the output thread plays silence rather than wait for either.
constexpr int32_t kUsagePreview = 2, kUsagePlayDuringRecord = 4;
// A second play flag for the mixer's output: the build gives it the same source format and layout
// as kSGAudioPlayThroughDefault (0x10).
constexpr int32_t kPostMixToo = 0x20;
// A writer waits this many yields at most for a slot the output thread is reading (a copy of one slot
// takes microseconds); past it the piece is left out of the play-through, not out of the recording.
constexpr int kWriterYields = 20000;

using FastRender = VYStatus (*)(void*, SonorelUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32,
                                AudioBufferList*);
using FastSetParameter = VYStatus (*)(void*, SonorelUnitParameterID, SonorelUnitScope, SonorelUnitElement, Float32,
                                      UInt32);

// Rounds up to the next multiple of 16 by adding 15 and clearing the low four bits: 20 gives 32,
// and 32 stays 32.
size_t Align16(size_t n) { return (n + 15) & ~size_t{15}; }

// The presence of the slot block is what tells the two soft routes apart. The answer has meaning
// only in a chain that is fed, because hardware play-through and an empty chain have no slots
// either.
bool IsEncodedPoint(const Channel* c) { return c->slotBlock == nullptr; }

// Gives the number of frames the context handles in one buffer, from which the build sizes the
// slots, the decode input and the varispeed's largest slice.
VYStatus ReadContextFrames(VYSGAudioContext ctx, UInt32* frames) {
    UInt32 size = sizeof *frames;
    return VYSGAudioContextGetProperty(ctx, kVYSGAudioContextPropertyBufferFrames, &size, frames);
}

// ---- The PCM points: the slots ----

bool TakeForReading(SoftPlaySlot* s) {
    // Marks the slot as being read unless the writer has it, and gives up at once in that case, so
    // the output thread does not wait. It succeeds on an empty slot too: the mark keeps the writer
    // out, so a caller that needs sound must still test the full flag.
    UInt32 state = s->state.load(std::memory_order_acquire);
    // A failed exchange reloads the state, so each turn of the loop tests the being-written flag
    // again before it tries to add the mark.
    while (!(state & kSoftSlotBeingWritten))
        if (s->state.compare_exchange_weak(state, state | kSoftSlotBeingRead, std::memory_order_acq_rel))
            return true;
    return false;
}

// Drops the reading mark alone. The full flag stays, so a slot that was just looked at keeps its
// sound.
void EndReading(SoftPlaySlot* s) { s->state.fetch_and(~kSoftSlotBeingRead, std::memory_order_acq_rel); }

// Tells whether the slot holds finished sound. The acquire load pairs with the release store at
// the end of SoftPlayCopy: a reader that sees the full flag also sees the samples, frames and
// readOffset written before it.
bool Readable(const SoftPlaySlot* s) {
    const UInt32 state = s->state.load(std::memory_order_acquire);
    return (state & kSoftSlotFull) && !(state & kSoftSlotBeingWritten);
}

// The varispeed's input for the PCM points: at most one slot of backlog beyond the request, silence until
// the soft latency is buffered at the start.
VYStatus SlotsInput(Channel* c, SonorelUnitRenderActionFlags* flags, UInt32 frames, AudioBufferList* data) {
    const UInt32 channels = c->softSourceFormat.mChannelsPerFrame;
    // Silence is a normal result here: the buffers are zeroed, the flag tells the caller so, and
    // no error is returned that would fail the render.
    auto silence = [&] {
        for (UInt32 b = 0; b < data->mNumberBuffers; ++b)
            if (data->mBuffers[b].mData) std::memset(data->mBuffers[b].mData, 0, data->mBuffers[b].mDataByteSize);
        if (flags) *flags |= kSonorelUnitRenderActionOutputIsSilence;
        return kErrNone;
    };
    // Holding the read slot for the whole call stops the writer there, since SoftPlayCopy will not
    // take a slot marked as being read.
    SoftPlaySlot* read = c->readSlot;
    if (!TakeForReading(read)) return silence();
    UInt64 available = 0;
    {
        // Counts the unread frames in the unbroken run of readable slots. The limit of slotCount
        // ends the walk when the whole ring is full, where following next would otherwise go round
        // for ever.
        SoftPlaySlot* s = read;
        UInt32 n = 0;
        while (n < c->slotCount && Readable(s)) {
            available += s->frames;
            s = s->next;
            ++n;
        }
    }
    // Silence until the soft latency is buffered (before the backlog rule below, which would otherwise
    // never let that much gather).
    if (!c->playThroughStarted.load(std::memory_order_relaxed)) {
        // With a soft latency of 0.1 s at 48000 Hz, nothing plays until 4800 frames have gathered.
        if (static_cast<double>(available) < c->softLatency * c->softSourceFormat.mSampleRate) {
            EndReading(read);
            return silence();
        }
        // Stays set until the chain is reset, torn down or built again. A later shortage is
        // therefore filled with zeros, without gathering the latency a second time.
        c->playThroughStarted.store(1, std::memory_order_relaxed);
    }
    // Older slots are dropped while the rest still covers the request.
    while (Readable(read) && frames < available - std::min<UInt64>(available, read->frames)) {
        // With 512 frames asked for and three full slots of 512, 1536 are available. Dropping one
        // leaves 1024, and the loop ends because dropping another would leave 512, which is not
        // more than the request. The request plus one slot remains.
        available -= read->frames;
        // The next slot is taken before the present one is let go, so the reader holds a slot at
        // every moment. If the writer has the next one, the present slot is kept and played.
        SoftPlaySlot* next = read->next;
        if (!TakeForReading(next)) break;
        // Clearing both flags in one step hands the slot back to the writer as empty.
        read->state.fetch_and(~(kSoftSlotFull | kSoftSlotBeingRead), std::memory_order_acq_rel);
        read = next;
    }
    c->readSlot = read;
    UInt32 copied = 0;
    const UInt32 wanted = static_cast<UInt32>(std::min<UInt64>(frames, available));
    // Copied slot by slot; the first keeps its being-read mark to the end (the writer cannot pass it),
    // the others are emptied as they are passed.
    SoftPlaySlot* s = read;
    // With 200 frames left in the first slot, 512 in the second and 512 wanted, 200 come from the
    // first and 312 from the second. The second keeps 200 frames at byte offset 1248, and reading
    // resumes there.
    while (copied < wanted && Readable(s)) {
        const UInt32 take = std::min(wanted - copied, s->frames);
        // The source is non-interleaved 32-bit float, so each buffer is one channel and each frame
        // takes 4 bytes in it.
        for (UInt32 ch = 0; ch < channels && ch < data->mNumberBuffers; ++ch) {
            auto* to = static_cast<UInt8*>(data->mBuffers[ch].mData);
            const auto* from = static_cast<const UInt8*>(s->buffers->mBuffers[ch].mData);
            if (to) std::memcpy(to + 4 * copied, from + s->readOffset, 4 * take);
        }
        s->frames -= take;
        s->readOffset += 4 * take;
        copied += take;
        // Frames left over mean that the request is met. The slot stays full, and the next call
        // goes on from its readOffset.
        if (s->frames != 0) break;
        if (s != read) s->state.fetch_and(~kSoftSlotFull, std::memory_order_acq_rel);
        s = s->next;
    }
    // A shortage is made up with zeros after the frames that were copied, in all of the caller's
    // buffers, including those beyond the source's channels.
    for (UInt32 ch = 0; ch < data->mNumberBuffers; ++ch)
        if (auto* to = static_cast<UInt8*>(data->mBuffers[ch].mData); to && copied < frames)
            std::memset(to + 4 * copied, 0, 4 * (frames - copied));
    // Either the slot that still has frames or the one after the last slot emptied. This is set
    // before the first slot's mark is dropped below.
    c->readSlot = s;
    // The first slot loses its full flag only if it was used up; otherwise just the reading mark
    // goes and the rest of its frames wait for the next call.
    read->state.fetch_and(read->frames == 0 ? ~(kSoftSlotFull | kSoftSlotBeingRead) : ~kSoftSlotBeingRead,
                          std::memory_order_acq_rel);
    return kErrNone;
}

// ---- The encoded point: the queue decoded again ----

// Packets the queue holds for the reader from its node to the fill node (the caller holds the lock).
UInt64 QueuedPackets(Channel* c) {
    // Counts up to and including the fill node. If the reader's node holds 10 packets with 4 read,
    // and the next node is the fill node with 3, the answer is 9. The node count bounds the walk
    // round the ring.
    QueueNode* fill = c->fillNode.load(std::memory_order_acquire);
    QueueNode* n = c->readNode;
    if (!n) return 0;
    UInt64 packets = n->packets > n->readPosition ? n->packets - n->readPosition : 0;
    for (UInt32 i = 0; n != fill && i < c->nodeCount; ++i) {
        n = n->next;
        packets += n->packets;
    }
    return packets;
}

// The decoder's input procedure, run on the output thread inside AudioConverterFillComplexBuffer.
// It hands over packets from the recording queue by moving the reader's own position, and leaves
// the fill and write positions alone. When there is nothing to give it returns
// kErrSGAudioNoDataYet, which DecodedInput treats as a normal end.
VYStatus DecoderInput(SonorelConverterRef, UInt32* ioPackets, AudioBufferList* ioData,
                      SonorelStreamPacketDescription** outDescriptions, void* userData) {
    auto* c = static_cast<Channel*>(userData);
    // The count is both input and output, so the request is saved before the count is cleared.
    // With the buffer and descriptions cleared as well, each early return below hands over
    // nothing.
    const UInt32 asked = *ioPackets;
    *ioPackets = 0;
    if (outDescriptions) *outDescriptions = nullptr;
    ioData->mBuffers[0].mData = nullptr;
    ioData->mBuffers[0].mDataByteSize = 0;
    // The lock is only tried: the pull holds it while it changes the queue, and the output thread
    // must not wait for the recording. A failed try costs a moment of silence.
    std::unique_lock<std::mutex> lock(c->softPlayQueueLock, std::try_to_lock);
    if (!lock.owns_lock() || !c->readNode) return kErrSGAudioNoDataYet;
    const UInt64 queued = QueuedPackets(c);
    // Some formats have no fixed frame count and give 0 here; counting at least one frame a packet
    // lets the latency test below still be reached.
    const UInt32 framesPerPacket = std::max<UInt32>(c->outputFormat.mFramesPerPacket, 1);
    if (!c->playThroughStarted.load(std::memory_order_relaxed)) {
        // The soft latency counted in packets: at 44100 Hz with 0.1 s and 1024 frames a packet,
        // 4410 frames are needed, so the fifth packet (5120 frames) starts the sound.
        if (static_cast<double>(queued) * framesPerPacket < c->softLatency * c->softSourceFormat.mSampleRate)
            return kErrSGAudioNoDataYet;
        c->playThroughStarted.store(1, std::memory_order_relaxed);
    }
    if (queued == 0) return kErrSGAudioNoDataYet;
    // At most what the decode input and its descriptions hold.
    const UInt32 limit = 2 * c->packetsPerDecode;
    UInt32 want = static_cast<UInt32>(std::min<UInt64>({asked, queued, limit}));
    QueueNode* fill = c->fillNode.load(std::memory_order_acquire);
    QueueNode* n = c->readNode;
    const bool framed = n->packetDescriptions != nullptr;
    const UInt32 bytesPerPacket = c->outputFormat.mBytesPerPacket;
    // Finds the bytes that a run of packets takes up in its node. Described packets run from the
    // start of the first to the end of the last, and packets of constant size are found by
    // multiplication. The count must be at least 1, because the last packet is indexed from it.
    auto packetSpan = [&](QueueNode* node, UInt32 first, UInt32 count, UInt32* offset, UInt32* bytes) {
        if (framed) {
            const auto* d = reinterpret_cast<const SonorelStreamPacketDescription*>(BKDataGetBytePtr(node->packetDescriptions));
            *offset = static_cast<UInt32>(d[first].mStartOffset);
            const SonorelStreamPacketDescription& last = d[first + count - 1];
            *bytes = static_cast<UInt32>(last.mStartOffset + last.mDataByteSize) - *offset;
        } else {
            *offset = first * bytesPerPacket;
            *bytes = count * bytesPerPacket;
        }
    };
    // Packets still unread in this node; the min keeps the unsigned subtraction from wrapping if
    // the position is past the packet count.
    const UInt32 inNode = n->packets - std::min(n->packets, n->readPosition);
    UInt32 handed = 0;
    if (want <= inNode) {
        // Contiguous packets of one node, handed in place.
        UInt32 offset = 0, bytes = 0;
        packetSpan(n, n->readPosition, want, &offset, &bytes);
        ioData->mBuffers[0].mData = n->data + offset;
        ioData->mBuffers[0].mDataByteSize = bytes;
        if (framed && c->decodeDescriptions) {
            const auto* d = reinterpret_cast<const SonorelStreamPacketDescription*>(BKDataGetBytePtr(n->packetDescriptions));
            // Offsets in a node count from the node's start, but the converter gets a buffer that
            // starts at the first packet handed over. For packets at 0, 300 and 620 read from the
            // second, the offset is 300 and the starts become 0 and 320.
            for (UInt32 p = 0; p < want; ++p) {
                c->decodeDescriptions[p] = d[n->readPosition + p];
                c->decodeDescriptions[p].mStartOffset -= offset;
            }
            if (outDescriptions) *outDescriptions = c->decodeDescriptions;
        }
        n->readPosition += want;
        handed = want;
    } else {
        // Packets spanning nodes are copied into the decode input.
        UInt32 used = 0;
        while (handed < want) {
            const UInt32 left = n->packets - std::min(n->packets, n->readPosition);
            const UInt32 take = std::min(left, want - handed);
            if (take) {
                UInt32 offset = 0, bytes = 0;
                packetSpan(n, n->readPosition, take, &offset, &bytes);
                // Stops before overrunning the decode input. The packets copied so far are still
                // handed over, and the rest stay unread for the next call.
                if (used + bytes > c->decodeInputSize) break;
                std::memcpy(c->decodeInput + used, n->data + offset, bytes);
                if (framed && c->decodeDescriptions) {
                    const auto* d =
                        reinterpret_cast<const SonorelStreamPacketDescription*>(BKDataGetBytePtr(n->packetDescriptions));
                    for (UInt32 p = 0; p < take; ++p) {
                        SonorelStreamPacketDescription x = d[n->readPosition + p];
                        // Moves the packet from its place in the node to its place in the decode
                        // input: with 900 bytes already copied, a run starting at 300 in its node
                        // starts at 900 here.
                        x.mStartOffset = x.mStartOffset - offset + used;
                        c->decodeDescriptions[handed + p] = x;
                    }
                }
                used += bytes;
                n->readPosition += take;
                handed += take;
            }
            if (n->readPosition >= n->packets && n != fill) {
                // The position is cleared on leaving a node, since the ring brings the reader back
                // to the same node later with new packets.
                n->readPosition = 0;
                n = n->next;
                c->readNode = n;
            } else if (take == 0) {
                // Nothing was taken and the reader cannot move on, as it stands at the end of the
                // fill node; without this exit the loop would spin.
                break;
            }
        }
        ioData->mBuffers[0].mData = c->decodeInput;
        ioData->mBuffers[0].mDataByteSize = used;
        if (framed && outDescriptions) *outDescriptions = c->decodeDescriptions;
    }
    // A node read to its end passes the read to the next, unless it is the fill node.
    if (c->readNode->readPosition >= c->readNode->packets && c->readNode != fill) {
        // The single-node path above does not move on by itself, so a node it has just finished is
        // left here. The fill node is kept, because the pull may still append packets to it.
        c->readNode->readPosition = 0;
        c->readNode = c->readNode->next;
    }
    ioData->mBuffers[0].mNumberChannels = c->outputFormat.mChannelsPerFrame;
    *ioPackets = handed;
    // Fewer packets than asked for still count as success; only an empty hand ends the decoder's
    // pull.
    return handed ? kErrNone : kErrSGAudioNoDataYet;
}

// Fills the varispeed's input by decoding. The decoder's output is linear PCM, in which one packet
// is one frame, so the frame count serves as the packet count in both directions.
VYStatus DecodedInput(Channel* c, UInt32 frames, AudioBufferList* data) {
    UInt32 packets = frames;
    const VYStatus err = AudioConverterFillComplexBuffer(c->decoder, DecoderInput, c, &packets, data, nullptr);
    // Running out of packets is expected, and what was decoded before that is kept. After any
    // other error nothing is used and the whole request becomes silence.
    const UInt32 got = err == kErrNone || err == kErrSGAudioNoDataYet ? packets : 0;
    for (UInt32 b = 0; b < data->mNumberBuffers; ++b) {
        auto* to = static_cast<UInt8*>(data->mBuffers[b].mData);
        const UInt32 have = got * 4;
        // With 512 frames asked for and 300 decoded, 1200 bytes of each buffer are kept and the
        // other 848 are zeroed.
        if (to && have < frames * 4) std::memset(to + have, 0, frames * 4 - have);
        // The converter may leave the byte size at what it produced; the full size is put back
        // because the zeros belong to the answer.
        data->mBuffers[b].mDataByteSize = frames * 4;
    }
    return kErrNone;
}

// ---- The procedures the output thread runs ----

VYStatus VarispeedInput(void* refCon, SonorelUnitRenderActionFlags* flags, const AudioTimeStamp*, UInt32, UInt32 frames,
                        AudioBufferList* data) {
    // Called by the varispeed during its render, as many frames at a time as its current rate
    // needs, which can differ from the frames the device asked for.
    auto* c = static_cast<Channel*>(refCon);
    return IsEncodedPoint(c) ? DecodedInput(c, frames, data) : SlotsInput(c, flags, frames, data);
}

// The procedure the preview context calls for each output buffer. It looks up the rate scalar of
// the sound about to be read, sets the varispeed's rate from it and renders. Whatever goes wrong
// turns into silence with kErrNone.
VYStatus SoftPlayCallback(VYSGAudioContext, void* refCon, UInt32, UInt32, const AudioTimeStamp* time, UInt32 frames,
                          AudioBufferList* buffers) {
    auto* c = static_cast<Channel*>(refCon);
    // Zero stands for having nothing to play and leads to the silence below. A source that has
    // sound but no usable scalar counts as 1.0.
    Float64 inputScalar = 0;
    if (!IsEncodedPoint(c)) {
        SoftPlaySlot* read = c->readSlot;
        // The slot is held while its time stamp is read, so that the writer cannot replace the
        // stamp halfway, and let go again because SlotsInput takes it anew.
        if (TakeForReading(read)) {
            if (read->state.load(std::memory_order_acquire) & kSoftSlotFull)
                inputScalar = read->time.mRateScalar > 0 ? read->time.mRateScalar : 1.0;
            EndReading(read);
        }
    } else if (std::unique_lock<std::mutex> lock(c->softPlayQueueLock, std::try_to_lock); lock.owns_lock() && c->readNode) {
        // The lock lasts to the end of this if statement and no further. It must be free before
        // the varispeed renders, since DecoderInput tries the same non-recursive mutex on this
        // thread.
        QueueNode* n = c->readNode;
        if (n->packets > 0) {
            inputScalar = 1.0;
            const auto* stamps = n->timeStamps ? reinterpret_cast<const AudioTimeStamp*>(BKDataGetBytePtr(n->timeStamps)) : nullptr;
            const size_t count = n->timeStamps ? BKDataGetLength(n->timeStamps) / sizeof(AudioTimeStamp) : 0;
            // One stamp was stored for each fill, with the number of packets before it in mFlags.
            // The search from the back finds the fill that the next packet belongs to: with fills
            // at 0, 4 and 8 and the reader at 5, it is the one at 4.
            for (size_t i = count; i-- > 0;)
                if (stamps[i].mFlags <= n->readPosition) {
                    if (stamps[i].mRateScalar > 0) inputScalar = stamps[i].mRateScalar;
                    break;
                }
        }
    }
    SonorelUnitRenderActionFlags flags = 0;
    VYStatus err = kErrNone;
    if (!c->varispeedRender) inputScalar = 0;
    if (inputScalar > 0) {
        const Float64 outputScalar = time && time->mRateScalar > 0 ? time->mRateScalar : 1.0;
        // Input frames used for each output frame. Sound at 44100 Hz on a 48000 Hz device with
        // both scalars 1.0 gives 0.91875. The ratio of the scalars then bends this slightly, so
        // the reader keeps pace with the recording device's clock.
        const Float64 rate =
            outputScalar / inputScalar * (c->softSourceFormat.mSampleRate / c->previewDeviceFormat.mSampleRate);
        reinterpret_cast<FastSetParameter>(c->varispeedSetParameter)(c->varispeedStorage, 0, kSonorelUnitScopeGlobal, 0,
                                                                      static_cast<Float32>(rate), 0);
        // The render call takes a time stamp it may change, while the context's own is const, so a
        // copy is passed; without one, an empty stamp serves.
        AudioTimeStamp t = time ? *time : AudioTimeStamp{};
        err = reinterpret_cast<FastRender>(c->varispeedRender)(c->varispeedStorage, &flags, &t, 0, frames, buffers);
    }
    // A failed render may leave the buffers partly written, so they are cleared in that case as
    // well.
    if (inputScalar <= 0 || err != kErrNone || (flags & kSonorelUnitRenderActionOutputIsSilence)) {
        for (UInt32 b = 0; b < buffers->mNumberBuffers; ++b)
            if (buffers->mBuffers[b].mData) std::memset(buffers->mBuffers[b].mData, 0, buffers->mBuffers[b].mDataByteSize);
    }
    return kErrNone;
}

// The one play flag the chain keeps: the first of 0x08, 0x10, 0x20, 0x40 set.
int32_t KeepOnePlayFlag(int32_t flags) {
    // The order of the list is the priority: 0x18 becomes 0x08 and 0x50 becomes 0x10. Bits outside
    // the source mask are kept.
    for (int32_t bit : {kSGAudioPlayThroughPreMix, kSGAudioPlayThroughDefault, kPostMixToo, kSGAudioPlayThroughEncoded})
        if (flags & bit) return (flags & ~kSGAudioPlayThroughSourceMask) | bit;
    // With no source bit set the flags pass unchanged, and the build then chooses no source format
    // and feeds nothing.
    return flags;
}

// Replaces the chain's own copy of the source layout; a null layout or a size of 0 just clears it.
// The old copy is freed first, so the argument must not point to it. The size is set last, so a
// failed allocation leaves a null layout with size 0.
VYStatus SetLayout(Channel* c, const AudioChannelLayout* layout, UInt32 size) {
    std::free(c->softLayout);
    c->softLayout = nullptr;
    c->softLayoutSize = 0;
    if (!layout || size == 0) return kErrNone;
    c->softLayout = static_cast<AudioChannelLayout*>(std::malloc(size));
    if (!c->softLayout) return kErrMemFull;
    std::memcpy(c->softLayout, layout, size);
    c->softLayoutSize = size;
    return kErrNone;
}

// The record device's layout ('audr' 'clay') when it has one of non-zero size; the caller frees.
AudioChannelLayout* RecordDeviceLayout(Channel* c, UInt32* size) {
    *size = 0;
    // Any failure gives null with size 0, the same as a device without a layout, and SetLayout
    // accepts that as no layout. A missing layout therefore does not stop the build.
    ComponentValueType type = 0;
    ByteCount bytes = 0;
    UInt32 flags = 0;
    if (GetPropertyInfo(c, kSGAudioPropClassRecordDevice, FourCC("clay"), &type, &bytes, &flags) != kErrNone ||
        bytes == 0)
        return nullptr;
    auto* layout = static_cast<AudioChannelLayout*>(std::malloc(bytes));
    ByteCount used = 0;
    if (!layout || GetProperty(c, kSGAudioPropClassRecordDevice, FourCC("clay"), bytes, layout, &used) != kErrNone ||
        used == 0) {
        std::free(layout);
        return nullptr;
    }
    *size = static_cast<UInt32>(used);
    return layout;
}

// The preview device's format ('audp' 'frmt'); an output that has not played yet has none, and then the
// device's nominal rate stands for it.
VYStatus ReadPreviewDeviceFormat(Channel* c) {
    // Needs softSourceFormat to be set already, because the fallback below copies it and changes
    // just the rate. This file uses only the sample rate of the result.
    ByteCount got = 0;
    if (GetProperty(c, kSGAudioPropClassPreviewDevice, FourCC("frmt"), sizeof c->previewDeviceFormat,
                    &c->previewDeviceFormat, &got) == kErrNone &&
        c->previewDeviceFormat.mSampleRate > 0)
        return kErrNone;
    BKDictionaryRef attributes = nullptr;
    VYStatus err = VYSGAudioContextCopyDeviceAttributes(c->previewContext, &attributes, kVYSGAttrUID);
    SInt32 id = 0;
    const bool known = err == kErrNone && attributes && VYSGAudioAttributeGetSInt32(attributes, kVYSGAttrKeyID, &id);
    BKRelease(attributes);
    if (!known) return err ? err : kVYSGErrNoDevice;
    Float64 rate = 0;
    UInt32 size = sizeof rate;
    if (AudioDeviceGetProperty(static_cast<SonorelDeviceID>(id), 0, false, kSonorelDevicePropertyNominalSampleRate,
                               &size, &rate) != kErrNone ||
        !(rate > 0))
        return kVYSGErrBadFormat;
    // The other fields are those of the source format, standing in for what the device has not
    // reported.
    c->previewDeviceFormat = c->softSourceFormat;
    c->previewDeviceFormat.mSampleRate = rate;
    return kErrNone;
}

// The slot code copies 4 bytes a frame from one buffer a channel, so other layouts are refused by
// the build. One channel passes without the non-interleaved flag, as its samples lie the same way
// in both cases.
bool IsNonInterleavedFloat(const AudioStreamBasicDescription& f) {
    return f.mFormatID == kSonorelFormatLinearPCM && (f.mFormatFlags & kSonorelFormatFlagIsFloat) &&
           f.mBitsPerChannel == 32 && f.mChannelsPerFrame > 0 &&
           ((f.mFormatFlags & kSonorelFormatFlagIsNonInterleaved) || f.mChannelsPerFrame == 1);
}

}  // namespace

// Asked with the play flag of a point in the recording chain, to learn whether the sound there
// should go to SoftPlayCopy. The encoded point has no slots and so answers false: its reader takes
// packets from the queue itself.
bool SoftPlayCopies(const Channel* c, int32_t point) {
    if (!c->previewChainBuilt || c->hardwarePlayThruActive || !c->previewContext || !c->slotBlock) return false;
    if (!(c->playFlags & point)) return false;
    // Each run state needs its own usage bit: a recording channel with just the preview bit (2)
    // copies nothing unless it is previewing as well.
    return (c->recording.load() && (c->usage & kUsagePlayDuringRecord)) ||
           (c->previewing.load() && (c->usage & kUsagePreview));
}

// Writes frames into the ring on the processing thread, one slot at a time. 1200 frames with slots
// of 512 become pieces of 512, 512 and 176. Call it only with slots built, which SoftPlayCopies
// checks.
void SoftPlayCopy(Channel* c, const AudioTimeStamp* time, UInt32 frames, const AudioBufferList* data) {
    const UInt32 channels = c->softSourceFormat.mChannelsPerFrame;
    UInt32 done = 0;
    while (done < frames) {
        const UInt32 piece = std::min(frames - done, c->framesPerSlot);
        SoftPlaySlot* s = c->writeSlot;
        // Taken for writing once the output thread is not reading it (a bounded wait).
        bool taken = false;
        for (int i = 0; i < kWriterYields && !taken; ++i) {
            // A slot that is still full is taken too, so when the reader falls behind, its unread
            // sound is overwritten. Full is cleared and being-written set in one exchange, which
            // fails if the reader marks the slot in between; the next turn then looks again.
            UInt32 state = s->state.load(std::memory_order_acquire);
            if (!(state & kSoftSlotBeingRead))
                taken = s->state.compare_exchange_strong(state, (state & ~kSoftSlotFull) | kSoftSlotBeingWritten,
                                                         std::memory_order_acq_rel);
            if (!taken) std::this_thread::yield();
        }
        if (!taken) {
            // The write position stays on the held slot, and the next piece tries the same one
            // again.
            ++c->softPiecesSkipped;
            done += piece;
            continue;
        }
        for (UInt32 ch = 0; ch < channels && ch < data->mNumberBuffers; ++ch) {
            const auto* from = static_cast<const UInt8*>(data->mBuffers[ch].mData);
            auto* to = static_cast<UInt8*>(s->buffers->mBuffers[ch].mData);
            // A channel without data is written as silence, so that what the slot held before is
            // not played again.
            if (from) std::memcpy(to, from + 4 * done, 4 * piece);
            else std::memset(to, 0, 4 * piece);
        }
        s->time = time ? *time : AudioTimeStamp{};
        // Moves the stamp to the piece's first frame: the second piece of a buffer cut at 512 gets
        // a sample time 512 later than the buffer's.
        if (time && (time->mFlags & kSonorelTimeStampSampleTimeValid)) s->time.mSampleTime += done;
        s->frames = piece;
        s->readOffset = 0;
        c->writeSlot = s->next;
        // Publishes the slot, and must come after its samples, time and counts. Storing the whole
        // word also removes the being-written mark; no reading mark can be lost, since
        // TakeForReading refuses a slot that is being written.
        s->state.store(kSoftSlotFull, std::memory_order_release);
        done += piece;
    }
}

// The plain, relaxed clearing of the slots takes no account of a reader or writer at work, so the
// channel must have stopped rendering and pulling before this call.
void ResetPreviewChain(Channel* c) {
    if (c->slotBlock) {
        SoftPlaySlot* s = c->readSlot;
        for (UInt32 i = 0; i < c->slotCount; ++i, s = s->next) {
            s->state.store(0, std::memory_order_relaxed);
            s->frames = 0;
            s->readOffset = 0;
        }
        // With both positions on one slot, the first slot written next is the first one read.
        c->writeSlot = c->readSlot;
    }
    {
        std::lock_guard<std::mutex> lock(c->softPlayQueueLock);
        // A reader exists only where there is a decoder; at the PCM points it stays null.
        c->readNode = c->decoder ? c->nodes : nullptr;
        for (UInt32 i = 0; c->nodes && i < c->nodeCount; ++i) c->nodes[i].readPosition = 0;
    }
    // The converter and the varispeed hold sound from earlier input, which would otherwise be
    // heard at the start of the next run.
    if (c->decoder) SonorelConverterReset(c->decoder);
    if (c->varispeed) SonorelUnitReset(c->varispeed, kSonorelUnitScopeGlobal, 0);
    // The next run gathers the soft latency again before it plays.
    c->playThroughStarted.store(0);
}

// Undoes whatever a build got done, including one that failed halfway, and leaves the fields null
// or zero so that it can be called again.
void TearDownPreviewChain(Channel* c) {
    // The preview context is told first that it feeds nothing from here.
    if (c->previewContext && (c->varispeed || c->hardwarePlayThruActive)) {
        // The order matters: until the empty record is set, the output thread can enter
        // SoftPlayCallback, which uses the varispeed, slots and decoder freed below.
        const VYSGAudioContextOutputRender none{};
        VYSGAudioContextSetProperty(c->previewContext, kVYSGAudioContextPropertyOutputRender, sizeof none, &none);
    }
    if (c->varispeed) {
        SonorelUnitUninitialize(c->varispeed);
        CloseComponent(c->varispeed);
    }
    c->varispeed = nullptr;
    c->varispeedStorage = c->varispeedRender = c->varispeedSetParameter = nullptr;
    AudioConverterDispose(c->decoder);
    c->decoder = nullptr;
    std::free(c->slotBlock);  // the slots hold nothing to destroy
    c->slotBlock = nullptr;
    c->readSlot = c->writeSlot = nullptr;
    c->slotCount = c->framesPerSlot = 0;
    std::free(c->decodeInput);
    c->decodeInput = nullptr;
    c->decodeInputSize = 0;
    std::free(c->decodeDescriptions);
    c->decodeDescriptions = nullptr;
    c->decodeDescriptionCount = 0;
    c->packetsPerDecode = 0;
    {
        std::lock_guard<std::mutex> lock(c->softPlayQueueLock);
        c->readNode = nullptr;
    }
    SetLayout(c, nullptr, 0);
    c->softSourceFormat = {};
    c->hardwarePlayThruActive = 0;
    c->playThroughStarted.store(0);
}

// Builds the chain for the present play flags, formats and devices. The recording chain must exist
// first, since its formats, nodes and maxPacketSize are read here. An error return leaves the
// parts made so far in place; TearDownPreviewChain, which also runs first here, frees them.
VYStatus BuildPreviewChain(Channel* c) {
    TearDownPreviewChain(c);
    VYSGAudioContext preview = c->previewContext;
    if (!preview) return kVYSGErrNoDevice;
    // 1. Hardware play-through, when the channel asks for it and the record device has it.
    Boolean hard = false;
    ByteCount used = 0;
    if (GetProperty(c, kSGAudioPropClassRecordDevice, FourCC("hard"), sizeof hard, &hard, &used) == kErrNone && hard) {
        BKDictionaryRef attributes = nullptr;
        bool has = false;
        if (VYSGAudioContextCopyDeviceAttributes(c->recordContext, &attributes, kVYSGAttrHardwarePlayThru) == kErrNone &&
            attributes)
            VYSGAudioAttributeGetBoolean(attributes, kVYSGAttrKeyHardwarePlayThru, &has);
        BKRelease(attributes);
        // A device without the feature leaves this 0, and the build goes on to the software route.
        c->hardwarePlayThruActive = has ? 1 : 0;
    }
    // 2. The hardware plays: the preview context is fed nothing.
    VYSGAudioContextOutputRender render{};
    if (!c->hardwarePlayThruActive) {
        // 3-4. One play-through point, its source format and layout.
        c->playFlags = KeepOnePlayFlag(c->playFlags);
        // Read once, as several branches below may need it. SetLayout makes its own copy, so this
        // one is freed after them in all cases.
        UInt32 deviceLayoutSize = 0;
        AudioChannelLayout* deviceLayout = RecordDeviceLayout(c, &deviceLayoutSize);
        VYStatus err = kErrNone;
        if (c->playFlags & kSGAudioPlayThroughPreMix) {
            // Before the mixer the sound still has the record device's format, so that device's
            // layout describes it.
            c->softSourceFormat = c->recordDeviceFormat;
            err = SetLayout(c, deviceLayout, deviceLayoutSize);
        } else if (c->playFlags & (kSGAudioPlayThroughDefault | kPostMixToo)) {
            // After the mixer the channel's own layout comes first. The record device's is used
            // only if the channel counts agree, as otherwise it would not describe the mixed
            // buffers.
            c->softSourceFormat = c->mixerOutputFormat;
            if (c->layout && c->layoutSize)
                err = SetLayout(c, c->layout, c->layoutSize);
            else if (c->recordDeviceFormat.mChannelsPerFrame == c->mixerOutputFormat.mChannelsPerFrame)
                err = SetLayout(c, deviceLayout, deviceLayoutSize);
        } else if (c->playFlags & kSGAudioPlayThroughEncoded) {
            // The decoder's target is canonical non-interleaved PCM at the output format's own
            // rate and channel count, so the decoder changes neither; the rate is left to the
            // varispeed.
            err = StreamBasicDescriptionSetCanonical(&c->softSourceFormat, c->outputFormat.mSampleRate,
                                                     c->outputFormat.mChannelsPerFrame, false);
            if (!err) {
                if (c->layout && c->layoutSize)
                    err = SetLayout(c, c->layout, c->layoutSize);
                else if (c->recordDeviceFormat.mChannelsPerFrame == c->outputFormat.mChannelsPerFrame)
                    err = SetLayout(c, deviceLayout, deviceLayoutSize);
            }
            if (!err) err = AudioConverterNew(&c->outputFormat, &c->softSourceFormat, &c->decoder);
            if (!err && c->softLayout && c->softLayoutSize)
                err = AudioConverterSetProperty(c->decoder, kSonorelConverterInputChannelLayout, c->softLayoutSize,
                                                c->softLayout);
            if (!err && c->cookie && c->cookieSize)
                err = AudioConverterSetProperty(c->decoder, kSonorelConverterDecompressionMagicCookie, c->cookieSize,
                                                c->cookie);
            if (!err) {
                std::lock_guard<std::mutex> lock(c->softPlayQueueLock);
                // The reader starts at the ring's first node, under the lock the output thread
                // also takes before it looks at readNode.
                c->readNode = c->nodes;
            }
        }
        std::free(deviceLayout);
        if (err) return SonorelErrToOrvaneErr(err);
        if (c->softSourceFormat.mFormatID == 0) {
            // No point chosen: nothing fed.
        } else {
            // Refuses, for example, a record device with interleaved stereo at the pre-mix point,
            // which the 4-byte copying by channel could not handle.
            if (!IsNonInterleavedFloat(c->softSourceFormat)) return kErrFormatUnsupported;
            // 5.
            if (VYStatus e = ReadPreviewDeviceFormat(c)) return e;
            UInt32 recordFrames = 0, previewFrames = 0;
            if (VYStatus e = ReadContextFrames(c->recordContext, &recordFrames)) return e;
            if (VYStatus e = ReadContextFrames(preview, &previewFrames)) return e;
            if (recordFrames == 0 || !(c->recordDeviceFormat.mSampleRate > 0) ||
                !(c->previewDeviceFormat.mSampleRate > 0))
                return kErrParam;
            const double sourceRate = c->softSourceFormat.mSampleRate;
            // One buffer of the record device, measured at the source's rate and rounded up: 512
            // frames at 48000 Hz with a 44100 Hz source are 470.4, so a slot holds 471.
            const double perSlot = std::ceil(recordFrames * sourceRate / c->recordDeviceFormat.mSampleRate);
            if (!(perSlot >= 1) || perSlot > 1 << 20) return kErrParam;
            c->framesPerSlot = static_cast<UInt32>(perSlot);
            const UInt32 channels = c->softSourceFormat.mChannelsPerFrame;
            // 6.
            if (!(c->playFlags & kSGAudioPlayThroughEncoded)) {
                // A negative or non-finite latency counts as zero.
                const double latency = std::isfinite(c->softLatency) ? std::max(0.0f, c->softLatency) : 0.0;
                // Half a second is added to the latency so that the ring can hold the latency and
                // still take new sound. With 0.1 s, 48000 Hz and 512 frames, 28800 / 512 = 56.25
                // gives 57 slots.
                const double slots = std::ceil((latency + 0.5) * sourceRate / recordFrames);
                if (!(slots >= 1) || slots > 65536) return kErrParam;
                c->slotCount = static_cast<UInt32>(slots);
                // Each slot lies in the block as its header, its buffer list and then its samples,
                // every part rounded to 16 bytes so that the next one starts aligned.
                const size_t header = Align16(sizeof(SoftPlaySlot));
                const size_t list = Align16(SonorelBufferListSize(channels));
                const size_t samples = Align16(size_t{4} * c->framesPerSlot) * channels;
                const size_t each = header + list + samples;
                // Dividing the limit of 1 GiB by the slot count tests the total without a
                // multiplication that could overflow.
                if (each > (size_t{1} << 30) / c->slotCount) return kErrParam;
                c->slotBlock = static_cast<UInt8*>(std::calloc(c->slotCount, each));
                if (!c->slotBlock) return kErrMemFull;
                SoftPlaySlot* first = nullptr;
                SoftPlaySlot* previous = nullptr;
                for (UInt32 i = 0; i < c->slotCount; ++i) {
                    UInt8* at = c->slotBlock + i * each;
                    auto* s = new (at) SoftPlaySlot{};
                    s->index = i + 1;
                    s->buffers = reinterpret_cast<AudioBufferList*>(at + header);
                    s->buffers->mNumberBuffers = channels;
                    // Each buffer reports its real byte size, while the channels lie a rounded
                    // distance apart: 471 frames are 1884 bytes, placed 1888 apart.
                    for (UInt32 ch = 0; ch < channels; ++ch)
                        s->buffers->mBuffers[ch] = {1, 4 * c->framesPerSlot,
                                                    at + header + list + ch * Align16(size_t{4} * c->framesPerSlot)};
                    if (previous) previous->next = s;
                    else first = s;
                    previous = s;
                }
                // Closes the ring. There is at least one slot, so previous is set; a single slot
                // points to itself.
                previous->next = first;
                c->readSlot = c->writeSlot = first;
            } else {
                const double fpp = std::max<UInt32>(c->outputFormat.mFramesPerPacket, 1);
                // Packets needed for one preview buffer: 512 frames at 48000 Hz are 470.4 at 44100
                // Hz, less than one packet of 1024 frames, so 1.
                const double packets =
                    std::ceil(previewFrames * c->outputFormat.mSampleRate / c->previewDeviceFormat.mSampleRate / fpp);
                if (!(packets >= 1) || packets > 65536 || c->maxPacketSize == 0) return kErrParam;
                c->packetsPerDecode = static_cast<UInt32>(packets);
                // Room for twice that many packets of the largest size, matching the limit in
                // DecoderInput. The product is formed in 64 bits so that it cannot wrap before the
                // test.
                const UInt64 bytes = UInt64{2} * c->packetsPerDecode * c->maxPacketSize;
                if (bytes > (UInt64{1} << 30)) return kErrParam;
                c->decodeInputSize = static_cast<UInt32>(bytes);
                c->decodeInput = static_cast<UInt8*>(std::malloc(c->decodeInputSize));
                if (!c->decodeInput) return kErrMemFull;
                // Descriptions are needed only for formats whose packets do not show their own
                // bounds; if the question fails, the format is treated as not needing them.
                UInt32 framed = 0;
                UInt32 fsize = sizeof framed;
                if (AudioFormatGetProperty(kSonorelFormatProperty_FormatIsExternallyFramed, sizeof c->outputFormat,
                                           &c->outputFormat, &fsize, &framed) != kErrNone)
                    framed = 0;
                if (framed) {
                    c->decodeDescriptionCount = 2 * c->packetsPerDecode;
                    c->decodeDescriptions = static_cast<SonorelStreamPacketDescription*>(
                        std::calloc(c->decodeDescriptionCount, sizeof(SonorelStreamPacketDescription)));
                    if (!c->decodeDescriptions) return kErrMemFull;
                }
            }
            // 7. The varispeed unit.
            {
                ComponentDescription d{kSonorelUnitTypeFormatConverter, kSonorelUnitSubTypeVarispeed,
                                       kVistrelManufacturer, 0, 0};
                Component found = FindNextComponent(nullptr, &d);
                if (!found) return kErrSGNoChannel;
                if (VYStatus e = OpenAComponent(found, &c->varispeed)) {
                    c->varispeed = nullptr;
                    return e;
                }
            }
            // Fetches the unit's storage and direct entry points, which SoftPlayCallback calls for
            // every buffer. Without both the render and the set-parameter entry the chain cannot
            // run, so the build fails.
            InitializeFastDispatch(c->varispeed, &c->varispeedStorage, &c->varispeedRender, nullptr,
                                   &c->varispeedSetParameter);
            if (!c->varispeedRender || !c->varispeedSetParameter) return kErrSGNoChannel;
            // Both sides of the varispeed get the preview device's rate, so the unit does no rate
            // conversion of its own. The difference to the source's rate is in the playback rate
            // that SoftPlayCallback computes.
            AudioStreamBasicDescription played = c->softSourceFormat;
            played.mSampleRate = c->previewDeviceFormat.mSampleRate;
            const UInt32 quality = 64;
            // Twice the larger of a slot and a preview buffer: 471 and 512 give 1024.
            const UInt32 maxFrames = 2 * std::max(c->framesPerSlot, previewFrames);
            const SonorelUnitRenderCallbackRecord input{VarispeedInput, c};
            // The settings come before the unit is initialized, and the first failure skips the
            // rest, so e holds the first error.
            VYStatus e = SonorelUnitSetProperty(c->varispeed, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput,
                                                0, &played, sizeof played);
            if (!e)
                e = SonorelUnitSetProperty(c->varispeed, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0,
                                           &played, sizeof played);
            if (!e)
                e = SonorelUnitSetProperty(c->varispeed, kSonorelUnitPropertyRenderQuality, kSonorelUnitScopeGlobal, 0,
                                           &quality, sizeof quality);
            if (!e)
                e = SonorelUnitSetProperty(c->varispeed, kSonorelUnitPropertyMaximumFramesPerSlice,
                                           kSonorelUnitScopeGlobal, 0, &maxFrames, sizeof maxFrames);
            if (!e)
                e = SonorelUnitSetProperty(c->varispeed, kSonorelUnitPropertySetRenderCallback, kSonorelUnitScopeInput, 0,
                                           &input, sizeof input);
            c->playThroughStarted.store(0);
            if (!e) e = SonorelUnitInitialize(c->varispeed);
            if (e) return e;
            // The callback's buffers hold frames at the preview device's rate: the render record says so.
            render = {SoftPlayCallback, c, played, c->softLayout, c->softLayoutSize};
        }
    }
    // 8.
    return VYSGAudioContextSetProperty(preview, kVYSGAudioContextPropertyOutputRender, sizeof render, &render);
}

}  // namespace sgaudio
