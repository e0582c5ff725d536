// Sound output through ALSA (see alsa_pcm.h).
#include "host/audio/alsa_pcm.h"

#include <alsa/asoundlib.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <mutex>

#include "host/core/processor.h"

namespace {

// ALSA reports what it could not do on standard error unless given a handler; the devices report
// it as statuses instead.
void QuietErrors(const char*, int, const char*, int, const char*, ...) {}

// The handler is one setting for the whole process, so it is installed a single time, even when
// several threads enter at once. The public functions that open a device call this before they
// touch ALSA.
void Quiet() {
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(QuietErrors); });
}

// The stream classes hold their handle as void* so that the header needs no ALSA type; this turns
// it back.
snd_pcm_t* Pcm(void* p) {
    return static_cast<snd_pcm_t*>(p);
}

// The seconds are widened to 64 bits before the multiplication. It reads the same clock that
// SetStream asks ALSA to stamp with, which is what lets Position and Stamp compare the two.
uint64_t MonotonicNanos() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

}  // namespace

namespace {

// ---- Configurations, hints ----------------------------------------------------------------

snd_pcm_format_t AlsaFormat(AlsaSampleFormat f) {
    // Float leaves the switch and takes the return below it, so the function has a result on every
    // path.
    switch (f) {
        case AlsaSampleFormat::kS16:
            return SND_PCM_FORMAT_S16_LE;
        case AlsaSampleFormat::kS24Packed:
            return SND_PCM_FORMAT_S24_3LE;
        case AlsaSampleFormat::kS32:
            return SND_PCM_FORMAT_S32_LE;
        case AlsaSampleFormat::kFloat:
            break;
    }
    return SND_PCM_FORMAT_FLOAT_LE;
}

// The rates a capture device is asked for when it is probed.
constexpr unsigned kCommonRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000};

// A configuration file loaded into a tree of its own; null (ALSA's own configuration) for an empty path.
struct ConfigTree {
    // Null here makes OpenPcm use ALSA's own configuration.
    snd_config_t* top = nullptr;
    // Covers the early returns of the functions that load a tree: whatever was not released is
    // deleted when the scope ends.
    ~ConfigTree() {
        if (top) snd_config_delete(top);
    }
    // An empty path succeeds with `top` still null. A failure after snd_config_top() leaves a
    // partly built tree in `top`, which the destructor deletes.
    int Load(const std::string& path) {
        if (path.empty()) return 0;
        int err = snd_config_top(&top);
        if (err < 0) return err;
        snd_input_t* in = nullptr;
        if ((err = snd_input_stdio_open(&in, path.c_str(), "r")) < 0) return err;
        err = snd_config_load(top, in);
        // The input is closed whether or not the file parsed; `err` still holds the outcome of the
        // load.
        snd_input_close(in);
        return err;
    }
    // Hands the tree to the caller. With `top` null the destructor does nothing, so the tree is
    // deleted once, by its new owner.
    snd_config_t* Release() {
        snd_config_t* t = top;
        top = nullptr;
        return t;
    }
};

// With a tree, the name is looked up in that tree instead of in ALSA's global configuration.
int OpenPcm(snd_pcm_t** pcm, const std::string& name, snd_pcm_stream_t stream, int mode, snd_config_t* config) {
    return config ? snd_pcm_open_lconf(pcm, name.c_str(), stream, mode, config)
                  : snd_pcm_open(pcm, name.c_str(), stream, mode);
}

// Non-blocking has two effects: a device in use gives an error instead of holding up the caller,
// and a read from an empty stream gives -EAGAIN, on which AlsaCapture::Read does its own timed
// wait.
int OpenCapture(snd_pcm_t** pcm, const std::string& name, snd_config_t* config) {
    return OpenPcm(pcm, name, SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK, config);
}

