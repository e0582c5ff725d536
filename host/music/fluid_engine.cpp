// The voice engine over FluidSynth (see fluid_engine.h).
//
// SF2 regions follow the SF2 2.01 rules as the library's own loader applies them: the instrument
// zone's generators, else its instrument's global zone's, set absolutely; the preset zone's, else the
// preset's global zone's, added (never the sample offsets, key and velocity overrides, sample modes,
// exclusive class or root key); modulators valid by the format, an identical one in the same zone
// kept once, a local one replacing its identical global one; instrument modulators replace the
// library's defaults, preset modulators of nonzero amount add to them.
//
// DLS regions: the region's articulation (else its instrument's) converted, each connection of the
// standard DLS 1 and 2 kinds without a source to the generator it means, the LFO, vibrato and EG2
// depths likewise, connections from MIDI sources (velocity, key, pitch wheel, controllers, pressure)
// to modulators of those generators; the connections the library's own defaults already make
// (velocity, volume, expression and pan to gain and pan, the pitch wheel through its range, the mod
// wheel to vibrato) are left to them; the rest are counted as unconverted. The wave sample's unity
// note, fine tune, attenuation and loop, the key group as exclusive class.
#include "host/music/fluid_engine.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include "host/core/system_library.h"

namespace {

// FluidSynth is opened when the first synthesizer is made, not when the process starts: it brings
// its own sound-file, glib and rate-converter libraries, which a process that plays no music never needs.
#define VY_FLUID_FUNCTIONS(X) \
    X(delete_fluid_mod) X(delete_fluid_preset) X(delete_fluid_sample) X(delete_fluid_settings) \
        X(delete_fluid_sfont) X(delete_fluid_synth) X(fluid_mod_set_amount) X(fluid_mod_set_dest) \
        X(fluid_mod_set_source1) X(fluid_mod_set_source2) \
        X(fluid_preset_get_data) X(fluid_preset_set_data) X(fluid_sample_set_loop) \
        X(fluid_sample_set_pitch) X(fluid_sample_set_sound_data) X(fluid_set_log_function) \
        X(fluid_settings_setint) X(fluid_settings_setnum) X(fluid_sfont_get_data) \
        X(fluid_sfont_set_data) X(fluid_synth_add_sfont) X(fluid_synth_all_sounds_off) \
        X(fluid_synth_alloc_voice) X(fluid_synth_cc) X(fluid_synth_channel_pressure) \
        X(fluid_synth_get_active_voice_count) X(fluid_synth_noteoff) X(fluid_synth_noteon) \
        X(fluid_synth_pitch_bend) X(fluid_synth_program_select) \
        X(fluid_synth_reset_basic_channel) X(fluid_synth_set_basic_channel) \
        X(fluid_synth_set_channel_type) X(fluid_synth_set_gen) X(fluid_synth_start_voice) \
        X(fluid_synth_write_float) X(fluid_voice_add_mod) X(fluid_voice_gen_incr) \
        X(fluid_voice_gen_set) X(fluid_voice_optimize_sample) X(new_fluid_mod) \
        X(new_fluid_preset) X(new_fluid_sample) X(new_fluid_settings) X(new_fluid_sfont) \
        X(new_fluid_synth)
struct VYFluidTable {
    VY_FLUID_FUNCTIONS(VY_LIBRARY_MEMBER)
};

const VYFluidTable& Fluid() {
    return VYRequiredLibrary<VYFluidTable>("libfluidsynth.so.3", [](VYFluidTable& t) {
        return std::vector<VYLibraryFunction>{VY_FLUID_FUNCTIONS(VY_LIBRARY_ROW)};
    });
}


using GenValue = std::pair<int, float>;

constexpr float kSF2AttenuationFactor = 0.4f;

struct ModDeleter {
    void operator()(fluid_mod_t* m) const { Fluid().delete_fluid_mod(m); }
};
using ModPtr = std::unique_ptr<fluid_mod_t, ModDeleter>;

struct PreparedRegion {
    uint16_t keyLow = 0, keyHigh = 127, velocityLow = 0, velocityHigh = 127;
    int32_t sample = -1;  // into the bank's sample setups
    std::vector<GenValue> set, add;
    std::vector<fluid_mod_t*> instrumentMods, presetMods;  // owned by the bank's mod store
};

struct PreparedInstrument {
    std::vector<PreparedRegion> regions;
    std::vector<VYUnconvertedConnection> unconverted;
};

struct SampleSetup {
    int32_t wave = -1;
    uint32_t loopStart = 0, loopEnd = 0;
    int root = 60, fine = 0;
};

// ---- SF2 ----

constexpr bool PresetExcluded(int g) {
    switch (g) {
        case GEN_STARTADDROFS: case GEN_ENDADDROFS: case GEN_STARTLOOPADDROFS: case GEN_ENDLOOPADDROFS:
        case GEN_STARTADDRCOARSEOFS: case GEN_ENDADDRCOARSEOFS: case GEN_STARTLOOPADDRCOARSEOFS:
        case GEN_ENDLOOPADDRCOARSEOFS: case GEN_KEYNUM: case GEN_VELOCITY: case GEN_SAMPLEMODE:
        case GEN_EXCLUSIVECLASS: case GEN_OVERRIDEROOTKEY:
            return true;
        default:
            return false;
    }
}
constexpr bool NotAVoiceGenerator(int g) {
    return g == GEN_INSTRUMENT || g == GEN_SAMPLEID || g == GEN_KEYRANGE || g == GEN_VELRANGE ||
           g > GEN_OVERRIDEROOTKEY;
}

// The generators of a level: the zone's, else the global zone's.
std::vector<GenValue> LevelGenerators(const VYSF2ZoneLists& zone, const VYSF2ZoneLists& global, bool preset) {
    std::array<bool, GEN_LAST> seen{};
    std::array<float, GEN_LAST> value{};
    for (const VYSF2ZoneLists* z : {&global, &zone})
        for (const VYSF2Generator& g : z->generators) {
            if (NotAVoiceGenerator(g.oper) || (preset && PresetExcluded(g.oper))) continue;
            seen[g.oper] = true;
            value[g.oper] = static_cast<float>(static_cast<int16_t>(g.amount));
            // The library takes SF2 attenuations at 0.4 of their centibels, as the EMU synthesizers
            // the format was made for play them; its own loader does so.
            if (g.oper == GEN_ATTENUATION) value[g.oper] *= kSF2AttenuationFactor;
        }
    std::vector<GenValue> out;
    for (int g = 0; g < GEN_LAST; ++g)
        if (seen[g]) out.emplace_back(g, value[g]);
    return out;
}

// An SF2 modulator source word to the library's source and flags; false for one the format does not
// allow as a source.
bool ModSource(uint16_t word, int* source, int* flags) {
    const int index = word & 0x7F, type = word >> 10;
    const bool cc = (word & 0x80) != 0;
    if (type > 3) return false;
    if (cc) {
        if (index == 0 || index == 6 || index == 32 || index == 38 || (index >= 98 && index <= 101) ||
            index >= 120)
            return false;
    } else if (index != 0 && index != 2 && index != 3 && index != 10 && index != 13 && index != 14 &&
               index != 16) {
        return false;  // 127 links modulators, which the library does not
    }
    *source = index;
    *flags = (cc ? FLUID_MOD_CC : FLUID_MOD_GC) | ((word & 0x100) ? FLUID_MOD_NEGATIVE : 0) |
             ((word & 0x200) ? FLUID_MOD_BIPOLAR : 0) | (type << 2);
    return true;
}

bool SameModulator(const VYSF2Modulator& a, const VYSF2Modulator& b) {
    return a.source == b.source && a.destination == b.destination && a.amountSource == b.amountSource;
}

bool ValidModulator(const VYSF2Modulator& m) {
    int s, f;
    if (m.destination > GEN_OVERRIDEROOTKEY) return false;  // also the linked ones (bit 15)
    return ModSource(m.source, &s, &f) && ModSource(m.amountSource, &s, &f);
}

// A zone's valid modulators, each identity once (the first kept).
std::vector<VYSF2Modulator> ZoneModulators(const VYSF2ZoneLists& zone) {
    std::vector<VYSF2Modulator> out;
    for (const VYSF2Modulator& m : zone.modulators) {
        if (!ValidModulator(m)) continue;
        if (std::any_of(out.begin(), out.end(), [&](const VYSF2Modulator& o) { return SameModulator(o, m); }))
            continue;
        out.push_back(m);
    }
    return out;
}

// A level's modulators: the global zone's, each replaced by an identical local one, then the rest
// of the local ones.
std::vector<VYSF2Modulator> LevelModulators(const VYSF2ZoneLists& zone, const VYSF2ZoneLists& global) {
    std::vector<VYSF2Modulator> list = ZoneModulators(global);
    for (const VYSF2Modulator& m : ZoneModulators(zone)) {
        auto same = std::find_if(list.begin(), list.end(), [&](const VYSF2Modulator& o) { return SameModulator(o, m); });
        if (same != list.end())
            *same = m;
        else
            list.push_back(m);
    }
    return list;
}

}  // namespace

