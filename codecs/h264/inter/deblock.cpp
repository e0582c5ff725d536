#include "codecs/h264/inter/deblock.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "codecs/h264/decode/frame_mv_cache.h"
#include "codecs/h264/inter/loop_filter.h"

namespace h264 {

namespace {

// Where a macroblock lies: its column, its row of the per-macroblock arrays and of the
// descriptor grid (in MBAFF frames 2 x pair row + 1 for the bottom macroblock), and
// whether it is a field macroblock (of an MBAFF pair, or of a field picture).
struct Mb {
    uint32_t addr, x, row, raster, pairRow;
    bool mbaff, field, bottom;
};

Mb Locate(const LoopFilterInfo* lf, uint32_t addr) {
    const uint32_t w = lf->widthInMbs;
    Mb m{};
    m.addr = addr;
    m.mbaff = lf->mbaffFrame != 0;
    if (m.mbaff) {
        m.pairRow = addr / (2 * w);
        const uint32_t r = addr % (2 * w);
        m.x = r / 2;
        m.bottom = (r & 1) != 0;
        m.row = 2 * m.pairRow + (m.bottom ? 1 : 0);
        m.raster = m.row * w + m.x;
        m.field = lf->fieldState[m.raster] == 2;
    } else {
        m.x = addr % w;
        m.row = m.pairRow = addr / w;
        m.raster = addr;
        m.field = lf->fieldPic != 0;
    }
    return m;
}

uint32_t AddrOfRaster(const LoopFilterInfo* lf, uint32_t raster) {
    if (!lf->mbaffFrame) return raster;
    const uint32_t w = lf->widthInMbs, row = raster / w, x = raster % w;
    return (row / 2) * 2 * w + 2 * x + (row & 1);
}

// Whether the macroblock at a raster position is intra (or has no descriptor), with the
// picture's descriptor table read once (a macroblock's computation stores bytes, after each
// of which the compiler would read the table's fields again). MaybeMbaff false: the picture
// is known not to be an MBAFF frame (addresses are rasters).
struct IntraTest {
    const BiPartSrcDescriptor* const* parts = nullptr;
    const BiPartSrcDescriptor* shared = nullptr;
    uint32_t count = 0;  // no table: every macroblock counts as intra
    explicit IntraTest(const FrameMotionVectorCache* mv) {
        if (mv == nullptr || mv->mbParts == nullptr) return;
        parts = mv->mbParts;
        shared = mv->shared;
        count = mv->numMbs;
    }
    template <bool MaybeMbaff>
    bool Of(const LoopFilterInfo* lf, uint32_t raster) const {
        const uint32_t addr = MaybeMbaff ? AddrOfRaster(lf, raster) : raster;
        if (addr >= count) return true;
        const BiPartSrcDescriptor* d = parts[addr];
        return d == nullptr || (d >= shared && d < shared + 3);
    }
};

bool Intra(const DeblockPicture& pic, uint32_t raster) {
    return IntraTest(pic.motion).Of<true>(pic.lf, raster);
}

// The nonzero-residual flags of a macroblock by raster 4x4 position (bit 4 y + x); with
// the 8x8 transform a flag stands for its whole 8x8 block.
uint32_t NonZero(const LoopFilterInfo* lf, uint32_t raster) {
    const uint32_t word = lf->nonZeroLuma[raster];
    uint32_t m = 0;
    for (uint32_t blk = 0; blk < 16; ++blk) {
        if (((word >> blk) & 1) == 0) continue;
        const uint32_t bx = ((blk >> 2) & 1) * 2 + (blk & 1), by = (blk >> 3) * 2 + ((blk >> 1) & 1);
        m |= 1u << (4 * by + bx);
    }
    if (lf->transform8x8[raster]) {
        for (uint32_t quad : {0x0033u, 0x00CCu, 0x3300u, 0xCC00u})
            if (m & quad) m |= quad;
    }
    return m;
}

bool Bit(uint32_t mask, uint32_t x, uint32_t y) {
    return ((mask >> (4 * y + x)) & 1) != 0;
}

const BiPartSrcDescriptor* Cell(const LoopFilterInfo* lf, uint32_t raster, uint32_t bx, uint32_t by) {
    const uint32_t w = lf->widthInMbs, row = raster / w, x = raster % w;
    return lf->grid[(static_cast<size_t>(4 * row + by) * 4 * w) + 4 * x + bx];
}

// The picture a block's list refers to: 0 for none. Field macroblocks of MBAFF frames
// name a frame and its field parity relative to their own (the low bit of the index).
int RefKey(const BiPartSrcDescriptor* d, int list, bool mbaffField) {
    const uint8_t r = list ? d->refIdxL1 : d->refIdxL0;
    if (r >= kRefIdxNone) return 0;
    const int c = list ? d->canonL1 : d->canonL0;
    return ((c << 1) | (mbaffField ? (r & 1) : 0)) + 1;
}

bool MvDiffers(const int16_t* a, const int16_t* b, int limitY) {
    return std::abs(a[0] - b[0]) >= 4 || std::abs(a[1] - b[1]) >= limitY;
}

// Strength 1 or 0 between two inter blocks of the same kind (frame or field).
uint8_t MotionStrength(const BiPartSrcDescriptor* p, const BiPartSrcDescriptor* q, bool mbaffField,
                       int limitY) {
    if (p == q) return 0;
    if (p == nullptr || q == nullptr) return 1;
    const int p0 = RefKey(p, 0, mbaffField), p1 = RefKey(p, 1, mbaffField);
    const int q0 = RefKey(q, 0, mbaffField), q1 = RefKey(q, 1, mbaffField);
    const int np = (p0 != 0) + (p1 != 0), nq = (q0 != 0) + (q1 != 0);
    if (np != nq) return 1;
    if (np == 0) return 0;
    if (np == 1) {
        const int pk = p0 != 0 ? p0 : p1, qk = q0 != 0 ? q0 : q1;
        if (pk != qk) return 1;
        return MvDiffers(p0 != 0 ? p->mvL0 : p->mvL1, q0 != 0 ? q->mvL0 : q->mvL1, limitY) ? 1 : 0;
    }
    if (!((p0 == q0 && p1 == q1) || (p0 == q1 && p1 == q0))) return 1;
    const bool straight = MvDiffers(p->mvL0, q->mvL0, limitY) || MvDiffers(p->mvL1, q->mvL1, limitY);
    const bool crossed = MvDiffers(p->mvL0, q->mvL1, limitY) || MvDiffers(p->mvL1, q->mvL0, limitY);
    if (p0 != p1) return (p0 == q0 ? straight : crossed) ? 1 : 0;
    return straight && crossed ? 1 : 0;
}

int FilterControl(const DeblockPicture& pic, uint32_t raster) {
    if (pic.standardFilter) return 0;
    const LoopFilterInfo* lf = pic.lf;
    const uint32_t index = lf->sliceIndex[raster];
    if (index >= lf->sliceCapacity) return 1;
    return lf->slices[index].filterControl;
}

bool SameSlice(const LoopFilterInfo* lf, uint32_t a, uint32_t b) {
    return lf->sliceIndex[a] == lf->sliceIndex[b];
}

// The left pair's rasters (MBAFF) and the macroblock and line holding the sample left of
// line k of macroblock m when the pairs differ in kind.
void MixedLeft(const Mb& m, uint32_t w, uint32_t k, uint32_t* p, uint32_t* line) {
    const uint32_t top = 2 * m.pairRow * w + m.x - 1, bottom = top + w;
    if (!m.field) {
        const uint32_t r = k + (m.bottom ? 16 : 0);
        *p = (r & 1) ? bottom : top;
        *line = r >> 1;
    } else {
        const uint32_t r = 2 * k + (m.bottom ? 1 : 0);
        *p = r < 16 ? top : bottom;
        *line = r & 15;
    }
}

// The macroblock above the top edge. twoFields: a frame macroblock under a field pair,
// whose top edge is filtered once per field against the two macroblocks of that pair (p
// is then the pair's top macroblock). False when the edge lies on the picture's top.
bool TopNeighbour(const LoopFilterInfo* lf, const Mb& m, uint32_t* p, bool* twoFields) {
    const uint32_t w = lf->widthInMbs;
    *twoFields = false;
    if (!m.mbaff) {
        if (m.row == 0) return false;
        *p = m.raster - w;
        return true;
    }
    if (!m.field && m.bottom) {
        *p = m.raster - w;
        return true;
    }
    if (m.pairRow == 0) return false;
    const uint32_t aboveTop = (2 * m.pairRow - 2) * w + m.x, aboveBottom = aboveTop + w;
    const bool aboveField = lf->fieldState[aboveTop] == 2;
    if (m.field) {
        *p = aboveField && !m.bottom ? aboveTop : aboveBottom;
    } else if (aboveField) {
        *p = aboveTop;
        *twoFields = true;
    } else {
        *p = aboveBottom;
    }
    return true;
}

uint32_t LeftNeighbour(const LoopFilterInfo* lf, const Mb& m) {
    return m.mbaff ? 2 * m.pairRow * lf->widthInMbs + m.x - 1 : m.raster - 1;
}

inline int ClipIndex(int v) {
    return v < 0 ? 0 : (v > 51 ? 51 : v);
}

using EdgeQ = DeblockEdgeQ;

inline EdgeQ QOf(int qpAv, int alphaOffset, int betaOffset) {
    const int indexA = ClipIndex(qpAv + alphaOffset), indexB = ClipIndex(qpAv + betaOffset);
    const uint8_t* t = kDeblockTc0[indexA];
    EdgeQ q;
    q.alpha = kDeblockAlpha[indexA];
    q.beta = kDeblockBeta[indexB];
    q.tc[0] = -1;
    q.tc[1] = static_cast<int8_t>(t[0]);
    q.tc[2] = static_cast<int8_t>(t[1]);
    q.tc[3] = static_cast<int8_t>(t[2]);
    q.tc[4] = static_cast<int8_t>(t[2]);
    return q;
}

[[gnu::noinline]] void FillQTable(DeblockQuantCache* t, int alphaOffset, int betaOffset) {
    for (int i = 0; i < 52; ++i)
        t->q[i] = QOf(i, alphaOffset, betaOffset);
    for (int i = 52; i < 256; ++i)
        t->q[i] = t->q[51];
    t->alphaOffset = alphaOffset;
    t->betaOffset = betaOffset;
}

// The table of the offsets, made again only when they differ from the last ones.
inline const EdgeQ* QTableFor(DeblockQuantCache* t, int alphaOffset, int betaOffset) {
    if (t->alphaOffset != alphaOffset || t->betaOffset != betaOffset) FillQTable(t, alphaOffset, betaOffset);
    return t->q;
}

inline uint32_t Word4(const uint8_t* bs) {
    uint32_t w;
    std::memcpy(&w, bs, 4);
    return w;
}

// The tC0 of each of an edge's four strengths (word: the four as one word); an edge of
// one strength throughout, the common case, takes one look-up.
inline void TcOf(const EdgeQ& q, const uint8_t* bs, uint32_t word, int8_t* tc) {
    if (word == (word & 0xFFu) * 0x01010101u) {
        const uint32_t t = static_cast<uint8_t>(q.tc[word & 0xFFu]) * 0x01010101u;
        std::memcpy(tc, &t, 4);
        return;
    }
    for (int i = 0; i < 4; ++i)
        tc[i] = q.tc[bs[i]];
}

// An edge whose samples are partly of strength 4 (only a macroblock edge, the first of its
// set), filtered line by line at once after the edges before it.
[[gnu::noinline]] void LumaEdgeLines(LumaSetKernel run, LumaEdgeSet* set, uint32_t e, uint8_t* pix,
                                     ptrdiff_t stride, bool vertical, const EdgeQ& q, const uint8_t* bs) {
    if (e != 0) {
        run(pix, stride, set);
        std::memset(set->kind, kDeblockEdgeOff, sizeof set->kind);
    }
    const ptrdiff_t across = vertical ? 1 : stride, along = vertical ? stride : 1;
    uint8_t* edge = pix + 4 * e * across;
    for (int i = 0; i < 16; ++i)
        if (bs[i >> 2] != 0)
            DeblockLumaLine(edge + i * along, across, q.alpha, q.beta, bs[i >> 2], q.tc[bs[i >> 2]]);
}

// Edge e of a luma edge set, of uniform quantiser: bs by 4 samples.
inline void AddLumaEdge(LumaSetKernel run, LumaEdgeSet* set, uint32_t e, uint8_t* pix, ptrdiff_t stride,
                        bool vertical, const EdgeQ& q, const uint8_t* bs) {
    const uint32_t word = Word4(bs);
    if (word == 0 || q.alpha == 0 || q.beta == 0) return;
    set->alpha[e] = q.alpha;
    set->beta[e] = q.beta;
    if (word == 0x04040404u) {
        set->kind[e] = kDeblockEdgeStrong;
        return;
    }
    // No byte of the word is 4 (strengths are 0 .. 4).
    if (((word & 0x04040404u) == 0)) {
        TcOf(q, bs, word, set->tc0[e]);
        set->kind[e] = kDeblockEdgeNormal;
        return;
    }
    LumaEdgeLines(run, set, e, pix, stride, vertical, q, bs);
}

// One luma edge of uniform quantiser on its own.
void LumaEdge(const DeblockKernels& k, uint8_t* pix, ptrdiff_t stride, bool vertical, const EdgeQ& q,
              const uint8_t* bs) {
    LumaEdgeSet set{};
    const LumaSetKernel run = vertical ? k.lumaSetV : k.lumaSetH;
    AddLumaEdge(run, &set, 0, pix, stride, vertical, q, bs);
    run(pix, stride, &set);
}

// A chroma edge partly of strength 4, filtered line by line (the two chroma edges of a
// direction share no sample, so at once).
[[gnu::noinline]] void ChromaEdgeLines(const ChromaEdgeParams& p, uint32_t e, uint8_t* pix, ptrdiff_t stride,
                                       bool vertical, const uint8_t* bs) {
    const ptrdiff_t across = vertical ? 2 : stride, along = vertical ? stride : 2;
    uint8_t* edge = pix + (vertical ? 8 * e : 4 * e * stride);
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 2; ++c)
            if (bs[i >> 1] != 0)
                DeblockChromaLine(edge + i * along + c, across, p.alpha[c], p.beta[c], bs[i >> 1],
                                  p.tc0[c][i >> 1]);
}

// Edge e of a chroma edge set (both components, cb and cr the parameters of each, taken
// from the quantiser table in place) of uniform quantisers: bs by 2 samples.
inline void AddChromaEdge(ChromaEdgeSet* set, uint32_t e, uint8_t* pix, ptrdiff_t stride, bool vertical,
                          const EdgeQ& cb, const EdgeQ& cr, const uint8_t* bs) {
    const uint32_t word = Word4(bs);
    if (word == 0) return;
    if ((cb.alpha == 0 || cb.beta == 0) && (cr.alpha == 0 || cr.beta == 0)) return;
    ChromaEdgeParams& p = set->edge[e];
    p.alpha[0] = cb.alpha;
    p.beta[0] = cb.beta;
    p.alpha[1] = cr.alpha;
    p.beta[1] = cr.beta;
    if (word == 0x04040404u) {  // the strong filter takes no tC0
        set->kind[e] = kDeblockEdgeStrong;
        return;
    }
    TcOf(cb, bs, word, p.tc0[0]);
    TcOf(cr, bs, word, p.tc0[1]);
    if ((word & 0x04040404u) == 0) {
        set->kind[e] = kDeblockEdgeNormal;
        return;
    }
    ChromaEdgeLines(p, e, pix, stride, vertical, bs);
}

void ChromaEdge(const DeblockKernels& k, uint8_t* pix, ptrdiff_t stride, bool vertical, const EdgeQ& cb,
                const EdgeQ& cr, const uint8_t* bs) {
    ChromaEdgeSet set{};
    AddChromaEdge(&set, 0, pix, stride, vertical, cb, cr, bs);
    (vertical ? k.chromaSetV : k.chromaSetH)(pix, stride, &set);
}

}  // namespace

