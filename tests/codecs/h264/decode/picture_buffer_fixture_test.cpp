// Every picture of the H.264 fixtures through the picture buffer management, without pixels:
// the order counts, the references held before each slice, the slices' list lengths and the
// output order against what ffmpeg reports of the same streams (tests/data/codecs/h264,
// NAME.refs.txt and NAME.order.txt from bufmgt_report.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/h264/bitstream/bitstream.h"
#include "codecs/h264/bitstream/param_sets.h"
#include "codecs/h264/bitstream/slice_header.h"
#include "codecs/h264/decode/picture_buffer.h"
#include "codecs/h264/decode/picture_output.h"
#include "codecs/h264/decode/ref_lists.h"
#include "codecs/h264/decode/ref_marking.h"
#include "host/core/status.h"
#include "tests/support/h264_stream.h"
#include "tests/support/json_lite.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace h264;

// One slice line of NAME.refs.txt.
struct ReportedSlice {
    char type = '?';
    // Kept as text and compared with the decoder's number written out. For a field only its own
    // parity's column is read, so the other one need not hold a number.
    std::string top, bottom;
    int l0 = 0, l1 = 0;
    std::vector<std::string> shortRefs;  // "FN:POC"
    std::vector<std::string> longRefs;   // "IDX:FN:POC"
};

// Splits at any run of white space. Blank text gives an empty vector, which is how a line without
// references is read.
std::vector<std::string> Words(const std::string& s) {
    std::istringstream in(s);
    std::vector<std::string> w;
    for (std::string t; in >> t;)
        w.push_back(t);
    return w;
}

std::vector<ReportedSlice> ReadRefs(const std::string& name) {
    std::vector<ReportedSlice> rows;
    std::istringstream in(ReadTextFile(H264FixturePath(name + ".refs.txt")));
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        // The two markers divide a line into slice data, short-term references and long-term
        // references. Every non-empty line must contain both.
        const size_t a = line.find(" | short"), b = line.find(" | long");
        const std::vector<std::string> head = Words(line.substr(0, a));
        ReportedSlice r;
        r.type = head.at(1)[0];
        r.top = head.at(2);
        r.bottom = head.at(3);
        r.l0 = std::stoi(head.at(4));
        r.l1 = std::stoi(head.at(5));
        // The marker before the short list is 8 characters long and the one before the long list
        // 7. For "0 P 8 8 1 0 | short 0:0 | long" a is 11 and b is 23, so this takes the 4
        // characters from 19, and the long list is empty.
        r.shortRefs = Words(line.substr(a + 8, b - a - 8));
        r.longRefs = Words(line.substr(b + 7));
        rows.push_back(r);
    }
    return rows;
}

std::vector<int> ReadOrder(const std::string& name) {
    std::vector<int> order;
    const std::vector<std::string> w = Words(ReadTextFile(H264FixturePath(name + ".order.txt")));
    // Starts at 1 because the first word of the file is not a number of the order.
    for (size_t i = 1; i < w.size(); ++i)
        order.push_back(std::stoi(w[i]));
    return order;
}

// Keeps one set per id: a repeated id replaces the stored set in place, and a new one is appended.
// A full list fails the test and returns before anything is written past its end.
template <typename T, int N>
void Store(T (&list)[N], int& count, const T& set, int32_t T::*id) {
    for (int i = 0; i < count; ++i)
        if (list[i].*id == set.*id) {
            list[i] = set;
            return;
        }
    ASSERT_LT(count, N);
    list[count++] = set;
}

struct ParsedPicture {
    // Never empty, since a picture is created with its first slice. Code that needs picture-level
    // values reads them from slices[0].
    std::vector<SliceHeader> slices;
    int au = 0;  // access unit (a field pair is one)
};

