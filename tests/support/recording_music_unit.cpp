// The recording music device unit (see recording_music_unit.h).
#include "tests/support/recording_music_unit.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/audio/audio_unit_base.h"
#include "host/components/components.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/interfaces/component_types.h"
#include "host/music/dls_calls.h"
#include "host/music/synth_unit.h"
#include "host/settings/settings.h"

namespace {

// What the units record and what the test tells them to answer. It belongs to no unit, so a test
// can read it after the unit is closed, and two open units write to the same lists. The lock
// guards all the other members.
struct Shared {
    std::mutex lock;
    std::vector<std::string> lines, renders;
    // The bank last handed over by a unit's collection; null until there is one.
    VYBankRef published;
    VYStatus prepareStatus = kErrNone;
    // Called with the buffer index and the sample time; empty means silence.
    std::function<float(int, double)> signal;
};
Shared& State() {
    static Shared s;
    return s;
}

// Takes the lock itself, so it must not be called while the lock is held: the mutex is not
// recursive.
void Log(std::string line) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().lines.push_back(std::move(line));
}

// Nine significant digits are enough to tell any two floats apart, and whole numbers stay short:
// 44100 prints as "44100", 0.5 as "0.5".
std::string Num(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
}

// Stands in for a synthesizer: events, resets and property changes become lines of text, and
// rendering yields the test's signal. The wording of the lines is what LinesStarting matches on,
// so changing it changes what tests find.
class RecordingUnit final : public SonorelUnitBase, public VYSynthUnit {
  public:
    explicit RecordingUnit(ComponentInstance self) : SonorelUnitBase(self, 0, 1) {
        // Gives the output a stereo format at 44100 from the start, so SampleRate has an answer
        // before anyone sets one.
        StoreFormat(kSonorelUnitScopeOutput, 0, CanonicalNonInterleavedFormat(44100, 2));
        // The callback captures nothing and stores the bank in the shared state, so it does not
        // depend on this unit's lifetime.
        dls_ = VYDLSCollection::Make([](VYBankRef g) {
            std::lock_guard<std::mutex> guard(State().lock);
            State().published = std::move(g);
            return kErrNone;
        });
    }
    ~RecordingUnit() override { dls_->Detach(); }

    // Turns notes and controllers into lines; other kinds are accepted without one. Controller 7
    // of group 0 set to 0.5 without the immediate flag gives "ctl g 0 7 = 0.5 queued", while an
    // immediate event ends in "now@" and its time.
    VYStatus Post(VYMusicEvent e) override {
        const std::string when = e.immediate ? " now@" + Num(e.time) : std::string(" queued");
        if (e.kind == VYMusicEvent::kNote)
            Log("note " + std::to_string(e.index) + " g " + std::to_string(e.group) + (e.pitch16 ? " p16 " : " p ") +
                std::to_string(e.pitch) + " v " + std::to_string(e.velocity) + when);
        else if (e.kind == VYMusicEvent::kController)
            Log("ctl g " + std::to_string(e.group) + " " + std::to_string(e.controller) + " = " + Num(e.value) + when);
        return kErrNone;
    }
    void EmptyQueue() override { Log("empty"); }
    uint32_t QueueEpoch() const override { return 0; }
    double SampleRate() const override { return OutputFormat(0).mSampleRate; }
    uint32_t DroppedEvents() const override { return 0; }

    VYStatus PrepareInstrument(UInt32 index) {
        // Logged before the lock is taken, because Log needs it too. The line appears even when
        // the status set by the test is an error.
        Log("prepare " + std::to_string(index));
        std::lock_guard<std::mutex> guard(State().lock);
        return State().prepareStatus;
    }
    VYStatus ReleaseInstrument(UInt32) { return kErrNone; }
    static VYStatus ComponentEntryDispatch(ComponentParameters* p, SonorelUnitBase* self);