void Deblock_ComputeStrengthsPlain(const DeblockPicture& pic, uint32_t mbAddr, MbEdgeStrengths* s) {
    std::memset(s, 0, sizeof *s);
    const LoopFilterInfo* lf = pic.lf;
    const uint32_t w = lf->widthInMbs;
    const Mb m = Locate(lf, mbAddr);
    const int control = FilterControl(pic, m.raster);
    if (control != 0 && control != 2) {
        s->flags = kEdgeSkip;
        return;
    }
    const bool qIntra = Intra(pic, m.raster);
    const uint32_t qnz = qIntra ? 0 : NonZero(lf, m.raster);
    const bool t8 = lf->transform8x8[m.raster] != 0;
    const int limitY = m.field ? 2 : 4;
    const bool mbaffField = m.mbaff && m.field;

    // Internal edges.
    for (uint32_t e = 1; e < 4; ++e) {
        if (t8 && (e & 1)) continue;
        for (uint32_t b = 0; b < 4; ++b) {
            uint8_t v, h;
            if (qIntra) {
                v = h = 3;
            } else {
                v = Bit(qnz, e - 1, b) || Bit(qnz, e, b)
                        ? 2
                        : MotionStrength(Cell(lf, m.raster, e - 1, b), Cell(lf, m.raster, e, b), mbaffField,
                                         limitY);
                h = Bit(qnz, b, e - 1) || Bit(qnz, b, e)
                        ? 2
                        : MotionStrength(Cell(lf, m.raster, b, e - 1), Cell(lf, m.raster, b, e), mbaffField,
                                         limitY);
            }
            std::memset(s->v[e] + 4 * b, v, 4);
            s->h[e][b] = h;
        }
    }

    // The left macroblock edge.
    if (m.x > 0) {
        const uint32_t left = LeftNeighbour(lf, m);
        if (control != 2 || SameSlice(lf, left, m.raster)) {
            s->flags |= kEdgeLeft;
            const bool leftField = m.mbaff ? lf->fieldState[left] == 2 : m.field;
            if (leftField != m.field) {
                s->flags |= kEdgeLeftMixed;
                for (uint32_t k = 0; k < 16; ++k) {
                    uint32_t p, line;
                    MixedLeft(m, w, k, &p, &line);
                    uint8_t bs;
                    if (qIntra || Intra(pic, p))
                        bs = 4;
                    else
                        bs = Bit(qnz, 0, k >> 2) || Bit(NonZero(lf, p), 3, line >> 2) ? 2 : 1;
                    s->v[0][k] = bs;
                }
            } else {
                const uint32_t p = m.raster - 1;
                const bool pIntra = Intra(pic, p);
                const uint32_t pnz = pIntra ? 0 : NonZero(lf, p);
                for (uint32_t b = 0; b < 4; ++b) {
                    uint8_t bs;
                    if (qIntra || pIntra)
                        bs = 4;
                    else if (Bit(qnz, 0, b) || Bit(pnz, 3, b))
                        bs = 2;
                    else
                        bs = MotionStrength(Cell(lf, p, 3, b), Cell(lf, m.raster, 0, b), mbaffField, limitY);
                    std::memset(s->v[0] + 4 * b, bs, 4);
                }
            }
        }
    }

    // The top macroblock edge.
    uint32_t p = 0;
    bool twoFields = false;
    if (TopNeighbour(lf, m, &p, &twoFields)) {
        const bool insidePair = m.mbaff && !m.field && m.bottom;
        if (control != 2 || insidePair || SameSlice(lf, p, m.raster)) {
            s->flags |= kEdgeTop;
            if (twoFields) {
                s->flags |= kEdgeTopTwoFields;
                for (uint32_t j = 0; j < 2; ++j) {
                    const uint32_t pj = p + j * w;
                    const bool pIntra = Intra(pic, pj);
                    const uint32_t pnz = pIntra ? 0 : NonZero(lf, pj);
                    uint8_t* out = j == 0 ? s->h[0] : s->top2;
                    for (uint32_t b = 0; b < 4; ++b)
                        out[b] = qIntra || pIntra ? 3 : (Bit(qnz, b, 0) || Bit(pnz, b, 3) ? 2 : 1);
                }
            } else {
                const bool pField = m.mbaff ? lf->fieldState[p] == 2 : m.field;
                const bool mixed = pField != m.field;
                const bool pIntra = Intra(pic, p);
                const uint32_t pnz = pIntra ? 0 : NonZero(lf, p);
                const bool bothFrame = !m.field && !pField;
                for (uint32_t b = 0; b < 4; ++b) {
                    uint8_t bs;
                    if (qIntra || pIntra)
                        bs = bothFrame ? 4 : 3;
                    else if (Bit(qnz, b, 0) || Bit(pnz, b, 3))
                        bs = 2;
                    else if (mixed)
                        bs = 1;
                    else
                        bs = MotionStrength(Cell(lf, p, b, 3), Cell(lf, m.raster, b, 0), mbaffField, limitY);
                    s->h[0][b] = bs;
                }
            }
        }
    }
}