class VYEngineBank {
  public:
    VYBankRef bank;
    std::vector<PreparedInstrument> instruments;
    std::vector<SampleSetup> samples;
    std::vector<ModPtr> mods;

    fluid_mod_t* NewMod(int source1, int flags1, int source2, int flags2, int destination, double amount) {
        fluid_mod_t* m = Fluid().new_fluid_mod();
        if (!m) throw std::bad_alloc();
        mods.emplace_back(m);
        Fluid().fluid_mod_set_source1(m, source1, flags1);
        Fluid().fluid_mod_set_source2(m, source2, flags2);
        Fluid().fluid_mod_set_dest(m, destination);
        Fluid().fluid_mod_set_amount(m, amount);
        return m;
    }
    fluid_mod_t* FromSF2(const VYSF2Modulator& sm) {
        int s1 = 0, f1 = 0, s2 = 0, f2 = 0;
        ModSource(sm.source, &s1, &f1);
        ModSource(sm.amountSource, &s2, &f2);
        return NewMod(s1, f1, s2, f2, sm.destination, sm.amount);
    }
    void PrepareSF2(const VYBankCollection& c);
    void PrepareDLS(const VYBankCollection& c);
};

namespace {

void PrepareSF2Region(VYEngineBank& eb, const VYBankRegion& r, PreparedRegion* p) {
    p->sample = r.waveLink.tableIndex;
    p->set = LevelGenerators(r.sf2Zone, r.sf2InstrumentGlobal, false);
    p->add = LevelGenerators(r.sf2PresetZone, r.sf2PresetGlobal, true);
    for (const VYSF2Modulator& m : LevelModulators(r.sf2Zone, r.sf2InstrumentGlobal))
        p->instrumentMods.push_back(eb.FromSF2(m));
    for (const VYSF2Modulator& m : LevelModulators(r.sf2PresetZone, r.sf2PresetGlobal))
        if (m.amount != 0) p->presetMods.push_back(eb.FromSF2(m));
}

// ---- DLS ----

// Connection sources, controls and destinations of DLS levels 1 and 2.
enum : uint16_t {
    kSrcNone = 0, kSrcLFO = 1, kSrcVelocity = 2, kSrcKey = 3, kSrcEG1 = 4, kSrcEG2 = 5, kSrcPitchWheel = 6,
    kSrcPolyPressure = 7, kSrcChannelPressure = 8, kSrcVibrato = 9,
    kSrcCC1 = 0x81, kSrcCC7 = 0x87, kSrcCC10 = 0x8A, kSrcCC11 = 0x8B, kSrcCC91 = 0xDB, kSrcCC93 = 0xDD,
    kSrcRPN0 = 0x100, kSrcRPN1 = 0x101, kSrcRPN2 = 0x102,
};
enum : uint16_t {
    kDstNone = 0, kDstGain = 1, kDstPitch = 3, kDstPan = 4, kDstKeyNumber = 5,
    kDstChorus = 0x80, kDstReverb = 0x81,
    kDstLFOFrequency = 0x104, kDstLFODelay = 0x105, kDstVibFrequency = 0x114, kDstVibDelay = 0x115,
    kDstEG1Attack = 0x206, kDstEG1Decay = 0x207, kDstEG1Release = 0x209, kDstEG1Sustain = 0x20A,
    kDstEG1Delay = 0x20B, kDstEG1Hold = 0x20C, kDstEG1Shutdown = 0x20D,
    kDstEG2Attack = 0x30A, kDstEG2Decay = 0x30B, kDstEG2Release = 0x30D, kDstEG2Sustain = 0x30E,
    kDstEG2Delay = 0x30F, kDstEG2Hold = 0x310,
    kDstFilterCutoff = 0x500, kDstFilterQ = 0x501,
};
constexpr uint16_t kTransformConcave = 1, kTransformConvex = 2, kTransformSwitch = 3;

// A destination with no source: the generator and the value in its units (the scale is 16.16).
bool StaticGenerator(uint16_t dst, double v, int* gen, double* value) {
    switch (dst) {
        case kDstLFOFrequency: *gen = GEN_MODLFOFREQ; break;
        case kDstLFODelay: *gen = GEN_MODLFODELAY; break;
        case kDstVibFrequency: *gen = GEN_VIBLFOFREQ; break;
        case kDstVibDelay: *gen = GEN_VIBLFODELAY; break;
        case kDstEG1Attack: *gen = GEN_VOLENVATTACK; break;
        case kDstEG1Decay: *gen = GEN_VOLENVDECAY; break;
        case kDstEG1Release: *gen = GEN_VOLENVRELEASE; break;
        case kDstEG1Delay: *gen = GEN_VOLENVDELAY; break;
        case kDstEG1Hold: *gen = GEN_VOLENVHOLD; break;
        case kDstEG2Attack: *gen = GEN_MODENVATTACK; break;
        case kDstEG2Decay: *gen = GEN_MODENVDECAY; break;
        case kDstEG2Release: *gen = GEN_MODENVRELEASE; break;
        case kDstEG2Delay: *gen = GEN_MODENVDELAY; break;
        case kDstEG2Hold: *gen = GEN_MODENVHOLD; break;
        case kDstFilterCutoff: *gen = GEN_FILTERFC; break;
        case kDstFilterQ: *gen = GEN_FILTERQ; break;  // 0.1 dB units are centibels
        case kDstPan: *gen = GEN_PAN; break;          // both in 0.1 %
        case kDstChorus: *gen = GEN_CHORUSSEND; break;
        case kDstReverb: *gen = GEN_REVERBSEND; break;
        case kDstPitch: *gen = GEN_FINETUNE; break;
        case kDstGain: *gen = GEN_ATTENUATION; v = -v; break;
        case kDstEG1Sustain:  // 0.1 % of full level to centibels of attenuation
            *gen = GEN_VOLENVSUSTAIN;
            v = v <= 0 ? 1440.0 : std::min(1440.0, std::max(0.0, -200.0 * std::log10(v / 1000.0)));
            break;
        case kDstEG2Sustain:  // 0.1 % of full level to 0.1 % below it
            *gen = GEN_MODENVSUSTAIN;
            v = 1000.0 - v;
            break;
        default:
            return false;
    }
    *value = v;
    return true;
}

// A generator a source modulates in depth: the LFO, vibrato and EG2 to pitch, gain and cutoff, and
// the key to the envelopes' hold and decay.
bool DepthGenerator(uint16_t src, uint16_t dst, double* v, int* gen) {
    if (src == kSrcLFO && dst == kDstPitch) return *gen = GEN_MODLFOTOPITCH, true;
    if (src == kSrcLFO && dst == kDstFilterCutoff) return *gen = GEN_MODLFOTOFILTERFC, true;
    if (src == kSrcLFO && dst == kDstGain) return *gen = GEN_MODLFOTOVOL, *v = -*v, true;
    if (src == kSrcVibrato && dst == kDstPitch) return *gen = GEN_VIBLFOTOPITCH, true;
    if (src == kSrcEG2 && dst == kDstPitch) return *gen = GEN_MODENVTOPITCH, true;
    if (src == kSrcEG2 && dst == kDstFilterCutoff) return *gen = GEN_MODENVTOFILTERFC, true;
    if (src == kSrcKey) {  // time cents over the keyboard to time cents a key
        if (dst == kDstEG1Hold) return *gen = GEN_KEYTOVOLENVHOLD, *v /= 128.0, true;
        if (dst == kDstEG1Decay) return *gen = GEN_KEYTOVOLENVDECAY, *v /= 128.0, true;
        if (dst == kDstEG2Hold) return *gen = GEN_KEYTOMODENVHOLD, *v /= 128.0, true;
        if (dst == kDstEG2Decay) return *gen = GEN_KEYTOMODENVDECAY, *v /= 128.0, true;
    }
    return false;
}

// A MIDI source of a connection as the library's modulator source.
bool MidiSource(uint16_t src, uint16_t transform, int* source, int* flags) {
    int shape = FLUID_MOD_LINEAR;
    if (transform == kTransformConcave) shape = FLUID_MOD_CONCAVE;
    if (transform == kTransformConvex) shape = FLUID_MOD_CONVEX;
    if (transform == kTransformSwitch) shape = FLUID_MOD_SWITCH;
    switch (src) {
        case kSrcVelocity: *source = FLUID_MOD_VELOCITY; *flags = FLUID_MOD_GC | shape; return true;
        case kSrcKey: *source = FLUID_MOD_KEY; *flags = FLUID_MOD_GC | shape; return true;
        case kSrcPitchWheel:
            *source = FLUID_MOD_PITCHWHEEL; *flags = FLUID_MOD_GC | FLUID_MOD_BIPOLAR | shape; return true;
        case kSrcPolyPressure: *source = FLUID_MOD_KEYPRESSURE; *flags = FLUID_MOD_GC | shape; return true;
        case kSrcChannelPressure:
            *source = FLUID_MOD_CHANNELPRESSURE; *flags = FLUID_MOD_GC | shape; return true;
        default:
            if (src >= 0x80 && src < 0x100) {
                const int cc = src - 0x80;
                int s, f;
                if (!ModSource(static_cast<uint16_t>(0x80 | cc), &s, &f)) return false;
                *source = cc;
                *flags = FLUID_MOD_CC | shape;
                return true;
            }
            return false;
    }
}

// What the library's default modulators already do.
bool MadeByDefaults(const VYBankConnection& c) {
    if (c.source == kSrcVelocity && c.control == kSrcNone && c.destination == kDstGain) return true;
    if ((c.source == kSrcCC7 || c.source == kSrcCC11) && c.destination == kDstGain) return true;
    if (c.source == kSrcCC10 && c.destination == kDstPan) return true;
    if (c.source == kSrcPitchWheel && c.control == kSrcRPN0 && c.destination == kDstPitch) return true;
    if (c.source == kSrcCC91 && c.destination == kDstReverb) return true;
    if (c.source == kSrcCC93 && c.destination == kDstChorus) return true;
    if (c.source == kSrcRPN1 && c.destination == kDstPitch) return true;  // fine tuning
    if (c.source == kSrcRPN2 && c.destination == kDstPitch) return true;  // coarse tuning
    return false;
}

void PrepareDLSRegion(VYEngineBank& eb, const VYBankCollection& c, const VYBankInstrument& ins, uint32_t regionIndex,
                      PreparedInstrument* pi) {
    const VYBankRegion& r = ins.regions[regionIndex];
    PreparedRegion p;
    p.keyLow = r.keyLow;
    p.keyHigh = r.keyHigh;
    p.velocityLow = r.velocityLow;
    p.velocityHigh = r.velocityHigh;
    int32_t wave = r.waveLink.tableIndex;
    if (wave >= 0 && static_cast<size_t>(wave) < c.waves.size()) {
        SampleSetup s;
        s.wave = wave;
        const VYBankWaveSampleInfo& wi = r.sampleInfo;
        s.root = wi.unityNote;
        s.fine = wi.fineTune;
        const VYBankWave& w = c.waves[wave];
        bool looped = false;
        if (!wi.loops.empty()) {
            const VYBankLoop& l = wi.loops.front();
            if (l.length > 0 && l.start < w.frames && l.length <= w.frames - l.start) {
                s.loopStart = l.start;
                s.loopEnd = l.start + l.length;
                looped = true;
                p.set.emplace_back(GEN_SAMPLEMODE, l.type == 1 ? 3.0f : 1.0f);
            }
        }
        if (!looped) s.loopEnd = w.frames ? w.frames - 1 : 0;
        p.sample = static_cast<int32_t>(eb.samples.size());
        eb.samples.push_back(s);
        const double attenuation = -static_cast<double>(wi.attenuation) / 65536.0;  // gain units to centibels
        if (attenuation != 0) p.set.emplace_back(GEN_ATTENUATION, static_cast<float>(std::max(0.0, attenuation)));
    }
    if (r.keyGroup) p.set.emplace_back(GEN_EXCLUSIVECLASS, static_cast<float>(r.keyGroup));

    const std::vector<VYBankArticulation>& arts = r.articulations.empty() ? ins.articulations : r.articulations;
    std::array<double, GEN_LAST> value{};
    std::array<bool, GEN_LAST> seen{};
    auto put = [&](int gen, double v, bool add) {
        value[gen] = add && seen[gen] ? value[gen] + v : v;
        seen[gen] = true;
    };
    for (const auto& [g, v] : p.set) put(g, v, false);
    for (const VYBankArticulation& art : arts)
        for (const VYBankConnection& cn : art.connections) {
            double v = cn.scale / 65536.0;
            int gen = 0, s1 = 0, f1 = 0, s2 = 0, f2 = 0;
            bool done = false;
            if (MadeByDefaults(cn)) {
                done = true;
            } else if (cn.source == kSrcNone && cn.control == kSrcNone) {
                double gv;
                if (StaticGenerator(cn.destination, v, &gen, &gv)) {
                    put(gen, gv, gen == GEN_FINETUNE || gen == GEN_ATTENUATION);
                    done = true;
                }
            } else if (cn.control == kSrcNone && DepthGenerator(cn.source, cn.destination, &v, &gen)) {
                put(gen, v, true);
                done = true;
            } else if (cn.control != kSrcNone && DepthGenerator(cn.source, cn.destination, &v, &gen) &&
                       MidiSource(cn.control, 0, &s1, &f1)) {
                // A controller scaling a depth (the mod wheel to the LFO's or vibrato's pitch).
                if (!(cn.source == kSrcVibrato && cn.control == kSrcCC1 && cn.destination == kDstPitch && v == 50.0)) {
                    p.instrumentMods.push_back(eb.NewMod(s1, f1, FLUID_MOD_NONE, FLUID_MOD_GC, gen, v));
                }
                done = true;
            } else if (MidiSource(cn.source, cn.transform & 0xF, &s1, &f1)) {
                double gv;
                if (StaticGenerator(cn.destination, v, &gen, &gv) &&
                    (cn.control == kSrcNone || MidiSource(cn.control, 0, &s2, &f2))) {
                    if (cn.destination == kDstEG1Sustain || cn.destination == kDstEG2Sustain)
                        gv = cn.destination == kDstEG2Sustain ? -v : v * -1.44;  // per full excursion
                    if (cn.control == kSrcNone) s2 = FLUID_MOD_NONE, f2 = FLUID_MOD_GC;
                    p.instrumentMods.push_back(eb.NewMod(s1, f1, s2, f2, gen, gv));
                    done = true;
                }
            }
            if (!done)
                pi->unconverted.push_back({regionIndex, cn.source, cn.control, cn.destination, cn.transform, cn.scale});
        }
    p.set.clear();
    for (int g = 0; g < GEN_LAST; ++g)
        if (seen[g]) p.set.emplace_back(g, static_cast<float>(value[g]));
    pi->regions.push_back(std::move(p));
}

}  // namespace

