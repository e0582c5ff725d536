// vistrel record --list-devices [--virtual-camera TEXT ...] [--virtual-microphone SPEC ...]: every video
// input device with its inputs, modes, adjustments, features and paired sound input, what a video
// channel sees of them, then every audio device with its channels, formats, default marks and the
// attributes the audio capture contexts see of it.
// vistrel record OUT.mov --duration S [--captions SCRIPT] [--hand-stepped] [--load-settings F]
// [--save-settings F], and --grab-picture OUT.pict [--bounds L,T,R,B] [--depth D]: tools/record_grabber.cpp.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/audio_capture_attributes.h"
#include "bundle/bundle.h"
#include "host/audio/audio_device.h"
#include "host/audio/audio_input.h"
#include "host/bedrock/bkbase.h"
#include "host/capture/v4l2/v4l2_device.h"
#include "host/capture/video_input.h"
#include "host/capture/virtual_camera.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "host/sound/sound_input.h"
#include "tools/commands.h"
#include "tools/record_grabber.h"

namespace {

// The grammar and help text of the command. It is handed to reg along with runRecord, and
// runRecord passes it to ToolUsageError. The three virtual- entries that end in true are the ones
// runRecord reads with args.Values, so one run can add several devices of a kind. Of the options
// here, runRecord itself looks at list-devices and those three; a run without list-devices goes to
// VistrelRecordWithGrabber with its arguments as they came.
const ToolSyntax kSyntax{
    "record",
    {"--list-devices [--virtual-camera TEXT ...] [--virtual-microphone SPEC ...] [--virtual-sound-input SPEC ...]",
     "OUT.mov --duration S [--captions SCRIPT] [--hand-stepped] [--load-settings F] [--save-settings F]",
     "--grab-picture OUT.pict [--bounds L,T,R,B] [--depth D] [--captions SCRIPT] [--load-settings F]",
     "OUT.mov --duration S --video DEVICE [--codec TYPE] [--quality Q] [--depth D] [--size WxH] [--fps R] "
     "[--key-frame-rate N] [--data-rate BYTES] [--max-frames N] [--scope VIEW --png DIR] [--preview DIR] "
     "[--hand-stepped] [--virtual-camera TEXT ...]",
     "OUT.mov --duration S --sound DEVICE[:INPUT] [--rate HZ] [--sample-size 8|16] [--channels 1|2] "
     "[--sound-codec raw|twos|sowt|ima4|ulaw|alaw] [--chunk SECONDS] [--volume V] [--meter] [--video DEVICE] [--captions SCRIPT] "
     "[--hand-stepped] [--virtual-sound-input SPEC ...]",
     "OUT.mov --duration S --audio DEVICE [--audio-format F] [--audio-rate HZ] [--audio-channels N] [--audio-bits B] "
     "[--chunk SECONDS] [--gain G] [--channel-map I,J,...] [--bitrate B] [--audio-file PATH.aif|.wav] [--monitor DEVICE [--latency S] [--monitor-wav F]] [--video DEVICE] [--sound DEVICE] [--captions SCRIPT] [--hand-stepped] "
     "[--virtual-microphone SPEC ...]"},
    "list the capture devices; record captions through the sequence grabber; save and load its settings; grab a "
    "still picture",
    {{"list-devices", nullptr, "list every video input device"},
     {"duration", "S", "record for S seconds (of the capture clock)"},
     {"captions", "SCRIPT",
      "the caption script the virtual caption decoder plays to the text channel (see docs/capture.md)"},
     {"scope", "VIEW",
      "with --video and --png: each frame shown drawn as an analysis view: vectorscope, waveform, histogram, parade "
      "or rgbhist"},
     {"png", "DIR", "with --scope: the folder the views are written to, one PNG a frame shown (scope_NNNNN.png)"},
     {"preview", "DIR",
      "with --video: the channel also shows its frames while it records, and the preview world is written to the "
      "folder DIR as a PNG after each new frame shown (preview_00000.png, preview_00001.png, ...)"},
     {"hand-stepped", nullptr,
      "step the capture clock by hand, a tick at a time, so the recording does not depend on the machine's speed"},
     {"load-settings", "F", "make the grabber's channels from settings a --save-settings run wrote"},
     {"save-settings", "F", "write the grabber's settings (its channels and their panels' settings) to F"},
     {"grab-picture", "OUT.pict", "write a still picture of what the channels show"},
     {"video", "DEVICE", "record a video channel from the device of that UID or name (see --list-devices)"},
     {"codec", "TYPE",
      "the video compressor type: jpeg, rpza, raw, ... or one the device delivers itself (default: the channel's); "
      "a type neither the device nor an installed compressor makes is refused"},
     {"quality", "Q", "the video compressor's spatial quality, 0-1023 (default 512)"},
     {"size", "WxH", "the video channel's size: the recorded frames are scaled to it (default: the device's)"},
     {"fps", "R", "the video channel's frame rate (default: every frame the device delivers)"},
     {"key-frame-rate", "N", "a key frame at least every N frames (0: the compressor's choice)"},
     {"data-rate", "BYTES", "the video data rate asked for, in bytes a second (0: none)"},
     {"max-frames", "N", "the most frames the video channel records (0: none)"},
     {"bounds", "L,T,R,B", "the picture's rectangle (default: the channels' bounds together)"},
     {"depth", "D",
      "with --grab-picture the offscreen depth the picture is grabbed through (0 the screen's, 1-32); with --video "
      "the compressor's depth (0 its choice, 1-32, 40 for 8-bit grey)"},
     {"audio", "DEVICE",
      "record an audio channel from the audio device of that UID (see --list-devices; the --virtual-microphone "
      "devices are microphone:1, microphone:2, ...; the system's capture devices, of AlsaConfig=FILE and AlsaDevices=NAME,... "
      "of --default, are alsa:NAME)"},
     {"audio-format", "F", "the audio channel's format: lpcm (the default), aac, alac, flac, ulaw, alaw or ima4"},
     {"audio-rate", "HZ", "its sample rate (default: the device's)"},
     {"audio-channels", "N", "its channels (default: the device's)"},
     {"audio-bits", "B", "lpcm's sample size: 16 (the default) or 24 bits big-endian, or 32 for big-endian float"},
     {"gain", "G", "the audio channel's master gain (default 1)"},
     {"channel-map", "I,J,...", "the device channel (from 0) each recorded channel takes, in order"},
     {"bitrate", "B", "the bits a second aac's encoder aims at (default: its own choice)"},
     {"monitor", "DEVICE",
      "play what the audio channel records through the audio device of that UID while it records (its soft "
      "play-through; VistrelVirtualOutput is the host's virtual device)"},
     {"latency", "S", "with --monitor, the seconds of sound buffered before the play-through starts"},
     {"monitor-wav", "F", "with --monitor on a virtual device, write what it plays to the WAVE file F"},
     {"audio-file", "PATH",
      "also write what the audio channel records to a plain audio file: PATH.aif, .aiff or .aifc (AIFF-C) or PATH.wav"},
     {"sound", "DEVICE[:INPUT]",
      "record a sound channel from the sound input driver of that name or number, from its input of that name or "
      "number (see --list-devices)"},
     {"rate", "HZ", "the sound's rate (default: the driver's; one it does not offer is converted to)"},
     {"sample-size", "8|16", "the sound's sample size in bits"},
     {"channels", "1|2", "the sound's channels"},
     {"sound-codec", "TYPE", "how the sound is stored: raw (uncompressed), twos, sowt, ima4, ulaw or alaw"},
     {"chunk", "SECONDS",
      "seconds of sound in each buffer the sound channel writes (default 1), or in each chunk the audio channel "
      "writes (default 0.5)"},
     {"volume", "V", "the sound channel's volume, 0-255 (256ths)"},
     {"meter", nullptr, "with --sound, print the level meter's lit segments (of 12, per channel) once a second"},
     {"virtual-camera", "TEXT",
      "add a virtual camera for this run: pattern:WxH@RATE[,format=F,profile=P,inputs=N,flash=N], "
      "file:PATH,PIXFMT,WxH@RATE[,loop], dv:PATH or mjpeg:PATH@RATE",
      true},
     {"virtual-microphone", "SPEC",
      "add an audio input device for this run: tone:HZ[,HZ...]@RATE/CHANNELS, impulse:PERIOD@RATE/CHANNELS, "
      "silence@RATE/CHANNELS, file:PATH.wav or raw:PATH,FORMAT,CHANNELS@RATE",
      true},
     {"virtual-sound-input", "SPEC",
      "add a sound input driver for this run: classic:INPUT[,name=N,size=8|16,sources=A|-B,rates=5|R|R|LOW-HIGH,"
      "dfrt=R,buffer=FRAMES,vyrt=1,stepped=1] over an input of --virtual-microphone's forms (see docs/capture.md)",
      true}},
    "Each device is listed with its UID, name, model, the subtype and maker its digitizer answers "
    "as, its unique IDs and device flags; then its inputs (format code, standards, live mark), its "
    "modes (format, size and frames a second as a fraction), the adjustments it has with their "
    "values and defaults, its features (group, code, raw range and value) and the UID of its paired "
    "sound input. Then each audio device (the system's capture devices among them, chosen by the defaults "
    "AlsaConfig=FILE and AlsaDevices=NAME,... of --default): its UID and name, its input and output channels, the "
    "format of each stream, an input's physical formats and data sources, and whether it is the default input, "
    "output or system output device. "
    "Then each sound input driver (when there are any): its number, name and component subtype, its inputs "
    "(connected or not, the selected one), its rates (a list or a range), sample sizes, channels and "
    "compression types. "
    "Between them, what a video channel sees: its device list with inputs (the selected device and "
    "input marked), the device and input it takes by default, and each digitizer's compression types.\n\n"
    "A recording makes a text channel over the virtual caption decoder (or the channels of --load-settings), "
    "records it for --duration seconds into OUT.mov and prints the samples and bytes written; the captions "
    "are the movie's text track. With --video the recording is of one video channel instead, and also prints "
    "the frames added, their bytes and the data rate, and the frames dropped: the device's frames missing "
    "between two the channel added (judged by their times; with --fps, by the device's frames a grab). With --sound a sound channel records from a sound input "
    "driver (alone, or beside the --video channel and, with --captions, a text channel) and the blocks of sound "
    "written and their bytes are printed; on a hand-stepped clock a driver added with stepped=1 moves with it. "
    "With --audio an audio channel records from an audio device (alone or beside the others), and the sound "
    "track's packets, the bytes written and the packets the channel had to drop (its queue full) are printed; "
    "on a hand-stepped clock the --virtual-microphone devices move with it."};

// Reads the channel count from the first buffer of the device's stream configuration, for one
// direction. A failed property call and a list with no buffers both give 0, which
// PrintAudioDevices takes to mean that the device has nothing in that direction.
UInt32 StreamChannels(SonorelDeviceID device, bool isInput) {
    // AudioBufferList ends in an array whose length varies, so the list is read into raw bytes
    // instead of a declared struct. The alignas is what lets those bytes be viewed as an
    // AudioBufferList, and size tells the call how much room there is.
    alignas(AudioBufferList) unsigned char room[64];
    UInt32 size = sizeof room;
    if (AudioDeviceGetProperty(device, 0, isInput, kSonorelDevicePropertyStreamConfiguration, &size, room) != kErrNone)
        return 0;
    const auto* list = reinterpret_cast<const AudioBufferList*>(room);
    // The buffer count is tested first because mBuffers[0] holds nothing meaningful when the list
    // is empty.
    return list->mNumberBuffers ? list->mBuffers[0].mNumberChannels : 0;
}

// Fetches a string property and turns it into UTF-8. A failed call or a null string gives "", so
// callers can print the result without a test. The string reference obtained here is released once
// its text has been copied out.
std::string DeviceText(SonorelDeviceID device, UInt32 property) {
    BKStringRef s = nullptr;
    UInt32 size = sizeof s;
    if (AudioDeviceGetProperty(device, 0, false, property, &size, &s) != kErrNone || !s) return "";
    // The conversion's result is not looked at; the zero fill makes this an empty string if
    // nothing is written to it.
    char text[512] = {};
    BKStringGetCString(s, text, sizeof text, kBKStringEncodingUTF8);
    BKRelease(s);
    return text;
}

// Asks for one of the default device roles. The id starts as kSonorelObjectUnknown and the call's
// status is dropped, so a role that cannot be read comes back as unknown as long as the call
// leaves the id unwritten.
SonorelDeviceID HardwareDevice(UInt32 property) {
    SonorelDeviceID id = kSonorelObjectUnknown;
    UInt32 size = sizeof id;
    AudioHardwareGetProperty(property, &size, &id);
    return id;
}

// The attribute dictionary the audio capture contexts see (every attribute), in the table's order.
void PrintAudioAttributes(SonorelDeviceID id) {
    const std::vector<VistrelAudioAttribute> attributes = VistrelAudioCaptureAttributes(id);
    if (attributes.empty()) std::printf("  attributes: none\n");
    for (const VistrelAudioAttribute& a : attributes) std::printf("  attribute '%s': %s\n", a.key.c_str(), a.value.c_str());
}

// What an input offers: its physical formats ('pft#': each sample format and the rates it comes at) and its
// data sources ('ssc#', the current one marked).
void PrintInputChoices(SonorelDeviceID id) {
    // The size is asked for first because the number of formats varies; dividing it by the struct
    // size gives the element count. A device without this property skips the whole block and still
    // goes on to its data sources.
    UInt32 size = 0;
    if (SonorelDeviceGetPropertyInfo(id, 0, true, kSonorelDevicePropertyPhysicalFormats, &size, nullptr) == kErrNone) {
        std::vector<AudioStreamBasicDescription> formats(size / sizeof(AudioStreamBasicDescription));
        if (AudioDeviceGetProperty(id, 0, true, kSonorelDevicePropertyPhysicalFormats, &size, formats.data()) == kErrNone) {
            // Sample kinds and rates are gathered separately, each without repeats and in the
            // order first met. The printed line is therefore two lists and not a table of pairs:
            // 16-bit integer at 44100, 16-bit integer at 48000 and 32-bit float at 48000 come out
            // as "16-bit integer, 32-bit float at 44100 48000 Hz", which does not say that float
            // exists at 44100.
            std::vector<std::pair<UInt32, bool>> kinds;
            std::vector<Float64> rates;
            for (const AudioStreamBasicDescription& f : formats) {
                const std::pair kind{f.mBitsPerChannel, (f.mFormatFlags & kSonorelFormatFlagIsFloat) != 0};
                if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
                if (std::find(rates.begin(), rates.end(), f.mSampleRate) == rates.end()) rates.push_back(f.mSampleRate);
            }
            std::string line;
            for (auto [bits, isFloat] : kinds) {
                if (!line.empty()) line.append(", ");
                line.append(std::to_string(bits)).append(isFloat ? "-bit float" : "-bit integer");
            }
            line.append(" at");
            // The cast drops any fraction of a hertz, so 44100.0 prints as 44100.
            for (Float64 r : rates) line.append(" ").append(std::to_string(static_cast<long long>(r)));
            std::printf("  physical formats: %s Hz\n", line.c_str());
        }
    }
    // The current source is read before the list, both to mark it below and as the test for
    // whether there are sources at all: if this call fails, the function ends without a data
    // sources line.
    UInt32 current = 0;
    size = sizeof current;
    if (AudioDeviceGetProperty(id, 0, true, kSonorelDevicePropertyDataSource, &size, &current) != kErrNone) return;
    // There is room for 64 source IDs, 256 bytes. That capacity goes in through size, and the
    // resize then takes the count from the value the call leaves there: 8 bytes means two sources.
    std::vector<UInt32> sources(64);
    size = static_cast<UInt32>(sources.size() * sizeof(UInt32));
    AudioDeviceGetProperty(id, 0, true, kSonorelDevicePropertyDataSources, &size, sources.data());
    sources.resize(size / sizeof(UInt32));
    std::string line;
    for (UInt32 source : sources) {
        BKStringRef name = nullptr;
        // The translation carries pointers both ways: the source ID goes in through the first and
        // the name comes back through the second. Both source and name have to stay alive across
        // the call, and both are locals of this loop pass.
        SonorelValueTranslation t{&source, sizeof source, &name, sizeof name};
        size = sizeof t;
        // Declared inside the loop so that a source whose name cannot be had prints as "" and does
        // not inherit the name of the one before it.
        char text[256] = {};
        if (AudioDeviceGetProperty(id, 0, true, kSonorelDevicePropertyDataSourceNameForID, &size, &t) == kErrNone && name) {
            BKStringGetCString(name, text, sizeof text, kBKStringEncodingUTF8);
            BKRelease(name);
        }
        if (!line.empty()) line.append(", ");
        line.append("'").append(FourCCString(source)).append("' \"").append(text).append("\"");
        if (source == current) line.append(" (current)");
    }
    std::printf("  data sources: %s\n", line.c_str());
}

// Lists the devices known to the audio system at the time of the call, so whatever should appear
// has to be added or attached beforehand; runRecord does both before it gets here.
void PrintAudioDevices() {
    // The same capacity-then-trim pattern as for data sources: room for 256 IDs goes in, and the
    // byte count that comes back sets the final length.
    std::vector<SonorelDeviceID> ids(256);
    UInt32 size = static_cast<UInt32>(ids.size() * sizeof(SonorelDeviceID));
    AudioHardwareGetProperty(kSonorelHardwarePropertyDevices, &size, ids.data());
    ids.resize(size / sizeof(SonorelDeviceID));
    // The three default devices are read once, ahead of the loop, so that all the listed devices
    // are compared with the same answers.
    const SonorelDeviceID defaultInput = HardwareDevice(kSonorelHardwarePropertyDefaultInputDevice);
    const SonorelDeviceID defaultOutput = HardwareDevice(kSonorelHardwarePropertyDefaultOutputDevice);
    const SonorelDeviceID systemOutput = HardwareDevice(kSonorelHardwarePropertyDefaultSystemOutputDevice);
    for (SonorelDeviceID id : ids) {
        std::printf("%s \"%s\"\n", DeviceText(id, kSonorelDevicePropertyDeviceUID).c_str(),
                    DeviceText(id, kSonorelDevicePropertyDeviceName).c_str());
        const UInt32 in = StreamChannels(id, true), out = StreamChannels(id, false);
        std::printf("  channels: input %u output %u\n", in, out);
        // A direction with no channels is passed over, so an output-only device gets one format
        // line. If the format itself cannot be read, just that direction's line is dropped and the
        // device's remaining lines still follow.
        for (const bool isInput : {true, false}) {
            if ((isInput ? in : out) == 0) continue;
            AudioStreamBasicDescription f{};
            UInt32 fsize = sizeof f;
            if (AudioDeviceGetProperty(id, 0, isInput, kSonorelDevicePropertyStreamFormat, &fsize, &f) != kErrNone)
                continue;
            std::printf("  format: %s %u-bit %s at %.0f Hz\n", isInput ? "input" : "output", f.mBitsPerChannel,
                        (f.mFormatFlags & kSonorelFormatFlagIsFloat) ? "float" : "integer", f.mSampleRate);
        }
        if (in != 0) PrintInputChoices(id);
        std::string marks;
        // One device can hold several roles, so the names are joined: a device that is both
        // default input and default output prints "default: input, output". A device with no role
        // gets no default line.
        for (auto [is, name] : {std::pair{id == defaultInput, "input"}, std::pair{id == defaultOutput, "output"},
                                std::pair{id == systemOutput, "system output"}})
            if (is) marks += std::string(marks.empty() ? "" : ", ") + name;
        if (!marks.empty()) std::printf("  default: %s\n", marks.c_str());
        PrintAudioAttributes(id);
    }
    std::printf("%zu audio device%s\n", ids.size(), ids.size() == 1 ? "" : "s");
}

// Indexed by VYVideoControlKind in PrintDevice, so the order here has to follow that enumeration.
// A kind added there without a name here would compile and leave a null pointer for PrintDevice to
// hand to printf.
const char* kControlNames[kVYVideoControlKindCount] = {"hue",       "saturation", "brightness", "contrast",
                                                       "sharpness", "black",      "white"};

// Makes a code readable whether it is a small number or four characters. Below 0x100 the upper
// three bytes are zero, so it cannot be four printable characters and is written in decimal: 32
// gives 32, while the code made of the letters jpeg gives 'jpeg' in quotes.
std::string Code(OSType code) {
    if (code < 0x100) return std::to_string(code);
    std::string text(1, '\'');
    text += FourCCString(code);
    text.push_back('\'');
    return text;
}

// Names the standards whose bits are set, in the fixed order NTSC, PAL, SECAM: NTSC and SECAM
// together give "NTSC,SECAM". Other bits are ignored, so a value that has none of these three
// gives "none".
std::string Standards(uint32_t bits) {
    std::string s;
    for (auto [bit, name] : {std::pair{kVYVideoStandardNTSC, "NTSC"}, std::pair{kVYVideoStandardPAL, "PAL"},
                             std::pair{kVYVideoStandardSECAM, "SECAM"}})
        if (bits & bit) {
            if (!s.empty()) s.push_back(',');
            s.append(name);
        }
    return s.empty() ? "none" : s;
}

// Prints one camera's section. Nearly all of it comes from the stored Info() record; the control
// values are the exception, as they are asked of the device through GetControl while printing.
void PrintDevice(const VYVideoDevice& device) {
    const VYVideoDeviceInfo& info = device.Info();
    std::printf("%s \"%s\"\n", info.uid.c_str(), info.name.c_str());
    std::printf("  model: %s\n", info.model.c_str());
    std::printf("  digitizer: subtype %s maker %s type %d version %d output flags 0x%08X device flags %u\n",
                Code(info.profile.subtype).c_str(), Code(info.profile.manufacturer).c_str(), info.profile.digitizerType,
                info.profile.majorVersion, info.profile.outputFlags, info.profile.deviceFlags);
    std::printf("  unique IDs: device 0x%016" PRIX64 " input 0x%016" PRIX64 "\n", info.deviceID, info.inputID);
    for (size_t i = 0; i < info.inputs.size(); ++i) {
        const VYVideoInput& in = info.inputs[i];
        std::printf("  input %zu: \"%s\" format %d standards %s%s\n", i, in.name.c_str(), in.format,
                    Standards(in.standards).c_str(), in.live ? " live" : "");
    }
    // The interval is the time one frame takes, so the rate is its inverse and the denominator is
    // printed first: an interval of 1001/30000 second prints as 30000/1001 frames a second.
    // Keeping the fraction avoids rounding such rates.
    for (const VYVideoMode& m : info.modes)
        std::printf("  mode: %s %dx%d at %u/%u frames a second\n", Code(m.format).c_str(), m.width, m.height,
                    m.interval.denominator, m.interval.numerator);
    for (int i = 0; i < kVYVideoControlKindCount; ++i) {
        uint16_t value = 0;
        // GetControl returns a status, where nonzero means failure. A control that is not present
        // is never asked for, and one that cannot be read is left out of the list instead of being
        // shown with the placeholder 0.
        if (!info.controls[i].present || device.GetControl(static_cast<VYVideoControlKind>(i), &value)) continue;
        std::printf("  control: %s 0x%04X default 0x%04X\n", kControlNames[i], value, info.controls[i].defaultValue);
    }
    for (const VYVideoFeature& f : info.features)
        std::printf("  feature: %s %s \"%s\" raw %d-%d value %d capabilities 0x%X\n", Code(f.group).c_str(),
                    Code(f.type).c_str(), f.name.c_str(), f.rawMinimum, f.rawMaximum, f.rawValue, f.capabilities);
    if (!info.timecode.empty()) std::printf("  time code: %s\n", info.timecode.c_str());
    std::printf("  sound input: %s\n", info.soundInput.empty() ? "none" : info.soundInput.c_str());
}

// Converts a Pascal string, whose first byte is the length and whose text follows with no
// terminator: the bytes 3, M, i, c give "Mic". The caller must make sure that s[0] bytes really
// follow, since nothing here checks it.
std::string Counted(const uint8_t* s) { return std::string(reinterpret_cast<const char*>(s + 1), s[0]); }

// The digitizer's compression records, in its order, under its device's name.
void PrintCompressionTypes(Component c) {
    ComponentInstance d = nullptr;
    // Starts empty; VDGetCompressionTypes fills it, and its size afterwards is what tells how many
    // records there are.
    Handle types = NewHandle(0);
    Str255 device{};
    uint32_t flags = 0;
    int count = 0;
    // Records that both the handle and the digitizer are there. The two digitizer calls below test
    // it first, so a component that does not open still gets its line, with an empty name and
    // "none".
    const bool open = types && OpenAComponent(c, &d) == kErrNone;
    // Zeroing the length byte makes the name an empty Pascal string if the call fails, whatever it
    // may have written to the buffer.
    if (open && VDGetDeviceNameAndFlags(d, device, &flags) != kErrNone) device[0] = 0;
    std::printf("  compression types of \"%s\":", Counted(device).c_str());
    if (open && VDGetCompressionTypes(d, types) == kErrNone) {
        // The handle is read as an array of fixed-size records; the division rounds down, so a
        // partial record at the end is not read.
        const long n = GetHandleSize(types) / static_cast<long>(kVYDigiCompressionEntrySize);
        for (long i = 0; i < n; ++i) {
            // The record's address is worked out again from the handle on each pass, so it is not
            // kept from one record to the next.
            const uint8_t* e = reinterpret_cast<const uint8_t*>(*types) + i * kVYDigiCompressionEntrySize;
            uint8_t typeName[64];
            // The name is copied out so that its length byte can be corrected without touching the
            // record. Capped at 63, the length plus its text fits the 64-byte copy: a stored
            // length of 200 makes Counted read 63 characters and no further.
            std::memcpy(typeName, e + kVYDigiEntryTypeName, sizeof typeName);
            typeName[0] = std::min<uint8_t>(typeName[0], 63);
            // The records hold their numbers in big-endian order whatever the host's own order is,
            // hence LoadBE32. A nonzero codec field is what adds the "(by a compressor)" note.
            std::printf(" %s \"%s\"%s", Code(LoadBE32(e + kVYDigiEntryType)).c_str(), Counted(typeName).c_str(),
                        LoadBE32(e + kVYDigiEntryCodec) ? " (by a compressor)" : "");
            ++count;
        }
    }
    // Ends the line begun before the records were read. The count is still 0 if the component did
    // not open, the call failed or the list was empty, so all three read as "none".
    std::printf("%s\n", count ? "" : " none");
    CloseComponent(d);
    DisposeHandle(types);
}

// What a video channel of a grabber sees: its device list with inputs, its default device and input,
// and every digitizer's compression types.
VYStatus PrintVideoChannel() {
    ComponentInstance grabber = nullptr;
    // From here each step runs only if err is still kErrNone, so the first failure skips the rest,
    // keeps its code for the return value and still reaches the CloseComponent at the end.
    VYStatus err = OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber);
    if (err == kErrNone) err = SGInitialize(grabber);
    SGChannel channel = nullptr;
    if (err == kErrNone) err = SGNewChannel(grabber, kSGVideoChannelSubType, &channel);
    SGDeviceList list = nullptr;
    if (err == kErrNone) err = SGGetChannelDeviceList(channel, 4 | 1, &list);
    if (err == kErrNone) {
        std::printf("video channel:\n");
        for (int i = 0; i < (*list)->count; ++i) {
            const SGDeviceName& e = (*list)->entry[i];
            std::printf("  device %d: \"%s\" flags %d%s\n", i, Counted(e.name).c_str(), e.flags,
                        i == (*list)->selectedIndex ? " selected" : "");
            // A device entry may have no input list; it is then printed alone, and the null handle
            // is not dereferenced.
            if (!e.inputs) continue;
            for (int k = 0; k < (*e.inputs)->count; ++k)
                std::printf("    input %d: \"%s\"%s\n", k, Counted((*e.inputs)->entry[k].name).c_str(),
                            k == (*e.inputs)->selectedIndex ? " selected" : "");
        }
        // Released once the last entry has been printed. The default names asked for next go into
        // local buffers and do not depend on the list.
        SGDisposeDeviceList(grabber, list);
        Str255 device{}, input{};
        int16_t number = 0;
        // A failure here leaves out the default line but not the compression types below, which
        // are printed either way. The code stays in err, so the caller reports it after that
        // output.
        err = SGGetChannelDeviceAndInputNames(channel, device, input, &number);
        if (err == kErrNone)
            std::printf("  default: device \"%s\" input \"%s\" (input %d)\n", Counted(device).c_str(),
                        Counted(input).c_str(), number);
        // Zero in the remaining fields matches anything, so this finds components of type vdig
        // whatever their subtype or maker. The search begins from null and continues from the
        // component last found.
        const ComponentDescription any{FourCC("vdig"), 0, 0, 0, 0};
        for (Component c = FindNextComponent(nullptr, &any); c; c = FindNextComponent(c, &any)) PrintCompressionTypes(c);
    }
    CloseComponent(grabber);
    return err;
}

