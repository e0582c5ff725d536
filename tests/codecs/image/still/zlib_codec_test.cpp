// The zlib data codecs through the component manager: whole-buffer and partial inflation and
// deflation against zlib's own compress/uncompress, and the statuses of damaged data, short
// destinations and streams that have ended.
#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/image/still/zlib_codec.h"
#include "host/core/status.h"
#include "host/interfaces/datacodec_glue.h"
#include "tests/support/random_bytes.h"

namespace {

// Each line takes 21 to 23 bytes, so the text is over 8000 bytes long and the partial calls below
// need many passes. The numbers run 0, 919, 838 and so on without repeating in 400 lines, so the
// text packs well but no two lines are the same.
std::vector<uint8_t> Sample() {
    std::vector<uint8_t> text;
    for (int i = 0; i < 400; ++i) {
        const std::string line = "line " + std::to_string(i * 7919 % 1000) + " of the sample\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    return text;
}

std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& in) {
    // compressBound gives the worst case, so compress2 cannot run out of room. It then overwrites
    // size with the real length, to which the buffer is cut.
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(Z_OK, compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), 6));
    out.resize(size);
    return out;
}

// Opens a new inflater and deflater for each test, so a stream left unfinished or ended in one
// test cannot affect the next.
class ZlibCodecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(noErr, VistrelInitialize());
        ASSERT_EQ(noErr,
                  OpenADefaultComponent(kDataDecompressorComponentType, kZlibDataCodecSubType, &inflater_));
        ASSERT_EQ(noErr,
                  OpenADefaultComponent(kDataCompressorComponentType, kZlibDataCodecSubType, &deflater_));
    }
    void TearDown() override {
        CloseComponent(inflater_);
        CloseComponent(deflater_);
    }
    // The source is taken by value, which gives the codec a writable buffer and leaves the
    // caller's bytes alone. The output is zeroed and sized to the capacity under test, which may
    // be more or less than the data needs.
    OSErr Inflate(std::vector<uint8_t> source, std::vector<uint8_t>* out, size_t size) {
        out->assign(size, 0);
        return static_cast<OSErr>(DataCodecDecompress(inflater_, source.data(),
                                                      static_cast<UInt32>(source.size()), out->data(),
                                                      static_cast<UInt32>(size)));
    }
    ComponentInstance inflater_ = nullptr;
    ComponentInstance deflater_ = nullptr;
};

TEST_F(ZlibCodecTest, WholeBufferDecompress) {
    const std::vector<uint8_t> text = Sample();
    const std::vector<uint8_t> packed = ZlibCompress(text);
    std::vector<uint8_t> raw = packed;  // without the two-byte header: raw deflate
    raw.erase(raw.begin(), raw.begin() + 2);
    std::vector<uint8_t> damaged = packed;
    // Flips four bits in the middle of the stream, well past the two-byte header, so the fault is
    // met only once inflation is under way.
    damaged[packed.size() / 2] ^= 0x5A;
    // Ten bytes are the four of zlib's closing checksum and six of the deflate data before it.
    std::vector<uint8_t> cut(packed.begin(), packed.end() - 10);
    const struct {
        const char* what;
        std::vector<uint8_t> source;
        size_t size;
        OSErr status;
    } cases[] = {
        {"exact size", packed, text.size(), noErr},
        {"larger destination", packed, text.size() + 100, noErr},
        {"one byte too small", packed, text.size() - 1, kErrParam},
        {"raw deflate", raw, text.size(), kErrParam},
        {"damaged", damaged, text.size(), kErrParam},
        {"input ends early", cut, text.size(), kErrParam},
        {"exact size again: a fresh stream", packed, text.size(), noErr},
    };
    // The rows share one inflater, so the last one also shows that the failures before it leave
    // nothing behind in the codec.
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(c.status, Inflate(c.source, &out, c.size)) << c.what;
        // Compares the text's length only; the 100 spare bytes of the larger destination are not
        // looked at.
        if (c.status == noErr) EXPECT_TRUE(std::equal(text.begin(), text.end(), out.begin())) << c.what;
    }
    EXPECT_EQ(0x00010013, CallComponentVersion(inflater_));
}