void VYEngineBank::PrepareSF2(const VYBankCollection& c) {
    for (size_t i = 0; i < c.waves.size(); ++i) {
        const VYBankWave& w = c.waves[i];
        SampleSetup s;
        s.wave = static_cast<int32_t>(i);
        s.root = w.unityNote;
        s.fine = w.fineTune;
        if (w.looped) {
            s.loopStart = w.loop.start;
            s.loopEnd = w.loop.start + w.loop.length;
        }
        samples.push_back(s);
    }
    for (const VYBankInstrument& ins : c.instruments) {
        PreparedInstrument pi;
        for (const VYBankRegion& r : ins.regions) {
            PreparedRegion p;
            p.keyLow = r.keyLow;
            p.keyHigh = r.keyHigh;
            p.velocityLow = r.velocityLow;
            p.velocityHigh = r.velocityHigh;
            PrepareSF2Region(*this, r, &p);
            pi.regions.push_back(std::move(p));
        }
        instruments.push_back(std::move(pi));
    }
}

void VYEngineBank::PrepareDLS(const VYBankCollection& c) {
    for (const VYBankInstrument& ins : c.instruments) {
        PreparedInstrument pi;
        for (uint32_t r = 0; r < ins.regions.size(); ++r)
            PrepareDLSRegion(*this, c, ins, r, &pi);
        instruments.push_back(std::move(pi));
    }
}

