// The codebook compressor's engine, called directly: the filters, row converters and distances against
// the python reference (tests/data/codecs/codebook/compress_reference.py) on random rows; the analysis'
// thresholds and maps; splitting, matching and adaptation; the writers' chunks and flag words; the frame
// driver's strips, chunk ids and frames that do not fit; and every frame read back by our decoder.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/image/codebook/codebook_compress.h"
#include "codecs/image/codebook/codebook_decode.h"
#include "codecs/image/codebook/codebook_format.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---- Against the python reference ----

std::vector<std::vector<int>> RunReference(const std::string& requests) {
    // One request line gives one answer line, so a position in the result is the request's number.
    // The checks here are EXPECT, not ASSERT, because the function returns a value; after a
    // failure the result comes back short or empty and the caller's size check stops the test.
    ScopedTempDir dir;
    EXPECT_TRUE(WriteFileBytes(dir.Join("in.txt"), requests));
    const std::string script = TestDataPath("/codecs/codebook/compress_reference.py");
    const ToolRun r = RunCommand("python3 " + ShellQuoted(script) + " " + ShellQuoted(dir.Join("in.txt")) + " " +
                                 ShellQuoted(dir.Join("out.txt")));
    EXPECT_EQ(r.status, 0) << r.out;
    std::istringstream lines(ReadFileBytes(dir.Join("out.txt")));
    std::vector<std::vector<int>> out;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<int> v;
        for (int x; words >> x;)
            v.push_back(x);
        // A blank answer line still adds an empty vector, so the lines after it keep their
        // positions.
        out.push_back(v);
    }
    return out;
}

TEST(CodebookCompressReference, FiltersConvertersAndDistancesMatchThePythonReference) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    // The fixed seed repeats the same rows from run to run, so a failing request number can be
    // looked up again.
    std::mt19937 rng(167);
    std::uniform_int_distribution<int> byte(0, 255);
    std::ostringstream req;
    std::vector<std::vector<int>> ours;
    // Rows of 4 pixels take both edge rules in one output.
    for (int w : {4, 6, 8, 36, 322}) {
        // The filter halves the row: w samples in, w / 2 out. With w = 4 there are just two
        // outputs.
        std::vector<int16_t> x(static_cast<size_t>(w)), y(static_cast<size_t>(w / 2));
        req << "h1331";
        for (auto& v : x) {
            v = static_cast<int16_t>(byte(rng));
            req << ' ' << v;
        }
        req << '\n';
        FilterH1331(x.data(), w / 2, y.data());
        ours.emplace_back(y.begin(), y.end());
    }
    for (auto [w, h] : {std::pair{4, 4}, {8, 2}, {36, 12}, {10, 6}}) {
        // The plane is halved in both directions, and line has room for h rows halved in width
        // only. For 36 x 12 that is 432 samples in, 108 out and 216 in line.
        std::vector<int16_t> plane(static_cast<size_t>(w * h)), out(static_cast<size_t>(w * h / 4)),
            line(static_cast<size_t>(w / 2 * h));
        req << "f1331 " << w << ' ' << h;
        for (auto& v : plane) {
            v = static_cast<int16_t>(byte(rng));
            req << ' ' << v;
        }
        req << '\n';
        Filter1331(plane.data(), w, h, out.data(), line.data());
        ours.emplace_back(out.begin(), out.end());
    }
    // Flattens the four outputs into one row in the order the reference prints them: w luma, then
    // w / 2 each of the halved luma, u and v. A width of 4 gives 10 numbers. The u and v buffers
    // hold w samples, but only the first half of each is compared.
    auto converted = [](int w, auto convert, const Bytes& row) {
        std::vector<int16_t> y(static_cast<size_t>(w)), y2(static_cast<size_t>(w / 2)), u(static_cast<size_t>(w)),
            v(static_cast<size_t>(w));
        convert(row.data(), w, y.data(), y2.data(), u.data(), v.data());
        std::vector<int> all(y.begin(), y.end());
        all.insert(all.end(), y2.begin(), y2.end());
        all.insert(all.end(), u.begin(), u.begin() + w / 2);
        all.insert(all.end(), v.begin(), v.begin() + w / 2);
        return all;
    };
    for (int w : {4, 12, 64}) {
        Bytes row(static_cast<size_t>(4 * w));
        req << "rgb " << w;
        for (auto& b : row) {
            b = static_cast<uint8_t>(byte(rng));
            req << ' ' << int{b};
        }
        req << '\n';
        ours.push_back(converted(w, RGBToYU2V2Y2, row));
        for (const char* kind : {"yuvs", "yuvu"}) {
            Bytes packed(static_cast<size_t>(2 * w));
            req << kind << ' ' << w;
            for (auto& b : packed) {
                b = static_cast<uint8_t>(byte(rng));
                req << ' ' << int{b};
            }
            req << '\n';
            // The fourth letter picks the converter, against what the letters suggest: s is the
            // unsigned chroma form and u the signed one.
            ours.push_back(converted(w, kind[3] == 's' ? YUV2ToYU2V2Y2Unsigned : YUV2ToYU2V2Y2Signed, packed));
        }
    }
    // Squares of differences, shifted by kVQSquareRange so that negative differences have a slot
    // too: d = 0 sits in the middle, at index kVQSquareRange. The distance functions take the
    // start of the table, not its middle.
    std::vector<int32_t> square(2 * kVQSquareRange + 1);
    for (int d = -kVQSquareRange; d <= kVQSquareRange; ++d)
        square[static_cast<size_t>(d + kVQSquareRange)] = d * d;
    for (int k = 0; k < 200; ++k) {
        int16_t a[6], b[6];
        req << "dist";
        for (auto& v : a) {
            v = static_cast<int16_t>(byte(rng));
            req << ' ' << v;
        }
        for (auto& v : b) {
            v = static_cast<int16_t>(byte(rng));
            req << ' ' << v;
        }
        req << '\n';
        // Three results share one answer line, so their order must stay that of the reference
        // script.
        ours.push_back({VQAssignDistance(a, b, square.data()), VQEntryDistance(a, b, square.data()),
                        VQActivity(a, square.data())});
    }
    const auto theirs = RunReference(req.str());
    // Must be an ASSERT: the loop below indexes theirs by the size of ours.
    ASSERT_EQ(theirs.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], theirs[i]) << "request " << i;
}

