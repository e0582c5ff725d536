// The H.264 code's stores and records: the AVC decoder configuration record (read, written, its limits),
// the image-description helpers, the in-band tag, and the media-key store with its word split and the
// dump-file writer.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "codecs/h264/component/avc_config.h"
#include "codecs/h264/component/inband_tag.h"
#include "codecs/h264/component/media_keys.h"
#include "codecs/h264/decode/memory.h"
#include "host/atoms/access_keys.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "tests/support/file_dh_fixture.h"
#include "tests/support/h264_component.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace h264;

std::string Movie(const std::string& name) {
    return VISTREL_TEST_DATA "/codecs/h264/component/" + name + ".mov";
}

// The 'avcC' of a fixture movie.
std::vector<uint8_t> AvcC(const std::string& name) {
    // The helper returns a value, so it can use EXPECT but not ASSERT, which needs a void
    // function. After a failed read it carries on and normally ends with an empty result, which is
    // why the caller asserts that the record is not empty.
    std::vector<std::vector<uint8_t>> samples;
    std::vector<uint8_t> desc;
    EXPECT_EQ(vistrel::test::ReadMovieSamples(Movie(name), &samples, &desc), kErrNone);
    Handle h = NewHandle(static_cast<Size>(desc.size()));
    std::memcpy(*h, desc.data(), desc.size());
    Handle ext = nullptr;
    std::vector<uint8_t> out;
    if (GetImageDescriptionExtension(h, &ext, FourCC("avcC"), 1) == kErrNone) {
        // The bytes are copied out while the extension handle is still alive; the vector must not
        // refer to them after DisposeHandle.
        out.assign(reinterpret_cast<uint8_t*>(*ext), reinterpret_cast<uint8_t*>(*ext) + GetHandleSize(ext));
        DisposeHandle(ext);
    }
    DisposeHandle(h);
    return out;
}

// The arrays have the component's own limits as sizes and start uninitialised. Read them just as
// far as the counts and lengths reach, and after status 0; the first unit of each kind starts at
// offset 0 of its buffer.
struct Decoded {
    int status;
    int32_t lengthSize = 0, spsCount = 0, ppsCount = 0;
    uint8_t sps[kAVCSpsBufferBytes];
    uint32_t spsLengths[kAVCMaxSps];
    uint8_t pps[kAVCPpsBufferBytes];
    uint32_t ppsLengths[kAVCMaxPps];
    VideoOverview overview{};
};

// With overview false the reader gets a null pointer for it and d.overview stays zeroed. The limit
// cases use this form because the sets built by Record are filler, not parameter sets that could
// be parsed.
Decoded Decode(const std::vector<uint8_t>& record, bool overview) {
    Decoded d;
    d.status = JVTLibCompDecodeAVCDecoderConfigurationRecord(
        record.data(), int32_t(record.size()), &d.lengthSize, d.sps, d.spsLengths, &d.spsCount, d.pps,
        d.ppsLengths, &d.ppsCount, overview ? &d.overview : nullptr);
    return d;
}

// A record of one SPS and one PPS of the given lengths (filler bytes).
std::vector<uint8_t> Record(int spsLength, int ppsLength, uint8_t byte4 = 0xFF, uint8_t spsCount = 1) {
    // Six header bytes: version, profile, compatibility, level, byte4 and the SPS count. The low
    // two bits of byte4 are the length size minus one, so 0xFF means 4 and 0xFE means 3. The count
    // sits in the low five bits under 0xE0, so 17 sets give 0xF1.
    std::vector<uint8_t> r = {1, 0x64, 0, 0x1E, byte4, uint8_t(0xE0 | spsCount)};
    for (int k = 0; k < spsCount; ++k) {
        // Lengths are 16-bit big-endian: 300 becomes 0x01 0x2C. The same SPS is repeated spsCount
        // times.
        r.push_back(uint8_t(spsLength >> 8));
        r.push_back(uint8_t(spsLength));
        for (int i = 0; i < spsLength; ++i)
            r.push_back(i == 0 ? 0x67 : 0x11);
    }
    // The PPS count is fixed at one. Record(4, 4) therefore takes 6 + 2 + 4 + 1 + 2 + 4 = 19
    // bytes.
    r.push_back(1);
    r.push_back(uint8_t(ppsLength >> 8));
    r.push_back(uint8_t(ppsLength));
    for (int i = 0; i < ppsLength; ++i)
        r.push_back(i == 0 ? 0x68 : 0x22);
    return r;
}