// Opens the device, asks what its parameter space allows and closes it again without configuring
// it. `*info` is written on success alone, so a caller's struct is untouched when this returns
// false.
bool ProbeCapture(snd_config_t* config, const std::string& name, AlsaCaptureInfo* info) {
    snd_pcm_t* pcm = nullptr;
    if (OpenCapture(&pcm, name, config) < 0) return false;
    snd_pcm_hw_params_t* hw = nullptr;
    // The space starts with everything the device can do and is then narrowed by the same two
    // limits SetStream sets, no resampling and interleaved access. The ranges read below therefore
    // describe what a stream can really be opened with.
    bool ok = snd_pcm_hw_params_malloc(&hw) == 0 && snd_pcm_hw_params_any(pcm, hw) >= 0 &&
              snd_pcm_hw_params_set_rate_resample(pcm, hw, 0) >= 0 &&
              snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0;
    AlsaCaptureInfo d;
    d.name = name;
    d.description = name;
    if (ok) {
        int dir = 0;
        unsigned minRate = 0, maxRate = 0;
        ok = snd_pcm_hw_params_get_rate_min(hw, &minRate, &dir) == 0 &&
             snd_pcm_hw_params_get_rate_max(hw, &maxRate, &dir) == 0 &&
             snd_pcm_hw_params_get_channels_min(hw, &d.minChannels) == 0 &&
             snd_pcm_hw_params_get_channels_max(hw, &d.maxChannels) == 0 &&
             snd_pcm_hw_params_get_period_size_min(hw, &d.minPeriod, &dir) == 0 &&
             snd_pcm_hw_params_get_period_size_max(hw, &d.maxPeriod, &dir) == 0 && minRate > 0 && d.minChannels > 0;
        // A test leaves the space as it was, so each format is judged by itself. The formats are
        // pushed in the order of kAlsaSampleFormats, on which the choice of the preferred one
        // below depends.
        for (AlsaSampleFormat f : kAlsaSampleFormats)
            if (ok && snd_pcm_hw_params_test_format(pcm, hw, AlsaFormat(f)) == 0) d.formats.push_back(f);
        for (unsigned r : kCommonRates)
            if (ok && snd_pcm_hw_params_test_rate(pcm, hw, r, 0) == 0) d.rates.push_back(r);
        // A device that runs at 192000 Hz alone matches none of the common rates and gets the list
        // {192000}. This also keeps `rates` from being empty, which rates.front() below needs.
        if (ok && d.rates.empty()) d.rates.push_back(minRate);
        ok = ok && !d.formats.empty();
    }
    // `hw` is still null if its allocation failed. Both releases come before the test of `ok`, so
    // a failed probe frees as much as a good one.
    if (hw) snd_pcm_hw_params_free(hw);
    snd_pcm_close(pcm);
    if (!ok) return false;
    // The first match stays, because a non-zero preferredRate stops the later one: a device with
    // both rates gets 48000.
    for (unsigned r : {48000u, 44100u})
        if (!d.preferredRate && std::find(d.rates.begin(), d.rates.end(), r) != d.rates.end()) d.preferredRate = r;
    if (!d.preferredRate) d.preferredRate = d.rates.front();
    // Two channels, moved into the device's range: 1 to 1 gives 1, 4 to 8 gives 4, 1 to 8 gives 2.
    d.preferredChannels = std::clamp(2u, d.minChannels, d.maxChannels);
    // The last entry is the widest because of the order they were added in; the list is known not
    // to be empty here.
    d.preferredFormat = d.formats.back();
    *info = d;
    return true;
}

// A hint's description may run over two lines: one is enough.
std::string OneLine(const char* text) {
    // "Card\nFront" becomes "Card Front". `text` must not be null; the callers test it first.
    std::string s = text;
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

// The PCMs a configuration file defines with a hint that does not keep them to the other direction ("Output"
// or "Input"), with the hint's description ("" when it has none).
std::vector<std::pair<std::string, std::string>> FileHints(snd_config_t* top, const char* other) {
    std::vector<std::pair<std::string, std::string>> out;
    snd_config_t* pcms = nullptr;
    // A file without a "pcm" section is no error: it gives an empty list.
    if (snd_config_search(top, "pcm", &pcms) < 0 || snd_config_get_type(pcms) != SND_CONFIG_TYPE_COMPOUND)
        return out;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, pcms) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        snd_config_t* hint = nullptr;
        // Definitions without a "hint" entry are left out, which lets a file keep helper PCMs off
        // the list.
        if (snd_config_get_id(n, &id) < 0 || !id || snd_config_search(n, "hint", &hint) < 0) continue;
        snd_config_t* field = nullptr;
        const char* text = nullptr;
        // Only a definition marked for the other direction is dropped. With `other` as "Input",
        // one marked "Output" stays, and so does one without an "ioid", which serves both
        // directions.
        if (snd_config_search(hint, "ioid", &field) == 0 && snd_config_get_string(field, &text) == 0 && text &&
            std::strcmp(text, other) == 0)
            continue;
        std::string description;
        if (snd_config_search(hint, "description", &field) == 0 && snd_config_get_string(field, &text) == 0 && text)
            description = OneLine(text);
        // The strings ALSA returned belong to the tree; the pair holds copies, so the list does
        // not depend on the tree's lifetime.
        out.emplace_back(id, description);
    }
    return out;
}

// ALSA's name hints with a capture side.
std::vector<std::pair<std::string, std::string>> SystemHints() {
    std::vector<std::pair<std::string, std::string>> out;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0) return out;
    // The array ends with a null pointer.
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        // ALSA gives no IOID for a PCM that works in both directions, so null counts as a capture
        // side below.
        char* io = snd_device_name_get_hint(*h, "IOID");
        if (name && (io == nullptr || std::strcmp(io, "Input") == 0))
            out.emplace_back(name, desc ? OneLine(desc) : std::string());
        // Each hint string is allocated for the caller. Any of the three may be null, which free()
        // accepts.
        free(name);
        free(desc);
        free(io);
    }
    snd_device_name_free_hint(hints);
    return out;
}

}  // namespace