// ---- The analysis ----

struct WorkDeleter {
    // Lets a test leave early through a failed ASSERT and still free the work block.
    void operator()(VQWork* w) const { DisposeStripWork(w); }
};
using Work = std::unique_ptr<VQWork, WorkDeleter>;

// A grey ARGB picture (levels below 64 are their own luma, chroma 128).
struct Grey {
    // Pixels are four bytes, alpha first, and rows follow each other without padding, so the row
    // stride handed to the compressor is 4 * w.
    int w, h;
    Bytes px;
    Grey(int width, int height, uint8_t level) : w(width), h(height), px(static_cast<size_t>(4 * width * height)) {
        for (int i = 0; i < w * h; ++i)
            Set(i % w, i / w, level);
    }
    // There is no bounds check; x and y must lie inside the picture.
    void Set(int x, int y, uint8_t level) {
        uint8_t* p = &px[static_cast<size_t>(4 * (y * w + x))];
        p[0] = 0xFF;
        p[1] = p[2] = p[3] = level;
    }
};

// The scores sit on both sides of each cut. Block 0 gives (3 x 1369 + 25) >> 3 = 516 and block 1
// gives (4107 + 16) >> 3 = 515; blocks 2 and 3 give 25 >> 3 = 3 and 36 >> 3 = 4. Temporal quality
// 0 marks 516 but not 515, and 1024 marks 4 but not 3.
TEST(CodebookAnalysis, ChangeThresholdsFollowTheTemporalQuality) {
    // Depth 40 (dimension 4): score = weighted luma squares >> 3. Blocks: 516, 515, 3 and 4.
    Grey prev(16, 4, 0), cur(16, 4, 0);
    cur.Set(0, 0, 37);  // a corner weighs 3: 3 x 1369
    cur.Set(1, 1, 5);
    cur.Set(4, 0, 37);
    cur.Set(5, 1, 4);
    cur.Set(9, 1, 5);
    cur.Set(13, 1, 6);
    const struct {
        int32_t temporal;
        bool changed[4];
    } cases[] = {{0, {true, false, false, false}}, {1024, {true, true, false, true}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.temporal);
        Work work(NewStripWork(4));
        // CVCreate takes both qualities by address, so each case starts with its own pair.
        int32_t sq = 1024, tq = c.temporal;
        ASSERT_EQ(CVCreate(cur.px.data(), 64, prev.px.data(), 64, 16, 4, true, 0, &sq, &tq, work.get(), 32), kErrNone);
        ASSERT_NE(work->changed, nullptr);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(BoolMapBit(work->changed, k), c.changed[k]) << "block " << k;
        // The sum takes in the scores of all four blocks, also those below the threshold, so it is
        // the same for both qualities.
        EXPECT_EQ(work->changeSum, 516 + 515 + 3 + 4);
    }
}

// An 8 x 8 picture has four blocks. A V1 block gives one vector and a V4 block four, hence 4
// against 16; the switch falls between spatial qualities 1022 and 1023. Without a previous image
// there is no change map to build.
TEST(CodebookAnalysis, FlatBlocksAreV1UnlessTheSpatialQualityLeavesNoDetailThreshold) {
    const Grey flat(8, 8, 40);
    const struct {
        int32_t spatial;
        int32_t v4Vectors, v1Vectors;
    } cases[] = {{1022, 0, 4}, {1023, 16, 0}, {1024, 16, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spatial);
        Work work(NewStripWork(6));
        int32_t sq = c.spatial, tq = 0;
        ASSERT_EQ(CVCreate(flat.px.data(), 32, nullptr, 0, 8, 8, false, 0, &sq, &tq, work.get(), 32), kErrNone);
        EXPECT_EQ(work->v4.count, c.v4Vectors);
        EXPECT_EQ(work->v1.count, c.v1Vectors);
        EXPECT_EQ(work->unchangedShare, 0);
        EXPECT_EQ(work->changed, nullptr);
    }
}

