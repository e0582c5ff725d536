// The H.263 picture layer: start codes found in both search modes, the header fields read from
// bit strings and from ffmpeg's stream, the writer's clamping, writer and reader agreeing, and the
// arithmetic decoder's bit input around stuffing and start codes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/image/h26x/core/h26x_state.h"
#include "codecs/image/h26x/core/h26x_stream.h"
#include "codecs/image/h26x/h263/h263_picture.h"
#include "tests/support/test_data.h"

namespace {

// Sixteen zeros, a one and five zeros: 22 bits, which is where the 22 in the position check of the
// first test comes from.
constexpr const char* kPSC = "0000000000000000100000";

// Owns the bytes that the stream reads, so a Reader has to outlive every use of its `s`.
struct Reader {
    std::vector<uint8_t> bytes;
    Stream s{};
    // `size` -1: the size is not given.
    Reader(const std::string& bits, int32_t size) : bytes((bits.size() + 7) / 8 + 8, 0) {
        // Bits are packed from the top of each byte down: bit 0 goes to 0x80 of byte 0, and bit 9
        // to 0x40 of byte 1.
        for (size_t i = 0; i < bits.size(); ++i)
            if (bits[i] == '1') bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | (0x80 >> (i % 8)));
        // Only the sign of `size` matters. Callers pass 0 to have the real length worked out from
        // the bits, so 0 does not mean an empty stream.
        Init(size < 0 ? -1 : static_cast<int32_t>((bits.size() + 7) / 8));
    }
    // The length is taken from `bytes`, since `data` has already been moved from.
    explicit Reader(std::vector<uint8_t> data) : bytes(std::move(data)) { Init(static_cast<int32_t>(bytes.size())); }
    void Init(int32_t size) {
        // Entry n has its low n bits set. 32 is a separate case because shifting a 32-bit value by
        // 32 is undefined.
        for (int n = 0; n < 33; ++n) s.mask[n] = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
        // Rounds up to whole 32-bit words and adds a zero word, so 10 bytes become 16. This comes
        // before data() is taken, as resizing may move the buffer, and `size` still leaves the
        // padding out.
        bytes.resize((bytes.size() + 3) / 4 * 4 + 4, 0);
        StreamStartReading(&s, bytes.data(), size);
    }
};

// Each decode gets a new header, so a field left over from an earlier case cannot satisfy a check.
PictureHeader Fresh() {
    PictureHeader h{};
    H263PICT_Setup(&h, kH263QCIF);
    return h;
}

TEST(H263PictureLayer, StartCodesAreFoundWithinTheirSearch) {
    // In order: temporal reference 5, the two marker bits, three zero flags, source format 2
    // (QCIF), inter, four options off, quantizer 8, no CPM, no extra insertion. That makes 28
    // bits.
    const std::string header = "00000101" "10" "000" "010" "1" "0000" "01000" "0" "0";
    struct Case {
        int32_t offset;
        bool sized, found;
    };
    // Without a size the search reaches offset 32 but not 33. With a size it still finds a code at
    // 200.
    const Case cases[] = {{5, true, true}, {5, false, true}, {32, false, true}, {33, false, false}, {200, true, true}};
    for (const Case& c : cases) {
        // Ones before the code keep the zeros from forming a code earlier.
        PictureHeader h = Fresh();
        const std::string bits = std::string(static_cast<size_t>(c.offset), '1') + kPSC + header;
        Reader r2(bits, c.sized ? 0 : -1);
        EXPECT_EQ(H263PICT_decPictureLayer(&h, &r2.s, nullptr), c.found ? 0 : -1) << c.offset << " " << c.sized;
        if (!c.found) continue;
        EXPECT_EQ(h.temporalReference, 5);
        EXPECT_EQ(h.sourceFormat, kH263QCIF);
        EXPECT_EQ(h.pictureType, kH263PictureInter);
        EXPECT_EQ(h.quant, 8);
        EXPECT_EQ(h.unrestrictedMV + h.arithmeticCoding + h.advancedPrediction + h.pbFrames + h.cpm, 0);
        EXPECT_EQ(h.extraInsertion, 0);
        // The reader stops right after the header: for offset 5, 5 + 22 + 28 = 55.
        EXPECT_EQ(r2.s.bitPos, c.offset + 22 + static_cast<int32_t>(header.size()));
    }
    // Ones followed only by zero padding: no one bit ever ends the zeros, so there is no start
    // code to find.
    Reader none(std::string(64, '1'), 0);
    PictureHeader h = Fresh();
    EXPECT_EQ(H263PICT_decPictureLayer(&h, &none.s, nullptr), -1);
}