namespace {

// The stream's hardware side, interleaved at the rate asked for exactly (the device is not to convert
// behind the clock's back), its sample format set by `setFormat(hw)`, then its channels and period geometry
// (at least two periods), then its software side: started once `startAt` frames are in (0: a whole
// buffer), woken a period at a time, time stamps on the monotonic clock. The period and buffer sizes the
// device settled on come back; a negative ALSA error otherwise.
template <class SetFormat>
int SetStream(snd_pcm_t* pcm, SetFormat&& setFormat, unsigned channels, unsigned rate, unsigned long periodFrames,
              unsigned periods, snd_pcm_uframes_t startAt, snd_pcm_uframes_t* periodOut, snd_pcm_uframes_t* bufferOut) {
    // Frees both parameter sets on each of the many early returns. Both start null, so a failure
    // of the second allocation still releases the first.
    struct Params {
        snd_pcm_hw_params_t* hw = nullptr;
        snd_pcm_sw_params_t* sw = nullptr;
        ~Params() {
            if (hw) snd_pcm_hw_params_free(hw);
            if (sw) snd_pcm_sw_params_free(sw);
        }
    } params;
    int err = 0;
    if ((err = snd_pcm_hw_params_malloc(&params.hw)) < 0 || (err = snd_pcm_sw_params_malloc(&params.sw)) < 0) return err;
    snd_pcm_hw_params_t* hw = params.hw;
    snd_pcm_sw_params_t* sw = params.sw;
    // Each call below narrows what the ones after it can choose from, so the exact demands
    // (access, format, channels, rate) come before the period sizes, which may give way to fit
    // them.
    if ((err = snd_pcm_hw_params_any(pcm, hw)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_rate_resample(pcm, hw, 0)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) return err;
    if ((err = setFormat(hw)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_channels(pcm, hw, channels)) < 0) return err;
    // Direction 0 asks for this very rate: a device without it fails here instead of settling on a
    // neighbour.
    if ((err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0)) < 0) return err;
    // `period` goes in as the wish and comes back as the nearest size the device offers.
    snd_pcm_uframes_t period = periodFrames;
    int dir = 0;
    if ((err = snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, &dir)) < 0) return err;
    // With a single period there would be no part of the ring to fill while the device works
    // through the other.
    unsigned count = std::max(2u, periods);
    dir = 0;
    if ((err = snd_pcm_hw_params_set_periods_near(pcm, hw, &count, &dir)) < 0) return err;
    // Installs the chosen setup; on success ALSA also leaves the stream prepared.
    if ((err = snd_pcm_hw_params(pcm, hw)) < 0) return err;
    snd_pcm_uframes_t buffer = 0;
    // Read back from the installed setup, since the "near" calls may have moved the sizes: a wish
    // for 480 frames can end as 512. Callers size their buffers by these values, not by what they
    // asked for.
    snd_pcm_hw_params_get_period_size(hw, &period, &dir);
    snd_pcm_hw_params_get_buffer_size(hw, &buffer);
    // A period of 0 would give AlsaPcm::Write chunks of no frames, and its loop would not advance.
    if (period == 0 || buffer < period) return -EINVAL;
    // The software side starts from the current values, so what is not set here keeps its default.
    // Playback passes `startAt` 0 and starts by itself on a full ring; capture passes 1 and starts
    // with the first read. The avail_min of one period is what makes snd_pcm_wait() sleep until a
    // whole period can move.
    if ((err = snd_pcm_sw_params_current(pcm, sw)) < 0 ||
        (err = snd_pcm_sw_params_set_start_threshold(pcm, sw, startAt ? startAt : buffer)) < 0 ||
        (err = snd_pcm_sw_params_set_avail_min(pcm, sw, period)) < 0 ||
        (err = snd_pcm_sw_params_set_tstamp_mode(pcm, sw, SND_PCM_TSTAMP_ENABLE)) < 0)
        return err;
    // The result is ignored on purpose. Position and Stamp check each time stamp against the
    // monotonic clock, so one that does not fit is replaced there.
    snd_pcm_sw_params_set_tstamp_type(pcm, sw, SND_PCM_TSTAMP_TYPE_MONOTONIC);  // older kernels: the default
    if ((err = snd_pcm_sw_params(pcm, sw)) < 0) return err;
    *periodOut = period;
    *bufferOut = buffer;
    return 0;
}

// The playback counterpart of ProbeCapture: opens, reads the ranges, closes. Non-blocking, so that
// a device in use fails at once and does not stall a listing.
bool ProbePlayback(snd_config_t* config, const std::string& name, AlsaDeviceInfo* info) {
    snd_pcm_t* pcm = nullptr;
    if (OpenPcm(&pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK, config) < 0) return false;
    snd_pcm_hw_params_t* hw = nullptr;
    bool ok = snd_pcm_hw_params_malloc(&hw) == 0 && snd_pcm_hw_params_any(pcm, hw) >= 0;
    if (ok) {
        // Filled in a local and copied out after every query has succeeded, so a failed probe
        // leaves the caller's struct alone. A fresh one also starts with preferredRate 0, which
        // the choice of rate below relies on.
        AlsaDeviceInfo d;
        d.name = name;
        d.description = name;
        int dir = 0;
        ok = snd_pcm_hw_params_get_rate_min(hw, &d.minRate, &dir) == 0 &&
             snd_pcm_hw_params_get_rate_max(hw, &d.maxRate, &dir) == 0 &&
             snd_pcm_hw_params_get_channels_min(hw, &d.minChannels) == 0 &&
             snd_pcm_hw_params_get_channels_max(hw, &d.maxChannels) == 0 &&
             snd_pcm_hw_params_get_period_size_min(hw, &d.minPeriod, &dir) == 0 &&
             snd_pcm_hw_params_get_period_size_max(hw, &d.maxPeriod, &dir) == 0 &&
             snd_pcm_hw_params_get_buffer_size_min(hw, &d.minBuffer) == 0 &&
             snd_pcm_hw_params_get_buffer_size_max(hw, &d.maxBuffer) == 0 && d.minRate > 0 &&
             d.minChannels > 0;
        if (ok) {
            for (unsigned r : {48000u, 44100u})
                if (!d.preferredRate && snd_pcm_hw_params_test_rate(pcm, hw, r, 0) == 0) d.preferredRate = r;
            // Reached when neither rate is taken: a range of 8000 to 32000 gives 32000, one of
            // 96000 to 192000 gives 96000.
            if (!d.preferredRate) d.preferredRate = std::clamp(48000u, d.minRate, d.maxRate);
            d.preferredChannels = std::clamp(2u, d.minChannels, d.maxChannels);
            *info = d;
        }
    }
    if (hw) snd_pcm_hw_params_free(hw);
    snd_pcm_close(pcm);
    return ok;
}

}  // namespace

