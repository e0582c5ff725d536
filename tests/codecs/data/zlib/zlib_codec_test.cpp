// The zlib data codecs through the component manager, against streams python3's zlib made
// (tests/data/data_codecs/make_zlib_streams.py) and against python3 reading ours back: whole-buffer and
// partial inflation and deflation, and the statuses of raw deflate, preset dictionaries, truncated and
// damaged data, short destinations and streams that have ended.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/data/zlib/zlib_codec.h"
#include "host/core/status.h"
#include "host/interfaces/datacodec_glue.h"
#include "tests/support/json_lite.h"
#include "tests/support/random_bytes.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

// VISTREL_TEST_DATA must be a string literal macro: it is joined with the next literal before
// `name` is appended.
std::string Fixture(const std::string& name) {
    return VISTREL_TEST_DATA "/data_codecs/" + name;
}

// A missing or empty file is recorded as a failure under its name, but the test runs on with an
// empty vector, since EXPECT does not stop it.
std::vector<uint8_t> FixtureBytes(const std::string& name) {
    std::vector<uint8_t> bytes = ReadBinaryFile(Fixture(name));
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// Opens an inflater and a deflater of the zlib subtype for each test and loads source.bin, the
// plain bytes that the fixture streams are compared with. Tests that need a stream state untouched
// by earlier calls open a further instance of their own and close it themselves.
class ZlibCodecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(kErrNone, VistrelInitialize());
        ASSERT_EQ(kErrNone,
                  OpenADefaultComponent(kDataDecompressorComponentType, kZlibDataCodecSubType, &inflater_));
        ASSERT_EQ(kErrNone,
                  OpenADefaultComponent(kDataCompressorComponentType, kZlibDataCodecSubType, &deflater_));
        source_ = FixtureBytes("source.bin");
    }
    void TearDown() override {
        CloseComponent(inflater_);
        CloseComponent(deflater_);
    }
    // The whole-buffer call does not say how much it produced, so `out` keeps `size` bytes
    // whatever the result, with zeros wherever nothing was stored.
    VYStatus Inflate(std::vector<uint8_t> in, std::vector<uint8_t>* out, size_t size) {
        out->assign(size, 0);
        return static_cast<VYStatus>(DataCodecDecompress(inflater_, in.data(), static_cast<UInt32>(in.size()),
                                                      out->data(), static_cast<UInt32>(size)));
    }
    ComponentInstance inflater_ = nullptr;
    ComponentInstance deflater_ = nullptr;
    std::vector<uint8_t> source_;
};

// The caller's side of the partial calls: six values and the did-finish byte.
struct PartialStream {
    // The calls take the address of each value and update it: the pointers advance, the "left"
    // counts fall and the totals grow. A caller therefore only refills inLeft and outLeft between
    // calls and leaves the pointers alone.
    void* in = nullptr;
    UInt32 inLeft = 0, inTotal = 0;
    void* out = nullptr;
    UInt32 outLeft = 0, outTotal = 0;
    // 9 is neither of the values a call stores, so a test can see whether the byte was written at
    // all.
    Boolean finished = 9;

    VYStatus Inflate(ComponentInstance c) {
        return static_cast<VYStatus>(
            DataCodecDecompressPartial(c, &in, &inLeft, &inTotal, &out, &outLeft, &outTotal, &finished));
    }
    VYStatus Deflate(ComponentInstance c, Boolean tryToFinish) {
        return static_cast<VYStatus>(DataCodecCompressPartial(c, &in, &inLeft, &inTotal, &out, &outLeft,
                                                           &outTotal, tryToFinish, &finished));
    }
};

