// The DLS music synthesizer unit 'aumu' 'dls ' (see synth_unit.h).
//
// Threads. Client threads post events into a bounded multi-producer ring (each slot a sequence
// number, the producers claiming positions by compare-and-swap); the render thread alone drains it
// into a sorted list of pending events kept in memory reserved at construction, and alone calls the
// engines. The engines of the blocks of 256 groups are made on the client thread that first addresses
// a block, under the unit's engine lock (never taken by the render), and published through atomics;
// they live as long as the unit. What the render reads of the user collection (its engine bank, its
// index table, each engine's samples over it) is one immutable generation published through an
// atomic pointer; a replaced generation is kept until a render that began after the replacement has
// ended with no voice sounding (the voices of the old one may still play its samples), and is freed
// by deferred work on a client thread.
#include "host/music/synth_unit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "host/audio/audio_unit_base.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/music/bank_names.h"
#include "host/music/dls_calls.h"
#include "host/music/fluid_engine.h"
#include "host/music/shared_graph.h"
#include "host/settings/host_init.h"
#include "host/settings/settings.h"

namespace {

// Turns queued music events into float audio, with one engine for each block of groups. Post makes
// sure the block's engine exists and queues the event; RenderUnit drains the queue, splits the
// buffer at the event times and has Apply find the instrument and drive the engine. The lookup
// tries the user collection first, then the unit's bank. Group parameters travel as posted events,
// global ones as atomics the render reads, and a new user collection as a freshly published
// Generation that retires the old one. Client calls that touch the bank or replace a generation
// hold engineLock_.
constexpr int kBlocks = static_cast<int>(kVYSynthMaxGroups) / VYFluidEngine::kChannels;
// Turns an ever-growing position into a slot number: if the size were 1024, position 1030 would be
// slot 6.
constexpr UInt32 kRingMask = kVYMusicEventQueueSize - 1;
static_assert((kVYMusicEventQueueSize & kRingMask) == 0, "the ring's size is a power of two");
// Tuning is in cents, two octaves either way, and volume in decibels; Apply and RenderUnit use
// them in those units.
constexpr float kMinTuning = -2400, kMaxTuning = 2400, kMinVolume = -96, kMaxVolume = 12;
// Sits above the element number plus one in an instrument name reference.
constexpr UInt32 kNameRefTag = 0x03000000;

// ---- Banks shared across the process ----

std::mutex gBankLock;

// One engine bank per collection while any unit uses it.
std::shared_ptr<const VYEngineBank> SharedEngineBank(const VYBankRef& bank, VYStatus* status) {
    // Weak entries do not keep a bank alive: once the last holder lets go, the next request
    // prepares it again.
    static std::unordered_map<const VYBankCollection*, std::weak_ptr<const VYEngineBank>> table;
    // Held through the preparation too, so two units asking for one collection at the same time
    // get the same engine bank.
    std::lock_guard<std::mutex> lock(gBankLock);
    // A hit leaves *status untouched, so callers must pass it in as kErrNone.
    if (auto it = table.find(bank.get()); it != table.end())
        if (auto eb = it->second.lock()) return eb;
    std::shared_ptr<const VYEngineBank> eb;
    *status = VYPrepareEngineBank(bank, &eb);
    // A failure is not entered in the table, so a later request tries again.
    if (*status != kErrNone) return eb;
    // The entries of banks no unit holds any more go as new ones come.
    for (auto it = table.begin(); it != table.end();) it = it->second.expired() ? table.erase(it) : std::next(it);
    table[bank.get()] = eb;
    return eb;
}

// A bank instrument's DLS index with factor f.
int64_t BankIndex(const VYBankInstrument& ins, uint32_t f) { return VYBankInstrumentIndex(ins, f); }

// The music architecture's instrument number of a DLS index.
uint32_t InstrumentNumberOfIndex(int64_t i, uint32_t f) {
    // A negative index means the instrument has none, and 0 is the answer for it.
    if (i < 0) return 0;
    // The drum range. With f = 2 it is 256 to 511, so index 300 gives 300 - 256 + 16385 = 16429.
    if (i >= 128 * f && i < 256 * f) return static_cast<uint32_t>(i - 128 * f + 16385);
    // With f = 2 this begins at 2048, so index 2050 gives 65539.
    if (i >= 1024 * f) return static_cast<uint32_t>(i - 1024 * f + 65537);
    // What is left counts from one: index 5 is instrument number 6.
    return static_cast<uint32_t>(i + 1);
}

// Leads from a DLS index to an instrument's position in its collection. The order looks at the
// index alone, so a stable sort keeps instruments with the same index in collection order.
struct IndexEntry {
    uint32_t index;
    uint32_t instrument;
    bool operator<(const IndexEntry& o) const { return index < o.index; }
};

// The user collection as the render reads it.
struct Generation {
    // Null together with bank when the user collection has been cleared; indexes is then empty,
    // and lookups go on to the unit's bank.
    VYBankRef collection;
    std::shared_ptr<const VYEngineBank> bank;
    std::vector<IndexEntry> indexes;  // sorted
    // One per block, null where the block had no engine when this generation was published.
    // EnsureBlock publishes again after adding an engine, which fills the gap.
    VYEngineSamplesPtr samples[kBlocks];
};

// The samples outlive the engine, whose voices read them.
struct EngineBlock {
    // Declared before the engine because members are destroyed in reverse order: the engine goes
    // first.
    VYEngineSamplesPtr bankSamples;
    std::unique_ptr<VYFluidEngine> engine;
};

// Needs v sorted by index. Among equal indexes it returns the first entry, and null if there is
// none; the pointer is valid until v changes.
const IndexEntry* Find(const std::vector<IndexEntry>& v, uint32_t index) {
    auto it = std::lower_bound(v.begin(), v.end(), IndexEntry{index, 0});
    return it != v.end() && it->index == index ? &*it : nullptr;
}

// State is split by thread. The bank, its table, the making of engines and the retired list belong
// to engineLock_; head_, pending_ and renderTime_ belong to the render thread and have no lock.
// What crosses between the two goes through the ring or an atomic.
class SynthUnit final : public SonorelUnitBase, public VYSynthUnit {
  public:
    explicit SynthUnit(ComponentInstance self) : SonorelUnitBase(self, 0, 1) {
        StoreFormat(kSonorelUnitScopeOutput, 0, CanonicalNonInterleavedFormat(44100, 2));
        // Sequence i in slot i tells the producer at position i that the slot is free.
        for (UInt32 i = 0; i < kVYMusicEventQueueSize; ++i)
            ring_[i].sequence.store(i, std::memory_order_relaxed);
        // Drain stops at this size, so its inserts do not make the vector reallocate during a
        // render.
        pending_.reserve(kVYMusicEventQueueSize);
        for (auto& g : groupParams_)
            for (auto& p : g) p.store(0, std::memory_order_relaxed);
        for (auto& g : groupGain_) g.store(1.0f, std::memory_order_relaxed);
        // The DLS calls' collection publishes each change as the user collection.
        dls_ = VYDLSCollection::Make([this](VYBankRef g) { return SetUserCollection(std::move(g)); });
    }

