/*
 * Checks the bit reader and writer against each other and against two independent references. A
 * slow model that picks single bits out of a buffer predicts the result, position and state of
 * every reader operation in a random sequence, and fixed Exp-Golomb codes pin down the exact bits.
 * Random writes are read back with the same operations, and full buffers test the writer's limit.
 * Last, the reader parses H.264 parameter sets out of real movies, and the outcome is compared
 * with a stored ffprobe report.
 */
#include "codecs/common/bitstream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movie_file.h"
#include "host/movies/movies.h"
#include "tests/support/json_lite.h"

namespace {

// ---- A plain model of the bits of a buffer ------------------------------------------

uint32_t ModelBits(const std::vector<uint8_t>& d, uint64_t pos, int n) {
    // Collects n bits, most significant first, for n from 0 to 32. Bits past the end count as 0,
    // which is also what the reader must deliver there.
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos) {
        // Bit 0 is the top bit of byte 0: position 10 is in byte 1 and is shifted down by 5.
        const int bit = pos < d.size() * 8 ? (d[pos / 8] >> (7 - pos % 8)) & 1 : 0;
        v = (v << 1) | static_cast<uint32_t>(bit);
    }
    return v;
}

// ue(v) at pos: the value and the bits it takes, or false for 32 leading zeros or more.
bool ModelUE(const std::vector<uint8_t>& d, uint64_t pos, uint32_t* value, int* length) {
    // Counts the leading zeros, then adds the information bits after the one. For 00101 there are
    // 2 zeros and the information bits 01, so the value is 4 - 1 + 1 = 4 and the length 5.
    int zeros = 0;
    // Past the end the model reads zeros, so a code cut off within its leading zeros runs up to 32
    // and is reported as invalid.
    while (zeros < 32 && ModelBits(d, pos + zeros, 1) == 0)
        ++zeros;
    if (zeros == 32) return false;
    *value = static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + ModelBits(d, pos + zeros + 1, zeros));
    *length = 2 * zeros + 1;
    return true;
}

// Random data in which about a third of the bytes are zero, so long runs of zero bits (and
// long Exp-Golomb codes) occur.
std::vector<uint8_t> SparseBytes(std::mt19937& rng, size_t size) {
    std::vector<uint8_t> d(size);
    for (auto& b : d)
        b = (rng() % 3) ? static_cast<uint8_t>(rng()) : 0;
    return d;
}

// Every operation of the reader against the model, on buffers of every small size (the
// refills' tail) and a few large ones, with reads, peeks, skips and seeks that run past
// the end. The buffers are exactly their size, so the sanitizer build catches any read
// beyond them.
TEST(BitReader, ReadsWhatTheBitModelSaysAtEveryPositionAndNeverPastTheBuffer) {
    // A fixed seed gives the same operations in every run, so a failure can be repeated from its
    // trace.
    std::mt19937 rng(7);
    std::vector<size_t> sizes;
    for (size_t s = 0; s <= 24; ++s)
        sizes.push_back(s);
    for (size_t s : {63, 64, 65, 1000})
        sizes.push_back(s);
    for (size_t size : sizes) {
        for (int round = 0; round < 20; ++round) {
            const std::vector<uint8_t> data = SparseBytes(rng, size);
            const uint64_t bits = size * 8;
            BitReader r(data.data(), data.size());
            // The expected position, which may run past the end of the buffer; the reader keeps
            // counting there too.
            uint64_t pos = 0;
            // Set by an invalid code and never cleared within a round, as the reader's own failure
            // is expected to last even after a seek.
            bool failed = false;
            for (int op = 0; op < 200; ++op) {
                const int kind = static_cast<int>(rng() % 8);
                const int n = static_cast<int>(rng() % 33);
                SCOPED_TRACE("size " + std::to_string(size) + " op " + std::to_string(op) + " kind " +
                             std::to_string(kind) + " n " + std::to_string(n) + " at " + std::to_string(pos));
                switch (kind) {
                    case 0:
                    case 1:
                        ASSERT_EQ(r.Read(n), ModelBits(data, pos, n));
                        pos += n;
                        break;
                    case 2:
                        ASSERT_EQ(r.Peek(n), ModelBits(data, pos, n));
                        break;
                    case 3:
                        ASSERT_EQ(r.ReadBit(), ModelBits(data, pos, 1) == 1);
                        pos += 1;
                        break;
                    case 4: {
                        // Half of the skips are short, up to 79 bits, and half may reach any place
                        // up to 39 bits beyond the end. Both count from the current position.
                        const uint64_t skip = (rng() & 1) ? rng() % 80 : rng() % (bits + 40);
                        r.Skip(skip);
                        pos += skip;
                        break;
                    }
                    case 5: {
                        // May go backwards as well as up to 19 bits past the end.
                        const uint64_t to = rng() % (bits + 20);
                        r.SeekBits(to);
                        pos = to;
                        break;
                    }
                    case 6:
                        r.AlignToByte();
                        // Rounds up to a whole byte: 9 becomes 16, while 16 stays.
                        pos = (pos + 7) / 8 * 8;
                        break;
                    case 7: {
                        uint32_t value = 0;
                        int length = 0;
                        if (ModelUE(data, pos, &value, &length)) {
                            ASSERT_EQ(r.ReadUE(), value);
                            pos += length;
                        } else {
                            // UINT32_MAX cannot be mistaken for a value, since the longest valid
                            // code ends at 0xFFFFFFFE.
                            ASSERT_EQ(r.ReadUE(), UINT32_MAX);
                            failed = true;
                            pos = r.Position();  // where the reader gave up is its own affair
                        }
                        break;
                    }
                }
                ASSERT_EQ(r.Position(), pos);
                ASSERT_EQ(r.BitsLeft(), pos < bits ? bits - pos : 0);
                ASSERT_EQ(r.ByteAligned(), pos % 8 == 0);
                // There are two ways not to be Ok. Running past the end depends on the position
                // and goes away after a seek back into the buffer; an invalid code stays.
                ASSERT_EQ(r.Ok(), !failed && pos <= bits);
            }
        }
    }
}

