/*
 * Records a movie through the sequence grabber as the command line asks, and can also save the
 * grabber's settings or grab a picture. The main function checks options and sets up devices,
 * opens the grabber with a preview world, adds channels or restores them from settings, and then
 * makes the outputs in turn. During recording a loop moves or waits for the capture clock and
 * idles the grabber, whose writes CountData tallies for the report. In a hand-stepped run the loop
 * moves the sound devices by the same clock, so their frames follow its time.
 */
#include "tools/record_grabber.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/audio_capture_attributes.h"
#include "bundle/bundle.h"
#include "bundle/sound_meter.h"
#include "bundle/video_scopes.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_capture.h"
#include "host/audio/audio_input.h"
#include "host/bedrock/bkarray.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_properties.h"
#include "host/core/audio_format.h"
#include "host/capture/caption_decoder.h"
#include "host/capture/capture_clock.h"
#include "host/capture/vdig/video_digitizer.h"
#include "host/capture/video_input.h"
#include "host/capture/virtual_camera.h"
#include "host/components/component_kit.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/sgsound_glue.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/memory/memory.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movies.h"
#include "host/settings/settings.h"
#include "host/sound/audio_converter.h"
#include "host/sound/audio_file.h"
#include "host/sound/sound_input.h"
#include "host/threads/time.h"
#include "host/timebase/timebase.h"
#include "tools/png_pool.h"
#include "tools/tool_options.h"
#include "tools/tool_output.h"

namespace {

constexpr SInt64 kTicksPerSecond = 60;  // a hand-stepped run moves the capture clock a tick a step

// Answers 1, so a caller can report and leave in one statement. Wrong usage goes through
// ToolUsageError instead.
int Fail(const std::string& what, VYStatus err) {
    std::fprintf(stderr, "vistrel record: %s: %d (%s)\n", what.c_str(), err, StatusName(err));
    return 1;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream b;
    // Inserting an empty file sets the fail bit of b and not of in, so an empty file is read as an
    // empty string and still counts as success.
    b << in.rdbuf();
    *bytes = b.str();
    return !in.bad();
}

// The text gives left, top, right, bottom, while Rect is filled top, left, bottom, right:
// "10,20,110,70" becomes {20, 10, 70, 110}, a rectangle 100 wide and 50 high. On failure *r is
// left as it was.
bool ParseBounds(const std::string& text, Rect* r) {
    int l = 0, t = 0, rt = 0, b = 0;
    char end = 0;
    // The last conversion is there to catch trailing text: "0,0,10,10x" converts five items and is
    // refused.
    if (std::sscanf(text.c_str(), "%d,%d,%d,%d%c", &l, &t, &rt, &b, &end) != 4) return false;
    // Rect holds 16-bit values, so a number outside that range would change its value in the casts
    // below.
    for (int v : {l, t, rt, b})
        if (v < -32768 || v > 32767) return false;
    if (rt <= l || b <= t) return false;
    *r = Rect{static_cast<int16_t>(t), static_cast<int16_t>(l), static_cast<int16_t>(b), static_cast<int16_t>(rt)};
    return true;
}

// The tallies CountData keeps, reached through its refCon. The channel fields say which channels
// are counted apart; one left null matches nothing, as CountData tests the channel for null before
// it compares.
struct Counts {
    // These two sum the writes of all channels together, so with several channels they are larger
    // than any one channel's own figures.
    int samples = 0;
    long long bytes = 0;
    SGChannel video = nullptr;
    int videoFrames = 0;
    long long videoBytes = 0;
    // The frames the device made between two the channel added, counted from their times: one
    // frame of the device (or, with a lower frame rate asked, the device's frames a grab) apart is
    // no gap.
    double videoStep = 0;  // in the channel's time scale; 0 until known
    // Means something only once videoFrames is above 0; CountData checks that before it uses the
    // value.
    TimeValue lastVideoTime = 0;
    long long videoDropped = 0;
    SGChannel sound = nullptr;
    int soundBlocks = 0;
    long long soundBytes = 0;
    SGChannel audio = nullptr;
    long long audioBytes = 0;
};

VYStatus CountData(SGChannel channel, Ptr, int32_t size, int32_t*, int32_t, TimeValue time, int16_t writeType,
                   RefConType refCon) {
    // Only looks at the write and answers kErrNone whatever it saw, so the counting cannot stop a
    // recording.
    auto* c = reinterpret_cast<Counts*>(refCon);
    // Sound is written into space reserved for it (type 2) as well as appended.
    if (writeType == kSGWriteAppend || writeType == kSGWriteFill) {
        ++c->samples;
        c->bytes += size;
        if (channel && channel == c->video) {
            // A gap needs an earlier frame, a known step and a time that moved forward. Frames
            // that arrive before videoStep is set are counted as frames but not checked for gaps.
            if (c->videoFrames > 0 && c->videoStep > 0 && time > c->lastVideoTime) {
                // The half rounds to the nearest whole step, so small timing jitter is no gap.
                // With a step of 20, a frame 60 after the last is 3 steps and adds 2 dropped
                // frames, while one 29 after it is 1 step and adds none.
                const auto steps = static_cast<long long>(static_cast<double>(time - c->lastVideoTime) / c->videoStep + 0.5);
                if (steps > 1) c->videoDropped += steps - 1;
            }
            c->lastVideoTime = time;
            ++c->videoFrames;
            c->videoBytes += size;
        }
        if (channel && channel == c->audio) c->audioBytes += size;
        if (channel && channel == c->sound) {
            ++c->soundBlocks;
            c->soundBytes += size;
        }
    }
    return kErrNone;
}

// The compressor type of --codec: a name of up to four characters, padded with spaces.
bool ParseCodec(const std::string& text, OSType* type) {
    // Nothing is written to *type on a refusal, so the caller's default stays.
    if (text.empty() || text.size() > 4) return false;
    std::string code = text;
    // "raw" becomes "raw " and so 0x72617720. The uint8_t casts below keep a character above 127
    // from spreading its sign bit over the bytes before it.
    code.resize(4, ' ');
    *type = (OSType(uint8_t(code[0])) << 24) | (OSType(uint8_t(code[1])) << 16) | (OSType(uint8_t(code[2])) << 8) |
            OSType(uint8_t(code[3]));
    return true;
}

// The device of --video by UID or name (the last one added when several share the name).
std::shared_ptr<VYVideoDevice> FindVideoDevice(const std::string& name) {
    // Stays null when no device matches; the caller reports that.
    std::shared_ptr<VYVideoDevice> found;
    for (const auto& d : VYListVideoDevices())
        if (d->Info().uid == name || d->Info().name == name) found = d;
    return found;
}

// What --video's options ask of the channel; -1 (or 0 for the size) leaves the channel's own.
struct VideoOptions {
    bool shown = false;  // the frames are also drawn while recording (for --scope)
    OSType codec = 0;
    double fps = 0;
    // Zero is a value the command line accepts for these, so "not given" has to be -1, and
    // AddVideoChannel tests for >= 0 before it passes one on.
    long long quality = -1, depth = -1, keyFrameRate = -1, dataRate = -1, maxFrames = -1;
    // ParseSize sets both or neither, so a test of width alone tells whether a size was given.
    int16_t width = 0, height = 0;
};

bool ParseSize(const std::string& text, int16_t* width, int16_t* height) {
    int w = 0, h = 0;
    char end = 0;
    // Exactly two conversions means that nothing follows the height: "640x480" passes and
    // "640x480p" is refused. The upper limit also keeps both values within int16_t.
    if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &end) != 2 || w < 1 || h < 1 || w > 8192 || h > 8192) return false;
    *width = static_cast<int16_t>(w);
    *height = static_cast<int16_t>(h);
    return true;
}

// --scope: the analysis view of every frame the video channel shows in the preview world, written when
// the world's pixels change.
struct ScopeWriter {
    // A negative view turns the writer off: no folder and no world are made. A constructor has no
    // status to answer, so a failed world is kept in why and the caller has to ask Ready before
    // the first Frame.
    ScopeWriter(int v, std::string d, const Rect& area) : view(v), dir(std::move(d)) {
        if (view < 0) return;
        mkdir(dir.c_str(), 0777);
        if (NewGWorld(&scope, 32, &area, nullptr, nullptr, 0) != kErrNone) why = "cannot make the scope world";
    }
    ~ScopeWriter() { DisposeGWorld(scope); }
    bool On() const { return view >= 0; }
    bool Ready() const { return scope != nullptr; }
    // Does nothing when the world looks as it did at the last call, so idles that draw nothing new
    // write no file. The size of the PNG comes from world while its pixels come from scope, so
    // both worlds must have the same bounds; the caller makes both from one rectangle.
    VYStatus Frame(GWorldPtr world) {
        PixMapHandle pm = GetGWorldPixMap(world);
        Rect r{};
        GetPortBounds(world, &r);
        const auto* p = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
        // Counts whole rows as stored, so any padding at the end of a row is hashed with the
        // pixels.
        const size_t bytes = static_cast<size_t>(GetPixRowBytes(pm)) * static_cast<size_t>(r.bottom - r.top);
        uint64_t hash = 1469598103934665603ull;
        for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
        if (hash == last) return kErrNone;
        last = hash;
        if (!VistrelRenderScopeView(view, world, scope)) return kErrParam;
        char name[32];
        // The number counts files and not idles or frames, so the names run from 00000 without
        // holes while unchanged frames are skipped.
        std::snprintf(name, sizeof name, "/scope_%05d.png", written++);
        PixMapHandle sm = GetGWorldPixMap(scope);
        return VistrelWriteArgbPng(reinterpret_cast<const UInt8*>(GetPixBaseAddr(sm)), r.right - r.left,
                                   r.bottom - r.top, GetPixRowBytes(sm), dir + name, &why);
    }
    int view;
    std::string dir, why;
    GWorldPtr scope = nullptr;
    uint64_t last = 0;
    int written = 0;
};