TEST(H263PictureLayer, HeaderFieldsReadAsTheyStand) {
    // `afterTr` holds the bits after an all-zero temporal reference. Rows without PB-frames expect
    // trb 1 and dbquant 0.
    struct Case {
        const char* afterTr;
        int32_t result;
        int8_t format;
        int32_t extendedFormat, extraInsertion, spare, cpm, psbi, trb, dbquant;
    };
    // In the third row two insertion bytes, 10101011 and 00000001, each follow a 1 bit and a 0
    // ends the list; the expected spare is 1, the value of the second byte. In the PB-frames row
    // the last option bit is set, so 101 gives trb 5 and 11 gives dbquant 3.
    const Case cases[] = {
        {"10" "000" "111" "100", -1, 7, 4, 0, 0, 0, 0, 1, 0},                             // extended format 4
        {"10" "000" "111" "010" "1010" "001" "00111" "0", 0, 7, 2, 0, 0, 0, 0, 1, 0},     // extended, QCIF
        {"10" "000" "010" "1" "0000" "01000" "0" "1" "10101011" "1" "00000001" "0", 0, 2, 2, 1, 1, 0, 0, 1, 0},
        {"10" "000" "010" "1" "0000" "01000" "1" "10" "0", 0, 2, 2, 0, 0, 1, 2, 1, 0},  // CPM with PSBI
        {"10" "000" "010" "1" "0001" "01000" "0" "101" "11" "0", 0, 2, 2, 0, 0, 0, 0, 5, 3},  // PB-frames
        {"11" "000" "010" "1" "0000" "01000" "0" "0", -1, 2, 2, 0, 0, 0, 0, 1, 0},            // marker bits
    };
    for (const Case& c : cases) {
        Reader r(std::string(kPSC) + "00000000" + c.afterTr, 0);
        PictureHeader h = Fresh();
        EXPECT_EQ(H263PICT_decPictureLayer(&h, &r.s, nullptr), c.result) << c.afterTr;
        // For rows that must fail only the result counts; their other columns are not compared.
        if (c.result != 0) continue;
        EXPECT_EQ(h.sourceFormat, c.format);
        EXPECT_EQ(h.extendedSourceFormat, c.extendedFormat);
        EXPECT_EQ(h.extraInsertion, c.extraInsertion);
        EXPECT_EQ(h.spare, c.spare);
        EXPECT_EQ(h.cpm, c.cpm);
        EXPECT_EQ(h.psbi, c.psbi);
        EXPECT_EQ(h.trb, c.trb);
        EXPECT_EQ(h.dbquant, c.dbquant);
        // Only the extended QCIF row gets here: its option bits are 1010, its picture type 001 and
        // its quantizer 00111, or 7.
        if (c.format == 7) {
            EXPECT_EQ(h.extended, 1);
            EXPECT_EQ(h.unrestrictedMV, 1);
            EXPECT_EQ(h.advancedIntra, 0);
            EXPECT_EQ(h.deblocking, 1);
            EXPECT_EQ(h.modifiedQuant, 0);
            EXPECT_EQ(h.pictureType, 1);
            EXPECT_EQ(h.quant, 7);
        }
    }
}