// Codes from the Exp-Golomb tables of the video standards.
TEST(BitReader, ExpGolombCodes) {
    struct Case {
        std::string bits;
        uint32_t ue;
        int32_t se;
    };
    const std::string z15(15, '0'), z16(16, '0'), z31(31, '0');
    // The signed value follows from the unsigned one: an odd k gives (k + 1) / 2 and an even k
    // gives -(k / 2), so 7 becomes 4 and 254 becomes -127.
    const Case cases[] = {
        {"1", 0, 0},
        {"010", 1, 1},
        {"011", 2, -1},
        {"00100", 3, 2},
        {"00101", 4, -2},
        {"00111", 6, -3},
        {"0001000", 7, 4},
        {"000000011111111", 254, -127},
        // the longest code of the reader's fast path, and the shortest after it
        {z15 + "1" + std::string(15, '1'), 65534, -32767},
        {z16 + "1" + z16, 65535, 32768},
        // the largest values: 31 zeros, a one and 31 information bits
        {z31 + "1" + std::string(31, '1'), 0xFFFFFFFE, -0x7FFFFFFF},
        {z31 + "1" + std::string(30, '1') + "0", 0xFFFFFFFD, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        std::string text = c.bits;
        // Fills up the last byte with zeros, as the writer's Finish does: 3 bits get 5 more, and 8
        // bits get none.
        text.append((8 - text.size() % 8) % 8, '0');
        std::vector<uint8_t> bytes(text.size() / 8);
        for (size_t i = 0; i < text.size(); ++i)
            bytes[i / 8] |= (text[i] == '1') << (7 - i % 8);
        BitReader ue(bytes.data(), bytes.size());
        EXPECT_EQ(ue.ReadUE(), c.ue) << c.bits;
        EXPECT_EQ(ue.Position(), c.bits.size()) << c.bits;
        BitReader se(bytes.data(), bytes.size());
        EXPECT_EQ(se.ReadSE(), c.se) << c.bits;
        EXPECT_TRUE(ue.Ok() && se.Ok()) << c.bits;

        // The writer makes the same bits.
        std::vector<uint8_t> out(bytes.size() + 1, 0xEE);
        BitWriter w(out.data(), out.size());
        w.PutUE(c.ue);
        EXPECT_EQ(w.BitCount(), c.bits.size());
        // Starts again at the front of the same buffer, so the bytes compared below are those of
        // PutSE.
        BitWriter s(out.data(), out.size());
        s.PutSE(c.se);
        EXPECT_EQ(s.BitCount(), c.bits.size());
        EXPECT_EQ(s.Finish(), bytes.size());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + bytes.size()), bytes) << c.bits;
    }

    // 32 leading zeros: no 32-bit value; the reader fails, as does the writer beyond the range.
    const uint8_t zeros[6] = {0, 0, 0, 0, 0x80, 0};
    BitReader r(zeros, sizeof zeros);
    EXPECT_EQ(r.ReadUE(), UINT32_MAX);
    EXPECT_FALSE(r.Ok());
    BitReader s(zeros, sizeof zeros);
    // On failure the signed read gives 0, not a value converted from UINT32_MAX, so the caller
    // must look at Ok to tell it from a real 0.
    EXPECT_EQ(s.ReadSE(), 0);
    EXPECT_FALSE(s.Ok());
    uint8_t out[16];
    BitWriter w(out, sizeof out);
    // The code would have to hold 2^32, which takes 32 leading zeros, one more than the reader
    // accepts.
    w.PutUE(0xFFFFFFFF);
    EXPECT_FALSE(w.Ok());
    BitWriter v(out, sizeof out);
    // Would map to the unsigned value 2^32, which does not fit in 32 bits. INT32_MIN + 1 is the
    // lowest value that can be written.
    v.PutSE(INT32_MIN);
    EXPECT_FALSE(v.Ok());
    // A refused value leaves no partial code behind.
    EXPECT_EQ(v.BitCount(), 0u);
}

