// The CABAC binarizations: values at their edges written and read back (with the contexts
// each bin uses left in the same states on both sides), bin strings built by hand from
// the syntax's rules read as their values, and the bounds that stop corrupt data.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/cabac_binarization.h"
#include "codecs/h264/bitstream/cabac_engine.h"

namespace {

using namespace h264;

// Encodes through `write`, ends the slice, and starts a decoder over the result.
class BinFixture {
  public:
    // Each use replaces the previous stream. The ASSERTs in here return from Write alone, so a
    // failed set-up is recorded but the calling test still goes on to its reads.
    void Write(const std::function<void(CABACCompInfo*)>& write) {
        // InitBitStreamComp is given no size below, so whatever `write` emits has to fit in these
        // 64 KiB.
        bytes_.assign(1 << 16, 0);
        BitStream w;
        InitBitStreamComp(bytes_.data(), &w);
        CABACCompInfo enc;
        InitCABACCompEngine(&enc, &w);
        // Slice type 0 (P) matters: an intra slice would leave ctxIdx 11 to 59 unset, and the mvd
        // and ref_idx bins use 40 to 59. Model 1 and QP 30 must match the decoder's call below, or
        // the two sides start from different states.
        ASSERT_TRUE(InitCABACCompContext(&enc, 0, 1, 30));
        write(&enc);
        AE_EncodeTerminate(&enc.env, 1);
        ReleaseCABACCompEngine(&enc);
        rbsp_slice_trailing_bits_push(&w);
        // Counting whole bytes is enough, because the trailing bits have just brought the writer
        // to a byte boundary.
        bytes_.resize(static_cast<size_t>(w.cur - w.start));
        // Kept for its final context states only; its engine was set up on the local writer `w`,
        // which ends with this call.
        encoded_ = enc;
        InitBitStreamDeco(bytes_.data(), static_cast<unsigned>(bytes_.size()), &r_);
        InitCABACDecoEngine(&dec_, &r_);
        ASSERT_TRUE(InitCABACDecoContext(&dec_, 0, 1, 30));
    }
    NonOptCabacDecInfo* dec() { return &dec_; }
    // Call this after the last value has been read: it consumes the terminating bin. Comparing
    // every context also catches a reader that got the right value through the wrong context.
    void ExpectEnd() {
        EXPECT_EQ(AE_DecodeTerminate(&dec_.env), 1u);
        for (int i = 0; i < kCabacContextCount; ++i) {
            EXPECT_EQ(dec_.contexts[i].state(), encoded_.contexts[i].state()) << "ctxIdx " << i;
            EXPECT_EQ(dec_.contexts[i].mps(), encoded_.contexts[i].mps()) << "ctxIdx " << i;
        }
    }