// Works on its own copy, so the record passed in keeps its length. The length fields inside are
// left alone and then announce more than is there.
std::vector<uint8_t> Truncated(std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
}

// Each oversized record is built to break one limit. Seventeen sets of 4 bytes are 68 bytes, far
// below 900; four sets of 300 are each allowed but total 1200; 200 + 1700 makes a record of 6 + 2
// + 200 + 1 + 2 + 1700 = 1911 bytes. The truncated one keeps 15 bytes, of which 8 precede the SPS,
// leaving 7 of its announced 20.
TEST(H264AvcConfig, RecordLimitsAndShapes) {
    // A limit is refused as unsupported, in words that say which (on the calling thread).
    const struct {
        const char* name;
        std::vector<uint8_t> record;
        int status;
        // Compared just for rows with status 0; in the refused rows the number has no effect.
        int32_t lengthSize;
        const char* words;
    } cases[] = {
        {"no sets", {1, 0x64, 0, 0x1E, 0xFF, 0xE0, 0}, 0, 4, ""},
        {"byte 4 0xFE: length size 3", Record(4, 4, 0xFE), 0, 3, ""},
        {"SPS of 300 bytes", Record(300, 4), 0, 4, ""},
        {"SPS of 301 bytes", Record(301, 4), kErrFeatureUnsupported, 4,
         "a sequence parameter set of more than 300"},
        {"17 SPS", Record(4, 4, 0xFF, 17), kErrFeatureUnsupported, 4, "more than 16 sequence parameter sets"},
        {"SPS buffer past 900 bytes", Record(300, 4, 0xFF, 4), kErrFeatureUnsupported, 4,
         "more than 900 bytes of sequence parameter sets"},
        {"record above 1800 bytes", Record(200, 1700), kErrFeatureUnsupported, 0, "more than 1800 bytes"},
        {"shorter than it announces", Truncated(Record(20, 4), 15), -1, 4, ""},
        {"five bytes", {1, 0x64, 0, 0x1E, 0xFF}, -1, 0, ""},
    };
    for (const auto& c : cases) {
        // The refusal text outlives the call that set it, so it is cleared first; otherwise a case
        // expecting no words could pick up those of the case before.
        VYClearRefusal();
        const Decoded d = Decode(c.record, false);
        EXPECT_EQ(d.status, c.status) << c.name;
        const std::string words = VYTakeRefusal(kErrFeatureUnsupported);
        if (*c.words == 0) {
            EXPECT_EQ(words, "") << c.name;
        } else {
            // rfind with position 0 can match at the start alone, so this is a prefix test; the
            // next check looks for the limit's own words anywhere in the text.
            EXPECT_EQ(words.rfind("an AVC configuration record with ", 0), 0u) << words;
            EXPECT_NE(words.find(c.words), std::string::npos) << words;
        }
        if (c.status == 0) {
            EXPECT_EQ(d.lengthSize, c.lengthSize) << c.name;
        }
    }
    const Decoded empty = Decode({1, 0x64, 0, 0x1E, 0xFF, 0xE0, 0}, false);
    EXPECT_EQ(empty.spsCount, 0);
    EXPECT_EQ(empty.ppsCount, 0);
    // The alpha form refuses a negative PPS length with -8969.
    std::vector<uint8_t> negative = Record(4, 4);
    // Index 13 is the high byte of the PPS length: 6 header bytes, 2 of SPS length, 4 of SPS and
    // the PPS count come before it. The length 0x0004 turns into 0x8004, which is -32764 as a
    // signed 16-bit number.
    negative[6 + 2 + 4 + 1] = 0x80;
    Decoded d;
    uint32_t alpha = 9;
    EXPECT_EQ(JVTLibCompDecodeAVCDecoderConfigurationRecordAndCheckIfAlphaPresent(
                  negative.data(), int32_t(negative.size()), &d.lengthSize, d.sps, d.spsLengths, &d.spsCount,
                  d.pps, d.ppsLengths, &d.ppsCount, &d.overview, &alpha),
              kErrCodecBadData);
}

