// The DLS bank reader: RIFF 'DLS ' (Level 1 and 2) read into the shared bank model. Every chunk and
// list inside its parent, lists at most kVYBankMaxListDepth deep, every count inside its chunk and
// every pool offset inside the wave pool are checked before use; a bank that fails loads nothing.
#include <algorithm>
#include <cstring>
#include <map>

#include "host/core/endian.h"
#include "host/music/bank_model.h"

namespace {

// Turns the bytes of a RIFF bank into a tree of nodes, then walks that tree to build one in-memory
// bank. The nodes only point into the caller's buffer, and whatever the bank keeps is copied out
// of them. The wave pool is decoded before the instruments, because a region resolves its cue
// number through the table the pool pass fills and takes its starting sample settings from the
// decoded wave. The small readers return false on a bad size, and the entry point turns that into
// one malformed-bank status, handing the bank over only once everything has passed.
constexpr uint32_t Tag(const char (&s)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3]));
}

constexpr uint16_t kFormatPCM = 1;
constexpr size_t kConnectionSize = 12, kLoopSize = 16, kCueSize = 4;

// A borrowed view into the file's bytes. It owns nothing, so the buffer must outlive the node
// tree.
struct Span {
    const uint8_t* p = nullptr;
    size_t n = 0;
};

// A chunk, or a list (kind set, body after the kind), with where it starts in the file.
struct Node {
    uint32_t id = 0;
    uint32_t kind = 0;
    Span body;
    // Measured from the parent's body so that it compares directly with a pool cue: the first list
    // in the pool has offset 0.
    size_t offset = 0;  // of its header, from the start of its parent's body
    std::vector<Node> children;
};

// Splits `parent` into its chunks, descending into lists; false when a size runs past its parent or
// lists nest deeper than kVYBankMaxListDepth.
bool Parse(Span parent, int depth, std::vector<Node>* out) {
    size_t pos = 0;
    while (pos < parent.n) {
        // A chunk header takes 8 bytes, so a shorter tail fails the parse.
        if (parent.n - pos < 8) return false;
        Node c;
        c.offset = pos;
        c.id = LoadBE32(parent.p + pos);
        uint32_t size = LoadLE32(parent.p + pos + 4);
        pos += 8;
        // Compares with the bytes left instead of adding to `pos`, so a huge size cannot wrap past
        // the check.
        if (size > parent.n - pos) return false;
        c.body = {parent.p + pos, size};
        if (c.id == Tag("LIST")) {
            // The size check comes first because the kind is read from the first 4 bytes of the
            // body. The top level counts as depth 1.
            if (size < 4 || depth >= kVYBankMaxListDepth) return false;
            c.kind = LoadBE32(c.body.p);
            c.body = {c.body.p + 4, size - 4};
            if (!Parse(c.body, depth + 1, &c.children)) return false;
        }
        out->push_back(std::move(c));
        pos += size;
        // Chunks start on even offsets, so an odd size is followed by a pad byte: a body of 5
        // bytes at 8 ends at 13 and the next header is at 14. A last chunk without its pad is
        // accepted.
        if ((size & 1) && pos < parent.n) ++pos;
    }
    return true;
}

// Gives the first match, so later duplicates are ignored. With `kind` left at 0 it looks for a
// plain chunk. The pointer goes into the vector and holds only while that vector is unchanged.
const Node* Find(const std::vector<Node>& nodes, uint32_t id, uint32_t kind = 0) {
    for (const Node& n : nodes)
        if (n.id == id && n.kind == kind) return &n;
    return nullptr;
}

// Keeps the entries in file order, repeated ids included. A text ends at its first NUL or, without
// one, at the end of its chunk.
std::vector<VYBankInfoText> Info(const std::vector<Node>& nodes) {
    std::vector<VYBankInfoText> out;
    if (const Node* info = Find(nodes, Tag("LIST"), Tag("INFO"))) {
        for (const Node& t : info->children) {
            if (t.kind != 0) continue;
            size_t len = 0;
            while (len < t.body.n && t.body.p[len] != 0)
                ++len;
            out.push_back({t.id, std::string(reinterpret_cast<const char*>(t.body.p), len)});
        }
    }
    return out;
}

