// The input mixer's update and the hand-over of units and supplier tables to the render
// thread (see input_mixer.h).
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "render/audio/audio_context_channel.h"
#include "render/audio/input_mixer.h"

namespace {

// Brings a matrix mixer unit in line with the buses' formats, gains, enables and suppliers, and
// swaps a new unit or supplier table into a chain that is rendering. UpdateMixer, under the bus
// lock, turns the change flags into work in a fixed order: reconfigure, gains, enables, hand-over.
// While the chain is live and not synchronous it builds a second unit and posts it on the install
// queue; Render drains that queue at the start of a cycle and sends the old unit and table back on
// the dispose queue. A later update, or the paused fallback, closes and frees what came back.
constexpr UInt32 kHandOverEventType = kAudioContextEventValue;
// Half a second of the clock, however long each 25-microsecond sleep really takes.
constexpr auto kWaitBudget = std::chrono::milliseconds(500);
constexpr auto kWaitStep = std::chrono::microseconds(25);

// Null means that the unit does not answer the property, or answers with something that is not the
// size of a function pointer. UpdateMixer does not treat that as a failure: the null travels with
// the hand-over to InstallRenderUnit.
SonorelUnitRenderProc FastRenderOf(SonorelUnit unit) {
    SonorelUnitRenderProc render = nullptr;
    UInt32 size = sizeof render;
    if (SonorelUnitGetProperty(unit, kSonorelUnitPropertyFastDispatch, kSonorelUnitScopeGlobal,
                             kSonorelUnitRenderSelect, &render, &size) != kErrNone ||
        size != sizeof render)
        return nullptr;
    return render;
}

}  // namespace

// Tables come from calloc in UpdateMixer, so they go back through free, which accepts null;
// callers need not test the pointer first.
void AudioContextProcessorInputMixer::FreeTable(AudioContextSupplier* table) {
    std::free(table);
}

// UpdateMixer reads this once and keeps the answer for the whole update, so that its steps cannot
// disagree on whether a render thread may be using the unit.
bool AudioContextProcessorInputMixer::Live() const {
    AudioContextChannel* channel = Channel();
    return RunState() == kAudioContextProcessorStarted && channel && channel->IsRunning();
}

// Expects a unit that is not initialized; UpdateMixer initializes it afterwards. An error returns
// at once and leaves the unit partly set up, with m_needsReconfigure still set in UpdateMixer, so
// a later update goes through all of it again.
VYStatus AudioContextProcessorInputMixer::ConfigureMixerAU(SonorelUnit unit) {
    if (m_outputBusCapacity != 1 || m_outputBusesInUse != 1 || !m_output.inUse) return kErrParam;
    UInt32 n = 0;
    bool inputMetering = false;
    for (UInt32 i = 0; i < m_inputBusCapacity; ++i) {
        if (!m_inputBuses[i].inUse) continue;
        // The highest index in use plus one, not the number of buses in use: with buses 0 and 3 in
        // use, n is 4, and an element number stays equal to its bus index.
        n = i + 1;
        inputMetering = inputMetering || m_inputBuses[i].metering;
    }
    const UInt32 maxFrames =
        StoredMaxRenderFrames() ? StoredMaxRenderFrames() : kAudioContextDefaultMaxRenderFrames;
    const UInt32 one = 1;
    if (VYStatus err = SonorelUnitSetProperty(unit, kSonorelUnitPropertyMaximumFramesPerSlice,
                                            kSonorelUnitScopeGlobal, 0, &maxFrames, sizeof maxFrames))
        return err;
    // The element counts come before formats and callbacks, because the loop below addresses input
    // elements 0 to n - 1.
    if (VYStatus err = SonorelUnitSetProperty(unit, kSonorelUnitPropertyElementCount, kSonorelUnitScopeOutput, 0,
                                            &one, sizeof one))
        return err;
    if (VYStatus err =
            SonorelUnitSetProperty(unit, kSonorelUnitPropertyElementCount, kSonorelUnitScopeInput, 0, &n, sizeof n))
        return err;
    if (!m_output.layout) return kErrParam;
    if (VYStatus err = SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0,
                                            &m_output.format, sizeof m_output.format))
        return err;
    const SonorelUnitRenderCallbackRecord callback{&AudioContextProcessorRender, this};
    for (UInt32 i = 0; i < n; ++i) {
        InputBus& b = m_inputBuses[i];
        // A gap below the highest bus in use is configured as well, so even an unused bus there
        // needs a channel count; zero refuses the whole configuration.
        if (b.channels == 0) return kErrParam;
        // An input differs from the output in its channel count alone; sample rate and sample
        // format are the output's.
        AudioStreamBasicDescription format = m_output.format;
        format.mChannelsPerFrame = b.channels;
        if (VYStatus err = SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeInput, i,
                                                &format, sizeof format))
            return err;
        if (VYStatus err = SonorelUnitSetProperty(unit, kSonorelUnitPropertySetRenderCallback,
                                                kSonorelUnitScopeInput, i, &callback, sizeof callback))
            return err;
        b.formatChanged = 0;
    }
    // Metering is switched for element 0 of each scope, so a single metering input in use is
    // enough to turn it on for the inputs.
    UInt32 in = inputMetering ? 1 : 0, out = m_output.metering ? 1 : 0;
    if (VYStatus err = SonorelUnitSetProperty(unit, kSonorelUnitPropertyMeteringMode, kSonorelUnitScopeInput, 0,
                                            &in, sizeof in))
        return err;
    return SonorelUnitSetProperty(unit, kSonorelUnitPropertyMeteringMode, kSonorelUnitScopeOutput, 0, &out,
                                sizeof out);
}