// A real record reads back into its sets, and written again from them gives the same bytes.
TEST(H264AvcConfig, FixtureRecordRoundTrips) {
    const std::vector<uint8_t> record = AvcC("crop_cavlc");
    ASSERT_FALSE(record.empty());
    const Decoded d = Decode(record, true);
    ASSERT_EQ(d.status, 0);
    EXPECT_EQ(d.spsCount, 1);
    EXPECT_EQ(d.ppsCount, 1);
    EXPECT_EQ(d.lengthSize, 4);
    // The crop edges are positions, so their differences give the visible size, 170 by 102.
    EXPECT_EQ(d.overview.cropRight - d.overview.cropLeft, 170);
    EXPECT_EQ(d.overview.cropBottom - d.overview.cropTop, 102);
    // Length-prefixed input (form 5) of the stored units.
    auto framed = [](const uint8_t* unit, uint32_t n) {
        // Puts a 4-byte big-endian length before the unit, the shape the writer expects for input
        // form 5. The lengths the reader hands back do not include such a prefix.
        std::vector<uint8_t> v(4);
        StoreBE32(v.data(), n);
        v.insert(v.end(), unit, unit + n);
        return v;
    };
    const std::vector<uint8_t> sps = framed(d.sps, d.spsLengths[0]), pps = framed(d.pps, d.ppsLengths[0]);
    // The writer is given no capacity, so the buffer has to be large enough beforehand; the real
    // size comes back in length and the vector is cut to it before being decoded again.
    std::vector<uint8_t> out(2048);
    int32_t length = 0;
    ASSERT_EQ(JVTLibCompEncodeAVCDecoderConfigurationRecord(5, sps.data(), int32_t(sps.size()), pps.data(),
                                                            int32_t(pps.size()), 5, out.data(), &length),
              0);
    out.resize(size_t(length));
    // The 11 bytes around the units are the 6 header bytes, 2 of SPS length, 1 of PPS count and 2
    // of PPS length. The 4-byte prefixes of the input are not carried over.
    EXPECT_EQ(length, 11 + int32_t(d.spsLengths[0] + d.ppsLengths[0]));
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 6, record.begin())) << "the header bytes";
    const Decoded again = Decode(out, true);
    ASSERT_EQ(again.status, 0);
    ASSERT_EQ(again.spsLengths[0], d.spsLengths[0]);
    EXPECT_EQ(std::memcmp(again.sps, d.sps, d.spsLengths[0]), 0);
    EXPECT_EQ(again.overview.cropRight, d.overview.cropRight);
    // Sample layouts 3, 4, 5 give byte 4; another layout and another input form are refused.
    const struct {
        // Byte 4 is 0xFC plus the length size minus one: layout 3 gives 0xFC for 1-byte lengths,
        // layout 4 gives 0xFD for 2 bytes, layout 5 gives 0xFF for 4 bytes.
        int32_t layout;
        int status;
        uint8_t byte4;
    } layouts[] = {{3, 0, 0xFC}, {4, 0, 0xFD}, {5, 0, 0xFF}, {6, -1, 0}, {0, -1, 0}};
    for (const auto& l : layouts) {
        std::vector<uint8_t> r(2048);
        EXPECT_EQ(
            JVTLibCompEncodeAVCDecoderConfigurationRecord(5, sps.data(), int32_t(sps.size()), pps.data(),
                                                          int32_t(pps.size()), l.layout, r.data(), &length),
            l.status)
            << l.layout;
        if (l.status == 0) {
            EXPECT_EQ(r[4], l.byte4) << l.layout;
        }
    }
    EXPECT_EQ(JVTLibCompEncodeAVCDecoderConfigurationRecord(2, sps.data(), int32_t(sps.size()), pps.data(),
                                                            int32_t(pps.size()), 5, out.data(), &length),
              -1);
    // The alpha form: the extension rides after the SPS in one entry; the reader finds it.
    const uint8_t extension[] = {0x6D, 0x88, 0x10, 0x00, 0x00, 0x80};  // id 0, aux_format_idc 1, 8 bits
    // The extension is framed like the other sets. Its first byte 0x6D has 13 in the low five
    // bits, the NAL unit type of an SPS extension.
    std::vector<uint8_t> ext(4);
    StoreBE32(ext.data(), sizeof extension);
    ext.insert(ext.end(), extension, extension + sizeof extension);
    std::vector<uint8_t> alphaRecord(2048);
    ASSERT_EQ(JVTLibCompEncodeAVCDecoderConfigurationRecordWhenAlphaIsPresent(
                  5, sps.data(), int32_t(sps.size()), ext.data(), int32_t(ext.size()), pps.data(),
                  int32_t(pps.size()), 5, alphaRecord.data(), &length),
              0);
    // Offset 6 holds the length of the first SPS entry. It has to cover both units without their
    // prefixes, so the extension counts as part of that entry and not as a second SPS.
    EXPECT_EQ(LoadBE16(alphaRecord.data() + 6), d.spsLengths[0] + sizeof extension);
}