  private:
    // dec_ reads through r_, which reads these bytes, so the vector must not be resized or the
    // fixture moved between Write and the last read.
    std::vector<uint8_t> bytes_;
    BitStream r_{};
    NonOptCabacDecInfo dec_{};
    CABACCompInfo encoded_{};
};

TEST(CabacBinarization, EdgeValuesRoundTrip) {
    const unsigned refs[] = {0, 1, 2, 3, 30, 31};
    // -26 maps to code 52, the largest the reader takes; code 53 is refused in the bounds test
    // below.
    const int deltas[] = {0, 1, -1, 2, -2, 25, -26};
    // 12 is the last value coded as ones and a closing zero; from 13 on there are thirteen ones
    // and a bypass suffix.
    const unsigned levels[] = {0, 1, 12, 13, 14, 15, 100, 1000, 32765};
    // 8 is the last magnitude without a suffix. 16 leaves 16 - 9 = 7, the last to fit the suffix's
    // first group of three bits; 17 leaves 8 and opens the next group.
    const int mvds[] = {0, 1, -1, 2, 8, -8, 9, -9, 10, 16, 17, 2047, -2048, 8191, -8192, 32767, -32767};
    BinFixture f;
    f.Write([&](CABACCompInfo* e) {
        // Runs on through all four lists to vary the contexts, so the reads must repeat the same
        // order from 0. After 6 + 7 + 9 values, the first mvd has inc 22: base 40, increment 1.
        int inc = 0;
        for (unsigned v : refs)
            RefIdx_AE_Encode(e, inc++ % 3, v);
        for (int v : deltas)
            MbQpDelta_AE_Encode(e, inc++ % 2, v);
        for (unsigned v : levels)
            unary_exp_golomb_level_encode(&e->env, &e->contexts[227 + inc++ % 5], v);
        // inc appears twice in the arguments, so it is advanced by the comma after the call, not
        // inside it.
        for (int v : mvds)
            Mvd_AE_Encode(e, (inc & 1) ? 47 : 40, inc % 3, v), ++inc;
    });
    int inc = 0;
    for (unsigned v : refs)
        EXPECT_EQ(RefIdx_AE_Decode(f.dec(), inc++ % 3), static_cast<int>(v));
    for (int v : deltas) {
        // 99 is not in the list, so a reader that returns 0 without storing a value is caught.
        int delta = 99;
        EXPECT_EQ(MbQpDelta_AE_Decode(f.dec(), inc++ % 2, &delta), 0);
        EXPECT_EQ(delta, v);
    }
    for (unsigned v : levels)
        EXPECT_EQ(unary_exp_golomb_level_decode(&f.dec()->env, &f.dec()->contexts[227 + inc++ % 5]),
                  static_cast<int>(v));
    for (int v : mvds) {
        int mvd = 12345;
        EXPECT_EQ(Mvd_AE_Decode(f.dec(), (inc & 1) ? 47 : 40, inc % 3, &mvd), 0);
        EXPECT_EQ(mvd, v);
        ++inc;
    }
    f.ExpectEnd();
}

// Bin strings written bin by bin as the syntax describes them.
TEST(CabacBinarization, HandBuiltBinStrings) {
    BinFixture f;
    f.Write([](CABACCompInfo* e) {
        auto bin = [&](int ctx, unsigned b) {
            AE_EncodeDecision(&e->env, static_cast<unsigned char>(b), &e->contexts[ctx]);
        };
        // mvd 9 (vertical, increment 2): nine ones (ctx 49, 50, 51, 52, 53 x5), the suffix 0
        // as four bypass zeros, a sign bypass 1.
        bin(47 + 2, 1);
        bin(50, 1);
        bin(51, 1);
        bin(52, 1);
        for (int i = 0; i < 5; ++i)
            bin(53, 1);
        // The suffix is order-3 Exp-Golomb of 9 - 9 = 0: one zero closes the prefix, three more
        // are the value bits.
        for (int i = 0; i < 4; ++i)
            AE_EncodeBypass(&e->env, 0);
        AE_EncodeBypass(&e->env, 1);
        // mvd 4 (horizontal, increment 0): ones on ctx 40, 43, 44, 45, a zero on ctx 46, sign 0.
        bin(40, 1);
        bin(43, 1);
        bin(44, 1);
        bin(45, 1);
        // The fifth bin ends the prefix at 4; being below 9, the value has no suffix and the sign
        // follows directly.
        bin(46, 0);
        AE_EncodeBypass(&e->env, 0);
        // mb_qp_delta -2 (code 4): ctx 61, 62, 63, 63 ones and a zero on 63.
        bin(61, 1);
        bin(62, 1);
        bin(63, 1);
        bin(63, 1);
        // The zero closes the unary code at 4; even codes are the negative values, so 4 gives -4 /
        // 2 = -2.
        bin(63, 0);
        // ref_idx 2: ctx 55 one, 58 one, 59 zero.
        bin(55, 1);
        bin(58, 1);
        bin(59, 0);
        // Level rest 14: thirteen ones, then the order-0 suffix 1 as bypass 1, 0, 0 (1 + 0).
        for (int i = 0; i < 13; ++i)
            bin(230, 1);
        AE_EncodeBypass(&e->env, 1);
        AE_EncodeBypass(&e->env, 0);
        AE_EncodeBypass(&e->env, 0);
    });
    // The reads follow the order of writing, with the increments that select the first contexts
    // used above: 47 + 2, 40 + 0, 60 + 1 and 54 + 1.
    int v = 0;
    ASSERT_EQ(Mvd_AE_Decode(f.dec(), 47, 2, &v), 0);
    EXPECT_EQ(v, -9);
    ASSERT_EQ(Mvd_AE_Decode(f.dec(), 40, 0, &v), 0);
    EXPECT_EQ(v, 4);
    ASSERT_EQ(MbQpDelta_AE_Decode(f.dec(), 1, &v), 0);
    EXPECT_EQ(v, -2);
    EXPECT_EQ(RefIdx_AE_Decode(f.dec(), 1), 2);
    EXPECT_EQ(unary_exp_golomb_level_decode(&f.dec()->env, &f.dec()->contexts[230]), 14);
    f.ExpectEnd();
}

TEST(CabacBinarization, ValuesPastTheirBoundsFail) {
    struct Case {
        const char* what;
        std::function<void(CABACCompInfo*)> write;
        std::function<int(NonOptCabacDecInfo*)> read;
    };
    // Writes `count` in unary, with the closing zero on the context its position calls for. With
    // 54, 58, 59 and 32, the ones use 54, 58 and then 59 thirty times, and the zero uses 59.
    auto ones = [](CABACCompInfo* e, int first, int second, int rest, int count) {
        for (int i = 0; i < count; ++i)
            AE_EncodeDecision(&e->env, 1, &e->contexts[i == 0 ? first : i == 1 ? second : rest]);
        AE_EncodeDecision(&e->env, 0, &e->contexts[count == 0 ? first : count == 1 ? second : rest]);
    };
    // The first two cases are one past the largest accepted value (31 and code 52). The other two
    // use the real encoders, which write 40000 without complaint, so the limit is enforced by the
    // reader.
    const Case cases[] = {
        {"ref_idx 32", [&](CABACCompInfo* e) { ones(e, 54, 58, 59, 32); },
         [](NonOptCabacDecInfo* d) { return RefIdx_AE_Decode(d, 0); }},
        {"mb_qp_delta code 53", [&](CABACCompInfo* e) { ones(e, 60, 62, 63, 53); },
         [](NonOptCabacDecInfo* d) {
             int v;
             return MbQpDelta_AE_Decode(d, 0, &v);
         }},
        {"level rest past 16 bits",
         [](CABACCompInfo* e) { unary_exp_golomb_level_encode(&e->env, &e->contexts[240], 40000); },
         [](NonOptCabacDecInfo* d) { return unary_exp_golomb_level_decode(&d->env, &d->contexts[240]); }},
        {"mvd past 16 bits", [](CABACCompInfo* e) { Mvd_AE_Encode(e, 40, 1, 40000); },
         [](NonOptCabacDecInfo* d) {
             int v;
             return Mvd_AE_Decode(d, 40, 1, &v);
         }},
    };
    // Each case gets its own fixture, as nothing can be read reliably after a refused value.
    // ExpectEnd is left out for the same reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinFixture f;
        f.Write(c.write);
        EXPECT_EQ(c.read(f.dec()), kCabacBadBins);
    }
}

