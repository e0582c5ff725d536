// An H.263 stream taken apart into pictures, groups of blocks and macroblocks, changed by a test and
// written again. The macroblock layer is kept as read (COD, the type, the coded block pattern,
// DQUANT, the vector differences, the PB parts) and the coefficients as events; the writer derives
// MCBPC, CBPY and the block layer afresh from the blocks' events, so a test may drop coefficients,
// pin the quantiser or add PB parts and still get a stream any decoder reads the way the records
// say. The vector differences stay as they were read: a change that keeps every vector and every
// group header keeps their prediction. The code words are the decoder's own code lists
// (`kH263McbpcInterBits` and the rest); decoding walks them one bit at a time.
//
// Read: the plain picture header (CPM/PSBI, TRB/DBQUANT, PEI/PSPARE) with any source format but
// the extended one, group headers with their stuffing, macroblocks with stuffing, four vectors and
// PB parts; not arithmetic-coded pictures.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "codecs/image/h26x/h263/h263_vlc.h"

namespace h263rw {

struct Event {
    int32_t last = 0, run = 0, level = 0;
};

struct Block {
    bool coded = false;        // TCOEF present (intra blocks: beyond INTRADC)
    int32_t dc = 0;            // intra blocks: INTRADC as sent (1..254, 255)
    std::vector<Event> events;
};

struct MacroBlock {
    bool skipped = false;   // COD 1
    int32_t type = 0;       // 0 INTER, 1 INTER+Q, 2 INTER4V, 3 INTRA, 4 INTRA+Q
    int32_t dquant = 0;     // the 2-bit code, types 1 and 4
    int32_t modb = 0;       // PB-frames: 0, 2 or 3
    std::array<bool, 6> cbpb{};
    int32_t mvd[4][2] = {};  // MVD indices (0..63) of one vector, or of four
    int32_t mvdb[2] = {};
    std::array<Block, 6> blocks;
    std::array<Block, 6> bBlocks;  // PB-frames, MODB 3
    bool HasQuant() const { return type == 1 || type == 4; }
    bool Intra() const { return type >= 3; }
};

struct Group {
    bool header = false;  // a group header precedes it (never for group 0)
    int32_t stuffing = 0;  // zero bits before its start code, which align it to a byte
    int32_t gn = 0, gsbi = 0, gfid = 0, gquant = 0;
    std::vector<MacroBlock> mbs;
};

struct Picture {
    int32_t tr = 0;
    int32_t ptype = 0;  // the 13 PTYPE bits as read
    int32_t pquant = 0, cpm = 0, psbi = 0, trb = 0, dbquant = 0;
    std::vector<int32_t> pspare;  // one byte for each PEI 1
    bool extended = false;        // written with the extended picture type of source format 7
    std::vector<Group> groups;
    int32_t Format() const { return (ptype >> 5) & 7; }
    bool Inter() const { return (ptype >> 4) & 1; }
    bool Umv() const { return (ptype >> 3) & 1; }
    bool Sac() const { return (ptype >> 2) & 1; }
    bool Ap() const { return (ptype >> 1) & 1; }
    bool Pb() const { return ptype & 1; }
    int32_t Groups() const { return Format() == 1 ? 6 : Format() == 2 ? 9 : 18; }
    int32_t Columns() const { return Format() == 1 ? 8 : Format() == 2 ? 11 : 22; }
};

class BitReader {
  public:
    BitReader(const uint8_t* data, size_t size) : data_(data), bits_(size * 8) {}
    uint32_t Get(int32_t n) {
        uint32_t v = 0;
        for (int32_t i = 0; i < n; ++i) v = (v << 1) | Bit();
        return v;
    }
    uint32_t Bit() {
        if (pos_ >= bits_) {
            ++pos_;
            overrun_ = true;
            return 0;
        }
        const uint32_t b = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
        ++pos_;
        return b;
    }
    uint32_t Peek(int32_t n) {
        const size_t at = pos_;
        const bool over = overrun_;
        const uint32_t v = Get(n);
        pos_ = at;
        overrun_ = over;
        return v;
    }
    size_t pos() const { return pos_; }
    void Seek(size_t at) { pos_ = at; }
    size_t Left() const { return pos_ < bits_ ? bits_ - pos_ : 0; }
    bool overrun() const { return overrun_; }