// Inflates `packed` through partial calls fed `inStep` input bytes and `outStep` output bytes at a time,
// until the stream ends or a call fails; the last status.
VYStatus InflatePieces(ComponentInstance c, std::vector<uint8_t>& packed, size_t inStep, size_t outStep,
                    std::vector<uint8_t>* out) {
    // Input and output each lie in one contiguous buffer, so the pointers are set once here and
    // then moved only by the component.
    PartialStream s;
    s.in = packed.data();
    s.out = out->data();
    size_t fed = 0;
    for (;;) {
        // New input is offered only when the last piece is used up. Once all of it has been fed
        // inLeft stays 0, and the calls go on to drain output that is still pending.
        if (s.inLeft == 0 && fed < packed.size()) {
            s.inLeft = static_cast<UInt32>(std::min(inStep, packed.size() - fed));
            fed += s.inLeft;
        }
        // The room is renewed before each call and capped by what is left of `out`, so the pieces
        // cannot run past its end.
        s.outLeft = static_cast<UInt32>(std::min(outStep, out->size() - s.outTotal));
        const VYStatus err = s.Inflate(c);
        // This also ends the loop for a truncated stream: with no input left and nothing pending,
        // a call that makes no progress returns an error instead of success.
        if (err != kErrNone) return err;
        if (s.finished == 1) {
            // Only a finished stream trims `out` to the bytes produced, which lets callers compare
            // whole vectors; after a failure it keeps its original size.
            out->resize(s.outTotal);
            return kErrNone;
        }
    }
}

TEST_F(ZlibCodecTest, InflatesPythonStreamsOfEveryLevel) {
    const JsonValue report = ReadJsonFile(Fixture("streams.json"));
    // Ties the source to the report written with the streams, so fixtures from different runs fail
    // here and not as puzzling differences further down.
    ASSERT_EQ(static_cast<size_t>(report["source"]["size"].asInt()), source_.size());
    for (int level = 0; level <= 9; ++level) {
        const std::string name = "level" + std::to_string(level) + ".zlib";
        std::vector<uint8_t> packed = FixtureBytes(name);
        EXPECT_EQ(static_cast<size_t>(report["streams"][name]["size"].asInt()), packed.size()) << name;
        std::vector<uint8_t> whole;
        ASSERT_EQ(kErrNone, Inflate(packed, &whole, source_.size())) << name;
        EXPECT_EQ(source_, whole) << name;
        // The same stream through partial calls on a fresh instance, 16 KiB and 100-byte pieces.
        for (size_t step : {size_t{16384}, size_t{100}}) {
            ComponentInstance fresh = nullptr;
            ASSERT_EQ(kErrNone,
                      OpenADefaultComponent(kDataDecompressorComponentType, kZlibDataCodecSubType, &fresh));
            // The 64 spare bytes mean that the end must come from the stream itself and not from a
            // full buffer; InflatePieces then cuts them off.
            std::vector<uint8_t> pieces(source_.size() + 64);
            // Output pieces are three times the input pieces, 300 bytes for 100, so the two sides
            // run out at different moments and the inflater has to resume from either.
            EXPECT_EQ(kErrNone, InflatePieces(fresh, packed, step, step * 3, &pieces)) << name << " " << step;
            EXPECT_EQ(source_, pieces) << name << " " << step;
            CloseComponent(fresh);
        }
    }
}