  protected:
    bool HasGroupScope() const override { return true; }
    VYStatus ResetGroup(SonorelUnitElement element) override {
        Log("reset scope 3 el " + std::to_string(element));
        return kErrNone;
    }
    VYStatus CheckFormat(SonorelUnitScope scope, SonorelUnitElement, const AudioStreamBasicDescription& f) const override {
        return scope == kSonorelUnitScopeOutput && IsCanonicalFloat(f, true) ? kErrNone : kErrAudioUnitFormatNotSupported;
    }
    VYStatus InitializeUnit() override {
        Log("init " + Num(OutputFormat(0).mSampleRate));
        return kErrNone;
    }
    VYStatus RenderUnit(SonorelUnitRenderActionFlags*, const AudioTimeStamp& time, UInt32, UInt32 frames,
                        AudioBufferList& out) override {
        // The signal is copied under the lock and run outside it, so it may call back into the
        // scope, and other threads do not wait for the sample loop.
        std::function<float(int, double)> signal;
        {
            std::lock_guard<std::mutex> guard(State().lock);
            // Renders have a list of their own, so the number of render calls does not disturb a
            // comparison of the event lines.
            State().renders.push_back("render " + std::to_string(frames) + " at " + Num(time.mSampleTime));
            signal = State().signal;
        }
        for (UInt32 b = 0; b < out.mNumberBuffers; ++b) {
            auto* p = static_cast<float*>(out.mBuffers[b].mData);
            // The signal sees absolute time: in a slice starting at 512, frame 3 is asked for 515.
            // A function of time thus runs on smoothly across slices of any size. Each buffer is
            // one channel.
            for (UInt32 i = 0; i < frames; ++i) p[i] = signal ? signal(static_cast<int>(b), time.mSampleTime + i) : 0.0f;
        }
        return kErrNone;
    }
    VYStatus GetUnitPropertyInfo(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement,
                                 UInt32* outSize, Boolean* outWritable) override {
        if (scope != kSonorelUnitScopeGlobal) return kErrPropertyNotSupported;
        // Only these two properties are described, both as a read-only UInt32. The setter takes
        // others without listing them here.
        if (id != kMusicDevicePropertyInstrumentRef && id != kMusicDevicePropertyUserCollection)
            return kErrPropertyNotSupported;
        if (outSize) *outSize = sizeof(UInt32);
        if (outWritable) *outWritable = false;
        return kErrNone;
    }
    VYStatus GetUnitProperty(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element, void* data,
                             UInt32* ioSize) override {
        if (scope != kSonorelUnitScopeGlobal) return kErrPropertyNotSupported;
        UInt32 value = 0;
        if (id == kMusicDevicePropertyUserCollection) {
            value = dls_->Token();
        } else if (id == kMusicDevicePropertyInstrumentRef) {
            VYBankRef g;
            {
                // The copied reference keeps the bank alive during the search, even if another one
                // is published meanwhile.
                std::lock_guard<std::mutex> guard(State().lock);
                g = State().published;
            }
            // An instrument's number is its bank times 128, doubled when 16-bit notes are
            // supported, plus its program. Bank 1, program 5 is therefore 133 with a factor of 1
            // and 261 with 2.
            const uint32_t f = VYMusicNote16Supported() ? 2 : 1;
            // A nonzero token ends the search, so the first match wins. A value still 0 afterwards
            // means no bank or no such instrument, and is answered as an error.
            for (uint32_t i = 0; g && i < g->instruments.size() && !value; ++i)
                if (g->instruments[i].bank * 128 * f + g->instruments[i].program == element)
                    value = dls_->InstrumentToken(g.get(), i);
            if (!value) return -10873;
        } else {
            return kErrPropertyNotSupported;
        }
        // The buffer size is tested after the lookup, so an unknown instrument is reported as such
        // even when the buffer is too small.
        if (*ioSize < sizeof value) return kErrPropertySizeMismatch;
        std::memcpy(data, &value, sizeof value);
        *ioSize = sizeof value;
        return kErrNone;
    }
    VYStatus SetUnitProperty(SonorelUnitPropertyID id, SonorelUnitScope scope, SonorelUnitElement element,
                             const void* data, UInt32 size) override {
        if (scope != kSonorelUnitScopeGlobal) return kErrPropertyNotSupported;
        if (id == kMusicDevicePropertySampleRate && size == sizeof(Float64)) {
            Float64 r;
            std::memcpy(&r, data, sizeof r);
            Log("prop 2 = " + Num(r));
            // The rate goes into the output format, the one place SampleRate and the "init" line
            // read it from; the other fields of the format are kept.
            AudioStreamBasicDescription f = OutputFormat(0);
            f.mSampleRate = r;
            StoreFormat(kSonorelUnitScopeOutput, 0, f);
            return kErrNone;
        }
        if (id == kVYMusicDevicePropertyBankFile) {
            // The data is read as a C string and must end in a zero byte; size only tells whether
            // there is a path at all.
            Log(std::string("prop vybf = ") + (size ? static_cast<const char*>(data) : ""));
            return kErrNone;
        }
        UInt32 v = 0;
        // Data of any other size is logged as 0, and the element is added only when it is not 0,
        // as in "prop 7 = 1 el 2".
        if (size == sizeof v) std::memcpy(&v, data, sizeof v);
        Log("prop " + std::to_string(id) + " = " + std::to_string(v) + (element ? " el " + std::to_string(element) : ""));
        return kErrNone;
    }
    VYStatus GetUnitParameter(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement,
                              SonorelUnitParameterValue* value) override {
        // Global parameters 0 and 1 are the only ones stored, and this test also keeps the index
        // inside global_.
        if (scope != kSonorelUnitScopeGlobal || id > 1) return kErrAudioUnitInvalidParameter;
        *value = global_[id];
        return kErrNone;
    }
    VYStatus SetUnitParameter(SonorelUnitParameterID id, SonorelUnitScope scope, SonorelUnitElement element,
                              SonorelUnitParameterValue value) override {
        Log("param " + std::to_string(id) + " scope " + std::to_string(scope) + " el " + std::to_string(element) +
            " = " + Num(value));
        // Every parameter is logged and accepted, but one outside these two slots cannot be read
        // back.
        if (scope == kSonorelUnitScopeGlobal && id <= 1) global_[id] = value;
        return kErrNone;
    }