  private:
    const uint8_t* data_;
    size_t bits_;
    size_t pos_ = 0;
    bool overrun_ = false;
};

class BitWriter {
  public:
    void Put(uint32_t v, int32_t n) {
        for (int32_t i = n - 1; i >= 0; --i) PutBit((v >> i) & 1);
    }
    void Put(const char* bits) {
        for (const char* c = bits; *c; ++c) PutBit(*c == '1');
    }
    void PutBit(uint32_t b) {
        if (fill_ == 0) bytes_.push_back(0);
        if (b) bytes_.back() = static_cast<uint8_t>(bytes_.back() | (0x80 >> fill_));
        fill_ = (fill_ + 1) & 7;
    }
    void Align() { fill_ = 0; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    int32_t fill_ = 0;
};

// A code list as a map from (length, value) to its index.
class CodeList {
  public:
    CodeList(const char* const* codes, int32_t count) {
        for (int32_t i = 0; i < count; ++i) Add(codes[i], i);
    }
    CodeList() = default;
    void Add(const char* bits, int32_t symbol) {
        uint32_t v = 0;
        int32_t n = 0;
        for (const char* c = bits; *c; ++c, ++n) v = (v << 1) | (*c == '1');
        map_[{n, v}] = symbol;
        if (n > longest_) longest_ = n;
    }
    // The symbol of the next code, or nothing.
    std::optional<int32_t> Read(BitReader& r) const {
        uint32_t v = 0;
        for (int32_t n = 1; n <= longest_; ++n) {
            v = (v << 1) | r.Bit();
            const auto it = map_.find({n, v});
            if (it != map_.end()) return it->second;
        }
        return std::nullopt;
    }