TEST(CodebookAnalysis, BlockMapBitsRunFromTheTopBitAcrossRows) {
    VQBoolMap* m = NewBoolMap(11, 3);  // 33 bits: two words and the spare one
    ASSERT_NE(m, nullptr);
    // Bit 0 is the top bit of the first word and bit 31 its lowest, which together make
    // 0x80000001. Bit 32 starts the second word at the top again, although it lies in the map's
    // third row. The spare word must stay zero.
    SetBoolMapBit(m, 0);
    SetBoolMapBit(m, 31);
    SetBoolMapBit(m, 32);
    EXPECT_EQ(m->words[0], 0x80000001u);
    EXPECT_EQ(m->words[1], 0x80000000u);
    EXPECT_EQ(m->words[2], 0u);
    DisposeBoolMap(m);
    std::vector<int16_t> v = {5, -3, 7, 7, 0, -32768, 32767, 1};
    // The second argument points at the last element, not one past it as in the standard library.
    // The data holds a duplicate and both 16-bit extremes, whose difference would not fit in 16
    // bits.
    QuickSort(v.data(), v.data() + v.size() - 1);
    EXPECT_EQ(v, (std::vector<int16_t>{-32768, -3, 0, 1, 5, 7, 7, 32767}));
}

// ---- Codebook design ----

VQVector Vec(int y0, int y1, int y2, int y3, int u, int v) {
    // Four luma components, then the two chroma ones. The two fields after them start at -1, so a
    // vector that matching never reached does not pass for one assigned to entry 0.
    return VQVector{{static_cast<int16_t>(y0), static_cast<int16_t>(y1), static_cast<int16_t>(y2),
                     static_cast<int16_t>(y3), static_cast<int16_t>(u), static_cast<int16_t>(v)},
                    -1,
                    -1};
}
VQEntry Ent(const VQVector& v) {
    // The braces zero the fields that are not copied, so an entry starts without leftovers.
    VQEntry e{};
    std::copy(v.c, v.c + 6, e.c);
    return e;
}