// Streams the components refuse, and how each call says so.
TEST_F(ZlibCodecTest, RefusedStreamsByCall) {
    std::vector<uint8_t> damaged = FixtureBytes("level6.zlib");
    // Flips four bits of one byte in the middle, leaving the header and the trailing checksum as
    // they were.
    damaged[damaged.size() / 2] ^= 0x5A;
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        // The same fault has two statuses: the whole-buffer call reports kErrParam, the partial
        // call kErrCodecBadData.
        VYStatus whole;
        VYStatus partial;
    } cases[] = {
        {"raw deflate", FixtureBytes("raw.deflate"), kErrParam, kErrCodecBadData},
        {"preset dictionary", FixtureBytes("preset_dictionary.zlib"), kErrParam, kErrCodecBadData},
        {"truncated", FixtureBytes("truncated.zlib"), kErrParam, kErrCodecBadData},
        {"damaged", damaged, kErrParam, kErrCodecBadData},
    };
    for (Case& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(c.whole, Inflate(c.stream, &out, source_.size())) << c.what;
        // Partial calls keep their stream state in the instance, so each case gets a new one;
        // otherwise the remains of the previous refused stream would decide the result.
        ComponentInstance fresh = nullptr;
        ASSERT_EQ(kErrNone,
                  OpenADefaultComponent(kDataDecompressorComponentType, kZlibDataCodecSubType, &fresh));
        // There is more room than the source needs, so a failure comes from the stream and not
        // from a short destination.
        out.assign(source_.size() + 64, 0);
        EXPECT_EQ(c.partial, InflatePieces(fresh, c.stream, 500, 1000, &out)) << c.what;
        CloseComponent(fresh);
    }
}

// The cases share one inflater and their order matters: the last two follow a larger destination
// and a success, and they show that each whole-buffer call starts over whatever the one before it
// left.
TEST_F(ZlibCodecTest, WholeBufferEdges) {
    std::vector<uint8_t> packed = FixtureBytes("level6.zlib");
    std::vector<uint8_t> out;
    const struct {
        const char* what;
        size_t size;
        VYStatus status;
    } cases[] = {
        {"exact size", source_.size(), kErrNone},
        {"one byte short", source_.size() - 1, kErrParam},
        {"larger destination", source_.size() + 100, kErrNone},
        {"exact size again: a fresh stream after a failure", source_.size(), kErrNone},
        {"and again after a success", source_.size(), kErrNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, Inflate(packed, &out, c.size)) << c.what;
        if (c.status == kErrNone) {
            // Compares only the first source_.size() bytes, because the larger destination has 100
            // more that the stream does not fill.
            EXPECT_TRUE(std::equal(source_.begin(), source_.end(), out.begin())) << c.what;
        }
    }
    EXPECT_EQ(0x00010013, CallComponentVersion(inflater_));
    EXPECT_EQ(0x00010013, CallComponentVersion(deflater_));
}

// One inflater goes through three states in turn: before any input, through the whole stream, and
// after its end. Each step relies on the values that the step before left in `s`.
TEST_F(ZlibCodecTest, PartialCallsCopyTheirValuesWhateverTheResult) {
    std::vector<uint8_t> packed = FixtureBytes("level9.zlib");
    packed.push_back(0xAB);  // a byte after the stream's end
    std::vector<uint8_t> out(source_.size());
    PartialStream s;
    s.in = packed.data();
    s.out = out.data();
    s.inTotal = 5;  // the caller's totals are taken as they are and carried on
    s.outTotal = 7;
    // No input and nothing pending: no progress is bad data; the values and did-finish stay.
    EXPECT_EQ(kErrCodecBadData, s.Inflate(inflater_));
    // The marker is still there, so a failing call does not touch did-finish.
    EXPECT_EQ(9, s.finished);
    EXPECT_EQ(packed.data(), s.in);
    EXPECT_EQ(5u, s.inTotal);
    EXPECT_EQ(7u, s.outTotal);
    EXPECT_EQ(out.data(), s.out);
    // The whole stream in one call.
    s.inLeft = static_cast<UInt32>(packed.size());
    // The room is exactly the source's size, and the end must still be reported by the call that
    // fills it.
    s.outLeft = static_cast<UInt32>(out.size());
    ASSERT_EQ(kErrNone, s.Inflate(inflater_));
    EXPECT_EQ(1, s.finished);
    EXPECT_EQ(source_, out);
    EXPECT_EQ(1u, s.inLeft) << "the byte after the end is left";
    // The total starts from the caller's 5 and grows by what was consumed, which is the stream
    // without the extra byte.
    EXPECT_EQ(5u + packed.size() - 1, s.inTotal);
    EXPECT_EQ(7u + source_.size(), s.outTotal);
    EXPECT_EQ(out.data() + out.size(), s.out);
    // After the end: 0, did-finish 1, nothing consumed.
    s.finished = 0;
    // Kept to show that a call after the end does not move the input pointer past the remaining
    // byte.
    void* before = s.in;
    EXPECT_EQ(kErrNone, s.Inflate(inflater_));
    EXPECT_EQ(1, s.finished);
    EXPECT_EQ(1u, s.inLeft);
    EXPECT_EQ(before, s.in);
    // Missing value addresses are refused.
    EXPECT_EQ(kErrParam, DataCodecDecompressPartial(inflater_, nullptr, &s.inLeft, &s.inTotal, &s.out,
                                                    &s.outLeft, &s.outTotal, &s.finished));
}