  private:
    std::map<std::pair<int32_t, uint32_t>, int32_t> map_;
    int32_t longest_ = 0;
};

struct Codes {
    CodeList mcbpcIntra{kH263McbpcIntraBits, 9}, mcbpcInter{kH263McbpcInterBits, 21}, cbpy{kH263CbpyBits, 16},
        mvd{kH263MvdBits, 64}, tcoef;
    std::map<std::pair<int32_t, std::pair<int32_t, int32_t>>, const char*> tcoefBits;  // (last, (run, |level|))
    static constexpr int32_t kEscape = -1;
    Codes() {
        for (const H263TcCode& c : kH263TcCodes) {
            tcoef.Add(c.bits, c.last * 4096 + c.run * 16 + c.level);
            tcoefBits[{c.last, {c.run, c.level}}] = c.bits;
        }
        tcoef.Add(kH263TcEscapeBits, kEscape);
    }
};

inline const Codes& TheCodes() {
    static const Codes codes;
    return codes;
}

// ---- Reading ------------------------------------------------------------------------------------

// A group start code (after up to seven bits of stuffing) at the reader: its bits are consumed and
// the stuffing counted.
inline bool GroupStart(BitReader& r, int32_t* stuffing) {
    const size_t at = r.pos();
    int32_t zeros = 0;
    while (r.Left() > 0 && r.Peek(1) == 0 && zeros < 24) r.Get(1), ++zeros;
    if (zeros >= 16 && r.Left() > 0 && r.Get(1) == 1) {
        *stuffing = zeros - 16;
        return true;
    }
    r.Seek(at);
    return false;
}

inline bool ReadBlockEvents(BitReader& r, Block* b) {
    const Codes& c = TheCodes();
    for (int32_t count = 0; count < 64; ++count) {
        const std::optional<int32_t> v = c.tcoef.Read(r);
        if (!v) return false;
        Event e;
        if (*v == Codes::kEscape) {
            e.last = static_cast<int32_t>(r.Get(1));
            e.run = static_cast<int32_t>(r.Get(6));
            e.level = static_cast<int8_t>(r.Get(8));
        } else {
            e.last = *v >> 12;
            e.run = (*v >> 4) & 255;
            e.level = (*v & 15) * (r.Get(1) ? -1 : 1);
        }
        b->events.push_back(e);
        if (e.last) return true;
    }
    return false;
}

inline bool ReadMacroBlock(BitReader& r, const Picture& p, MacroBlock* mb) {
    const Codes& c = TheCodes();
    int32_t mcbpc;
    for (;;) {
        if (p.Inter()) {
            if (r.Get(1)) {
                mb->skipped = true;
                return true;
            }
            const std::optional<int32_t> v = c.mcbpcInter.Read(r);
            if (!v) return false;
            if (*v == kH263McbpcInterStuffing) continue;
            mcbpc = *v;
            mb->type = mcbpc >> 2;
        } else {
            const std::optional<int32_t> v = c.mcbpcIntra.Read(r);
            if (!v) return false;
            if (*v == kH263McbpcIntraStuffing) continue;
            mcbpc = *v;
            mb->type = (mcbpc >> 2) + 3;
        }
        break;
    }
    if (p.Pb()) {
        mb->modb = r.Get(1) ? (r.Get(1) ? 3 : 2) : 0;
        if (mb->modb == 3)
            for (int32_t k = 0; k < 6; ++k) mb->cbpb[static_cast<size_t>(k)] = r.Get(1) != 0;
    }
    const std::optional<int32_t> cbpy = c.cbpy.Read(r);
    if (!cbpy) return false;
    const int32_t luma = mb->Intra() ? *cbpy : *cbpy ^ 15;
    for (int32_t k = 0; k < 4; ++k) mb->blocks[static_cast<size_t>(k)].coded = (luma >> (3 - k)) & 1;
    mb->blocks[4].coded = (mcbpc >> 1) & 1;
    mb->blocks[5].coded = mcbpc & 1;
    if (mb->HasQuant()) mb->dquant = static_cast<int32_t>(r.Get(2));
    const int32_t vectors = !p.Inter() || (mb->Intra() && !p.Pb()) ? 0 : mb->type == 2 ? 4 : 1;
    for (int32_t k = 0; k < vectors; ++k)
        for (int32_t d = 0; d < 2; ++d) {
            const std::optional<int32_t> v = c.mvd.Read(r);
            if (!v) return false;
            mb->mvd[k][d] = *v;
        }
    if (mb->modb == 2 || mb->modb == 3)
        for (int32_t d = 0; d < 2; ++d) {
            const std::optional<int32_t> v = c.mvd.Read(r);
            if (!v) return false;
            mb->mvdb[d] = *v;
        }
    for (Block& b : mb->blocks) {
        if (mb->Intra()) b.dc = static_cast<int32_t>(r.Get(8));
        if (b.coded && !ReadBlockEvents(r, &b)) return false;
    }
    for (size_t k = 0; k < 6; ++k) {
        mb->bBlocks[k].coded = mb->cbpb[k];
        if (mb->cbpb[k] && !ReadBlockEvents(r, &mb->bBlocks[k])) return false;
    }
    return !r.overrun();
}

// One picture from its start code; nothing for data it cannot take apart.
inline std::optional<Picture> ReadPicture(const uint8_t* data, size_t size) {
    BitReader r(data, size);
    if (r.Get(22) != 0x20) return std::nullopt;
    Picture p;
    p.tr = static_cast<int32_t>(r.Get(8));
    p.ptype = static_cast<int32_t>(r.Get(13));
    if ((p.ptype >> 11) != 2 || p.Format() < 1 || p.Format() > 3 || p.Sac()) return std::nullopt;
    p.pquant = static_cast<int32_t>(r.Get(5));
    p.cpm = static_cast<int32_t>(r.Get(1));
    if (p.cpm) p.psbi = static_cast<int32_t>(r.Get(2));
    if (p.Pb()) {
        p.trb = static_cast<int32_t>(r.Get(3));
        p.dbquant = static_cast<int32_t>(r.Get(2));
    }
    while (r.Get(1)) p.pspare.push_back(static_cast<int32_t>(r.Get(8)));
    for (int32_t g = 0; g < p.Groups(); ++g) {
        Group group;
        group.gn = g;
        if (g > 0 && GroupStart(r, &group.stuffing)) {
            group.header = true;
            group.gn = static_cast<int32_t>(r.Get(5));
            if (group.gn != g) return std::nullopt;  // groups left out are not taken apart
            if (p.cpm) group.gsbi = static_cast<int32_t>(r.Get(2));
            group.gfid = static_cast<int32_t>(r.Get(2));
            group.gquant = static_cast<int32_t>(r.Get(5));
        }
        for (int32_t m = 0; m < p.Columns(); ++m) {
            MacroBlock mb;
            if (!ReadMacroBlock(r, p, &mb)) return std::nullopt;
            group.mbs.push_back(mb);
        }
        p.groups.push_back(group);
    }
    return p;
}

// The pictures of a raw stream, split at its byte-aligned picture start codes.
inline std::vector<Picture> ReadStream(const std::vector<uint8_t>& s, bool* complete) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && (s[i + 2] & 0xFC) == 0x80) starts.push_back(i);
    std::vector<Picture> out;
    *complete = true;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        std::optional<Picture> p = ReadPicture(s.data() + starts[k], end - starts[k]);
        if (!p) {
            *complete = false;
            continue;
        }
        out.push_back(*p);
    }
    return out;
}