namespace {

// The raster bits (bit 4 y + x) of a luma4x4BlkIdx word: bits 1 and 2 of the index trade
// places (luma4x4BlkIdx = 8 (y / 2) + 4 (x / 2) + 2 (y % 2) + x % 2).
inline uint32_t RasterBits(uint32_t word) {
    return (word & 0xC3C3u) | ((word & 0x0C0Cu) << 2) | ((word & 0x3030u) >> 2);
}

// With the 8x8 transform a flag stands for its whole 8x8 block.
inline uint32_t SpreadOver8x8(uint32_t m) {
    m |= ((m >> 1) & 0x5555u) | ((m & 0x5555u) << 1);
    m |= ((m >> 4) & 0x0F0Fu) | ((m & 0x0F0Fu) << 4);
    return m;
}

inline uint32_t NonZeroBits(const LoopFilterInfo* lf, uint32_t raster) {
    const uint32_t m = RasterBits(lf->nonZeroLuma[raster]);
    return lf->transform8x8[raster] ? SpreadOver8x8(m) : m;
}

inline void Fill4(uint8_t* out, uint8_t v) {
    const uint32_t word = 0x01010101u * v;
    std::memcpy(out, &word, 4);
}

// The same vectors and reference indices (the first 10 bytes of the descriptors).
static_assert(offsetof(BiPartSrcDescriptor, refIdxL1) == 9, "vectors and indices lead the descriptor");
inline bool SameMotion(const BiPartSrcDescriptor* p, const BiPartSrcDescriptor* q) {
    uint64_t a, b;
    uint16_t c, d;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, q, 8);
    std::memcpy(&c, reinterpret_cast<const uint8_t*>(p) + 8, 2);
    std::memcpy(&d, reinterpret_cast<const uint8_t*>(q) + 8, 2);
    return a == b && c == d;
}

