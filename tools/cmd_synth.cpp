// vistrel synth BANK --notes ... --wav OUT: notes rendered offline through the host's DLS music
// synthesizer (each note the dispatcher's immediate call at its frame) into a WAVE file; vistrel synth
// BANK --list: the bank's instruments, and each DLS region's connections the synthesizer leaves out;
// vistrel synth --instrument FILE --notes ... --wav OUT: an atomic instrument played offline through the
// software synthesizer component; vistrel synth --knobs: the software synthesizer's two knob lists.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bundle/bundle.h"
#include "host/audio/audio_capture.h"
#include "host/core/endian.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/music_glue.h"
#include "host/memory/memory.h"
#include "host/core/status.h"
#include "host/interfaces/audio_unit_glue.h"
#include "host/music/bank_names.h"
#include "host/music/fluid_engine.h"
#include "host/music/music_event_dispatcher.h"
#include "host/music/shared_graph.h"
#include "host/music/synth_unit.h"
#include "tools/commands.h"
#include "tools/tool_output.h"

namespace {

// An option whose second field is nullptr takes no value: the code asks for it only through Has().
// The ranges in these texts are repeated by hand in the parsing code, so a limit changed in one
// place must be changed in the other. The rate, for example, starts at 8000 Hz for a bank and at
// 6000 Hz with --instrument.
const ToolSyntax kSyntax{
    "synth",
    {"BANK --notes PROGRAM:KEY:VELOCITY:START:DURATION[,...] [--bank-select N] [--drums] [--rate HZ] "
     "[--channels 1|2] --wav OUT",
     "BANK --list",
     "--instrument FILE --notes KEY:VELOCITY:START:DURATION[,...] [--rate HZ] [--channels 1|2] [--bits 8|16] "
     "--wav OUT",
     "--knobs"},
    "render notes through the DLS music synthesizer offline into a WAVE file, or list a bank's instruments; "
    "play an atomic instrument through the software synthesizer, or list its knobs",
    {{"notes", "LIST", "the notes: program, key, velocity (1 to 127), start and duration in seconds"},
     {"bank-select", "N", "the bank-select number of the notes' instruments (default 0)"},
     {"drums", nullptr, "the notes' programs are percussion kits"},
     {"rate", "HZ", "the sample rate, 8000 to 96000 (default 44100)"},
     {"channels", "N", "1 or 2 (default 2)"},
     {"wav", "OUT", "the WAVE file written (16-bit)"},
     {"list", nullptr, "list the bank's instruments and the DLS connections left out"},
     {"instrument", "FILE", "an atomic instrument: a file holding its atom container's stored bytes"},
     {"bits", "N", "with --instrument: 8 or 16 bits a sample (default 16)"},
     {"knobs", nullptr, "list the software synthesizer's global and instrument knobs"}},
    "The rendering lasts until a second after the last note ends. BANK is a DLS or SF2 file. The list gives "
    "each instrument's number, kind, bank (MSB:LSB), program, region count and name. With --instrument the "
    "notes have no program, the rate is 6000 to 96000 Hz, and the software synthesizer's own rendering (8- or "
    "16-bit) is written as it gives it. --knobs prints each knob's position, ID, name, range, default, flags and "
    "setting names."};

// The most frames asked for in one render call. The sample buffers in runSynth are sized from it,
// so no slice may be longer.
constexpr UInt32 kSlice = 512;

// Returns 1 so that a caller can report a status and leave with the exit code in a single return
// statement. FailWords does the same for errors that come as text, such as errno messages.
int fail(const std::string& what, VYStatus err) {
    std::fprintf(stderr, "vistrel synth: %s: %d (%s)\n", what.c_str(), err, StatusName(err));
    return 1;
}

// Times are in seconds and become frames only once the rate is known. After ParseNotes, program
// and key lie in 0 to 127 and velocity in 1 to 127, which is what lets runSynth narrow key and
// velocity to UInt8 without loss.
struct NoteSpec {
    long program, key, velocity;
    double start, duration;
};

// Stops at the first bad note and says why; notes parsed before it stay in out, so the list is
// usable only when the result is true. An empty text gives no items and fails as "no notes given".
bool ParseNotes(const std::string& text, std::vector<NoteSpec>* out, std::string* why) {
    std::stringstream list(text);
    std::string item;
    // An empty item between two commas reaches sscanf and is refused as malformed, while a single
    // comma at the very end produces no further item and is accepted.
    while (std::getline(list, item, ',')) {
        NoteSpec n{};
        char tail = 0;
        // The extra %c catches trailing text: "0:60:100:0:1" converts five fields, but
        // "0:60:100:0:1x" converts six and is refused, as is a note with a field too few.
        if (std::sscanf(item.c_str(), "%ld:%ld:%ld:%lf:%lf%c", &n.program, &n.key, &n.velocity, &n.start,
                        &n.duration, &tail) != 5) {
            *why = "a note is PROGRAM:KEY:VELOCITY:START:DURATION, not \"" + item + "\"";
            return false;
        }
        // The time limits are written as negated ranges because sscanf also reads "nan" as a
        // number. Every comparison with NaN is false, so the negation refuses it, where a plain
        // "start < 0 || start > 3600" would let it through.
        if (n.program < 0 || n.program > 127 || n.key < 0 || n.key > 127 || n.velocity < 1 || n.velocity > 127 ||
            !(n.start >= 0 && n.start <= 3600) || !(n.duration > 0 && n.duration <= 3600)) {
            *why = "note \"" + item + "\" is out of range";
            return false;
        }
        out->push_back(n);
    }
    if (out->empty()) *why = "no notes given";
    return !out->empty();
}

// Works on two views of one bank: the bank reference supplies the instruments, regions and info
// texts, and the engine bank prepared from it supplies the connections that were left out. Any
// failure before the first printf leaves standard output empty.
int List(const std::string& path) {
    VYBankRef bank;
    if (VYStatus err = VYLoadBankFile(path.c_str(), &bank)) return fail(path + ": cannot read the bank", err);
    std::shared_ptr<const VYEngineBank> eb;
    if (VYStatus err = VYPrepareEngineBank(bank, &eb)) return fail(path + ": cannot prepare the bank", err);
    std::vector<VYBankListedInstrument> list;
    // The second argument is 2 or 1 by the same test that picks the factor f in runSynth, where it
    // scales the instrument index.
    if (VYStatus err = VYListBankInstruments(bank, VYMusicNote16Supported() ? 2 : 1, &list))
        return fail(path + ": cannot list the bank", err);
    std::printf("instruments: %zu\n", list.size());
    for (uint32_t i = 0; i < list.size(); ++i) {
        const VYBankListedInstrument& ins = list[i];
        // The bank number holds one 7-bit half in each of its two low bytes, so 0x0102 prints as
        // bank 1:2.
        std::printf("%u\tindex %" PRId64 "\t%s\tbank %u:%u\tprogram %u\tregions %zu\t%s\n", i, ins.index,
                    ins.drum ? "drums" : "melodic", (ins.bank >> 8) & 0x7F, ins.bank & 0x7F, ins.program,
                    ins.regions.size(), ins.name.c_str());
        for (size_t r = 0; r < ins.regions.size(); ++r) {
            const VYBankListedRegion& g = ins.regions[r];
            std::printf("\tregion %zu: keys %u-%u\tvelocities %u-%u\twave %" PRId32 "\tunity %u\t", r, g.keyLow,
                        g.keyHigh, g.velocityLow, g.velocityHigh, g.wave, g.unityNote);
            if (g.looped)
                std::printf("loop %u+%u", g.loop.start, g.loop.length);
            else
                std::printf("no loop");
            std::printf("\tkey group %u\n", g.keyGroup);
        }
        // The instrument is named here by its position i in the list, not by ins.index, so this
        // relies on the listing and the engine bank numbering the instruments in the same order.
        for (const VYUnconvertedConnection& c : VYEngineBankUnconverted(*eb, i))
            std::printf("\tregion %u: connection left out: source 0x%04x control 0x%04x destination 0x%04x "
                        "transform 0x%04x scale %" PRId32 "\n",
                        c.region, c.source, c.control, c.destination, c.transform, c.scale);
    }
    // The key packs four characters with the first in the highest byte: 0x494E414D prints as INAM.
    for (const VYBankInfoText& t : bank->info)
        std::printf("info %c%c%c%c: %s\n", static_cast<char>(t.key >> 24), static_cast<char>(t.key >> 16),
                    static_cast<char>(t.key >> 8), static_cast<char>(t.key), t.text.c_str());
    // Output to a file or pipe is buffered, so a full disk may show up only at the flush. Without
    // this check a cut-off listing could still end with exit code 0.
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "vistrel synth: cannot write the listing: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

int FailWords(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "vistrel synth: %s: %s\n", what.c_str(), why.c_str());
    return 1;
}

// Gives an open instance, which the caller must close, or nullptr with a nonzero *err. A component
// that isn't found is reported as kErrBadComponentSelector, so callers need to test only the
// pointer.
ComponentInstance OpenSoftSynth(VYStatus* err) {
    const ComponentDescription d{FourCC("musi"), FourCC("ss  "), kVistrelManufacturer, 0, 0};  // the software synthesizer
    ComponentInstance ci = nullptr;
    Component c = FindNextComponent(nullptr, &d);
    *err = c ? OpenAComponent(c, &ci) : kErrBadComponentSelector;
    return *err == kErrNone ? ci : nullptr;
}

// Closes the instance on every way out of the enclosing function. It is created only after the
// null check, so ci is an open instance here; a copy of this object would close it twice.
struct Closing {
    ComponentInstance ci;
    ~Closing() { CloseComponent(ci); }
};

void PrintKnob(ComponentInstance ci, SInt32 position, const KnobDescription& d, bool global) {
    const SInt32 id = StoredWord(d.bytes, kKDKnobID);
    // The name is stored as a length byte followed by its characters, with no terminating zero to
    // rely on, so the length is passed as the precision of %.*s.
    std::printf("%d\t0x%08X\t%.*s\t%d to %d\tdefault %d\tflags 0x%04X", position, static_cast<unsigned>(id),
                d.bytes[kKDName], reinterpret_cast<const char*>(d.bytes + kKDName + 1), StoredWord(d.bytes, kKDLowValue),
                StoredWord(d.bytes, kKDHighValue), StoredWord(d.bytes, kKDDefaultValue),
                static_cast<unsigned>(StoredWord(d.bytes, kKDFlags)));
    // A knob without setting names, or a failed request for them, isn't an error: the line just
    // ends after the flags. When a handle does come back, it is this function's to dispose of.
    Handle settings = nullptr;
    if (MusicGetKnobSettingStrings(ci, position, global ? 1 : 0, &settings, nullptr, nullptr) == kErrNone && settings) {
        const auto* p = reinterpret_cast<const uint8_t*>(*settings);
        const Size size = GetHandleSize(settings);
        const int n = size >= 2 ? LoadBES16(p) : 0;
        Size at = 2;
        std::printf("\tsettings:");
        // The data is a big-endian 16-bit count, then strings that each start with a length byte.
        // For 00 02, 02 "On", 03 "Off", at goes 2, 5, 9 and ends at the size. The bounds are
        // tested before each string is printed, so a count or length larger than the data ends the
        // list instead of reading past the handle.
        for (int i = 0; i < n && at < size && at + 1 + p[at] <= size; ++i) {
            std::printf("%s \"%.*s\"", i ? "," : "", p[at], reinterpret_cast<const char*>(p + at + 1));
            at += 1 + p[at];
        }
        DisposeHandle(settings);
    }
    std::printf("\n");
}

int Knobs() {
    if (VYStatus err = VistrelInitialize()) return fail("cannot start the host", err);
    VYStatus err = kErrNone;
    ComponentInstance ci = OpenSoftSynth(&err);
    if (!ci) return fail("the software synthesizer", err);
    Closing closing{ci};
    for (bool global : {true, false}) {
        std::printf("%s knobs\n", global ? "global" : "instrument");
        // Positions start at 1 and no count is asked for: the list ends at the position that
        // answers kErrMusicBadKnob, which is therefore tested before the other errors.
        for (SInt32 k = 1;; ++k) {
            KnobDescription d;
            err = global ? MusicGetKnobDescription(ci, k, &d) : MusicGetInstrumentKnobDescription(ci, k, &d);
            if (err == kErrMusicBadKnob) break;
            // A positive status is accepted for an instrument knob, whose description is then
            // printed, but ends the command for a global knob. Negative statuses end it for both.
            if (err < 0 || (global && err != kErrNone)) return fail("knob " + std::to_string(k), err);
            PrintKnob(ci, k, d, global);
        }
    }
    if (std::fflush(stdout) != 0) return FailWords("the listing", std::strerror(errno));
    return 0;
}

// A note without a program, since the one instrument file supplies the sound. The limits that
// ParsePlayed enforces are those of NoteSpec.
struct Played {
    long key, velocity;
    double start, duration;
};

bool ParsePlayed(const std::string& text, std::vector<Played>* out, std::string* why) {
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        Played n{};
        char tail = 0;
        // Four fields and nothing after them. A note written in the five-field form for banks is
        // refused here, because the text left after the fourth number makes the count 5.
        if (std::sscanf(item.c_str(), "%ld:%ld:%lf:%lf%c", &n.key, &n.velocity, &n.start, &n.duration, &tail) != 4) {
            *why = "a note is KEY:VELOCITY:START:DURATION, not \"" + item + "\"";
            return false;
        }
        if (n.key < 0 || n.key > 127 || n.velocity < 1 || n.velocity > 127 || !(n.start >= 0 && n.start <= 3600) ||
            !(n.duration > 0 && n.duration <= 3600)) {
            *why = "note \"" + item + "\" is out of range";
            return false;
        }
        out->push_back(n);
    }
    if (out->empty()) *why = "no notes given";
    return !out->empty();
}