// Overwrites every field it reads and replaces the loops, even with an empty list. On false `w`
// may be half written, so callers give up the whole bank.
bool ReadWsmp(Span s, VYBankWaveSampleInfo* w) {
    if (s.n < 20) return false;
    uint32_t cb = LoadLE32(s.p);
    // `cb` is the header's own stated size. The loops are found from it, so a longer header is
    // stepped over. It must be checked before the subtraction below, which would otherwise wrap.
    if (cb < 20 || cb > s.n) return false;
    w->unityNote = LoadLE16(s.p + 4);
    w->fineTune = static_cast<int16_t>(LoadLE16(s.p + 6));
    w->attenuation = static_cast<int32_t>(LoadLE32(s.p + 8));
    w->options = LoadLE32(s.p + 12);
    uint32_t loops = LoadLE32(s.p + 16);
    // Divides the room left rather than multiplying the count, which could overflow. With 52 bytes
    // and a header of 20, 32 are left and at most 2 loops pass.
    if (loops > (s.n - cb) / kLoopSize) return false;
    w->loops.clear();
    for (uint32_t i = 0; i < loops; ++i) {
        const uint8_t* l = s.p + cb + size_t{i} * kLoopSize;
        if (LoadLE32(l) < kLoopSize) return false;
        w->loops.push_back({LoadLE32(l + 4), LoadLE32(l + 8), LoadLE32(l + 12)});
    }
    return true;
}

// Appends one articulation for each 'art1' or 'art2' chunk, whichever of the two list kinds holds
// it. Having no such list is not an error and leaves `out` as it was.
bool ReadArticulations(const std::vector<Node>& nodes, std::vector<VYBankArticulation>* out) {
    for (const Node& list : nodes) {
        if (list.id != Tag("LIST") || (list.kind != Tag("lart") && list.kind != Tag("lar2"))) continue;
        for (const Node& a : list.children) {
            if (a.id != Tag("art1") && a.id != Tag("art2")) continue;
            if (a.body.n < 8) return false;
            uint32_t cb = LoadLE32(a.body.p), count = LoadLE32(a.body.p + 4);
            if (cb < 8 || cb > a.body.n || count > (a.body.n - cb) / kConnectionSize) return false;
            VYBankArticulation art;
            art.level2 = a.id == Tag("art2");
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* c = a.body.p + cb + size_t{i} * kConnectionSize;
                art.connections.push_back({LoadLE16(c), LoadLE16(c + 2), LoadLE16(c + 4), LoadLE16(c + 6),
                                           static_cast<int32_t>(LoadLE32(c + 8))});
            }
            out->push_back(std::move(art));
        }
    }
    return true;
}

// Drops loops outside the wave, empty or ending before they start.
void KeepLoopsInside(std::vector<VYBankLoop>* loops, uint32_t frames) {
    // The start is tested before the subtraction, so `frames - l.start` cannot wrap. In a wave of
    // 1000 frames a loop at 900 of length 100 stays, while length 101 is dropped.
    loops->erase(std::remove_if(loops->begin(), loops->end(),
                                [&](const VYBankLoop& l) {
                                    return l.length == 0 || l.start >= frames || l.length > frames - l.start;
                                }),
                 loops->end());
}

}  // namespace

