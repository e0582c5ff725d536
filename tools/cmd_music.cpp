// vistrel music devices: the note allocator's registry once the configured devices are open, after
// the devices asked for are registered, the preferred one chosen and the configuration saved.
// vistrel music notes: notes and controllers on one note channel, to the software synthesizer in real
// time on a hand-stepped virtual audio device captured to WAVE, or to the General MIDI device on a
// virtual MIDI port with its messages written as text. vistrel music instruments --stuff N: a tone
// description filled for an instrument number. vistrel music tune: a tune written as text played through a
// tune player to the software synthesizer on the hand-stepped virtual audio device, captured to WAVE.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <cerrno>
#include <cmath>
#include <memory>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "bundle/music_lists.h"
#include "bundle/tune_tools.h"
#include "host/audio/audio_capture.h"
#include "host/audio/audio_device.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/midi_types.h"
#include "host/interfaces/music_glue.h"
#include "host/interfaces/noteallocator_glue.h"
#include "host/interfaces/tuneplayer_glue.h"
#include "host/midi/virtual_midi.h"
#include "host/interfaces/movieimport_glue.h"
#include "host/interfaces/music_types.h"
#include "host/interfaces/musicmedia_glue.h"
#include "host/interfaces/textmedia_types.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/hand_clock.h"
#include "host/movies/movie_playback.h"
#include "host/movies/movies.h"
#include "host/music/bank_model.h"
#include "host/music/synth_unit.h"
#include "host/settings/settings.h"
#include "host/timebase/timebase.h"
#include "tools/commands.h"
#include "tools/movie_report.h"
#include "tools/tool_output.h"
#include "tools/tune_settle.h"