// A PCM WAVE file of the software synthesizer's samples (8-bit ones signed, made unsigned here).
bool WriteWave(const std::string& path, const std::vector<uint8_t>& pcm, UInt32 channels, UInt32 rate, UInt16 bits,
               std::string* why) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        *why = std::strerror(errno);
        return false;
    }
    // This size goes into two header fields, alone for the data chunk and with 36 added for the
    // RIFF chunk: the 44 header bytes less the 8 of the RIFF tag and its size field.
    const UInt32 bytes = static_cast<UInt32>(pcm.size());
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    StoreLE32(h + 4, 36 + bytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    StoreLE32(h + 16, 16);
    StoreLE16(h + 20, 1);
    StoreLE16(h + 22, static_cast<uint16_t>(channels));
    StoreLE32(h + 24, rate);
    // Bytes a second, then bytes a frame: 44100 Hz, 2 channels and 16 bits give 176400 and 4.
    StoreLE32(h + 28, rate * channels * (bits / 8));
    StoreLE16(h + 32, static_cast<uint16_t>(channels * (bits / 8)));
    StoreLE16(h + 34, bits);
    std::memcpy(h + 36, "data", 4);
    StoreLE32(h + 40, bytes);
    std::vector<uint8_t> body(pcm);
    if (bits == 8) {
        // Flipping the top bit moves signed samples to the unsigned form that 8-bit WAVE data
        // uses: -128 becomes 0, silence goes from 0 to 128, and 127 becomes 255.
        for (uint8_t& b : body) b = static_cast<uint8_t>(b ^ 0x80);
    } else {
        // The samples arrive in the host's byte order, and the file needs the low byte first.
        // memcpy reads each one because a byte buffer may not be accessed through an int16_t
        // pointer.
        for (size_t i = 0; i + 1 < body.size(); i += 2) {
            int16_t v;
            std::memcpy(&v, pcm.data() + i, 2);
            StoreLE16(body.data() + i, static_cast<uint16_t>(v));
        }
    }
    const bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h && std::fwrite(body.data(), 1, body.size(), f) == body.size();
    // fclose stands first in the condition so that the file is closed even when a write has
    // failed. Its own result counts too, since buffered data may reach the disk only then.
    if (std::fclose(f) != 0 || !ok) {
        *why = std::strerror(errno ? errno : EIO);
        return false;
    }
    return true;
}