TEST(H264AvcConfig, ImageDescriptionHelpers) {
    // An empty handle is enough: the helper sizes it and fills in the description.
    Handle desc = NewHandle(0);
    ASSERT_EQ(MyCreateH264ImageDescription(FourCC("avc1"), 320, 240, desc), kErrNone);
    ImageDescriptionFields f{};
    ASSERT_EQ(GetImageDescriptionFields(desc, &f), kErrNone);
    EXPECT_EQ(f.cType, FourCC("avc1"));
    EXPECT_EQ(f.vendor, FourCC("brnk"));
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 240);
    EXPECT_EQ(f.depth, 24);
    EXPECT_EQ(f.clutID, -1);
    // 16.16 fixed point: 0x48 is 72, so this is 72.0 dpi.
    EXPECT_EQ(f.hRes, 0x480000);
    // The name is a Pascal string: byte 0 is the length and the text starts at byte 1, without
    // relying on a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.name + 1), f.name[0]), "Imported H.264 Video");
    Handle gama = nullptr;
    ASSERT_EQ(GetImageDescriptionExtension(desc, &gama, FourCC("gama"), 1), kErrNone);
    // 2.2 in 16.16 fixed point: 2 in the high half, and 0x3333 / 65536 is about 0.2.
    EXPECT_EQ(LoadBE32(*gama), 0x23333u);
    DisposeHandle(gama);
    // The same bytes twice leave one extension; other bytes replace it.
    const uint8_t a[] = {1, 2, 3}, b[] = {4, 5};
    ASSERT_EQ(SetDataToImageDescExt(a, 3, FourCC("avcC"), true, desc), kErrNone);
    ASSERT_EQ(SetDataToImageDescExt(a, 3, FourCC("avcC"), true, desc), kErrNone);
    long count = 0;
    ASSERT_EQ(CountImageDescriptionExtensionType(desc, FourCC("avcC"), &count), kErrNone);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(SetDataToImageDescExt(b, 2, FourCC("avcC"), true, desc), kErrNone);
    ASSERT_EQ(CountImageDescriptionExtensionType(desc, FourCC("avcC"), &count), kErrNone);
    EXPECT_EQ(count, 1);
    Handle got = nullptr;
    ASSERT_EQ(GetImageDescriptionExtension(desc, &got, FourCC("avcC"), 1), kErrNone);
    // A size of 2 and a first byte of 4 show that b took the place of a, which the count of one
    // could not tell.
    EXPECT_EQ(GetHandleSize(got), 2);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(*got)[0], 4);
    DisposeHandle(got);
    DisposeHandle(desc);
}