// The general comparison, out of line so that the common cases of InterSegment stay inline.
[[gnu::noinline]] uint8_t AnyMotionStrength(const BiPartSrcDescriptor* p, const BiPartSrcDescriptor* q,
                                            bool mbaffField, int limitY) {
    return MotionStrength(p, q, mbaffField, limitY);
}

// Strength of an inter edge segment with no coefficients on either side: 0 for one
// partition, otherwise by the references and vectors.
[[gnu::always_inline]] inline uint8_t InterSegment(const BiPartSrcDescriptor* p, const BiPartSrcDescriptor* q,
                                                   bool mbaffField, int limitY) {
    if (p == q) return 0;
    // Both blocks predicted from list 0 alone (P slices): the same picture (and in field
    // macroblocks of MBAFF frames the same parity) and vectors less than a sample apart.
    if (p != nullptr && q != nullptr && p->refIdxL1 >= kRefIdxNone && q->refIdxL1 >= kRefIdxNone &&
        p->refIdxL0 < kRefIdxNone && q->refIdxL0 < kRefIdxNone) {
        if (p->canonL0 != q->canonL0 || (mbaffField && ((p->refIdxL0 ^ q->refIdxL0) & 1) != 0)) return 1;
        return MvDiffers(p->mvL0, q->mvL0, limitY) ? 1 : 0;
    }
    // The same vectors, indices and pictures on both sides (the common case inside moving
    // areas): the same references with no vector difference.
    if (p != nullptr && q != nullptr && SameMotion(p, q) && p->canonL0 == q->canonL0 &&
        p->canonL1 == q->canonL1)
        return 0;
    return AnyMotionStrength(p, q, mbaffField, limitY);
}

// The strengths of an edge's four segments of 4 samples with no coefficients on either
// side, p and q the blocks on each side: neighbouring segments of the same two blocks
// (partitions spanning several segments) take the strength computed before.
class SegmentStrengths {
  public:
    SegmentStrengths(bool mbaffField, int limitY) : mbaffField_(mbaffField), limitY_(limitY) {}
    uint8_t operator()(const BiPartSrcDescriptor* p, const BiPartSrcDescriptor* q) {
        if (p != lastP_ || q != lastQ_) {
            lastP_ = p;
            lastQ_ = q;
            last_ = InterSegment(p, q, mbaffField_, limitY_);
        }
        return last_;
    }

  private:
    const BiPartSrcDescriptor* lastP_ = nullptr;
    const BiPartSrcDescriptor* lastQ_ = nullptr;
    uint8_t last_ = 0;  // of two null blocks: InterSegment(null, null) is 0
    bool mbaffField_;
    int limitY_;
};

// What a range walk keeps of the macroblock it computed last, for the macroblock to its
// right: whether it is intra and its nonzero-residual bits (0 for intra).
struct LastMb {
    uint32_t raster = ~0u;  // none
    bool intra = false;
    uint32_t nz = 0;
};

// The 16 block descriptors of a macroblock (rows gridStride apart) copied into q, and
// whether all 16 are one (the macroblock is one partition): compared as 32-bit halves
// against the first, all halves equal only when every pointer is.
inline bool CopyBlocks(const BiPartSrcDescriptor* const* grid, size_t gridStride,
                       const BiPartSrcDescriptor** q) {
    const __m128i first = _mm_set1_epi64x(reinterpret_cast<intptr_t>(grid[0]));
    __m128i same = _mm_set1_epi32(-1);
    for (uint32_t by = 0; by < 4; ++by) {
        const __m128i* row = reinterpret_cast<const __m128i*>(grid + by * gridStride);
        const __m128i a = _mm_loadu_si128(row), b = _mm_loadu_si128(row + 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 4 * by), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 4 * by + 2), b);
        same = _mm_and_si128(same, _mm_and_si128(_mm_cmpeq_epi32(a, first), _mm_cmpeq_epi32(b, first)));
    }
    return _mm_movemask_epi8(same) == 0xFFFF;
}

// A 4x4 bit matrix (bit 4 r + c) transposed.
inline uint32_t Transpose4x4Bits(uint32_t m) {
    uint32_t t = (m ^ (m >> 3)) & 0x0A0Au;
    m ^= t | (t << 3);
    t = (m ^ (m >> 6)) & 0x00CCu;
    return m ^ (t | (t << 6));
}

// Bit i: a[i] == b[i], for four pointers compared whole (their 32-bit halves both equal).
inline uint32_t SameFour(const BiPartSrcDescriptor* const* a, const BiPartSrcDescriptor* const* b) {
    const __m128i* x = reinterpret_cast<const __m128i*>(a);
    const __m128i* y = reinterpret_cast<const __m128i*>(b);
    const __m128 e0 = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(x), _mm_loadu_si128(y)));
    const __m128 e1 = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_loadu_si128(x + 1), _mm_loadu_si128(y + 1)));
    const __m128 low = _mm_shuffle_ps(e0, e1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 high = _mm_shuffle_ps(e0, e1, _MM_SHUFFLE(3, 1, 3, 1));
    return static_cast<uint32_t>(_mm_movemask_ps(_mm_and_ps(low, high)));
}