// The callback handed to MusicStartOffline. refCon carries the address of PlayInstrument's pcm
// vector, and blocks are appended in the order they arrive, so pcm must stay where it is while
// rendering goes on.
VYStatus Collect(Ptr data, SInt32 bytes, RefConType refCon) {
    auto* out = reinterpret_cast<std::vector<uint8_t>*>(refCon);
    out->insert(out->end(), data, data + bytes);
    return kErrNone;
}

// Options and notes are checked before the host is started, and the output is opened only after
// all rendering has succeeded, so a bad instrument or a failed rendering never gets as far as the
// WAVE file.
int PlayInstrument(ToolArgs& args) {
    if (!args.Operands().empty()) return ToolUsageError(kSyntax, "--instrument takes no BANK");
    if (args.Has("list") || args.Has("bank-select") || args.Has("drums"))
        return ToolUsageError(kSyntax, "--instrument plays its own notes");
    long long channels = 2, bits = 16;
    double rate = 44100;
    if (!args.Integer("channels", 1, 2, 2, &channels) || !args.Real("rate", 6000, 96000, 44100, &rate) ||
        !args.Integer("bits", 8, 16, 16, &bits))
        return ToolUsageError(kSyntax, args.Error());
    // The range check above also lets 9 to 15 through; this leaves only the two sizes that
    // WriteWave handles.
    if (bits != 8 && bits != 16) return ToolUsageError(kSyntax, "bits are 8 or 16, not " + std::to_string(bits));
    if (!args.Has("wav")) return ToolUsageError(kSyntax, "no --wav OUT given");
    std::vector<Played> notes;
    std::string why;
    if (!ParsePlayed(args.Value("notes"), &notes, &why)) return ToolUsageError(kSyntax, why);
    const std::string path = args.Value("instrument");
    std::vector<uint8_t> bytes;
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f) return FailWords(path, std::strerror(errno));
        uint8_t buffer[65536];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        std::fclose(f);
    }
    if (VYStatus err = VistrelInitialize()) return fail("cannot start the host", err);
    VYStatus err = kErrNone;
    ComponentInstance ci = OpenSoftSynth(&err);
    if (!ci) return fail("the software synthesizer", err);
    Closing closing{ci};
    std::vector<uint8_t> pcm;
    UInt32 ch = static_cast<UInt32>(channels);
    UnsignedFixed fixedRate = static_cast<UnsignedFixed>(std::lround(rate * 65536.0));
    UInt16 size = static_cast<UInt16>(bits);
    // The channel count and sample size are passed by address, and the WAVE header is later
    // written from ch and size as this call leaves them.
    if ((err = MusicStartOffline(ci, &ch, &fixedRate, &size, Collect, reinterpret_cast<RefConType>(&pcm))))
        return fail("offline rendering", err);
    Ptr block = NewPtr(static_cast<Size>(bytes.size()));
    if (!block) return fail(path, kErrMemFull);
    std::memcpy(block, bytes.data(), bytes.size());
    // An empty file is passed as nullptr rather than as a block of no bytes. The block is disposed
    // of before err is looked at, so it is freed on success and failure alike.
    err = MusicSetPartAtomicInstrument(ci, 1, bytes.empty() ? nullptr : block, 0);
    DisposePtr(block);
    if (err) return fail(path + ": not an atomic instrument the synthesizer takes", err);
    struct Event {
        SInt32 frame;
        long key, velocity;
    };
    std::vector<Event> events;
    double end = 0;
    // Each note becomes two events, the second with velocity 0 to end it. At 44100 Hz a note
    // starting at 0.5 and lasting 1 second gives frames 22050 and 66150. The largest frame, 7200
    // seconds at 96000 Hz, is 691200000 and fits an SInt32.
    for (const Played& n : notes) {
        events.push_back({static_cast<SInt32>(std::lround(n.start * rate)), n.key, n.velocity});
        events.push_back({static_cast<SInt32>(std::lround((n.start + n.duration) * rate)), n.key, 0});
        end = std::max(end, n.start + n.duration);
    }
    // Time can only be moved forward, so events must be in frame order whatever order the notes
    // were given in. The stable sort keeps events of the same frame in list order: when a key is
    // repeated without a gap and the notes are listed in time order, the old note ends before the
    // new one starts.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.frame < b.frame; });
    for (const Event& e : events) {
        // Rendering is first brought up to the event's frame and only then is the note played, so
        // the change falls exactly there. In the other order it would be heard from the previous
        // event's frame on.
        if ((err = MusicSetOfflineTimeTo(ci, e.frame))) return fail("rendering", err);
        MusicPlayNote(ci, 1, static_cast<SInt32>(e.key), static_cast<SInt32>(e.velocity));
    }
    // Renders the second after the last note's end, without which its release would be cut off. An
    // end at 1.5 seconds gives 110250 frames at 44100 Hz.
    const auto total = static_cast<SInt32>(std::lround((end + 1.0) * rate));
    if ((err = MusicSetOfflineTimeTo(ci, total))) return fail("rendering", err);

    ToolSetInputs({path});
    ToolOutput out;
    const std::string wav = args.Value("wav");
    switch (out.Open(wav, {path}, &why)) {
        case ToolOutput::Refusal::kNone: break;
        case ToolOutput::Refusal::kIsAnInput: return ToolUsageError(kSyntax, why);
        case ToolOutput::Refusal::kCannotWrite: return FailWords(wav, why);
    }
    // WriteWave opens the path itself, so the stream that out holds is closed first. Commit comes
    // last, and is reached only when the whole file has been written.
    out.CloseStream();
    if (!WriteWave(out.WritePath(), pcm, ch, static_cast<UInt32>(std::lround(rate)), size, &why)) return FailWords(wav, why);
    if (!out.Commit(&why)) return FailWords(wav, why);
    std::printf("%s: %d frames at %.0f Hz, %u channels, %u bits, %zu notes\n", wav.c_str(), total, rate, ch, size,
                notes.size());
    return 0;
}