// ---- Writing ------------------------------------------------------------------------------------

inline void WriteEvents(BitWriter& w, const Block& b) {
    const Codes& c = TheCodes();
    for (size_t i = 0; i < b.events.size(); ++i) {
        Event e = b.events[i];
        e.last = i + 1 == b.events.size() ? 1 : 0;
        const int32_t magnitude = e.level < 0 ? -e.level : e.level;
        const auto it = c.tcoefBits.find({e.last, {e.run, magnitude}});
        if (it != c.tcoefBits.end()) {
            w.Put(it->second);
            w.PutBit(e.level < 0);
        } else {
            w.Put(kH263TcEscapeBits);
            w.Put(static_cast<uint32_t>(e.last), 1);
            w.Put(static_cast<uint32_t>(e.run), 6);
            w.Put(static_cast<uint32_t>(e.level) & 255, 8);
        }
    }
}

inline void WriteMacroBlock(BitWriter& w, const Picture& p, const MacroBlock& mb) {
    if (p.Inter()) {
        w.PutBit(mb.skipped);
        if (mb.skipped) return;
    }
    // A block is coded when it has events left.
    std::array<bool, 6> coded{};
    for (size_t k = 0; k < 6; ++k) coded[k] = !mb.blocks[k].events.empty();
    const int32_t cbpc = (coded[4] ? 2 : 0) | (coded[5] ? 1 : 0);
    if (p.Inter())
        w.Put(kH263McbpcInterBits[mb.type * 4 + cbpc]);
    else
        w.Put(kH263McbpcIntraBits[(mb.type - 3) * 4 + cbpc]);
    if (p.Pb()) {
        std::array<bool, 6> cbpb{};
        bool any = false;
        for (size_t k = 0; k < 6; ++k) any |= (cbpb[k] = !mb.bBlocks[k].events.empty());
        // MODB 3 with nothing left in the B blocks is MODB 2.
        const int32_t modb = mb.modb == 3 && !any ? 2 : mb.modb;
        if (modb == 0) {
            w.PutBit(0);
        } else {
            w.Put(modb == 2 ? "10" : "11");
            if (modb == 3)
                for (size_t k = 0; k < 6; ++k) w.PutBit(cbpb[k]);
        }
    }
    int32_t luma = 0;
    for (int32_t k = 0; k < 4; ++k) luma |= (coded[static_cast<size_t>(k)] ? 1 : 0) << (3 - k);
    w.Put(kH263CbpyBits[mb.Intra() ? luma : luma ^ 15]);
    if (mb.HasQuant()) w.Put(static_cast<uint32_t>(mb.dquant), 2);
    const int32_t vectors = !p.Inter() || (mb.Intra() && !p.Pb()) ? 0 : mb.type == 2 ? 4 : 1;
    for (int32_t k = 0; k < vectors; ++k)
        for (int32_t d = 0; d < 2; ++d) w.Put(kH263MvdBits[mb.mvd[k][d]]);
    if (p.Pb() && mb.modb != 0)
        for (int32_t d = 0; d < 2; ++d) w.Put(kH263MvdBits[mb.mvdb[d]]);
    for (const Block& b : mb.blocks) {
        if (mb.Intra()) w.Put(static_cast<uint32_t>(b.dc), 8);
        WriteEvents(w, b);
    }
    if (p.Pb() && mb.modb == 3)
        for (const Block& b : mb.bBlocks) WriteEvents(w, b);
}