VYStatus VYPrepareEngineBank(const VYBankRef& bank, std::shared_ptr<const VYEngineBank>* out) {
    if (!bank || !out) return kErrParam;
    try {
        auto eb = std::make_shared<VYEngineBank>();
        eb->bank = bank;
        // A bank read from SF2 keeps its zones' generator lists; one read from DLS has none.
        bool sf2 = false;
        for (const VYBankInstrument& ins : bank->instruments)
            for (const VYBankRegion& r : ins.regions)
                if (!r.sf2Zone.generators.empty() || !r.sf2InstrumentGlobal.generators.empty()) sf2 = true;
        if (sf2)
            eb->PrepareSF2(*bank);
        else
            eb->PrepareDLS(*bank);
        *out = std::move(eb);
        return kErrNone;
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
}

const VYBankCollection& VYEngineBankCollection(const VYEngineBank& bank) { return *bank.bank; }

std::vector<VYUnconvertedConnection> VYEngineBankUnconverted(const VYEngineBank& bank, uint32_t instrument) {
    if (instrument >= bank.instruments.size()) return {};
    return bank.instruments[instrument].unconverted;
}

// ---- Samples ----

class VYEngineSamples {
  public:
    std::vector<fluid_sample_t*> samples;
    ~VYEngineSamples() {
        for (fluid_sample_t* s : samples)
            if (s) Fluid().delete_fluid_sample(s);
    }
};

void VYEngineSamplesDeleter::operator()(VYEngineSamples* samples) const { delete samples; }

// ---- The engine ----

struct VYFluidEngine::Impl {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_sfont_t* sfont = nullptr;
    fluid_preset_t* preset = nullptr;
    // What the next note-on of a channel plays (set just before the library's note-on).
    struct Pending {
        const VYEngineBank* bank = nullptr;
        const VYEngineSamples* samples = nullptr;
        uint32_t instrument = 0;
        float fineCents = 0;
    };
    Pending pending;

    static int NoteOn(fluid_preset_t* preset, fluid_synth_t* synth, int channel, int key, int velocity) {
        auto* self = static_cast<Impl*>(Fluid().fluid_preset_get_data(preset));
        const Pending& p = self->pending;
        if (!p.bank || !p.samples || p.instrument >= p.bank->instruments.size()) return FLUID_OK;
        // The regions from the last: the library's own loader keeps an SF2 instrument's zones (and a
        // preset's) last first, and the order voices are taken in shows in the output (a new voice
        // ramps from the levels its slot last had).
        const std::vector<PreparedRegion>& regions = p.bank->instruments[p.instrument].regions;
        for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
            const PreparedRegion& r = *it;
            if (key < r.keyLow || key > r.keyHigh || velocity < r.velocityLow || velocity > r.velocityHigh) continue;
            if (r.sample < 0 || static_cast<size_t>(r.sample) >= p.samples->samples.size()) continue;
            fluid_sample_t* sample = p.samples->samples[r.sample];
            if (!sample) continue;
            fluid_voice_t* voice = Fluid().fluid_synth_alloc_voice(synth, sample, channel, key, velocity);
            if (!voice) return FLUID_FAILED;
            for (const auto& [g, v] : r.set)
                Fluid().fluid_voice_gen_set(voice, g, v);
            for (fluid_mod_t* m : r.instrumentMods)
                Fluid().fluid_voice_add_mod(voice, m, FLUID_VOICE_OVERWRITE);
            for (const auto& [g, v] : r.add)
                Fluid().fluid_voice_gen_incr(voice, g, v);
            for (fluid_mod_t* m : r.presetMods)
                Fluid().fluid_voice_add_mod(voice, m, FLUID_VOICE_ADD);
            if (p.fineCents != 0) Fluid().fluid_voice_gen_incr(voice, GEN_FINETUNE, p.fineCents);
            Fluid().fluid_synth_start_voice(synth, voice);
        }
        return FLUID_OK;
    }
    static const char* Name(fluid_preset_t*) { return "Vistrel"; }
    static int Zero(fluid_preset_t*) { return 0; }
    static const char* SfontName(fluid_sfont_t*) { return "Vistrel"; }
    static fluid_preset_t* GetPreset(fluid_sfont_t* sfont, int bank, int program) {
        auto* self = static_cast<Impl*>(Fluid().fluid_sfont_get_data(sfont));
        return bank == 0 && program == 0 ? self->preset : nullptr;
    }
    static void IterStart(fluid_sfont_t*) {}
    static fluid_preset_t* IterNext(fluid_sfont_t*) { return nullptr; }
    // The library frees its sound fonts before its channels, which still look at their presets:
    // the preset goes after the synthesizer.
    static int FreeSfont(fluid_sfont_t* sfont) {
        Fluid().delete_fluid_sfont(sfont);
        return 0;
    }
    static void FreePreset(fluid_preset_t*) {}

    ~Impl() {
        if (synth)
            Fluid().delete_fluid_synth(synth);  // frees the sound font (FreeSfont)
        else if (sfont)
            FreeSfont(sfont);
        if (preset) Fluid().delete_fluid_preset(preset);
        if (settings) Fluid().delete_fluid_settings(settings);
    }
};