// The tree has to outlive the probe, which opens and closes the device inside this scope; the
// destructor of `config` deletes it afterwards.
bool AlsaProbeDevice(const std::string& name, AlsaDeviceInfo* info, const std::string& configPath) {
    Quiet();
    ConfigTree config;
    if (config.Load(configPath) < 0) return false;
    return ProbePlayback(config.top, name, info);
}

std::vector<AlsaDeviceInfo> AlsaListDevices(const std::string& configPath) {
    Quiet();
    std::vector<AlsaDeviceInfo> out;
    // Shared by all probes below. A successful one overwrites the whole struct, so nothing carries
    // over from the device before.
    AlsaDeviceInfo info;
    if (!configPath.empty()) {
        // A file's hinted definitions with a playback side, "default" first when it is one of them.
        ConfigTree config;
        // A file that does not load gives the same empty list as one with no usable devices.
        if (config.Load(configPath) < 0) return out;
        auto hints = FileHints(config.top, "Input");
        // Moves "default" to the front and keeps the others in the order of the file.
        std::stable_partition(hints.begin(), hints.end(), [](const auto& h) { return h.first == "default"; });
        for (const auto& [name, description] : hints) {
            if (!ProbePlayback(config.top, name, &info)) continue;
            // Without a hint description the name stays, as set by the probe.
            if (!description.empty()) info.description = description;
            out.push_back(info);
        }
        return out;
    }
    // Probed by name before the hints are read, which puts it first and finds it even when no hint
    // mentions it.
    if (AlsaProbeDevice("default", &info)) out.push_back(info);
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0) return out;
    for (void** h = hints; *h; ++h) {
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* io = snd_device_name_get_hint(*h, "IOID");
        // As in SystemHints, a missing IOID means both directions.
        const bool output = io == nullptr || std::strcmp(io, "Output") == 0;
        if (name && output) {
            auto same = [&](const AlsaDeviceInfo& d) { return d.name == name; };
            // A hint's description may run over two lines: one line is enough.
            std::string text = desc ? desc : name;
            std::replace(text.begin(), text.end(), '\n', ' ');
            // A name already in the list is not opened again; its description alone is replaced.
            // This also folds hints that repeat a name into one entry.
            auto listed = std::find_if(out.begin(), out.end(), same);
            if (listed != out.end()) {
                listed->description = text;  // "default", opened first, has a hint of its own
            } else if (AlsaProbeDevice(name, &info)) {
                info.description = text;
                out.push_back(info);
            }
        }
        free(name);
        free(desc);
        free(io);
    }
    snd_device_name_free_hint(hints);
    return out;
}

// The stream is closed before the tree it was opened from is deleted. Either may be null, after an
// open that failed or without a configuration file.
AlsaPcm::~AlsaPcm() {
    if (pcm_) snd_pcm_close(Pcm(pcm_));
    if (config_) snd_config_delete(static_cast<snd_config_t*>(config_));
}

std::unique_ptr<AlsaPcm> AlsaPcm::Open(const std::string& name, unsigned rate, unsigned channels,
                                       unsigned long periodFrames, unsigned periods, int* error,
                                       const std::string& configPath) {
    Quiet();
    std::unique_ptr<AlsaPcm> p(new AlsaPcm);
    ConfigTree config;
    int err = config.Load(configPath);
    snd_pcm_t* pcm = nullptr;
    // Mode 0 is blocking: Write relies on snd_pcm_writei() waiting for room in the ring.
    if (err >= 0) err = OpenPcm(&pcm, name, SND_PCM_STREAM_PLAYBACK, 0, config.top);
    // At this point the tree still belongs to `config`, which deletes it on return.
    if (err < 0) {
        *error = err;
        return nullptr;
    }
    // From here the object owns both the handle and the tree, so the failure return below closes
    // and deletes them through its destructor.
    p->pcm_ = pcm;
    p->config_ = config.Release();
    AlsaPcm* q = p.get();
    // Tries float, then 32-bit, then 16-bit integers, and notes the choice in sampleBytes_ and
    // intSamples_ for Write. These ALSA formats are in the host's byte order, so Write can copy
    // its values as they are.
    auto format = [pcm, q](snd_pcm_hw_params_t* hw) {
        if (snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_FLOAT) == 0) {
            q->sampleBytes_ = 4;
            return 0;
        }
        if (snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S32) == 0) {
            q->sampleBytes_ = 4;
            q->intSamples_ = true;
            return 0;
        }
        // The last choice: the members are set before the answer is known, because a refusal makes
        // SetStream fail and the object is discarded.
        q->sampleBytes_ = 2;
        q->intSamples_ = true;
        return snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S16);
    };
    snd_pcm_uframes_t period = 0, buffer = 0;
    // Started by Start() once filled (or when the ring is full).
    if ((err = SetStream(pcm, format, channels, rate, periodFrames, periods, 0, &period, &buffer)) < 0) {
        *error = err;
        return nullptr;
    }
    p->rate_ = rate;
    p->channels_ = channels;
    p->period_ = period;
    p->buffer_ = buffer;
    // Room for one period as the device granted it: 480 frames of 2 channels at 2 bytes are 1920
    // bytes. Write keeps its chunks within this. Float streams need no buffer.
    if (p->intSamples_) p->converted_.resize(static_cast<size_t>(period) * channels * p->sampleBytes_);
    return p;
}