namespace {

// Runs one music job per invocation, chosen in runMusic by the first operand: a sub-command name
// or a file to play or dump. The jobs that write WAVE share one scheme: they put the default audio
// device in hand-stepped mode, attach a capture sink, step the device by frame counts as events
// fall due, then detach and finish the sink before the output is committed. The tune and file
// players also drive the host's hand clock, so musical time follows the stepped frames rather than
// real time. The dump path decodes tune events and text samples without playing them. Failures are
// reported through fail, whose result is the exit status.
const ToolSyntax kSyntax{
    "music",
    {"devices [--register TYPE:NAME[:PORT]]... [--prefer N] [--save-config]",
     "notes SPEC [--gm N | --instrument N] [--device N] [--channel N] [--port N] (--wav OUT | --capture OUT.txt)",
     "instruments [--device N] [--stuff N]",
     "tune FILE.txt [--scale N] [--rate R] [--trace] --wav OUT",
     "FILE.mid|FILE.kar|MOVIE --wav OUT [--start S] [--duration D] [--rate R] [--device-rate HZ] [--step FRAMES] "
     "[--bank FILE]",
     "FILE.mid|FILE.kar|MOVIE --dump [--settings lead-in,lead-out,plain,lyrics]"},
    "list the note allocator's music devices; play notes on a note channel; fill a tone description; play a tune",
    {{"register", "TYPE:NAME[:PORT]",
      "register a device of synthesizer type TYPE (four characters) named NAME (may be empty); PORT, a "
      "virtual MIDI port's number, connects a MIDI device to it",
      true},
     {"prefer", "N", "make device N (a public index or a unique ID) the preferred one"},
     {"save-config", nullptr, "save the music configuration afterwards"},
     {"gm", "N", "notes: the channel's general MIDI instrument number (default 1)"},
     {"instrument", "N", "notes: the channel's instrument number (instead of --gm)"},
     {"channel", "N", "notes: the MIDI channel (1-16) the request names"},
     {"port", "N", "notes: register the General MIDI device on virtual MIDI port N (1-16) and play on it"},
     {"wav", "OUT", "notes: the WAVE file the hand-stepped virtual audio device's output is written to"},
     {"capture", "OUT", "notes, with --port: the text file the port's messages are written to"},
     {"stuff", "N", "instruments: the instrument number whose tone description is filled"},
     {"scale", "N", "tune: the tune player's time scale, units a second (default 600)"},
     {"rate", "R", "tune, FILE: the rate the tune or movie plays at (default 1; a movie's may be negative)"},
     {"start", "S", "FILE: the movie time, in seconds, the play starts at (default its start, or end backwards)"},
     {"duration", "D", "FILE: the seconds of movie time played (default to its end)"},
     {"step", "FRAMES", "FILE: the device frames played each step, the movie tasked between (default 256)"},
     {"device-rate", "HZ", "FILE: the virtual device's sample rate, 8000-192000 (default the device's own)"},
     {"bank", "FILE", "FILE: the SoundFont or DLS bank the software synthesizer plays for the run (default the "
                      "user default music.bank, else FluidR3_GM)"},
     {"trace", nullptr, "tune: print every note allocator call the tune player makes, with its tune time"},
     {"dump", nullptr, "FILE: print the music track's header parts, each sample's events and the lyric track's samples"},
     {"settings", "LIST", "FILE with --dump: import the MIDI file with these of the importer's settings (a comma-"
                          "separated list of lead-in, lead-out, plain and lyrics; none when empty)"},
     {"device", "N", "notes: the device the channel asks for by type and name; instruments: the device whose list is printed"}},
    "Each device's line gives its public index, unique ID, type, name, description flags, connections "
    "(client, input port, output port, MIDI channel, flags, file word), whether it is preferred and its open "
    "instance. SPEC is a comma-separated list of KEY:VELOCITY:START_MS:DURATION_MS notes, cc:NUMBER:VALUE:START_MS "
    "controllers (VALUE in the music architecture's 8.8 units: 0x7F00 is 127) and bend:VALUE:START_MS pitch bends "
    "(controller 32, in 8.8 semitones); events at one time go in "
    "the list's order, a note's end before what starts with it. The WAVE file lasts until a second after the last "
    "event. The capture gives one line per message: the event's time in milliseconds, then its bytes in hex. "
    "A tune file holds a line 'header', the header's events, a line 'tune' and the tune's events, each event one or "
    "more hexadecimal words on a line ('#' begins a comment); the end markers may be left out. The WAVE file lasts "
    "until a second after the tune's end. "
    "A MIDI file (imported) or a movie plays its enabled music tracks through the music media handler, its tune "
    "players and the software synthesizer on the hand-stepped device, the movie tasked each step; the WAVE file "
    "lasts the span played and a second more. "
    "--dump imports a MIDI file through its movie importer (with --settings, the importer opened by the file's name "
    "and given the settings word first; a first import of a \".kar\" file wants its lyrics whatever the word says) or "
    "opens a movie, and prints each music track: its name and copyright (the movie's '\\xA9nam' and '\\xA9cpy'), one "
    "line a header part (its index, header part number, MIDI channel, instrument number and name, the notes it "
    "uses), each sample's events in media time (rest, note with part, pitch, velocity and duration, controller with "
    "its 8.8 value, marker, knob, general with its subtype and words, end); then each text track's samples (media "
    "time, duration, the text, the highlight entries of its 'krok' atom: time, first and last character). "
    "instruments prints the general list, or with --device that device's list: one line an entry, the number "
    "(\"header\" for a group's header), \"drums\" for a kit, and the name."};

int fail(const std::string& what, VYStatus err) {
    std::fprintf(stderr, "vistrel music: %s: %d (%s)\n", what.c_str(), err, StatusName(err));
    return 1;
}

// Unpacks a four-character code from the high byte down, so 0x676D2020 gives "gm  " with its two
// trailing spaces.
std::string Code(OSType t) { return {char(t >> 24), char(t >> 16), char(t >> 8), char(t)}; }


// One timed call for the note channel. A note in the SPEC becomes two of these, a start with its
// velocity and an end with velocity 0. order decides between events of the same millisecond.
struct Event {
    long ms = 0;
    int order = 0;
    enum Kind { kNote, kController } kind = kNote;
    long a = 0, b = 0;  // note: key, velocity; controller: number, value
};

// Splits the SPEC at commas and each item at colons, then turns the fields into events sorted by
// time. On a false return *why holds the message and *events may already hold the items before the
// bad one.
bool ParseEvents(const std::string& spec, std::vector<Event>* events, std::string* why) {
    std::vector<std::string> items;
    size_t from = 0;
    // The bound includes spec.size(), so a trailing comma yields a last empty item. An empty item
    // matches none of the forms below and is refused, and so is an empty SPEC.
    while (from <= spec.size()) {
        const size_t comma = spec.find(',', from);
        items.push_back(spec.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    int order = 0;
    for (const std::string& item : items) {
        std::vector<std::string> f;
        size_t at = 0;
        while (true) {
            const size_t colon = item.find(':', at);
            f.push_back(item.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
            if (colon == std::string::npos) break;
            at = colon + 1;
        }
        // Accepts a field when the whole of it is a number in range; otherwise *out is left alone.
        // The base is 10, so the controller value for 127 in 8.8 units has to be typed as 32512
        // (127 * 256), not in hexadecimal.
        auto num = [&](const std::string& t, long low, long high, long* out) {
            char* end = nullptr;
            errno = 0;
            const long v = std::strtol(t.c_str(), &end, 10);
            if (t.empty() || *end || errno || v < low || v > high) return false;
            *out = v;
            return true;
        };
        Event e;
        long start = 0, duration = 0;
        // Tested before the plain four-field form, because a controller also has four fields and
        // "cc" would otherwise be refused as a note's key.
        if (f.size() == 4 && f[0] == "cc") {
            e.kind = Event::kController;
            if (!num(f[1], 0, 127, &e.a) || !num(f[2], -32768, 65535, &e.b) || !num(f[3], 0, 3600000, &start)) {
                *why = "a controller is cc:NUMBER(0-127):VALUE:START_MS: " + item;
                return false;
            }
        } else if (f.size() == 3 && f[0] == "bend") {
            e.kind = Event::kController;
            // A bend is sent as controller 32 with its value in 8.8 semitones: 256 bends up by one
            // semitone and -512 down by two.
            e.a = 32;
            if (!num(f[1], -32768, 32767, &e.b) || !num(f[2], 0, 3600000, &start)) {
                *why = "a bend is bend:VALUE:START_MS: " + item;
                return false;
            }
        } else if (f.size() == 4) {
            // The duration starts at 1 ms because a note's end has order 0. With a duration of 0
            // the end would sort ahead of its own start.
            if (!num(f[0], 0, 127, &e.a) || !num(f[1], 1, 127, &e.b) || !num(f[2], 0, 3600000, &start) ||
                !num(f[3], 1, 3600000, &duration)) {
                *why = "a note is KEY(0-127):VELOCITY(1-127):START_MS:DURATION_MS: " + item;
                return false;
            }
        } else {
            *why = "not a note, controller or bend: " + item;
            return false;
        }
        e.ms = start;
        // Numbering starts at 1, which leaves 0 free for note ends. For
        // "60:100:0:500,60:90:500:500" the first note's end (500 ms, order 0) comes before the
        // second note's start (500 ms, order 2), so it does not cut the new note off.
        e.order = ++order;
        events->push_back(e);
        if (e.kind == Event::kNote) {
            Event off = e;
            off.ms = start + duration;
            off.b = 0;
            off.order = 0;  // a note's end goes before what starts with it
            events->push_back(off);
        }
    }
    // Several notes ending in the same millisecond compare equal; the stable sort keeps them in
    // SPEC order, which makes the output repeatable.
    std::stable_sort(events->begin(), events->end(),
                     [](const Event& x, const Event& y) { return x.ms != y.ms ? x.ms < y.ms : x.order < y.order; });
    return true;
}

// A note's end needs no separate call: it goes through NAPlayNote with velocity 0.
VYStatus Play(ComponentInstance na, NoteChannel h, const Event& e) {
    return e.kind == Event::kNote ? NAPlayNote(na, h, static_cast<SInt32>(e.a), static_cast<SInt32>(e.b))
                                  : NASetController(na, h, static_cast<SInt32>(e.a), static_cast<SInt32>(e.b));
}

// Builds a note request from the options, opens one note channel on the caller's allocator and
// sends the events in order. With --wav the audio device is stepped to each event's time; with
// --capture there is no audio and the virtual port's messages are collected after each event.
int runNotes(ToolArgs& args, ComponentInstance na) {
    if (args.Operands().size() != 2) return ToolUsageError(kSyntax, "notes takes one SPEC");
    std::vector<Event> events;
    std::string why;
    if (!ParseEvents(args.Operands()[1], &events, &why)) return ToolUsageError(kSyntax, why);
    if (args.Has("gm") && args.Has("instrument")) return ToolUsageError(kSyntax, "--gm and --instrument exclude each other");
    // The two tests are equal when both options are given and when neither is, so one comparison
    // refuses both cases.
    if (args.Has("wav") == args.Has("capture")) return ToolUsageError(kSyntax, "notes takes one of --wav and --capture");
    if (args.Has("capture") != args.Has("port")) return ToolUsageError(kSyntax, "--capture goes with --port");
    long long gm = 1, instrument = 0, device = 0, channel = 0, port = 0;
    if (!args.Integer("gm", 1, 16512, 1, &gm) || !args.Integer("instrument", 1, 65535, 0, &instrument) ||
        !args.Integer("device", -0x7FFFFFFFLL, 0x7FFFFFFFLL, 0, &device) || !args.Integer("channel", 1, 16, 0, &channel) ||
        !args.Integer("port", 1, 16, 0, &port))
        return ToolUsageError(kSyntax, args.Error());
    NoteRequest request{};
    // The channel is stored with the high bit set: channel 10 becomes 138 (0x8A). Zero means no
    // channel was named and leaves the byte clear. PrintHeader masks the same bit off when it
    // reads the field.
    if (channel) request.bytes[kNRIMidiChannel] = static_cast<uint8_t>(128 + channel);
    StoreBE16(request.bytes + kNRIPolyphony, 16);
    uint8_t* tone = request.bytes + kNRTone;
    // An explicit instrument number leaves the General MIDI number at zero, while --gm sets both
    // fields to the same number.
    if (instrument) {
        SetToneInstrumentNumber(tone, static_cast<int32_t>(instrument));
    } else {
        SetToneInstrumentNumber(tone, static_cast<int32_t>(gm));
        SetToneGMNumber(tone, static_cast<int32_t>(gm));
    }
    // With --port a General MIDI device is registered on that virtual port first. Its unique ID is
    // read back from the connections block after the call and used as the device, unless --device
    // already chose one.
    if (port) {
        SynthesizerConnections c{};
        StoreBE32(c.bytes + kSCClientID, 1);
        StoreBE32(c.bytes + kSCInputPortID, static_cast<uint32_t>(port));
        StoreBE32(c.bytes + kSCFlags, kVYMIDIPortFamilyVirtual);
        StoreBE32(c.bytes + kSCMIDIChannel, 1);
        if (VYStatus err = NARegisterMusicDevice(na, FourCC("gm  "), nullptr, &c)) return fail("registering the General MIDI device", err);
        if (!device) device = static_cast<long long>(LoadBE32(c.bytes + kSCUniqueID));
    }
    if (device) {
        OSType type = 0;
        uint8_t name[32] = {};
        // The lookup fills type and name. type starts at 0 and stays 0 when the device is not
        // found, which is what the next line tests.
        NAGetRegisteredMusicDevice(na, static_cast<SInt32>(device), &type, name, nullptr, nullptr);
        if (!type) return fail("device " + std::to_string(device), kErrMusicNoDeviceOrPart);
        // The channel asks for its device by synthesizer type and name, so both are copied into
        // the tone. The name is a 32-byte block with its length in the first byte and is copied
        // whole.
        StoreBE32(tone + kTDSynthesizerType, type);
        std::memcpy(tone + kTDSynthesizerName, name, 32);
    } else {
        StoreBE32(tone + kTDSynthesizerType, FourCC("ss  "));
    }
    const std::string path = args.Has("wav") ? args.Value("wav") : args.Value("capture");
    ToolOutput out;
    switch (out.Open(path, {}, &why)) {
        case ToolOutput::Refusal::kNone: break;
        case ToolOutput::Refusal::kIsAnInput: return ToolUsageError(kSyntax, why);
        case ToolOutput::Refusal::kCannotWrite:
            std::fprintf(stderr, "vistrel music: %s: %s\n", path.c_str(), why.c_str());
            return 1;
    }
    SonorelDeviceID audio = 0;
    Float64 rate = 0;
    std::shared_ptr<WavCaptureSink> sink;
    if (args.Has("wav")) {
        // The stream is closed because the capture sink writes the file itself, through WritePath.
        // In the --capture case the stream stays open and the messages are printed to it.
        out.CloseStream();
        UInt32 size = sizeof audio;
        AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &audio);
        // size is passed by address and belongs to the buffer of the call, so it is set again
        // before the second property is read into a variable of another type.
        size = sizeof rate;
        if (!audio || AudioDeviceGetProperty(audio, 0, false, kSonorelDevicePropertyNominalSampleRate, &size, &rate) ||
            VYAudioDeviceSetHandStepped(audio, true))
            return fail("the virtual audio device", kErrParam);
        VYStatus err = kErrNone;
        sink = WavCaptureSink::Create(out.WritePath(), WavCaptureSink::Sample::kInt16, 2, rate, &err);
        if (!sink) return fail(path, err);
        if ((err = VYAudioDeviceSetCaptureSink(audio, sink))) return fail(path, err);
    }
    NoteChannel h = 0;
    if (VYStatus err = NANewNoteChannel(na, &request, &h)) return fail("the note channel", err);
    // Drops what the port captured up to now, so messages sent while the channel was set up do not
    // appear under the first event's time.
    if (port) VYVirtualMIDIClearCapture(static_cast<SInt32>(port));
    double stepped = 0;
    // Moves the device to an absolute time by stepping the difference from what has been stepped
    // already, so rounding does not add up. At 44100 Hz, 10 ms is frame 441, 15 ms is frame 661
    // (220 more) and 20 ms is frame 882 (221 more). A time already reached steps nothing.
    auto stepTo = [&](long ms) -> VYStatus {
        const double frame = std::floor(static_cast<double>(ms) * rate / 1000.0);
        if (frame <= stepped) return kErrNone;
        const VYStatus err = VYAudioDeviceStep(audio, frame - stepped);
        stepped = frame;
        return err;
    };
    for (const Event& e : events) {
        if (sink) {
            // The device is stepped up to the event's time before the event is sent, so the audio
            // before it is rendered without it.
            if (VYStatus err = stepTo(e.ms)) return fail("stepping the audio device", err);
        }
        if (VYStatus err = Play(na, h, e)) return fail("an event at " + std::to_string(e.ms) + " ms", err);
        NATask(na);
        // The capture is read and cleared after every event, which is how a message gets its time:
        // it is printed with the milliseconds of the event just played. Bytes 90 3C 64 captured at
        // 500 ms give the line "500 90 3c 64".
        if (port) {
            std::vector<VYMIDICapturedMessage> messages;
            VYVirtualMIDICopyCapture(static_cast<SInt32>(port), &messages);
            VYVirtualMIDIClearCapture(static_cast<SInt32>(port));
            for (const VYMIDICapturedMessage& m : messages) {
                std::fprintf(out.Stream(), "%ld", e.ms);
                for (uint8_t b : m.bytes) std::fprintf(out.Stream(), " %02x", b);
                std::fprintf(out.Stream(), "\n");
            }
        }
    }
    NADisposeNoteChannel(na, h);
    if (sink) {
        // Adds the closing second after the last event, so sounds still decaying are captured.
        if (VYStatus err = stepTo((events.empty() ? 0 : events.back().ms) + 1000)) return fail("stepping the audio device", err);
        // The sink is taken off the device before it is finished, so no further frames reach it
        // while the file is completed.
        VYAudioDeviceSetCaptureSink(audio, nullptr);
        if (VYStatus err = sink->Finish()) return fail(path, err);
    }
    // The output is committed after everything before it succeeded; an earlier return leaves
    // without this call.
    if (!out.Commit(&why)) {
        std::fprintf(stderr, "vistrel music: %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    if (sink)
        std::printf("%s: %.0f frames at %.0f Hz, %zu events\n", path.c_str(), stepped, rate, events.size());
    else
        std::printf("%s: %zu events to virtual port %lld\n", path.c_str(), events.size(), port);
    return 0;
}

// Without --stuff this prints an instrument list, where device 0 stands for the general one. With
// --stuff it prints the tone description the allocator fills for a number.
int runInstruments(ToolArgs& args, ComponentInstance na) {
    long long number = 0, device = 0;
    if (!args.Integer("stuff", -0x7FFFFFFFLL, 0x7FFFFFFFLL, 0, &number) ||
        !args.Integer("device", -0x7FFFFFFFLL, 0x7FFFFFFFLL, 0, &device))
        return ToolUsageError(kSyntax, args.Error());
    if (args.Has("stuff") && args.Has("device")) return ToolUsageError(kSyntax, "--stuff and --device exclude each other");
    if (!args.Has("stuff")) {
        // A list: each entry's number (0 for a group header), its drum flag and its name.
        std::vector<VistrelInstrumentEntry> list;
        if (VYStatus err = VistrelInstrumentList(na, static_cast<SInt32>(device), &list))
            return fail(device ? "device " + std::to_string(device) + "'s list" : "the general list", err);
        for (const VistrelInstrumentEntry& e : list) {
            // Number 0 marks a group header, and bit 0 of flags marks drums for headers and
            // entries alike.
            if (e.number == 0)
                std::printf("header%s \"%s\"\n", e.flags & 1 ? " drums" : "", e.name.c_str());
            else
                std::printf("%d%s \"%s\"\n", e.number, e.flags & 1 ? " drums" : "", e.name.c_str());
        }
        return 0;
    }
    ToneDescription tone{};
    const VYStatus err = NAStuffToneDescription(na, static_cast<SInt32>(number), &tone);
    const uint8_t* t = tone.bytes;
    // The names are Pascal strings: the byte at the name offset is the length and the text starts
    // one byte later, which is why each name takes a precision and a pointer. The line is printed
    // before the status is looked at, so a failed call still shows what was filled.
    std::printf("type '%s' synthesizer \"%.*s\" instrument \"%.*s\" number %d general MIDI %d\n",
                Code(LoadBE32(t + kTDSynthesizerType)).c_str(), t[kTDSynthesizerName],
                reinterpret_cast<const char*>(t + kTDSynthesizerName + 1), t[kTDInstrumentName],
                reinterpret_cast<const char*>(t + kTDInstrumentName + 1), ToneInstrumentNumber(t), ToneGMNumber(t));
    return err ? fail("filling the tone description", err) : 0;
}

// The words of a tune file's two sections.
bool ReadTuneFile(const std::string& path, std::vector<uint8_t>* header, std::vector<uint8_t>* tune, std::string* why) {
    std::ifstream in(path);
    if (!in) {
        *why = "cannot be read";
        return false;
    }
    // Null until the first 'header' or 'tune' is seen. A word met while it is null is refused,
    // since it belongs to neither buffer.
    std::vector<uint8_t>* section = nullptr;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string word;
        while (words >> word) {
            // Section names are matched before the word is tried as a number; otherwise they would
            // be refused as bad hexadecimal.
            if (word == "header" || word == "tune") {
                section = word == "header" ? header : tune;
                continue;
            }
            char* end = nullptr;
            errno = 0;
            const unsigned long long v = std::strtoull(word.c_str(), &end, 16);
            // strtoull is wider than a tune word, so values above 32 bits are refused explicitly
            // rather than cut off by the cast below.
            if (!section || *end || errno || v > 0xFFFFFFFFull) {
                *why = "line " + std::to_string(number) +
                       (section ? ": not a 32-bit hexadecimal word: " + word : ": words before 'header' or 'tune'");
                return false;
            }
            const uint32_t w = static_cast<uint32_t>(v);
            // Written high byte first whatever the machine's byte order, so the word 60000000
            // becomes the bytes 60 00 00 00.
            const uint8_t b[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
            section->insert(section->end(), b, b + 4);
        }
    }
    // Each section must finish with this end marker. It is appended when the last four bytes
    // differ from it, so an empty section becomes just the marker and a file that already has one
    // is not given a second.
    const uint8_t marker[4] = {0x60, 0, 0, 0};
    for (std::vector<uint8_t>* s : {header, tune})
        if (s->size() < 4 || !std::equal(marker, marker + 4, s->end() - 4)) s->insert(s->end(), marker, marker + 4);
    return true;
}

// Collects the tune player's allocator calls as text. Proc has the callback's signature and
// receives the object through refCon. The lock covers lines in both methods, so a call can be
// recorded while the command is printing.
struct TuneTrace {
    std::mutex lock;
    std::vector<std::string> lines;
    static void Proc(void* refCon, int32_t time, const char* call) {
        auto* t = static_cast<TuneTrace*>(refCon);
        std::lock_guard<std::mutex> hold(t->lock);
        t->lines.push_back(std::to_string(time) + " " + call);
    }
    // Prints and forgets the lines gathered so far; runTune calls it after each task, so the trace
    // comes out in playing order.
    void Print() {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string& l : lines) std::printf("%s\n", l.c_str());
        lines.clear();
    }
};

// Set by the callback passed to TuneQueueWithSize and polled by runTune's loop; atomic so that the
// two need not be on one thread. runTune clears it before queueing.
std::atomic<int> gTuneEnded{0};
void TuneEnded(const TuneStatus*, RefConType) {
    gTuneEnded = 1;
}

// Plays the two sections of a tune file through a tune player opened here. Time advances from one
// due time to the next, so nothing depends on how fast the machine runs; real time matters only in
// the wait for the player's callback.
int runTune(ToolArgs& args) {
    if (args.Operands().size() != 2) return ToolUsageError(kSyntax, "tune takes one FILE.txt");
    if (!args.Has("wav")) return ToolUsageError(kSyntax, "tune takes --wav OUT");
    long long scale = 600;
    if (!args.Integer("scale", 1, 1000000, 600, &scale)) return ToolUsageError(kSyntax, args.Error());
    double rate = 1;
    if (args.Has("rate")) {
        const std::string text = args.Value("rate");
        char* end = nullptr;
        rate = std::strtod(text.c_str(), &end);
        // Writing the test as !(rate > 0) also refuses NaN, for which every comparison is false.
        // An empty value parses as 0 and is refused the same way.
        if (*end || !(rate > 0) || rate > 100) return ToolUsageError(kSyntax, "--rate takes a number above 0, at most 100");
    }
    const std::string file = args.Operands()[1];
    const std::string path = args.Value("wav");
    std::string why;
    ToolOutput out;
    // The tune file is named as an input, so an output path that is that same file is refused
    // before it can be overwritten.
    switch (out.Open(path, {file}, &why)) {
        case ToolOutput::Refusal::kNone: break;
        case ToolOutput::Refusal::kIsAnInput: return ToolUsageError(kSyntax, why);
        case ToolOutput::Refusal::kCannotWrite:
            std::fprintf(stderr, "vistrel music: %s: %s\n", path.c_str(), why.c_str());
            return 1;
    }
    std::vector<uint8_t> header, tune;
    if (!ReadTuneFile(file, &header, &tune, &why)) {
        std::fprintf(stderr, "vistrel music: %s: %s\n", file.c_str(), why.c_str());
        return 1;
    }
    out.CloseStream();
    SonorelDeviceID audio = 0;
    Float64 sampleRate = 0;
    UInt32 size = sizeof audio;
    AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &audio);
    size = sizeof sampleRate;
    if (!audio ||
        AudioDeviceGetProperty(audio, 0, false, kSonorelDevicePropertyNominalSampleRate, &size, &sampleRate) ||
        VYAudioDeviceSetHandStepped(audio, true))
        return fail("the virtual audio device", kErrParam);
    VYStatus err = kErrNone;
    std::shared_ptr<WavCaptureSink> sink =
        WavCaptureSink::Create(out.WritePath(), WavCaptureSink::Sample::kInt16, 2, sampleRate, &err);
    if (!sink) return fail(path, err);
    if ((err = VYAudioDeviceSetCaptureSink(audio, sink))) return fail(path, err);
    ComponentInstance tp = nullptr;
    if ((err = OpenADefaultComponent(FourCC("tune"), 0, &tp))) return fail("the tune player", err);
    // Covers the early returns below: the player is closed first and then the sink taken off the
    // device. On the normal path the sink has been detached already, and this does it once more.
    struct Closer {
        ComponentInstance tp;
        SonorelDeviceID audio;
        ~Closer() {
            CloseComponent(tp);
            VYAudioDeviceSetCaptureSink(audio, nullptr);
        }
    } closer{tp, audio};
    TuneTrace trace;
    if (args.Has("trace")) VistrelTuneSetTrace(tp, TuneTrace::Proc, &trace);
    TimeBase tb = nullptr;
    TuneGetTimeBase(tp, &tb);
    // The tune player's time base is put on the hand clock, so tune time moves when this function
    // advances that clock and stands still while the device is stepped.
    SetTimeBaseMasterClock(GetTimeBaseMasterTimeBase(tb), VYHandClockComponent(), nullptr);
    TuneSetTimeScale(tp, static_cast<VYTimeScale>(scale));
    if ((err = TuneSetHeaderWithSize(tp, header.data(), static_cast<UInt32>(header.size())))) return fail("the header", err);
    gTuneEnded = 0;
    // Fixed is 16.16, so a rate of 1 is 65536 and 1.5 is 98304.
    const Fixed fixedRate = static_cast<Fixed>(std::lround(rate * 65536));
    if ((err = TuneQueueWithSize(tp, tune.data(), static_cast<UInt32>(tune.size()), fixedRate, 0, -1, 0, TuneEnded, 0)))
        return fail("queueing the tune", err);
    // From one time the player has something due to the next: the device stepped up to it first (what is
    // sent then starts the next buffer), then the hand clock moved there and the callback caught up with it,
    // and the note allocator's task. The time callback's times are tune times: the clock moves by them at
    // the rate.
    double stepped = 0;
    // Same scheme as in runNotes but in microseconds: the target is an absolute frame and the
    // difference is stepped.
    auto stepTo = [&](int64_t micros) -> VYStatus {
        const double frame = std::floor(static_cast<double>(micros) * sampleRate / 1e6);
        if (frame <= stepped) return kErrNone;
        const VYStatus e = VYAudioDeviceStep(audio, frame - stepped);
        stepped = frame;
        return e;
    };
    // The hand clock is not reset here, so the times below are measured from its reading now.
    const int64_t start = VYHandClockMicros();
    constexpr int64_t kLongest = int64_t{3600} * 1000000;
    // -1 until the end has been noticed; then the clock time of the first pass that saw it, from
    // which the closing second is counted.
    int64_t ended = -1;
    for (;;) {
        // Ten seconds of real time are allowed for the player to settle before it is declared
        // stuck. The next due time is read after that wait and the task call, so work still in
        // progress does not change it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!VistrelTuneSettled(tp)) {
            if (std::chrono::steady_clock::now() > until) return fail("the tune player's callback", kErrParam);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
        TuneTask(tp);
        trace.Print();
        const int64_t now = VYHandClockMicros() - start;
        if (ended < 0 && gTuneEnded) ended = now;
        // A negative value means nothing more is due, which is how the loop ends. Otherwise it is
        // a tune time, in units of the time scale.
        const int32_t next = VistrelTuneNextTime(tp);
        if (next < 0) break;
        // Converts tune time to microseconds on the clock, which the rate shortens or stretches.
        // At scale 600, time 300 is 500000 at rate 1 and 250000 at rate 2. Rounding up keeps the
        // clock from stopping just short of the due time.
        const int64_t at = static_cast<int64_t>(std::ceil(static_cast<double>(next) * 1e6 / (static_cast<double>(scale) * rate)));
        if (at > kLongest) return fail(file + ": the tune did not end within an hour", kErrParam);
        if ((err = stepTo(at))) return fail("stepping the audio device", err);
        // Advances by at least 1 microsecond, so the loop moves on even when the due time is not
        // later than the present one.
        VYHandClockAdvance(std::max<int64_t>(at - now, 1));
    }
    // The queue can run dry without the end having been noticed in the loop; the clock's present
    // position is then taken as the end.
    if (ended < 0) ended = VYHandClockMicros() - start;
    if ((err = stepTo(ended + 1000000))) return fail("stepping the audio device", err);
    TuneStop(tp, 0);
    trace.Print();
    VYAudioDeviceSetCaptureSink(audio, nullptr);
    if ((err = sink->Finish())) return fail(path, err);
    if (!out.Commit(&why)) {
        std::fprintf(stderr, "vistrel music: %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    std::printf("%s: %.0f frames at %.0f Hz\n", path.c_str(), stepped, sampleRate);
    return 0;
}

// Plays a MIDI file's or a movie's enabled music tracks as a player does: the movie on the hand clock,
// the default (virtual) device stepped `step` frames at a time, the movie tasked and each tune player's
// time callback caught up between steps.
int runFile(ToolArgs& args) {
    if (args.Operands().size() != 1) return ToolUsageError(kSyntax, "a file takes no other operand");
    if (!args.Has("wav")) return ToolUsageError(kSyntax, "a file takes --wav OUT");
    // -1 stands for "not given" in start and duration. Typed values are checked to be 0 or more,
    // so the two cannot be confused.
    double rate = 1, start = -1, duration = -1;
    for (const char* name : {"rate", "start", "duration"}) {
        if (!args.Has(name)) continue;
        const std::string text = args.Value(name);
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        const bool isRate = std::strcmp(name, "rate") == 0;
        if (*end || !std::isfinite(v) || (isRate ? (v == 0 || std::fabs(v) > 100) : v < 0))
            return ToolUsageError(kSyntax, std::string("--") + name +
                                               (isRate ? " takes a number other than 0, at most 100 either way"
                                                       : " takes seconds, 0 or more"));
        (isRate ? rate : std::strcmp(name, "start") == 0 ? start : duration) = v;
    }
    long long step = 256;
    if (!args.Integer("step", 1, 65536, 256, &step)) return ToolUsageError(kSyntax, args.Error());
    double deviceRate = 0;
    if (!args.Real("device-rate", 8000, 192000, 0, &deviceRate)) return ToolUsageError(kSyntax, args.Error());
    const std::string file = args.Operands()[0];
    const std::string path = args.Value("wav");
    std::string why;
    ToolOutput out;
    switch (out.Open(path, {file}, &why)) {
        case ToolOutput::Refusal::kNone: break;
        case ToolOutput::Refusal::kIsAnInput: return ToolUsageError(kSyntax, why);
        case ToolOutput::Refusal::kCannotWrite:
            std::fprintf(stderr, "vistrel music: %s: %s\n", path.c_str(), why.c_str());
            return 1;
    }
    out.CloseStream();
    if (args.Has("bank")) {
        // The synthesizer's built-in bank for the run, loaded now so that a bank it cannot read is refused
        // before anything plays.
        const std::string bank = args.Value("bank");
        VYSetUserDefault("music.bank", bank.c_str());
        VYBankRef loaded;
        if (VYStatus err = VYBuiltInBank(&loaded)) return fail(bank + ": the bank cannot be loaded", err);
    }
    Movie movie = ToolOpenMovie("music", file);
    if (!movie) return 1;
    struct MovieCloser {
        Movie movie;
        ~MovieCloser() { DisposeMovie(movie); }
    } movieCloser{movie};
    // Fetched to find out whether there is any music to play; a movie without an enabled music
    // track is refused before the audio device is touched.
    const std::vector<ComponentInstance> handlers = MovieMusicHandlers(movie);
    if (handlers.empty()) {
        std::fprintf(stderr, "vistrel music: %s: no enabled music track\n", file.c_str());
        return 1;
    }
    SonorelDeviceID audio = 0;
    Float64 sampleRate = 0;
    UInt32 size = sizeof audio;
    AudioHardwareGetProperty(kSonorelHardwarePropertyDefaultOutputDevice, &size, &audio);
    // The requested rate is set before the nominal rate is read, so sampleRate, the WAVE header
    // and the frame count follow it. A deviceRate of 0 keeps the device's own rate.
    if (audio && deviceRate > 0)
        if (VYStatus err = VYAudioDeviceSetNominalSampleRate(audio, deviceRate)) return fail("the virtual audio device", err);
    size = sizeof sampleRate;
    if (!audio ||
        AudioDeviceGetProperty(audio, 0, false, kSonorelDevicePropertyNominalSampleRate, &size, &sampleRate) ||
        VYAudioDeviceSetHandStepped(audio, true))
        return fail("the virtual audio device", kErrParam);
    VYStatus err = kErrNone;
    std::shared_ptr<WavCaptureSink> sink =
        WavCaptureSink::Create(out.WritePath(), WavCaptureSink::Sample::kInt16, 2, sampleRate, &err);
    if (!sink) return fail(path, err);
    if ((err = VYAudioDeviceSetCaptureSink(audio, sink))) return fail(path, err);
    struct SinkCloser {
        SonorelDeviceID audio;
        ~SinkCloser() { VYAudioDeviceSetCaptureSink(audio, nullptr); }
    } sinkCloser{audio};

    const VYTimeScale scale = GetMovieTimeScale(movie);
    const double movieSeconds = static_cast<double>(GetMovieDuration64(movie)) / scale;
    const bool reverse = rate < 0;
    // Playing backwards starts at the movie's end unless a start was given, and a start beyond the
    // movie is pulled back to its end.
    start = std::clamp(start >= 0 ? start : (reverse ? movieSeconds : 0.0), 0.0, movieSeconds);
    // The movie time available runs from start to the beginning when reversed and to the end
    // otherwise. A 10-second movie at rate -2 has 10 seconds to play, taking 5, and the closing
    // second makes played 6. With --duration 4 it is 4 / 2 + 1 = 3.
    double seconds = reverse ? start : movieSeconds - start;
    if (duration >= 0) seconds = std::min(seconds, duration);
    const double played = seconds / std::fabs(rate) + 1;
    if (played > 3600 * 4) return fail(file + ": more than four hours to play (give --start and --duration)", kErrParam);
    const auto frames = static_cast<uint64_t>(std::llround(played * sampleRate));
    const Fixed fixedRate = static_cast<Fixed>(std::lround(rate * 65536));
    const auto startTime = static_cast<TimeValue>(std::llround(start * scale));
    // The clock is put at zero before the movie is attached to it, because the loop below sets it
    // to the time of the frames done, which also counts from zero.
    VYHandClockSetMicros(0);
    if ((err = VYSetMovieHandClock(movie))) return fail("the clock", err);
    SetMovieTimeValue(movie, startTime);
    // Prerolled with the real start time and signed rate while the movie is still stopped;
    // SetMovieRate starts it further down.
    if ((err = PrerollMovie(movie, startTime, fixedRate))) return fail("prerolling " + file, err);
    // Each music track's tune players, whose time callbacks are caught up after every step.
    const std::vector<ComponentInstance> players = MovieTunePlayers(movie);
    auto settle = [&players]() { return SettleTunePlayers(players); };
    SetMovieRate(movie, fixedRate);
    uint64_t done = 0;
    while (done < frames) {
        MoviesTask(movie, 0);
        // The callbacks are waited for both after tasking and after the clock has moved, so what
        // they send is in place before the next frames are rendered.
        if (!settle()) return fail("the tune players' callbacks", kErrParam);
        // The last step is cut to what is left: 1000 frames at a step of 256 are played as 256,
        // 256, 256 and 232, so the file has the exact length.
        const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(step), frames - done);
        if ((err = VYAudioDeviceStep(audio, static_cast<Float64>(n)))) return fail("stepping the audio device", err);
        done += n;
        // Computed from the total of frames done, not added up step by step, so rounding stays
        // within a microsecond. At 44100 Hz, 256 frames set the clock to 5805 and 512 to 11610.
        // The maximum keeps the clock from going back.
        VYHandClockSetMicros(std::max<SInt64>(VYHandClockMicros(),
                                              static_cast<SInt64>(std::llround(static_cast<double>(done) * 1e6 / sampleRate))));
        if (!settle()) return fail("the tune players' callbacks", kErrParam);
    }
    SetMovieRate(movie, 0);
    MoviesTask(movie, 0);
    VYAudioDeviceSetCaptureSink(audio, nullptr);
    if ((err = sink->Finish())) return fail(path, err);
    if (!out.Commit(&why)) {
        std::fprintf(stderr, "vistrel music: %s: %s\n", path.c_str(), why.c_str());
        return 1;
    }
    std::printf("%s: %llu frames at %.0f Hz\n", path.c_str(), static_cast<unsigned long long>(done), sampleRate);
    return 0;
}

// ---- --dump ----

std::string Quoted(const uint8_t* p, size_t n) {
    std::string out = "\"";
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        }
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string UserDataText(Movie movie, OSType type) {
    Handle h = NewHandle(0);
    // Stays unquoted when the movie has no such text, which tells it apart from a text that really
    // reads "none" and is printed in quotes.
    std::string text = "none";
    if (h && GetUserDataText(GetMovieUserData(movie), h, type, 1, 0) == kErrNone)
        text = Quoted(reinterpret_cast<const uint8_t*>(*h), static_cast<size_t>(GetHandleSize(h)));
    DisposeHandle(h);
    return text;
}

// The bytes of a media's sample description or sample.
std::vector<uint8_t> HandleBytes(Handle h) {
    // A null or empty handle gives an empty vector. The bytes are copied out, so the caller may
    // dispose of the handle or load it again while still using them.
    if (!h || !*h) return {};
    const auto* b = reinterpret_cast<const uint8_t*>(*h);
    return std::vector<uint8_t>(b, b + GetHandleSize(h));
}

// The four words form a 128-bit map with pitch 0 in the highest bit of the first word. Pitch 60 is
// in word 1 (60 >> 5) at bit position 28 (60 & 31), which is mask 0x00000008.
std::string Pitches(const uint32_t used[4]) {
    std::string out;
    for (int p = 0; p < 128; ++p)
        if (used[p >> 5] & (0x80000000u >> (p & 31))) {
            if (!out.empty()) out.push_back(' ');
            out.append(std::to_string(p));
        }
    return out.empty() ? "none" : out;
}

// Decodes the tune header that follows the fixed part of a music sample description and gathers
// its general events by part, since several events can describe one part. A description too short
// to hold a header is printed as 0 parts with no end marker.
void PrintHeader(const std::vector<uint8_t>& description) {
    std::vector<VistrelTuneEvent> events;
    const bool whole = description.size() > kMusicDescriptionHeaderOffset &&
                       VistrelTuneEvents(description.data() + kMusicDescriptionHeaderOffset,
                                         description.size() - kMusicDescriptionHeaderOffset, &events);
    struct Part {
        int32_t part = 0, channel = 0, instrument = 0;
        std::string name;
        bool atomic = false;
        uint32_t used[4] = {};
    };
    std::vector<Part> parts;
    // Finds a part's entry or appends a new one, so parts are listed in the order they are first
    // mentioned. The reference points into the vector and is invalid once another part is
    // appended, so it must be used before the next call.
    auto of = [&parts](int32_t part) -> Part& {
        for (Part& p : parts)
            if (p.part == part) return p;
        parts.push_back(Part{});
        parts.back().part = part;
        return parts.back();
    };
    for (const VistrelTuneEvent& e : events) {
        if (e.kind != 15) continue;
        if (e.subtype == 1 && e.data.size() * 4 >= kNoteRequestSize) {
            // The event's data arrive as 32-bit words. Storing them big-endian rebuilds the byte
            // layout of a note request, so the same field offsets as in runNotes apply. The size
            // test before this guarantees enough words.
            uint8_t request[kNoteRequestSize];
            for (size_t k = 0; k < kNoteRequestSize / 4; ++k) StoreBE32(request + 4 * k, e.data[k]);
            Part& p = of(e.part);
            p.instrument = ToneInstrumentNumber(request + kNRTone);
            const uint8_t* name = request + kNRTone + kTDInstrumentName;
            // The length byte is capped at 31, the room left in a 32-byte name field, so a damaged
            // length cannot read past the name.
            p.name.assign(reinterpret_cast<const char*>(name + 1), std::min<size_t>(name[0], 31));
            // The request's channel, without its high bit, is a fallback. A subtype 8 event
            // assigns the channel unconditionally, so a non-zero channel from it wins whether it
            // comes before or after the request.
            if (!p.channel) p.channel = request[kNRIMidiChannel] & 0x7F;
        } else if (e.subtype == 6) {
            of(e.part).atomic = true;
        } else if (e.subtype == 8 && !e.data.empty()) {
            of(e.part).channel = static_cast<int32_t>(e.data[0]);
        } else if (e.subtype == 11 && e.data.size() >= 4) {
            Part& p = of(e.part);
            for (int k = 0; k < 4; ++k) p.used[k] = e.data[static_cast<size_t>(k)];
        }
    }
    std::printf("  header: %zu part%s%s\n", parts.size(), parts.size() == 1 ? "" : "s",
                whole ? "" : " (no end marker)");
    int index = 0;
    for (const Part& p : parts) {
        std::printf("    part %d: header part %d, MIDI channel %d, ", ++index, p.part, p.channel);
        if (p.atomic)
            std::printf("atomic instrument");
        else
            std::printf("instrument %d %s", p.instrument,
                        Quoted(reinterpret_cast<const uint8_t*>(p.name.data()), p.name.size()).c_str());
        std::printf(", used notes %s\n", Pitches(p.used).c_str());
    }
}

// Prints events at running media times, starting from the sample's own. Rests alone move the time
// on: from 1200, a note, a rest of 300 and another note print at 1200, 1200 and 1500, whatever the
// notes' durations.
void PrintTuneEvents(const std::vector<uint8_t>& bytes, TimeValue64 start) {
    std::vector<VistrelTuneEvent> events;
    const bool whole = VistrelTuneEvents(bytes.data(), bytes.size(), &events);
    TimeValue64 t = start;
    for (const VistrelTuneEvent& e : events) {
        std::printf("    %" PRId64 " ", static_cast<int64_t>(t));
        switch (e.kind) {
            case 0:
                std::printf("rest %d\n", e.duration);
                t += e.duration;
                break;
            case 1:
                std::printf("note part %d pitch %d velocity %d duration %d\n", e.part, e.pitch, e.velocity, e.duration);
                break;
            case 2:
                // Controller values are 8.8 fixed point, so 32512 prints as 127 and a bend of 128
                // as 0.5.
                std::printf("controller part %d number %d value %.4g\n", e.part, e.controller, e.value / 256.0);
                break;
            case 3:
                // Subtype 0 covers two special markers, value 0 for the end and 1 for a sample
                // break. Other combinations are printed with their raw numbers.
                if (e.subtype == 0 && e.value == 0)
                    std::printf("end\n");
                else if (e.subtype == 0 && e.value == 1)
                    std::printf("sample break\n");
                else
                    std::printf("marker %d value %d\n", e.subtype, e.value);
                break;
            case 11:
                std::printf("knob part %d knob %d value %d\n", e.part, e.knob, e.value);
                break;
            case 15: {
                std::printf("general part %d subtype %d, %zu word%s", e.part, e.subtype, e.data.size(),
                            e.data.size() == 1 ? "" : "s");
                // At most eight data words are shown. The word count printed before them is the
                // full one, and "..." marks what was left out.
                for (size_t i = 0; i < e.data.size() && i < 8; ++i) std::printf(" %08X", e.data[i]);
                std::printf("%s\n", e.data.size() > 8 ? " ..." : "");
                break;
            }
            default:
                std::printf("event of type %d\n", e.kind);
        }
    }
    if (!whole) std::printf("    (no end marker)\n");
}

// A text sample: its 16-bit length and text, then the atoms after it; the 'krok' entries.
void PrintTextSample(const std::vector<uint8_t>& b) {
    // The stored length is cut to the bytes really present, and a sample shorter than two bytes
    // has length 0, so a damaged sample cannot make Quoted read beyond the buffer.
    const size_t length = b.size() >= 2 ? std::min<size_t>(LoadBE16(b.data()), b.size() - 2) : 0;
    std::printf(" %s", Quoted(b.data() + std::min<size_t>(2, b.size()), length).c_str());
    for (size_t at = 2 + length; at + 8 <= b.size();) {
        const uint32_t size = LoadBE32(b.data() + at);
        // An atom's size includes its 8-byte header, so a smaller one is malformed, and a size of
        // 0 would keep the loop in place forever. One that reaches past the sample ends the walk
        // too.
        if (size < 8 || size > b.size() - at) break;
        if (LoadBE32(b.data() + at + 4) == FourCC("krok") && size >= 12) {
            const uint32_t count = LoadBE32(b.data() + at + 8);
            std::printf("; highlights");
            // The count is not relied on alone: an entry is read when its 8 bytes also lie inside
            // the atom. An atom of 28 bytes holds two entries (12 + 2 * 8) even if its count says
            // more.
            for (uint32_t i = 0; i < count && 12 + 8 * size_t{i} + 8 <= size; ++i) {
                const uint8_t* e = b.data() + at + 12 + 8 * size_t{i};
                std::printf(" %u %u-%u", LoadBE32(e), LoadBE16(e + 4), LoadBE16(e + 6));
            }
        }
        at += size;
    }
    std::printf("\n");
}

// Opens the file as a movie, or imports it with the chosen settings, and prints its music and text
// tracks. An unreadable sample is reported in place and the dump goes on with the next one.
int runDump(ToolArgs& args) {
    if (args.Operands().size() != 1) return ToolUsageError(kSyntax, "a file takes no other operand");
    SInt32 settings = 0;
    if (args.Has("settings")) {
        std::stringstream list(args.Value("settings"));
        std::string item;
        while (std::getline(list, item, ',')) {
            // The names add up to one settings word: "lead-in,lyrics" gives 1 + 8 = 9. Empty items
            // are skipped, so an empty list gives 0.
            if (item == "lead-in") settings |= 1;
            else if (item == "lead-out") settings |= 2;
            else if (item == "plain") settings |= 4;
            else if (item == "lyrics") settings |= 8;
            else if (!item.empty())
                return ToolUsageError(kSyntax, "--settings takes lead-in, lead-out, plain and lyrics: " + item);
        }
    }
    const std::string file = args.Operands()[0];
    Movie movie = nullptr;
    // Decided by the option being present, not by its value, so an empty --settings still goes
    // through the explicit import, with a word of 0.
    if (!args.Has("settings")) {
        movie = ToolOpenMovie("music", file);
        if (!movie) return 1;
    } else {
        if (ToolRefuseUnreadableInput("music", file)) return 1;
        const Component importer = VYFindMovieImporterForName(file.c_str());
        ComponentDescription d{};
        // The settings call below is specific to the MIDI importer, so a component with another
        // manufacturer code is refused before it is opened.
        if (!importer || GetComponentInfo(importer, &d, nullptr, nullptr, nullptr) ||
            d.componentManufacturer != FourCC("musi"))
            return fail(file + ": no MIDI importer takes the file's name", kErrCantFindHandler);
        ComponentInstance ci = nullptr;
        VYStatus err = OpenAComponent(importer, &ci);
        // The settings are given before the import, which is the call that uses them. From here on
        // every step is skipped once err is set, and the clean-up after the chain runs in either
        // case.
        if (!err) err = MIDIImportSetSettings(ci, settings);
        Handle ref = nullptr;
        if (!err) err = VYNewFileURLDataRef(file.c_str(), &ref);
        // Makes sure a null movie becomes an error: if the toolbox reports none, kErrMemFull is
        // used, so the import cannot run without a movie.
        if (!err && !(movie = NewMovie(0))) err = GetMoviesError() ? GetMoviesError() : kErrMemFull;
        if (!err) {
            Track used = nullptr;
            TimeValue added = 0;
            SInt32 outFlags = 0;
            err = MovieImportDataRef(ci, ref, FourCC("url "), movie, nullptr, &used, 0, &added,
                                     kMovieImportCreateTrack, &outFlags);
        }
        DisposeHandle(ref);
        if (ci) CloseComponent(ci);
        if (err) {
            // The closer that owns the movie is declared further down, so on this path the movie
            // is disposed of by hand.
            DisposeMovie(movie);
            return fail(file + ": the import", err);
        }
    }
    struct MovieCloser {
        Movie movie;
        ~MovieCloser() { DisposeMovie(movie); }
    } movieCloser{movie};
    // The two user data types are written as numbers because their first byte, 0xA9, is not an
    // ASCII character.
    std::printf("movie %s: name %s, copyright %s\n", file.c_str(), UserDataText(movie, 0xA96E616Du).c_str(),
                UserDataText(movie, 0xA9637079u).c_str());
    // One handle is reused for every sample of every track; HandleBytes copies its contents before
    // the next sample is loaded into it.
    Handle h = NewHandle(0);
    if (!h) return fail("memory", kErrMemFull);
    int shown = 0;
    for (SInt32 t = 1; t <= GetMovieTrackCount(movie); ++t) {
        Track track = GetMovieIndTrack(movie, t);
        Media media = GetTrackMedia(track);
        // Stays 0 for a track without media, which matches neither type, so such a track is
        // skipped.
        OSType type = 0;
        if (media) GetMediaHandlerDescription(media, &type, nullptr, nullptr);
        if (type != FourCC("musi") && type != kTextMediaType) continue;
        ++shown;
        const SInt64 samples = GetMediaSampleCount(media);
        std::printf("%s track %" PRId32 ": time scale %" PRId32 ", duration %" PRId64 ", %" PRId64 " sample%s\n",
                    type == kTextMediaType ? "text" : "music", t, GetMediaTimeScale(media),
                    static_cast<int64_t>(GetMediaDuration64(media)), static_cast<int64_t>(samples),
                    samples == 1 ? "" : "s");
        // The description index last printed. Starting at -1 makes the first readable music sample
        // print its header, and the header is printed again when a later sample uses another
        // description.
        SInt32 described = -1;
        for (SInt64 n = 1; n <= samples; ++n) {
            TimeValue64 time = 0, duration = 0;
            // The time is narrowed to a TimeValue for GetMediaSample below, so the track's listing
            // stops at the first sample whose time does not fit in 31 bits.
            if (SampleNumToMediaDecodeTime(media, n, &time, &duration) != kErrNone || time > 0x7FFFFFFF) break;
            SInt32 size = 0, index = 0;
            TimeValue sampleTime = 0, sampleDuration = 0;
            const VYStatus err = GetMediaSample(media, h, 0, &size, static_cast<TimeValue>(time), &sampleTime,
                                                &sampleDuration, nullptr, &index, 1, nullptr, nullptr);
            if (err) {
                std::printf("  sample %" PRId64 " unreadable: %d (%s)\n", static_cast<int64_t>(n), err, StatusName(err));
                continue;
            }
            const std::vector<uint8_t> bytes = HandleBytes(h);
            if (type == FourCC("musi") && index != described) {
                Handle desc = NewHandle(0);
                GetMediaSampleDescription(media, index, desc);
                // The index is left out in the plain case of one sample that uses description 1.
                if (samples > 1 || index != 1) std::printf("  description %" PRId32 "\n", index);
                PrintHeader(HandleBytes(desc));
                DisposeHandle(desc);
                described = index;
            }
            // A music sample ends its line here because its events follow on their own lines. A
            // text sample ends with a colon and PrintTextSample completes the line.
            std::printf("  sample %" PRId64 ": media time %" PRId64 ", duration %" PRId64 ", %zu bytes%s",
                        static_cast<int64_t>(n), static_cast<int64_t>(time), static_cast<int64_t>(duration),
                        bytes.size(), type == FourCC("musi") ? "\n" : ":");
            if (type == FourCC("musi"))
                PrintTuneEvents(bytes, time);
            else
                PrintTextSample(bytes);
        }
    }
    DisposeHandle(h);
    if (!shown) {
        std::fprintf(stderr, "vistrel music: %s: no music or text track\n", file.c_str());
        return 1;
    }
    return 0;
}

// Tells sub-commands from files and sets up the host for the chosen job. It owns the note
// allocator instance, so it closes it after runNotes and runInstruments and on its own error
// paths.
int runMusic(ToolArgs& args) {
    const std::string sub = args.Operands().empty() ? "" : args.Operands()[0];
    // Sub-command names take precedence over files: a file really called "tune" has to be given
    // with a path, such as "./tune".
    const bool known = sub == "devices" || sub == "notes" || sub == "instruments" || sub == "tune";
    if (!known && !sub.empty() && args.Operands().size() == 1 && args.Has("dump")) {
        if (args.Has("wav")) return ToolUsageError(kSyntax, "--dump and --wav exclude each other");
        if (VYStatus err = VistrelInitialize()) return fail("initialising", err);
        return runDump(args);
    }
    if (!known && !sub.empty() && args.Operands().size() == 1 && args.Has("wav")) {
        // For the jobs that capture audio the devices are reset before the host is initialised;
        // the notes and tune sub-commands below keep the same order.
        VYAudioResetDevices();
        if (VYStatus err = VistrelInitialize()) return fail("initialising", err);
        return runFile(args);
    }
    if (sub != "devices" && sub != "notes" && sub != "instruments" && sub != "tune")
        return ToolUsageError(kSyntax, "the sub-command is devices, notes, instruments or tune, or a file with --wav or --dump");
    if (sub == "devices" && args.Operands().size() != 1) return ToolUsageError(kSyntax, "devices takes no operand");
    if (sub == "instruments" && args.Operands().size() != 1) return ToolUsageError(kSyntax, "instruments takes no operand");
    if (sub == "notes" || sub == "tune") VYAudioResetDevices();
    if (VYStatus err = VistrelInitialize()) return fail("initialising", err);
    if (sub == "tune") return runTune(args);
    // Zero fields in the search description match any component, so this finds the first one of
    // type 'nota'.
    const ComponentDescription d{FourCC("nota"), 0, 0, 0, 0};
    ComponentInstance na = nullptr;
    if (VYStatus err = OpenAComponent(FindNextComponent(nullptr, &d), &na)) return fail("the note allocator", err);
    if (sub != "devices") {
        const int status = sub == "notes" ? runNotes(args, na) : runInstruments(args, na);
        CloseComponent(na);
        return status;
    }
    int status = 0;
    for (const std::string& spec : args.Values("register")) {
        const size_t colon = spec.find(':');
        // The type must be exactly four characters, spaces included, so the first colon has to be
        // at index 4. This also guarantees the four bytes that LoadBE32 reads from the text later.
        if (colon != 4) {
            CloseComponent(na);
            return ToolUsageError(kSyntax, "--register takes TYPE:NAME[:PORT], TYPE four characters: " + spec);
        }
        std::string name = spec.substr(5), port;
        // The port is what follows the last colon: "gm  :Piano:3" gives the name "Piano" and port
        // 3, and "gm  ::2" an empty name and port 2. A name that contains a colon itself needs a
        // further colon after it, as in "gm  :A:B:", which leaves the port empty.
        if (const size_t c2 = name.rfind(':'); c2 != std::string::npos) {
            port = name.substr(c2 + 1);
            name = name.substr(0, c2);
        }
        uint8_t shortName[32] = {};
        // Built as a Pascal string in 32 bytes, so a name longer than 31 characters is cut.
        shortName[0] = static_cast<uint8_t>(std::min<size_t>(name.size(), 31));
        std::memcpy(shortName + 1, name.data(), shortName[0]);
        SynthesizerConnections c{};
        StoreBE32(c.bytes + kSCMIDIChannel, 1);
        if (!port.empty()) {
            char* end = nullptr;
            const long n = std::strtol(port.c_str(), &end, 10);
            if (*end || n < 1 || n > 16) {
                CloseComponent(na);
                return ToolUsageError(kSyntax, "PORT is a virtual port's number, 1-16: " + port);
            }
            StoreBE32(c.bytes + kSCClientID, 1);
            StoreBE32(c.bytes + kSCInputPortID, static_cast<uint32_t>(n));
            StoreBE32(c.bytes + kSCFlags, kVYMIDIPortFamilyVirtual);
        }
        const OSType type = LoadBE32(spec.data());
        // A failed registration is remembered in status but does not stop the run; the remaining
        // options are still handled and the registry is still printed. The failure shows in the
        // exit status.
        if (VYStatus err = NARegisterMusicDevice(na, type, shortName, &c)) status = fail("registering " + spec, err);
    }
    if (args.Has("prefer")) {
        long long n = 0;
        if (!args.Integer("prefer", -0x7FFFFFFFLL, 0x7FFFFFFFLL, 0, &n)) {
            CloseComponent(na);
            return ToolUsageError(kSyntax, args.Error());
        }
        if (VYStatus err = NASetPreferredMusicDevice(na, static_cast<SInt32>(n), 0)) status = fail("--prefer", err);
    }
    // Saving comes after the registrations and the choice of the preferred device, so the saved
    // configuration includes them.
    if (args.Has("save-config"))
        if (VYStatus err = NASaveMusicConfiguration(na)) status = fail("saving the configuration", err);
    SInt32 preferred = 0, reserved = 0;
    NAGetPreferredMusicDevice(na, &preferred, &reserved);
    // Index 0 asks for the number of registered devices instead of describing one; the devices
    // themselves are numbered from 1.
    const SInt32 count = NAGetRegisteredMusicDevice(na, 0, nullptr, nullptr, nullptr, nullptr);
    for (SInt32 i = 1; i <= count; ++i) {
        OSType type = 0;
        uint8_t name[32] = {};
        SynthesizerConnections c{};
        ComponentInstance instance = nullptr;
        NAGetRegisteredMusicDevice(na, i, &type, name, &c, &instance);
        // Zeroed, so a device without an open instance prints its description flags as 0.
        SynthesizerDescription description{};
        if (instance) MusicGetDescription(instance, &description);
        auto w = [&](size_t offset) { return LoadBE32(c.bytes + offset); };
        std::printf("%" PRId32 " id %u '%s' \"%.*s\" flags 0x%X connections %u %u %u %u 0x%08X %u%s%s\n", i,
                    w(kSCUniqueID), Code(type).c_str(), name[0], reinterpret_cast<const char*>(name + 1),
                    LoadBE32(description.bytes + kSDFlags), w(kSCClientID), w(kSCInputPortID), w(kSCOutputPortID),
                    w(kSCMIDIChannel), w(kSCFlags), w(kSCFileWord), i == preferred ? " preferred" : "",
                    instance ? " open" : "");
    }
    CloseComponent(na);
    return status;
}

const ToolCommandRegistrar reg({&kSyntax, runMusic});
}  // namespace