// Picks the mode, and the order of the tests matters: --knobs and --instrument are handled before
// a BANK is required, and --bits is refused only once --instrument is ruled out.
int runSynth(ToolArgs& args) {
    if (args.Has("knobs")) {
        if (!args.Operands().empty() || args.Has("notes") || args.Has("wav") || args.Has("instrument"))
            return ToolUsageError(kSyntax, "--knobs lists, and takes nothing else");
        return Knobs();
    }
    if (args.Has("instrument")) return PlayInstrument(args);
    if (args.Has("bits")) return ToolUsageError(kSyntax, "--bits goes with --instrument");
    if (args.Operands().size() != 1)
        return ToolUsageError(kSyntax, args.Operands().empty() ? "no BANK given" : "one BANK at a time");
    const std::string path = args.Operands()[0];
    if (args.Has("list")) {
        if (args.Has("notes") || args.Has("wav")) return ToolUsageError(kSyntax, "--list renders nothing");
        return List(path);
    }
    long long bankSelect = 0, channels = 2;
    double rate = 44100;
    if (!args.Integer("bank-select", 0, 127, 0, &bankSelect) || !args.Integer("channels", 1, 2, 2, &channels) ||
        !args.Real("rate", 8000, 96000, 44100, &rate))
        return ToolUsageError(kSyntax, args.Error());
    if (!args.Has("wav")) return ToolUsageError(kSyntax, "no --wav OUT given");
    std::vector<NoteSpec> notes;
    std::string why;
    if (!ParseNotes(args.Value("notes"), &notes, &why)) return ToolUsageError(kSyntax, why);
    if (VYStatus err = VistrelInitialize()) return fail("cannot start the host", err);

    FSRef ref;
    FSSpec spec{};
    std::string absolute;
    char cwd[4096];
    // If the working directory can't be had, relative paths are taken from the root.
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = '/', cwd[1] = '\0';
    if (VYStatus err = VYNormalizePath(path, cwd, &absolute)) return fail(path, err);
    if (VYStatus err = VYFSRefFromPath(absolute, &ref)) return fail(path, err);
    if (VYStatus err = FSMakeFSSpecFromRef(&ref, &spec)) return fail(path, err);
    SonorelUnit unit = nullptr;
    if (VYStatus err = SharedGraphMgr_NewDLSMusicDevice(&spec, true, &unit)) return fail(path + ": no synthesizer", err);
    // Frees both objects on every return below. The dispatcher was made on the unit, so it is
    // deleted before the unit is released; it stays null until VYMusicEventDispatcher_New fills it
    // in.
    struct Closer {
        SonorelUnit unit;
        VYMusicEventDispatcherRef dispatcher = nullptr;
        ~Closer() {
            VYMusicEventDispatcher_Delete(dispatcher);
            SharedGraphMgr_ReleaseDLSMusicDevice(unit);
        }
    } closer{unit};
    AudioStreamBasicDescription format{};
    format.mSampleRate = rate;
    format.mFormatID = kSonorelFormatLinearPCM;
    format.mFormatFlags = kSonorelFormatFlagsCanonicalNonInterleaved;
    // In a non-interleaved format each buffer carries one channel, so a frame is the 4 bytes of a
    // single float even in stereo.
    format.mBytesPerPacket = format.mBytesPerFrame = 4;
    format.mFramesPerPacket = 1;
    format.mChannelsPerFrame = static_cast<UInt32>(channels);
    format.mBitsPerChannel = 32;
    if (VYStatus err = SonorelUnitSetProperty(unit, kSonorelUnitPropertyStreamFormat, kSonorelUnitScopeOutput, 0,
                                              &format, sizeof format))
        return fail("the output format", err);
    if (VYStatus err = SonorelUnitInitialize(unit)) return fail("the synthesizer", err);
    if (VYStatus err = VYMusicEventDispatcher_New(unit, &closer.dispatcher)) return fail("the dispatcher", err);

    const UInt32 f = VYMusicNote16Supported() ? 2 : 1;
    double end = 0;
    for (const NoteSpec& n : notes) {
        // Kits start at 128 * f, and the bank-select number isn't used for them. For melodic
        // programs, bank-select 1 and program 5 give 32773 when f is 1 and 65541 when it is 2.
        const UInt32 index = args.Has("drums") ? 128 * f + static_cast<UInt32>(n.program)
                                               : static_cast<UInt32>(bankSelect) * 32768 * f + static_cast<UInt32>(n.program);
        // Done before the note that uses the instrument, so a program that can't be prepared is
        // reported by number and nothing is written. A program used by several notes is simply
        // prepared again.
        if (VYStatus err = MusicDevicePrepareInstrument(unit, index))
            return fail(path + ": program " + std::to_string(n.program) + " of the bank", err);
        // All notes are handed over before the first render call, so these frames count from the
        // start of the output. No sorting is done here, unlike in PlayInstrument: each call
        // carries its own frame.
        const UInt32 on = static_cast<UInt32>(std::lround(n.start * rate));
        const UInt32 off = static_cast<UInt32>(std::lround((n.start + n.duration) * rate));
        if (VYStatus err = VYMusicEventDispatcher_DoImmediateNote(closer.dispatcher, index, 0, static_cast<UInt8>(n.key),
                                                                  static_cast<UInt8>(n.velocity), on))
            return fail("a note", err);
        if (VYStatus err = VYMusicEventDispatcher_DoImmediateNote(closer.dispatcher, index, 0, static_cast<UInt8>(n.key),
                                                                  0, off))
            return fail("a note", err);
        end = std::max(end, n.start + n.duration);
    }
    const UInt64 total = static_cast<UInt64>(std::lround((end + 1.0) * rate));

    ToolSetInputs({path});
    ToolOutput out;
    const std::string wav = args.Value("wav");
    switch (out.Open(wav, {path}, &why)) {
        case ToolOutput::Refusal::kNone: break;
        case ToolOutput::Refusal::kIsAnInput: return ToolUsageError(kSyntax, why);
        case ToolOutput::Refusal::kCannotWrite:
            std::fprintf(stderr, "vistrel synth: %s: %s\n", wav.c_str(), why.c_str());
            return 1;
    }
    out.CloseStream();
    VYStatus err = kErrNone;
    std::shared_ptr<WavCaptureSink> sink =
        WavCaptureSink::Create(out.WritePath(), WavCaptureSink::Sample::kInt16, static_cast<UInt32>(channels), rate, &err);
    if (!sink) return fail(wav, err);
    std::vector<float> planes(static_cast<size_t>(channels) * kSlice), interleaved(planes.size());
    // A buffer list has a variable length, so its storage is sized for the channel count; a plain
    // AudioBufferList variable has room for one buffer only.
    std::vector<unsigned char> listStorage(SonorelBufferListSize(static_cast<UInt32>(channels)));
    auto* list = reinterpret_cast<AudioBufferList*>(listStorage.data());
    AudioTimeStamp ts{};
    ts.mFlags = kSonorelTimeStampSampleTimeValid;
    // The last slice is usually short: 110250 frames take 215 slices of 512 and one of 170.
    for (UInt64 done = 0; done < total; done += kSlice) {
        const UInt32 n = static_cast<UInt32>(std::min<UInt64>(kSlice, total - done));
        list->mNumberBuffers = static_cast<UInt32>(channels);
        // Filled in anew for each slice, because the byte size changes with n and the render call
        // may have altered the list. For the same reason the samples are read back through mData
        // and not from planes.
        for (UInt32 c = 0; c < channels; ++c) list->mBuffers[c] = {1, n * 4, planes.data() + c * kSlice};
        SonorelUnitRenderActionFlags flags = 0;
        if ((err = SonorelUnitRender(unit, &flags, &ts, 0, n, list))) return fail("rendering", err);
        for (UInt32 i = 0; i < n; ++i)
            for (UInt32 c = 0; c < channels; ++c)
                interleaved[i * channels + c] = static_cast<const float*>(list->mBuffers[c].mData)[i];
        sink->Write(interleaved.data(), n, static_cast<UInt32>(channels), rate);
        // The time stamp must advance by exactly the frames rendered, so that each slice continues
        // where the one before it ended.
        ts.mSampleTime += n;
    }
    // The sink has to be finished without error before Commit, so that an incomplete file is not
    // committed.
    if ((err = sink->Finish())) return fail(wav, err);
    if (!out.Commit(&why)) {
        std::fprintf(stderr, "vistrel synth: %s: %s\n", wav.c_str(), why.c_str());
        return 1;
    }
    std::printf("%s: %" PRIu64 " frames at %.0f Hz, %lld channels, %zu notes\n", wav.c_str(), total, rate, channels,
                notes.size());
    return 0;
}

// Constructing this object at program start registers the command; nothing else here refers to it.
// It keeps to the end of the file because objects in one file are constructed in order, so kSyntax
// is complete by the time its address is used.
const ToolCommandRegistrar reg({&kSyntax, runSynth});
}  // namespace