// Maps an ALSA result to a Result. A suspend counts as an underrun, since Recover() handles both
// and tells them apart by the stream's state. lastError_ changes only for kFailed.
AlsaPcm::Result AlsaPcm::Check(long err) {
    if (err >= 0) return Result::kOK;
    if (err == -EPIPE || err == -ESTRPIPE) return Result::kUnderrun;
    lastError_ = snd_strerror(static_cast<int>(err));
    return Result::kFailed;
}

AlsaPcm::Result AlsaPcm::Wait(int timeoutMs, bool* ready) {
    *ready = false;
    // 0 is a timeout: the result is then kOK with `*ready` false.
    const int r = snd_pcm_wait(Pcm(pcm_), timeoutMs);
    if (r < 0) return Check(r);
    // The wait can return without an error although the ring has run dry, so the state is asked
    // before `*ready` is set.
    if (snd_pcm_state(Pcm(pcm_)) == SND_PCM_STATE_XRUN) return Result::kUnderrun;
    *ready = r > 0;
    return Result::kOK;
}

AlsaPcm::Result AlsaPcm::Position(AlsaPosition* out) {
    snd_pcm_status_t* status = nullptr;
    // Allocated on this function's stack: it needs no free and must not be kept beyond the return.
    snd_pcm_status_alloca(&status);
    if (const int err = snd_pcm_status(Pcm(pcm_), status); err < 0) return Check(err);
    // Taken after the status, so a stamp from the same clock cannot lie ahead of it.
    const uint64_t now = MonotonicNanos();
    const snd_pcm_state_t state = snd_pcm_status_get_state(status);
    // The status call succeeds in these states too, so they are caught here, before `*out` is
    // written.
    if (state == SND_PCM_STATE_XRUN || state == SND_PCM_STATE_SUSPENDED) return Result::kUnderrun;
    out->avail = static_cast<long>(snd_pcm_status_get_avail(status));
    out->delay = static_cast<long>(snd_pcm_status_get_delay(status));
    snd_htimestamp_t ts{};
    snd_pcm_status_get_htstamp(status, &ts);
    // The stamp is used when it is at most a second old: 0.3 s ago is kept, 2 s ago gives way to
    // `now`. Testing stamp <= now first matters because the unsigned subtraction would wrap for a
    // later stamp.
    const uint64_t stamp = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    // A plugin that keeps no time stamp of its position gives 0 (or a time from another clock): the position
    // is then the one of this moment.
    out->hostNanos = stamp != 0 && stamp <= now && now - stamp < 1000000000u ? stamp : now;
    return Result::kOK;
}

AlsaPcm::Result AlsaPcm::Write(const float* interleaved, unsigned long frames, unsigned long* written) {
    *written = 0;
    // `*written` counts the frames ALSA has accepted. After a short write the next pass begins at
    // the first frame not taken, converting it again where needed.
    while (*written < frames) {
        // At most one period, the size converted_ was given in Open.
        const unsigned long chunk = std::min(frames - *written, period_);
        const float* src = interleaved + *written * channels_;
        const void* data = src;
        if (intSamples_) {
            const size_t n = static_cast<size_t>(chunk) * channels_;
            for (size_t i = 0; i < n; ++i) {
                // Clamped first, because a sample beyond full scale would not fit the integer. The
                // conversion runs in double, which holds 2147483647 exactly; float would round it
                // up to 2147483648 and overflow.
                const double v = std::clamp(static_cast<double>(src[i]), -1.0, 1.0);
                if (sampleBytes_ == 2) {
                    // Full scale is not symmetric: -1.0 gives -32768, while 1.0 would give 32768
                    // and is held at 32767. 0.5 gives 16384.
                    const auto s = static_cast<int16_t>(std::lrint(std::min(v * 32768.0, 32767.0)));
                    // converted_ is a byte buffer, so the value is copied in rather than stored
                    // through a cast pointer.
                    std::memcpy(&converted_[i * 2], &s, 2);
                } else {
                    const auto s = static_cast<int32_t>(std::llrint(std::min(v * 2147483648.0, 2147483647.0)));
                    std::memcpy(&converted_[i * 4], &s, 4);
                }
            }
            data = converted_.data();
        }
        const snd_pcm_sframes_t r = snd_pcm_writei(Pcm(pcm_), data, chunk);
        if (r < 0) {
            // Nothing was taken, so the same chunk is tried again.
            if (r == -EAGAIN || r == -EINTR) continue;
            // `*written` keeps the frames accepted before the error, so the caller knows where to
            // go on.
            return Check(r);
        }
        *written += static_cast<unsigned long>(r);
    }
    return Result::kOK;
}