TEST(H264InbandTag, WrittenAndRead) {
    // The value is a code for the pair, not the two flags as bits: equal flags give 0 or 1, while
    // first alone gives 2 and second alone gives 3.
    const struct { uint8_t first, second, value; } flags[] = {{0, 0, 0}, {1, 1, 1}, {1, 0, 2}, {0, 1, 3}};
    for (const auto& c : flags) {
        for (int32_t layout : {0, 5}) {
            uint8_t unit[kTagUnitBytes + 4] = {};
            ASSERT_EQ(GenerateTag(unit, layout, c.first, c.second), kTagUnitBytes);
            // Layout 0 begins with the start code 00 00 00 01, so byte 3 is 1. Layout 5 has a
            // big-endian length there: 21 bytes follow the 4-byte prefix, ending with the 0x80 at
            // index 24.
            EXPECT_EQ(unit[3], layout == 0 ? 1 : 21);
            EXPECT_EQ(unit[23], c.value);
            EXPECT_EQ(unit[24], 0x80);
            // The reader takes the unit from its NAL header on, so the 4 bytes of start code or
            // length are skipped in both layouts.
            EXPECT_EQ(GetTagValue(unit + 4, kTagUnitBytes - 4), c.value);
        }
    }
    uint8_t unit[kTagUnitBytes] = {};
    EXPECT_EQ(WriteTag(unit, 3, 1), 0) << "only start codes and 4-byte lengths";
    ASSERT_EQ(WriteTag(unit, 0, 2), kTagUnitBytes);
    // Another identifier, another first message, a truncated unit, not an SEI unit.
    std::vector<uint8_t> other(unit + 4, unit + kTagUnitBytes);
    // Bytes 0 to 2 are the NAL header, message type and message size, so this flips a bit in the
    // first byte of the identifier.
    other[3] ^= 1;
    EXPECT_EQ(GetTagValue(other.data(), uint32_t(other.size())), kNoTag);
    // An SEI header, then a message of type 6 with a one-byte body, then the tag's own message
    // from unit + 5 on. The tag is intact but comes second, and the reader does not look for it
    // there.
    std::vector<uint8_t> firstIsType6 = {0x06, 0x06, 0x01, 0x00};
    firstIsType6.insert(firstIsType6.end(), unit + 5, unit + kTagUnitBytes);
    EXPECT_EQ(GetTagValue(firstIsType6.data(), uint32_t(firstIsType6.size())), kNoTag);
    // 19 bytes from unit + 4 end at index 22, just before the value at index 23.
    EXPECT_EQ(GetTagValue(unit + 4, 19), kNoTag);
    std::vector<uint8_t> slice(unit + 4, unit + kTagUnitBytes);
    // 0x65 has unit type 5, a coded slice; the tag bytes behind it must not be read as a tag.
    slice[0] = 0x65;
    EXPECT_EQ(GetTagValue(slice.data(), uint32_t(slice.size())), kNoTag);
}

// Media keys stay set after the test that made them, so they are cleared on both sides of each
// test: leftovers from earlier code cannot change a result here, and nothing is passed on.
class H264MediaKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VistrelInitialize(), kErrNone);
        VYClearAccessKeys();
    }
    void TearDown() override { VYClearAccessKeys(); }
};

// Keys and values are Pascal strings. The length is an octal escape: \013 is 11, the length of
// decodeAlpha.
const unsigned char kAlphaKey[] = "\013decodeAlpha";
const unsigned char kYes[] = "\003yes";

TEST_F(H264MediaKeys, KeyStateAndValues) {
    EXPECT_EQ(CheckMediaKeyState(kAlphaKey, kYes), 0);
    ASSERT_EQ(SetMediaKeyString(kAlphaKey, kYes), kErrNone);
    EXPECT_EQ(CheckMediaKeyState(kAlphaKey, kYes), 1);
    // The value at the highest index decides.
    const unsigned char no[] = "\002no";
    // Setting a key again adds a value instead of overwriting, so yes is still stored while no
    // decides.
    ASSERT_EQ(SetMediaKeyString(kAlphaKey, no), kErrNone);
    EXPECT_EQ(CheckMediaKeyState(kAlphaKey, kYes), 0);
    EXPECT_EQ(CheckMediaKeyState(kAlphaKey, no), 1);
    // One call removes both stored values. A second call finds nothing and reports -1.
    ASSERT_EQ(ClearMediaKeys(kAlphaKey), kErrNone);
    EXPECT_EQ(CheckMediaKeyState(kAlphaKey, no), 0);
    EXPECT_EQ(ClearMediaKeys(kAlphaKey), -1);

    const unsigned char number[] = "\006number";
    int32_t n = 0;
    EXPECT_EQ(GetMediaKeyValue_H264(number, &n), -1);
    ASSERT_EQ(SetMediaKeyValue(number, -1234), kErrNone);
    ASSERT_EQ(GetMediaKeyValue_H264(number, &n), kErrNone);
    EXPECT_EQ(n, -1234);
    const unsigned char real[] = "\004real";
    // The value is given with its length and has no terminator to count; the getters below read
    // the same three bytes as a number, a C string and a Pascal string.
    ASSERT_EQ(SetMediaKeyBinary(real, "2.5", 3), kErrNone);
    double v = 0;
    ASSERT_EQ(GetMediaKeyValueDouble(real, &v), kErrNone);
    EXPECT_DOUBLE_EQ(v, 2.5);
    char* text = nullptr;
    ASSERT_EQ(GetMediaKeyValueCstring(real, &text), kErrNone);
    EXPECT_STREQ(text, "2.5");
    // The C string was allocated by the getter and belongs to the caller, who has to free it with
    // the component's own function.
    jvtDisposePTR(text);
    unsigned char s[8];
    ASSERT_EQ(GetMediaKeyString(real, 3, s), kErrNone);
    // The capacity of 3 includes the length byte, so "2.5" is cut to "2." and the length says 2.
    EXPECT_EQ(s[0], 2) << "capacity - 1 bytes";
}