// The bound is source + source / 100 + 16 with the division rounded down: 99 gives 99 + 0 + 16 =
// 115, and 100 gives 100 + 1 + 16 = 117. The 4,000,000,000 case still fits in 32 bits; a result
// that does not is refused.
TEST_F(ZlibCodecTest, CompressBufferSizes) {
    const struct {
        UInt32 source;
        UInt32 needed;
    } cases[] = {{0, 16}, {99, 115}, {100, 117}, {1000, 1026}, {4000000000u, 4040000016u}};
    for (const auto& c : cases) {
        UInt32 needed = 1;
        EXPECT_EQ(kErrNone, DataCodecGetCompressBufferSize(deflater_, c.source, &needed)) << c.source;
        EXPECT_EQ(c.needed, needed) << c.source;
    }
    UInt32 needed = 77;
    EXPECT_EQ(kErrParam, DataCodecGetCompressBufferSize(deflater_, 0xFFFFFF00u, &needed)) << "past 32 bits";
    // A refusal leaves the caller's value alone.
    EXPECT_EQ(77u, needed);
}

// What we deflate, python3's zlib inflates to the source; the default level's header.
TEST_F(ZlibCodecTest, PythonInflatesOurStreams) {
    REQUIRE_OR_SKIP(ProgramOnPath("python3"), "no python3 on the PATH");
    ScopedTempDir dir;
    // Fixture data, random bytes that hardly compress, and an empty source, which must still give
    // a complete stream.
    const std::vector<std::vector<uint8_t>> sources = {source_, RandomBytes(5000, 4), {}};
    std::vector<std::string> paths;  // each stream, inflated by python into PATH.out
    // These point into `sources`, which is const and outlives them, so they stay valid until the
    // comparison at the end.
    std::vector<const std::vector<uint8_t>*> expected;
    for (const std::vector<uint8_t>& source : sources) {
        UInt32 needed = 0;
        ASSERT_EQ(kErrNone,
                  DataCodecGetCompressBufferSize(deflater_, static_cast<UInt32>(source.size()), &needed));
        std::vector<uint8_t> in = source;
        std::vector<uint8_t> whole(needed);
        // The slop starts at 7 so that the 0 expected below must have been stored by the call.
        UInt32 actual = 0, slop = 7;
        ASSERT_EQ(kErrNone, DataCodecCompress(deflater_, in.data(), static_cast<UInt32>(in.size()), whole.data(),
                                           needed, &actual, &slop));
        EXPECT_EQ(0u, slop);
        whole.resize(actual);
        // Stops the test before the two header bytes are read from a stream too short to have
        // them.
        ASSERT_GE(whole.size(), 2u);
        // 0x78 names deflate with a 32 KiB window, and the top two bits of 0x9C hold the level
        // class, 2 for the default.
        EXPECT_EQ(0x78, whole[0]);
        EXPECT_EQ(0x9C, whole[1]) << "the default level";
        // Partial compress, 64 output bytes at a time, finishing from the first call.
        ComponentInstance fresh = nullptr;
        ASSERT_EQ(kErrNone, OpenADefaultComponent(kDataCompressorComponentType, kZlibDataCodecSubType, &fresh));
        std::vector<uint8_t> pieces(needed + 64);
        PartialStream s;
        s.in = in.data();
        s.inLeft = static_cast<UInt32>(in.size());
        s.out = pieces.data();
        // All input is offered at once and only the output is rationed, so the loop goes on until
        // the deflater has drained its last bytes. A failing status leaves through the ASSERT.
        while (s.finished != 1) {
            s.outLeft = std::min<UInt32>(64, static_cast<UInt32>(pieces.size()) - s.outTotal);
            ASSERT_EQ(kErrNone, s.Deflate(fresh, 1));
        }
        CloseComponent(fresh);
        pieces.resize(s.outTotal);
        // Cutting the output into 64-byte pieces must not change a single byte of the stream.
        EXPECT_EQ(whole, pieces) << "the same stream either way";
        // Both forms are queued for python, so three sources make six files, ours0 to ours5, and
        // `expected` stays in step with `paths`.
        for (const auto* stream : {&whole, &pieces}) {
            paths.push_back(dir.Join("ours" + std::to_string(paths.size()) + ".zlib"));
            ASSERT_TRUE(WriteBinaryFile(paths.back(), *stream));
            expected.push_back(&source);
        }
    }
    // The script is one single-quoted shell argument. It needs a real newline after the import,
    // because python does not accept a for statement after a semicolon. Any stream that zlib
    // rejects raises an exception, which the exit status shows.
    std::string command =
        "python3 -c 'import sys, zlib\nfor p in sys.argv[1:]: open(p + \".out\", "
        "\"wb\").write(zlib.decompress("
        "open(p, \"rb\").read()))'";
    for (const std::string& path : paths)
        command += " " + ShellQuoted(path);
    ASSERT_EQ(0, RunCommand(command).status);
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string back = ReadFileBytes(paths[i] + ".out");
        EXPECT_EQ(std::string(expected[i]->begin(), expected[i]->end()), back) << paths[i];
    }
}