AlsaPcm::Result AlsaPcm::Start() {
    // Starting a running stream would be an error. Any state but prepared gives kOK here; one that
    // has run dry shows up in the next Wait or Position.
    if (snd_pcm_state(Pcm(pcm_)) != SND_PCM_STATE_PREPARED) return Result::kOK;  // started when it filled
    return Check(snd_pcm_start(Pcm(pcm_)));
}

// snd_pcm_recover() takes the error that was met, not a state, so the error is rebuilt from the
// state: a suspended stream is resumed, any other is prepared again. The 1 keeps it from printing.
bool AlsaPcm::Recover() {
    const snd_pcm_state_t state = snd_pcm_state(Pcm(pcm_));
    const int err = state == SND_PCM_STATE_SUSPENDED ? -ESTRPIPE : -EPIPE;
    if (snd_pcm_recover(Pcm(pcm_), err, 1) == 0) return true;
    // A second try for when the recovery did not succeed.
    return snd_pcm_prepare(Pcm(pcm_)) == 0;
}

void AlsaPcm::Drop() {
    // Leaves the stream stopped and not prepared: it has to be prepared again, as Recover() does,
    // before more is written.
    snd_pcm_drop(Pcm(pcm_));
}

// Resampling is switched off before the test, as in SetStream; otherwise a converting plugin would
// accept rates the device itself does not run at. The test is for the exact rate and configures
// nothing.
bool AlsaDeviceAcceptsRate(const std::string& name, unsigned rate, const std::string& configPath) {
    Quiet();
    ConfigTree config;
    snd_pcm_t* pcm = nullptr;
    if (config.Load(configPath) < 0 ||
        OpenPcm(&pcm, name, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK, config.top) < 0)
        return false;
    snd_pcm_hw_params_t* hw = nullptr;
    const bool ok = snd_pcm_hw_params_malloc(&hw) == 0 && snd_pcm_hw_params_any(pcm, hw) >= 0 &&
                    snd_pcm_hw_params_set_rate_resample(pcm, hw, 0) >= 0 &&
                    snd_pcm_hw_params_test_rate(pcm, hw, rate, 0) == 0;
    if (hw) snd_pcm_hw_params_free(hw);
    snd_pcm_close(pcm);
    return ok;
}

// ---- Capture -------------------------------------------------------------------------------

unsigned AlsaSampleBytes(AlsaSampleFormat format) {
    // Packed 24-bit takes 3 bytes, without padding to 4; the default covers 32-bit integers and
    // float.
    switch (format) {
        case AlsaSampleFormat::kS16:
            return 2;
        case AlsaSampleFormat::kS24Packed:
            return 3;
        default:
            return 4;
    }
}

namespace {

#if defined(__x86_64__)
// 16-bit samples sixteen at a time: widened to 32 bits, converted (exactly) and scaled by the same power of
// two, so the result is the plain loop's bit for bit.
__attribute__((target("avx2"))) size_t S16ToFloatAVX2(const unsigned char* in, size_t count, float* out) {
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    size_t i = 0;
    // 40 samples give two rounds: 32 are done and 8 are left.
    for (; i + 16 <= count; i += 16) {
        // The widening keeps the sign, and the loads accept any alignment. `in` counts bytes:
        // sample i is at 2 * i, and the second eight begin 16 bytes further on.
        const __m256i a = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i)));
        const __m256i b = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * i + 16)));
        _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_cvtepi32_ps(a), scale));
        _mm256_storeu_ps(out + i + 8, _mm256_mul_ps(_mm256_cvtepi32_ps(b), scale));
    }
    return i;
}
#endif

}  // namespace

