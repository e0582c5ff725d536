// An H.261 stream taken apart into pictures, groups and macroblocks with their decoded meaning
// (absolute vectors, the quantiser in effect, every block's coefficient events), changed by a test,
// and written again: MBA, MTYPE, MQUANT, MVD and CBP are derived afresh from that meaning, so a
// test may drop coefficients, move vectors or turn macroblocks into other types and still get a
// stream any decoder reads the way the meaning says. The code words are those of the encoding
// tables (`H261VLCTables`, encoding role); decoding walks their inverse one length at a time.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "codecs/image/h26x/h261/h261_state.h"
#include "codecs/image/h26x/h261/h261_vlc.h"

namespace h261rw {

struct Event {
    int32_t run = 0;
    int32_t level = 0;
};

struct Block {
    bool coded = false;
    int32_t dc = 0;  // intra blocks: the DC byte as sent (1..254, 255)
    std::vector<Event> events;
};

struct MacroBlock {
    int32_t mba = 1;  // 1..33 within the group
    bool intra = false;
    bool mc = false;   // carries a vector
    bool fil = false;  // loop filter (with mc)
    int32_t quant = 1; // the quantiser in effect for its coefficients
    int32_t mvx = 0, mvy = 0;
    std::array<Block, 6> blocks;
    int32_t originalType = -1;  // the MTYPE row 0..9 it was read with
};

struct Group {
    int32_t gn = 1;
    int32_t gquant = 1;
    std::vector<MacroBlock> mbs;
};

struct Picture {
    int32_t tr = 0;
    int32_t ptype = 0;
    std::vector<Group> groups;
    bool IsCIF() const { return (ptype & 0x04) != 0; }
};

// MTYPE rows 0..9: intra, quantiser change, vector, coefficients, filter.
struct TypeProps {
    bool intra, mquant, mvd, cbp, fil;
};
inline constexpr TypeProps kTypes[10] = {
    {true, false, false, false, false},  {true, true, false, false, false},  {false, false, false, true, false},
    {false, true, false, true, false},   {false, false, true, false, false}, {false, false, true, true, false},
    {false, true, true, true, false},    {false, false, true, false, true},  {false, false, true, true, true},
    {false, true, true, true, true},
};

class Codes {
  public:
    Codes() {
        ok_ = H261_InitSharedTables(&tables_, kH261EncodeRole) == kErrNone && tables_.vlcTables != nullptr;
        if (!ok_) return;
        const H261VLCTables* v = tables_.vlcTables;
        for (int32_t t = 0; t < 10; ++t) mtype_[Key(v->mtypeEncode->length[t], v->mtypeEncode->code[t])] = t;
        for (int32_t m = 1; m <= 34; ++m) mba_[Key(v->mbaEncode->length[m], v->mbaEncode->code[m])] = m;
        for (int32_t c = 1; c < 64; ++c) cbp_[Key(v->cbpEncode->length[c], v->cbpEncode->code[c])] = c;
        for (int32_t d = 0; d < 32; ++d) mvd_[Key(v->mvdEncode->length[d], v->mvdEncode->code[d])] = d;
        for (int32_t r = 0; r < 64; ++r)
            for (int32_t l = -127; l <= 127; ++l) {
                if (l == 0) continue;
                const int32_t n1 = v->tc1Encode->lengthRow[r][l];
                const uint32_t c1 = v->tc1Encode->codeRow[r][l];
                if (!(n1 == 6 && c1 == 1)) tc1_[Key(n1, c1)] = {r, l};
                const int32_t n2 = v->tc2Encode->lengthRow[r][l];
                const uint32_t c2 = v->tc2Encode->codeRow[r][l];
                if (!(n2 == 6 && c2 == 1)) tc2_[Key(n2, c2)] = {r, l};
            }
    }
    ~Codes() {
        if (ok_) H261_KillSharedTables(&tables_);
    }
    Codes(const Codes&) = delete;
    Codes& operator=(const Codes&) = delete;
    bool ok() const { return ok_; }
    const H261VLCTables* vlc() const { return tables_.vlcTables; }

    static uint32_t Key(int32_t length, uint32_t code) { return (static_cast<uint32_t>(length) << 16) | code; }