TEST(CodebookDesign, FewerVectorsThanEntriesMakeTheCodebookAndIdenticalOnesPackToOne) {
    Work work(NewStripWork(6));
    std::vector<VQVector> few = {Vec(1, 2, 3, 4, 128, 128), Vec(200, 10, 30, 40, 100, 150), Vec(9, 9, 9, 9, 0, 255)};
    VQEntry entries[kVQEntries];
    // Size goes in as the most entries allowed and comes back as the number made, here 16 in and 3
    // out.
    int32_t size = 16;
    ASSERT_EQ(VQFancySplittingCodeBook(work.get(), few.data(), 3, &size, entries), kErrNone);
    ASSERT_EQ(size, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(std::equal(few[i].c, few[i].c + 6, entries[i].c)) << i;
    // Identical vectors: no split finds a vector that differs, and packing keeps one entry.
    std::vector<VQVector> same(40, Vec(50, 60, 70, 80, 120, 130));
    // Set again because the call above left 3 in it. Forty vectors against 8 entries also take the
    // splitting path, which three vectors against 16 do not.
    size = 8;
    ASSERT_EQ(VQFancySplittingCodeBook(work.get(), same.data(), 40, &size, entries), kErrNone);
    EXPECT_EQ(size, 1);
    EXPECT_TRUE(std::equal(same[0].c, same[0].c + 6, entries[0].c));
}

// The first vector differs from entries 1 and 2 only in its first component, by 10 each way, so
// both distances are 100 and the lower index has to win.
TEST(CodebookDesign, MatchingTiesGoToTheLowerIndexAndEntriesMoveToTheirCentroids) {
    Work work(NewStripWork(6));
    // The vector sits halfway between entries 1 and 2 (entry 0 is far).
    std::vector<VQVector> v = {Vec(100, 100, 100, 100, 128, 128), Vec(0, 0, 0, 0, 0, 0), Vec(0, 0, 0, 0, 0, 1)};
    VQEntry e[3] = {Ent(Vec(255, 255, 255, 255, 255, 255)), Ent(Vec(90, 100, 100, 100, 128, 128)),
                    Ent(Vec(110, 100, 100, 100, 128, 128))};
    // One call does both halves of a pass: it writes index and distortion into the vectors, then
    // overwrites the entries with the means of what they received. The original entry values are
    // gone afterwards.
    const int64_t total = MatchAndReduce6(v.data(), 3, e, work->errors, work->usage, 3, work->square);
    EXPECT_EQ(v[0].index, 1);
    EXPECT_EQ(v[0].distortion, 100);
    // Both zero vectors go to entry 1 or 2, whichever is nearer: entry 1 (90 < 110); the distance clamps.
    EXPECT_EQ(v[1].index, 1);
    EXPECT_EQ(v[1].distortion, kVQScoreLimit);
    // The total adds up the clamped distances, not the true ones.
    EXPECT_EQ(total, 100 + 2 * int64_t{kVQScoreLimit});
    EXPECT_EQ(work->usage[0], 0);
    EXPECT_EQ(work->usage[1], 3);
    // (100 + 0 + 0 + 1) / 3 is 33, (128 + 0 + 0 + 1) / 3 and (128 + 0 + 1 + 1) / 3 are 43; entry 0 had no vector.
    EXPECT_EQ(e[1].c[0], 33);
    EXPECT_EQ(e[1].c[4], 43);
    EXPECT_EQ(e[1].c[5], 43);
    // Entry 0 held 255 in each component before the call; an entry without vectors is cleared, not
    // kept.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(e[0].c[k], 0);
}

// The first components run 100 to 109 twice, then 100 down to 91 twice, so each distance from
// entry 0 occurs several times and the order among equals shows.
TEST(CodebookDesign, NeighbourListsAreNearestFirstWithTiesToTheLowerIndex) {
    Work work(NewStripWork(6));
    VQEntry e[40];
    for (int i = 0; i < 40; ++i)
        e[i] = Ent(Vec(i < 20 ? 100 + (i % 10) : 100 - (i % 10), 100, 100, 100, 128, 128));
    // Room for 32 neighbours of two numbers each: the index, then the distance.
    std::vector<int16_t> list(64);
    int16_t* cursor = list.data();
    MakeCodeBookDistance(e, 40, 0, 32, work->square, &cursor);
    // The cursor is moved past what was written, so lists for further entries can follow in the
    // same buffer. Entry 0 is not listed as its own neighbour.
    EXPECT_EQ(cursor, list.data() + 64);
    // Entry 0 (100): entries 10, 20 and 30 are also 100 (distance 0), then 1, 11, 21, 31 at distance 1.
    const int16_t first[] = {10, 0, 20, 0, 30, 0, 1, 1, 11, 1, 21, 1, 31, 1};
    for (int k = 0; k < 14; ++k)
        EXPECT_EQ(list[static_cast<size_t>(k)], first[k]) << k;
}

TEST(CodebookDesign, AdaptationKeepsWhatTheDecoderHoldsAndSpendsOnlyItsAllowance) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> jitter(-3, 3);
    VQEntry base[4] = {Ent(Vec(20, 20, 20, 20, 128, 128)), Ent(Vec(80, 80, 80, 80, 128, 128)),
                       Ent(Vec(140, 140, 140, 140, 128, 128)), Ent(Vec(200, 200, 200, 200, 128, 128))};
    std::vector<VQVector> vectors;
    for (int i = 0; i < 200; ++i) {
        const VQEntry& b = base[i % 4];
        // The order in which the arguments call jitter is up to the compiler, so the exact vectors
        // may differ between builds. The checks below rest only on the four clusters, not on
        // single values.
        vectors.push_back(Vec(b.c[0] + jitter(rng), b.c[1] + jitter(rng), b.c[2] + jitter(rng),
                              b.c[3] + jitter(rng), 128 + jitter(rng), 128));
    }
    for (int32_t allowance : {0, 2}) {
        SCOPED_TRACE(allowance);
        Work work(NewStripWork(6));
        VQEntry entries[kVQEntries] = {};
        std::copy(base, base + 4, entries);
        // Left unset on purpose of the call: VQAdaptCodeBook has to write a flag for each entry up
        // to count, since the loop below reads them all.
        UInt8 changed[kVQEntries];
        int16_t updates[kVQEntries];
        std::fill(updates, updates + kVQEntries, int16_t{-1});
        // Only the four slots that hold entries start at 0; the rest stay at -1.
        std::fill(updates, updates + 4, int16_t{0});
        // Both are passed by address and may change in the call, so they are set anew for each
        // allowance.
        int32_t count = 4, left = allowance;
        ASSERT_EQ(VQAdaptCodeBook(work.get(), vectors.data(), 200, &count, &left, entries, changed, updates, true),
                  kErrNone);
        // The allowance is spent in full: 4 entries stay 4 with none and become 6 with two.
        EXPECT_EQ(count, 4 + allowance);
        int marked = 0;
        for (int e = 0; e < count; ++e) {
            marked += changed[e];
            // An entry not marked is sent to nobody: it must still be what the decoder holds.
            if (!changed[e] && e < 4) {
                // The comparison stops at index 3 because base has only four entries; later ones
                // are new and have no earlier value.
                EXPECT_TRUE(std::equal(base[e].c, base[e].c + 6, entries[e].c)) << e;
            }
        }
        if (allowance == 0) {
            EXPECT_EQ(marked, 0);
        } else {
            EXPECT_GT(marked, 0);
        }
        // Each vector must end up on an entry that exists, since the index is what a block would
        // send.
        for (const VQVector& v : vectors)
            ASSERT_TRUE(v.index >= 0 && v.index < count);
    }
}

// ---- Writers and the frame driver ----