// Whatever is written reads back, bit for bit, in the same operations.
TEST(BitWriter, RandomWritesReadBackAndFinishPadsWithZeros) {
    std::mt19937 rng(3);
    for (int round = 0; round < 200; ++round) {
        struct Op {
            int kind;
            uint32_t value;
            int n;
        };
        std::vector<Op> ops;
        uint64_t bits = 0;
        const int count = 1 + static_cast<int>(rng() % 60);
        for (int i = 0; i < count; ++i) {
            Op op{static_cast<int>(rng() % 4), static_cast<uint32_t>(rng()), static_cast<int>(rng() % 33)};
            // The shift spreads the values over all code lengths; unshifted random words would
            // nearly all give the longest codes.
            if (op.kind == 1) op.value >>= rng() % 32;  // ue values of every length
            // The shift is done on the signed type and keeps the sign, so short negative codes
            // occur as well.
            if (op.kind == 2)
                op.value = static_cast<uint32_t>(static_cast<int32_t>(op.value) >> (rng() % 31));
            // This and the next line replace the two values that have no code, since one of them
            // would put the writer into its failed state.
            if (op.kind == 2 && op.value == 0x80000000u) op.value = 0;
            if (op.kind == 1 && op.value == UINT32_MAX) op.value = 0;
            ops.push_back(op);
        }
        std::vector<uint8_t> buffer(400, 0xEE);
        BitWriter w(buffer.data(), buffer.size());
        for (const Op& op : ops) {
            switch (op.kind) {
                case 0:
                    w.Put(op.value, op.n);
                    break;
                case 1:
                    w.PutUE(op.value);
                    break;
                case 2:
                    w.PutSE(static_cast<int32_t>(op.value));
                    break;
                case 3:
                    w.AlignZero();
                    break;
            }
        }
        // Read before Finish, because afterwards the count includes the padding of the last byte.
        bits = w.BitCount();
        const size_t bytes = w.Finish();
        ASSERT_TRUE(w.Ok());
        // Rounded up to whole bytes: 13 bits take 2.
        ASSERT_EQ(bytes, (bits + 7) / 8);
        EXPECT_EQ(buffer[bytes], 0xEE) << "wrote past the bits it was given";

        BitReader r(buffer.data(), bytes);
        for (const Op& op : ops) {
            switch (op.kind) {
                case 0: {
                    // Put uses the low n bits and ignores the rest. 32 is handled separately
                    // because shifting a 32-bit value by 32 is undefined.
                    const uint32_t mask = op.n == 32 ? 0xFFFFFFFF : (1u << op.n) - 1;
                    ASSERT_EQ(r.Read(op.n), op.value & mask);
                    break;
                }
                case 1:
                    ASSERT_EQ(r.ReadUE(), op.value);
                    break;
                case 2:
                    ASSERT_EQ(r.ReadSE(), static_cast<int32_t>(op.value));
                    break;
                case 3:
                    // Reads the 0 to 7 bits up to the next byte boundary with Read, so that their
                    // being zero is checked, which AlignToByte would not show.
                    ASSERT_EQ(r.Read(static_cast<int>((8 - r.Position() % 8) % 8)), 0u);
                    break;
            }
        }
        EXPECT_EQ(r.Position(), bits);
        EXPECT_EQ(r.Read(static_cast<int>(bytes * 8 - bits)), 0u) << "padding is zero bits";
        EXPECT_TRUE(r.Ok());
    }
}