TEST_F(ZlibCodecTest, PartialDecompress) {
    const std::vector<uint8_t> text = Sample();
    std::vector<uint8_t> packed = ZlibCompress(text);
    packed.push_back(0xAB);  // a byte after the stream's end
    std::vector<uint8_t> out(text.size());
    void* in = packed.data();
    void* to = out.data();
    UInt32 inLeft = 0, inTotal = 0, outLeft = 0, outTotal = 0;
    // Neither 0 nor 1, so it shows whether a call has written the flag. The first call, which
    // fails, has to leave it.
    Boolean finished = 9;
    // No input and nothing pending: no progress is bad data, and the counters stay.
    EXPECT_EQ(kErrCodecBadData, DataCodecDecompressPartial(inflater_, &in, &inLeft, &inTotal, &to, &outLeft,
                                                           &outTotal, &finished));
    EXPECT_EQ(9, finished);
    EXPECT_EQ(packed.data(), in);
    // Fed in pieces of 100 bytes into outputs of 500.
    size_t fed = 0;
    // The 9 left by the failed call counts as not finished; without the second test the loop would
    // never start.
    while (!finished || finished == 9) {
        // Only the count is topped up. The codec moves the input pointer itself, and the pieces
        // lie end to end in one buffer, so the pointer is already at the next piece.
        if (inLeft == 0 && fed < packed.size()) {
            inLeft = static_cast<UInt32>(std::min<size_t>(100, packed.size() - fed));
            fed += inLeft;
        }
        // Capped by the room that is left, so the last window is shorter than 500. It falls to 0
        // once the text is complete, when a call may still have the stream's closing bytes to
        // read.
        outLeft = static_cast<UInt32>(std::min<size_t>(500, out.size() - outTotal));
        ASSERT_EQ(noErr, DataCodecDecompressPartial(inflater_, &in, &inLeft, &inTotal, &to, &outLeft,
                                                    &outTotal, &finished));
    }
    EXPECT_EQ(1, finished);
    EXPECT_EQ(text, out);
    EXPECT_EQ(text.size(), outTotal);
    // After the end: more input is not consumed.
    const UInt32 leftBefore = inLeft;
    EXPECT_EQ(noErr, DataCodecDecompressPartial(inflater_, &in, &inLeft, &inTotal, &to, &outLeft, &outTotal,
                                                &finished));
    EXPECT_EQ(1, finished);
    EXPECT_EQ(leftBefore, inLeft);

    // The first inflater's stream has ended and would take no more input, so the headerless data
    // needs a new instance.
    ComponentInstance fresh = nullptr;
    ASSERT_EQ(noErr, OpenADefaultComponent(kDataDecompressorComponentType, kZlibDataCodecSubType, &fresh));
    std::vector<uint8_t> raw(packed.begin() + 2, packed.end());
    in = raw.data();
    inLeft = static_cast<UInt32>(raw.size());
    to = out.data();
    outLeft = static_cast<UInt32>(out.size());
    // The totals still hold the first stream's counts; only the status matters here.
    EXPECT_EQ(kErrCodecBadData,
              DataCodecDecompressPartial(fresh, &in, &inLeft, &inTotal, &to, &outLeft, &outTotal, &finished));
    CloseComponent(fresh);
}