    ~SynthUnit() override {
        dls_->Detach();  // no publish runs past here; the collection's references go with dls_
        // The frame has stopped every render (Teardown) before the object goes.
        for (auto& b : blocks_) delete b.exchange(nullptr);
        // Generations go after the engines, whose voices may still point into their samples.
        delete generation_.exchange(nullptr);
        for (Retired& r : retired_) delete r.generation;
    }

    // ---- VYSynthUnit ----
    VYStatus Post(VYMusicEvent e) override {
        if (e.group >= kVYSynthMaxGroups) return kErrParam;
        // Comes before a ring position is claimed: a position claimed and then given up on an
        // error would never be filled, and Drain would stop at it.
        if (VYStatus err = EnsureBlock(e.group)) return err;
        // EmptyQueue makes this stamp stale. Immediate events are applied whatever the epoch, so
        // they need none.
        if (!e.immediate) e.epoch = epoch_.load(std::memory_order_acquire);
        uint64_t pos = tail_.load(std::memory_order_relaxed);
        for (;;) {
            Slot& s = ring_[pos & kRingMask];
            const uint64_t seq = s.sequence.load(std::memory_order_acquire);
            // Zero means free for this position. Negative means the slot is still occupied from
            // one lap earlier, positive that another producer has already had this position.
            // Signed arithmetic keeps the two apart.
            const int64_t diff = static_cast<int64_t>(seq) - static_cast<int64_t>(pos);
            if (diff == 0) {
                // A failed exchange loads the current tail into pos, and the loop examines that
                // slot instead.
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
            } else if (diff < 0) {
                // The ring is full. The event is counted and refused, so a producer does not wait
                // for the render.
                dropped_.fetch_add(1, std::memory_order_relaxed);
                return kErrQueueFull;
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
        Slot& s = ring_[pos & kRingMask];
        // The ring position doubles as the posting order, which Drain uses to order events with
        // equal times.
        e.order = pos;
        s.event = e;
        // The release makes the event visible along with the number. Drain waits for exactly pos +
        // 1, so it cannot read a slot that is claimed but not yet written.
        s.sequence.store(pos + 1, std::memory_order_release);
        return kErrNone;
    }
    // Removes nothing itself: timed events with an older stamp stay queued, take up room, and are
    // skipped when their time comes.
    void EmptyQueue() override { epoch_.fetch_add(1, std::memory_order_acq_rel); }
    uint32_t QueueEpoch() const override { return epoch_.load(std::memory_order_acquire); }
    double SampleRate() const override { return OutputFormat(0).mSampleRate; }
    uint32_t DroppedEvents() const override { return dropped_.load(std::memory_order_relaxed); }

    // ---- Music device calls ----
    VYStatus PrepareInstrument(UInt32 index) {
        // Loads no single instrument; it makes sure the bank has been tried and reports whether
        // the index can be found.
        std::lock_guard<std::mutex> lock(engineLock_);
        LoadBank();
        return Resolve(index, nullptr) ? kErrNone : NoInstrumentStatus(index);
    }
    // There is no count of preparations to undo, so the answer is the same as for preparing.
    VYStatus ReleaseInstrument(UInt32 index) {
        std::lock_guard<std::mutex> lock(engineLock_);
        LoadBank();
        return Resolve(index, nullptr) ? kErrNone : NoInstrumentStatus(index);
    }

    // A null collection publishes an empty generation, and notes go back to the unit's bank.
    VYStatus SetUserCollection(VYBankRef collection) {
        std::lock_guard<std::mutex> lock(engineLock_);
        std::shared_ptr<const VYEngineBank> eb;
        if (collection) {
            VYStatus err = kErrNone;
            eb = SharedEngineBank(collection, &err);
            // Leaves before Publish, so the previous user collection keeps playing.
            if (err) return err;
        }
        return Publish(std::move(collection), std::move(eb));
    }

  protected:
    bool HasGroupScope() const override { return true; }

    VYStatus CheckFormat(SonorelUnitScope scope, SonorelUnitElement, const AudioStreamBasicDescription& f) const override {
        if (scope != kSonorelUnitScopeOutput || !IsCanonicalFloat(f, true)) return kErrAudioUnitFormatNotSupported;
        if (f.mChannelsPerFrame < 1 || f.mChannelsPerFrame > 2) return kErrAudioUnitFormatNotSupported;
        // Written as a negated range so that a NaN rate, which fails both comparisons, is refused
        // as well.
        if (!(f.mSampleRate >= 8000 && f.mSampleRate <= 96000)) return kErrAudioUnitFormatNotSupported;
        return kErrNone;
    }

    VYStatus InitializeUnit() override {
        std::lock_guard<std::mutex> lock(engineLock_);
        // The factor sets the index layout: 256 programs to a bank with 2, 128 with 1. It is read
        // again at each initialization.
        note16_ = VYMusicNote16Supported() ? 2 : 1;
        rate_ = OutputFormat(0).mSampleRate;
        // The engines are made at the unit's rate: a rate changed since drops them.
        if (engineRate_ != rate_) {
            // The engines are not remade here; the next Post to a block makes its engine at the
            // new rate.
            for (auto& b : blocks_) delete b.exchange(nullptr);
            engineRate_ = rate_;
            // Publishes the same collection again, so that the generation no longer carries
            // samples made for the engines just deleted.
            if (Generation* g = generation_.load()) {
                std::shared_ptr<const VYEngineBank> eb = g->bank;
                Publish(g->collection, std::move(eb));
            }
        }
        LoadBank();  // a failure is kept for PrepareInstrument; the user collection still plays
        PrepareBankTableForRender();  // for this factor, while no render runs
        // RenderUnit and RenderEngines index these buffers without a check, so a render must not
        // ask for more than MaxFrames() frames.
        const size_t n = MaxFrames();
        for (auto& v : scratch_) v.assign(n, 0.0f);
        for (auto& v : mix_) v.assign(n, 0.0f);
        return kErrNone;
    }

    // Resets the channels of the engines that exist. Events already queued are left in place and
    // play at their times.
    void ResetUnit() override {
        for (auto& b : blocks_)
            if (EngineBlock* e = b.load(std::memory_order_acquire))
                for (int c = 0; c < VYFluidEngine::kChannels; ++c) e->engine->ResetChannel(c);
    }

    // Goes through the ring so that the render thread makes the engine call, in order with the
    // other events.
    VYStatus ResetGroup(SonorelUnitElement element) override {
        VYMusicEvent e;
        e.kind = VYMusicEvent::kGroupReset;
        e.immediate = true;
        e.group = element;
        return Post(e);
    }

    VYStatus RenderUnit(SonorelUnitRenderActionFlags* flags, const AudioTimeStamp& time, UInt32, UInt32 frames,
                        AudioBufferList& out) override {
        renderEpoch_.fetch_add(1, std::memory_order_acq_rel);  // odd: rendering
        // Event times are on the same sample scale. Without a valid time stamp the render carries
        // on from where the last one ended.
        const double s = (time.mFlags & kSonorelTimeStampSampleTimeValid) ? time.mSampleTime : renderTime_;
        renderTime_ = s + frames;
        // Loaded once, after the epoch has become odd, and used for the whole render. A generation
        // replaced meanwhile is retired with an epoch that keeps it alive until a later render.
        Generation* gen = generation_.load(std::memory_order_acquire);
        Drain(s);
        float* left = mix_[0].data();
        float* right = mix_[1].data();
        // Gives silence if no engine exists yet, since RenderEngines then writes nothing.
        std::memset(left, 0, frames * sizeof(float));
        std::memset(right, 0, frames * sizeof(float));
        // Read after Drain. If it were read before, an event posted after an EmptyQueue in between
        // would carry a newer stamp and be thrown away as stale.
        const uint32_t epoch = epoch_.load(std::memory_order_acquire);
        UInt32 at = 0;
        size_t applied = 0;
        for (; applied < pending_.size(); ++applied) {
            const VYMusicEvent& e = pending_[applied];
            // The list is sorted by time, so the first event beyond this buffer ends the search.
            if (e.time >= s + frames) break;
            // Late events land on frame 0. With s = 1000 and 512 frames, an event at 1100.7 lands
            // on frame 100: 100 frames are rendered, the event is applied, and 412 frames follow.
            const UInt32 frame =
                e.time <= s ? 0 : std::min<UInt32>(frames, static_cast<UInt32>(std::floor(e.time - s)));
            // Renders up to the event with the old state first; events on the same frame add no
            // further render.
            if (frame > at) {
                RenderEngines(at, frame - at);
                at = frame;
            }
            if (e.immediate || e.epoch == epoch) Apply(e, gen);
        }
        // Counts events that have left the list, including those skipped for a stale epoch.
        if (applied) taken_.fetch_add(static_cast<uint32_t>(applied), std::memory_order_relaxed);
        if (applied) pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(applied));
        if (frames > at) RenderEngines(at, frames - at);

        // Decibels to a linear factor: 0 gives 1, and -6 gives about 0.5. It is read once per
        // render, so a change takes effect from the next buffer.
        const float gain = std::pow(10.0f, volume_.load(std::memory_order_relaxed) / 20.0f);
        if (out.mNumberBuffers >= 2) {
            auto* l = static_cast<float*>(out.mBuffers[0].mData);
            auto* r = static_cast<float*>(out.mBuffers[1].mData);
            for (UInt32 i = 0; i < frames; ++i) {
                l[i] = left[i] * gain;
                r[i] = right[i] * gain;
            }
        } else {
            // One output channel gets the average of left and right.
            auto* m = static_cast<float*>(out.mBuffers[0].mData);
            for (UInt32 i = 0; i < frames; ++i)
                m[i] = (left[i] + right[i]) * 0.5f * gain;
        }
        (void)flags;
        // A render with no voice left marks the generations retired before it as unreachable.
        bool quiet = true;
        for (auto& b : blocks_)
            if (EngineBlock* e = b.load(std::memory_order_acquire))
                if (e->engine->ActiveVoices() > 0) quiet = false;
        // Even again: no render is running. The value names this render's end, which
        // FreeRetiredLocked compares with the epochs of the retired generations.
        const uint64_t now = renderEpoch_.fetch_add(1, std::memory_order_acq_rel) + 1;
        if (quiet) quietEpoch_.store(now, std::memory_order_release);
        return kErrNone;
    }

    VYStatus GetUnitPropertyInfo(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element,
                                 UInt32* outSize, Boolean* outWritable) override {
        // This unit's own properties exist in the global scope alone.
        if (scope != kSonorelUnitScopeGlobal) return kErrPropertyNotSupported;
        UInt32 size = sizeof(UInt32);
        Boolean writable = false;
        switch (id) {
            case kMusicDevicePropertySampleRate: size = sizeof(Float64); writable = true; break;
            case kMusicDevicePropertyPreparation:
            case kMusicDevicePropertyDeferredWork:
            case kMusicDevicePropertyInstrumentChanged: writable = true; break;
            case kMusicDevicePropertyInstrumentRef:
            case kMusicDevicePropertyUserCollection:
            case kMusicDevicePropertyInstrumentCount:
            case kMusicDevicePropertyInstrumentNumber:
            case kMusicDevicePropertyInstrumentNameRef:
            case kMusicDevicePropertyDroppedEvents:
            case kVYMusicDevicePropertyTakenEvents: break;
            case kMusicDevicePropertyInstrumentName: {
                const VYBankInstrument* ins = BankInstrument(element);
                if (!ins) return kErrAudioUnitInvalidElement;
                // The length has no terminator, in line with the bytes the name property copies.
                // The bank file's size does count one.
                size = static_cast<UInt32>(ins->Name().size());
                break;
            }
            case kVYMusicDevicePropertyBankFile: size = static_cast<UInt32>(bankPath_.size() + 1); writable = true; break;
            default: return kErrPropertyNotSupported;
        }
        if (outSize) *outSize = size;
        if (outWritable) *outWritable = writable;
        return kErrNone;
    }

    VYStatus GetUnitProperty(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element,
                             void* data, UInt32* ioSize) override {
        if (scope != kSonorelUnitScopeGlobal) return kErrPropertyNotSupported;
        auto put32 = [&](UInt32 v) -> VYStatus {
            // A larger buffer is accepted and *ioSize cut to four bytes; setting a value, by
            // contrast, demands the exact size.
            if (*ioSize < sizeof v) return kErrPropertySizeMismatch;
            std::memcpy(data, &v, sizeof v);
            *ioSize = sizeof v;
            return kErrNone;
        };
        switch (id) {
            case kMusicDevicePropertySampleRate: {
                if (*ioSize < sizeof(Float64)) return kErrPropertySizeMismatch;
                const Float64 r = OutputFormat(0).mSampleRate;
                std::memcpy(data, &r, sizeof r);
                *ioSize = sizeof r;
                return kErrNone;
            }
            case kMusicDevicePropertyInstrumentRef: {
                std::lock_guard<std::mutex> lock(engineLock_);
                LoadBank();
                UInt32 ref = 0;
                // Resolve also makes the reference, which is why the lock is held and the bank
                // loaded first.
                if (!Resolve(element, &ref)) return NoInstrumentStatus(element);
                return put32(ref);
            }
            case kMusicDevicePropertyUserCollection: return put32(dls_->Token());
            case kMusicDevicePropertyPreparation: return put32(preparation_.load());
            case kMusicDevicePropertyDeferredWork:
            case kMusicDevicePropertyInstrumentChanged: return put32(0);
            case kMusicDevicePropertyDroppedEvents: return put32(DroppedEvents());
            case kVYMusicDevicePropertyTakenEvents: return put32(taken_.load(std::memory_order_relaxed));
            case kMusicDevicePropertyInstrumentCount: {
                if (element != 0) return kErrAudioUnitInvalidElement;
                std::lock_guard<std::mutex> lock(engineLock_);
                LoadBank();
                // Counts the unit's own bank, not the user collection; a bank that failed to load
                // counts as 0.
                return put32(bank_ ? static_cast<UInt32>(VYEngineBankCollection(*bank_).instruments.size()) : 0);
            }
            case kMusicDevicePropertyInstrumentNumber: {
                const VYBankInstrument* ins = BankInstrument(element);
                if (!ins) return kErrAudioUnitInvalidElement;
                return put32(InstrumentNumberOfIndex(BankIndex(*ins, Factor()), Factor()));
            }
            case kMusicDevicePropertyInstrumentNameRef:
                if (!BankInstrument(element)) return kErrAudioUnitInvalidElement;
                // The added one keeps the low part from being zero: element 0 gives 0x03000001.
                return put32(kNameRefTag | (element + 1));
            case kMusicDevicePropertyInstrumentName: {
                const VYBankInstrument* ins = BankInstrument(element);
                if (!ins) return kErrAudioUnitInvalidElement;
                const std::string name = ins->Name();
                // A short buffer gets a cut name: 8 bytes of a 12-character name, with *ioSize 8
                // and no terminator.
                const UInt32 n = std::min<UInt32>(*ioSize, static_cast<UInt32>(name.size()));
                std::memcpy(data, name.data(), n);
                *ioSize = n;
                return kErrNone;
            }
            case kVYMusicDevicePropertyBankFile: {
                // A buffer smaller than the path with its terminator receives the first bytes with
                // no terminator.
                const UInt32 n = std::min<UInt32>(*ioSize, static_cast<UInt32>(bankPath_.size() + 1));
                std::memcpy(data, bankPath_.c_str(), n);
                *ioSize = n;
                return kErrNone;
            }
            default: return kErrPropertyNotSupported;
        }
    }

    VYStatus SetUnitProperty(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement,
                             const void* data, UInt32 size) override {
        if (scope != kSonorelUnitScopeGlobal) return kErrPropertyNotSupported;
        UInt32 v = 0;
        auto read32 = [&]() -> VYStatus {
            if (size != sizeof v) return kErrPropertySizeMismatch;
            std::memcpy(&v, data, sizeof v);
            return kErrNone;
        };
        switch (id) {
            case kMusicDevicePropertySampleRate: {
                if (size != sizeof(Float64)) return kErrPropertySizeMismatch;
                // The buffers and engines depend on the rate that InitializeUnit sees, so it may
                // change only while the unit is uninitialized.
                if (IsInitialized()) return kErrStateForbids;
                Float64 r;
                std::memcpy(&r, data, sizeof r);
                AudioStreamBasicDescription f = OutputFormat(0);
                f.mSampleRate = r;
                // The same limits as for a full stream format apply; the channel count and layout
                // stay as they were.
                if (VYStatus err = CheckFormat(kSonorelUnitScopeOutput, 0, f)) return err;
                StoreFormat(kSonorelUnitScopeOutput, 0, f);
                return kErrNone;
            }
            case kMusicDevicePropertyPreparation:
                if (VYStatus err = read32()) return err;
                preparation_ = v;
                return kErrNone;
            case kMusicDevicePropertyDeferredWork:
                if (VYStatus err = read32()) return err;
                // A client thread calls this to free replaced generations, so the render need not
                // free memory. Zero does nothing.
                if (v) FreeRetired();
                return kErrNone;
            case kMusicDevicePropertyInstrumentChanged:
                // Checks the size and keeps nothing; reading the property gives 0.
                return read32();
            case kVYMusicDevicePropertyBankFile: {
                if (IsInitialized()) return kErrStateForbids;
                const char* p = static_cast<const char*>(data);
                // The last byte must be the terminator, because the data is read below as a C
                // string. A size of 1 is therefore an empty path, which selects the built-in bank.
                if (!p || size == 0 || p[size - 1] != '\0') return kErrParam;
                std::lock_guard<std::mutex> lock(engineLock_);
                bankPath_ = p;
                // Lets LoadBank try again, also after an earlier failure.
                bankLoaded_ = false;
                bank_.reset();
                bankModel_.reset();
                // The engines hold samples made from the old bank. Post makes new ones on demand.
                for (auto& b : blocks_) delete b.exchange(nullptr);
                return kErrNone;
            }
            default: return kErrPropertyNotSupported;
        }
    }

    VYStatus GetUnitParameter(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                              SonorelUnitParameterValue* value) override {
        if (scope == kSonorelUnitScopeGroup) {
            if (element >= kVYSynthMaxGroups) return kErrParam;
            // Returns the value as it was set, even above 1, where Apply caps what the engine
            // gets.
            if (id == kMusicDeviceParamGroupGain) return *value = groupGain_[element].load(), kErrNone;
            const int slot = GroupSlot(id);
            if (slot < 0) return kErrAudioUnitInvalidParameter;
            *value = groupParams_[element][slot].load();
            return kErrNone;
        }
        return GetGlobalParameter(parameters_, id, scope, element, value);
    }

    VYStatus SetUnitParameter(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                              SonorelUnitParameterValue value) override {
        // Global parameters are atomics the render reads itself, so they need no event.
        if (scope != kSonorelUnitScopeGroup) return SetGlobalParameter(parameters_, id, scope, element, value);
        if (element >= kVYSynthMaxGroups) return kErrParam;
        VYMusicEvent e;
        e.immediate = true;
        e.group = element;
        if (id == kMusicDeviceParamGroupGain) {
            // The negated form refuses NaN too, here and for the controllers below.
            if (!(value >= 0.0f && value <= 4.0f)) return kErrParam;
            e.kind = VYMusicEvent::kGroupGain;
            e.value = value;
            // Posted before the value is stored: if the ring is full, a later read still gives the
            // value in force.
            if (VYStatus err = Post(e)) return err;
            groupGain_[element] = value;
            return kErrNone;
        }
        const int slot = GroupSlot(id);
        // Controllers without a slot cannot be set as parameters, although Apply accepts more
        // numbers from posted events.
        if (slot < 0) return kErrAudioUnitInvalidParameter;
        if (!(value >= 0.0f && value <= 127.0f)) return kErrParam;
        e.kind = VYMusicEvent::kController;
        e.controller = id;
        e.value = value;
        if (VYStatus err = Post(e)) return err;
        groupParams_[element][slot] = value;
        return kErrNone;
    }

  private:
    struct Slot {
        // Carries the slot through its states. With N slots, slot 0 starts at 0, goes to 1 once
        // position 0 is written, and to N once drained, which frees it for position N.
        std::atomic<uint64_t> sequence{0};
        VYMusicEvent event;
    };
    struct Retired {
        Generation* generation;
        uint64_t epoch;  // the render epoch when it was replaced
    };

    // Maps a controller number to its column in groupParams_, or to -1 for one whose value is not
    // kept.
    static int GroupSlot(SonorelUnitParameterID id) {
        switch (id) {
            case 6: return 0;
            case 38: return 1;
            case 100: return 2;
            case 101: return 3;
            default: return -1;
        }
    }

    uint32_t Factor() const { return note16_; }

    // Under engineLock_: the unit's bank, loaded once.
    VYStatus LoadBank() {
        // A failure is remembered as well: a missing file is not tried again at each call, and its
        // status stays ready for NoInstrumentStatus.
        if (bankLoaded_) return bankStatus_;
        bankLoaded_ = true;
        VYBankRef bank;
        bankStatus_ = bankPath_.empty() ? VYBuiltInBank(&bank) : VYLoadBankFile(bankPath_.c_str(), &bank);
        // bankStatus_ is kErrNone here, as SharedEngineBank needs, and takes the status if the
        // preparation fails.
        if (bankStatus_ == kErrNone) bank_ = SharedEngineBank(bank, &bankStatus_);
        if (bank_) bankModel_ = std::move(bank);
        return bankStatus_;
    }

    VYStatus NoInstrumentStatus(UInt32 index) const {
        // A bank index of a unit whose bank failed answers the bank's status.
        const uint32_t f = Factor();
        // With f = 2 these are 256 to 511, and indexes whose remainder by 65536 is below 128, such
        // as 5 or 65541. Index 200 is neither and gets the plain no-instrument error.
        const bool bankIndex = (index >= 128 * f && index < 256 * f) || index % (32768 * f) < 128;
        if (bankIndex && bankStatus_ != kErrNone) return bankStatus_;
        return kErrMusicDeviceNoInstrument;
    }

    // Under engineLock_: whether `index` names an instrument, and its reference.
    bool Resolve(UInt32 index, UInt32* ref) {
        // The user collection hides the bank's instrument of the same index, in the same order as
        // Apply's lookup, so a reference names what a note would play.
        if (Generation* g = generation_.load())
            if (const IndexEntry* e = Find(g->indexes, index)) {
                if (ref) {
                    *ref = dls_->InstrumentToken(g->collection.get(), e->instrument);
                    // Used when the DLS calls' collection has no token for this instrument.
                    if (!*ref) *ref = VYDLSBankInstrumentToken(g->collection, e->instrument);
                }
                return true;
            }
        if (!bank_) return false;
        const std::vector<IndexEntry>& table = BankTable();
        if (const IndexEntry* e = Find(table, index)) {
            if (ref) *ref = VYDLSBankInstrumentToken(bankModel_, e->instrument);
            return true;
        }
        return false;
    }

    const std::vector<IndexEntry>& BankTable() {
        // Rebuilt after a new factor or a new bank; otherwise the sorted table is reused.
        if (bankTableFactor_ != Factor() || bankTableFor_ != bank_.get()) {
            bankTable_.clear();
            const VYBankCollection& c = VYEngineBankCollection(*bank_);
            for (uint32_t i = 0; i < c.instruments.size(); ++i) {
                const int64_t idx = BankIndex(c.instruments[i], Factor());
                // Instruments with no index, or one beyond 32 bits, are left out. The position i
                // still counts them, because it points into the collection.
                if (idx >= 0 && idx <= UINT32_MAX) bankTable_.push_back({static_cast<uint32_t>(idx), i});
            }
            // The first instrument of an index wins.
            std::stable_sort(bankTable_.begin(), bankTable_.end());
            bankTable_.erase(std::unique(bankTable_.begin(), bankTable_.end(),
                                         [](const IndexEntry& a, const IndexEntry& b) { return a.index == b.index; }),
                             bankTable_.end());
            bankTableFactor_ = Factor();
            bankTableFor_ = bank_.get();
            // Withdraws the table from the render until PrepareBankTableForRender publishes it
            // again.
            bankTableView_.store(nullptr);
        }
        return bankTable_;
    }

    const VYBankInstrument* BankInstrument(UInt32 i) {
        std::lock_guard<std::mutex> lock(engineLock_);
        LoadBank();
        if (!bank_) return nullptr;
        const VYBankCollection& c = VYEngineBankCollection(*bank_);
        // Points into bank_'s collection, so it must not be kept past a change of bank file. A
        // position out of range gives null.
        return i < c.instruments.size() ? &c.instruments[i] : nullptr;
    }

    // Client thread: the engine of the group's block exists.
    VYStatus EnsureBlock(uint32_t group) {
        const int b = static_cast<int>(group / VYFluidEngine::kChannels);
        // The common case: the engine exists, and posting takes no lock.
        if (blocks_[b].load(std::memory_order_acquire)) return kErrNone;
        std::lock_guard<std::mutex> lock(engineLock_);
        // Looked at again under the lock, since another thread may have made the engine while this
        // one waited; a second one would replace it and leak it.
        if (blocks_[b].load(std::memory_order_acquire)) return kErrNone;
        // Lets events be posted before the first initialization. If the rate is different by then,
        // InitializeUnit drops the engine.
        if (engineRate_ == 0) engineRate_ = rate_ = OutputFormat(0).mSampleRate;
        auto block = std::make_unique<EngineBlock>();
        if (VYStatus err = VYFluidEngine::Create(engineRate_, kVYSynthPolyphony, &block->engine)) return err;
        // The result is ignored on purpose of the code below: without a bank the engine is still
        // made, and the user collection can play on it.
        LoadBank();
        if (bank_)
            if (VYStatus err = block->engine->MakeSamples(*bank_, &block->bankSamples)) return err;
        PrepareBankTableForRender();
        // Comes after the samples and the table are ready, so a render that sees the engine also
        // sees what it needs to play the bank.
        blocks_[b].store(block.release(), std::memory_order_release);
        // The user collection's samples for the new engine.
        if (Generation* g = generation_.load()) {
            // Both arguments are passed by value, because Publish retires g and may free it before
            // returning.
            std::shared_ptr<const VYEngineBank> eb = g->bank;
            return Publish(g->collection, std::move(eb));
        }
        return kErrNone;
    }

    // Under engineLock_: the bank's index table the render searches, built before any engine exists.
    void PrepareBankTableForRender() {
        if (bank_) {
            BankTable();
            bankTableView_.store(&bankTable_, std::memory_order_release);
        }
    }

    // Under engineLock_: publishes a generation of the user collection with samples for every engine.
    VYStatus Publish(VYBankRef collection, std::shared_ptr<const VYEngineBank> eb) {
        // Built completely before it is published. If an engine cannot make its samples, the new
        // generation is dropped and the old one stays in use.
        auto g = std::make_unique<Generation>();
        g->collection = std::move(collection);
        g->bank = std::move(eb);
        if (g->bank) {
            const VYBankCollection& c = VYEngineBankCollection(*g->bank);
            const uint32_t f = Factor();
            for (uint32_t i = 0; i < c.instruments.size(); ++i) {
                const VYBankInstrument& ins = c.instruments[i];
                // A drum instrument's bank value pushes the index past INT32_MAX, so the check
                // below leaves drums out of the table.
                const uint64_t a = ins.program, b = ins.IsDrum() ? UINT32_MAX : ins.bank;
                if (a >= 128 * f) continue;  // the locale overflows the layout: no index
                // With f = 2, bank 1 and program 5 give 1 * 256 + 5 = 261. The 64-bit arithmetic
                // keeps large banks from wrapping round to a valid index.
                const uint64_t idx = b * 128 * f + a;
                if (idx > INT32_MAX) continue;
                g->indexes.push_back({static_cast<uint32_t>(idx), i});
            }
            // Duplicates stay in, but the stable order and Find's lower bound let the first
            // instrument in the collection win.
            std::stable_sort(g->indexes.begin(), g->indexes.end());
            for (int b = 0; b < kBlocks; ++b)
                if (EngineBlock* e = blocks_[b].load())
                    if (VYStatus err = e->engine->MakeSamples(*g->bank, &g->samples[b])) return err;
        }
        Generation* old = generation_.exchange(g.release(), std::memory_order_acq_rel);
        // The epoch is read after the exchange. Read earlier, it could be older than a render that
        // still picked up the old generation and started a voice on it.
        if (old) retired_.push_back({old, renderEpoch_.load(std::memory_order_acquire)});
        FreeRetiredLocked();
        return kErrNone;
    }

    void FreeRetired() {
        std::lock_guard<std::mutex> lock(engineLock_);
        FreeRetiredLocked();
    }
    void FreeRetiredLocked() {
        const uint64_t quiet = quietEpoch_.load(std::memory_order_acquire);
        // An uninitialized unit with no render under way need not wait for a quiet one; the
        // retired generations go at once.
        const bool idle = !IsInitialized() && (renderEpoch_.load() & 1) == 0;
        auto keep = std::remove_if(retired_.begin(), retired_.end(), [&](const Retired& r) {
            // A render that ended after the replacement with no voice: nothing reaches it.
            if (quiet > r.epoch + 1 || idle) {
                delete r.generation;
                return true;
            }
            return false;
        });
        retired_.erase(keep, retired_.end());
    }

    // ---- The render thread ----

    void Drain(double s) {
        // With the list full, the other events wait in the ring; once that is full too, Post
        // refuses more.
        while (pending_.size() < kVYMusicEventQueueSize) {
            Slot& slot = ring_[head_ & kRingMask];
            // Stops at the first position not yet written, even if later ones are ready, so events
            // come out in posting order.
            if (slot.sequence.load(std::memory_order_acquire) != head_ + 1) break;
            VYMusicEvent e = slot.event;
            // Hands the slot to the producer of the next lap. The event has to be copied out
            // first, as it may be overwritten from here on.
            slot.sequence.store(head_ + kVYMusicEventQueueSize, std::memory_order_release);
            ++head_;
            // An immediate event lands at the start of this render, or at its frame offset when that
            // is at or past the render's start.
            if (e.immediate) e.time = e.time >= s ? e.time : s;
            // Sorted by time, then by posting order, so a note-off posted after a note-on for the
            // same time is applied after it.
            auto at = std::upper_bound(pending_.begin(), pending_.end(), e, [](const VYMusicEvent& a, const VYMusicEvent& b) {
                return a.time < b.time || (a.time == b.time && a.order < b.order);
            });
            pending_.insert(at, e);
        }
    }

    // Renders n frames into the mix from frame at. Every existing engine takes part, so they all
    // advance by the same time.
    void RenderEngines(UInt32 at, UInt32 n) {
        bool first = true;
        for (auto& b : blocks_) {
            EngineBlock* e = b.load(std::memory_order_acquire);
            if (!e) continue;
            // The first engine writes straight into the mix; the others go through scratch_ and
            // are added, which spares a copy when there is one engine.
            if (first) {
                e->engine->Render(static_cast<int>(n), mix_[0].data() + at, mix_[1].data() + at);
                first = false;
            } else {
                e->engine->Render(static_cast<int>(n), scratch_[0].data(), scratch_[1].data());
                for (UInt32 i = 0; i < n; ++i) {
                    mix_[0][at + i] += scratch_[0][i];
                    mix_[1][at + i] += scratch_[1][i];
                }
            }
        }
    }

    void Apply(const VYMusicEvent& e, Generation* gen) {
        EngineBlock* block = blocks_[e.group / VYFluidEngine::kChannels].load(std::memory_order_acquire);
        // The block may be gone although Post made it: a new rate or bank file deletes the engines
        // while events wait.
        if (!block) return;
        VYFluidEngine& engine = *block->engine;
        const int channel = static_cast<int>(e.group % VYFluidEngine::kChannels);
        switch (e.kind) {
            case VYMusicEvent::kNote: {
                int key = e.pitch;
                float fine = tuning_.load(std::memory_order_relaxed);
                // For example, 0x3C80 is key 60 and 128/256 of a semitone, which adds 50 cents.
                // Values up to 255 are taken as a plain key.
                if (e.pitch16 && e.pitch > 255) {  // 8.8: the note and a fraction of a semitone
                    key = e.pitch >> 8;
                    fine += static_cast<float>(e.pitch & 0xFF) * (100.0f / 256.0f);
                }
                if (key > 127) return;
                // Released before the lookup, so a note can end even if its instrument is no
                // longer in the collection. The key alone names the note; the fraction plays no
                // part.
                if (e.velocity == 0) {
                    engine.NoteOff(channel, key);
                    return;
                }
                const VYEngineBank* bank = nullptr;
                const VYEngineSamples* samples = nullptr;
                uint32_t instrument = 0;
                // Uses the generation this render loaded, not a newer one, so the indexes, bank
                // and samples belong together.
                if (gen && gen->bank)
                    if (const IndexEntry* ie = Find(gen->indexes, e.index)) {
                        bank = gen->bank.get();
                        samples = gen->samples[e.group / VYFluidEngine::kChannels].get();
                        instrument = ie->instrument;
                    }
                // Reached when the user collection lacks the index. The table is read through its
                // atomic view, because bankTable_ itself belongs to engineLock_.
                if (!bank && bank_)
                    if (const std::vector<IndexEntry>* table = bankTableView_.load(std::memory_order_acquire))
                        if (const IndexEntry* ie = Find(*table, e.index)) {
                            bank = bank_.get();
                            samples = block->bankSamples.get();
                            instrument = ie->instrument;
                        }
                // A bank without samples for this engine cannot play. If the user collection
                // matched, the note is dropped and the unit's bank is not tried instead.
                if (!bank || !samples) return;
                engine.NoteOn(channel, key, std::min<int>(e.velocity, 127), bank, samples, instrument, fine);
                return;
            }
            case VYMusicEvent::kController: {
                const int v = static_cast<int>(std::lround(e.value));
                // 224 is taken as pitch bend with a 14-bit range. Numbers from 128 up, other than
                // 224, are ignored.
                if (e.controller == 224)
                    engine.PitchBend(channel, std::clamp(v, 0, 16383));
                else if (e.controller < 128)
                    engine.Controller(channel, static_cast<int>(e.controller), std::clamp(v, 0, 127));
                return;
            }
            case VYMusicEvent::kGroupGain: {
                const float g = std::min(e.value, 1.0f);
                // Gain to centibels of attenuation: 1 gives 0 and 0.5 about 60. Zero has no
                // logarithm, so it gets a fixed 1440, and gains above 1 are capped to no
                // attenuation.
                engine.SetChannelAttenuation(channel, g <= 0 ? 1440.0f : -200.0f * std::log10(g));
                return;
            }
            case VYMusicEvent::kGroupReset:
                engine.ResetChannel(channel);
                return;
        }
    }

    std::mutex engineLock_;
    // Null until a group of the block is first addressed. Published under engineLock_ and read by
    // the render without it.
    std::atomic<EngineBlock*> blocks_[kBlocks] = {};
    // engineRate_ is the rate the engines were made at, 0 before the first; rate_ is the one from
    // the last initialization.
    double engineRate_ = 0, rate_ = 44100;
    uint32_t note16_ = 2;
    std::string bankPath_;
    bool bankLoaded_ = false;
    // Means something only once bankLoaded_ is set.
    VYStatus bankStatus_ = kErrNone;
    VYBankRef bankModel_;                       // the model of bank_
    std::shared_ptr<VYDLSCollection> dls_;     // the user collection of the DLS calls
    std::shared_ptr<const VYEngineBank> bank_;  // set before the first engine; kept while engines live
    std::vector<IndexEntry> bankTable_;
    // Together with bankTableFor_ it tells what bankTable_ was built for; factor 0 matches no real
    // factor and forces the first build.
    uint32_t bankTableFactor_ = 0;
    const VYEngineBank* bankTableFor_ = nullptr;
    std::atomic<const std::vector<IndexEntry>*> bankTableView_{nullptr};
    std::atomic<Generation*> generation_{nullptr};
    std::vector<Retired> retired_;
    // renderEpoch_ goes up by one at the start and the end of a render, so it is odd during one.
    // quietEpoch_ is its value at the end of the last render that left no voice.
    std::atomic<uint64_t> renderEpoch_{0}, quietEpoch_{0};

    Slot ring_[kVYMusicEventQueueSize];
    // The next position a producer will claim. head_ is the next one to drain and needs no atomic,
    // since the render thread alone uses it.
    std::atomic<uint64_t> tail_{0};
    uint64_t head_ = 0;
    std::atomic<uint32_t> epoch_{0};
    std::atomic<uint32_t> dropped_{0};
    std::atomic<uint32_t> taken_{0};
    std::vector<VYMusicEvent> pending_;
    double renderTime_ = 0;

    std::atomic<float> tuning_{0.0f}, volume_{0.0f};
    const GlobalParameter parameters_[2] = {
        {kMusicDeviceParamTuning, &tuning_, kMinTuning, kMaxTuning},
        {kMusicDeviceParamVolume, &volume_, kMinVolume, kMaxVolume},
    };
    // Kept for reading back; the engines get the values from the posted events.
    std::atomic<float> groupParams_[kVYSynthMaxGroups][4];
    std::atomic<float> groupGain_[kVYSynthMaxGroups];
    std::atomic<UInt32> preparation_{0};
    // Left and right, MaxFrames() long: the sum of the engines, and the output of one engine
    // before it is added.
    std::vector<float> mix_[2], scratch_[2];

  public:
    static VYStatus ComponentEntryDispatch(ComponentParameters* p, SonorelUnitBase* self);
};

constexpr SelectorEntry kSynthUnitOwnRows[] = {
    METHOD(MusicDevicePrepareInstrument, &SynthUnit::PrepareInstrument),
    METHOD(MusicDeviceReleaseInstrument, &SynthUnit::ReleaseInstrument),
};
// The two music device calls are added to the rows of the base unit, so one table serves both.
constexpr auto kSynthUnitRows = JoinRows(kSonorelUnitRows, kSynthUnitOwnRows);
constexpr SelectorRange kSynthUnitRanges[] = {kSonorelUnitRanges[0], {3}};
constexpr SelectorTable kSynthUnitTable{kSynthUnitRows, kSonorelUnitStandardSelectors, kSynthUnitRanges};

VYStatus SynthUnit::ComponentEntryDispatch(ComponentParameters* p, SonorelUnitBase* self) {
    return DispatchUnit(kSynthUnitTable, p, self);
}

// Makes the synthesizer findable under the type, subtype and manufacturer that the shared graph
// manager looks for.
VYStatus RegisterAll() {
    ComponentRegistration r{};
    r.description = {kSonorelUnitTypeMusicDevice, kSonorelUnitSubTypeDLSSynth, kVistrelManufacturer, 0, 0};
    r.entry = DLSSynthUnitEntry;
    r.name = "DLS Music Synthesizer";
    r.info = "Plays DLS and SF2 instruments";
    r.version = kHostAudioUnitVersion;
    r.sourceFolder = "host/music";
    VYStatus err = kErrNone;
    if (!RegisterComponentWithEntry(r, &err)) return err;
    return kErrNone;
}

}  // namespace

VYStatus DLSSynthUnitEntry(ComponentParameters* params, void* storage) {
    return SonorelUnitEntry<SynthUnit>(params, storage);
}

VYStatus VYRegisterHostMusicUnits() { return VYHostInitialize(RegisterAll); }

// True unless the debug key says otherwise. A unit takes the answer over at its next
// initialization.
bool VYMusicNote16Supported() { return VYDebugKeysGetBoolean("music", "note16", true); }

VYStatus VYBuiltInBank(VYBankRef* out) {
    // Guards the cached bank and its path through the load, so callers arriving together load the
    // file once.
    static std::mutex lock;
    static VYBankRef bank;
    static std::string loadedPath;
    std::lock_guard<std::mutex> guard(lock);
    std::string path = kVYDefaultBankPath;
    // A user default that is set and not empty takes the place of the default path. It is read at
    // each call, so a change is noticed without a restart.
    if (std::optional<std::string> user = VYGetUserDefault("music.bank"); user && !user->empty()) path = *user;
    if (!bank || loadedPath != path) {
        VYBankRef loaded;
        // On failure the cached bank and its path stay as they were, and the next call tries the
        // new path again.
        if (VYStatus err = VYLoadBankFile(path.c_str(), &loaded)) return err;
        bank = std::move(loaded);
        loadedPath = path;
    }
    *out = bank;
    return kErrNone;
}

VYSynthUnit* VYSynthUnitFromInstance(SonorelUnit unit) {
    if (!unit) return nullptr;
    ComponentDescription d{};
    if (GetComponentInfo(unit, &d, nullptr, nullptr, nullptr) != kErrNone) return nullptr;
    // Checked before the storage is touched, because the storage of some other component need not
    // be a SonorelUnitBase. A subtype put in place by the debug key is let through.
    if (d.componentType != kSonorelUnitTypeMusicDevice || d.componentManufacturer != kVistrelManufacturer ||
        (d.componentSubType != kSonorelUnitSubTypeDLSSynth && d.componentSubType != VYMusicSynthUnitSubType()))
        return nullptr;
    auto* base = static_cast<SonorelUnitBase*>(GetComponentInstanceStorage(unit));
    // Crosses from one base class to the other, which needs the run-time type; a unit that is no
    // VYSynthUnit gives null.
    return dynamic_cast<VYSynthUnit*>(base);
}

// Returns kErrParam if the instance is not a synthesizer unit; otherwise the status of the
// publication.
VYStatus VYMusicDeviceSetUserCollection(SonorelUnit unit, VYBankRef collection) {
    VYSynthUnit* u = VYSynthUnitFromInstance(unit);
    if (!u) return kErrParam;
    return static_cast<SynthUnit*>(u)->SetUserCollection(std::move(collection));
}