TEST_F(H264MediaKeys, WordSplit) {
    // The splitter writes into buffers owned by the caller. The words vector points into storage,
    // which must not be resized while those pointers are in use.
    std::vector<std::vector<char>> storage(kMediaKeyMaxWords, std::vector<char>(kMediaKeyWordBytes));
    std::vector<char*> words;
    for (auto& w : storage)
        words.push_back(w.data());
    const std::string seventy(70, 'x');
    std::string many;
    for (int i = 0; i < 70; ++i)
        many += "w ";
    // Runs of spaces count as one separator and produce no empty words. A word of 70 characters is
    // not dropped or cut off: 63 go into one buffer and the other 7 become the next word.
    const struct {
        std::string text;
        std::vector<std::string> words;
    } cases[] = {
        {"a  bc d", {"a", "bc", "d"}},
        {"   lead and trail   ", {"lead", "and", "trail"}},
        {seventy, {std::string(63, 'x'), std::string(7, 'x')}},
        {"", {}},
    };
    for (const auto& c : cases) {
        // Starts at -1 so that the empty text proves the count is really written as 0.
        int32_t count = -1;
        ASSERT_EQ(GetArgArryFromCString(c.text.data(), int32_t(c.text.size()), &count, words.data()), kErrNone);
        ASSERT_EQ(count, int32_t(c.words.size())) << c.text;
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(std::string(words[i]), c.words[i]) << c.text;
    }
    int32_t count = 0;
    // Seventy words are offered; those past the limit are left out and the call still succeeds.
    ASSERT_EQ(GetArgArryFromCString(many.data(), int32_t(many.size()), &count, words.data()), kErrNone);
    EXPECT_EQ(count, 63) << "at most 63 words";
    const unsigned char options[] = "\007options";
    ASSERT_EQ(SetMediaKeyBinary(options, "one two", 7), kErrNone);
    // Fetches the stored value and splits it in the same way, so the count is overwritten with 2.
    ASSERT_EQ(GetMediaKeyArry(options, &count, words.data()), kErrNone);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(words[1], "two");
}

TEST_F(H264MediaKeys, DumpFileWriterAppends) {
    ScopedTempDir dir;
    const std::string path = dir.path() + "/dump.264";
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // alias is made. Its 23 bytes are more than the 20 written later: old text left in place would
    // show up as a longer file in the last comparison.
    std::ofstream(path)
        << "an older dump, replaced";  // the file handler resolves references to files that exist
    AliasHandle alias = TestAliasFor(path);
    ASSERT_NE(alias, nullptr);
    DumpFileWriter writer{};
    ASSERT_EQ(InitFileHandler(reinterpret_cast<Handle>(alias), FourCC("alis"), FourCC("h264"), &writer),
              kErrNone);
    const char ten[] = "0123456789";
    // The length 10 leaves out the array's terminating zero. The second write has to continue
    // where the first stopped, which the offset of 20 confirms; offsetHigh stays 0 for so small a
    // file.
    ASSERT_EQ(FileHandlerWrite(ten, 10, &writer), kErrNone);
    ASSERT_EQ(FileHandlerWrite(ten, 10, &writer), kErrNone);
    EXPECT_EQ(writer.offsetLow, 20u);
    EXPECT_EQ(writer.offsetHigh, 0u);
    // The writer is closed before the file is read back, so the comparison sees finished contents.
    ASSERT_EQ(CloseFileHandler(&writer), kErrNone);
    EXPECT_EQ(CloseFileHandler(&writer), kErrNone) << "nothing open";
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "01234567890123456789");
    DisposeHandle(reinterpret_cast<Handle>(alias));
}

}  // namespace