// The buffer is larger than the capacity told to the writer, and the bytes behind it must keep
// their pattern.
TEST(BitWriter, StopsAtItsCapacity) {
    uint8_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    BitWriter w(buffer, 5);
    // The ten bits 1010101010 join up into a run of 0xAA bytes. The first four writes fill the 40
    // bits exactly, and the others have to be dropped.
    for (int i = 0; i < 10; ++i)
        w.Put(0x2AA, 10);  // 100 bits into 40
    EXPECT_EQ(w.Finish(), 5u);
    EXPECT_FALSE(w.Ok());
    // The count goes on past the capacity, 100 bits plus 4 of padding, while Finish returns the 5
    // bytes really there.
    EXPECT_EQ(w.BitCount(), 104u);  // with the padding of the last byte
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[4], 0xAA);
    for (int i = 5; i < 8; ++i)
        EXPECT_EQ(buffer[i], 0xEE) << "byte " << i;

    // Filling the capacity to the last bit is not an overflow: 32 + 8 = 40 bits leave the writer
    // Ok.
    BitWriter fits(buffer, 5);
    fits.Put(0x12345678, 32);
    fits.Put(0x9A, 8);
    EXPECT_EQ(fits.Finish(), 5u);
    EXPECT_TRUE(fits.Ok());
    EXPECT_EQ(buffer[0], 0x12);
    EXPECT_EQ(buffer[4], 0x9A);
}

// ---- Outside truth: the sequence parameter sets ffmpeg's H.264 encoder wrote ----------