TEST(H263PictureLayer, FfmpegsPicturesReadInTurn) {
    std::ifstream in(TestDataPath("/codecs/h26x/testsrc2_qcif_q10.h263"), std::ios::binary);
    Reader r(std::vector<uint8_t>{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    // A file that cannot be opened leaves only the padding word, so the test stops here.
    ASSERT_GT(r.bytes.size(), 1000u);
    const int8_t types[] = {kH263PictureIntra, kH263PictureInter, kH263PictureInter};
    // One reader serves all three pictures, so each pass must leave it exactly on the next start
    // code.
    for (int32_t n = 0; n < 3; ++n) {
        PictureHeader h = Fresh();
        ASSERT_EQ(H263PICT_decPictureLayer(&h, &r.s, nullptr), 0) << n;
        EXPECT_EQ(h.sourceFormat, kH263QCIF);
        EXPECT_EQ(h.pictureType, types[n]);
        EXPECT_EQ(h.quant, 10);
        EXPECT_EQ(h.temporalReference, n);
        // On to the next picture: its start code is byte aligned.
        const int32_t next = (r.s.bitPos + 7) / 8 * 8;
        StreamGiveBack(&r.s, 0);
        while (r.s.bitPos < next) StreamGetBits(&r.s, 1);
        // After the last picture there is no further header to look for.
        if (n < 2) {
            // Skip the picture's data to the next start code by its bytes.
            size_t at = static_cast<size_t>(next / 8);
            // Two zero bytes and then 100000 in the top six bits make up the 22-bit code; 0xFC
            // masks off the two bits that already belong to the temporal reference. The scan
            // begins past the current header, so it cannot match that picture's own code.
            while (at + 3 < r.bytes.size() && !(r.bytes[at] == 0 && r.bytes[at + 1] == 0 && (r.bytes[at + 2] & 0xFC) == 0x80))
                ++at;
            while (r.s.bitPos < static_cast<int32_t>(8 * at)) StreamGetBits(&r.s, 1);
        }
    }
}

TEST(H263PictureLayer, TheWriterClampsAndTheReaderAgrees) {
    struct Case {
        int8_t format, type, quant, written;
        uint8_t pb;
    };
    // Quantizers 0 and -5 are written as 1, and 40 as 31, the most that five bits hold. The format
    // 7 rows expect the value unchanged, even 0.
    const Case cases[] = {{kH263QCIF, 1, 0, 1, 0}, {kH263CIF, 0, -5, 1, 1}, {kH263SubQCIF, 1, 40, 31, 0},
                          {7, 2, 0, 0, 0},         {7, 1, 12, 12, 0}};
    for (const Case& c : cases) {
        // The non-zero fill keeps bytes the writer never touched from passing for written zeros.
        std::vector<uint8_t> out(64, 0xEE);
        Stream w{};
        for (int n = 0; n < 33; ++n) w.mask[n] = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
        StreamStartWriting(&w, out.data());
        PictureHeader h = Fresh();
        h.sourceFormat = c.format;
        h.extendedSourceFormat = kH263QCIF;
        h.pictureType = c.type;
        h.quant = c.quant;
        h.pbFrames = c.pb;
        h.trb = 6;
        h.dbquant = 2;
        h.temporalReference = 77;
        H263PICT_encPictureHeader(&h, &w);
        if (c.format != 7) {
            // The clamped value is also stored back into the caller's header.
            EXPECT_EQ(h.quant, c.written);
        }
        StreamWriterFlush(&w);
        // Takes one 32-bit word beyond `wordIndex`, so an index of 1 copies 8 bytes. The flush has
        // to come first.
        Reader r(std::vector<uint8_t>(out.begin(), out.begin() + 4 * w.wordIndex + 4));
        PictureHeader back = Fresh();
        ASSERT_EQ(H263PICT_decPictureLayer(&back, &r.s, nullptr), 0);
        EXPECT_EQ(back.temporalReference, 77);
        EXPECT_EQ(back.sourceFormat, c.format);
        EXPECT_EQ(back.pictureType, c.type);
        EXPECT_EQ(back.quant, c.written);
        EXPECT_EQ(back.pbFrames, c.pb);
        // trb and dbquant are set in every row but compared only where PB-frames are on.
        if (c.pb) {
            EXPECT_EQ(back.trb, 6);
            EXPECT_EQ(back.dbquant, 2);
        }
        EXPECT_EQ(back.extraInsertion, 0);
        EXPECT_EQ(back.cpm, 0);
    }
}

TEST(H263PictureLayer, TheArithmeticDecodersBitsSkipStuffingAndStopAtStartCodes) {
    {
        Reader r(std::string(14, '0') + "1" "1" "0101", 0);
        SacState sac{};
        // The fourteen zeros come through as data. The next call drops the 1 that follows them and
        // returns the bit after it, so it uses two bits and ends at 16.
        for (int i = 0; i < 14; ++i) EXPECT_EQ(SD_GrabStartCode(&r.s, &sac), 0);
        EXPECT_EQ(SD_GrabStartCode(&r.s, &sac), 1);  // the bit after the stuffing 1
        EXPECT_EQ(r.s.bitPos, 16);
        EXPECT_EQ(sac.zeroRun, 0);
    }
    {
        Reader r(std::string(kPSC) + "0101", 0);
        SacState sac{};
        // At a start code the calls return zeros without moving the stream, which leaves the code
        // for the picture layer to find.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(SD_GrabStartCode(&r.s, &sac), 0);
        EXPECT_EQ(r.s.bitPos, 0);  // nothing consumed before a start code
    }
    {
        // A uniform model of four symbols decodes two bits a symbol.
        const int32_t uniform[] = {4, 3, 2, 1, 0};
        // Read in pairs this is 3, 1, 2, 1. The alternating tail gives the decoder bits to read
        // ahead without a long run of zeros.
        std::string bits = "11011001";
        for (int i = 0; i < 24; ++i) bits += "10";
        Reader r(bits, 0);
        SacState sac{};
        SD_Reset(&r.s, &sac);
        const int32_t want[] = {3, 1, 2, 1};
        // The cumulative table falls from 4 to 0, so the highest pair is the first symbol: 11
        // decodes to 0 and 01 to 2.
        for (int32_t w : want) EXPECT_EQ(SD_Gobble(uniform, &r.s, &sac), 3 - w);
    }
}

}  // namespace