// --preview: the frames the channel shows, counted by display bottlenecks that hand each one on to
// the channel's own display; the preview world is written as PNG (preview_NNNNN.png) after each
// idle in which a frame was shown.
long long gFramesShown = 0;

// The count is global because the signature of a bottleneck leaves no place for an object. The
// call to SGDisplayFrame has to stay: this procedure takes the place of the display step, so
// without it the frame would be counted but not drawn.
VYStatus CountDisplay(SGChannel c, int16_t buffer, const MatrixRecord* m, RgnHandle clip, int32_t) {
    ++gFramesShown;
    return SGDisplayFrame(c, buffer, m, clip);
}

// Called once the channel exists and before recording starts. The present procedures are read
// first, so that setting the record back changes the display slot and leaves the others as they
// were.
VYStatus CountShownFrames(SGChannel c) {
    VideoBottles b{};
    b.procCount = kSGVideoBottleneckCount;
    VYStatus err = StatusOf(SGGetVideoBottlenecks(c, &b));
    if (err) return err;
    // Set again so that the record handed back does not depend on what the get call left in this
    // field.
    b.procCount = kSGVideoBottleneckCount;
    b.procs[2] = reinterpret_cast<SGVideoBottleneckProc>(&CountDisplay);            // display
    if ((err = StatusOf(SGSetVideoBottlenecks(c, &b)))) return err;
    // Every frame shown while recording (play flag 4: all the data), not one each half second.
    return StatusOf(SGSetChannelPlayFlags(c, 4));
}

// An empty folder name turns the writer off. Start has to come before the first Frame, as it makes
// the folder and takes the starting count.
struct PreviewWriter {
    explicit PreviewWriter(std::string d) : dir(std::move(d)) {}
    bool On() const { return !dir.empty(); }
    // Makes the folder (or takes the one there).
    bool Start() {
        // A name that exists already passes here whatever it is; the next test then tells a folder
        // from a plain file.
        if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST) {
            why = dir + ": cannot make the folder: " + std::strerror(errno);
            return false;
        }
        if (!std::filesystem::is_directory(dir)) {
            why = dir + ": not a folder";
            return false;
        }
        // Starts from the present count, so frames shown before this point cause no file.
        seen = gFramesShown;
        return true;
    }
    VYStatus Frame(GWorldPtr world) {
        // Several frames shown within one idle make one file: if the count went from 7 to 9, the
        // world holds only the last of them and is written once.
        if (gFramesShown == seen) return kErrNone;
        seen = gFramesShown;
        PixMapHandle pm = GetGWorldPixMap(world);
        Rect r{};
        GetPortBounds(world, &r);
        char name[32];
        std::snprintf(name, sizeof name, "/preview_%05d.png", written++);
        return VistrelWriteArgbPng(reinterpret_cast<const UInt8*>(GetPixBaseAddr(pm)), r.right - r.left,
                                   r.bottom - r.top, GetPixRowBytes(pm), dir + name, &why);
    }
    std::string dir, why;
    long long seen = 0;
    int written = 0;
};

// The --video channel: its digitizer over the device, recording at the source's size (or --size)
// through the compressor, at the frame rate when one is given.
VYStatus AddVideoChannel(ComponentInstance grabber, const VYVideoDevice& device, const VideoOptions& o,
                         SGChannel* channel, std::string* what) {
    // *what names the thing to blame when a call fails. It starts as a general text and is
    // replaced where one option, or one group of them, is the cause.
    const OSType codec = o.codec;
    const double fps = o.fps;
    *what = "the video channel";
    SGChannel c = nullptr;
    VYStatus err = StatusOf(SGNewChannel(grabber, kSGVideoChannelSubType, &c));
    if (err) return err;
    *channel = c;
    ComponentInstance digitizer = nullptr;
    if ((err = OpenAComponent(VYVideoDigitizerOfDevice(device.Info().uid), &digitizer))) return err;
    // The digitizer goes in before the source bounds are asked for, since those bounds are the
    // device's. The calls that follow rely on this order.
    if ((err = StatusOf(SGSetVideoDigitizerComponent(c, digitizer)))) return err;
    // Drawing while recording is asked for only when --scope or --preview needs the frames in the
    // preview world.
    if ((err = StatusOf(SGSetChannelUsage(c, kSGUsageRecord | (o.shown ? kSGUsagePlayDuringRecord : 0))))) return err;
    Rect source{};
    if ((err = StatusOf(SGGetSrcVideoBounds(c, &source)))) return err;
    // The rectangle always starts at 0, 0. Without --size the source's extent is used and its
    // offset dropped: a source of {10, 20, 490, 660} gives {0, 0, 480, 640}.
    const Rect bounds = o.width ? Rect{0, 0, o.height, o.width}
                                : Rect{0, 0, static_cast<int16_t>(source.bottom - source.top),
                                       static_cast<int16_t>(source.right - source.left)};
    if ((err = StatusOf(SGSetChannelBounds(c, &bounds)))) return err;
    if (codec && (err = StatusOf(SGSetVideoCompressorType(c, codec)))) {
        *what = "--codec " + FourCCString(codec) + ": neither the device nor an installed compressor makes it";
        return err;
    }
    // The set call takes all the compressor's values at once, so the present ones are read first
    // and only those given are replaced; the temporal quality goes back unchanged. This comes
    // after the codec is chosen, so the values read are those in force with it.
    if (o.quality >= 0 || o.depth >= 0 || o.keyFrameRate >= 0) {
        int16_t depth = 0;
        CompressorComponent compressor = nullptr;
        CodecQ spatial = 0, temporal = 0;
        int32_t keyFrameRate = 0;
        if ((err = StatusOf(SGGetVideoCompressor(c, &depth, &compressor, &spatial, &temporal, &keyFrameRate)))) return err;
        if (o.quality >= 0) spatial = static_cast<CodecQ>(o.quality);
        if (o.depth >= 0) depth = static_cast<int16_t>(o.depth);
        if (o.keyFrameRate >= 0) keyFrameRate = static_cast<int32_t>(o.keyFrameRate);
        if ((err = StatusOf(SGSetVideoCompressor(c, depth, compressor, spatial, temporal, keyFrameRate)))) {
            *what = "--quality, --depth or --key-frame-rate";
            return err;
        }
    }
    // The rate is passed in 16.16, rounded: 29.97 frames a second becomes 1964114.
    if (fps > 0 && (err = StatusOf(SGSetFrameRate(c, static_cast<Fixed>(fps * 65536 + 0.5))))) return err;
    if (o.dataRate >= 0 && (err = StatusOf(SGChannelSetRequestedDataRate(c, static_cast<int32_t>(o.dataRate))))) {
        *what = "--data-rate";
        return err;
    }
    return kErrNone;
}

// The time between two frames the channel adds when it drops none, in its time scale: one frame of
// the device's mode, or with --fps below the device's rate the device's frames a grab, rounded.
double VideoFrameStep(SGChannel channel, const VYVideoDevice& device, double fps) {
    // Every way out with 0 means "unknown", and CountData then leaves gaps uncounted. An interval
    // with a zero on either side is treated so too, which also keeps the division below from
    // dividing by zero.
    VYTimeScale scale = 0;
    if (StatusOf(SGGetChannelTimeScale(channel, &scale)) != kErrNone || scale <= 0) return 0;
    const std::vector<VYVideoMode>& modes = device.Info().modes;
    // Checked as an index before use, as the answer may name no mode in the list.
    const int mode = device.CurrentMode();
    if (mode < 0 || mode >= static_cast<int>(modes.size())) return 0;
    const VYVideoFrameInterval interval = modes[mode].interval;
    if (interval.numerator == 0 || interval.denominator == 0) return 0;
    const double seconds = static_cast<double>(interval.numerator) / interval.denominator;
    double frames = 1;
    // A grab can only fall on a whole number of device frames. For a 30 frames a second device and
    // --fps 10, 1 / (10 / 30) gives 3 frames, and in a time scale of 600 the step is 3 / 30 * 600
    // = 60. At or above the device's rate the step stays one frame.
    if (fps > 0 && fps * seconds < 1) frames = std::max(1.0, std::round(1 / (fps * seconds)));
    return frames * seconds * scale;
}