// Byte i: 2 where bit i of two is set, 1 where bit i of one is (the two never share a bit).
inline __m128i StrengthBytes(uint32_t two, uint32_t one) {
    const __m128i bit = _mm_set_epi8(-128, 64, 32, 16, 8, 4, 2, 1, -128, 64, 32, 16, 8, 4, 2, 1);
    auto spread = [&bit](uint32_t m) {  // bytes 0 .. 7 the low byte of m, 8 .. 15 the high
        __m128i x = _mm_cvtsi32_si128(static_cast<int>(m));
        x = _mm_unpacklo_epi8(x, x);
        x = _mm_unpacklo_epi16(x, x);
        x = _mm_unpacklo_epi32(x, x);
        return _mm_cmpeq_epi8(_mm_and_si128(x, bit), bit);
    };
    return _mm_or_si128(_mm_and_si128(spread(two), _mm_set1_epi8(2)), _mm_and_si128(spread(one), _mm_set1_epi8(1)));
}

// The internal edges of an inter macroblock, q its 16 blocks in raster order (q[16] readable,
// any value): 2 where a block on either side has coefficients, 0 between blocks of one
// partition, otherwise by motion. Masks are by edge, bit 4 e + b for segment b of edge e.
// Byte b: bit b of the low four of m.
inline uint32_t NibbleBytes(uint32_t m) {
    return ((m & 0xFu) * 0x00204081u) & 0x01010101u;
}

// The same for a macroblock of the 8x8 transform, whose only internal edges are the middle
// ones (edge 2 of each direction; the others stay 0).
inline void InternalInterStrengths8x8(const BiPartSrcDescriptor* const* q, uint32_t qnz, bool mbaffField, int limitY,
                                      MbEdgeStrengths* s) {
    // Bit b: segment b of the middle edge. Horizontal: block row 1 against row 2 at column b;
    // vertical: column 1 against column 2 in row b.
    const uint32_t twoH = ((qnz >> 4) | (qnz >> 8)) & 0xFu;
    const uint32_t qnzT = Transpose4x4Bits(qnz);
    const uint32_t twoV = ((qnzT >> 4) | (qnzT >> 8)) & 0xFu;
    const uint32_t sameH = SameFour(q + 4, q + 8);
    uint32_t sameV = 0;
    for (uint32_t b = 0; b < 4; ++b)
        sameV |= static_cast<uint32_t>(q[4 * b + 1] == q[4 * b + 2]) << b;
    uint32_t oneH = 0, oneV = 0;
    SegmentStrengths segment(mbaffField, limitY);
    for (uint32_t need = 0xFu & ~(twoH | sameH); need != 0; need &= need - 1) {
        const uint32_t b = static_cast<uint32_t>(__builtin_ctz(need));
        oneH |= static_cast<uint32_t>(segment(q[4 + b], q[8 + b])) << b;
    }
    for (uint32_t need = 0xFu & ~(twoV | sameV); need != 0; need &= need - 1) {
        const uint32_t b = static_cast<uint32_t>(__builtin_ctz(need));
        oneV |= static_cast<uint32_t>(segment(q[4 * b + 1], q[4 * b + 2])) << b;
    }
    const uint32_t h = NibbleBytes(twoH) * 2 + NibbleBytes(oneH), v = NibbleBytes(twoV) * 2 + NibbleBytes(oneV);
    std::memcpy(s->h[2], &h, 4);
    // Each vertical segment's strength four times, once per line.
    __m128i x = _mm_cvtsi32_si128(static_cast<int>(v));
    x = _mm_unpacklo_epi8(x, x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s->v[2]), _mm_unpacklo_epi16(x, x));
}

inline void InternalInterStrengths(const BiPartSrcDescriptor* const* q, uint32_t qnz, bool t8, bool mbaffField,
                                   int limitY, MbEdgeStrengths* s) {
    if (t8) return InternalInterStrengths8x8(q, qnz, mbaffField, limitY, s);
    const uint32_t edges = 0xFFF0u;
    const uint32_t qnzT = Transpose4x4Bits(qnz);  // bit 4 x + y
    const uint32_t twoH = (qnz | (qnz << 4)) & edges, twoV = (qnzT | (qnzT << 4)) & edges;
    // Horizontal edge e: block row e - 1 against row e; vertical edge e: column e - 1
    // against column e, found in raster order (bit 4 y + x: block x against x + 1) first.
    const uint32_t sameH = (SameFour(q, q + 4) | (SameFour(q + 4, q + 8) << 4) | (SameFour(q + 8, q + 12) << 8)) << 4;
    uint32_t nextSame = 0;
    for (uint32_t by = 0; by < 4; ++by)
        nextSame |= SameFour(q + 4 * by, q + 4 * by + 1) << (4 * by);
    const uint32_t sameV = Transpose4x4Bits(nextSame & 0x7777u) << 4;
    uint32_t oneH = 0, oneV = 0;
    SegmentStrengths segment(mbaffField, limitY);
    for (uint32_t need = edges & ~(twoH | sameH); need != 0; need &= need - 1) {
        const uint32_t i = static_cast<uint32_t>(__builtin_ctz(need));
        oneH |= static_cast<uint32_t>(segment(q[i - 4], q[i])) << i;
    }
    for (uint32_t need = edges & ~(twoV | sameV); need != 0; need &= need - 1) {
        const uint32_t i = static_cast<uint32_t>(__builtin_ctz(need)), e = i >> 2, b = i & 3;
        oneV |= static_cast<uint32_t>(segment(q[4 * b + e - 1], q[4 * b + e])) << i;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s->h), StrengthBytes(twoH, oneH));
    // Each vertical segment's strength four times, once per line.
    const __m128i v = StrengthBytes(twoV, oneV);
    const __m128i v01 = _mm_unpacklo_epi8(v, v), v23 = _mm_unpackhi_epi8(v, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s->v[1]), _mm_unpackhi_epi16(v01, v01));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s->v[2]), _mm_unpacklo_epi16(v23, v23));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(s->v[3]), _mm_unpackhi_epi16(v23, v23));
}