// The stream's slices grouped into pictures, parameter sets kept in the store.
std::vector<ParsedPicture> ParseStream(const std::string& name, ParameterSets* ps) {
    std::vector<ParsedPicture> pictures;
    const auto units = SplitAnnexB(ReadBinaryFile(H264FixturePath(name + ".264")));
    int au = -1;
    for (const auto& unit : units) {
        // The escape bytes have to go before any bit is read, because the parsers count bits in
        // the plain payload.
        std::vector<uint8_t> rbsp = RemoveEmulationPrevention(unit);
        BitStream bs;
        InitBitStreamDeco(rbsp.data(), static_cast<unsigned>(rbsp.size()), &bs);
        // The low five bits of the first byte are the NAL unit type: 7 and 8 are parameter sets, 1
        // and 5 are slices. Other types are passed over.
        const uint32_t type = rbsp[0] & 0x1F;
        if (type == 7) {
            SeqParamSet sps{};
            EXPECT_EQ(PullParamSetSPS(&bs, &sps), kErrNone);
            Store(ps->spsList, ps->spsCount, sps, &SeqParamSet::seq_parameter_set_id);
        } else if (type == 8) {
            PicParamSet pps{};
            EXPECT_EQ(PullParamSetPPS(&bs, ps, &pps), kErrNone);
            Store(ps->ppsList, ps->ppsCount, pps, &PicParamSet::pic_parameter_set_id);
        } else if (type == 1 || type == 5) {
            SliceHeader sh{};
            bool cabac = false;
            // Parsed against the sets stored so far, so a slice's parameter sets must come before
            // it in the stream.
            EXPECT_EQ(PullSliceHeader(&bs, ps, &sh, 0, nullptr, 0, nullptr, false, &cabac), kErrNone);
            // A slice that does not start at macroblock 0 continues the picture before it.
            if (sh.first_mb_in_slice != 0 && !pictures.empty()) {
                pictures.back().slices.push_back(sh);
                continue;
            }
            // The second field of a pair belongs to its first field's access unit.
            bool second = false;
            if (sh.field_pic_flag && !pictures.empty()) {
                const SliceHeader& prev = pictures.back().slices[0];
                // True when the picture before opened its access unit. Without this, in a run of
                // top, bottom, top fields with equal frame_num, the third would join the second
                // although that one already completes a pair.
                const bool prevFirst =
                    pictures.size() < 2 || pictures[pictures.size() - 2].au != pictures.back().au;
                // A second field has the opposite parity and the same frame_num as the field
                // before. A field made of IDR slices always opens a new access unit.
                second = prev.field_pic_flag && prev.bottom_field_flag != sh.bottom_field_flag &&
                         prev.frame_num == sh.frame_num && prevFirst && sh.nal_unit_type != 5;
            }
            if (!second) ++au;
            pictures.push_back({{sh}, au});
        }
    }
    return pictures;
}

// A field's record is read for the count of its own parity only: bottom when codedParity is
// nonzero, top otherwise.
int32_t OwnFieldOrderCntForTest(const Frame* f) {
    return f->pixels.codedParity ? f->BottomFieldOrderCnt : f->TopFieldOrderCnt;
}

std::string Ref(int32_t fn, int32_t poc) {
    return std::to_string(fn) + ":" + std::to_string(poc);
}

// Drives the buffer management as the picture pipeline does, without pixels.
struct Driver {
    std::unique_ptr<ParameterSets> ps = std::make_unique<ParameterSets>();
    std::unique_ptr<BufMgtPerPic> state = std::make_unique<BufMgtPerPic>();
    FreeFrameList pool{};
    // Set once both the buffer management and the pool have been initialised; the destructor
    // releases them only then.
    bool open = false;
    int lag = 4;  // access units decoded and not yet output before one is taken
    int decodedAUs = 0;
    // Access unit numbers in the order the pictures came out, taken from sampleID.
    std::vector<int> output;
    uint32_t mostFrames = 0;

    // The counts in the store must start at 0, because Store searches and appends by them.
    Driver() { std::memset(ps.get(), 0, sizeof *ps); }
    ~Driver() {
        if (open) {
            // The buffer management is closed before the pool that supplied its frames is disposed
            // of.
            BufMgtDecoClose(state.get());
            pool.Dispose();
        }
    }

    // Pictures waiting for output, a field pair once.
    int Waiting() const {
        int n = 0;
        for (const IDR_GOP& g : state->gops)
            for (uint32_t i = 0; i < g.frameCount; ++i) {
                const Frame* f = g.frames[i];
                // A second field is left out when its partner is there to stand for the pair; a
                // second field without a partner still counts.
                if (WaitsForOutput(f) && !(f->pixels.secondField && f->partner != nullptr)) ++n;
            }
        return n;
    }

    // Takes pictures out until no more than keep are waiting. The guard bounds the loop, so a
    // fault in the output code ends in a failed comparison and not in a hang.
    void Pull(int keep) {
        for (int guard = 0; guard < 200 && Waiting() > keep; ++guard) {
            const int before = Waiting();
            Frame* f = BufMgtGetDecodedPicturePtr(state.get(), 0, kByOutputOrder, 0, 0, 0);
            if (f == nullptr) {
                // No picture was returned, but fewer are waiting than before, so the call did make
                // progress and the loop goes on. With no change it would repeat the same answer,
                // hence the break.
                if (Waiting() < before) continue;  // a hidden picture consumed
                break;
            }
            output.push_back(f->sampleID);
            // The output flags are changed under the state's lock. Both fields of a pair are
            // marked, because the pair was handed out as one picture.
            PictureBufferLock lock(state->lock);
            f->outputDone = 1;
            if (f->fieldFlag && f->partner != nullptr) f->partner->outputDone = 1;
        }
    }
};