// The picture from its start code, ended by zero bits to a byte boundary.
inline void WritePicture(BitWriter& w, const Picture& p) {
    w.Put(0x20, 22);
    w.Put(static_cast<uint32_t>(p.tr), 8);
    if (p.extended) {
        // The marker bits and the three flags, source format 7, then the extended type: the source
        // format, the option flags (unrestricted vectors as in PTYPE, the other three 0) and the
        // picture type; PQUANT, no CPM. Pictures with arithmetic coding, advanced prediction or
        // PB parts have no such form.
        w.Put(static_cast<uint32_t>(p.ptype >> 8), 5);
        w.Put(7, 3);
        w.Put(static_cast<uint32_t>(p.Format()), 3);
        w.Put(p.Umv() ? 8 : 0, 4);
        w.Put(p.Inter() ? 1 : 0, 3);
        w.Put(static_cast<uint32_t>(p.pquant), 5);
    } else {
        w.Put(static_cast<uint32_t>(p.ptype), 13);
        w.Put(static_cast<uint32_t>(p.pquant), 5);
        w.Put(static_cast<uint32_t>(p.cpm), 1);
        if (p.cpm) w.Put(static_cast<uint32_t>(p.psbi), 2);
    }
    if (!p.extended && p.Pb()) {
        w.Put(static_cast<uint32_t>(p.trb), 3);
        w.Put(static_cast<uint32_t>(p.dbquant), 2);
    }
    for (int32_t spare : p.pspare) {
        w.PutBit(1);
        w.Put(static_cast<uint32_t>(spare), 8);
    }
    w.PutBit(0);
    for (const Group& g : p.groups) {
        if (g.header) {
            if (g.stuffing > 0) w.Align();  // the stuffing ends on a byte boundary
            w.Put(1, 17);
            w.Put(static_cast<uint32_t>(g.gn), 5);
            if (p.cpm && !p.extended) w.Put(static_cast<uint32_t>(g.gsbi), 2);
            w.Put(static_cast<uint32_t>(g.gfid), 2);
            w.Put(static_cast<uint32_t>(g.gquant), 5);
        }
        for (const MacroBlock& mb : g.mbs) WriteMacroBlock(w, p, mb);
    }
    w.Align();
}

inline std::vector<uint8_t> WriteStream(const std::vector<Picture>& pictures) {
    BitWriter w;
    for (const Picture& p : pictures) WritePicture(w, p);
    return w.bytes();
}

// ---- Changes ------------------------------------------------------------------------------------

// Every AC event dropped: intra blocks keep INTRADC alone, inter blocks their event at position 0.
// A DC-only block is exact in any inverse transform.
inline void DropAC(Picture* p) {
    const auto keep = [](Block& b, bool intra) {
        if (intra || b.events.empty() || b.events[0].run != 0) {
            b.events.clear();
        } else {
            b.events.resize(1);
        }
        b.coded = !b.events.empty();
    };
    for (Group& g : p->groups)
        for (MacroBlock& mb : g.mbs) {
            for (Block& b : mb.blocks) keep(b, mb.Intra());
            for (Block& b : mb.bBlocks) keep(b, false);
        }
}

// One quantiser everywhere: PQUANT and GQUANT q, the types with DQUANT turned into their plain forms.
inline void PinQuantiser(Picture* p, int32_t q) {
    p->pquant = q;
    for (Group& g : p->groups) {
        if (g.header) g.gquant = q;
        for (MacroBlock& mb : g.mbs) {
            if (mb.type == 1) mb.type = 0;
            if (mb.type == 4) mb.type = 3;
            mb.dquant = 0;
        }
    }
}

inline int32_t SignExtend6(int32_t v) {
    return (v & 32) ? (v | ~63) : (v & 63);
}

