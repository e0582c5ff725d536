// The SF2 bank reader: RIFF 'sfbk' read into the shared bank model. Every size and count is checked
// against what holds it before it is used; a bank that fails loads nothing.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <mutex>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/music/bank_model.h"

namespace {

// Turns the bytes of an SF2 file into a bank of waves and instruments, and shares loaded banks
// between callers. VYLoadBankFile looks a file up by identity in a process-wide map of weak
// references and, on a miss, reads it and picks a reader by its RIFF form. VYReadSF2Bank splits
// the bytes into chunks, then runs ReadPdta, ReadSamples and BuildInstruments in that order, since
// each relies on what the one before checked or filled in. Spans point into the caller's bytes,
// while the finished bank holds copies and so outlives them.
constexpr uint32_t Tag(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

// Big-endian, so a tag in the file equals Tag() of the same letters: "RIFF" is 0x52494646 both
// ways. Sizes and record fields are little-endian.
uint32_t LoadTag(const uint8_t* p) {
    return LoadBE32(p);
}

// Record sizes of the preset data chunks.
constexpr size_t kPresetHeaderSize = 38, kBagSize = 4, kModSize = 10, kGenSize = 4, kInstSize = 22,
                 kSampleHeaderSize = 46;

// Generator operators the reader itself reads.
constexpr uint16_t kGenKeyRange = 43, kGenVelRange = 44, kGenInstrument = 41, kGenSampleID = 53,
                   kGenSampleModes = 54, kGenExclusiveClass = 57, kGenOverridingRootKey = 58,
                   kGenFineTune = 52;
// Sample types.
constexpr uint16_t kSampleRight = 2, kSampleLeft = 4, kSampleCompressed = 0x10, kSampleROM = 0x8000;

// A borrowed view of the file's bytes. A null `p` means the chunk was absent; an empty chunk still
// has a non-null `p`.
struct Span {
    const uint8_t* p = nullptr;
    size_t n = 0;
};

struct Chunk {
    uint32_t id = 0;
    Span body;
};

// Splits `parent` into its chunks; false when a chunk runs past its parent.
bool Chunks(Span parent, std::vector<Chunk>* out) {
    size_t pos = 0;
    while (pos < parent.n) {
        // Fewer than 8 bytes cannot hold an id and a size, so a stray tail fails the whole parent.
        if (parent.n - pos < 8) return false;
        Chunk c;
        c.id = LoadTag(parent.p + pos);
        uint32_t size = LoadLE32(parent.p + pos + 4);
        pos += 8;
        // Compared with what is left rather than as pos + size, which could wrap where size_t has
        // 32 bits.
        if (size > parent.n - pos) return false;
        c.body = {parent.p + pos, size};
        out->push_back(c);
        pos += size;
        // A body of 5 bytes takes 6 in the file. A pad byte missing at the parent's very end is
        // tolerated.
        if ((size & 1) && pos < parent.n) ++pos;  // the pad byte
    }
    return true;
}

// A name that fills its field has no terminating zero, so the scan stops at `n` as well.
std::string FixedText(const uint8_t* p, size_t n) {
    size_t len = 0;
    while (len < n && p[len] != 0)
        ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

// Where a zone's lists begin; they end where the next bag's begin. With `gen` 3 here and 7 in the
// next bag, the zone owns generators 3 to 6.
struct Bag {
    uint16_t gen, mod;
};

// The spans keep their terminal records. Only the bags are decoded up front, because zone reading
// indexes them in pairs.
struct Tables {
    Span phdr, pbag, pmod, pgen, inst, ibag, imod, igen, shdr;
    std::vector<Bag> pbags, ibags;
};

// Reads a bag table, checking its generator and modulator indices ascend inside their tables
// (whose last record is the terminal one).
bool ReadBags(Span s, size_t genCount, size_t modCount, std::vector<Bag>* out) {
    size_t n = s.n / kBagSize;
    out->resize(n);
    for (size_t i = 0; i < n; ++i) {
        Bag b{LoadLE16(s.p + i * kBagSize), LoadLE16(s.p + i * kBagSize + 2)};
        // With 10 generator records the largest index allowed is 9, the terminal one. ZoneLists
        // stops before the next bag's index, so it stays inside the table.
        if (b.gen >= genCount || b.mod >= modCount) return false;
        // Equal neighbours pass: they give a zone without generators or without modulators.
        if (i > 0 && (b.gen < (*out)[i - 1].gen || b.mod < (*out)[i - 1].mod)) return false;
        (*out)[i] = b;
    }
    return true;
}

// A record table: whole records, at least the terminal one.
bool Records(Span s, size_t recordSize) {
    // An empty table has to fail here, because the readers take the record count minus one, which
    // would wrap at zero.
    return s.n % recordSize == 0 && s.n / recordSize >= 1;
}

// Copies the records of one zone, so the result does not depend on the file's bytes. It does no
// bounds checks of its own: both bags must come from a table ReadBags accepted.
VYSF2ZoneLists ZoneLists(Span gens, Span mods, const Bag& from, const Bag& to) {
    VYSF2ZoneLists z;
    for (size_t g = from.gen; g < to.gen; ++g) {
        const uint8_t* r = gens.p + g * kGenSize;
        z.generators.push_back({LoadLE16(r), LoadLE16(r + 2)});
    }
    for (size_t m = from.mod; m < to.mod; ++m) {
        const uint8_t* r = mods.p + m * kModSize;
        // The modulator's amount is signed: 0xFFFF in the file becomes -1.
        z.modulators.push_back({LoadLE16(r), LoadLE16(r + 2), static_cast<int16_t>(LoadLE16(r + 4)),
                                LoadLE16(r + 6), LoadLE16(r + 8)});
    }
    return z;
}

// The first match wins when an operator is repeated. The pointer is into `z` and lasts only as
// long as that list.
const VYSF2Generator* FindGen(const VYSF2ZoneLists& z, uint16_t oper) {
    for (const auto& g : z.generators)
        if (g.oper == oper) return &g;
    return nullptr;
}

// Narrows [lo, hi] by a range generator of `z`.
void Narrow(const VYSF2ZoneLists& z, uint16_t oper, uint16_t* lo, uint16_t* hi) {
    // The low byte is the lower bound and the high byte the upper: 0x4830 is 48 to 72, which
    // narrows 0 to 60 down to 48 to 60. The result may be empty, with lo above hi, which the
    // caller must test.
    if (const VYSF2Generator* g = FindGen(z, oper)) {
        *lo = std::max<uint16_t>(*lo, g->amount & 0xFF);
        *hi = std::min<uint16_t>(*hi, g->amount >> 8);
    }
}

// The zones of one preset or instrument: bags [first, last) of `bags`; a first zone without the
// terminal generator is the global zone, a later one without it is ignored.
struct Zones {
    bool hasGlobal = false;
    VYSF2ZoneLists global;
    std::vector<VYSF2ZoneLists> zones;
};

// Reads bags[last] to close the final zone, so `last` must itself be a valid index; checkHeaders
// in ReadPdta makes sure of that. With first equal to last there are no zones.
Zones ReadZones(const std::vector<Bag>& bags, size_t first, size_t last, Span gens, Span mods,
                uint16_t terminal) {
    Zones out;
    for (size_t b = first; b < last; ++b) {
        VYSF2ZoneLists z = ZoneLists(gens, mods, bags[b], bags[b + 1]);
        bool hasTerminal = !z.generators.empty() && z.generators.back().oper == terminal;
        if (!hasTerminal) {
            // Tolerate the terminal generator elsewhere in the list.
            hasTerminal = FindGen(z, terminal) != nullptr;
        }
        if (hasTerminal) {
            // Each list kept here holds the terminal generator, which is why BuildInstruments uses
            // FindGen's answer for it without a null test.
            out.zones.push_back(std::move(z));
        } else if (b == first) {
            out.hasGlobal = true;
            out.global = std::move(z);
        }
    }
    return out;
}

// Finds the tables by id, in whatever order the file has them, and passes over chunks it does not
// know. After it succeeds, the later steps index bags, generators and modulators without checking
// again.
VYStatus ReadPdta(Span pdta, Tables* t) {
    std::vector<Chunk> cs;
    if (!Chunks(pdta, &cs)) return kErrBankMalformed;
    struct Want {
        uint32_t id;
        Span* where;
        size_t rec;
    } wants[] = {{Tag("phdr"), &t->phdr, kPresetHeaderSize}, {Tag("pbag"), &t->pbag, kBagSize},
                 {Tag("pmod"), &t->pmod, kModSize},          {Tag("pgen"), &t->pgen, kGenSize},
                 {Tag("inst"), &t->inst, kInstSize},         {Tag("ibag"), &t->ibag, kBagSize},
                 {Tag("imod"), &t->imod, kModSize},          {Tag("igen"), &t->igen, kGenSize},
                 {Tag("shdr"), &t->shdr, kSampleHeaderSize}};
    for (auto& w : wants) {
        bool found = false;
        for (const Chunk& c : cs) {
            if (c.id != w.id) continue;
            // A repeated table is refused, as there would be no telling which copy the indices
            // refer to.
            if (found || !Records(c.body, w.rec)) return kErrBankMalformed;
            *w.where = c.body;
            found = true;
        }
        if (!found) return kErrBankMalformed;
    }
    // Has to wait until the loop is done, since a bag table may precede the tables it points into.
    if (!ReadBags(t->pbag, t->pgen.n / kGenSize, t->pmod.n / kModSize, &t->pbags)) return kErrBankMalformed;
    if (!ReadBags(t->ibag, t->igen.n / kGenSize, t->imod.n / kModSize, &t->ibags)) return kErrBankMalformed;
    // Preset and instrument bag indices ascend inside their bag tables.
    auto checkHeaders = [](Span s, size_t rec, size_t bagOffset, size_t bagCount) {
        size_t n = s.n / rec;
        uint16_t prev = 0;
        for (size_t i = 0; i < n; ++i) {
            uint16_t b = LoadLE16(s.p + i * rec + bagOffset);
            // The terminal header is checked too, as its bag index closes the last real entry.
            // Indices 0, 2, 5 over 6 bags give the entries bags 0 to 1 and 2 to 4, with bag 5 the
            // terminal one.
            if (b >= bagCount || b < prev) return false;
            prev = b;
        }
        return true;
    };
    if (!checkHeaders(t->phdr, kPresetHeaderSize, 24, t->pbags.size())) return kErrBankMalformed;
    if (!checkHeaders(t->inst, kInstSize, 20, t->ibags.size())) return kErrBankMalformed;
    return kErrNone;
}

// Reads the sample headers into waves with padded copies of their frames.
VYStatus ReadSamples(const Tables& t, Span smpl, Span sm24, VYBankCollection* bank) {
    size_t count = t.shdr.n / kSampleHeaderSize - 1;  // the terminal record
    size_t totalFrames = smpl.n / 2;
    bool has24 = sm24.p != nullptr;
    // Sized up front so that a wave's index is its sample header's, the number zones and links
    // use. Skipped samples keep their slot, with `samples` null.
    bank->waves.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = t.shdr.p + i * kSampleHeaderSize;
        uint32_t start = LoadLE32(r + 20), end = LoadLE32(r + 24), loopStart = LoadLE32(r + 28),
                 loopEnd = LoadLE32(r + 32);
        uint32_t rate = LoadLE32(r + 36);
        uint16_t link = LoadLE16(r + 42), type = LoadLE16(r + 44);
        if (type & kSampleCompressed) return kErrBankUnsupported;
        VYBankWave& w = bank->waves[i];
        w.name = FixedText(r, 20);
        // Must stay ahead of the range checks, because a ROM sample's positions do not refer to
        // this file's frames.
        if (type & kSampleROM) continue;  // no frames in this file: zones naming it are skipped
        // `end` is exclusive and both are counted in frames of the whole sample chunk. Without
        // that chunk totalFrames is 0, so only empty samples pass.
        if (start > end || end > totalFrames) return kErrBankMalformed;
        if (rate < kVYBankMinRate || rate > kVYBankMaxRate) return kErrBankMalformed;
        w.rate = rate;
        w.frames = end - start;
        w.unityNote = r[40];
        w.fineTune = static_cast<int8_t>(r[41]);
        if (type & (kSampleLeft | kSampleRight)) {
            if (link >= count) return kErrBankMalformed;
            w.linkedWave = link;
            // 1 is left and 2 is right; a type with both bits set counts as right.
            w.channel = (type & kSampleRight) ? 2 : 1;
        }
        // A loop outside its sample, of length 0 or ending before it starts is dropped.
        if (loopStart >= start && loopEnd > loopStart && loopEnd <= end) {
            // Loop points become relative to the sample: start 1000 with a loop from 1200 to 1700
            // is stored as start 200, length 500.
            w.looped = true;
            w.loop = {0, loopStart - start, loopEnd - loopStart};
        }
        // The guard frames lie past w.frames: allocated and zeroed, but not counted.
        auto frames = std::make_unique<int16_t[]>(size_t{w.frames} + kVYBankGuardFrames);
        for (uint32_t f = 0; f < w.frames; ++f)
            frames[f] = static_cast<int16_t>(LoadLE16(smpl.p + (size_t{start} + f) * 2));
        std::fill(frames.get() + w.frames, frames.get() + w.frames + kVYBankGuardFrames, int16_t{0});
        // Moving the unique_ptr leaves the array where it is, so this pointer stays good for as
        // long as sampleStore keeps its owner.
        w.samples = frames.get();
        bank->sampleStore.push_back(std::move(frames));
        if (has24) {
            auto low = std::make_unique<uint8_t[]>(size_t{w.frames} + kVYBankGuardFrames);
            // One byte per frame, hence `start` without the factor 2 used for the 16-bit data.
            // VYReadSF2Bank drops an extension shorter than the frame count, so the copy stays in
            // range.
            std::memcpy(low.get(), sm24.p + start, w.frames);
            std::fill(low.get() + w.frames, low.get() + w.frames + kVYBankGuardFrames, uint8_t{0});
            w.low8 = low.get();
            bank->low8Store.push_back(std::move(low));
        }
    }
    return kErrNone;
}

// Makes one region for each pairing of a preset zone with a zone of the instrument it names: 2
// preset zones naming an instrument of 3 zones give up to 6. ReadSamples must have run, because
// zones are dropped by whether their wave has frames.
void BuildInstruments(const Tables& t, VYBankCollection* bank) {
    size_t presets = t.phdr.n / kPresetHeaderSize - 1, insts = t.inst.n / kInstSize - 1;
    for (size_t p = 0; p < presets; ++p) {
        const uint8_t* r = t.phdr.p + p * kPresetHeaderSize;
        VYBankInstrument ins;
        uint16_t program = LoadLE16(r + 20), bankNumber = LoadLE16(r + 22);
        ins.program = program;
        // The bank number's low seven bits go into bits 8 to 14: bank 8 becomes 0x800.
        ins.bank = bankNumber == kVYSF2DrumBank ? kVYBankDrumFlag : (uint32_t{bankNumber} & 0x7F) << 8;
        ins.info.push_back({Tag("INAM"), FixedText(r, 20)});
        // The range ends at the next header's bag index; for the last preset that header is the
        // terminal record.
        size_t first = LoadLE16(r + 24), last = LoadLE16(r + kPresetHeaderSize + 24);
        Zones pz = ReadZones(t.pbags, first, last, t.pgen, t.pmod, kGenInstrument);
        for (const VYSF2ZoneLists& pzone : pz.zones) {
            uint16_t instIndex = FindGen(pzone, kGenInstrument)->amount;
            if (instIndex >= insts) continue;  // names a missing instrument: skipped
            const uint8_t* ir = t.inst.p + instIndex * kInstSize;
            Zones iz = ReadZones(t.ibags, LoadLE16(ir + 20), LoadLE16(ir + kInstSize + 20), t.igen, t.imod,
                                 kGenSampleID);
            for (const VYSF2ZoneLists& izone : iz.zones) {
                uint16_t sampleIndex = FindGen(izone, kGenSampleID)->amount;
                // A zone with a bad index or a wave without frames is dropped by itself; the rest
                // of the preset still loads.
                if (sampleIndex >= bank->waves.size() || bank->waves[sampleIndex].samples == nullptr)
                    continue;
                VYBankRegion rg;
                for (const VYSF2ZoneLists* z :
                     std::initializer_list<const VYSF2ZoneLists*>{&pz.global, &pzone, &iz.global, &izone}) {
                    Narrow(*z, kGenKeyRange, &rg.keyLow, &rg.keyHigh);
                    Narrow(*z, kGenVelRange, &rg.velocityLow, &rg.velocityHigh);
                }
                if (rg.keyLow > rg.keyHigh || rg.velocityLow > rg.velocityHigh) continue;  // plays no note
                const VYBankWave& w = bank->waves[sampleIndex];
                // The zone's own generator replaces the one in the instrument's global zone; the
                // two are not added. Preset lists are not looked at here.
                auto instGen = [&](uint16_t oper) {
                    const VYSF2Generator* g = FindGen(izone, oper);
                    return g ? g : FindGen(iz.global, oper);
                };
                if (const VYSF2Generator* g = instGen(kGenExclusiveClass)) rg.keyGroup = g->amount;
                rg.sampleInfo.unityNote = w.unityNote;
                // A value above 127 is no key, so the sample's own root key stays.
                if (const VYSF2Generator* g = instGen(kGenOverridingRootKey); g && g->amount <= 127)
                    rg.sampleInfo.unityNote = g->amount;
                rg.sampleInfo.fineTune = w.fineTune;
                // The generator adds to the sample's correction: -10 in the header and 25 here
                // give 15. Its amount is stored unsigned, so the cast brings negative tunings
                // back.
                if (const VYSF2Generator* g = instGen(kGenFineTune))
                    rg.sampleInfo.fineTune =
                        static_cast<int16_t>(w.fineTune + static_cast<int16_t>(g->amount));
                const VYSF2Generator* modes = instGen(kGenSampleModes);
                // Bit 0 asks for looping, so modes 1 and 3 loop while 0 and 2 do not. A loop that
                // ReadSamples dropped is not brought back.
                if (modes && (modes->amount & 1) && w.looped) rg.sampleInfo.loops.push_back(w.loop);
                rg.waveLink.tableIndex = static_cast<int32_t>(sampleIndex);
                rg.waveLink.channel = w.channel;
                // Copied rather than moved, since the preset's lists and the instrument's global
                // one serve further regions. The four levels stay apart and unmerged.
                rg.sf2Zone = izone;
                rg.sf2InstrumentGlobal = iz.global;
                rg.sf2PresetZone = pzone;
                rg.sf2PresetGlobal = pz.global;
                ins.regions.push_back(std::move(rg));
            }
        }
        // A preset is added even when none of its zones gave a region.
        bank->instruments.push_back(std::move(ins));
    }
}

}  // namespace

std::string VYBankInstrument::Name() const {
    for (const auto& t : info)
        if (t.key == Tag("INAM")) return t.text;
    return {};
}

// The first entry with the key wins. An absent key and an empty text both give an empty string.
std::string VYBankCollection::Info(uint32_t key) const {
    for (const auto& t : info)
        if (t.key == key) return t.text;
    return {};
}

VYStatus VYReadSF2Bank(const uint8_t* data, size_t size, VYBankRef* out) {
    // Cleared first and set only at the very end, so any failure leaves the caller with no bank.
    out->reset();
    if (data == nullptr || size < 12 || LoadTag(data) != Tag("RIFF") || LoadTag(data + 8) != Tag("sfbk"))
        return kErrBankMalformed;
    uint32_t riffSize = LoadLE32(data + 4);
    // The RIFF size counts the 4-byte form tag but not the 8 bytes before it, so a 1000-byte file
    // allows at most 992. Bytes after the RIFF chunk are ignored.
    if (riffSize < 4 || riffSize > size - 8) return kErrBankMalformed;
    std::vector<Chunk> top;
    if (!Chunks({data + 12, riffSize - 4}, &top)) return kErrBankMalformed;
    auto bank = std::make_shared<VYBankCollection>();
    Span smpl, sm24, pdta;
    bool haveInfo = false, haveSdta = false, havePdta = false;
    for (const Chunk& c : top) {
        if (c.id != Tag("LIST")) continue;
        if (c.body.n < 4) return kErrBankMalformed;
        uint32_t kind = LoadTag(c.body.p);
        std::vector<Chunk> sub;
        if (!Chunks({c.body.p + 4, c.body.n - 4}, &sub)) return kErrBankMalformed;
        // Each list holds plain chunks: a list inside one is a deeper nesting than the format has.
        for (const Chunk& s : sub)
            if (s.id == Tag("LIST")) return kErrBankMalformed;
        // The first list of each kind is used. A later one matches no branch and is ignored,
        // though its chunks must still be well formed.
        if (kind == Tag("INFO") && !haveInfo) {
            haveInfo = true;
            for (const Chunk& s : sub) {
                if (s.id == Tag("ifil")) {
                    if (s.body.n != 4) return kErrBankMalformed;
                    if (LoadLE16(s.body.p) >= 3) return kErrBankUnsupported;  // compressed samples
                    continue;
                }
                bank->info.push_back({s.id, FixedText(s.body.p, s.body.n)});
            }
        } else if (kind == Tag("sdta") && !haveSdta) {
            haveSdta = true;
            for (const Chunk& s : sub) {
                // If the chunk is repeated, the last one counts.
                if (s.id == Tag("smpl")) smpl = s.body;
                if (s.id == Tag("sm24")) sm24 = s.body;
            }
        } else if (kind == Tag("pdta") && !havePdta) {
            havePdta = true;
            pdta = {c.body.p + 4, c.body.n - 4};
        }
    }
    // A missing sample data list is no error by itself: a bank with only ROM or empty samples
    // still loads.
    if (!haveInfo || !havePdta) return kErrBankMalformed;
    // The 24-bit extension holds one byte per frame (and its pad byte); one of another size is
    // ignored, as the format says.
    size_t frames = smpl.n / 2;
    // For 5 frames, 5 or 6 bytes are kept and any other size is dropped. The 16-bit samples then
    // load alone.
    if (sm24.p != nullptr && sm24.n != frames && sm24.n != frames + (frames & 1)) sm24 = {};
    Tables t;
    if (VYStatus s = ReadPdta(pdta, &t); s != kErrNone) return s;
    if (VYStatus s = ReadSamples(t, smpl, sm24, bank.get()); s != kErrNone) return s;
    BuildInstruments(t, bank.get());
    *out = std::move(bank);
    return kErrNone;
}

namespace {

// Device and inode rather than path, so links to one file share one bank. Contents are not
// compared: a file rewritten in place gets the bank already loaded for as long as someone holds
// it.
struct FileIdentity {
    dev_t dev;
    ino_t ino;
    bool operator<(const FileIdentity& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

std::mutex& SharedBanksLock() {
    static std::mutex m;
    return m;
}
std::map<FileIdentity, std::weak_ptr<const VYBankCollection>>& SharedBanks() {
    // Never destroyed, so it stays usable while static objects are torn down at exit. The weak
    // references let a bank go with its last user. Touch the map only with SharedBanksLock held.
    static auto* banks = new std::map<FileIdentity, std::weak_ptr<const VYBankCollection>>;
    return *banks;
}

}  // namespace

VYStatus VYLoadBankFile(const char* path, VYBankRef* out) {
    out->reset();
    if (path == nullptr) return kErrParam;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return kErrFileNotFound;
    struct stat st {};
    // Asks about the open file, not the path, so identity and size belong to the file that will be
    // read even if the path is replaced meanwhile. Anything but a regular file is refused.
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return kErrIO;
    }
    FileIdentity id{st.st_dev, st.st_ino};
    // One lock over the lookup and the read, so two first loads of one file read it once.
    std::lock_guard<std::mutex> lock(SharedBanksLock());
    auto& banks = SharedBanks();
    if (auto it = banks.find(id); it != banks.end()) {
        // lock() tests and takes the reference in one step; a separate expired() test could lose
        // the bank to another thread's release in between.
        if (VYBankRef live = it->second.lock()) {
            std::fclose(f);
            *out = std::move(live);
            return kErrNone;
        }
        banks.erase(it);
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    // An empty file skips the read and goes to the SF2 reader with size 0, which answers
    // kErrBankMalformed.
    size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    // Fewer bytes than fstat reported, through a read error or a file that shrank, is an error
    // rather than a partial bank.
    if (got != bytes.size()) return kErrIO;
    VYBankRef bank;
    // The RIFF form says which reader: 'sfbk' SF2, 'DLS ' DLS.
    bool dls = bytes.size() >= 12 && LoadTag(bytes.data() + 8) == Tag("DLS ");
    // Whatever is not 'DLS ' goes to the SF2 reader, which tests the form itself.
    VYStatus status = dls ? VYReadDLSBank(bytes.data(), bytes.size(), &bank)
                          : VYReadSF2Bank(bytes.data(), bytes.size(), &bank);
    // Failures are not remembered, so the next call reads the file again.
    if (status != kErrNone) return status;
    // Forget banks whose last reference went.
    for (auto it = banks.begin(); it != banks.end();)
        it = it->second.expired() ? banks.erase(it) : std::next(it);
    // The weak reference has to be taken before the move below empties `bank`.
    banks[id] = bank;
    *out = std::move(bank);
    return kErrNone;
}
