// The processor's render path: the latency pre-roll, the unit's render, and the input
// procedure that pulls from upstream in slices cut at event times, at time zero, at the
// maximum frame count and at vector-alignment boundaries (see audio_context_processor.h).
#include <cmath>
#include <cstring>

#include "render/audio/audio_context_processor.h"

namespace {

// Bytes of one frame in a buffer of the list (4 per channel it interleaves).
UInt32 FrameBytes(const SonorelBuffer& b) {
    // A channel count of zero is taken as one, so the result is never 0 and can be used as a
    // divisor by the size check in RenderInputProc.
    return 4 * (b.mNumberChannels ? b.mNumberChannels : 1);
}

// The clear stops at the smaller of the buffer's byte size and the frames asked for, and skips
// buffers without data.
void ZeroFrames(AudioBufferList* list, UInt32 frames) {
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
        SonorelBuffer& b = list->mBuffers[i];
        if (b.mData)
            std::memset(b.mData, 0, std::min<size_t>(b.mDataByteSize, size_t{frames} * FrameBytes(b)));
    }
}

// Moves every buffer of the list `frames` frames on (or back, for a negative count) and
// leaves room for `room` frames.
void ShiftBuffers(AudioBufferList* list, SInt64 frames, UInt32 room) {
    // The signed 64-bit count makes the byte offset negative when putBack undoes earlier moves.
    // With single-channel buffers of 512 frames, a move of 128 with room for 384 adds 512 bytes to
    // the pointer and sets the size to 1536.
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
        SonorelBuffer& b = list->mBuffers[i];
        b.mData = static_cast<char*>(b.mData) + frames * FrameBytes(b);
        b.mDataByteSize = room * FrameBytes(b);
    }
}

}  // namespace

VYStatus AudioContextProcessor::RenderUnit(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                                           UInt32 bus, UInt32 frames, AudioBufferList* list) {
    // The direct procedure takes the unit's storage as its first argument, where SonorelUnitRender
    // takes the unit itself; without a procedure the call goes through the unit.
    if (SonorelUnitRenderProc render = m_fastRender.load(std::memory_order_relaxed))
        return render(m_unitStorage.load(std::memory_order_relaxed), flags, timeStamp, bus, frames, list);
    return SonorelUnitRender(m_audioUnit.load(), flags, timeStamp, bus, frames, list);
}

