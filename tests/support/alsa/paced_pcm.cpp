// An ALSA playback plugin for the tests: a sound card without hardware. It takes 32-bit float or 16-bit
// frames and plays them at its rate by the monotonic clock, so what is written to it is consumed in real
// time, as a card does, while ALSA's null plugin takes everything at once. An asoundrc a test writes loads
// it ("pcm_type.vistrel_paced { lib PATH }") and puts ALSA's file plugin in front of it to keep what is
// played. Settings of the PCM definition:
//   rate N (one rate), min_channels / max_channels N, min_period / max_period N (frames),
//   latency N: frames the card holds beyond its ring (told in its delay),
//   ppm N: the card's clock runs N parts per million fast (negative: slow) against the monotonic clock,
//   stall_at N, stall_ms M: the write that passes frame N of a run sleeps M ms once, so that the ring runs
//   dry behind it (an underrun),
//   gone_at N: at frame N of a run the card goes away (is unplugged): its pointer answers -ENODEV (to ALSA
//   a stopped stream) and every prepare after it fails with -ENODEV.
// An underrun is the position passing what was written: the pointer then answers -EPIPE.
// Opened for capture it captures at its rate in the same way: each frame holds its number on the card's clock
// (counted from its first start and going on across an overrun, as a card's clock does), as float or as 16-bit
// (the number modulo 32768). An overrun is the position passing what was read by more than the ring: the
// pointer then answers -EPIPE. With "hold 1" a capturing card never overruns: while its ring is full its
// clock waits for the reader, so what a test reads through it does not depend on how busy the machine is.
//   suspend_at N, suspend_ms M: at frame N of the first run the card is suspended (as by the system going to
//   sleep): its clock stands, the stream's state is SUSPENDED. A resume waits until M ms after the suspend
//   (the card waking) and resumes it, its clock going on from where it stood while the numbers of the frames
//   it captures jump by the time it was away (those frames were never captured). With "resume 0" the card
//   cannot resume: it stays SUSPENDED until a prepare.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

struct Paced {
    snd_pcm_ioplug_t io{};
    unsigned rate = 48000;
    unsigned minChannels = 1, maxChannels = 8;
    unsigned minPeriod = 64, maxPeriod = 8192;
    long latency = 0;
    long ppm = 0;
    long stallAt = -1;
    long stallMs = 0;
    bool stalled = false;
    long goneAt = -1;
    bool gone = false;
    bool hold = false;
    long suspendAt = -1;
    long suspendMs = 0;
    bool canResume = true;
    bool suspended = false;          // now
    bool wasSuspended = false;       // once: only the first run is suspended
    unsigned long long suspendNanos = 0;
    int timer = -1;
    // A run: frames written since the last prepare, and the monotonic time it started at (0: stopped).
    snd_pcm_uframes_t written = 0;
    unsigned long long startNanos = 0;
    // The position the pointer last read: a card gives its position and its delay from one reading, so the
    // delay told with a status is counted from the same frame as the space it tells.
    unsigned long long pointerPlayed = 0;
    bool capture = false;
    unsigned long long epochNanos = 0;  // the card clock's frame 0 (capture): its first start
};

unsigned long long Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<unsigned long long>(t.tv_sec) * 1000000000ull + static_cast<unsigned long long>(t.tv_nsec);
}

Paced* Of(snd_pcm_ioplug_t* io) {
    return static_cast<Paced*>(io->private_data);
}

// Frames played since the start (never more than were written before the underrun shows). A suspended
// card's clock stands where it was suspended.
unsigned long long Played(Paced* p, snd_pcm_uframes_t most = ~snd_pcm_uframes_t{0}) {
    if (p->startNanos == 0) return 0;
    const double perSecond = p->rate * (1.0 + static_cast<double>(p->ppm) / 1e6);
    const unsigned long long now = p->suspended ? p->suspendNanos : Now();
    const double seconds = static_cast<double>(now - p->startNanos) / 1e9;
    const auto played = static_cast<unsigned long long>(seconds * perSecond);
    if (!p->hold || played <= most) return played;
    // A holding card's clock stood while its ring was full: the run's start moves on by the time it stood.
    p->startNanos += static_cast<unsigned long long>(static_cast<double>(played - most) / perSecond * 1e9);
    return most;
}

void Arm(Paced* p, bool on) {
    itimerspec t{};
    if (on) {
        const long nanos = static_cast<long>(1000000000.0 * p->io.period_size / p->rate);
        t.it_value.tv_nsec = nanos % 1000000000;
        t.it_value.tv_sec = nanos / 1000000000;
        t.it_interval = t.it_value;
    }
    timerfd_settime(p->timer, 0, &t, nullptr);
}