// Bytes that decode as endless ones: every reader stops at the end of the data.
TEST(CabacBinarization, ReadersStopAtTheEndOfTheSliceData) {
    const std::function<int(NonOptCabacDecInfo*)> readers[] = {
        [](NonOptCabacDecInfo* d) { return RefIdx_AE_Decode(d, 0); },
        [](NonOptCabacDecInfo* d) {
            int v;
            return MbQpDelta_AE_Decode(d, 0, &v);
        },
        [](NonOptCabacDecInfo* d) { return unary_exp_golomb_level_decode(&d->env, &d->contexts[240]); },
        [](NonOptCabacDecInfo* d) {
            int v;
            return Mvd_AE_Decode(d, 47, 0, &v);
        },
    };
    for (uint8_t fill : {0xFF, 0x00, 0xA5}) {
        for (size_t r = 0; r < std::size(readers); ++r) {
            std::vector<uint8_t> data(3, fill);
            BitStream bs;
            InitBitStreamDeco(data.data(), static_cast<unsigned>(data.size()), &bs);
            NonOptCabacDecInfo d;
            InitCABACDecoEngine(&d, &bs);
            // Contexts that always predict 1 with the most confidence.
            for (BiContextType& c : d.contexts)
                c = BiContextType::Of(62, 1);
            // Success is any result from 0 up, whether a value or a status, so the loop goes on
            // until a reader reports failure. The cap of 1000 turns a reader that never fails into
            // a test failure instead of a hang.
            int result = 0;
            for (int i = 0; i < 1000 && result >= 0; ++i)
                result = readers[r](&d);
            EXPECT_EQ(result, kCabacBadBins) << "reader " << r << " fill " << int(fill);
            // For 3 bytes the limit is 4 * 8 + 32 = 64 bits, which leaves room for a little
            // reading past the end but not for a runaway reader.
            EXPECT_LE(BitStreamPosition(&bs), (data.size() + 1) * 8 + 32);
        }
    }
}

}  // namespace