// Serves both queues: an event with `install` set puts its unit and table in place, one without it
// closes and frees them. The same event makes both trips, its payload rewritten in between.
// Closing and freeing belong to the dispose trip, which Render does not run.
void AudioContextProcessorInputMixer::ProcessMixerQueue(AudioContextScheduledTaskQueue* queue) {
    if (!queue) return;
    if (!queue->PostingListEmpty()) queue->MigratePostingToActive();
    while (auto* event = static_cast<AudioContextScheduledTaskEvent*>(queue->TakeActiveHead())) {
        auto* payload = static_cast<MixerHandOverPayload*>(event->m_payload);
        if (!payload || event->m_payloadSize < sizeof(MixerHandOverPayload)) {
            queue->ProcessEvent(event, 0, 0);
            continue;
        }
        if (payload->install) {
            MixerHandOverPayload back{
                sizeof(MixerHandOverPayload), 0, 0, nullptr, nullptr, nullptr, nullptr, 0, nullptr};
            if (payload->unit) {
                // Read before InstallRenderUnit replaces it; afterwards the old unit could no
                // longer be found to be closed.
                back.unit = SonorelUnitInstance();
                InstallRenderUnit(payload->unit, payload->unitStorage, payload->render);
            }
            if (payload->suppliers) {
                back.suppliers = m_renderSuppliers.load();
                back.supplierCount = m_renderSupplierCount.load();
                // The count first when the table shrinks, the table first when it grows:
                // a reader never indexes past the table it reads.
                m_renderSupplierCount.store(0, std::memory_order_release);
                m_renderSuppliers.store(payload->suppliers, std::memory_order_release);
                m_renderSupplierCount.store(payload->supplierCount, std::memory_order_release);
            }
            // After the unit and table are in place, since the waiter takes the count as proof of
            // that, and before the payload is overwritten, since the copy puts null in `done`. The
            // waiter may delete the counter from here on, so it is not touched again.
            if (payload->done) payload->done->fetch_sub(1);
            // The event that brought the new unit takes the old one back: the render thread
            // neither allocates nor locks to hand it over.
            std::memcpy(payload, &back, sizeof back);
            event->m_time = 0;
            // The event changes queues, so it takes its sequence number from the one it joins; its
            // install stamp means nothing there.
            event->m_sequence = m_disposeQueue ? m_disposeQueue->NextSequence() : 0;
            if (m_disposeQueue) {
                AudioContextDeferredInterruptTaskEventQueue::PushAtomic(event, m_disposeQueue->PostingList());
            } else {
                queue->ProcessEvent(event, 0, 0);
            }
            continue;
        }
        if (payload->unit) {
            // An update that kept this pointer would go on writing gains to a closed unit; with
            // null it falls back to the installed instance.
            if (m_configuredMixer == payload->unit) m_configuredMixer = nullptr;
            CloseComponent(payload->unit);
        }
        FreeTable(payload->suppliers);
        payload->unit = nullptr;
        payload->suppliers = nullptr;
        queue->ProcessEvent(event, 0, 0);
    }
}