// Mbaff: the picture is an MBAFF frame (m.mbaff), made a constant so that frame and field
// pictures go without the pairs' cases. last (frame and field pictures): the macroblock
// computed before, taken for the left neighbour when it is that one, and set to this one.
template <bool Mbaff>
void ComputeStrengthsAt(const DeblockPicture& pic, const Mb& at, MbEdgeStrengths* s, LastMb* last = nullptr) {
    Mb m = at;
    m.mbaff = Mbaff;
    // Field by field: as one block of 85 bytes the clearing becomes a string store, slow to start.
    std::memset(s->v, 0, sizeof s->v);
    std::memset(s->h, 0, sizeof s->h);
    std::memset(s->top2, 0, sizeof s->top2);
    s->flags = 0;
    const LoopFilterInfo* lf = pic.lf;
    const uint32_t w = lf->widthInMbs;
    const int control = FilterControl(pic, m.raster);
    if (control != 0 && control != 2) {
        s->flags = kEdgeSkip;
        return;
    }
    const IntraTest intra(pic.motion);
    const bool qIntra = intra.Of<Mbaff>(lf, m.raster);
    const uint32_t qnz = qIntra ? 0 : NonZeroBits(lf, m.raster);
    const bool t8 = lf->transform8x8[m.raster] != 0;
    const int limitY = m.field ? 2 : 4;
    const bool mbaffField = m.mbaff && m.field;
    const size_t gridStride = 4 * static_cast<size_t>(w);
    const BiPartSrcDescriptor* const* qGrid = lf->grid + 4 * m.row * gridStride + 4 * m.x;
    const BiPartSrcDescriptor* q[17];  // q[16] read, not used, by the internal edges' vector steps
    q[16] = nullptr;
    const bool onePartition = CopyBlocks(qGrid, gridStride, q);
    bool leftKnown = false, leftIntra = false;
    uint32_t leftNz = 0;
    if (!Mbaff && last != nullptr) {
        leftKnown = last->raster + 1 == m.raster;
        leftIntra = last->intra;
        leftNz = last->nz;
        *last = LastMb{m.raster, qIntra, qnz};
    }

    // Internal edges: 3 in intra macroblocks; otherwise 2 where either side has
    // coefficients, then by motion where the two blocks lie in different partitions.
    const uint32_t step = t8 ? 2 : 1;
    if (qIntra) {
        for (uint32_t e = step; e < 4; e += step) {
            std::memset(s->v[e], 3, 16);
            Fill4(s->h[e], 3);
        }
    } else {
        if (qnz != 0 || !onePartition) InternalInterStrengths(q, qnz, t8, mbaffField, limitY, s);
    }

    // The left macroblock edge.
    if (m.x > 0) {
        const uint32_t left = LeftNeighbour(lf, m);
        if (control != 2 || SameSlice(lf, left, m.raster)) {
            s->flags |= kEdgeLeft;
            const bool leftField = m.mbaff ? lf->fieldState[left] == 2 : m.field;
            if (leftField != m.field) {
                s->flags |= kEdgeLeftMixed;
                const uint32_t top = 2 * m.pairRow * w + m.x - 1;
                const bool intraOf[2] = {intra.Of<Mbaff>(lf, top), intra.Of<Mbaff>(lf, top + w)};
                const uint32_t nzOf[2] = {intraOf[0] ? 0 : NonZeroBits(lf, top),
                                          intraOf[1] ? 0 : NonZeroBits(lf, top + w)};
                for (uint32_t k = 0; k < 16; ++k) {
                    uint32_t p, line;
                    MixedLeft(m, w, k, &p, &line);
                    const uint32_t j = p == top ? 0 : 1;
                    uint8_t bs;
                    if (qIntra || intraOf[j])
                        bs = 4;
                    else
                        bs =
                            ((qnz >> (4 * (k >> 2))) & 1) || ((nzOf[j] >> (4 * (line >> 2) + 3)) & 1) ? 2 : 1;
                    s->v[0][k] = bs;
                }
            } else {
                const uint32_t p = m.raster - 1;
                if (!leftKnown) {
                    leftIntra = intra.Of<Mbaff>(lf, p);
                    leftNz = leftIntra ? 0 : NonZeroBits(lf, p);
                }
                if (qIntra || leftIntra) {
                    std::memset(s->v[0], 4, 16);
                } else {
                    const uint32_t pnz = leftNz;
                    const BiPartSrcDescriptor* const* pGrid = qGrid - 1;
                    const BiPartSrcDescriptor* const p0 = pGrid[0];
                    if (((qnz & 0x1111u) | (pnz & 0x8888u)) == 0 &&
                        (onePartition || (q[4] == q[0] && q[8] == q[0] && q[12] == q[0])) &&
                        pGrid[gridStride] == p0 && pGrid[2 * gridStride] == p0 &&
                        pGrid[3 * gridStride] == p0) {
                        // One block on each side of the whole edge (whole partitions, no
                        // coefficients): one strength.
                        std::memset(s->v[0], InterSegment(p0, q[0], mbaffField, limitY), 16);
                    } else {
                        SegmentStrengths segment(mbaffField, limitY);
                        for (uint32_t b = 0; b < 4; ++b) {
                            const uint8_t bs = ((qnz >> (4 * b)) & 1) || ((pnz >> (4 * b + 3)) & 1)
                                                   ? 2
                                                   : segment(pGrid[b * gridStride], q[4 * b]);
                            Fill4(s->v[0] + 4 * b, bs);
                        }
                    }
                }
            }
        }
    }

    // The top macroblock edge.
    uint32_t p = 0;
    bool twoFields = false;
    bool hasTop;
    if constexpr (Mbaff) {
        hasTop = TopNeighbour(lf, m, &p, &twoFields);
    } else {
        hasTop = m.row > 0;
        p = m.raster - w;
    }
    if (hasTop) {
        const bool insidePair = m.mbaff && !m.field && m.bottom;
        if (control != 2 || insidePair || SameSlice(lf, p, m.raster)) {
            s->flags |= kEdgeTop;
            if (twoFields) {
                s->flags |= kEdgeTopTwoFields;
                for (uint32_t j = 0; j < 2; ++j) {
                    const uint32_t pj = p + j * w;
                    const bool pIntra = intra.Of<Mbaff>(lf, pj);
                    const uint32_t pnz = pIntra ? 0 : NonZeroBits(lf, pj);
                    uint8_t* out = j == 0 ? s->h[0] : s->top2;
                    for (uint32_t b = 0; b < 4; ++b)
                        out[b] = qIntra || pIntra ? 3 : (((qnz >> b) & 1) || ((pnz >> (12 + b)) & 1) ? 2 : 1);
                }
            } else {
                const bool pField = m.mbaff ? lf->fieldState[p] == 2 : m.field;
                const bool mixed = pField != m.field;
                if (qIntra || intra.Of<Mbaff>(lf, p)) {
                    Fill4(s->h[0], !m.field && !pField ? 4 : 3);
                } else {
                    const uint32_t pnz = NonZeroBits(lf, p);
                    // The macroblock above lies in the same column, one row up or in the
                    // pair row above.
                    const uint32_t pRow = p == m.raster - w                    ? m.row - 1
                                          : p == (2 * m.pairRow - 2) * w + m.x ? 2 * m.pairRow - 2
                                                                               : 2 * m.pairRow - 1;
                    const BiPartSrcDescriptor* const* pGrid =
                        lf->grid + (4 * static_cast<size_t>(pRow) + 3) * gridStride +
                        4 * static_cast<size_t>(m.x);
                    const BiPartSrcDescriptor* const p0 = pGrid[0];
                    if (!mixed && ((qnz & 0x000Fu) | (pnz & 0xF000u)) == 0 &&
                        (onePartition || (q[1] == q[0] && q[2] == q[0] && q[3] == q[0])) && pGrid[1] == p0 && pGrid[2] == p0 && pGrid[3] == p0) {
                        Fill4(s->h[0], InterSegment(p0, q[0], mbaffField, limitY));
                    } else {
                        SegmentStrengths segment(mbaffField, limitY);
                        for (uint32_t b = 0; b < 4; ++b) {
                            uint8_t bs;
                            if (((qnz >> b) & 1) || ((pnz >> (12 + b)) & 1))
                                bs = 2;
                            else if (mixed)
                                bs = 1;
                            else
                                bs = segment(pGrid[b], q[b]);
                            s->h[0][b] = bs;
                        }
                    }
                }
            }
        }
    }
}