void AlsaSamplesToFloat(AlsaSampleFormat format, const unsigned char* in, size_t count, float* out) {
#if defined(__x86_64__)
    // The processor is asked once, on the first call, and the answer is kept.
    static const bool avx2 = (VYProcessorFeatures() & kVYProcessorAVX2) != 0;
    if (format == AlsaSampleFormat::kS16 && avx2) {
        // The pointers move past what is done, `in` by bytes and `out` by samples, and the code
        // below converts the remaining 0 to 15 samples as if they were the whole input.
        const size_t done = S16ToFloatAVX2(in, count, out);
        in += 2 * done;
        out += done;
        count -= done;
    }
#endif
    // Packed 24-bit has no native type and goes on to the switch even here; on a big-endian host
    // every format does.
    if constexpr (std::endian::native == std::endian::little) {
        // The samples are in the host's order: read as they are, a block at a time (the loops vectorise).
        if (format == AlsaSampleFormat::kFloat) {
            std::memcpy(out, in, count * 4);
            return;
        }
        if (format == AlsaSampleFormat::kS16 || format == AlsaSampleFormat::kS32) {
            constexpr size_t kBlock = 256;
            // 600 samples are taken as 256, 256 and 88.
            for (size_t done = 0; done < count; done += kBlock) {
                const size_t n = std::min(kBlock, count - done);
                if (format == AlsaSampleFormat::kS16) {
                    int16_t v[kBlock];
                    // Copied into an aligned array, since `in` is plain bytes and may start at any
                    // address.
                    std::memcpy(v, in + 2 * done, n * 2);
                    // -32768 gives exactly -1.0 and 32767 gives just under 1.0.
                    for (size_t i = 0; i < n; ++i) out[done + i] = static_cast<float>(v[i]) * (1.0f / 32768.0f);
                } else {
                    int32_t v[kBlock];
                    std::memcpy(v, in + 4 * done, n * 4);
                    // Float keeps 24 significant bits, so large values are rounded: 2147483647
                    // becomes exactly 1.0.
                    for (size_t i = 0; i < n; ++i) out[done + i] = static_cast<float>(v[i]) * (1.0f / 2147483648.0f);
                }
            }
            return;
        }
    }
    switch (format) {
        case AlsaSampleFormat::kS16:
            for (size_t i = 0; i < count; ++i)
                out[i] = static_cast<float>(static_cast<int16_t>(in[2 * i] | in[2 * i + 1] << 8)) * (1.0f / 32768.0f);
            return;
        case AlsaSampleFormat::kS24Packed:
            for (size_t i = 0; i < count; ++i) {
                // The lowest byte comes first. Bytes 00 00 80 become 0x80000000 after the shift up
                // and -8388608 after the shift back, which gives -1.0; FF FF FF gives -1.
                const unsigned char* p = in + 3 * i;
                // The top byte shifted into place and back keeps the sign.
                const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) << 8) >> 8;
                // Every 24-bit value fits a float exactly, so nothing is rounded.
                out[i] = static_cast<float>(v) * (1.0f / 8388608.0f);
            }
            return;
        case AlsaSampleFormat::kS32:
            for (size_t i = 0; i < count; ++i) {
                const unsigned char* p = in + 4 * i;
                // Each byte is widened to unsigned before its shift; as an int, a top byte of 0x80
                // or more would be shifted into the sign bit.
                const auto v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                                    static_cast<uint32_t>(p[2]) << 16 |
                                                    static_cast<uint32_t>(p[3]) << 24);
                out[i] = static_cast<float>(v) * (1.0f / 2147483648.0f);
            }
            return;
        case AlsaSampleFormat::kFloat:
            for (size_t i = 0; i < count; ++i) {
                // Only the byte order is settled here: the bits are put together and copied into
                // the float unchanged.
                const uint32_t bits = static_cast<uint32_t>(in[4 * i]) | static_cast<uint32_t>(in[4 * i + 1]) << 8 |
                                      static_cast<uint32_t>(in[4 * i + 2]) << 16 |
                                      static_cast<uint32_t>(in[4 * i + 3]) << 24;
                std::memcpy(&out[i], &bits, 4);
            }
            return;
    }
}

bool AlsaProbeCaptureDevice(const std::string& configPath, const std::string& name, AlsaCaptureInfo* info) {
    Quiet();
    ConfigTree config;
    if (config.Load(configPath) < 0) return false;
    return ProbeCapture(config.top, name, info);
}

bool AlsaListCaptureDevices(const std::string& configPath, const std::vector<std::string>& names,
                            std::vector<AlsaCaptureInfo>* out, int* error) {
    Quiet();
    // Cleared before anything can fail, so no old entries remain when false is returned.
    out->clear();
    ConfigTree config;
    if (const int err = config.Load(configPath); err < 0) {
        *error = err;
        return false;
    }
    // The same null test decides both where the hints come from and, inside ProbeCapture, where
    // the names are looked up, so the two agree.
    std::vector<std::pair<std::string, std::string>> hints = config.top ? FileHints(config.top, "Output") : SystemHints();
    std::vector<std::pair<std::string, std::string>> wanted;
    if (names.empty()) {
        wanted = hints;
    } else {
        // Names asked for are kept in the caller's order, also those without a hint; their empty
        // description leaves the name as the description.
        for (const std::string& n : names) {
            std::string description;
            for (const auto& [hinted, text] : hints)
                if (hinted == n) description = text;
            wanted.emplace_back(n, description);
        }
    }
    for (const auto& entry : wanted) {
        const std::string& name = entry.first;
        const std::string& description = entry.second;
        // A name already listed is skipped before the device is opened a second time.
        if (std::any_of(out->begin(), out->end(), [&](const AlsaCaptureInfo& d) { return d.name == name; })) continue;
        AlsaCaptureInfo info;
        // A device that does not open is left out without an error, so true can come with an empty
        // list.
        if (!ProbeCapture(config.top, name, &info)) continue;
        if (!description.empty()) info.description = description;
        out->push_back(std::move(info));
    }
    return true;
}

// The same order as for playback: the stream first, then the tree it came from.
AlsaCapture::~AlsaCapture() {
    if (pcm_) snd_pcm_close(Pcm(pcm_));
    if (config_) snd_config_delete(static_cast<snd_config_t*>(config_));
}

std::unique_ptr<AlsaCapture> AlsaCapture::Open(const std::string& configPath, const std::string& name, unsigned rate,
                                               unsigned channels, AlsaSampleFormat format, unsigned long periodFrames,
                                               unsigned periods, int* error) {
    Quiet();
    std::unique_ptr<AlsaCapture> p(new AlsaCapture);
    ConfigTree config;
    int err = config.Load(configPath);
    if (err < 0) {
        *error = err;
        return nullptr;
    }
    snd_pcm_t* pcm = nullptr;
    if ((err = OpenCapture(&pcm, name, config.top)) < 0) {
        *error = err;
        return nullptr;
    }
    // The object takes over the handle and the tree here, so the later failure return releases
    // both through its destructor.
    p->pcm_ = pcm;
    p->config_ = config.Release();
    // Only the format asked for is tried, with no fallback as in playback, since Read decodes by
    // format_.
    auto sampleFormat = [pcm, format](snd_pcm_hw_params_t* hw) {
        return snd_pcm_hw_params_set_format(pcm, hw, AlsaFormat(format));
    };
    snd_pcm_uframes_t period = 0, buffer = 0;
    // Started by the first read.
    if ((err = SetStream(pcm, sampleFormat, channels, rate, periodFrames, periods, 1, &period, &buffer)) < 0 ||
        (err = snd_pcm_prepare(pcm)) < 0) {
        *error = err;
        return nullptr;
    }
    p->rate_ = rate;
    p->channels_ = channels;
    p->format_ = format;
    p->period_ = period;
    // The granted size, not the one asked for, sizes raw_ below: 1920 frames of 2 channels in
    // packed 24-bit need 11520 bytes.
    p->buffer_ = buffer;
    // One read may take the whole ring (what a stream that was not read for a while holds).
    p->raw_.resize(static_cast<size_t>(buffer) * channels * AlsaSampleBytes(format));
    return p;
}