TEST_F(ZlibCodecTest, CompressIntoAShortBuffer) {
    std::vector<uint8_t> in = source_;
    UInt32 actual = 0;
    UInt32 slop = 0;
    std::vector<uint8_t> packed(source_.size() + 100);
    ASSERT_EQ(kErrNone, DataCodecCompress(deflater_, in.data(), static_cast<UInt32>(in.size()), packed.data(),
                                       static_cast<UInt32>(packed.size()), &actual, &slop));
    // Half the known size cannot hold the stream, and the 32 bytes after `room` are a guard: the
    // call is told only about `room`.
    std::vector<uint8_t> small(actual / 2 + 32, 0xEE);
    const UInt32 room = actual / 2;
    // Replaces the true size with a marker, so the check after the refused call can tell that
    // nothing was stored.
    actual = 12345;
    EXPECT_EQ(kErrParam, DataCodecCompress(deflater_, in.data(), static_cast<UInt32>(in.size()), small.data(),
                                           room, &actual, &slop));
    EXPECT_EQ(12345u, actual) << "no size reported";
    EXPECT_TRUE(std::all_of(small.begin() + room, small.end(), [](uint8_t b) { return b == 0xEE; }))
        << "nothing written past the room given";
    // The next whole call starts a fresh stream.
    std::vector<uint8_t> again(source_.size() + 100);
    ASSERT_EQ(kErrNone, DataCodecCompress(deflater_, in.data(), static_cast<UInt32>(in.size()), again.data(),
                                       static_cast<UInt32>(again.size()), &actual, &slop));
    std::vector<uint8_t> back;
    ASSERT_EQ(kErrNone,
              Inflate(std::vector<uint8_t>(again.begin(), again.begin() + actual), &back, source_.size()));
    // Only the first `actual` bytes of the buffer went to the inflater, so a match shows that the
    // size reported after the earlier failure is right as well.
    EXPECT_EQ(source_, back);
}

}  // namespace