// Each sound input driver as its device-info selectors answer.
void PrintSoundInputDrivers() {
    // With no drivers the section is silent, without even a total, unlike the video and audio
    // lists, which print a count of 0.
    const SInt16 count = VYSoundInputCount();
    if (count == 0) return;
    const ComponentDescription sinp{kVYSoundInputComponentType, 0, 0, 0, 0};
    // Drivers are numbered from 1, and the same number is printed as the driver's own.
    for (SInt16 n = 1; n <= count; ++n) {
        Str255 name;
        SInt32 ref = 0;
        // Drivers are opened by name, so the index has to be turned into a name first. If either
        // step fails, the driver is passed over and its number does not appear.
        if (SPBGetIndexedDevice(n, name, nullptr) != kErrNone ||
            SPBOpenDevice(name, kVYSIReadPermission, &ref) != kErrNone)
            continue;
        const std::string text = Counted(name);
        // The subtype is found by going through the sound input components and comparing their
        // names with the driver's. The search does not stop at a match, so if two components share
        // the name the later one counts; with no match the subtype stays 0.
        OSType subtype = 0;
        for (Component c = FindNextComponent(nullptr, &sinp); c; c = FindNextComponent(c, &sinp)) {
            ComponentDescription d{};
            // A new handle for each component, disposed of in the same pass. The size test below
            // it matters because a component may have no name, and an empty handle has no length
            // byte to read.
            Handle h = NewHandle(0);
            if (GetComponentInfo(c, &d, h, nullptr, nullptr) == kErrNone && GetHandleSize(h) > 0 &&
                Counted(reinterpret_cast<const uint8_t*>(*h)) == text)
                subtype = d.componentSubType;
            DisposeHandle(h);
        }
        std::printf("sound input driver %d \"%s\" ('%s')\n", n, text.c_str(), FourCCString(subtype).c_str());
        // The selected input is remembered here because the loop below changes it. It serves
        // twice: to mark the selected line and to put the driver back afterwards.
        SInt16 source = 0, v = 0;
        SPBGetDeviceInfo(ref, kVYSIInputSource, &source);
        Handle names = nullptr;
        if (SPBGetDeviceInfo(ref, kVYSIInputSourceNames, &names) == kErrNone && names) {
            // The handle holds a two-byte big-endian count followed by Pascal strings packed end
            // to end. With the bytes 0, 2, 3, M, i, c, ... the count is 2, the first name starts
            // at offset 2 and the next at 2 + 1 + 3 = 6.
            const unsigned char* p = reinterpret_cast<const unsigned char*>(*names);
            const size_t size = static_cast<size_t>(GetHandleSize(names));
            const int inputs = size >= 2 ? (p[0] << 8) | p[1] : 0;
            size_t at = 2;
            // The stated count is not enough to go by, so the walk also stops where the handle
            // ends. The order of the tests matters: at < size has to hold before p[at] is read,
            // and only then can the whole string be checked against the size.
            for (int i = 1; i <= inputs && at < size && at + 1 + p[at] <= size; ++i) {
                SInt16 index = static_cast<SInt16>(i), connected = 0;
                // The connected state is asked of the driver and not of a given input, so the
                // input has to be selected first. connected starts at 0, so an input whose state
                // cannot be read is shown as not connected.
                SPBSetDeviceInfo(ref, kVYSIInputSource, &index);
                SPBGetDeviceInfo(ref, kVYSIDeviceConnected, &connected);
                std::printf("  input %d \"%s\"%s%s\n", i,
                            Counted(p + at).c_str(),
                            connected ? "" : " (not connected)", i == source ? " (selected)" : "");
                at += 1 + p[at];
            }
            DisposeHandle(names);
            // Puts back the input that was selected before the loop; without this the driver would
            // be left on the last one tried.
            SPBSetDeviceInfo(ref, kVYSIInputSource, &source);
        }
        VYSIRateList rates{};
        if (SPBGetDeviceInfo(ref, kVYSISampleRateAvailable, &rates) == kErrNone && rates.rates) {
            const UInt32* r = reinterpret_cast<const UInt32*>(*rates.rates);
            const size_t held = static_cast<size_t>(GetHandleSize(rates.rates)) / sizeof(UInt32);
            std::string line;
            // A count of 0 means that the handle holds a range, lowest rate then highest, and not
            // a list. Both values must be there before they are read.
            if (rates.count == 0 && held >= 2) {
                char b[80];
                std::snprintf(b, sizeof b, " %.4f to %.4f", r[0] / 65536.0, r[1] / 65536.0);
                line = b;
            }
            // Rates are unsigned 16.16 fixed point, so dividing by 65536 gives hertz: 0xAC440000
            // is 44100.0000, which would turn negative if read as a signed number. The test for a
            // positive count comes before the cast to size_t, where a negative count would become
            // huge.
            for (size_t i = 0; rates.count > 0 && i < static_cast<size_t>(rates.count) && i < held; ++i) {
                char b[40];
                std::snprintf(b, sizeof b, " %.4f", r[i] / 65536.0);
                line += b;
            }
            std::printf("  rates:%s Hz\n", line.c_str());
            DisposeHandle(rates.rates);
        }
        // The sample sizes it takes, tried and put back.
        SInt16 size = 0;
        // Read before the trials because they change it. The same value is written back after them
        // and printed as the size in use now.
        SPBGetDeviceInfo(ref, kVYSISampleSize, &size);
        std::string sizes;
        for (SInt16 bits : {SInt16(8), SInt16(16)}) {
            v = bits;
            // A size counts as offered if the driver accepts it; the printed list is made from
            // these trials and not from a list the driver gives.
            if (SPBSetDeviceInfo(ref, kVYSISampleSize, &v) == kErrNone) sizes += bits == 8 ? " 8" : " 16";
        }
        SPBSetDeviceInfo(ref, kVYSISampleSize, &size);
        SInt16 channels = 0;
        SPBGetDeviceInfo(ref, kVYSINumberChannels, &channels);
        std::printf("  sample sizes:%s bits (%d now); channels: %d\n", sizes.c_str(), size, channels);
        VYSICompressionList types{};
        if (SPBGetDeviceInfo(ref, kVYSICompressionAvailable, &types) == kErrNone && types.types) {
            const size_t held = static_cast<size_t>(GetHandleSize(types.types)) / sizeof(OSType);
            std::string line;
            // The count is signed, so it is raised to at least 0 before the cast; -1 would
            // otherwise become an enormous limit. The second bound keeps the reads inside the
            // handle.
            for (size_t i = 0; i < static_cast<size_t>(std::max<SInt16>(types.count, 0)) && i < held; ++i)
                line += " '" + FourCCString(reinterpret_cast<const OSType*>(*types.types)[i]) + "'";
            std::printf("  compression:%s\n", line.c_str());
            DisposeHandle(types.types);
        }
        SPBCloseDevice(ref);
    }
    // This is the count the system gave at the start, so it includes a driver that was passed over
    // because it could not be named or opened.
    std::printf("%d sound input driver%s\n", count, count == 1 ? "" : "s");
}