int Start(snd_pcm_ioplug_t* io) {
    Paced* p = Of(io);
    p->startNanos = Now();
    if (p->epochNanos == 0) p->epochNanos = p->startNanos;
    p->pointerPlayed = 0;
    Arm(p, true);
    return 0;
}

int Stop(snd_pcm_ioplug_t* io) {
    Paced* p = Of(io);
    p->startNanos = 0;
    Arm(p, false);
    return 0;
}

snd_pcm_sframes_t Pointer(snd_pcm_ioplug_t* io) {
    Paced* p = Of(io);
    const unsigned long long played = p->capture ? Played(p, p->written + io->buffer_size) : Played(p);
    if (p->gone || (p->goneAt >= 0 && played >= static_cast<unsigned long long>(p->goneAt))) {
        p->gone = true;
        return -ENODEV;
    }
    if (p->capture) {
        if (played > p->written + io->buffer_size) return -EPIPE;
        if (!p->wasSuspended && p->suspendAt >= 0 && played >= static_cast<unsigned long long>(p->suspendAt)) {
            // Suspended at this position: what was captured before it is still read by the next transfer.
            p->wasSuspended = p->suspended = true;
            p->suspendNanos = Now();
            snd_pcm_ioplug_set_state(io, SND_PCM_STATE_SUSPENDED);
        }
        p->pointerPlayed = played;
        return static_cast<snd_pcm_sframes_t>(played % io->buffer_size);
    }
    if (played > p->written) return -EPIPE;
    p->pointerPlayed = played;
    return static_cast<snd_pcm_sframes_t>(played % io->buffer_size);
}

snd_pcm_sframes_t Transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas, snd_pcm_uframes_t offset,
                           snd_pcm_uframes_t size) {
    Paced* p = Of(io);
    if (p->capture) {
        // The frames read now: their numbers on the card's clock, from where this run started on it.
        const double runStart = static_cast<double>(p->startNanos - p->epochNanos) / 1e9 * p->rate *
                                (1.0 + static_cast<double>(p->ppm) / 1e6);
        const auto first = static_cast<unsigned long long>(runStart + 0.5) + p->written;
        for (snd_pcm_uframes_t i = 0; i < size; ++i)
            for (unsigned c = 0; c < io->channels; ++c) {
                auto* at = static_cast<unsigned char*>(areas[c].addr) + (areas[c].first + (offset + i) * areas[c].step) / 8;
                if (io->format == SND_PCM_FORMAT_FLOAT_LE) {
                    const auto v = static_cast<float>(first + i);
                    std::memcpy(at, &v, 4);
                } else {
                    const auto v = static_cast<short>((first + i) % 32768);
                    std::memcpy(at, &v, 2);
                }
            }
        p->written += size;
        return static_cast<snd_pcm_sframes_t>(size);
    }
    const snd_pcm_uframes_t before = p->written;
    p->written += size;
    if (!p->stalled && p->stallAt >= 0 && before <= static_cast<snd_pcm_uframes_t>(p->stallAt) &&
        p->written > static_cast<snd_pcm_uframes_t>(p->stallAt)) {
        p->stalled = true;
        timespec t{p->stallMs / 1000, (p->stallMs % 1000) * 1000000};
        nanosleep(&t, nullptr);
    }
    return static_cast<snd_pcm_sframes_t>(size);
}

int Resume(snd_pcm_ioplug_t* io) {
    Paced* p = Of(io);
    if (!p->suspended) return 0;
    if (!p->canResume) return -ENOSYS;  // ALSA's plugin layer passes no status on: the state stays SUSPENDED
    // Awake suspend_ms after the suspend: ALSA's plugin layer tells no -EAGAIN, so the resume waits for it.
    const unsigned long long awake = p->suspendNanos + static_cast<unsigned long long>(p->suspendMs) * 1000000ull;
    for (unsigned long long now = Now(); now < awake; now = Now()) {
        const unsigned long long left = awake - now;
        timespec t{static_cast<time_t>(left / 1000000000ull), static_cast<long>(left % 1000000000ull)};
        nanosleep(&t, nullptr);
    }
    // The clock goes on from where it stood; the frames of the time away were never captured.
    const unsigned long long now = Now();
    p->startNanos += now - p->suspendNanos;
    p->suspended = false;
    snd_pcm_ioplug_set_state(io, SND_PCM_STATE_RUNNING);
    return 0;
}

int Prepare(snd_pcm_ioplug_t* io) {
    Paced* p = Of(io);
    if (p->gone) return -ENODEV;
    p->suspended = false;
    p->written = 0;
    p->startNanos = 0;
    p->pointerPlayed = 0;
    Arm(p, false);
    return 0;
}