struct Tiles {
    VQTileContext t{};
    // A constructor cannot use ASSERT, which returns from the function, so a failure is only
    // recorded here. The destructor disposes the context; hand a Tiles on by reference, as
    // Compress takes it.
    Tiles() { EXPECT_EQ(MakeTileContext(&t), kErrNone); }
    ~Tiles() { DisposeTileContext(&t); }
};

Bytes Noise(int w, int h, uint32_t seed) {
    // The raw generator output is fixed by the C++ standard, so a seed gives the same picture on
    // each platform. Alpha bytes draw no number.
    std::mt19937 rng(seed);
    Bytes px(static_cast<size_t>(4 * w * h));
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = (i % 4 == 0) ? 0xFF : static_cast<uint8_t>(rng());
    return px;
}

// A smooth picture: ramps of red and green, blue by their sum.
Bytes Ramps(int w, int h) {
    Bytes px(static_cast<size_t>(4 * w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[static_cast<size_t>(4 * (y * w + x))];
            p[0] = 0xFF;
            // The last column reaches exactly 255, and the lower limit of 1 avoids a division by
            // zero for a picture one pixel wide. At w = 320, x = 160 gives 40800 / 319 = 127.
            p[1] = static_cast<uint8_t>(x * 255 / std::max(w - 1, 1));
            p[2] = static_cast<uint8_t>(y * 255 / std::max(h - 1, 1));
            p[3] = static_cast<uint8_t>((p[1] + p[2]) / 2);
        }
    return px;
}

struct Frame {
    // Holds the frame's length, or a negative status when the compressor stopped. Data is the
    // whole output buffer and is not cut to this length.
    int32_t size = 0;
    int32_t similarity = 0;
    Bytes data;
};

Frame Compress(Tiles& tiles, const Bytes& src, const Bytes* prev, int w, int h, int16_t depth = 24,
               int32_t quality = 512, size_t buffer = 0, const ColorTable* table = nullptr) {
    Frame f;
    // A buffer of 0 asks for the worst-case size. The 0xAB fill keeps bytes that were never
    // written from passing as zeros in the flag word checks. Chunk padding depends on this
    // buffer's address, which survives the return because the vector is moved, not copied; the
    // alignment checks need that.
    f.data.assign(buffer != 0 ? buffer : static_cast<size_t>(VQMaxFrameBytes(w, h)), 0xAB);
    VQFrameRequest q;
    q.source = src.data();
    q.sourceRowBytes = 4 * w;
    q.previous = prev != nullptr ? prev->data() : nullptr;
    q.previousRowBytes = prev != nullptr ? 4 * w : 0;
    q.width = w;
    q.height = h;
    q.output = f.data.data();
    q.outputSize = static_cast<int32_t>(f.data.size());
    q.spatialQuality = quality;
    // The previous image decides three things together: its row stride, the temporal quality and
    // the difference flag. Without one the request is for a key frame.
    q.temporalQuality = prev != nullptr ? 512 : 0;
    q.difference = prev != nullptr;
    q.depth = depth;
    q.tiles = &tiles.t;
    q.colourTable = table;
    f.size = VQCompressRGB(q, &f.similarity);
    return f;
}

struct Chunk {
    UInt8 id;
    // Counts the chunk's own four header bytes, so an empty chunk has size 4.
    uint32_t size;
    size_t at;
};
struct Strip {
    UInt8 id;
    uint32_t size;
    // Bottom is the strip's own height, not its place in the picture: both strips of a 320 x 240
    // frame read 120.
    int16_t bottom, right;
    std::vector<Chunk> chunks;
};
// Trusts the sizes in the frame and checks nothing against the buffer, so a caller must first make
// sure that compression succeeded.
std::vector<Strip> Strips(const Bytes& f) {
    std::vector<Strip> out;
    const int n = static_cast<int16_t>(LoadBE16(&f[8]));
    size_t at = kVQFrameHeaderSize;
    for (int s = 0; s < n; ++s) {
        // The id is the top byte of the same big-endian word that holds the size; the mask takes
        // it off.
        Strip st{f[at], LoadBE32(&f[at]) & kVQSizeMask, static_cast<int16_t>(LoadBE16(&f[at + 8])),
                 static_cast<int16_t>(LoadBE16(&f[at + 10])), {}};
        for (size_t c = at + kVQStripHeaderSize; c < at + st.size;) {
            const Chunk ch{f[c], LoadBE32(&f[c]) & kVQSizeMask, c};
            st.chunks.push_back(ch);
            // A chunk of size 0 would never move the offset on, and the loop would not end.
            if (ch.size == 0) break;
            c += ch.size;
        }
        at += st.size;
        out.push_back(st);
    }
    return out;
}

// Our decoder's 32-bit picture of a run of frames.
struct Reader {
    // The slots outlive a single Read, so a difference frame finds the codebooks its key frame
    // left. Frames must be read in the order they were made, with one Reader per sequence.
    std::array<Bytes, 3> slots;
    std::array<UInt8, kVQYUVTableBytes> yuv{};
    Reader() {
        for (Bytes& s : slots)
            s.assign(kVQSlotBytes, 0);
        VQBuildYUVTables(yuv.data());
    }
    VQOutcome Read(const Bytes& frame, int32_t size, int w, int h, Bytes* pixels, OSType format = 32) {
        // The picture is cleared before each frame, so pixels of an earlier frame do not carry
        // over; the tests look only at the outcome.
        pixels->assign(static_cast<size_t>(4 * w * h), 0);
        VQDrawTarget t;
        t.base = pixels->data();
        t.rowBytes = (format == 32 ? 4 : 1) * w;
        t.format = format;
        // The frame's own length is given, not that of the larger buffer behind it.
        t.dataSize = size;
        t.bufferSize = size;
        t.bandWidth = static_cast<int16_t>(w);
        t.bandHeight = static_cast<int16_t>(h);
        for (int k = 0; k < 3; ++k)
            t.slots[k] = slots[k].data();
        t.yuvTables = yuv.data();
        return VQDecompressRGB(frame.data(), t);
    }
};

TEST(CodebookFrame, StripCountsAndHeightsFollowTheArea) {
    // 64 x 1200 and 320 x 240 both have 76800 pixels and both get two strips, which shows that the
    // area sets the count and not the height.
    const struct {
        int w, h, strips;
        int16_t heights[3];
    } cases[] = {{160, 120, 1, {120}}, {320, 240, 2, {120, 120}}, {640, 480, 3, {160, 160, 160}},
                 {64, 1200, 2, {600, 600}}, {16, 12, 1, {12}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        Tiles tiles;
        const Bytes src = Ramps(c.w, c.h);
        const Frame f = Compress(tiles, src, nullptr, c.w, c.h);
        ASSERT_GT(f.size, 0);
        EXPECT_EQ(f.data[0], kVQKeyFrame);
        EXPECT_EQ(static_cast<int32_t>(LoadBE32(&f.data[0]) & kVQSizeMask), f.size);
        EXPECT_EQ(LoadBE16(&f.data[4]), c.w);
        EXPECT_EQ(LoadBE16(&f.data[6]), c.h);
        const auto strips = Strips(f.data);
        ASSERT_EQ(static_cast<int>(strips.size()), c.strips);
        for (int s = 0; s < c.strips; ++s) {
            EXPECT_EQ(strips[s].bottom, c.heights[s]) << s;
            EXPECT_EQ(strips[s].right, c.w);
            // A key frame: the first strip builds its codebooks, the later ones inherit the one above.
            EXPECT_EQ(strips[s].id, s == 0 ? kVQKeyStrip : kVQInterStrip);
            // Must be an ASSERT, as the next lines index three chunks.
            ASSERT_EQ(strips[s].chunks.size(), 3u);
            EXPECT_EQ(strips[s].chunks[0].id, s == 0 ? 0x20 : 0x21);
            EXPECT_EQ(strips[s].chunks[1].id, s == 0 ? 0x22 : 0x23);
            EXPECT_EQ(strips[s].chunks[2].id, kVQIntraVectors);
            // Every vector chunk ends on a multiple of 4 of the output address.
            const Chunk& v = strips[s].chunks[2];
            EXPECT_EQ((reinterpret_cast<uintptr_t>(f.data.data()) + v.at + v.size) % 4, 0u);
        }
        Reader r;
        Bytes px;
        EXPECT_EQ(r.Read(f.data, f.size, c.w, c.h, &px), VQOutcome::kDrawn);
    }
}

TEST(CodebookFrame, IndexedDepthsWriteFourByteEntriesWithTheirOwnChunkIds) {
    ColorTable* table = static_cast<ColorTable*>(std::calloc(1, sizeof(ColorTable) + 256 * sizeof(ColorSpec)));
    // Holds the last index, not the number of colours: 255 for 256 entries.
    table->ctSize = 255;
    // Spreads the index bits over the colours: the low three to red, the next three to green, the
    // top two to blue. Index 200 gives red 0, green 36 and blue 255.
    for (int i = 0; i < 256; ++i)
        table->ctTable[i].rgb = RGBColor{static_cast<uint16_t>((i & 7) * 36), static_cast<uint16_t>((i >> 3 & 7) * 36),
                                         static_cast<uint16_t>((i >> 6) * 85)};
    for (int16_t depth : {int16_t{40}, int16_t{8}}) {
        SCOPED_TRACE(depth);
        Tiles tiles;
        const Bytes a = Ramps(320, 240);
        Bytes b = a;
        // Starting at 1 in steps of 4 touches only red. A third of the bytes is rows 0 to 79, all
        // inside the first strip of 120 rows, so the second strip has no change and must still
        // carry the same three chunks.
        for (size_t i = 1; i < b.size() / 3; i += 4)
            b[i] = static_cast<uint8_t>(255 - b[i]);
        const Frame key = Compress(tiles, a, nullptr, 320, 240, depth, 512, 0, depth == 8 ? table : nullptr);
        ASSERT_GT(key.size, 0);
        auto strips = Strips(key.data);
        ASSERT_EQ(strips.size(), 2u);
        // These ids are the 24-bit ones with 4 added, 0x20 to 0x24 and 0x22 to 0x26; the low bit
        // again tells a partial codebook from a whole one.
        EXPECT_EQ(strips[0].chunks[0].id, 0x24);
        EXPECT_EQ(strips[0].chunks[1].id, 0x26);
        EXPECT_EQ((strips[0].chunks[0].size - 4) % 4, 0u);
        EXPECT_EQ(strips[1].chunks[0].id, 0x25);
        EXPECT_EQ(strips[1].chunks[1].id, 0x27);
        const Frame diff = Compress(tiles, b, &a, 320, 240, depth, 512, 0, depth == 8 ? table : nullptr);
        ASSERT_GT(diff.size, 0);
        strips = Strips(diff.data);
        for (const Strip& s : strips) {
            EXPECT_EQ(s.id, kVQInterStrip);
            EXPECT_EQ(s.chunks[0].id, 0x25);
            EXPECT_EQ(s.chunks[1].id, 0x27);
            EXPECT_EQ(s.chunks[2].id, kVQInterVectors);
        }
    }
    std::free(table);
}

TEST(CodebookFrame, AnIdenticalPreviousImageSendsOnlyUnchangedBits) {
    Tiles tiles;
    const Bytes a = Noise(64, 48, 4);
    // The key frame goes through the same tile context first, as it would in a real sequence.
    ASSERT_GT(Compress(tiles, a, nullptr, 64, 48).size, 0);
    const Frame f = Compress(tiles, a, &a, 64, 48);
    ASSERT_GT(f.size, 0);
    EXPECT_EQ(f.data[0], kVQDifferenceFrame);
    EXPECT_EQ(f.similarity, 256);
    const auto strips = Strips(f.data);
    ASSERT_EQ(strips.size(), 1u);
    // Two empty partial codebooks, then 192 unchanged bits: six zero flag words.
    ASSERT_EQ(strips[0].chunks.size(), 3u);
    EXPECT_EQ(strips[0].chunks[0].size, 4u);
    EXPECT_EQ(strips[0].chunks[1].size, 4u);
    const Chunk& v = strips[0].chunks[2];
    EXPECT_EQ(v.id, kVQInterVectors);
    const uint32_t bare = 4 + 6 * 4;
    const uintptr_t start = reinterpret_cast<uintptr_t>(f.data.data()) + v.at;
    // The outer remainder turns a padding of 4 into 0. If the 28 bytes end at an address that
    // leaves 2, two bytes are added and the size is 30.
    EXPECT_EQ(v.size, bare + ((4 - (start + bare) % 4) % 4));
    for (size_t i = v.at + 4; i < v.at + bare; ++i)
        EXPECT_EQ(f.data[i], 0) << i;
}

TEST(CodebookFrame, FlagWordsHoldThirtyTwoBlocksAndV1OnlyStripsHaveNone) {
    // One block row: 32 blocks in one word, the 33rd in a word after the first 32 blocks' indices. A low
    // budget (quality 0) and a flat picture make V1 blocks only, which become a 0x32 chunk.
    const struct {
        int w;
        bool flat;
        uint32_t words;
    } cases[] = {{128, false, 1}, {132, false, 2}, {16, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.w);
        Tiles tiles;
        const Bytes src = c.flat ? Grey(c.w, 8, 30).px : Noise(c.w, 4, 5);
        const int h = c.flat ? 8 : 4;
        const Frame f = Compress(tiles, src, nullptr, c.w, h, 24, c.flat ? 0 : 1024);
        ASSERT_GT(f.size, 0);
        const auto strips = Strips(f.data);
        const Chunk& v = strips[0].chunks[2];
        const uint32_t blocks = static_cast<uint32_t>(c.w / 4 * (h / 4));
        // Despite its name this is the address where the chunk starts; adding bare gives the end
        // before padding.
        const uintptr_t end = reinterpret_cast<uintptr_t>(f.data.data()) + v.at;
        if (c.flat) {
            EXPECT_EQ(v.id, kVQV1Vectors);
            const uint32_t bare = 4 + blocks;  // 4 + 8 index bytes, then up to the next aligned address
            EXPECT_EQ(v.size, bare + ((4 - (end + bare) % 4) % 4));
            continue;
        }
        EXPECT_EQ(v.id, kVQIntraVectors);
        // Noise at the highest quality: every block is a V4 block.
        const uint32_t bare = 4 + 4 * c.words + 4 * blocks;
        EXPECT_EQ(v.size, bare + ((4 - (end + bare) % 4) % 4));
        EXPECT_EQ(LoadBE32(&f.data[v.at + 4]), 0xFFFFFFFFu);
        if (c.words == 2) {
            // The second word lies behind the header, the first word and 128 index bytes, at
            // offset 136. It describes one block, so only its top bit is set.
            EXPECT_EQ(LoadBE32(&f.data[v.at + 8 + 4 * 32]), 0x80000000u);
        }
    }
}

TEST(CodebookFrame, AFrameThatDoesNotFitStopsAtTheBufferEnd) {
    Tiles tiles;
    const Bytes a = Noise(96, 64, 6);
    const Frame whole = Compress(tiles, a, nullptr, 96, 64, 24, 1024);
    ASSERT_GT(whole.size, 0);
    // One byte short, in a buffer that ends exactly there (ASan sees any write past it).
    Tiles again;
    // A fresh context makes the second run start where the first did. The vectors' buffers are
    // both aligned to at least 4, so the padding, and with it the full size, is the same in both
    // runs.
    const Frame shortOne = Compress(again, a, nullptr, 96, 64, 24, 1024, static_cast<size_t>(whole.size) - 1);
    EXPECT_EQ(shortOne.size, kErrCodecAborted);
}

TEST(CodebookFrame, TheWorstCaseFitsTheMaximumSize) {
    // Noise against other noise at the highest quality: every block changed, most of them V4 blocks; three
    // strips and one.
    for (auto [w, h] : {std::pair{400, 240}, {68, 36}}) {
        SCOPED_TRACE(w);
        Tiles tiles;
        const Bytes a = Noise(w, h, 7), b = Noise(w, h, 8);
        const int64_t max = VQMaxFrameBytes(w, h);
        const Frame key = Compress(tiles, a, nullptr, w, h, 24, 1024, static_cast<size_t>(max));
        ASSERT_GT(key.size, 0);
        EXPECT_LE(key.size, max);
        const Frame diff = Compress(tiles, b, &a, w, h, 24, 1024, static_cast<size_t>(max));
        ASSERT_GT(diff.size, 0);
        EXPECT_LE(diff.size, max);
        // One Reader takes both frames, as the difference frame builds on what the key frame left
        // in the slots.
        Reader r;
        Bytes px;
        EXPECT_EQ(r.Read(key.data, key.size, w, h, &px), VQOutcome::kDrawn);
        EXPECT_EQ(r.Read(diff.data, diff.size, w, h, &px), VQOutcome::kDrawn);
    }
    // Beyond the old bound (P/4 + P/64 + 9396), which three strips of whole partial codebooks pass.
    const int64_t p = 640 * 480;
    // For 640 x 480 the right side is 76800 + 4800 + 9396 = 90996.
    EXPECT_GT(VQMaxFrameBytes(640, 480), p / 4 + p / 64 + 9396);
}

TEST(CodebookFrame, ASceneChangeAsksForAKeyFrame) {
    Tiles tiles;
    const Grey black(64, 48, 0), white(64, 48, 255);
    ASSERT_GT(Compress(tiles, black.px, nullptr, 64, 48).size, 0);
    const Frame same = Compress(tiles, black.px, &black.px, 64, 48);
    EXPECT_EQ(same.similarity, 256);
    // The cut still yields a frame of positive size; the wish for a key frame comes back only
    // through the similarity.
    const Frame cut = Compress(tiles, white.px, &black.px, 64, 48);
    ASSERT_GT(cut.size, 0);
    EXPECT_EQ(cut.similarity, -1);
}

TEST(CodebookFrame, ProgressStopsAreNeverTakenForAFrameSize) {
    struct Case {
        VYStatus answer;
        int updatesBeforeStop;
        VYStatus expected;
    };
    // A positive answer of 1 would read as a frame of one byte, so it must come back as the abort
    // code; a negative answer passes through unchanged.
    for (const Case& c : {Case{1, 0, kErrCodecProgressAbort}, Case{1, 5, kErrCodecProgressAbort},
                          Case{-5, 2, -5}}) {
        SCOPED_TRACE(testing::Message() << c.answer << " after " << c.updatesBeforeStop);
        struct State {
            Case c;
            int updates = 0, opens = 0, closes = 0;
        } state{c};
        Tiles tiles;
        const Bytes a = Noise(320, 240, 9);
        Bytes out(static_cast<size_t>(VQMaxFrameBytes(320, 240)));
        VQFrameRequest q;
        q.source = a.data();
        q.sourceRowBytes = 4 * 320;
        q.width = 320;
        q.height = 240;
        q.output = out.data();
        q.outputSize = static_cast<int32_t>(out.size());
        q.spatialQuality = 512;
        q.depth = 24;
        q.tiles = &tiles.t;
        q.progress.progressRefCon = reinterpret_cast<RefConType>(&state);
        // The callback must convert to a plain function pointer, so the lambda captures nothing
        // and reaches its state through the reference value.
        q.progress.progressProc = [](int16_t message, Fixed, RefConType ref) -> VYStatus {
            auto* s = reinterpret_cast<State*>(ref);
            if (message == kCodecProgressOpen) ++s->opens;
            if (message == kCodecProgressClose) ++s->closes;
            if (message != kCodecProgressUpdatePercent) return kErrNone;
            // The count is compared before it is raised: 0 stops at the first update and 5 at the
            // sixth.
            return s->updates++ == s->c.updatesBeforeStop ? s->c.answer : kErrNone;
        };
        int32_t similarity = 0;
        EXPECT_EQ(VQCompressRGB(q, &similarity), c.expected);
        // A stop in the middle must still send the closing message, or the caller's progress
        // display would stay open.
        EXPECT_EQ(state.opens, state.closes);
    }
}

}  // namespace