    std::map<uint32_t, int32_t> mtype_, mba_, cbp_, mvd_;
    std::map<uint32_t, Event> tc1_, tc2_;

  private:
    H261SharedTables tables_{};
    bool ok_ = false;
};

class BitReader {
  public:
    BitReader(const uint8_t* data, size_t size) : data_(data), bits_(8 * size) {}
    size_t left() const { return pos_ < bits_ ? bits_ - pos_ : 0; }
    uint32_t Peek(int32_t n) const {
        uint32_t v = 0;
        for (int32_t i = 0; i < n; ++i) {
            const size_t p = pos_ + static_cast<size_t>(i);
            const uint32_t bit = p < bits_ ? (data_[p / 8] >> (7 - p % 8)) & 1u : 0u;
            v = (v << 1) | bit;
        }
        return v;
    }
    uint32_t Get(int32_t n) {
        const uint32_t v = Peek(n);
        pos_ += static_cast<size_t>(n);
        return v;
    }
    void Skip(size_t n) { pos_ += n; }
    size_t pos() const { return pos_; }
    // The symbol of the shortest code word of `table` the next bits begin with.
    template <typename T>
    std::optional<T> Decode(const std::map<uint32_t, T>& table, int32_t longest = 16) {
        for (int32_t n = 1; n <= longest; ++n) {
            auto it = table.find(Codes::Key(n, Peek(n)));
            if (it != table.end()) {
                pos_ += static_cast<size_t>(n);
                return it->second;
            }
        }
        return std::nullopt;
    }

  private:
    const uint8_t* data_;
    size_t bits_;
    size_t pos_ = 0;
};

class BitWriter {
  public:
    void Put(uint32_t value, int32_t n) {
        for (int32_t i = n - 1; i >= 0; --i) bits_.push_back(((value >> i) & 1u) != 0);
    }
    void AlignToByte() {
        while (bits_.size() % 8 != 0) bits_.push_back(false);
    }
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> out((bits_.size() + 7) / 8, 0);
        for (size_t i = 0; i < bits_.size(); ++i)
            if (bits_[i]) out[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        return out;
    }