struct FixtureCase {
    const char* name;
    // ffmpeg makes up references of its own for what a stream lacks (the references of
    // leading pictures before the first I picture), so there only the order counts, the list
    // lengths and the output order are compared.
    bool compareReferences;
};

// googletest finds this by name and prints the fixture's name for a failing parameter instead of
// its bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.name;
}

class PictureBufferFixture : public ::testing::TestWithParam<FixtureCase> {};

// Each picture goes through the same sequence: allocate its frame, compare the references held,
// build and compare the lists of each slice, apply the marking operations, mark the picture
// reconstructed, recycle, and take output. The comparison has to come before the marking, which
// changes the very set being compared. ParseStream has read the whole stream by then, so for a
// repeated id the lookups find the set sent last.
TEST_P(PictureBufferFixture, OrderCountsReferencesListsAndOutputAsFfmpeg) {
    const std::string name = GetParam().name;
    Driver d;
    const std::vector<ParsedPicture> pictures = ParseStream(name, d.ps.get());
    const std::vector<ReportedSlice> reported = ReadRefs(name);
    size_t row = 0;
    ASSERT_FALSE(pictures.empty());
    // Declared outside the loop because the bound on the frames at the end uses the last picture's
    // set.
    SeqParamSet* sps = nullptr;
    for (const ParsedPicture& pic : pictures) {
        const SliceHeader& first = pic.slices[0];
        SCOPED_TRACE("picture of access unit " + std::to_string(pic.au) + " frame_num " +
                     std::to_string(first.frame_num));
        PicParamSet* pps = nullptr;
        ASSERT_EQ(FindPPS_ByID(d.ps.get(), static_cast<int>(first.pic_parameter_set_id), &pps), kErrNone);
        ASSERT_EQ(FindSPS_ByID(d.ps.get(), pps->seq_parameter_set_id, &sps), kErrNone);
        // Opening waits for the first picture, whose sequence parameter set gives the frame size:
        // 16 pixels for each macroblock of width and each map unit of height.
        if (!d.open) {
            ASSERT_EQ(BufMgtDecoInit(sps, d.state.get()), 0);
            ASSERT_EQ(d.pool.New(0, static_cast<int32_t>((sps->pic_width_in_mbs_minus1 + 1) * 16),
                                 static_cast<int32_t>((sps->pic_height_in_map_units_minus1 + 1) * 16), 2, 1,
                                 1, nullptr),
                      0);
            d.open = true;
        }
        d.state->newPicture = 1;
        Frame* f = nullptr;
        ASSERT_EQ(BufMgtDecoPerPic(sps, &first, &d.pool, d.state.get(), &f, kUsageNoPixels, 0, 0), 0);
        ASSERT_NE(f, nullptr);
        // Both fields of a pair get the same number, so whichever record is handed out, the output
        // list names the access unit.
        f->sampleID = pic.au;
        IDR_GOP* gop = d.state->currentGop;

        // The references held, as ffmpeg lists them before the slice.
        std::vector<std::string> shortRefs, longRefs;
        for (uint32_t i = 0; i < gop->frameCount; ++i) {
            const Frame* r = gop->frames[i];
            // Left out are the picture being decoded, frames not yet reconstructed, frames no
            // longer used for reference and auxiliary records.
            if (r == f || !r->reconstructed || !r->referenceFlag || r->pixels.auxiliaryRecord) continue;
            if (r->pixels.secondField && r->partner != nullptr) continue;
            // One count stands for the whole reference, the smaller of its two. For a pair coded
            // as fields each record supplies its own parity's count: a top field at 8 and a bottom
            // field at 9 are listed as 8.
            const int32_t poc =
                r->partner != nullptr && r->pixels.codedAsField
                    ? std::min(OwnFieldOrderCntForTest(r), OwnFieldOrderCntForTest(r->partner))
                    : std::min(r->TopFieldOrderCnt, r->BottomFieldOrderCnt);
            if (r->longTermFlag)
                longRefs.push_back(std::to_string(r->longTermFrameIdx) + ":" + Ref(r->FrameNum, poc));
            else
                shortRefs.push_back(Ref(r->FrameNum, poc));
        }
        // Sorted as text on both sides, so only the members are compared and not the order in
        // which the frames are held.
        std::sort(shortRefs.begin(), shortRefs.end());
        std::sort(longRefs.begin(), longRefs.end());

        for (const SliceHeader& sh : pic.slices) {
            // row runs on through all pictures, one reported line per slice. The check after the
            // loop then finds lines that no slice used.
            ASSERT_LT(row, reported.size());
            const ReportedSlice& r = reported[row++];
            if (sh.field_pic_flag) {
                const int32_t own = sh.bottom_field_flag ? f->BottomFieldOrderCnt : f->TopFieldOrderCnt;
                EXPECT_EQ(std::to_string(own), sh.bottom_field_flag ? r.bottom : r.top);
            } else {
                EXPECT_EQ(std::to_string(f->TopFieldOrderCnt), r.top);
                EXPECT_EQ(std::to_string(f->BottomFieldOrderCnt), r.bottom);
            }
            std::vector<std::string> expectShort = r.shortRefs, expectLong = r.longRefs;
            std::sort(expectShort.begin(), expectShort.end());
            std::sort(expectLong.begin(), expectLong.end());
            if (GetParam().compareReferences) {
                EXPECT_EQ(shortRefs, expectShort);
                EXPECT_EQ(longRefs, expectLong);
            }

            BufMgtRefLists lists{};
            ASSERT_EQ(BufMgtDecoPerSlice(&sh, d.state.get(), &lists, f), 0);
            const uint32_t kind = SliceKind(sh.slice_type);
            // Only P and B slices have reference lists; for others the reported lengths are not
            // compared.
            if (kind == kSliceP || kind == kSliceB) {
                EXPECT_EQ(lists.numRefL0, r.l0);
                for (int i = 0; i < lists.numRefL0; ++i) {
                    // Stops the test on an empty entry, because the next check reads through the
                    // pointer.
                    ASSERT_NE(lists.refPicList0[i], nullptr);
                    EXPECT_TRUE(lists.refPicList0[i]->referenceFlag && lists.refPicList0[i]->reconstructed);
                }
            }
            if (kind == kSliceB) {
                EXPECT_EQ(lists.numRefL1, r.l1);
                // B slices need a co-located picture, which their direct prediction refers to.
                ASSERT_NE(lists.colocated, nullptr);
            }
        }
        // The operations are carried out once per picture, after all its slices, and only for a
        // reference picture that sends them explicitly. The first slice's frame_num stands for the
        // whole picture.
        if (first.nal_ref_idc != 0 && first.adaptive_ref_pic_marking_mode_flag) {
            ASSERT_EQ(processMmco(&gop->marking, first.frame_num, sps, d.state.get(), f), 0);
        }
        {
            PictureBufferLock lock(d.state->lock);
            // From here on the picture can count as a reference, since both the comparison above
            // and the list check require this flag. An auxiliary record attached to it is marked
            // along with it.
            f->reconstructed = 1;
            if (f->partner != nullptr && f->partner->pixels.auxiliaryRecord) f->partner->reconstructed = 1;
        }
        ASSERT_EQ(DecBufMgtRecycle(d.state.get()), 0);
        // After the first field of a pair nothing is output yet, so a pair cannot be handed out
        // before its second field has arrived.
        const bool pairDone = !first.field_pic_flag || f->pixels.secondField;
        if (pairDone) d.Pull(d.lag);
        d.mostFrames = std::max(d.mostFrames, d.pool.frameCount);
    }
    EXPECT_EQ(row, reported.size());
    // The stream has ended, so the pictures held back by the lag are taken out as well before the
    // order is compared.
    d.Pull(0);
    EXPECT_EQ(d.output, ReadOrder(name));
    // Frames in use stay bounded by the references and the pictures waiting.
    EXPECT_LE(d.mostFrames, 2 * (sps->num_ref_frames + d.lag + 3));
}