namespace {
std::once_flag gQuietLog;
}

VYStatus VYFluidEngine::Create(double sampleRate, int polyphony, std::unique_ptr<VYFluidEngine>* out) {
    if (!out || !(sampleRate >= 8000 && sampleRate <= 96000) || polyphony < 1) return kErrParam;
    std::call_once(gQuietLog, [] {
        for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
            Fluid().fluid_set_log_function(level, nullptr, nullptr);
    });
    std::unique_ptr<VYFluidEngine> e(new VYFluidEngine());
    e->impl_ = std::make_unique<Impl>();
    Impl& m = *e->impl_;
    m.settings = Fluid().new_fluid_settings();
    if (!m.settings) return kErrMemFull;
    Fluid().fluid_settings_setnum(m.settings, "synth.sample-rate", sampleRate);
    Fluid().fluid_settings_setint(m.settings, "synth.reverb.active", 0);
    Fluid().fluid_settings_setint(m.settings, "synth.chorus.active", 0);
    Fluid().fluid_settings_setnum(m.settings, "synth.gain", 1.0);
    Fluid().fluid_settings_setint(m.settings, "synth.polyphony", polyphony);
    Fluid().fluid_settings_setint(m.settings, "synth.cpu-cores", 1);
    Fluid().fluid_settings_setint(m.settings, "synth.threadsafe-api", 0);
    Fluid().fluid_settings_setint(m.settings, "synth.midi-channels", kChannels);
    m.synth = Fluid().new_fluid_synth(m.settings);
    if (!m.synth) return kErrMemFull;
    m.sfont = Fluid().new_fluid_sfont(Impl::SfontName, Impl::GetPreset, Impl::IterStart, Impl::IterNext, Impl::FreeSfont);
    if (!m.sfont) return kErrMemFull;
    Fluid().fluid_sfont_set_data(m.sfont, &m);
    m.preset = Fluid().new_fluid_preset(m.sfont, Impl::Name, Impl::Zero, Impl::Zero, Impl::NoteOn, Impl::FreePreset);
    if (!m.preset) return kErrMemFull;
    Fluid().fluid_preset_set_data(m.preset, &m);
    const int id = Fluid().fluid_synth_add_sfont(m.synth, m.sfont);
    if (id == FLUID_FAILED) return kErrMemFull;
    // Every channel its own basic channel, polyphonic: the library leaves the modes of the channels
    // past its first 16 unset.
    if (Fluid().fluid_synth_reset_basic_channel(m.synth, -1) != FLUID_OK) return kErrMemFull;
    for (int c = 0; c < kChannels; ++c)
        if (Fluid().fluid_synth_set_basic_channel(m.synth, c, FLUID_CHANNEL_MODE_OMNIOFF_POLY, 1) != FLUID_OK)
            return kErrMemFull;
    for (int c = 0; c < kChannels; ++c) {
        Fluid().fluid_synth_set_channel_type(m.synth, c, CHANNEL_TYPE_MELODIC);
        Fluid().fluid_synth_program_select(m.synth, c, id, 0, 0);
    }
    *out = std::move(e);
    return kErrNone;
}