  private:
    std::vector<bool> bits_;
};

inline int32_t Wrap(int32_t v) {
    if (v > 15) v -= 32;
    if (v < -16) v += 32;
    return v;
}

// Whether the next bits are a start code, perhaps behind up to seven zero bits of fill, or only zero
// padding up to the end of the data; the fill is consumed.
inline bool AtGroupEnd(BitReader& r) {
    for (int32_t fill = 0; fill < 8; ++fill) {
        if (r.left() < static_cast<size_t>(16 + fill)) {
            if (r.Peek(static_cast<int32_t>(r.left())) == 0) return true;
        } else if (r.Peek(16 + fill) == 1u) {
            r.Skip(static_cast<size_t>(fill));
            return true;
        }
        if (r.Peek(fill + 1) != 0) return false;
    }
    return false;
}

// TCOEFF events of one block up to its end of block; the first event of an inter block uses the
// first-coefficient table.
inline bool ReadEvents(BitReader& r, const Codes& c, bool firstOfInter, std::vector<Event>& out) {
    bool first = firstOfInter;
    for (;;) {
        Event e;
        if (!first && r.Peek(2) == 2u) {
            r.Skip(2);
            return true;
        }
        if (r.Peek(6) == 1u) {
            r.Skip(6);
            e.run = static_cast<int32_t>(r.Get(6));
            e.level = static_cast<int8_t>(r.Get(8));
            if (e.level == 0 || e.level == -128) return false;
        } else {
            auto d = r.Decode(first ? c.tc2_ : c.tc1_, 14);
            if (!d) return false;
            e = *d;
        }
        first = false;
        out.push_back(e);
        if (r.left() == 0) return false;
    }
}

// The pictures of a raw stream (each starting at a byte-aligned picture start code); nullopt when
// any part of it does not parse.
inline std::optional<Picture> ParsePicture(const uint8_t* data, size_t size, const Codes& c) {
    BitReader r(data, size);
    if (r.Get(20) != 16u) return std::nullopt;
    Picture p;
    p.tr = static_cast<int32_t>(r.Get(5));
    p.ptype = static_cast<int32_t>(r.Get(6));
    while (r.Get(1)) r.Skip(8);
    for (;;) {
        if (r.left() < 20 || r.Peek(16) != 1u || r.Peek(20) == 16u) break;
        r.Skip(16);
        Group g;
        g.gn = static_cast<int32_t>(r.Get(4));
        g.gquant = static_cast<int32_t>(r.Get(5));
        while (r.Get(1)) r.Skip(8);
        int32_t quant = g.gquant, mba = 0;
        bool prevMC = false;
        int32_t pmx = 0, pmy = 0;
        for (;;) {
            if (AtGroupEnd(r)) break;
            auto inc = r.Decode(c.mba_, 11);
            if (!inc) return std::nullopt;
            if (*inc == kH261MBAStuffing) continue;
            const bool consecutive = *inc == 1;
            mba += *inc;
            if (mba > 33) return std::nullopt;
            auto t = r.Decode(c.mtype_, 10);
            if (!t) return std::nullopt;
            const TypeProps& tp = kTypes[*t];
            MacroBlock m;
            m.mba = mba;
            m.originalType = *t;
            m.intra = tp.intra;
            m.mc = tp.mvd;
            m.fil = tp.fil;
            if (tp.mquant) quant = static_cast<int32_t>(r.Get(5));
            m.quant = quant;
            if (tp.mvd) {
                const bool predict = consecutive && prevMC && mba != 1 && mba != 12 && mba != 23;
                auto dx = r.Decode(c.mvd_, 11);
                auto dy = r.Decode(c.mvd_, 11);
                if (!dx || !dy) return std::nullopt;
                m.mvx = Wrap((predict ? pmx : 0) + (*dx >= 16 ? *dx - 32 : *dx));
                m.mvy = Wrap((predict ? pmy : 0) + (*dy >= 16 ? *dy - 32 : *dy));
                pmx = m.mvx;
                pmy = m.mvy;
            }
            prevMC = tp.mvd;
            int32_t cbp = tp.intra ? 63 : 0;
            if (tp.cbp) {
                auto cb = r.Decode(c.cbp_, 9);
                if (!cb) return std::nullopt;
                cbp = *cb;
            }
            for (int32_t b = 0; b < 6; ++b) {
                if (!(cbp & (32 >> b))) continue;
                Block& blk = m.blocks[static_cast<size_t>(b)];
                blk.coded = true;
                if (tp.intra) blk.dc = static_cast<int32_t>(r.Get(8));
                if (!ReadEvents(r, c, !tp.intra, blk.events)) return std::nullopt;
            }
            g.mbs.push_back(std::move(m));
        }
        p.groups.push_back(std::move(g));
    }
    return p;
}

// Every picture of a raw stream, split at its byte-aligned picture start codes.
inline std::optional<std::vector<Picture>> ParseStream(const std::vector<uint8_t>& s, const Codes& c) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 1 && (s[i + 2] & 0xF0) == 0) starts.push_back(i);
    std::vector<Picture> pictures;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        auto p = ParsePicture(s.data() + starts[k], end - starts[k], c);
        if (!p) return std::nullopt;
        pictures.push_back(std::move(*p));
    }
    return pictures;
}

inline void WriteEvent(BitWriter& w, const Codes& c, const Event& e, bool firstOfInter) {
    const int32_t i = e.level;
    const uint8_t* codes = firstOfInter ? c.vlc()->tc2Encode->codeRow[e.run] : c.vlc()->tc1Encode->codeRow[e.run];
    const uint8_t* lengths =
        firstOfInter ? c.vlc()->tc2Encode->lengthRow[e.run] : c.vlc()->tc1Encode->lengthRow[e.run];
    w.Put(codes[i], lengths[i]);
    if (lengths[i] == 6 && codes[i] == 1) {
        w.Put(static_cast<uint32_t>(e.run), 6);
        w.Put(static_cast<uint32_t>(e.level) & 0xFFu, 8);
    }
}