// The NAL unit's payload with the emulation-prevention bytes (00 00 03) taken out.
std::vector<uint8_t> Unescape(const uint8_t* p, size_t n) {
    // Drops a 3 that follows two or more zero bytes, so 00 00 03 01 becomes 00 00 01.
    std::vector<uint8_t> out;
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        if (zeros >= 2 && p[i] == 3) {
            // The count starts again after a dropped byte, so the zeros before it do not make a
            // later 3 look like another one to drop.
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

struct SpsFacts {
    int profile = 0, level = 0, width = 0, height = 0;
    bool ok = false;
};

// The values are not kept, but they have to be worked out to know how many codes the list takes.
// Once next becomes 0, for instance with a first delta of -8, the remaining entries have no bits
// in the stream.
void SkipScalingList(BitReader& r, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) next = (last + r.ReadSE() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

// The fields of seq_parameter_set_rbsp up to the frame size.
SpsFacts ReadSps(const std::vector<uint8_t>& rbsp) {
    // Reads the fields in stream order, as each code's place depends on the length of those before
    // it; unwanted fields are still read or skipped for that reason.
    SpsFacts f;
    BitReader r(rbsp.data(), rbsp.size());
    f.profile = static_cast<int>(r.Read(8));
    r.Skip(8);  // constraint flags
    f.level = static_cast<int>(r.Read(8));
    r.ReadUE();  // seq_parameter_set_id
    // The value 1, meaning 4:2:0, holds for the profiles that do not carry this field.
    int chroma = 1;
    if (f.profile == 100 || f.profile == 110 || f.profile == 122 || f.profile == 244 || f.profile == 44 ||
        f.profile == 83 || f.profile == 86 || f.profile == 118 || f.profile == 128) {
        chroma = static_cast<int>(r.ReadUE());
        if (chroma == 3) r.Skip(1);  // separate_colour_plane_flag
        r.ReadUE();                  // bit depths
        r.ReadUE();
        r.Skip(1);
        if (r.ReadBit()) {
            for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i) {
                // The first six lists have 16 entries and the others 64.
                if (r.ReadBit()) SkipScalingList(r, i < 6 ? 16 : 64);
            }
        }
    }
    r.ReadUE();  // log2_max_frame_num_minus4
    const uint32_t pocType = r.ReadUE();
    if (pocType == 0) {
        r.ReadUE();
    } else if (pocType == 1) {
        r.Skip(1);
        r.ReadSE();
        r.ReadSE();
        const uint32_t cycle = r.ReadUE();
        // Checking Ok bounds the loop: a failed ReadUE gives UINT32_MAX as the count.
        for (uint32_t i = 0; i < cycle && r.Ok(); ++i)
            r.ReadSE();
    }
    r.ReadUE();  // max_num_ref_frames
    r.Skip(1);
    // Both are stored less one. Width counts macroblocks of 16 pixels; height counts units that
    // are twice as tall when the picture may be coded as fields.
    const uint32_t widthMbs = r.ReadUE() + 1, heightUnits = r.ReadUE() + 1;
    const bool frameMbsOnly = r.ReadBit();
    if (!frameMbsOnly) r.Skip(1);
    r.Skip(1);  // direct_8x8_inference_flag
    // Stays zero when the stream has no cropping, so the size below is then the uncropped one.
    uint32_t crop[4] = {};
    if (r.ReadBit()) {
        for (uint32_t& c : crop)
            c = r.ReadUE();
    }
    const int cropX = chroma == 0 || chroma == 3 ? 1 : 2;
    // Crop offsets count chroma rows, doubled for field coding. A 1080-line frame in 4:2:0 has 68
    // units of 16, or 1088 lines, and a bottom crop of 4, which takes off 4 * 2 = 8.
    const int cropY = (chroma == 1 ? 2 : 1) * (frameMbsOnly ? 1 : 2);
    f.width = static_cast<int>(widthMbs * 16 - cropX * (crop[0] + crop[1]));
    f.height = static_cast<int>(heightUnits * 16 * (frameMbsOnly ? 1 : 2) - cropY * (crop[2] + crop[3]));
    // Looked at once at the end. Reads past the end yield zeros, so a truncated set can run
    // through all the steps above with meaningless numbers.
    f.ok = r.Ok();
    return f;
}

// The first 'avcC' of the first video track's first sample description.
std::vector<uint8_t> FirstSps(const std::string& path) {
    // Every way of failing, from opening the movie to a missing or malformed extension, gives an
    // empty vector, which the test then rejects.
    Movie movie = nullptr;
    if (VYNewMovieFromPath(&movie, path.c_str(), 0) != kErrNone) return {};
    std::vector<uint8_t> sps;
    Track track = GetMovieIndTrackType(movie, 1, FourCC("vide"));
    Handle desc = NewHandle(0);
    if (track && desc) {
        GetMediaSampleDescription(GetTrackMedia(track), 1, desc);
        // Taken after the description has been filled in, since resizing a handle can move its
        // block.
        const auto* p = reinterpret_cast<const uint8_t*>(*desc);
        const size_t size = static_cast<size_t>(GetHandleSize(desc));
        for (size_t at = 86; at + 8 <= size;) {  // the extensions after the image description
            const uint32_t len = LoadBE32(p + at);
            // A length below 8 cannot hold its own header, and 0 would keep the loop in place; one
            // larger than the rest would lead past the handle.
            if (len < 8 || len > size - at) break;
            // Requires the 8-byte header and the 8 bytes up to and including the first set's
            // length, so the reads below stay inside the extension.
            if (LoadBE32(p + at + 4) == FourCC("avcC") && len >= 8 + 8) {
                // version, profile, compatibility, level, length size, SPS count, then
                // each SPS as a 16-bit length and the NAL unit
                const uint8_t* c = p + at + 8;
                const size_t n = LoadBE16(c + 6);
                // The length counts the NAL header, so it must be at least 1 and the unit must end
                // within the extension.
                if ((c[5] & 0x1F) >= 1 && n >= 1 && 8 + n <= len - 8)
                    sps = Unescape(c + 8 + 1, n - 1);  // after the one-byte NAL header
                break;
            }
            at += len;
        }
    }
    DisposeHandle(desc);
    DisposeMovie(movie);
    return sps;
}

// video_streams.json: ffprobe's profile, level and size of each movie's video stream
// (tests/data/codecs/common/make_video_streams.sh).
TEST(BitReader, ReadsTheSequenceParameterSetsFfmpegWroteAsFfprobeReportsThem) {
    ASSERT_EQ(kErrNone, VistrelInitialize());
    const std::string movies = VISTREL_TEST_DATA "/movies/";
    const JsonValue report = ReadJsonFile(VISTREL_TEST_DATA "/codecs/common/video_streams.json");
    const struct {
        const char* profileName;
        int profile;
    } kProfiles[] = {{"High", 100}, {"High 4:4:4 Predictive", 244}, {"Main", 77}, {"Baseline", 66}};
    // Without a fixed number an empty report would let the loop pass without checking a movie.
    ASSERT_EQ(report.size(), 5u);
    for (const auto& [name, video] : report.members) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> sps = FirstSps(movies + name);
        ASSERT_FALSE(sps.empty());
        const SpsFacts f = ReadSps(sps);
        ASSERT_TRUE(f.ok);
        // A profile name missing from the table leaves -1, which no 8-bit profile can equal, so
        // the comparison fails instead of being passed over.
        int profile = -1;
        for (const auto& p : kProfiles) {
            if (video["profile"].asString() == p.profileName) profile = p.profile;
        }
        EXPECT_EQ(f.profile, profile) << video["profile"].asString();
        EXPECT_EQ(f.level, video["level"].asInt());
        EXPECT_EQ(f.width, video["width"].asInt());
        EXPECT_EQ(f.height, video["height"].asInt());
    }
}

}  // namespace