TEST_F(ZlibCodecTest, CompressRoundTrips) {
    UInt32 needed = 1;
    EXPECT_EQ(noErr, DataCodecGetCompressBufferSize(deflater_, 0, &needed));
    // Even an empty source needs 16 bytes, and 1000 bytes need 26 more than their own size, so the
    // margin grows with the source.
    EXPECT_EQ(16u, needed);
    EXPECT_EQ(noErr, DataCodecGetCompressBufferSize(deflater_, 1000, &needed));
    EXPECT_EQ(1026u, needed);

    // Text that shrinks well, then random bytes that hardly shrink at all, which put the reported
    // buffer size to the test.
    for (const std::vector<uint8_t>& source : {Sample(), RandomBytes(5000, 4)}) {
        ASSERT_EQ(noErr,
                  DataCodecGetCompressBufferSize(deflater_, static_cast<UInt32>(source.size()), &needed));
        std::vector<uint8_t> packed(needed);
        // The 7 has to be replaced by 0, so a slop that is never written is caught.
        UInt32 actual = 0, slop = 7;
        std::vector<uint8_t> in = source;
        ASSERT_EQ(noErr, DataCodecCompress(deflater_, in.data(), static_cast<UInt32>(in.size()),
                                           packed.data(), needed, &actual, &slop));
        EXPECT_EQ(0u, slop);
        std::vector<uint8_t> back(source.size());
        uLongf size = static_cast<uLongf>(back.size());
        ASSERT_EQ(Z_OK, uncompress(back.data(), &size, packed.data(), actual));
        EXPECT_EQ(source, back);
        // Half the packed size cannot hold the stream, so the compressor has to fail partway. The
        // marker put in actual next shows that it reports no size when it does.
        std::vector<uint8_t> small(actual / 2);
        actual = 12345;
        EXPECT_EQ(kErrParam,
                  DataCodecCompress(deflater_, in.data(), static_cast<UInt32>(in.size()), small.data(),
                                    static_cast<UInt32>(small.size()), &actual, &slop));
        EXPECT_EQ(12345u, actual);  // no size reported
    }
}

TEST_F(ZlibCodecTest, PartialCompress) {
    const std::vector<uint8_t> text = Sample();
    std::vector<uint8_t> in = text;
    std::vector<uint8_t> packed(text.size() + 64);
    void* from = in.data();
    void* to = packed.data();
    UInt32 inLeft = static_cast<UInt32>(in.size()), inTotal = 0, outLeft = 0, outTotal = 0;
    Boolean finished = 0;
    // All the input is on offer from the first call while the output opens 64 bytes at a time, so
    // the stream has to be carried over many calls. The codec advances the output pointer; the
    // loop only renews the room.
    while (!finished) {
        outLeft = static_cast<UInt32>(std::min<size_t>(64, packed.size() - outTotal));
        ASSERT_EQ(noErr, DataCodecCompressPartial(deflater_, &from, &inLeft, &inTotal, &to, &outLeft,
                                                  &outTotal, 1, &finished));
    }
    std::vector<uint8_t> back(text.size());
    uLongf size = static_cast<uLongf>(back.size());
    // outTotal is the length of the whole stream, added up over the calls, and zlib accepts it
    // only if the stream was properly closed.
    ASSERT_EQ(Z_OK, uncompress(back.data(), &size, packed.data(), outTotal));
    EXPECT_EQ(text, back);
}

TEST_F(ZlibCodecTest, EachCodecAnswersOnlyItsOwnCalls) {
    EXPECT_EQ(1, CallComponentCanDo(inflater_, kDataCodecDecompressSelect));
    EXPECT_EQ(1, CallComponentCanDo(inflater_, kDataCodecDecompressPartialSelect));
    EXPECT_EQ(0, CallComponentCanDo(inflater_, kDataCodecCompressSelect));
    EXPECT_EQ(1, CallComponentCanDo(deflater_, kDataCodecCompressSelect));
    EXPECT_EQ(0, CallComponentCanDo(deflater_, kDataCodecDecompressSelect));
    UInt32 needed = 0;
    // Calling the other direction's function gives the component manager's bad-selector status, in
    // line with the answers of CanDo above.
    EXPECT_EQ(kErrBadComponentSelector, DataCodecGetCompressBufferSize(inflater_, 10, &needed));
}

}  // namespace