VYStatus VYReadDLSBank(const uint8_t* data, size_t size, VYBankRef* out) {
    // Cleared first, so every failure below leaves the caller with an empty reference.
    out->reset();
    if (data == nullptr || size < 12 || LoadBE32(data) != Tag("RIFF") || LoadBE32(data + 8) != Tag("DLS "))
        return kErrBankMalformed;
    uint32_t riffSize = LoadLE32(data + 4);
    // The RIFF size counts from byte 8 and so includes the 4-byte form type, which is why the
    // parse gets `riffSize - 4`. Bytes after the RIFF chunk are ignored.
    if (riffSize < 4 || riffSize > size - 8) return kErrBankMalformed;
    std::vector<Node> top;
    if (!Parse({data + 12, riffSize - 4}, 1, &top)) return kErrBankMalformed;
    const Node* colh = Find(top, Tag("colh"));
    const Node* lins = Find(top, Tag("LIST"), Tag("lins"));
    const Node* ptbl = Find(top, Tag("ptbl"));
    const Node* wvpl = Find(top, Tag("LIST"), Tag("wvpl"));
    // 'lins' may be absent; the instrument count must then be 0.
    if (!colh || colh->body.n < 4 || !ptbl || !wvpl) return kErrBankMalformed;
    auto bank = std::make_shared<VYBankCollection>();
    bank->info = Info(top);

    // The pool: each cue the offset of a 'wave' list from the start of the pool's body.
    if (ptbl->body.n < 8) return kErrBankMalformed;
    uint32_t cb = LoadLE32(ptbl->body.p), cues = LoadLE32(ptbl->body.p + 4);
    if (cb < 8 || cb > ptbl->body.n || cues > (ptbl->body.n - cb) / kCueSize) return kErrBankMalformed;
    // Maps each wave list's offset to its node, so a cue must hit the start of a list exactly. The
    // pointers stay good because the tree is not changed after parsing.
    std::map<size_t, const Node*> byOffset;
    for (const Node& w : wvpl->children)
        if (w.id == Tag("LIST") && w.kind == Tag("wave")) byOffset[w.offset] = &w;
    // Needed because cue numbers and wave indexes drift apart: a stereo cue adds two waves. If cue
    // 0 is stereo, cue 1 starts at wave 2.
    std::vector<int32_t> cueWave(cues);  // the cue's first wave in bank->waves
    for (uint32_t i = 0; i < cues; ++i) {
        uint32_t offset = LoadLE32(ptbl->body.p + cb + size_t{i} * kCueSize);
        auto it = byOffset.find(offset);
        if (it == byOffset.end()) return kErrBankMalformed;  // not a wave of the pool
        const Node& w = *it->second;
        const Node* fmt = Find(w.children, Tag("fmt "));
        const Node* body = Find(w.children, Tag("data"));
        if (!fmt || fmt->body.n < 16 || !body) return kErrBankMalformed;
        uint16_t format = LoadLE16(fmt->body.p), channels = LoadLE16(fmt->body.p + 2),
                 bits = LoadLE16(fmt->body.p + 14);
        uint32_t rate = LoadLE32(fmt->body.p + 4);
        if (format != kFormatPCM || (bits != 8 && bits != 16) || channels < 1 || channels > 2 ||
            rate < kVYBankMinRate || rate > kVYBankMaxRate)
            return kErrBankMalformed;
        VYBankWaveSampleInfo own;
        if (const Node* s = Find(w.children, Tag("wsmp")); s && !ReadWsmp(s->body, &own))
            return kErrBankMalformed;
        size_t frameBytes = size_t{channels} * (bits / 8);
        // A trailing partial frame is dropped: 10 bytes of 16-bit stereo give 2 frames. The cap
        // keeps the frame count plus the guard frames within 32 bits.
        uint32_t frames = static_cast<uint32_t>(
            std::min<size_t>(body->body.n / frameBytes, UINT32_MAX - kVYBankGuardFrames));
        KeepLoopsInside(&own.loops, frames);
        // Must be taken before the loop below adds this cue's waves.
        cueWave[i] = static_cast<int32_t>(bank->waves.size());
        // Splits interleaved channels into one mono wave each, side by side in the bank.
        for (uint16_t ch = 0; ch < channels; ++ch) {
            VYBankWave wave;
            wave.rate = rate;
            wave.frames = frames;
            wave.unityNote = own.unityNote;
            wave.fineTune = own.fineTune;
            if (!own.loops.empty()) {
                wave.looped = true;
                // Only the first loop that survived the trimming is kept for the wave.
                wave.loop = own.loops[0];
            }
            if (channels == 2) {
                wave.channel = static_cast<uint16_t>(ch + 1);
                // Relies on the wave not being added yet, so the size is its own index. With 4
                // waves present, the first channel becomes wave 4 linked to 5, and the second
                // becomes wave 5 linked back to 4.
                wave.linkedWave = static_cast<int32_t>(bank->waves.size()) + (ch == 0 ? 1 : -1);
            }
            auto samples = std::make_unique<int16_t[]>(size_t{frames} + kVYBankGuardFrames);
            for (uint32_t f = 0; f < frames; ++f) {
                const uint8_t* p = body->body.p + size_t{f} * frameBytes + size_t{ch} * (bits / 8);
                // 8-bit samples are unsigned around 128 and are widened to 16 bits: 0 gives
                // -32768, 128 gives 0 and 255 gives 32512.
                samples[f] =
                    bits == 8 ? static_cast<int16_t>((p[0] - 128) * 256) : static_cast<int16_t>(LoadLE16(p));
            }
            // The new array is zeroed already; this states that the frames past the end are
            // silent.
            std::fill(samples.get() + frames, samples.get() + frames + kVYBankGuardFrames, int16_t{0});
            // A plain pointer into the buffer that `sampleStore` takes over next. Moving the owner
            // does not move the samples, so it holds as long as the bank keeps that store.
            wave.samples = samples.get();
            bank->sampleStore.push_back(std::move(samples));
            bank->waves.push_back(std::move(wave));
        }
    }

    uint32_t instruments = LoadLE32(colh->body.p);
    size_t listed = 0;
    if (lins)
        for (const Node& n : lins->children)
            listed += n.id == Tag("LIST") && n.kind == Tag("ins ");
    // The count in 'colh' must match the 'ins ' lists actually present, or the whole bank is
    // refused.
    if (instruments != listed) return kErrBankMalformed;
    if (lins) {
        for (const Node& in : lins->children) {
            if (in.id != Tag("LIST") || in.kind != Tag("ins ")) continue;
            const Node* insh = Find(in.children, Tag("insh"));
            if (!insh || insh->body.n < 12) return kErrBankMalformed;
            VYBankInstrument ins;
            uint32_t regions = LoadLE32(insh->body.p);
            ins.bank = LoadLE32(insh->body.p + 4);
            ins.program = LoadLE32(insh->body.p + 8);
            ins.info = Info(in.children);
            if (!ReadArticulations(in.children, &ins.articulations)) return kErrBankMalformed;
            const Node* lrgn = Find(in.children, Tag("LIST"), Tag("lrgn"));
            size_t found = 0;
            if (lrgn) {
                for (const Node& rn : lrgn->children) {
                    if (rn.id != Tag("LIST") || (rn.kind != Tag("rgn ") && rn.kind != Tag("rgn2"))) continue;
                    // Counted before a region can be skipped for crossed ranges, so the comparison
                    // with the header's count covers every region listed.
                    ++found;
                    const Node* rgnh = Find(rn.children, Tag("rgnh"));
                    if (!rgnh || rgnh->body.n < 12) return kErrBankMalformed;
                    VYBankRegion r;
                    const uint8_t* h = rgnh->body.p;
                    r.keyLow = LoadLE16(h);
                    r.keyHigh = LoadLE16(h + 2);
                    r.velocityLow = LoadLE16(h + 4);
                    r.velocityHigh = LoadLE16(h + 6);
                    r.options = LoadLE16(h + 8);
                    r.keyGroup = LoadLE16(h + 10);
                    // The layer is an optional last field; a 12-byte header leaves the default.
                    if (rgnh->body.n >= 14) r.layer = LoadLE16(h + 12);
                    if (const Node* l = Find(rn.children, Tag("wlnk"))) {
                        if (l->body.n < 12) return kErrBankMalformed;
                        r.waveLink.options = LoadLE16(l->body.p);
                        r.waveLink.phaseGroup = LoadLE16(l->body.p + 2);
                        r.waveLink.channel = LoadLE32(l->body.p + 4);
                        uint32_t cue = LoadLE32(l->body.p + 8);
                        // A link to a wave the pool does not hold plays nothing.
                        r.waveLink.tableIndex = -1;
                        if (cue < cues) {
                            int32_t index = cueWave[cue];
                            // The cue leads to the first wave of a pair and channel 2 selects its
                            // partner, one index further. A wave with no partner is used as it is.
                            if (r.waveLink.channel == 2 && bank->waves[index].linkedWave >= 0) ++index;
                            r.waveLink.tableIndex = index;
                        }
                    }
                    // Must run before the region's own 'wsmp' is read, since these values are what
                    // remains when there is none.
                    if (r.waveLink.tableIndex >= 0) {
                        const VYBankWave& w = bank->waves[r.waveLink.tableIndex];
                        r.sampleInfo.unityNote = w.unityNote;
                        r.sampleInfo.fineTune = w.fineTune;
                        if (w.looped) r.sampleInfo.loops = {w.loop};
                    }
                    // A region's own 'wsmp' overrides its wave's.
                    if (const Node* s = Find(rn.children, Tag("wsmp"));
                        s && !ReadWsmp(s->body, &r.sampleInfo))
                        return kErrBankMalformed;
                    // Checked again because loops from the region's own chunk have not yet been
                    // compared with the wave's length. Without a wave there is no length to
                    // compare with.
                    if (r.waveLink.tableIndex >= 0)
                        KeepLoopsInside(&r.sampleInfo.loops, bank->waves[r.waveLink.tableIndex].frames);
                    // Read before the crossed-range test, so a malformed articulation refuses the
                    // bank even when its region would be skipped.
                    if (!ReadArticulations(rn.children, &r.articulations)) return kErrBankMalformed;
                    // A region whose ranges cross plays no note.
                    if (r.keyLow > r.keyHigh || r.velocityLow > r.velocityHigh) continue;
                    ins.regions.push_back(std::move(r));
                }
            }
            // With no 'lrgn' list `found` stays 0, so the header must then state 0 regions.
            if (found != regions) return kErrBankMalformed;
            bank->instruments.push_back(std::move(ins));
        }
    }
    *out = std::move(bank);
    return kErrNone;
}