inline int32_t Median3(int32_t a, int32_t b, int32_t c) {
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The vectors of an INTER picture without unrestricted vectors, block by block (Y0..Y3 of each
// macroblock, half-samples), as H.263 predicts them: the median of the left, upper and upper-right
// candidates next to each block, the upper ones replaced by the left at the picture's top and below a
// group header, the upper-right by 0 in the last column; skipped and intra macroblocks have none
// (intra ones of a PB picture their own). `visit` sees each coded macroblock with the prediction of its
// first block before its vectors are made, and may change its vector differences.
template <typename Visit>
inline void WalkVectors(Picture* p, Visit visit) {
    const int32_t columns = p->Columns();
    std::vector<std::array<std::array<int32_t, 2>, 4>> v(static_cast<size_t>(p->Groups() * columns));
    const auto at = [&](int32_t r, int32_t c) -> std::array<std::array<int32_t, 2>, 4>& {
        return v[static_cast<size_t>(r * columns + c)];
    };
    for (int32_t r = 0; r < static_cast<int32_t>(p->groups.size()); ++r) {
        const bool noUpper = r == 0 || p->groups[static_cast<size_t>(r)].header;
        for (int32_t c = 0; c < columns; ++c) {
            MacroBlock& mb = p->groups[static_cast<size_t>(r)].mbs[static_cast<size_t>(c)];
            auto& own = at(r, c);
            const auto candidates = [&](int32_t block, int32_t d) {
                const bool last = c == columns - 1;
                int32_t mv1, mv2, mv3;
                if (block < 2) {
                    mv1 = block == 0 ? (c == 0 ? 0 : at(r, c - 1)[1][d]) : own[0][d];
                    mv2 = noUpper ? mv1 : at(r - 1, c)[block == 0 ? 2 : 3][d];
                    mv3 = last ? 0 : noUpper ? mv1 : at(r - 1, c + 1)[2][d];
                } else {
                    mv1 = block == 2 ? (c == 0 ? 0 : at(r, c - 1)[3][d]) : own[2][d];
                    mv2 = own[0][d];
                    mv3 = own[1][d];
                }
                return Median3(mv1, mv2, mv3);
            };
            own = {};
            if (mb.skipped) continue;
            visit(mb, candidates(0, 0), candidates(0, 1));
            if (mb.Intra() && !p->Pb()) continue;
            const int32_t blocks = mb.type == 2 ? 4 : 1;
            for (int32_t k = 0; k < blocks; ++k)
                for (int32_t d = 0; d < 2; ++d) {
                    int32_t value = candidates(k, d) + SignExtend6(mb.mvd[k][d]);
                    if (value < -32) value += 64;
                    if (value > 31) value -= 64;
                    own[static_cast<size_t>(k)][static_cast<size_t>(d)] = value;
                    if (blocks == 1)
                        for (size_t j = 1; j < 4; ++j) own[j][static_cast<size_t>(d)] = value;
                }
        }
    }
}

// PB parts added to an INTER picture without unrestricted vectors or advanced prediction: TRB and
// DBQUANT, and each coded macroblock in turn MODB 0, 2 (a B vector) or 3 (a B vector and B blocks,
// each coded block one event). An intra macroblock of a PB picture carries a vector, which its
// neighbours' prediction takes: it is sent as the difference that makes it (0, 0), the vector its
// neighbours predicted from before. False, and nothing changed, for any other picture.
inline bool AddPBParts(Picture* p) {
    if (!p->Inter() || p->Pb() || p->Ap() || p->Sac() || p->Umv()) return false;
    p->ptype |= 1;
    p->trb = 3;
    p->dbquant = 2;
    int32_t n = 0;
    WalkVectors(p, [&n](MacroBlock& mb, int32_t px, int32_t py) {
        if (mb.Intra()) {
            mb.mvd[0][0] = -px & 63;
            mb.mvd[0][1] = -py & 63;
        }
        mb.modb = (n % 3 == 0) ? 0 : (n % 3 == 1) ? 2 : 3;
        mb.mvdb[0] = (n * 7) % 64;
        mb.mvdb[1] = (64 - n % 5) % 64;
        for (size_t k = 0; k < 6; ++k) {
            Block& b = mb.bBlocks[k];
            b.events.clear();
            if (mb.modb == 3 && ((n + static_cast<int32_t>(k)) % 3 != 0))
                b.events.push_back({1, (n + static_cast<int32_t>(k)) % 7, (k % 2) ? -1 - n % 3 : 1 + n % 4});
            b.coded = !b.events.empty();
            mb.cbpb[k] = b.coded;
        }
        ++n;
    });
    return true;
}

}  // namespace h263rw