// --audio: the output format asked (0 fields: the device's), made from the channel's own.
struct AudioRequest {
    std::string device;
    std::string format = "lpcm";
    // A name AudioFormatFor knows; the option replaces it and is checked there.
    double rate = 0;
    long long channels = 0;
    long long bits = 0;
    double chunk = 0;
    // A gain of 0 is silence that can be asked for, so -1 stands for "leave the channel's gain
    // alone".
    double gain = -1;
    long long bitRate = 0;           // bits a second the encoder aims at (0: its own choice)
    std::string monitor;             // the device it plays through while recording (empty: none)
    double latency = -1;             // the soft play-through latency in seconds (-1: the channel's)
    std::vector<SInt32> channelMap;  // the device channel of each recorded channel
};

// The codec settings that make the channel's encoder aim at `bitRate`: those of a converter into the
// output format set to that rate.
VYStatus BitRateSettings(const AudioStreamBasicDescription& format, long long bitRate, BKArrayRef* settings) {
    // The converter lives only for this call: it is made, given the rate and asked for its
    // settings as an array. On success the caller owns *settings and has to release it.
    const UInt32 ch = format.mChannelsPerFrame;
    // The input side is interleaved 32-bit PCM, so each channel takes 4 bytes a frame: stereo has
    // 8 bytes a frame and, with one frame a packet, 8 a packet.
    const AudioStreamBasicDescription mixed{format.mSampleRate, kSonorelFormatLinearPCM, kSonorelFormatFlagsCanonical,
                                            4 * ch, 1, 4 * ch, ch, 32, 0};
    SonorelConverterRef converter = nullptr;
    VYStatus err = AudioConverterNew(&mixed, &format, &converter);
    const UInt32 b = static_cast<UInt32>(bitRate);
    // Each step runs only if the one before it succeeded, so the first error is the one answered
    // and the dispose below is reached on every path.
    if (!err) err = AudioConverterSetProperty(converter, kSonorelConverterEncodeBitRate, sizeof b, &b);
    UInt32 size = sizeof *settings;
    if (!err) err = AudioConverterGetProperty(converter, kSonorelConverterSettings, &size, settings);
    AudioConverterDispose(converter);
    return err;
}

// Rate and channel count fall back to the device's when the request leaves them at 0. False means
// one thing, a format name it doesn't know, which lets the option check call it with a made-up
// device just to test the name. Formats with packets of a fixed size have their byte counts filled
// in: stereo ima4 has 68 bytes for 64 frames.
bool AudioFormatFor(const AudioRequest& a, const AudioStreamBasicDescription& device, AudioStreamBasicDescription* f) {
    const Float64 rate = a.rate > 0 ? a.rate : device.mSampleRate;
    const UInt32 ch = a.channels > 0 ? static_cast<UInt32>(a.channels) : device.mChannelsPerFrame;
    *f = AudioStreamBasicDescription{rate, 0, 0, 0, 0, 0, ch, 0, 0};
    if (a.format == "lpcm") {
        const UInt32 bits = a.bits > 0 ? static_cast<UInt32>(a.bits) : 16;
        // 32 bits is taken as floating point; 16 and 24 are signed integers. Both are big-endian
        // and packed, so 24-bit stereo takes 24 / 8 * 2 = 6 bytes a frame.
        const UInt32 flags = bits == 32 ? kSonorelFormatFlagIsFloat | kSonorelFormatFlagIsBigEndian | kSonorelFormatFlagIsPacked
                                        : kSonorelFormatFlagIsSignedInteger | kSonorelFormatFlagIsBigEndian |
                                              kSonorelFormatFlagIsPacked;
        *f = {rate, kSonorelFormatLinearPCM, flags, bits / 8 * ch, 1, bits / 8 * ch, ch, bits, 0};
    } else if (a.format == "aac") {
        f->mFormatID = kSonorelFormatMPEG4AAC;
        // The byte counts stay 0 here, as compressed packets differ in size.
        f->mFramesPerPacket = 1024;
    } else if (a.format == "alac" || a.format == "flac") {
        f->mFormatID = a.format == "alac" ? kSonorelFormatLossless : kSonorelFormatFLAC;
        f->mFramesPerPacket = 4096;
    } else if (a.format == "ulaw" || a.format == "alaw") {
        *f = {rate, a.format == "ulaw" ? kSonorelFormatULaw : kSonorelFormatALaw, 0, ch, 1, ch, ch, 8, 0};
    } else if (a.format == "ima4") {
        *f = {rate, FourCC("ima4"), 0, 34 * ch, 64, 0, ch, 0, 0};
    } else {
        return false;
    }
    return true;
}

// The --audio channel on the device of that UID, in the format asked.
VYStatus AddAudioChannel(ComponentInstance grabber, const AudioRequest& a, SGChannel* out, std::string* why) {
    // The device, the channel map, the output format and then the options that build on that
    // format are set in this order. *why is filled only where a plain reason is known; otherwise
    // the caller uses a general text.
    SGChannel c = nullptr;
    VYStatus err = StatusOf(SGNewChannel(grabber, kSGAudioChannelSubType, &c));
    if (err) {
        *why = "no audio device to record from";
        return err;
    }
    *out = c;
    if ((err = StatusOf(SGSetChannelUsage(c, kSGUsageRecord | (a.monitor.empty() ? 0 : kSGUsagePlayDuringRecord)))))
        return err;
    // The monitor is named by the same "uid " property as the recording device, under the class
    // "audp" where that one has "audr". What is passed is the address of the string reference,
    // with the size of the reference.
    if (!a.monitor.empty()) {
        BKStringRef monitor = BKStringCreateWithCString(nullptr, a.monitor.c_str(), kBKStringEncodingUTF8);
        err = VYSetComponentProperty(c, FourCC("audp"), FourCC("uid "), sizeof monitor, &monitor);
        BKRelease(monitor);
        if (err) {
            *why = "no audio device " + a.monitor + " to monitor on";
            return err;
        }
        // Looked at only with a monitor, since the latency is that of the play-through.
        if (a.latency >= 0) {
            const Float32 latency = static_cast<Float32>(a.latency);
            if ((err = VYSetComponentProperty(c, FourCC("audo"), FourCC("slat"), sizeof latency, &latency))) return err;
        }
    }
    BKStringRef uid = BKStringCreateWithCString(nullptr, a.device.c_str(), kBKStringEncodingUTF8);
    err = VYSetComponentProperty(c, FourCC("audr"), FourCC("uid "), sizeof uid, &uid);
    BKRelease(uid);
    if (err) {
        *why = "no audio device " + a.device;
        return err;
    }
    // The size is in bytes, 4 for each SInt32 entry. An empty map is not sent, so the device's own
    // order stays.
    if (!a.channelMap.empty() &&
        (err = VYSetComponentProperty(c, FourCC("audr"), FourCC("cmap"), static_cast<ByteCount>(4 * a.channelMap.size()),
                                      a.channelMap.data()))) {
        *why = "the device cannot take that channel map";
        return err;
    }
    AudioStreamBasicDescription device{}, format{};
    // Read after the device and the map are set, because this format supplies the rate and channel
    // count that were not asked for.
    if ((err = VYGetComponentProperty(c, FourCC("audo"), FourCC("frmt"), sizeof device, &device, nullptr))) return err;
    // The answer needs no test: the command line was refused earlier if the format name was
    // unknown.
    AudioFormatFor(a, device, &format);
    if ((err = VYSetComponentProperty(c, FourCC("audo"), FourCC("frmt"), sizeof format, &format))) {
        *why = "the device cannot record in that format";
        return err;
    }
    if (a.chunk > 0) {
        const Float32 chunk = static_cast<Float32>(a.chunk);
        if ((err = VYSetComponentProperty(c, FourCC("audo"), FourCC("chnk"), sizeof chunk, &chunk))) return err;
    }
    if (a.gain >= 0) {
        const Float32 gain = static_cast<Float32>(a.gain);
        if ((err = VYSetComponentProperty(c, FourCC("audo"), FourCC("mgan"), sizeof gain, &gain))) return err;
    }
    if (a.bitRate > 0) {
        // The format is read back so that the encoder settings are worked out from what the
        // channel now holds and not from what was asked of it.
        if ((err = VYGetComponentProperty(c, FourCC("audo"), FourCC("frmt"), sizeof format, &format, nullptr))) return err;
        BKArrayRef settings = nullptr;
        // The error of either call reaches the one message below, and the array is released before
        // it is looked at.
        if (!(err = BitRateSettings(format, a.bitRate, &settings)))
            err = VYSetComponentProperty(c, FourCC("audo"), FourCC("cdst"), sizeof settings, &settings);
        BKRelease(settings);
        if (err) {
            *why = "the encoder cannot take the bit rate " + std::to_string(a.bitRate);
            return err;
        }
    }
    return kErrNone;
}

// --audio-file: the audio channel also writes what it records to a plain audio file of that type.
VYStatus SetAudioFile(SGChannel c, OSType type, const std::string& path) {
    // The type is passed apart from the path because the path here is the one being written to,
    // while the type comes from the extension of the name the user gave.
    VYStatus err = VYSetComponentProperty(c, FourCC("audo"), FourCC("filf"), sizeof type, &type);
    if (err) return err;
    BKStringRef s = BKStringCreateWithCString(nullptr, path.c_str(), kBKStringEncodingUTF8);
    if (!s) return kErrMemFull;
    err = VYSetComponentProperty(c, FourCC("audo"), FourCC("filp"), sizeof s, &s);
    BKRelease(s);
    return err;
}