// Stands in for a render thread that does not come. The disposals run second, so that the unit and
// table just replaced are closed and freed in the same pause. False means that the channel would
// not pause and nothing was taken; without a channel there is nothing to pause.
bool AudioContextProcessorInputMixer::ProcessInstallsPaused() {
    AudioContextChannel* channel = Channel();
    if (channel && channel->PauseChannel() != kErrNone) return false;
    ProcessMixerQueue(m_installQueue);
    ProcessMixerQueue(m_disposeQueue);
    if (channel) channel->ResumeChannel();
    return true;
}

VYStatus AudioContextProcessorInputMixer::UpdateMixer(bool force, bool wait) {
    std::lock_guard<std::recursive_mutex> lock(m_busLock);
    if (!HasFlags(kAudioContextProcessorInitialized)) return kErrNone;
    // A forced update while the chain renders goes through the hand-over as any other:
    // reconfiguring the playing unit in place, or draining the queue the render thread
    // drains, would race the render.
    const bool live = Live();
    SonorelUnit work = m_configuredMixer ? m_configuredMixer : SonorelUnitInstance();
    if (!work) return kErrParam;
    const bool sync = Sync() != 0;
    // With no live render to empty the install queue, earlier hand-overs are taken here, before
    // new work builds on them. The disposals come after it because taking an install creates one.
    if (!live || sync) ProcessMixerQueue(m_installQueue);
    ProcessMixerQueue(m_disposeQueue);
    // Read again because the disposals may have closed the configured unit and cleared
    // m_configuredMixer.
    work = m_configuredMixer ? m_configuredMixer : SonorelUnitInstance();
    if (!work) return kErrParam;

    if (m_outputFormatChanged) {
        for (UInt32 i = 0; i < m_inputBusCapacity; ++i)
            if (m_inputBuses[i].inUse) m_inputBuses[i].coefficientsValid = 0;
        // Coefficients depend on the output format on both sides of the mixer, so a change there
        // discards the output's as well as those of the inputs in use.
        m_output.coefficientsValid = 0;
        m_gainsChanged = true;
        m_outputFormatChanged = false;
    }
    if (m_inputFormatChanged) {
        for (UInt32 i = 0; i < m_inputBusCapacity; ++i) {
            InputBus& b = m_inputBuses[i];
            if (!b.inUse || !b.formatChanged) continue;
            InvalidateInput(b);
            b.formatChanged = 0;
            // The bus's enable state must be written again as well, and a new channel count can
            // only reach the mixer through a reconfigured unit.
            b.enableChanged = 1;
            m_enablesChanged = true;
            m_needsReconfigure = true;
        }
        m_inputFormatChanged = false;
    }

    SonorelUnit opened = nullptr;
    AudioContextSupplier* table = nullptr;
    bool configuredNow = false;
    // Gives up what this update has made but not yet handed over. Both pointers start as null and
    // return to null once ownership passes on, so the steps in between can leave through here.
    auto fail = [&](VYStatus err) {
        if (opened) CloseComponent(opened);
        FreeTable(table);
        return err;
    };

    bool skipGains = false;
    if (m_needsReconfigure && (live || force)) {
        // Only a unit that no separate render is playing is taken down in place; a live one keeps
        // playing until its replacement arrives.
        if (m_mixerInitialized.load() && (!live || sync)) {
            SonorelUnitUninitialize(work);
            m_mixerInitialized.store(false);
        }
        if (m_outputBusesInUse == 0) {
            if (!live) return kErrNone;  // pending until an output bus exists
            m_enablesChanged = true;
            skipGains = true;
        } else {
            if (live && !sync) {
                const ComponentDescription d{kSonorelUnitTypeMixer, kSonorelUnitSubTypeMatrixMixer,
                                             kVistrelManufacturer, 0, 0};
                Component c = FindNextComponent(nullptr, &d);
                if (!c) return kErrNeededObjectMissing;
                if (VYStatus err = OpenAComponent(c, &opened)) return err;
                work = opened;
            }
            if (VYStatus err = ConfigureMixerAU(work)) return fail(err);
            m_needsReconfigure = false;
            // The flag was dropped after the configuration succeeded; a failed initialization
            // raises it again so that the next update starts over.
            if (VYStatus err = SonorelUnitInitialize(work)) {
                m_needsReconfigure = true;
                return fail(err);
            }
            m_enablesChanged = true;
            m_mixerInitialized.store(true);
            // A freshly initialized unit has none of the gains or enables written so far, so both
            // are sent again even if no bus changed.
            m_gainsChanged = true;
            configuredNow = true;
        }
    }

    if (!skipGains && m_gainsChanged && (live || force)) {
        if (m_output.inUse) {
            bool generated = false;
            if (!m_output.coefficientsValid) {
                if (VYStatus err = GenerateOutputCoefficients()) return fail(err);
                generated = true;
            }
            if (generated || configuredNow)
                if (VYStatus err = WriteOutputGains(work)) return fail(err);
        }
        UInt32 g = 0, seen = 0;
        for (UInt32 i = 0; i < m_inputBusCapacity && seen < m_inputBusesInUse; ++i) {
            InputBus& b = m_inputBuses[i];
            // The bus's first input channel in the matrix. Unused buses still advance it, as they
            // occupy elements: channel counts 2, 1 and 6 give first channels 0, 2 and 3.
            const UInt32 first = g;
            g += b.channels;
            if (!b.inUse) continue;
            ++seen;
            // Coefficients marked valid are of no use without the arrays that hold them, so they
            // are generated again.
            if (b.enabled && b.layout && b.coefficientsValid && (!b.crosspoints || !b.balanceFadeGains))
                b.coefficientsValid = 0;
            if (!b.coefficientsValid) {
                if (!b.enabled || !b.layout || !m_output.inUse) continue;
                if (VYStatus err = GenerateInputCoefficients(b)) return fail(err);
                if (VYStatus err = WriteInputGains(work, b, first)) return fail(err);
            } else if (configuredNow || b.enableChanged) {
                if (VYStatus err = WriteInputGains(work, b, first)) return fail(err);
            }
        }
        m_gainsChanged = false;
    }

    bool installTable = false;
    if (m_enablesChanged && (live || force)) {
        const UInt32 capacity = m_inputBusCapacity;
        AudioContextSupplier* target = nullptr;
        // A live render may be reading the current table, so a new one is filled and swapped in
        // whole. With no render, the current one is rewritten in place if it has room for all the
        // buses.
        if (live || m_renderSupplierCount.load() < capacity) {
            table = static_cast<AudioContextSupplier*>(
                std::calloc(capacity ? capacity : 1, sizeof(AudioContextSupplier)));
            if (!table) return fail(kErrMemFull);
            target = table;
        } else {
            target = m_renderSuppliers.load();
            if (!target) return fail(kErrParam);
        }
        for (UInt32 i = 0; i < capacity; ++i) {
            InputBus& b = m_inputBuses[i];
            target[i] = b.supplier;
            if (!b.inUse) continue;
            if (b.enableChanged || configuredNow) {
                b.enableChanged = 0;
                if (m_mixerInitialized.load() || configuredNow)
                    if (VYStatus err = WriteInputEnable(work, i, b)) return fail(err);
            }
        }
        m_enablesChanged = false;
        installTable = table != nullptr;
    }

    if (opened || (installTable && live && !sync)) {
        MixerHandOverPayload payload{sizeof(MixerHandOverPayload),
                                     0,
                                     1,
                                     opened,
                                     opened ? GetComponentInstanceStorage(opened) : nullptr,
                                     opened ? FastRenderOf(opened) : nullptr,
                                     installTable ? table : nullptr,
                                     m_inputBusCapacity,
                                     nullptr};
        std::atomic<SInt32>* done = nullptr;
        if (wait) {
            done = new (std::nothrow) std::atomic<SInt32>(1);
            if (!done) return fail(kErrMemFull);
        }
        payload.done = done;
        // A count without a table would describe nothing, so it goes as zero when only the unit
        // changes.
        if (!installTable) payload.supplierCount = 0;
        // Takes the place of a time in the queue; each hand-over gets a stamp one higher than the
        // last.
        const UInt64 stamp = m_installCounter.fetch_add(1) + 1;
        if (VYStatus err =
                m_installQueue->ScheduleEvent(kHandOverEventType, static_cast<SInt64>(stamp),
                                              reinterpret_cast<const AudioContextOpaquePayload*>(&payload))) {
            // The event was not queued, so nobody else holds the counter.
            delete done;
            return fail(err);
        }
        // Handed over: the render thread owns both now.
        if (installTable) table = nullptr;
        opened = nullptr;
        if (done) {
            const auto deadline = std::chrono::steady_clock::now() + kWaitBudget;
            bool taken = false;
            for (;;) {
                // The counter starts at 1 and the install takes it to 0. Before that the add
                // returns 1 and is undone below (1, 2, 1). If the install falls between the add
                // and the undo, the count goes 2, 1, 0 and the next round sees the 0.
                if (done->fetch_add(1) == 0) {
                    taken = true;
                    break;
                }
                done->fetch_sub(1);
                if (std::chrono::steady_clock::now() >= deadline) break;
                std::this_thread::sleep_for(kWaitStep);
            }
            // The render thread did not come: take the install here, with the output
            // paused so that it cannot take the same events at the same time.
            if (!taken && ProcessInstallsPaused()) {
                taken = true;
                m_pausedHandOvers.fetch_add(1);
            }
            if (taken)
                delete done;
            else
                m_orphanCounters.push_back(done);
        }
    } else if (installTable) {
        // No separate render reads the table in this case, so the old one can be freed at once
        // instead of travelling through the dispose queue.
        AudioContextSupplier* old = m_renderSuppliers.load();
        m_renderSupplierCount.store(0, std::memory_order_release);
        m_renderSuppliers.store(table, std::memory_order_release);
        m_renderSupplierCount.store(m_inputBusCapacity, std::memory_order_release);
        FreeTable(old);
        table = nullptr;
    }
    // Later updates write to this unit even if the render thread has not installed it yet.
    m_configuredMixer = work;
    return kErrNone;
}

bool AudioContextProcessorInputMixer::RendersInterleaved() const {
    // A sniffer observes a buffer per channel.
    return SonorelUnitInstance() && HasFlags(kAudioContextProcessorInitialized) && !SnifferInstalled();
}

VYStatus AudioContextProcessorInputMixer::Render(SonorelUnitRenderActionFlags* flags,
                                                 const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 frames,
                                                 AudioBufferList* list) {
    // Before the base class uses the unit, so a swap falls between two cycles and not within one.
    ProcessMixerQueue(m_installQueue);
    // Set by UpdateMixer once a unit is configured and initialized, and dropped when one is taken
    // down in place; until then the cycle gives silence.
    if (!m_mixerInitialized.load(std::memory_order_relaxed))
        return RenderInputProcSilence(flags, timeStamp, bus, frames, list);
    return AudioContextProcessor::Render(flags, timeStamp, bus, frames, list);
}