// The four vertical edges' strengths by 4 lines (bytes 0, 4, 8 and 12 of each), in one step.
inline void VerticalByFour(const MbEdgeStrengths& s, uint8_t (*out)[4]) {
    const __m128i low = _mm_set1_epi32(0xFF);
    __m128i e[4];
    for (int i = 0; i < 4; ++i)
        e[i] = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s.v[i])), low);
    const __m128i all = _mm_packus_epi16(_mm_packs_epi32(e[0], e[1]), _mm_packs_epi32(e[2], e[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), all);
}

// True when some edge of the macroblock has a strength above 0.
inline bool AnyStrength(const MbEdgeStrengths& s) {
    uint64_t any = 0;
    for (int i = 0; i < 4; ++i) {
        uint64_t a, b;
        std::memcpy(&a, s.v[i], 8);
        std::memcpy(&b, s.v[i] + 8, 8);
        any |= a | b;
    }
    uint64_t h0, h1;
    uint32_t t;
    std::memcpy(&h0, s.h[0], 8);
    std::memcpy(&h1, s.h[2], 8);
    std::memcpy(&t, s.top2, 4);
    return (any | h0 | h1 | t) != 0;
}

template <bool Mbaff>
void FilterMacroblockAt(const DeblockPicture& pic, const Mb& at, const MbEdgeStrengths& s) {
    if ((s.flags & kEdgeSkip) || !AnyStrength(s)) return;
    Mb m = at;
    m.mbaff = Mbaff;
    const LoopFilterInfo* lf = pic.lf;
    const DeblockKernels& k = *pic.kernels;
    const uint32_t w = lf->widthInMbs;
    int alphaOffset = 0, betaOffset = 0;
    if (!pic.standardFilter) {
        const uint32_t index = lf->sliceIndex[m.raster];
        if (index >= lf->sliceCapacity) return;
        alphaOffset = lf->slices[index].alphaOffset;
        betaOffset = lf->slices[index].betaOffset;
    }
    DeblockQuantCache own;
    const EdgeQ* qTable =
        QTableFor(pic.quantCache != nullptr ? pic.quantCache : &own, alphaOffset, betaOffset);
    // Quantisers and their averages are bytes.
    auto Q = [qTable](int qpAv) -> const EdgeQ& { return qTable[static_cast<uint8_t>(qpAv)]; };
    const ptrdiff_t ls = pic.lumaStride, cs = pic.chromaStride;
    uint8_t* y;
    uint8_t* c;
    ptrdiff_t ys = ls, cst = cs;
    if (m.mbaff && m.field) {
        y = pic.luma + static_cast<ptrdiff_t>(32 * m.pairRow + (m.bottom ? 1 : 0)) * ls + 16 * m.x;
        c = pic.chroma + static_cast<ptrdiff_t>(16 * m.pairRow + (m.bottom ? 1 : 0)) * cs + 16 * m.x;
        ys = 2 * ls;
        cst = 2 * cs;
    } else {
        y = pic.luma + static_cast<ptrdiff_t>(16 * m.row) * ls + 16 * m.x;
        c = pic.chroma + static_cast<ptrdiff_t>(8 * m.row) * cs + 16 * m.x;
    }
    const int qp = lf->qp[m.raster];
    const int qpC[2] = {lf->qpCb[m.raster], lf->qpCr[m.raster]};
    const bool t8 = lf->transform8x8[m.raster] != 0;
    const bool left = (s.flags & kEdgeLeft) != 0, mixedLeft = (s.flags & kEdgeLeftMixed) != 0;
    const uint32_t leftP = left ? LeftNeighbour(lf, m) : 0;  // MBAFF: the left pair's top
    uint32_t topP = 0;
    bool twoFields = false;
    bool top = (s.flags & kEdgeTop) != 0;
    if constexpr (Mbaff)
        top = top && TopNeighbour(lf, m, &topP, &twoFields);
    else
        topP = m.raster - w;  // the flag is set only below the first row
    uint8_t v4[4][4];  // the vertical edges by 4 lines (edge 0 unused when the left pair is mixed)
    VerticalByFour(s, v4);

    // Luma vertical edges.
    LumaEdgeSet set{};
    if (left && mixedLeft) {
        for (uint32_t line = 0; line < 16; ++line) {
            uint32_t p, pl;
            MixedLeft(m, w, line, &p, &pl);
            const int qpAv = (lf->qp[p] + qp + 1) >> 1;
            const int indexA = ClipIndex(qpAv + alphaOffset), indexB = ClipIndex(qpAv + betaOffset);
            const int b = s.v[0][line];
            if (b == 0) continue;
            DeblockLumaLine(y + line * ys, 1, kDeblockAlpha[indexA], kDeblockBeta[indexB], b,
                            b < 4 ? kDeblockTc0[indexA][b - 1] : 0);
        }
    } else if (left && Word4(v4[0]) != 0) {
        AddLumaEdge(k.lumaSetV, &set, 0, y, ys, true, Q((lf->qp[m.raster - 1] + qp + 1) >> 1), v4[0]);
    }
    // The internal edges share the macroblock's own quantisers.
    const EdgeQ& inner = Q(qp);
    for (uint32_t e = 1; e < 4; ++e) {
        if (t8 && (e & 1)) continue;
        AddLumaEdge(k.lumaSetV, &set, e, y, ys, true, inner, v4[e]);
    }
    k.lumaSetV(y, ys, &set);
    // Luma horizontal edges.
    set = LumaEdgeSet{};
    if (top && twoFields) {
        for (uint32_t j = 0; j < 2; ++j) {
            const uint32_t pj = topP + j * w;
            LumaEdge(k, y + j * ls, 2 * ls, false, Q((lf->qp[pj] + qp + 1) >> 1), j == 0 ? s.h[0] : s.top2);
        }
    } else if (top && Word4(s.h[0]) != 0) {
        AddLumaEdge(k.lumaSetH, &set, 0, y, ys, false, Q((lf->qp[topP] + qp + 1) >> 1), s.h[0]);
    }
    for (uint32_t e = 1; e < 4; ++e) {
        if (t8 && (e & 1)) continue;
        AddLumaEdge(k.lumaSetH, &set, e, y, ys, false, inner, s.h[e]);
    }
    k.lumaSetH(y, ys, &set);

    if (pic.lumaOnly || lf->monochrome) return;
    // Chroma vertical edges (chroma x = 0 and 4, the luma edges x = 0 and 8).
    if (left && mixedLeft) {
        for (uint32_t line = 0; line < 8; ++line) {
            uint32_t p;
            uint32_t lumaLine;
            if (!m.field) {
                const uint32_t r = line + (m.bottom ? 8 : 0);
                p = (r & 1) ? leftP + w : leftP;
                lumaLine = (line & 1) ? 2 * line - 1 : 2 * line;
            } else {
                const uint32_t r = 2 * line + (m.bottom ? 1 : 0);
                p = r < 8 ? leftP : leftP + w;
                lumaLine = 2 * line;
            }
            const int b = s.v[0][lumaLine];
            if (b == 0) continue;
            for (int comp = 0; comp < 2; ++comp) {
                const int pq = comp == 0 ? lf->qpCb[p] : lf->qpCr[p];
                const int av = (pq + qpC[comp] + 1) >> 1;
                const int indexA = ClipIndex(av + alphaOffset), indexB = ClipIndex(av + betaOffset);
                DeblockChromaLine(c + line * cst + comp, 2, kDeblockAlpha[indexA], kDeblockBeta[indexB], b,
                                  b < 4 ? kDeblockTc0[indexA][b - 1] : 0);
            }
        }
    }
    ChromaEdgeSet cset{};
    if (left && !mixedLeft && Word4(v4[0]) != 0) {
        AddChromaEdge(&cset, 0, c, cst, true, Q((lf->qpCb[m.raster - 1] + qpC[0] + 1) >> 1),
                      Q((lf->qpCr[m.raster - 1] + qpC[1] + 1) >> 1), v4[0]);
    }
    const bool innerChroma = (Word4(v4[2]) | Word4(s.h[2])) != 0;
    const EdgeQ& innerCb = Q(qpC[0]);
    const EdgeQ& innerCr = Q(qpC[1]);
    if (innerChroma) AddChromaEdge(&cset, 1, c, cst, true, innerCb, innerCr, v4[2]);
    k.chromaSetV(c, cst, &cset);
    // Chroma horizontal edges (chroma y = 0 and 4).
    cset = ChromaEdgeSet{};
    if (top && twoFields) {
        for (uint32_t j = 0; j < 2; ++j) {
            const uint32_t pj = topP + j * w;
            ChromaEdge(k, c + j * cs, 2 * cs, false, Q((lf->qpCb[pj] + qpC[0] + 1) >> 1),
                       Q((lf->qpCr[pj] + qpC[1] + 1) >> 1), j == 0 ? s.h[0] : s.top2);
        }
    } else if (top && Word4(s.h[0]) != 0) {
        AddChromaEdge(&cset, 0, c, cst, false, Q((lf->qpCb[topP] + qpC[0] + 1) >> 1),
                      Q((lf->qpCr[topP] + qpC[1] + 1) >> 1), s.h[0]);
    }
    if (innerChroma) AddChromaEdge(&cset, 1, c, cst, false, innerCb, innerCr, s.h[2]);
    k.chromaSetH(c, cst, &cset);
}