// The audio file type a path's extension names: AIFF-C for .aif, .aiff and .aifc, WAVE for .wav; 0 otherwise.
OSType AudioFileTypeOf(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    // Lets "Take.WAV" match ".wav". The unsigned char cast is needed because tolower is not
    // defined for negative values other than EOF.
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext == ".aif" || ext == ".aiff" || ext == ".aifc" ? kVYAudioFileAIFCType
           : ext == ".wav"                                   ? kVYAudioFileWAVEType
                                                             : 0;
}

// The packets of the audio channel's sound track: the last sound track of the movie.
long long SoundPackets(ComponentInstance grabber) {
    // Has to run while the grabber is open, since the movie is the grabber's. No movie counts as 0
    // packets.
    Movie movie = nullptr;
    if (StatusOf(SGGetMovie(grabber, &movie)) || !movie) return 0;
    long long packets = 0;
    // Movie tracks are numbered from 1. Each sound track found replaces the count before it, which
    // is how the last one wins.
    for (SInt32 i = 1; i <= GetMovieTrackCount(movie); ++i) {
        Media media = GetTrackMedia(GetMovieIndTrack(movie, i));
        OSType type = 0;
        if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type == FourCC("soun")) packets = GetMediaSampleCount(media);
    }
    return packets;
}

// The options of --sound.
struct SoundOptions {
    std::string device, input;
    double rate = 0;
    long long sampleSize = 0, channels = 0;
    OSType codec = 0;
    double chunk = 0;
    // Volume 0 is a real setting, so -1 marks "not given".
    long long volume = -1;
};

// The sound input driver of --sound DEVICE[:INPUT]: its number (1-based), the input's index (0-based, -1 for
// the driver's own) or a status. DEVICE is a driver's name or number, INPUT an input's name or number.
VYStatus FindSoundInput(const SoundOptions& o, SInt16* number, SInt16* input, std::string* name) {
    std::string device = o.device, wanted;
    *input = -1;
    // Looks through the drivers by name or number, answers 0 when none matches and fills *name
    // only on a match. Numbers start at 1, so 0 is free to mean "none".
    auto find = [&](const std::string& text) -> SInt16 {
        for (SInt16 n = 1; n <= VYSoundInputCount(); ++n) {
            Str255 s;
            if (SPBGetIndexedDevice(n, s, nullptr) != kErrNone) continue;
            // A Pascal string: the first byte is the length and the characters follow without a
            // closing zero.
            const std::string driver(reinterpret_cast<const char*>(s + 1), s[0]);
            if (driver == text || std::to_string(n) == text) {
                *name = driver;
                return n;
            }
        }
        return 0;
    };
    *number = find(device);
    const size_t colon = device.rfind(':');
    // The whole text is tried as a driver first, so a driver whose name holds a colon is still
    // found. Only then is it split, at the last colon: "Desk:A:2" is looked up as "Desk:A" with
    // input "2".
    if (*number == 0 && colon != std::string::npos) {
        wanted = device.substr(colon + 1);
        *number = find(device.substr(0, colon));
    }
    if (*number == 0) return kErrSIBadDevice;
    // With no colon, or nothing after it, *input stays -1 and the driver keeps its own input.
    if (wanted.empty()) return kErrNone;
    Str255 s;
    // The name came out of a Str255 above, so it has at most 255 characters and fits.
    std::memcpy(s + 1, name->data(), name->size());
    s[0] = static_cast<unsigned char>(name->size());
    SInt32 ref = 0;
    if (VYStatus err = SPBOpenDevice(s, kVYSIReadPermission, &ref)) return err;
    Handle names = nullptr;
    if (SPBGetDeviceInfo(ref, kVYSIInputSourceNames, &names) == kErrNone && names) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(*names);
        const size_t size = static_cast<size_t>(GetHandleSize(names));
        // The handle holds a big-endian 16-bit count and then that many Pascal strings. The bytes
        // 00 02 03 'M' 'i' 'c' 04 ... mean two names, the first at offset 2 and the second at 2 +
        // 1 + 3 = 6.
        const int count = size >= 2 ? (p[0] << 8) | p[1] : 0;
        size_t at = 2;
        // Both offset tests come before a name is read, so a list shorter than its count says ends
        // the loop instead of reading past the handle.
        for (int i = 0; i < count && at < size && at + 1 + p[at] <= size; ++i) {
            if (std::string(reinterpret_cast<const char*>(p + at + 1), p[at]) == wanted || std::to_string(i + 1) == wanted)
                *input = static_cast<SInt16>(i);
            // Steps over the length byte and the characters.
            at += 1 + p[at];
        }
    }
    DisposeHandle(names);
    SPBCloseDevice(ref);
    // Reached only when an input was asked for, so a negative index here means that no name or
    // number matched. An unknown driver has its own status above.
    return *input >= 0 ? kErrNone : kErrParam;
}

// The --sound channel over its driver with the format asked for.
VYStatus AddSoundChannel(ComponentInstance grabber, const SoundOptions& o, const std::string& driverName, SInt16 input,
                         SGChannel* channel) {
    SGChannel c = nullptr;
    VYStatus err = StatusOf(SGNewChannel(grabber, kSGSoundChannelSubType, &c));
    if (err) return err;
    *channel = c;
    Str255 name;
    // The length has to fit one byte; a longer name is cut at 255.
    name[0] = static_cast<unsigned char>(std::min<size_t>(driverName.size(), 255));
    std::memcpy(name + 1, driverName.data(), name[0]);
    // The driver goes in first because the input index below counts that driver's inputs.
    if ((err = StatusOf(SGSetSoundInputDriver(c, name)))) return err;
    if (input >= 0 && (err = StatusOf(SGSetChannelDeviceInput(c, input)))) return err;
    if ((err = StatusOf(SGSetChannelUsage(c, kSGUsageRecord)))) return err;
    // One call takes all three values, so it is made when at least one was given and the others
    // are passed as 0.
    if (o.sampleSize || o.channels || o.codec) {
        if ((err = StatusOf(SGSetSoundInputParameters(c, static_cast<int16_t>(o.sampleSize), static_cast<int16_t>(o.channels),
                                                      o.codec))))
            return err;
    }
    // 44100 in 16.16 is 2890137600, above the largest signed 32-bit value, so the number is made
    // as a UInt32 first and its bits are then taken as a Fixed.
    if (o.rate > 0 && (err = StatusOf(SGSetSoundInputRate(c, static_cast<Fixed>(static_cast<UInt32>(o.rate * 65536 + 0.5))))))
        return err;
    if (o.chunk > 0) {
        // Whole seconds are passed as a positive count and other lengths as a negative 16.16
        // number: 2 stays 2, and 0.5 becomes -32768.
        const int32_t chunk = o.chunk == static_cast<double>(static_cast<int32_t>(o.chunk))
                                  ? static_cast<int32_t>(o.chunk)
                                  : -static_cast<int32_t>(o.chunk * 65536 + 0.5);
        if ((err = StatusOf(SGSetSoundRecordChunkSize(c, chunk)))) return err;
    }
    if (o.volume >= 0 && (err = StatusOf(SGSetChannelVolume(c, static_cast<int16_t>(o.volume))))) return err;
    return kErrNone;
}

// The grabber, its hand clock and its preview world, closed in order.
struct Session {
    ComponentInstance grabber = nullptr;
    ComponentInstance clock = nullptr;
    GWorldPtr world = nullptr;
    // The grabber goes first because it still refers to the other two: its time base may run from
    // the clock, and its channels draw into the world.
    ~Session() {
        CloseComponent(grabber);
        CloseComponent(clock);
        DisposeGWorld(world);
    }
};

}  // namespace