  private:
    std::shared_ptr<VYDLSCollection> dls_;
    float global_[2] = {0, 0};
};

constexpr SelectorEntry kOwnRows[] = {
    METHOD(MusicDevicePrepareInstrument, &RecordingUnit::PrepareInstrument),
    METHOD(MusicDeviceReleaseInstrument, &RecordingUnit::ReleaseInstrument),
};
constexpr auto kRows = JoinRows(kSonorelUnitRows, kOwnRows);
constexpr SelectorRange kRanges[] = {kSonorelUnitRanges[0], {3}};
constexpr SelectorTable kTable{kRows, kSonorelUnitStandardSelectors, kRanges};

// Defined down here because kTable needs pointers to members of the finished class.
VYStatus RecordingUnit::ComponentEntryDispatch(ComponentParameters* p, SonorelUnitBase* self) {
    return DispatchUnit(kTable, p, self);
}

VYStatus RecordingEntry(ComponentParameters* params, void* storage) {
    return SonorelUnitEntry<RecordingUnit>(params, storage);
}

}  // namespace

// Registration runs once per process and its status is kept, so a failure is returned again by
// later calls and not retried.
VYStatus RegisterRecordingMusicUnit() {
    static const VYStatus status = [] {
        ComponentRegistration r{};
        r.description = {kSonorelUnitTypeMusicDevice, kRecordingMusicUnitSubType, kVistrelManufacturer, 0, 0};
        r.entry = RecordingEntry;
        r.name = "Recording Music Device";
        r.version = kHostAudioUnitVersion;
        VYStatus err = kErrNone;
        RegisterComponentWithEntry(r, &err);
        return err;
    }();
    return status;
}

// Registers the unit before the setting names it, then wipes whatever an earlier test left behind.
// Since the state is shared, a second scope opened inside the first would clear the first one's
// records.
RecordingMusicUnitScope::RecordingMusicUnitScope() {
    RegisterRecordingMusicUnit();
    VYSetDebugKey("music", "synthUnit", "tdls");
    std::lock_guard<std::mutex> guard(State().lock);
    State().lines.clear();
    State().renders.clear();
    State().published.reset();
    State().prepareStatus = kErrNone;
    State().signal = nullptr;
}

// Drops the signal, which may refer to objects of the test, and the bank. Recorded lines stay
// until the next scope starts.
RecordingMusicUnitScope::~RecordingMusicUnitScope() {
    VYRemoveDebugKey("music", "synthUnit");
    std::lock_guard<std::mutex> guard(State().lock);
    State().signal = nullptr;
    State().published.reset();
}

// Copying and clearing happen under one lock, so a line logged by another thread in between is
// neither lost nor returned twice.
std::vector<std::string> RecordingMusicUnitScope::Lines(bool clear) {
    std::lock_guard<std::mutex> guard(State().lock);
    std::vector<std::string> out = State().lines;
    if (clear) State().lines.clear();
    return out;
}

std::vector<std::string> RecordingMusicUnitScope::Renders(bool clear) {
    std::lock_guard<std::mutex> guard(State().lock);
    std::vector<std::string> out = State().renders;
    if (clear) State().renders.clear();
    return out;
}

// With clear set, all lines are dropped, also those that match no prefix.
std::vector<std::string> RecordingMusicUnitScope::LinesStarting(std::initializer_list<const char*> prefixes,
                                                                bool clear) {
    std::vector<std::string> out;
    for (const std::string& line : Lines(clear))
        for (const char* p : prefixes)
            if (line.rfind(p, 0) == 0) {
                // A line goes in once even when several prefixes fit, such as "prop" and "prop 2".
                out.push_back(line);
                break;
            }
    return out;
}

VYBankRef RecordingMusicUnitScope::Published() {
    std::lock_guard<std::mutex> guard(State().lock);
    return State().published;
}

// Holds for every later prepare call until it is changed or a new scope resets it.
void RecordingMusicUnitScope::SetPrepareStatus(VYStatus status) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().prepareStatus = status;
}

// A render already running keeps its own copy; the next one picks up the new signal.
void RecordingMusicUnitScope::SetSignal(std::function<float(int, double)> signal) {
    std::lock_guard<std::mutex> guard(State().lock);
    State().signal = std::move(signal);
}