int Delay(snd_pcm_ioplug_t* io, snd_pcm_sframes_t* delay) {
    Paced* p = Of(io);
    const unsigned long long played = p->startNanos == 0 ? 0 : p->pointerPlayed;
    if (p->capture) {
        *delay = static_cast<snd_pcm_sframes_t>(played > p->written ? played - p->written : 0) + p->latency;
        return 0;
    }
    if (played > p->written) return -EPIPE;
    *delay = static_cast<snd_pcm_sframes_t>(p->written - played) + p->latency;
    return 0;
}

int PollRevents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents) {
    Paced* p = Of(io);
    *revents = 0;
    if (nfds == 1 && (pfd[0].revents & POLLIN)) {
        unsigned long long ticks = 0;
        if (read(p->timer, &ticks, sizeof ticks) < 0) return 0;
        *revents = p->capture ? POLLIN : POLLOUT;
    }
    return 0;
}

int Close(snd_pcm_ioplug_t* io) {
    Paced* p = Of(io);
    close(p->timer);
    delete p;
    return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
    snd_pcm_ioplug_callback_t c{};
    c.start = Start;
    c.stop = Stop;
    c.pointer = Pointer;
    c.transfer = Transfer;
    c.close = Close;
    c.prepare = Prepare;
    c.delay = Delay;
    c.poll_revents = PollRevents;
    c.resume = Resume;
    return c;
}();

}  // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(vistrel_paced) {
    (void)root;
    auto* p = new Paced;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (!std::strcmp(id, "comment") || !std::strcmp(id, "type") || !std::strcmp(id, "hint")) continue;
        long v = 0;
        if (snd_config_get_integer(n, &v) < 0) {
            SNDERR("%s: a number", id);
            delete p;
            return -EINVAL;
        }
        if (!std::strcmp(id, "rate")) p->rate = static_cast<unsigned>(v);
        else if (!std::strcmp(id, "min_channels")) p->minChannels = static_cast<unsigned>(v);
        else if (!std::strcmp(id, "max_channels")) p->maxChannels = static_cast<unsigned>(v);
        else if (!std::strcmp(id, "min_period")) p->minPeriod = static_cast<unsigned>(v);
        else if (!std::strcmp(id, "max_period")) p->maxPeriod = static_cast<unsigned>(v);
        else if (!std::strcmp(id, "latency")) p->latency = v;
        else if (!std::strcmp(id, "ppm")) p->ppm = v;
        else if (!std::strcmp(id, "stall_at")) p->stallAt = v;
        else if (!std::strcmp(id, "stall_ms")) p->stallMs = v;
        else if (!std::strcmp(id, "gone_at")) p->goneAt = v;
        else if (!std::strcmp(id, "hold")) p->hold = v != 0;
        else if (!std::strcmp(id, "suspend_at")) p->suspendAt = v;
        else if (!std::strcmp(id, "suspend_ms")) p->suspendMs = v;
        else if (!std::strcmp(id, "resume")) p->canResume = v != 0;
        else {
            SNDERR("unknown field %s", id);
            delete p;
            return -EINVAL;
        }
    }
    p->capture = stream == SND_PCM_STREAM_CAPTURE;
    p->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (p->timer < 0) {
        delete p;
        return -errno;
    }
    p->io.version = SND_PCM_IOPLUG_VERSION;
    p->io.name = "Vistrel paced test card";
    p->io.callback = &kCallbacks;
    p->io.private_data = p;
    p->io.poll_fd = p->timer;
    p->io.poll_events = POLLIN;
    p->io.mmap_rw = 0;
    int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
    if (err < 0) {
        close(p->timer);
        delete p;
        return err;
    }
    const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    const unsigned formats[] = {SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S16_LE};
    const unsigned rates[] = {p->rate};
    if ((err = snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_FORMAT, 2, formats)) < 0 ||
        (err = snd_pcm_ioplug_set_param_list(&p->io, SND_PCM_IOPLUG_HW_RATE, 1, rates)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_CHANNELS, p->minChannels,
                                               p->maxChannels)) < 0 ||
        // In bytes: the least is min_period frames of the widest frame, the most max_period of it.
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES,
                                               p->minPeriod * 4 * p->maxChannels,
                                               p->maxPeriod * 4 * p->maxChannels)) < 0 ||
        (err = snd_pcm_ioplug_set_param_minmax(&p->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 16)) < 0) {
        snd_pcm_ioplug_delete(&p->io);
        return err;
    }
    *pcmp = p->io.pcm;
    return 0;
}
extern "C" {
SND_PCM_PLUGIN_SYMBOL(vistrel_paced);
}