VYStatus AudioContextProcessor::Render(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp,
                                       UInt32 bus, UInt32 frames, AudioBufferList* list) {
    if (!timeStamp || !list) return kErrParam;
    // The latency shift is applied to a copy. The sniffer below still gets the caller's own time
    // stamp.
    AudioTimeStamp time = *timeStamp;

    // With the latency pull on, the unit runs ahead of the caller by its latency. The pass that
    // measures pre-rolls those frames, moving the time as it goes; later passes just add the
    // stored count. After a pre-roll of 750 frames at time T, the unit renders at T+750, and a
    // next call at T+512 gives T+1262, so its timeline has no gap.
    if (m_tempEnableLatencyPull.load(std::memory_order_relaxed) == 1) {
        if (m_measureLatency.load() && m_audioUnit && !HasFlags(kAudioContextProcessorNeverMeasureLatency)) {
            // Cleared before the query, so the measurement is tried once per request even if the
            // property or the format can't be read.
            m_measureLatency.store(false);
            Float64 latency = 0;
            UInt32 size = sizeof latency;
            AudioStreamBasicDescription format{};
            if (SonorelUnitGetProperty(m_audioUnit, kSonorelUnitPropertyLatency, kSonorelUnitScopeGlobal, 0,
                                     &latency, &size) == kErrNone &&
                GetFormat(kAudioContextScopeOutput, 0, &format) == kErrNone) {
                // Written as a negated comparison so that a NaN latency also becomes 0. The range
                // test below likewise keeps the conversion to UInt32 defined.
                if (!(latency > 0)) latency = 0;
                const Float64 wanted = format.mSampleRate * latency;
                const UInt32 latencyFrames =
                    wanted > 0 && wanted < 2147483648.0 ? static_cast<UInt32>(wanted) : 0;
                m_latencyFrames.store(latencyFrames);
                // Pre-roll: render the unit ahead by its latency, into the caller's buffers.
                for (UInt32 left = latencyFrames; left > 0 && frames > 0;) {
                    // A latency of 1/64 s at 48000 Hz is 750 frames; with 512 frames per call the
                    // pre-roll runs as 512 and then 238. Its output is discarded, because each
                    // pass and the real render below write from the start of the same buffers.
                    const UInt32 chunk = std::min(left, frames);
                    const VYStatus err = RenderUnit(flags, &time, bus, chunk, list);
                    // Every pass, and the real render after them, must start from the full size of
                    // `frames`, whatever size the previous render left in the list.
                    for (UInt32 i = 0; i < list->mNumberBuffers; ++i)
                        list->mBuffers[i].mDataByteSize = frames * FrameBytes(list->mBuffers[i]);
                    if (err != kErrNone) break;
                    time.mSampleTime += chunk;
                    left -= chunk;
                }
            }
        } else {
            time.mSampleTime += m_latencyFrames.load();
        }
    }

    VYStatus err;
    // Without an initialized unit the processor passes its input straight through: the slicing and
    // event handling of RenderInputProc still apply.
    if (m_audioUnit && HasFlags(kAudioContextProcessorInitialized)) {
        err = RenderUnit(flags, &time, bus, frames, list);
    } else {
        err = RenderInputProc(flags, &time, bus, frames, list);
    }
    if (m_snifferRender.load(std::memory_order_relaxed)) RenderSniffer(flags, timeStamp, frames, list);
    return err;
}

// Clears each buffer's whole byte size and ignores the frame count.
VYStatus AudioContextProcessor::RenderInputProcSilence(SonorelUnitRenderActionFlags* flags,
                                                       const AudioTimeStamp*, UInt32, UInt32,
                                                       AudioBufferList* list) {
    if (!list) return kErrParam;
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
        SonorelBuffer& b = list->mBuffers[i];
        if (b.mData) std::memset(b.mData, 0, b.mDataByteSize);
    }
    if (flags) *flags |= kSonorelUnitRenderActionOutputIsSilence;
    return kErrNone;
}

// `bus` selects the supplier, but the procedure itself is always called with bus 0. A disabled
// input or an absent procedure returns an error, which RenderInputProc turns into silence.
VYStatus AudioContextProcessor::RenderInputProcSupplier(SonorelUnitRenderActionFlags* flags,
                                                        const AudioTimeStamp* timeStamp, UInt32 bus,
                                                        UInt32 frames, AudioBufferList* list) {
    UInt8 enabled = 0;
    GetInputEnable(bus, &enabled);
    const AudioContextSupplier* supplier = nullptr;
    GetSupplierRef(bus, &supplier);
    if (!enabled || !supplier || !supplier->proc) return kErrNeededObjectMissing;
    return supplier->proc(supplier->refCon, flags, timeStamp, 0, frames, list);
}