const FixtureCase kFixtures[] = {
    {"baseline_cavlc", true},  // pic_order_cnt_type 2, slices
    {"main_cabac_b", true},    // B pyramid, temporal direct
    {"high_cabac", true},      // four references, weighted prediction (reordering)
    {"high_cavlc", true},
    {"partitions_cabac", true},  // five references, B pyramid, marking operations
    {"partitions_cavlc", true},
    {"mbaff_cavlc", true},  // frames of a stream that may code fields
    {"mbaff_fields_cabac", true},
    {"cabac_idc1", true},
    {"cabac_idc2_mbaff", true},
    {"hrd", true},  // IDR pictures every four
    {"crop_34x18", true},
    {"gray_cavlc", true},
    {"vui_full_range", true},
    {"buffers/pyramid_mmco", true},   // three GOPs of B pyramids over two references
    {"buffers/paff", true},           // field pairs
    {"buffers/paff_longterm", true},  // field pairs with long-term IDR fields
    {"buffers/longterm", true},       // long-term IDR frames
    {"buffers/poc_type1", true},
    {"buffers/gaps", true},         // frame_num gaps, allowed
    {"buffers/open_start", false},  // starts at a non-IDR I picture
};

INSTANTIATE_TEST_SUITE_P(Fixtures, PictureBufferFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<FixtureCase>& i) {
                             // googletest allows only letters, digits and underscores here, so
                             // "buffers/paff" becomes "buffers_paff". The names must still differ
                             // from one another after the replacement.
                             std::string n = i.param.name;
                             for (char& c : n)
                                 if (c == '/') c = '_';
                             return n;
                         });

}  // namespace