// The MTYPE row that carries a macroblock's meaning; -1 when it is not sent (no vector, no
// coefficients: skipped).
inline int32_t TypeFor(const MacroBlock& m, int32_t cbp, bool quantChange) {
    if (m.intra) return quantChange ? 1 : 0;
    if (!m.mc) return cbp == 0 ? -1 : (quantChange ? 3 : 2);
    if (!m.fil) return cbp == 0 ? 4 : (quantChange ? 6 : 5);
    return cbp == 0 ? 7 : (quantChange ? 9 : 8);
}

// The pictures as a raw stream, each picture padded to a byte.
inline std::vector<uint8_t> WriteStream(const std::vector<Picture>& pictures, const Codes& c) {
    const H261VLCTables* v = c.vlc();
    BitWriter w;
    for (const Picture& p : pictures) {
        w.Put(16, 20);
        w.Put(static_cast<uint32_t>(p.tr), 5);
        w.Put(static_cast<uint32_t>(p.ptype), 6);
        w.Put(0, 1);
        for (const Group& g : p.groups) {
            w.Put(1, 16);
            w.Put(static_cast<uint32_t>(g.gn), 4);
            w.Put(static_cast<uint32_t>(g.gquant), 5);
            w.Put(0, 1);
            int32_t quant = g.gquant, last = 0, pmx = 0, pmy = 0;
            bool prevMC = false;
            for (const MacroBlock& m : g.mbs) {
                int32_t cbp = 0;
                for (int32_t b = 0; b < 6; ++b)
                    if (m.intra || (m.blocks[static_cast<size_t>(b)].coded && !m.blocks[static_cast<size_t>(b)].events.empty()))
                        cbp |= 32 >> b;
                const bool coded = m.intra || cbp != 0;
                const int32_t type = TypeFor(m, cbp, coded && m.quant != quant);
                if (type < 0) continue;
                const TypeProps& tp = kTypes[type];
                const bool consecutive = m.mba == last + 1;
                w.Put(v->mbaEncode->code[m.mba - last], v->mbaEncode->length[m.mba - last]);
                w.Put(v->mtypeEncode->code[type], v->mtypeEncode->length[type]);
                if (tp.mquant) {
                    w.Put(static_cast<uint32_t>(m.quant), 5);
                    quant = m.quant;
                }
                if (tp.mvd) {
                    const bool predict = consecutive && prevMC && m.mba != 1 && m.mba != 12 && m.mba != 23;
                    const int32_t dx = (Wrap(m.mvx - (predict ? pmx : 0)) + 32) % 32;
                    const int32_t dy = (Wrap(m.mvy - (predict ? pmy : 0)) + 32) % 32;
                    w.Put(v->mvdEncode->code[dx], v->mvdEncode->length[dx]);
                    w.Put(v->mvdEncode->code[dy], v->mvdEncode->length[dy]);
                    pmx = m.mvx;
                    pmy = m.mvy;
                }
                prevMC = tp.mvd;
                last = m.mba;
                if (tp.cbp) w.Put(v->cbpEncode->code[cbp], v->cbpEncode->length[cbp]);
                for (int32_t b = 0; b < 6; ++b) {
                    if (!(cbp & (32 >> b))) continue;
                    const Block& blk = m.blocks[static_cast<size_t>(b)];
                    if (m.intra) w.Put(static_cast<uint32_t>(blk.dc), 8);
                    for (size_t k = 0; k < blk.events.size(); ++k) WriteEvent(w, c, blk.events[k], !m.intra && k == 0);
                    w.Put(2, 2);  // end of block
                }
            }
        }
        w.AlignToByte();
    }
    return w.Bytes();
}

// Keeps of every block only its DC: an intra block its DC byte, an inter block a first event of run
// 0; blocks left empty are no longer coded.
inline void DropAC(std::vector<Picture>& pictures) {
    for (Picture& p : pictures)
        for (Group& g : p.groups)
            for (MacroBlock& m : g.mbs)
                for (Block& b : m.blocks) {
                    if (m.intra || b.events.empty() || b.events[0].run != 0) {
                        b.events.clear();
                    } else {
                        b.events.resize(1);
                    }
                }
}

}  // namespace h261rw