// Walks the macroblocks first .. end - 1 in address order, their places found without a
// division each (MBAFF frames: pair by pair, through Locate); fn is called as
// fn.template operator()<mbaff>(m).
template <typename Fn>
void ForEachMb(const LoopFilterInfo* lf, uint32_t first, uint32_t end, Fn fn) {
    if (first >= end) return;
    if (lf->mbaffFrame) {
        for (uint32_t a = first; a < end; ++a)
            fn.template operator()<true>(Locate(lf, a));
        return;
    }
    Mb m = Locate(lf, first);
    const uint32_t w = lf->widthInMbs;
    for (;;) {
        fn.template operator()<false>(m);
        if (++m.addr == end) return;
        m.raster = m.addr;
        if (++m.x == w) {
            m.x = 0;
            m.row = ++m.pairRow;
        }
    }
}

// Whether every macroblock of first .. end - 1 lies in a slice that filters none of its
// edges (filter control 1, as ComputeStrengthsAt finds it). Frame and field pictures only,
// where addresses are rasters; a slice's macroblocks are consecutive, so its control is
// looked up once a run.
bool RangeUnfiltered(const DeblockPicture& pic, uint32_t first, uint32_t end) {
    const LoopFilterInfo* lf = pic.lf;
    if (pic.standardFilter || lf->mbaffFrame || first >= end) return false;
    uint32_t last = ~0u;
    for (uint32_t a = first; a < end; ++a) {
        const uint32_t index = lf->sliceIndex[a];
        if (index == last) continue;
        last = index;
        if (index < lf->sliceCapacity) {
            const int control = lf->slices[index].filterControl;
            if (control == 0 || control == 2) return false;
        }
    }
    return true;
}

}  // namespace

void Deblock_ComputeStrengths(const DeblockPicture& pic, uint32_t mbAddr, MbEdgeStrengths* s) {
    const Mb m = Locate(pic.lf, mbAddr);
    m.mbaff ? ComputeStrengthsAt<true>(pic, m, s) : ComputeStrengthsAt<false>(pic, m, s);
}

void Deblock_FilterMacroblock(const DeblockPicture& pic, uint32_t mbAddr, const MbEdgeStrengths& s) {
    const Mb m = Locate(pic.lf, mbAddr);
    m.mbaff ? FilterMacroblockAt<true>(pic, m, s) : FilterMacroblockAt<false>(pic, m, s);
}

void Deblock_ComputeStrengthsOfRange(const DeblockPicture& pic, uint32_t first, uint32_t end,
                                     MbEdgeStrengths* strengths) {
    // Streams coded without the loop filter: what ComputeStrengthsAt gives each macroblock of
    // such a slice, without finding its place and neighbours.
    if (RangeUnfiltered(pic, first, end)) {
        for (uint32_t a = first; a < end; ++a) {
            strengths[a] = MbEdgeStrengths{};
            strengths[a].flags = kEdgeSkip;
        }
        return;
    }
    LastMb last;
    ForEachMb(pic.lf, first, end, [&]<bool Mbaff>(const Mb& m) {
        ComputeStrengthsAt<Mbaff>(pic, m, &strengths[m.addr], &last);
    });
}

void Deblock_FilterRange(const DeblockPicture& pic, uint32_t first, uint32_t end,
                         const MbEdgeStrengths* strengths) {
    if (RangeUnfiltered(pic, first, end)) return;
    ForEachMb(pic.lf, first, end,
              [&]<bool Mbaff>(const Mb& m) { FilterMacroblockAt<Mbaff>(pic, m, strengths[m.addr]); });
}

}  // namespace h264