VYFluidEngine::~VYFluidEngine() = default;

VYStatus VYFluidEngine::MakeSamples(const VYEngineBank& bank, VYEngineSamplesPtr* out) {
    if (!out) return kErrParam;
    VYEngineSamplesPtr s(new (std::nothrow) VYEngineSamples());
    if (!s) return kErrMemFull;
    const VYBankCollection& c = *bank.bank;
    s->samples.assign(bank.samples.size(), nullptr);
    for (size_t i = 0; i < bank.samples.size(); ++i) {
        const SampleSetup& setup = bank.samples[i];
        if (setup.wave < 0 || static_cast<size_t>(setup.wave) >= c.waves.size()) continue;
        const VYBankWave& w = c.waves[setup.wave];
        if (!w.samples || w.frames == 0) continue;
        fluid_sample_t* fs = Fluid().new_fluid_sample();
        if (!fs) return kErrMemFull;
        s->samples[i] = fs;
        // The waves keep their guard frames after the last; the library reads them, never writes.
        if (Fluid().fluid_sample_set_sound_data(fs, const_cast<short*>(w.samples),
                                        reinterpret_cast<char*>(const_cast<uint8_t*>(w.low8)), w.frames, w.rate,
                                        0) != FLUID_OK)
            return kErrMemFull;
        Fluid().fluid_sample_set_loop(fs, setup.loopStart, setup.loopEnd);
        Fluid().fluid_sample_set_pitch(fs, setup.root, setup.fine);
        Fluid().fluid_voice_optimize_sample(fs);
    }
    *out = std::move(s);
    return kErrNone;
}