// Unlike playback, an overrun and a suspend stay apart, because Recover() is told by this result
// which of them to handle.
AlsaCapture::Result AlsaCapture::Check(long err) {
    if (err >= 0) return Result::kOK;
    if (err == -EPIPE) return Result::kOverrun;
    if (err == -ESTRPIPE) return Result::kSuspended;
    lastError_ = snd_strerror(static_cast<int>(err));
    return Result::kFailed;
}

AlsaCapture::Result AlsaCapture::Read(float* interleaved, unsigned long frames, int timeoutMs, unsigned long* got) {
    *got = 0;
    const size_t frameBytes = static_cast<size_t>(channels_) * AlsaSampleBytes(format_);
    // Read through the raw buffer a ring at most at a time: ALSA never writes more than asked into it.
    const unsigned long ask = std::min<unsigned long>(frames, raw_.size() / frameBytes);
    // Reached for `frames` 0. Otherwise the request is cut to the ring: 4096 frames asked of a
    // ring of 1920 become 1920.
    if (ask == 0) return Result::kOK;
    // On a prepared stream this call also starts the capture, which is why the read comes before
    // the wait: a stream not yet started would have nothing to wait for.
    snd_pcm_sframes_t r = snd_pcm_readi(Pcm(pcm_), raw_.data(), ask);
    if (r == -EAGAIN) {
        // After a timeout the second read gives -EAGAIN again, which ends below as kOK with `*got`
        // 0.
        const int w = snd_pcm_wait(Pcm(pcm_), timeoutMs);
        if (w < 0) return Check(w);
        r = snd_pcm_readi(Pcm(pcm_), raw_.data(), ask);
    }
    // No frames yet, or a signal came in between: no error, and the caller simply asks again.
    if (r == -EAGAIN || r == -EINTR) return Result::kOK;
    if (r < 0) return Check(r);
    const auto n = std::min<unsigned long>(static_cast<unsigned long>(r), ask);
    // Counted in samples, not frames, so `interleaved` needs room for `frames` times the channel
    // count.
    AlsaSamplesToFloat(format_, raw_.data(), static_cast<size_t>(n) * channels_, interleaved);
    *got = n;
    return Result::kOK;
}

AlsaCapture::Result AlsaCapture::Stamp(AlsaCaptureStamp* out) {
    snd_pcm_status_t* status = nullptr;
    snd_pcm_status_alloca(&status);
    if (const int err = snd_pcm_status(Pcm(pcm_), status); err < 0) return Check(err);
    // Read after the status, for the same reason as in AlsaPcm::Position.
    const uint64_t now = MonotonicNanos();
    const snd_pcm_state_t state = snd_pcm_status_get_state(status);
    if (state == SND_PCM_STATE_XRUN) return Result::kOverrun;
    if (state == SND_PCM_STATE_SUSPENDED) return Result::kSuspended;
    // A negative delay is reported as 0, so the count of waiting frames is not below zero.
    out->delay = std::max<long>(0, static_cast<long>(snd_pcm_status_get_delay(status)));
    snd_htimestamp_t ts{};
    snd_pcm_status_get_htstamp(status, &ts);
    // Held to the same one-second window as the playback position.
    const uint64_t stamp = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
    // A plugin that keeps no time stamp gives 0 (or a time of another clock): the moment of the question then.
    out->hostNanos = stamp != 0 && stamp <= now && now - stamp < 1000000000u ? stamp : now;
    return Result::kOK;
}

// A suspend is first resumed; an overrun, or a resume that does not work out, goes straight to the
// prepare at the end.
bool AlsaCapture::Recover(Result what) {
    snd_pcm_t* pcm = Pcm(pcm_);
    if (what == Result::kSuspended) {
        // A suspended device wakes in its own time: asked again for at most a second.
        for (int i = 0; i < 100; ++i) {
            const int err = snd_pcm_resume(pcm);
            // Resumed, unless the device stays where it was (some plugins only say yes).
            if (err == 0 && snd_pcm_state(pcm) != SND_PCM_STATE_SUSPENDED) return true;
            // -EAGAIN means the device is still waking. Any other answer, such as a driver that
            // cannot resume, will not change by asking again.
            if (err != -EAGAIN) break;
            // 10 ms, up to 100 times.
            timespec t{0, 10000000};
            nanosleep(&t, nullptr);
        }
    }
    // Leaves the stream prepared with its setup kept; frames still in the ring are given up.
    return snd_pcm_prepare(pcm) == 0;
}