// Runs the listing in a fixed order: virtual devices are added first, then the system's cameras,
// then the lists are printed as their devices become available. The first failure prints a message
// to stderr and returns 1, so the sections already printed stay on stdout and the later ones are
// missing.
int runRecord(ToolArgs& args) {
    // Recording and picture runs leave here, before any of the virtual devices below are added by
    // this function.
    if (!args.Has("list-devices")) return VistrelRecordWithGrabber(args);
    if (!args.Operands().empty()) return ToolUsageError(kSyntax, "--list-devices takes no operands");
    for (const std::string& text : args.Values("virtual-camera")) {
        std::string why;
        if (VYStatus err = VYAddVirtualCamera(text, nullptr, &why)) {
            std::fprintf(stderr, "vistrel record: virtual camera %s: %s: %d (%s)\n", text.c_str(), why.c_str(), err,
                         StatusName(err));
            return 1;
        }
    }
    int microphones = 0;
    for (const std::string& text : args.Values("virtual-microphone")) {
        VYAudioInputRef input;
        Float64 rate = 0;
        VYStatus err = VYMakeAudioInputFromText(text, &input, &rate);
        // The number follows the order on the command line, starting at 1, and makes the UIDs
        // microphone:1, microphone:2 and so on that the help text tells users to give to --audio.
        const std::string uid = "microphone:" + std::to_string(++microphones);
        // The input is used only when the text was understood, since the test of err comes first.
        // Adding the device gives no status of its own, so a refusal is turned into kErrParam for
        // the message below.
        if (err == kErrNone && !VYAudioAddInputDevice(uid.c_str(), rate, input->Channels(), input)) err = kErrParam;
        if (err != kErrNone) {
            std::fprintf(stderr, "vistrel record: virtual microphone %s: %d (%s)\n", text.c_str(), err, StatusName(err));
            return 1;
        }
    }
    for (const std::string& text : args.Values("virtual-sound-input")) {
        if (VYStatus err = VYAddVirtualSoundInput(text)) {
            std::fprintf(stderr, "vistrel record: virtual sound input %s: %d (%s)\n", text.c_str(), err,
                         StatusName(err));
            return 1;
        }
    }
    // The system's cameras as the probe finds them now, after the virtual ones.
    for (const auto& d : VYV4L2Probe(VYV4L2SystemOps(), VYV4L2DevicePaths())) VYAddVideoDevice(d);
    // Taken after both the virtual and the probed cameras are in, so that this one list and its
    // total cover the two kinds.
    auto devices = VYListVideoDevices();
    for (const auto& d : devices) PrintDevice(*d);
    std::printf("%zu video device%s\n", devices.size(), devices.size() == 1 ? "" : "s");
    // The host is started here for the video channel's view. With no cameras that view is left out
    // altogether and the run goes straight on to the audio devices.
    if (!devices.empty()) {
        if (VYStatus err = VistrelInitialize()) {
            std::fprintf(stderr, "vistrel record: cannot start the host: %d (%s)\n", err, StatusName(err));
            return 1;
        }
        if (VYStatus err = PrintVideoChannel()) {
            std::fprintf(stderr, "vistrel record: the video channel: %d (%s)\n", err, StatusName(err));
            return 1;
        }
    }
    // The system's capture devices, through the configuration the "AlsaConfig" default names.
    VYStatus attached = kErrNone;
    // This has to come before PrintAudioDevices, or the capture devices it attaches would not be
    // in that list. The outcome arrives through attached, which is preset to kErrNone.
    VYAudioAttachCaptureDevices(&attached);
    if (attached != kErrNone) {
        // A configuration that does not load ends the run, so neither the audio devices nor the
        // sound input drivers are listed, though the video part has been printed by then.
        std::fprintf(stderr, "vistrel record: the ALSA configuration %s does not load: %d (%s)\n",
                     VYGetUserDefault(kVYAudioAlsaConfigKey).value_or("").c_str(), attached, StatusName(attached));
        return 1;
    }
    PrintAudioDevices();
    PrintSoundInputDrivers();
    return 0;
}

// Built during static initialisation, which is how the command gets registered without a call to
// runRecord anywhere in this file. It keeps to the end because it needs both kSyntax and runRecord
// declared above it.
const ToolCommandRegistrar reg({&kSyntax, runRecord});
}  // namespace