void VYFluidEngine::NoteOn(int channel, int key, int velocity, const VYEngineBank* bank,
                           const VYEngineSamples* samples, uint32_t instrument, float fineCents) {
    impl_->pending = {bank, samples, instrument, fineCents};
    Fluid().fluid_synth_noteon(impl_->synth, channel, key, velocity);
    impl_->pending = {};
}
void VYFluidEngine::NoteOff(int channel, int key) { Fluid().fluid_synth_noteoff(impl_->synth, channel, key); }
void VYFluidEngine::Controller(int channel, int number, int value) {
    Fluid().fluid_synth_cc(impl_->synth, channel, number, value);
}
void VYFluidEngine::PitchBend(int channel, int value) { Fluid().fluid_synth_pitch_bend(impl_->synth, channel, value); }
void VYFluidEngine::SetChannelAttenuation(int channel, float centibels) {
    Fluid().fluid_synth_set_gen(impl_->synth, channel, GEN_ATTENUATION, centibels);
}
void VYFluidEngine::ResetChannel(int channel) {
    fluid_synth_t* s = impl_->synth;
    Fluid().fluid_synth_all_sounds_off(s, channel);
    // The controllers a reset-all-controllers message resets, one by one: the library's own handling
    // of that message reads state it leaves unset on channels past its first 16.
    static constexpr int kResets[][2] = {{1, 0}, {11, 127}, {64, 0}, {65, 0}, {66, 0}, {67, 0}, {101, 127}, {100, 127}};
    for (const auto& [number, value] : kResets)
        Fluid().fluid_synth_cc(s, channel, number, value);
    Fluid().fluid_synth_pitch_bend(s, channel, 8192);
    Fluid().fluid_synth_channel_pressure(s, channel, 0);
}
void VYFluidEngine::Render(int frames, float* left, float* right) {
    Fluid().fluid_synth_write_float(impl_->synth, frames, left, 0, 1, right, 0, 1);
}
int VYFluidEngine::ActiveVoices() const { return Fluid().fluid_synth_get_active_voice_count(impl_->synth); }