VYStatus AudioContextProcessor::RenderInputProc(SonorelUnitRenderActionFlags* flags,
                                                const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                                AudioBufferList* list) {
    if (!timeStamp || !list) return kErrParam;
    RenderScope scope(*this);

    // While not started, the pull time still moves on by `frames`, and posted events stay in the
    // queue undispatched.
    if (!HasFlags(kAudioContextProcessorInitialized) || m_runState.load() != kAudioContextProcessorStarted) {
        const VYStatus err = RenderInputProcSilence(flags, &m_pullTimeStamp, bus, frames, list);
        AdvanceTimeStamp(frames);
        return err;
    }

    UpdatePullTimeStamp(timeStamp, frames);
    // The discontinuity flag is handled only after UpdatePullTimeStamp has run, so that call can
    // still see it.
    if (m_flags.load(std::memory_order_relaxed) & kAudioContextProcessorDiscontinuity)
        SetFlags(0, kAudioContextProcessorDiscontinuity);
    AudioContextScheduledTaskQueue* queue = m_queue.load();
    if (queue && !queue->PostingListEmpty()) queue->MigratePostingToActive();
    // An empty pull has by now updated the pull time and taken in posted events, but dispatches
    // none of them.
    if (frames == 0) return kErrNone;

    // The slices below write `frames` frames into every buffer.
    for (UInt32 i = 0; i < list->mNumberBuffers; ++i) {
        const SonorelBuffer& b = list->mBuffers[i];
        if (!b.mData || b.mDataByteSize / FrameBytes(b) < frames) return kErrParam;
    }

    UInt32 maxFrames = 0;
    GetMaxRenderFrames(&maxFrames);
    // A count nobody answered would cut the buffer into slices of nothing, forever.
    if (maxFrames == 0) maxFrames = kAudioContextDefaultMaxRenderFrames;
    UInt32 remaining = frames;
    UInt32 offset = 0;
    // Gives the caller back its original pointers, with sizes for all `frames`; every exit after a
    // shift must call it. It also drops the silence flag, since that would describe the last slice
    // only and an earlier one may hold sound. If nothing was shifted, list and flag stay as they
    // are.
    auto putBack = [&] {
        if (offset != 0) {
            ShiftBuffers(list, -static_cast<SInt64>(offset), frames);
            if (flags) *flags &= ~kSonorelUnitRenderActionOutputIsSilence;
        }
    };

    while (remaining > 0) {
        UInt32 chunk = remaining;
        if (m_silenceBeforeTimeZero && m_pullTimeStamp.mSampleTime < 0) {
            const SInt64 toZero = DeltaTimeToNumFrames(-m_pullTimeStamp.mSampleTime);
            // At least one frame is taken, so a fraction that converts to 0 can't stall the loop.
            // If one frame is one unit of sample time, a pull of 512 at -100 gives 100 silent
            // frames, then 412 pulled from time 0.
            chunk = toZero < 1 ? 1 : toZero < remaining ? static_cast<UInt32>(toZero) : remaining;
            ZeroFrames(list, chunk);
            if (flags) *flags |= kSonorelUnitRenderActionOutputIsSilence;
        } else {
            if (queue) {
                // Events posted while the slices before rendered (a supplier's own, on this
                // thread) join before the next slice is cut.
                if (offset != 0 && !queue->PostingListEmpty()) queue->MigratePostingToActive();
                // Events due at or before the slice's first frame are dispatched now; the
                // slice ends at the next one due inside it.
                for (;;) {
                    auto* head = static_cast<AudioContextScheduledTaskEvent*>(queue->ActiveHead());
                    // Counting one unit per frame, a pull of 512 at time 1000 with an event at
                    // 1200 renders 200 frames, dispatches the event, then renders 312. An event at
                    // 1512 falls exactly on the end: it doesn't cut the slice and waits for the
                    // next pull.
                    if (!head || head->m_time > m_pullTimeStamp.mSampleTime + NumFramesToDeltaTime(remaining))
                        break;
                    const SInt64 at =
                        DeltaTimeToNumFrames(std::rint(head->m_time - m_pullTimeStamp.mSampleTime));
                    // Zero or negative means due now or late, and `at` tells the handler how late.
                    // The event leaves the active list first, so the next turn looks at its
                    // successor and several events due together all run before the slice.
                    if (at <= 0) {
                        queue->TakeActiveHead();
                        DispatchScheduledEvent(head, at);
                        queue->ProcessEvent(head, m_pullTimeStamp.mSampleTime, remaining);
                        continue;
                    }
                    if (at < remaining) chunk = static_cast<UInt32>(at);
                    break;
                }
            }
            chunk = std::min(chunk, maxFrames);

            AudioBufferList* target = list;
            // One buffer of interleaved channels (the device's own, which a mixer fills
            // straight) is rendered in place at any alignment: the slots hold single channels.
            const bool interleaved = list->mNumberBuffers == 1 && list->mBuffers[0].mNumberChannels > 1;
            const uintptr_t misalignment = list->mNumberBuffers && !interleaved
                                               ? reinterpret_cast<uintptr_t>(list->mBuffers[0].mData) & 15
                                               : 0;
            if (misalignment) {
                AudioBufferList* align = m_alignmentList.load();
                // Only single-channel buffers go through the 64-byte slots.
                if (!align || align->mNumberBuffers != list->mNumberBuffers ||
                    list->mBuffers[0].mNumberChannels > 1) {
                    putBack();
                    return kErrParam;
                }
                const UInt32 toBoundary = static_cast<UInt32>((16 - misalignment) / 4);
                // A slice that fits the slots goes through them whole. A longer one is cut at the
                // next 16-byte boundary so the rest can render in place: an address 8 bytes past a
                // boundary gives a slice of 2 frames. The minimum of 1 keeps the loop moving.
                if (chunk > kAlignmentSlotBytes / 4) chunk = toBoundary ? toBoundary : 1;
                // The slots lie in memory directly before the list, so their address is found by
                // stepping back from it; whoever allocates the list must keep that arrangement.
                auto* slots = reinterpret_cast<char*>(align) -
                              static_cast<size_t>(kAlignmentSlotBytes) * align->mNumberBuffers;
                for (UInt32 i = 0; i < align->mNumberBuffers; ++i)
                    align->mBuffers[i] = {1, kAlignmentSlotBytes, slots + kAlignmentSlotBytes * i};
                target = align;
            }

            AudioContextProcessor* up = Upstream();
            const VYStatus err = up ? up->Render(flags, &m_pullTimeStamp, 0, chunk, target)
                                    : RenderInputProcSupplier(flags, &m_pullTimeStamp, bus, chunk, target);
            // An upstream failure isn't passed on: slices already rendered are kept, the rest is
            // cleared, and the timeline advances by all of it, so the next pull continues at the
            // right time.
            if (err != kErrNone) {
                // What is left of the buffer is silence.
                ZeroFrames(list, remaining);
                AdvanceTimeStamp(remaining);
                if (flags) *flags |= kSonorelUnitRenderActionOutputIsSilence;
                putBack();
                return kErrNone;
            }
            if (target != list) {
                // Copies from wherever the slot list points after the render, which also covers an
                // upstream that put its own pointers there.
                for (UInt32 i = 0; i < list->mNumberBuffers; ++i)
                    if (target->mBuffers[i].mData)
                        std::memcpy(list->mBuffers[i].mData, target->mBuffers[i].mData, size_t{chunk} * 4);
            }
            // The host time belonged to the slice just rendered, so the next one must not present
            // it as its own.
            m_pullTimeStamp.mFlags &= ~kSonorelTimeStampHostTimeValid;
        }

        AdvanceTimeStamp(chunk);
        remaining -= chunk;
        if (remaining > 0) {
            ShiftBuffers(list, chunk, remaining);
            offset += chunk;
            // Each further slice starts with the flag down, so silence reported by one isn't taken
            // as true of the next.
            if (flags) *flags &= ~kSonorelUnitRenderActionOutputIsSilence;
        }
    }
    putBack();
    return kErrNone;
}

// Callback form of RenderInputProc, with the processor as reference value. Input-side processors
// are sniffed here, after the list has been put back, and whether or not the render succeeded.
VYStatus AudioContextProcessorRender(void* refCon, SonorelUnitRenderActionFlags* flags,
                                     const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                     AudioBufferList* list) {
    auto* processor = static_cast<AudioContextProcessor*>(refCon);
    if (!processor) return kErrParam;
    const VYStatus err = processor->RenderInputProc(flags, timeStamp, bus, frames, list);
    if (processor->HasFlags(kAudioContextProcessorInputSide) && processor->SnifferInstalled())
        processor->RenderSniffer(flags, timeStamp, frames, list);
    return err;
}
