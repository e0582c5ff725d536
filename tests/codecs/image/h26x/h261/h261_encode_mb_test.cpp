// The H.261 macroblock coder given each type it may be proposed: which macroblocks are not sent,
// the type a CBP of 0 or a quantiser change turns a proposal into, the vector differences and their
// prediction, read back from the bits with the code tables' inverse.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codecs/image/h26x/h261/h261_encode.h"
#include "codecs/image/h26x/h261/h261_mb.h"
#include "codecs/image/h26x/h261/h261_me.h"
#include "tests/codecs/image/h26x/h261/h261_fixture.h"
#include "tests/support/h261_rewriter.h"

namespace {

// Runs each proposal through H261CMPR_MacroBlock on a new QCIF encoder instance and reads the bits
// back with the inverse code tables. Both pictures are flat, so a prediction is 100 whatever the
// vector or filter, and the residual is either 0 or 50 in every sample. The bits must be read in
// the order they were written: address, type, quantiser, vector differences, CBP. Which of these
// are present follows from the type just read. The rebuilt picture is then checked at one sample.
struct Case {
    const char* what;
    int32_t proposed;  // MTYPE row given to the coder
    int32_t m;         // macroblock 0..32 of group 1
    int32_t last;      // the previous macroblock sent (-1: none)
    int32_t previousType;
    int32_t previousVector[2];
    int32_t vector[2];
    int32_t quant, inForce;
    int32_t source;  // flat value of the current picture; the reference is flat 100
    // expected
    int32_t sent;  // MTYPE row sent, -1 not sent
    // Compared only when the type sent carries a vector; in the other rows the zeros are not
    // looked at.
    int32_t mvd[2];
};

// The numbers in the case names are MTYPE rows and count a quantiser change as a type of its own.
// "3 without residual" therefore still proposes kP, with quant 12 against 8 in force.
constexpr int32_t kI = kH261Intra, kP = kH261Inter, kMCC = kH261InterMCC, kMCFC = kH261InterMCFC;

// A vector is predicted only from the macroblock sent directly before it, if that one had a
// vector, and not at m 11 or 22, where a new row of the group starts. So (3, 2) after (2, 1) is
// sent as (1, 1), or else whole as (3, 2). Differences are taken modulo 32: -14 - 15 = -29 becomes
// 3, and 15 + 14 = 29 becomes -3.
constexpr Case kCases[] = {
    {"intra", kI, 0, -1, 0, {0, 0}, {0, 0}, 8, 8, 150, kH261Intra, {0, 0}},
    {"intra with a quantiser change", kI, 0, -1, 0, {0, 0}, {0, 0}, 12, 8, 150, kH261Intra + 1, {0, 0}},
    {"2 without residual", kP, 0, -1, 0, {0, 0}, {0, 0}, 8, 8, 100, -1, {0, 0}},
    {"3 without residual", kP, 0, -1, 0, {0, 0}, {0, 0}, 12, 8, 100, -1, {0, 0}},
    {"2 with residual", kP, 0, -1, 0, {0, 0}, {0, 0}, 8, 8, 150, kH261Inter, {0, 0}},
    {"2 with a quantiser change", kP, 0, -1, 0, {0, 0}, {0, 0}, 12, 8, 150, kH261InterQ, {0, 0}},
    {"5 without residual at (0, 0)", kMCC, 1, 0, kP, {0, 0}, {0, 0}, 8, 8, 100, -1, {0, 0}},
    {"5 without residual at (3, 2)", kMCC, 1, -1, kP, {0, 0}, {3, 2}, 8, 8, 100, kH261InterMC, {3, 2}},
    {"6 without residual at (3, 2)", kMCC, 1, -1, kP, {0, 0}, {3, 2}, 12, 8, 100, kH261InterMC, {3, 2}},
    {"5 with a quantiser change", kMCC, 1, -1, kP, {0, 0}, {3, 2}, 12, 8, 150, kH261InterMCCQ, {3, 2}},
    {"8 without residual at (0, 0)", kMCFC, 1, -1, kP, {0, 0}, {0, 0}, 8, 8, 100, kH261InterMCF, {0, 0}},
    {"9 without residual at (0, 0)", kMCFC, 1, -1, kP, {0, 0}, {0, 0}, 12, 8, 100, kH261InterMCF, {0, 0}},
    {"8 with residual", kMCFC, 1, -1, kP, {0, 0}, {3, 2}, 8, 8, 150, kH261InterMCFC, {3, 2}},
    {"8 with a quantiser change", kMCFC, 1, -1, kP, {0, 0}, {3, 2}, 12, 8, 150, kH261InterMCFCQ, {3, 2}},
    {"predicted after a vector type", kMCFC, 1, 0, kMCFC, {2, 1}, {3, 2}, 8, 8, 150, kH261InterMCFC, {1, 1}},
    {"predicted after type 7", kMCFC, 1, 0, kH261InterMCF, {2, 1}, {3, 2}, 8, 8, 150, kH261InterMCFC, {1, 1}},
    {"not predicted after a type without one", kMCFC, 1, 0, kP, {2, 1}, {3, 2}, 8, 8, 150, kH261InterMCFC, {3, 2}},
    {"not predicted after a gap", kMCFC, 2, 0, kMCFC, {2, 1}, {3, 2}, 8, 8, 150, kH261InterMCFC, {3, 2}},
    {"not predicted at macroblock 12", kMCFC, 11, 10, kMCFC, {2, 1}, {3, 2}, 8, 8, 150, kH261InterMCFC, {3, 2}},
    {"not predicted at macroblock 23", kMCFC, 22, 21, kMCFC, {2, 1}, {3, 2}, 8, 8, 150, kH261InterMCFC, {3, 2}},
    {"difference wrapped: -14 after 15", kMCFC, 1, 0, kMCFC, {15, 0}, {-14, 0}, 8, 8, 150, kH261InterMCFC, {3, 0}},
    {"difference wrapped: 15 after -14", kMCFC, 1, 0, kMCFC, {-14, 0}, {15, 0}, 8, 8, 150, kH261InterMCFC, {-3, 0}},
};

TEST(H261MacroBlockCoder, TypesSentForEachProposal) {
    h261rw::Codes codes;
    ASSERT_TRUE(codes.ok());
    for (const Case& c : kCases) {
        // A new instance for each row, so that no vector, type or picture carries over from the
        // row before.
        H261Instance instance(kH261EncodeRole, 0);
        H261InstanceGlobals* g = instance.g();
        std::memset(g->previous->y, 100, 176 * 144);
        std::memset(g->previous->cb, 100, 88 * 72);
        std::memset(g->previous->cr, 100, 88 * 72);
        std::memset(g->current->y, c.source, 176 * 144);
        std::memset(g->current->cb, c.source, 88 * 72);
        std::memset(g->current->cr, c.source, 88 * 72);
        g->gob->gn = 1;
        g->stream->startFree = 0;
        // The address is sent as the distance from this macroblock: m 2 after 0 reads back as 2,
        // and m 0 after -1 as 1.
        g->sundry->mbIndex = c.last;
        H261MacroBlock* mb = g->macroBlock;
        mb->mtype = c.proposed;
        mb->previousMtype = c.previousType;
        mb->quant = c.quant;
        g->motion->currentVector[0] = c.vector[0];
        g->motion->currentVector[1] = c.vector[1];
        g->motion->previousVector[0] = c.previousVector[0];
        g->motion->previousVector[1] = c.previousVector[1];
        std::vector<uint8_t> out(4096, 0);
        int32_t bits = 0;
        const int32_t notCoded =
            H261CMPR_MacroBlock(g, c.m, c.inForce, out.data(), static_cast<int32_t>(out.size()), &bits);
        // A macroblock that is not sent leaves no bits at all, so there is nothing to read back.
        if (c.sent < 0) {
            EXPECT_EQ(notCoded, 1) << c.what;
            EXPECT_EQ(bits, 0) << c.what;
            continue;
        }
        ASSERT_EQ(notCoded, 0) << c.what;
        EXPECT_EQ(mb->mtype, c.sent) << c.what;
        // The bit count is rounded up to whole bytes: 13 bits give 2 bytes.
        h261rw::BitReader r(out.data(), static_cast<size_t>((bits + 7) / 8));
        EXPECT_EQ(r.Decode(codes.mba_), std::optional<int32_t>(c.m - c.last)) << c.what;
        const auto type = r.Decode(codes.mtype_);
        // This has to be an ASSERT, since the next line dereferences the optional.
        ASSERT_EQ(type, std::optional<int32_t>(c.sent)) << c.what;
        const h261rw::TypeProps& tp = h261rw::kTypes[*type];
        if (tp.mquant) {
            EXPECT_EQ(static_cast<int32_t>(r.Get(5)), c.quant) << c.what;
        }
        if (tp.mvd) {
            for (int32_t k = 0; k < 2; ++k) {
                const auto d = r.Decode(codes.mvd_);
                ASSERT_TRUE(d.has_value()) << c.what;
                // The code yields 0..31, of which 16 and above stand for negative differences: 29
                // is -3.
                EXPECT_EQ(*d >= 16 ? *d - 32 : *d, c.mvd[k]) << c.what << " component " << k;
            }
        }
        if (tp.cbp) {
            EXPECT_EQ(r.Decode(codes.cbp_), std::optional<int32_t>(63)) << c.what;  // every block moved by 50
        }
        // Types with coefficients have more bits after this point, which are not read here.
        if (!tp.cbp && !tp.intra) {
            EXPECT_EQ(r.pos(), static_cast<size_t>(bits)) << c.what << ": a type without coefficients ends there";
        }
        // The macroblock is rebuilt as sent: the source where it was coded, the flat reference where not.
        const int32_t x = 16 * (c.m % 11), y = 16 * (c.m / 11);
        // Takes the sample at (8, 8) inside the macroblock; m 22 has x 0 and y 32. The margin of 2
        // allows for quantisation.
        EXPECT_NEAR(g->current->y[(y + 8) * 176 + x + 8], tp.intra || tp.cbp ? c.source : 100, 2) << c.what;
    }
}

}  // namespace