// Works through its stages in order and leaves at the first failure. Settings and picture are
// written before the recording starts, so they can exist even when the recording then fails.
// Answers 0 only when every output asked for was made.
int VistrelRecordWithGrabber(ToolArgs& args) {
    const ToolSyntax& syntax = args.Syntax();
    const std::vector<std::string>& operands = args.Operands();
    if (operands.size() > 1) return ToolUsageError(syntax, "takes one output movie");
    const std::string out = operands.empty() ? "" : operands[0];
    const bool grab = args.Has("grab-picture");
    // At least one output has to be asked for; otherwise the run would open devices and leave
    // nothing behind.
    if (out.empty() && !grab && !args.Has("save-settings"))
        return ToolUsageError(syntax, "give OUT.mov, --grab-picture or --save-settings");
    double duration = 0;
    // The default of -1 lies outside the accepted range, which is how the next test sees that no
    // duration was given.
    if (!args.Real("duration", 0.001, 86400, -1, &duration)) return ToolUsageError(syntax, args.Error());
    if (!out.empty() && duration < 0) return ToolUsageError(syntax, "give --duration S for the recording");
    if (out.empty() && args.Has("duration")) return ToolUsageError(syntax, "--duration needs OUT.mov");
    Rect bounds{};
    const bool hasBounds = args.Has("bounds");
    if (hasBounds && !ParseBounds(args.Value("bounds"), &bounds))
        return ToolUsageError(syntax, "--bounds is L,T,R,B with R > L and B > T, not " + args.Value("bounds"));
    const bool video = args.Has("video");
    long long depth = 0;
    // --depth is the picture's with --grab-picture, the compressor's with --video (40 for 8-bit grey).
    if (!args.Integer("depth", 0, video ? 40 : 32, 0, &depth)) return ToolUsageError(syntax, args.Error());
    if (args.Has("bounds") && !grab) return ToolUsageError(syntax, "--bounds goes with --grab-picture");
    if (args.Has("depth") && !grab && !video) return ToolUsageError(syntax, "--depth goes with --grab-picture or --video");
    if (args.Has("depth") && grab && video) return ToolUsageError(syntax, "--depth is either the picture's or the video's");

    // The files this run reads. The list goes to each ToolOutput::Open below as well, where an
    // output that is one of them is refused.
    std::vector<std::string> inputs;
    for (const char* name : {"captions", "load-settings"})
        if (args.Has(name)) inputs.push_back(args.Value(name));
    ToolSetInputs(inputs);

    if (args.Has("captions")) {
        std::string script, why;
        const std::string path = args.Value("captions");
        if (!ReadWholeFile(path, &script)) return Fail(path + ": cannot read the caption script", kErrFileNotFound);
        if (VYStatus err = VYVirtualCaptionSetScript(script, &why)) return Fail(path + ": " + why, err);
    }
    const bool handStepped = args.Has("hand-stepped");
    if (handStepped) {
        // Done before VistrelInitialize, so the clock is already stepped by hand, and at 0, when
        // the host and the devices start.
        VYCaptureClockSetHandStepped(true);
        VYHandClockSetMicros(0);
    }
    if (VYStatus err = VistrelInitialize()) return Fail("cannot start the host", err);

    // --video: the cameras of --virtual-camera for this run, then the device named.
    VideoOptions options;
    if (args.Has("codec") && !ParseCodec(args.Value("codec"), &options.codec))
        return ToolUsageError(syntax, "--codec is a compressor type of one to four characters, not " + args.Value("codec"));
    if (!args.Real("fps", 0.01, 1000, 0, &options.fps)) return ToolUsageError(syntax, args.Error());
    if (!args.Integer("quality", 0, 1023, -1, &options.quality) ||
        !args.Integer("key-frame-rate", 0, 0x7FFFFFFF, -1, &options.keyFrameRate) ||
        !args.Integer("data-rate", 0, 0x7FFFFFFF, -1, &options.dataRate) ||
        !args.Integer("max-frames", 0, 0x7FFFFFFF, -1, &options.maxFrames))
        return ToolUsageError(syntax, args.Error());
    if (video && args.Has("depth")) options.depth = depth;
    if (args.Has("size") && !ParseSize(args.Value("size"), &options.width, &options.height))
        return ToolUsageError(syntax, "--size is WxH, each 1 to 8192, not " + args.Value("size"));
    // A view that stays -1 keeps the ScopeWriter below switched off.
    int scopeView = -1;
    if (args.Has("scope")) {
        scopeView = VistrelScopeViewNamed(args.Value("scope").c_str());
        if (scopeView < 0)
            return ToolUsageError(syntax, "--scope is vectorscope, waveform, histogram, parade or rgbhist, not " +
                                              args.Value("scope"));
        if (!args.Has("png")) return ToolUsageError(syntax, "--scope needs --png DIR");
        options.shown = true;
    }
    if (args.Has("png") && !args.Has("scope")) return ToolUsageError(syntax, "--png goes with --scope");
    if (args.Has("preview")) {
        // An empty folder name is how PreviewWriter knows it is off, so it is refused here instead
        // of being ignored without a word.
        if (args.Value("preview").empty()) return ToolUsageError(syntax, "--preview needs a folder");
        options.shown = true;
    }
    // The values were read above whether or not --video was there; this loop refuses the options
    // that would otherwise have no effect.
    for (const char* name :
         {"codec", "fps", "quality", "key-frame-rate", "data-rate", "max-frames", "size", "scope", "preview"})
        if (!video && args.Has(name)) return ToolUsageError(syntax, std::string("--") + name + " goes with --video");
    std::shared_ptr<VYVideoDevice> device;
    // Rect takes top, left, bottom, right, so this is 640 wide and 480 high. It is used when there
    // is no video channel, or when the device's mode gives no usable size.
    Rect area{0, 0, 480, 640};
    if (video) {
        if (out.empty()) return ToolUsageError(syntax, "--video needs OUT.mov");
        if (args.Has("load-settings") || args.Has("captions"))
            return ToolUsageError(syntax, "--video records one video channel; leave out --captions and --load-settings");
        // The virtual cameras are added before the digitizers are registered and the device is
        // looked up, so that --video can name one of them.
        for (const std::string& text : args.Values("virtual-camera")) {
            std::string why;
            if (VYStatus err = VYAddVirtualCamera(text, nullptr, &why)) return Fail("virtual camera " + text + ": " + why, err);
        }
        if (VYStatus err = VYRegisterVideoDigitizers()) return Fail("cannot register the video digitizers", err);
        device = FindVideoDevice(args.Value("video"));
        if (!device) return Fail("no video device " + args.Value("video"), kErrParam);
        // The channel draws into a world of its own size.
        const std::vector<VYVideoMode>& modes = device->Info().modes;
        const int mode = device->CurrentMode();
        // --size comes first, then the size of the device's current mode. The mode's size is
        // limited to 8192 as --size is, which keeps both values within int16_t.
        if (options.width)
            area = Rect{0, 0, options.height, options.width};
        else if (mode >= 0 && mode < static_cast<int>(modes.size()) && modes[mode].width > 0 && modes[mode].height > 0 &&
                 modes[mode].width <= 8192 && modes[mode].height <= 8192)
            area = Rect{0, 0, static_cast<int16_t>(modes[mode].height), static_cast<int16_t>(modes[mode].width)};
    }

    // --sound: the drivers of --virtual-sound-input for this run, then the one named.
    const bool sound = args.Has("sound");
    SoundOptions soundOptions;
    const bool audio = args.Has("audio");
    for (const char* name : {"rate", "sample-size", "channels", "sound-codec", "volume", "meter"})
        if (!sound && args.Has(name)) return ToolUsageError(syntax, std::string("--") + name + " goes with --sound");
    if (!sound && !audio && args.Has("chunk")) return ToolUsageError(syntax, "--chunk goes with --sound or --audio");
    if (!args.Real("rate", 1000, 192000, 0, &soundOptions.rate)) return 2;
    if (!args.Integer("sample-size", 8, 16, 0, &soundOptions.sampleSize)) return 2;
    // The range check above lets 9 to 15 through, so the two real sizes are tested here; 0 means
    // not given.
    if (soundOptions.sampleSize != 0 && soundOptions.sampleSize != 8 && soundOptions.sampleSize != 16)
        return ToolUsageError(syntax, "--sample-size is 8 or 16");
    if (!args.Integer("channels", 1, 2, 0, &soundOptions.channels)) return 2;
    if (!args.Real("chunk", 0.01, 60, 0, &soundOptions.chunk)) return 2;
    if (!args.Integer("volume", 0, 255, -1, &soundOptions.volume)) return 2;
    if (args.Has("sound-codec")) {
        // Both spellings of raw are listed because the test is on the text as typed; ParseCodec
        // pads the short one afterwards, so they give the same type.
        const std::string codecs[] = {"raw ", "raw", "twos", "sowt", "ima4", "ulaw", "alaw"};
        const std::string text = args.Value("sound-codec");
        if (std::find(std::begin(codecs), std::end(codecs), text) == std::end(codecs))
            return ToolUsageError(syntax, "--sound-codec is raw, twos, sowt, ima4, ulaw or alaw, not " + text);
        ParseCodec(text, &soundOptions.codec);
    }
    SInt16 soundDriver = 0, soundInput = -1;
    std::string soundDriverName;
    if (sound) {
        if (out.empty()) return ToolUsageError(syntax, "--sound needs OUT.mov");
        if (args.Has("load-settings")) return ToolUsageError(syntax, "--sound makes its own channel; leave out --load-settings");
        // Added before FindSoundInput goes through the drivers, so that --sound can name one of
        // them.
        for (const std::string& text : args.Values("virtual-sound-input"))
            if (VYStatus err = VYAddVirtualSoundInput(text)) return Fail("virtual sound input " + text, err);
        soundOptions.device = args.Value("sound");
        if (VYStatus err = FindSoundInput(soundOptions, &soundDriver, &soundInput, &soundDriverName))
            return Fail("no sound input " + soundOptions.device, err);
    }

    // --audio: the microphones of --virtual-microphone for this run ("microphone:1", ...), then the device named.
    AudioRequest audioRequest;
    for (const char* name :
         {"audio-format", "audio-rate", "audio-channels", "audio-bits", "gain", "channel-map", "bitrate", "audio-file",
          "monitor", "latency", "monitor-wav"})
        if (!audio && args.Has(name)) return ToolUsageError(syntax, std::string("--") + name + " goes with --audio");
    // Kept in step with microphoneRates: the same index is the same microphone in both, and in
    // stepped further down.
    std::vector<SonorelDeviceID> microphones;
    std::vector<Float64> microphoneRates;
    if (audio) {
        if (out.empty()) return ToolUsageError(syntax, "--audio needs OUT.mov");
        if (args.Has("load-settings")) return ToolUsageError(syntax, "--audio makes its own channel; leave out --load-settings");
        audioRequest.device = args.Value("audio");
        if (args.Has("audio-format")) audioRequest.format = args.Value("audio-format");
        // Only the format name is tested here. The device's 48000 Hz and 2 channels are made up
        // and the result is not used; the real format is worked out in AddAudioChannel.
        AudioStreamBasicDescription probe{};
        if (!AudioFormatFor(audioRequest, AudioStreamBasicDescription{48000, 0, 0, 0, 0, 0, 2, 0, 0}, &probe))
            return ToolUsageError(syntax, "--audio-format is lpcm, aac, alac, flac, ulaw, alaw or ima4, not " + audioRequest.format);
        if (!args.Real("audio-rate", 1000, 384000, 0, &audioRequest.rate)) return 2;
        if (!args.Integer("audio-channels", 1, 64, 0, &audioRequest.channels)) return 2;
        if (!args.Integer("audio-bits", 16, 32, 0, &audioRequest.bits)) return 2;
        if (audioRequest.bits && audioRequest.bits != 16 && audioRequest.bits != 24 && audioRequest.bits != 32)
            return ToolUsageError(syntax, "--audio-bits is 16, 24 or 32");
        if (audioRequest.bits && audioRequest.format != "lpcm") return ToolUsageError(syntax, "--audio-bits goes with lpcm");
        // --chunk is shared by --sound and --audio and was read once, with the sound options.
        audioRequest.chunk = soundOptions.chunk;
        if (args.Has("channel-map")) {
            std::stringstream list(args.Value("channel-map"));
            std::string item;
            while (std::getline(list, item, ',')) {
                char* end = nullptr;
                const long v = std::strtol(item.c_str(), &end, 10);
                // Refuses an empty item, as in "1,,0", and trailing text, as in "1x". "1,0" gives
                // the map {1, 0}, which swaps the first two device channels.
                if (item.empty() || *end || v < 0 || v > 63)
                    return ToolUsageError(syntax, "--channel-map is device channels from 0, as I,J,..., not " +
                                                      args.Value("channel-map"));
                audioRequest.channelMap.push_back(static_cast<SInt32>(v));
            }
            if (audioRequest.channelMap.empty() || audioRequest.channelMap.size() > 64)
                return ToolUsageError(syntax, "--channel-map names 1 to 64 device channels");
        }
        if (!args.Real("gain", 0, 16, -1, &audioRequest.gain)) return 2;
        if (!args.Integer("bitrate", 8000, 1000000, 0, &audioRequest.bitRate)) return 2;
        if (args.Has("monitor")) audioRequest.monitor = args.Value("monitor");
        if ((args.Has("latency") || args.Has("monitor-wav")) && audioRequest.monitor.empty())
            return ToolUsageError(syntax, std::string("--") + (args.Has("latency") ? "latency" : "monitor-wav") +
                                              " goes with --monitor");
        if (!args.Real("latency", 0, 10, -1, &audioRequest.latency)) return 2;
        if (audioRequest.bitRate && audioRequest.format != "aac") return ToolUsageError(syntax, "--bitrate goes with aac");
        // Both are made absolute and normalised, so "a.wav" and "./x/../a.wav" count as the same
        // file. The movie and the audio file are written at the same time, so they cannot share
        // one path.
        if (args.Has("audio-file") && std::filesystem::absolute(args.Value("audio-file")).lexically_normal() ==
                                          std::filesystem::absolute(out).lexically_normal())
            return ToolUsageError(syntax, "--audio-file is another file than the movie");
        if (args.Has("audio-file") && !AudioFileTypeOf(args.Value("audio-file")))
            return ToolUsageError(syntax, "--audio-file is PATH.aif, PATH.aiff, PATH.aifc or PATH.wav, not " + args.Value("audio-file"));
        for (const std::string& text : args.Values("virtual-microphone")) {
            VYAudioInputRef input;
            Float64 rate = 0;
            VYStatus err = VYMakeAudioInputFromText(text, &input, &rate);
            // The names count from 1 in the order of the options, so "--audio microphone:2" means
            // the second --virtual-microphone.
            const std::string uid = "microphone:" + std::to_string(microphones.size() + 1);
            SonorelDeviceID id = 0;
            // An ID of 0 means that the device was not added, and is turned into a status so that
            // one test below covers both failures.
            if (err == kErrNone && !(id = VYAudioAddInputDevice(uid.c_str(), rate, input->Channels(), input))) err = kErrParam;
            if (err) return Fail("virtual microphone " + text, err);
            // A hand-stepped run moves the microphone with the capture clock.
            if (handStepped) VYAudioDeviceSetHandStepped(id, true);
            microphones.push_back(id);
            microphoneRates.push_back(rate);
        }
        // A system capture device: the configuration the "AlsaConfig" default names is read now.
        if (audioRequest.device.rfind("alsa:", 0) == 0) {
            // Done only for a device name that starts with "alsa:", so other recordings do not
            // depend on that configuration.
            VYStatus attached = kErrNone;
            VYAudioAttachCaptureDevices(&attached);
            if (attached)
                return Fail("the ALSA configuration " + VYGetUserDefault(kVYAudioAlsaConfigKey).value_or("") +
                                " does not load",
                            attached);
        }
    }

    Session s;
    VYStatus err = OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &s.grabber);
    if (!err) err = StatusOf(SGInitialize(s.grabber));
    if (err) return Fail("cannot open the sequence grabber", err);
    if (handStepped) {
        // With this clock as its master, the grabber's time base moves with the hand steps and not
        // with real time.
        if ((err = OpenAComponent(VYHandClockComponent(), &s.clock))) return Fail("cannot open the hand clock", err);
        TimeBase tb = nullptr;
        SGGetTimeBase(s.grabber, &tb);
        if (tb) SetTimeBaseMasterClock(tb, s.clock, nullptr);
    }
    // The channels preview into a world of their own.
    if ((err = NewGWorld(&s.world, 32, &area, nullptr, nullptr, 0))) return Fail("cannot make the preview world", err);
    // Set before channels are added, so they have a world to draw into from the start.
    if ((err = StatusOf(SGSetGWorld(s.grabber, s.world, nullptr)))) return Fail("the preview world", err);

    // A channel not asked for stays null, and the code below tests for that. All three stay null
    // with --load-settings, so the report then has only the general line about the recording.
    SGChannel videoChannel = nullptr, soundChannel = nullptr, audioChannel = nullptr;
    if (args.Has("load-settings")) {
        const std::string path = args.Value("load-settings");
        std::string bytes;
        if (!ReadWholeFile(path, &bytes)) return Fail(path + ": cannot read the settings", kErrFileNotFound);
        Handle h = nullptr;
        if ((err = PtrToHand(bytes.data(), &h, static_cast<Size>(bytes.size())))) return Fail(path, err);
        UserData settings = nullptr;
        // The handle is needed only to make the user data, and the user data only for the restore,
        // so both are released before the error is looked at.
        err = NewUserDataFromHandle(h, &settings);
        DisposeHandle(h);
        if (!err) err = StatusOf(SGSetSettings(s.grabber, settings, 0));
        if (settings) DisposeUserData(settings);
        if (err) return Fail(path + ": cannot restore the settings", err);
    } else if (video || sound || audio) {
        std::string what;
        if (video && (err = AddVideoChannel(s.grabber, *device, options, &videoChannel, &what))) return Fail(what, err);
        // The display procedures are set on the finished channel, before recording starts, so the
        // first frames shown are counted too.
        if (videoChannel && args.Has("preview") && (err = CountShownFrames(videoChannel)))
            return Fail("the video channel's display", err);
        std::string why;
        // why is empty when the failing call had no reason of its own to give, and the general
        // text is used then.
        if (audio && (err = AddAudioChannel(s.grabber, audioRequest, &audioChannel, &why)))
            return Fail(why.empty() ? "the audio channel" : why, err);
        if (sound && (err = AddSoundChannel(s.grabber, soundOptions, soundDriverName, soundInput, &soundChannel)))
            return Fail("the sound channel", err);
        if (args.Has("captions")) {
            SGChannel text = nullptr;
            if ((err = StatusOf(SGNewChannel(s.grabber, kSGTextChannelSubType, &text)))) return Fail("the text channel", err);
            if ((err = StatusOf(SGSetChannelUsage(text, kSGUsageRecord | kSGUsagePreview)))) return Fail("the text channel", err);
        }
    } else {
        // With no settings and no device option, a single text channel is made, whether or not a
        // caption script was given.
        SGChannel text = nullptr;
        if ((err = StatusOf(SGNewChannel(s.grabber, kSGTextChannelSubType, &text)))) return Fail("the text channel", err);
        if ((err = StatusOf(SGSetChannelUsage(text, kSGUsageRecord | kSGUsagePreview)))) return Fail("the text channel", err);
    }

    // Collected here and printed at the very end, so a run that fails part way does not print
    // lines for the outputs it did make.
    std::string report;
    if (args.Has("save-settings")) {
        const std::string path = args.Value("save-settings");
        UserData settings = nullptr;
        Handle h = NewHandle(0);
        // settings is made by the grabber and then flattened into h, which starts empty. Both are
        // released here, on success and on failure.
        err = h ? StatusOf(SGGetSettings(s.grabber, &settings, 0)) : kErrMemFull;
        if (!err) err = PutUserDataIntoHandle(settings, h);
        if (settings) DisposeUserData(settings);
        if (err) {
            DisposeHandle(h);
            return Fail("cannot make the settings", err);
        }
        // The writer gets a plain pointer into the handle, so the block must not move while it is
        // being written.
        HLock(h);
        const int written = ToolWriteOutputFile("record", path, *h, static_cast<size_t>(GetHandleSize(h)));
        DisposeHandle(h);
        if (written) return written;
        report += "settings " + path + "\n";
    }

    if (grab) {
        const std::string path = args.Value("grab-picture");
        PicHandle picture = nullptr;
        // Without --bounds a null rectangle is passed, and without --depth a depth of 0.
        err = StatusOf(SGGrabPict(s.grabber, &picture, hasBounds ? &bounds : nullptr, static_cast<int16_t>(depth), 0));
        if (err) return Fail("cannot grab a picture", err);
        Rect frame{};
        // Read now because the picture is gone when the report line is made.
        VYGetPictureFrame(picture, &frame);
        // A picture file: a 512-byte header left to applications (zeros), then the picture.
        std::string bytes(512, '\0');
        bytes.append(reinterpret_cast<const char*>(*picture),
                     static_cast<size_t>(GetHandleSize(reinterpret_cast<Handle>(picture))));
        // The picture's bytes were copied into the string above, so it can go before the file is
        // written.
        KillPicture(picture);
        const int written = ToolWriteOutputFile("record", path, bytes.data(), bytes.size());
        if (written) return written;
        report += "picture " + path + ": " + std::to_string(frame.right - frame.left) + "x" +
                  std::to_string(frame.bottom - frame.top) + "\n";
    }

    if (!out.empty()) {
        ToolOutput movie;
        std::string why;
        const ToolOutput::Refusal refusal = movie.Open(out, inputs, &why);
        if (refusal == ToolOutput::Refusal::kIsAnInput) return ToolUsageError(syntax, out + ": " + why);
        // Standard output is refused because the grabber is given a file to write, through an
        // alias made from its path.
        if (refusal != ToolOutput::Refusal::kNone || movie.IsStandardOutput()) {
            std::fprintf(stderr, "vistrel record: %s: %s\n", out.c_str(), why.empty() ? "cannot write a movie there" : why.c_str());
            return 1;
        }
        // The grabber opens the path itself, so the stream from Open is not needed; the object
        // stays for the path and for Commit.
        movie.CloseStream();
        // The audio channel's plain audio file is written beside the movie, through a temporary file too.
        ToolOutput audioFile;
        if (audioChannel && args.Has("audio-file")) {
            const std::string path = args.Value("audio-file");
            const ToolOutput::Refusal r = audioFile.Open(path, inputs, &why);
            if (r == ToolOutput::Refusal::kIsAnInput) return ToolUsageError(syntax, path + ": " + why);
            if (r != ToolOutput::Refusal::kNone || audioFile.IsStandardOutput()) {
                std::fprintf(stderr, "vistrel record: %s: %s\n", path.c_str(),
                             why.empty() ? "cannot write an audio file there" : why.c_str());
                return 1;
            }
            audioFile.CloseStream();
            // Set before recording starts. The type comes from the name the user gave and the path
            // from the ToolOutput.
            if ((err = SetAudioFile(audioChannel, AudioFileTypeOf(path), audioFile.WritePath())))
                return Fail(path + ": the audio channel cannot write it", err);
        }
        // --monitor: the device the channel plays through; a virtual one moves with a hand-stepped clock,
        // and with --monitor-wav what it plays is written as a WAVE file beside the movie.
        ToolOutput monitorWav;
        std::shared_ptr<WavCaptureSink> monitorSink;
        SonorelDeviceID monitorDevice = 0;
        Float64 monitorRate = 0;
        if (audioChannel && !audioRequest.monitor.empty()) {
            BKStringRef uid = BKStringCreateWithCString(nullptr, audioRequest.monitor.c_str(), kBKStringEncodingUTF8);
            // The translation reads the string through the first pointer and writes the device ID
            // through the second. monitorDevice starts at 0, so a UID that is not found is caught
            // by the test below.
            SonorelValueTranslation t{&uid, sizeof uid, &monitorDevice, sizeof monitorDevice};
            UInt32 size = sizeof t;
            AudioHardwareGetProperty(kSonorelHardwarePropertyDeviceForUID, &size, &t);
            BKRelease(uid);
            size = sizeof monitorRate;
            if (!monitorDevice || AudioDeviceGetProperty(monitorDevice, 0, false, kSonorelDevicePropertyNominalSampleRate,
                                                         &size, &monitorRate) != kErrNone)
                return Fail("no audio device " + audioRequest.monitor + " to monitor on", kErrParam);
            // Only a virtual device can be stepped by hand or have its output captured, so both
            // uses below depend on this answer.
            const bool isVirtual = VYAudioDeviceIsVirtual(monitorDevice);
            if (args.Has("monitor-wav") && !isVirtual)
                return ToolUsageError(syntax, "--monitor-wav needs a virtual device (" + audioRequest.monitor + " plays for real)");
            if (handStepped && isVirtual && (err = VYAudioDeviceSetHandStepped(monitorDevice, true)))
                return Fail("the monitor device", err);
            if (args.Has("monitor-wav")) {
                const std::string path = args.Value("monitor-wav");
                const ToolOutput::Refusal r = monitorWav.Open(path, inputs, &why);
                if (r == ToolOutput::Refusal::kIsAnInput) return ToolUsageError(syntax, path + ": " + why);
                if (r != ToolOutput::Refusal::kNone || monitorWav.IsStandardOutput()) {
                    std::fprintf(stderr, "vistrel record: %s: %s\n", path.c_str(),
                                 why.empty() ? "cannot write a WAVE file there" : why.c_str());
                    return 1;
                }
                monitorWav.CloseStream();
                // Always 16-bit with two channels, at the monitor device's own rate.
                monitorSink = WavCaptureSink::Create(monitorWav.WritePath(), WavCaptureSink::Sample::kInt16, 2,
                                                     monitorRate, &err);
                if (!monitorSink) return Fail(path, err);
                if ((err = VYAudioDeviceSetCaptureSink(monitorDevice, monitorSink))) return Fail(path, err);
            }
        }
        AliasHandle alias = nullptr;
        // The alias is made from a full path, so a relative output name has to be made absolute
        // first.
        const std::string where = std::filesystem::absolute(movie.WritePath()).string();
        err = NewAliasMinimalFromFullPath(static_cast<SInt16>(where.size()), where.c_str(), nullptr, nullptr, &alias);
        if (!err) err = StatusOf(SGSetDataRef(s.grabber, reinterpret_cast<Handle>(alias), kAliasDataRefType, kSGOutputToDisk));
        DisposeHandle(reinterpret_cast<Handle>(alias));
        if (err) return Fail(out, err);
        // The grabber reaches this object through the refCon set below, so it has to stay in scope
        // while recording writes data.
        Counts counts;
        counts.video = videoChannel;
        counts.sound = soundChannel;
        counts.audio = audioChannel;
        SGSetDataProc(s.grabber, &CountData, reinterpret_cast<RefConType>(&counts));
        if (audioChannel && handStepped) {
            // The audio channel offers its sample clock to the grabber at the prepare; a hand-stepped run
            // keeps the hand clock.
            if ((err = StatusOf(SGPrepare(s.grabber, false, true)))) return Fail("cannot start recording", err);
            // The same setting as at the opening of the grabber, made again because the prepare
            // may have put the channel's clock in its place.
            TimeBase tb = nullptr;
            SGGetTimeBase(s.grabber, &tb);
            if (tb) SetTimeBaseMasterClock(tb, s.clock, nullptr);
        }
        // The channel takes its frame limit once prepared for record (preparing clears it).
        if (videoChannel && options.maxFrames >= 0) {
            if ((err = StatusOf(SGPrepare(s.grabber, false, true)))) return Fail("cannot prepare the recording", err);
            if ((err = StatusOf(SGSetChannelMaxFrames(videoChannel, static_cast<int32_t>(options.maxFrames)))))
                return Fail("--max-frames", err);
        }
        PreviewWriter previews(args.Value("preview"));
        if (previews.On() && !previews.Start()) return Fail(previews.why, kErrIO);
        if ((err = StatusOf(SGStartRecord(s.grabber)))) return Fail("cannot start recording", err);
        // Taken after the start, from the channel's time scale and the device's mode; until then
        // it is 0 and CountData counts no gaps.
        if (videoChannel) counts.videoStep = VideoFrameStep(videoChannel, *device, options.fps);
        std::vector<long long> stepped(microphones.size(), 0);  // each microphone's frames stepped
        // Rounded to whole microseconds, the unit of the capture clock: 2.5 s is 2500000.
        const SInt64 micros = static_cast<SInt64>(duration * 1e6 + 0.5);
        const SInt64 start = VYCaptureClockMicros();
        // A hand-stepped sound input driver moves with the clock, by the frames of its rate.
        const SInt32 soundRef = soundChannel ? SGGetSoundInputDriver(soundChannel) : 0;
        UInt64 soundFrames = 0;
        // A hand-stepped run idles once at the start, so the devices start with the recording, and
        // then steps the clock to the tick's exact time each time (1/60 s is no whole number of
        // microseconds: steps of its whole part would fall ever further behind the frames' times).
        if (handStepped) err = StatusOf(SGIdle(s.grabber));
        // The idle at the start may already have shown a frame, so the preview is looked at once
        // before the loop.
        if (!err && previews.On() && (err = previews.Frame(s.world))) return Fail(previews.why, err);
        ScopeWriter scopes(scopeView, args.Value("png"), area);
        if (scopes.On() && !scopes.Ready()) return Fail(args.Value("png") + ": " + scopes.why, kErrMemFull);
        SInt64 ticks = 0;
        long long monitorStepped = 0;
        const bool meterOn = args.Has("meter");
        long long meterSeconds = 0;
        VistrelSoundMeter meter;
        if (meterOn && soundRef) {
            SInt16 on = 1;
            SPBSetDeviceInfo(soundRef, kVYSILevelMeter, &on);
        }
        // The end is judged by the capture clock, so a hand-stepped run lasts as many steps as the
        // duration needs, however long they take in real time.
        while (!err && VYCaptureClockMicros() - start < micros) {
            if (handStepped) {
                ++ticks;
                // Worked out from the tick count each time, so the remainder is not lost: ticks 1,
                // 2 and 3 end at 16666, 33333 and 50000 microseconds. The minimum makes the last
                // step end exactly at the duration.
                const SInt64 to = std::min(ticks * 1000000 / kTicksPerSecond, micros);
                // The step is the distance from where the clock is now, and is never negative.
                VYCaptureClockStep(std::max<SInt64>(0, to - (VYCaptureClockMicros() - start)));
            } else {
                // In real time the devices run by themselves; the short sleep only keeps the loop
                // from using a whole processor between idles.
                usleep(5000);
            }
            UInt32 rate = 0;
            if (handStepped && soundRef && SPBGetDeviceInfo(soundRef, kVYSISampleRate, &rate) == kErrNone) {
                // The rate is 16.16, hence the division by 65536. The frames due are counted from
                // the start and only the difference is stepped, so rounding does not add up: at
                // 44100 Hz, 16666 microseconds make 735 frames.
                const UInt64 due = static_cast<UInt64>(
                    static_cast<double>(VYCaptureClockMicros() - start) * (rate / 65536.0) / 1e6 + 0.5);
                if (due > soundFrames) VYSoundInputStep(soundDriver, static_cast<UInt32>(due - soundFrames));
                // Keeps the count from going back if the driver's rate drops during the recording,
                // as the unsigned difference above must not be taken below zero.
                soundFrames = std::max(soundFrames, due);
            }
            for (size_t m = 0; handStepped && m < microphones.size(); ++m) {
                // The same count from the start, cut to whole frames: at 48000 Hz the first tick
                // gives 799 frames and the second brings the total to 1599, so 800 are stepped
                // then.
                const auto due = static_cast<long long>(static_cast<double>(VYCaptureClockMicros() - start) *
                                                        microphoneRates[m] / 1e6);
                if (due > stepped[m]) VYAudioDeviceStep(microphones[m], static_cast<Float64>(due - stepped[m]));
                stepped[m] = std::max(stepped[m], due);
            }
            // Stepped faster than the processing thread runs: the channel takes the frames now.
            if (handStepped && audioChannel) VistrelAudioChannelPullNow(audioChannel);
            // Comes after the microphones have moved and the channel has taken their frames, so
            // this tick's input is with the channel before the monitor device asks for output.
            if (handStepped && monitorDevice && VYAudioDeviceIsVirtual(monitorDevice)) {
                const auto due = static_cast<long long>(static_cast<double>(VYCaptureClockMicros() - start) *
                                                        monitorRate / 1e6);
                if (due > monitorStepped) VYAudioDeviceStep(monitorDevice, static_cast<Float64>(due - monitorStepped));
                monitorStepped = std::max(monitorStepped, due);
            }
            // Runs after every device has been moved to the present time, so the channels find the
            // data of this tick. The scope and preview writers follow it because they look at what
            // it drew.
            err = StatusOf(SGIdle(s.grabber));
            // A failure here ends the loop through err, and the grabber is still stopped below.
            if (!err && scopes.On()) err = scopes.Frame(s.world);
            if (!err && previews.On() && (err = previews.Frame(s.world))) return Fail(previews.why, err);
            // --meter: the driver's levels as the pane's meter lights them, at each whole second.
            const SInt64 elapsed = VYCaptureClockMicros() - start;
            // Passes once for each whole second reached. The count goes up by one a pass, so a
            // long idle makes the next line late but does not skip a second.
            if (!err && meterOn && soundRef && elapsed >= (meterSeconds + 1) * 1000000) {
                ++meterSeconds;
                // The time is passed in sixtieths of a second: 1000000 microseconds become 60.
                VistrelReadSoundMeter(soundRef, static_cast<UInt32>(elapsed * kTicksPerSecond / 1000000), &meter);
                // One figure is printed for each row the meter has, each limited to 12.
                if (meter.rows == 0) std::printf("meter %llds: no levels\n", meterSeconds);
                else if (meter.rows == 1) std::printf("meter %llds: %d\n", meterSeconds, std::min(meter.lit[0], 12));
                else std::printf("meter %llds: %d %d\n", meterSeconds, std::min(meter.lit[0], 12), std::min(meter.lit[1], 12));
            }
        }
        // The grabber is stopped even after an error in the loop; that error is still the first
        // one reported below.
        const VYStatus stop = StatusOf(SGStop(s.grabber));
        VYStatus monitorErr = kErrNone;
        if (monitorSink) {
            // The sink is taken off the device before it is finished, so the device cannot hand it
            // more sound while the file is being completed.
            VYAudioDeviceSetCaptureSink(monitorDevice, nullptr);
            monitorErr = monitorSink->Finish();
        }
        // The dropped count and the packet count are both read now, because the channel and the
        // movie belong to the grabber, which is closed a few lines down.
        UInt32 dropped = 0;
        if (audioChannel)
            VYGetComponentProperty(audioChannel, FourCC("audo"), FourCC("drop"), sizeof dropped, &dropped, nullptr);
        const long long soundPackets = audioChannel ? SoundPackets(s.grabber) : 0;
        // The earliest cause is reported first: an error in the loop, then one from stopping, then
        // one from the monitor's file.
        if (err) return Fail("recording", err);
        if (stop) return Fail("cannot finish the movie", stop);
        if (monitorErr) return Fail(monitorWav.Path(), monitorErr);
        // Closed before the commit, so the grabber is done with the file when it is put in place.
        // The field is nulled because Session's destructor would otherwise close the same instance
        // again.
        CloseComponent(s.grabber);
        s.grabber = nullptr;
        if (!movie.Commit(&why)) {
            std::fprintf(stderr, "vistrel record: %s: %s\n", out.c_str(), why.c_str());
            return 1;
        }
        // An empty path marks an output that was not asked for. These follow the movie, so a movie
        // that cannot be put in place leaves them uncommitted.
        for (ToolOutput* extra : {&audioFile, &monitorWav})
            if (!extra->Path().empty() && !extra->Commit(&why)) {
                std::fprintf(stderr, "vistrel record: %s: %s\n", extra->Path().c_str(), why.c_str());
                return 1;
            }
        char line[160];
        // The samples and bytes are those of all channels together, and the time is the duration
        // asked for, not a measured one.
        std::snprintf(line, sizeof line, "recorded %s: %d sample%s, %lld bytes, %.3f s\n", out.c_str(), counts.samples,
                      counts.samples == 1 ? "" : "s", counts.bytes, duration);
        report += line;
        if (videoChannel) {
            // The bytes a second are an average over the duration asked for.
            std::snprintf(line, sizeof line, "video: %d frame%s added, %lld bytes, %.0f bytes/s\n", counts.videoFrames,
                          counts.videoFrames == 1 ? "" : "s", counts.videoBytes,
                          duration > 0 ? static_cast<double>(counts.videoBytes) / duration : 0.0);
            report += line;
            std::snprintf(line, sizeof line, "video: %lld frame%s dropped\n", counts.videoDropped,
                          counts.videoDropped == 1 ? "" : "s");
            report += line;
        }
        if (audioChannel) {
            // The packets come from the movie's sound track and the bytes from CountData, so the
            // two figures are counted independently.
            std::snprintf(line, sizeof line, "audio: %lld packet%s, %lld bytes, %u dropped\n", soundPackets,
                          soundPackets == 1 ? "" : "s", counts.audioBytes, dropped);
            report += line;
        }
        if (soundChannel) {
            std::snprintf(line, sizeof line, "sound: %d block%s written, %lld bytes, from \"%s\"\n", counts.soundBlocks,
                          counts.soundBlocks == 1 ? "" : "s", counts.soundBytes, soundDriverName.c_str());
            report += line;
        }
    }
    // Only a run in which everything succeeded gets here, so standard output has the whole report
    // or none of it; the meter's lines went out earlier, during the recording.
    std::fputs(report.c_str(), stdout);
    return 0;
}
