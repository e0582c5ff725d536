// The probe's reading of sample descriptions and table counts from a 'minf' atom, on small
// hand-built atoms: well-formed ones, and hostile sizes and counts.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/movies/movie_probe.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every size, count and type code below goes through here, since atoms store their numbers with
// the high byte first.
Bytes be32(uint32_t v) {
    Bytes b(4);
    StoreBE32(b.data(), v);
    return b;
}
// Four characters read at run time (FourCC() needs a literal at compile time).
uint32_t code(const char (&s)[5]) {
    // The parameter accepts only arrays of five characters, so a code of another length doesn't
    // compile, and the load reads the four letters without the closing zero. "in24" gives
    // 0x696E3234.
    return LoadBE32(s);
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes atom(const char (&type)[5], const Bytes& payload) {
    // The size field counts its own 8 header bytes: a 12-byte 'vmhd' payload gives a size of 20.
    return cat({be32(static_cast<uint32_t>(payload.size() + 8)), be32(code(type)), payload});
}
// A table atom: version/flags, then the words given.
Bytes table(const char (&type)[5], std::initializer_list<uint32_t> words) {
    Bytes payload = be32(0);
    // The words go in exactly as given, and no count is worked out from them. This lets a test
    // write a count that its entries don't back up.
    for (uint32_t w : words) {
        Bytes b = be32(w);
        payload.insert(payload.end(), b.begin(), b.end());
    }
    return atom(type, payload);
}

// A sample description: size, format, 6 reserved bytes, data-reference index 1, then `data`.
Bytes description(const char (&format)[5], const Bytes& data) {
    Bytes d =
        cat({be32(static_cast<uint32_t>(16 + data.size())), be32(code(format)), Bytes(6, 0), {0, 1}, data});
    return d;
}
Bytes video(uint16_t width, uint16_t height) {
    Bytes d(70, 0);  // version .. quality, then width and height at 16..19 of the data
    // The 16 bytes that description() puts in front move these fields to bytes 32 and 34 of the
    // finished description.
    StoreBE16(d.data() + 16, width);
    StoreBE16(d.data() + 18, height);
    return d;
}
// Builds the version-0 fields, with the version left at zero. The rate is 16.16 fixed point, so
// callers pass 8000u << 16, and a rate above 65535 can't be stored in this form.
Bytes sound(uint16_t channels, uint16_t bits, uint32_t rate16_16) {
    Bytes d(20, 0);
    StoreBE16(d.data() + 8, channels);
    StoreBE16(d.data() + 10, bits);
    StoreBE32(d.data() + 16, rate16_16);
    return d;
}
Bytes soundV2(uint32_t channels, uint32_t bits, double rate) {
    Bytes d(56, 0);
    StoreBE16(d.data(), 2);
    // The rate is a 64-bit double here. Its bits are copied into an integer so that they can be
    // stored with the high byte first.
    uint64_t r;
    std::memcpy(&r, &rate, sizeof r);
    StoreBE64(d.data() + 24, r);
    StoreBE32(d.data() + 32, channels);
    StoreBE32(d.data() + 40, bits);
    return d;
}
// The count is a separate argument, not entries.size(), so that the hostile cases can claim more
// descriptions than they hold.
Bytes stsd(std::initializer_list<Bytes> entries, uint32_t count) {
    Bytes payload = cat({be32(0), be32(count)});
    for (const Bytes& e : entries)
        payload.insert(payload.end(), e.begin(), e.end());
    return atom("stsd", payload);
}
// Sound cases get the same 'vmhd' as video ones; the kind of media is told to the probe by its
// type argument.
Bytes minf(std::initializer_list<Bytes> stblChildren) {
    Bytes stbl;
    for (const Bytes& c : stblChildren)
        stbl.insert(stbl.end(), c.begin(), c.end());
    return atom("minf", cat({atom("vmhd", Bytes(12, 0)), atom("stbl", stbl)}));
}

VYStatus probe(const Bytes& m, OSType type, ProbeSampleTableView* view) {
    return VYProbeMediaInfo(m.data(), m.size(), type, view);
}

TEST(MovieProbe, ReadsDescriptionsAndCounts) {
    ProbeSampleTableView v;
    // The tables needn't agree with each other: 'stts' speaks of 30 samples and 'stsz' of 3, and
    // the sampleCount of 3 expected below is that of 'stsz'.
    Bytes m = minf({stsd({description("avc1", video(160, 120)), description("avc1", video(128, 96))}, 2),
                    table("stts", {1, 30, 512}), table("stss", {2, 1, 16}), table("stsz", {0, 3, 10, 20, 30}),
                    table("co64", {1, 0, 48}), table("ctts", {1, 3, 512})});
    ASSERT_EQ(probe(m, FourCC("vide"), &v), kErrNone);
    ASSERT_EQ(v.descriptions.size(), 2u);
    EXPECT_EQ(v.descriptions[0].format, FourCC("avc1"));
    // 16 bytes in front plus the 70 from video() make 86.
    EXPECT_EQ(v.descriptions[0].size, 86u);
    EXPECT_EQ(v.descriptions[0].dataRefIndex, 1);
    EXPECT_EQ(v.descriptions[1].width, 128);
    EXPECT_EQ(v.descriptions[1].height, 96);
    EXPECT_EQ(v.sampleCount, 3u);
    EXPECT_EQ(v.chunkCount, 1u);
    EXPECT_TRUE(v.chunkOffsets64);
    EXPECT_TRUE(v.hasSyncTable);
    EXPECT_EQ(v.syncSampleCount, 2u);
    EXPECT_TRUE(v.hasDisplayOffsets);

    // Sound, in the classic and the 64-bit-rate forms; constant-size samples; no sync table.
    m = minf(
        {stsd({description("twos", sound(2, 16, 8000u << 16)), description("lpcm", soundV2(6, 24, 96000.0))},
              2),
         table("stsz", {2, 4000}), table("stco", {1, 36})});
    // The view still holds the video results, with both the sync table and display offset flags
    // set. The checks for false below therefore also show that a probe clears what an earlier one
    // left.
    ASSERT_EQ(probe(m, FourCC("soun"), &v), kErrNone);
    ASSERT_EQ(v.descriptions.size(), 2u);
    EXPECT_EQ(v.descriptions[0].channels, 2u);
    EXPECT_EQ(v.descriptions[0].sampleSize, 16u);
    EXPECT_EQ(v.descriptions[0].sampleRate, 8000.0);
    EXPECT_EQ(v.descriptions[1].version, 2);
    EXPECT_EQ(v.descriptions[1].channels, 6u);
    EXPECT_EQ(v.descriptions[1].sampleSize, 24u);
    EXPECT_EQ(v.descriptions[1].sampleRate, 96000.0);
    // The first word of this 'stsz', 2, is a size shared by all samples, so the count of 4000
    // stands with no entries after it.
    EXPECT_EQ(v.sampleCount, 4000u);
    EXPECT_FALSE(v.hasSyncTable);
    EXPECT_EQ(v.syncSampleCount, 4000u) << "every sample is a sync sample";
    EXPECT_FALSE(v.hasDisplayOffsets);

    // A description too short to hold a picture size is listed without one.
    m = minf({stsd({description("jpeg", {})}, 1)});
    ASSERT_EQ(probe(m, FourCC("vide"), &v), kErrNone);
    EXPECT_EQ(v.descriptions.at(0).width, 0);
}

// An 'esds' atom: ES descriptor, decoder configuration of MPEG-4 audio, decoder-specific
// information holding the AudioSpecificConfig bytes given.
Bytes esds(const Bytes& audioSpecificConfig, uint8_t objectType = 0x40) {
    // Each descriptor is a tag, a one-byte length and its body, built from the inside out because
    // every length covers what it encloses. For a 2-byte configuration the bodies are 2, 17 and 22
    // bytes long and the whole atom is 36. A length must stay below 128, since the high bit of a
    // length byte means that another one follows.
    Bytes dsi = cat({{0x05, static_cast<uint8_t>(audioSpecificConfig.size())}, audioSpecificConfig});
    Bytes config = cat({{objectType, 0x15, 0, 0, 0}, be32(0), be32(0), dsi});
    Bytes es = cat({{0x00, 0x01, 0x00}, {0x04, static_cast<uint8_t>(config.size())}, config});
    return atom("esds", cat({be32(0), {0x03, static_cast<uint8_t>(es.size())}, es}));
}

// A sound description's version-0 fields say 16 bits and 2 channels; what the samples are
// comes from the format, the version-1 and -2 fields, and MPEG-4 sound's decoder configuration.
TEST(MovieProbe, SoundDescriptionsSayWhatTheirSamplesAre) {
    using Kind = ProbeSampleDescription::SampleKind;
    // Adds the four version-1 words after the version-0 fields: samples per packet, bytes per
    // packet, bytes per frame and bytes per sample. With two channels a frame is twice a packet,
    // so v1(3) has 3-byte packets, 6-byte frames and samples of 24 bits, while the old field still
    // says 16.
    auto v1 = [](uint32_t bytesPerPacket) {
        Bytes d = sound(2, 16, 8000u << 16);
        StoreBE16(d.data(), 1);
        return cat({d, be32(1), be32(bytesPerPacket), be32(2 * bytesPerPacket), be32(2)});
    };
    // Writes the format flags, which soundV2 leaves at zero. They decide between integers and
    // floats: the cases pass 0x0C for the first and 0x09 for the second.
    auto lpcm = [](uint32_t bits, uint32_t flags) {
        Bytes d = soundV2(2, bits, 8000.0);
        StoreBE32(d.data() + 44, flags);
        return d;
    };
    const Bytes aac = sound(2, 16, 8000u << 16);
    // The bits of 0x15 0x88 split into 00010 (object type 2), 1011 (frequency index 11) and 0001
    // (one channel). The cut-short case drops the 8-byte header and the last 4 bytes, which are
    // the whole innermost descriptor, so the enclosing lengths promise more than is left and the
    // stored 2 channels stand.
    const Bytes cut = esds({0x15, 0x88});
    // The expected numbers are chosen to differ from the stored 16 bits and 2 channels wherever
    // another source should win: A-law gives 8 bits, and a mono configuration gives 1 channel.
    // Object types 0x40 and 0x67 have their configuration read; with 0x6B the same bytes are
    // ignored and the count stays 2.
    struct Case {
        const char* what;
        Bytes description;
        uint32_t channels, sampleSize;
        Kind kind;
    } cases[] = {
        {"16-bit integers", description("twos", sound(2, 16, 8000u << 16)), 2, 16, Kind::kInteger},
        {"24-bit integers by format", description("in24", v1(3)), 2, 24, Kind::kInteger},
        {"32-bit integers by format", description("in32", v1(4)), 2, 32, Kind::kInteger},
        {"24 bits by the version-1 packet size", description("sowt", v1(3)), 2, 24, Kind::kInteger},
        {"32-bit floats", description("fl32", v1(4)), 2, 32, Kind::kFloat},
        {"64-bit floats", description("fl64", v1(8)), 2, 64, Kind::kFloat},
        {"A-law", description("alaw", sound(1, 16, 8000u << 16)), 1, 8, Kind::kALaw},
        {"mu-law", description("ulaw", sound(1, 16, 8000u << 16)), 1, 8, Kind::kMuLaw},
        {"version-2 integers", description("lpcm", lpcm(24, 0x0C)), 2, 24, Kind::kInteger},
        {"version-2 floats", description("lpcm", lpcm(32, 0x09)), 2, 32, Kind::kFloat},
        // AudioSpecificConfig: object type 2, frequency index 11 (8 kHz), configuration n.
        {"MPEG-4 mono", description("mp4a", cat({aac, esds({0x15, 0x88})})), 1, 16, Kind::kCompressed},
        {"MPEG-4 stereo", description("mp4a", cat({aac, esds({0x15, 0x90})})), 2, 16, Kind::kCompressed},
        {"MPEG-4 5.1", description("mp4a", cat({aac, esds({0x15, 0xB0})})), 6, 16, Kind::kCompressed},
        {"MPEG-4 configuration 7 is 8 channels", description("mp4a", cat({aac, esds({0x15, 0xB8})})), 8, 16,
         Kind::kCompressed},
        {"MPEG-4 configuration 0 leaves the stored count",
         description("mp4a", cat({aac, esds({0x15, 0x80})})), 2, 16, Kind::kCompressed},
        {"MPEG-4 escaped object type and explicit rate",
         description("mp4a", cat({aac, esds({0xF8, 0x1E, 0x00, 0x3E, 0x80, 0x20})})), 1, 16,
         Kind::kCompressed},
        {"MPEG-2 AAC", description("mp4a", cat({aac, esds({0x15, 0x88}, 0x67)})), 1, 16, Kind::kCompressed},
        {"another object type", description("mp4a", cat({aac, esds({0x15, 0x88}, 0x6B)})), 2, 16,
         Kind::kCompressed},
        {"inside 'wave'",
         description("mp4a", cat({aac, atom("wave", cat({atom("frma", be32(code("mp4a"))), cut}))})), 1, 16,
         Kind::kCompressed},
        {"decoder configuration cut short",
         description("mp4a", cat({aac, atom("esds", Bytes(cut.begin() + 8, cut.end() - 4))})), 2, 16,
         Kind::kCompressed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeSampleTableView v;
        // The 'stsd' is the only table here, so a probe must succeed without sample sizes, chunk
        // offsets or times.
        ASSERT_EQ(probe(minf({stsd({c.description}, 1)}), FourCC("soun"), &v), kErrNone);
        ASSERT_EQ(v.descriptions.size(), 1u);
        EXPECT_EQ(v.descriptions[0].channels, c.channels);
        EXPECT_EQ(v.descriptions[0].sampleSize, c.sampleSize);
        EXPECT_EQ(v.descriptions[0].sampleKind, c.kind);
    }
    // Every cut of a decoder configuration is read without reading past it.
    const Bytes whole = esds({0xF8, 0x1E, 0x00, 0x3E, 0x80, 0x20});
    // The full atom is 40 bytes, so n runs from 9, the header and one byte, to 39. Its
    // configuration starts with the escape 11111, then 000000 for object type 32, 1111 for an
    // explicit rate, 24 bits holding 8000, and 0001 for one channel, so the cuts also fall inside
    // fields that cross byte borders.
    for (size_t n = 9; n < whole.size(); ++n) {
        Bytes e(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        // The atom's own size is set to the cut length, so it still fits its parent and only the
        // descriptor lengths inside reach too far. These bytes are also the last in the buffer, so
        // a read past them would leave it.
        StoreBE32(e.data(), static_cast<uint32_t>(n));
        ProbeSampleTableView v;
        ASSERT_EQ(probe(minf({stsd({description("mp4a", cat({aac, e}))}, 1)}), FourCC("soun"), &v), kErrNone)
            << n;
    }
}

TEST(MovieProbe, HostileTablesAreRefused) {
    // One sound description goes into most cases, so that the table named by the case is the only
    // thing that can be refused.
    const Bytes good = description("avc1", video(16, 16));
    // The large counts are picked to wrap in 32-bit arithmetic: 0x40000000 sync samples of 4 bytes
    // come to exactly 2^32, which would be cut to 0 and seem to fit. The 64-bit offsets claim 2
    // entries, 16 bytes, but only 8 follow. Tables that overrun their atom give
    // kErrBadPublicMovieAtom, while a missing 'stsd' or 'stbl' gives kErrInvalidSampleTable.
    struct Case {
        const char* what;
        Bytes minf;
        VYStatus expected;
    } cases[] = {
        {"description count beyond the atom", minf({stsd({good}, 2)}), kErrBadPublicMovieAtom},
        {"description count near 2^32", minf({stsd({good}, 0xFFFFFFFF)}), kErrBadPublicMovieAtom},
        {"description smaller than its header",
         minf({atom("stsd", cat({be32(0), be32(1), be32(8), be32(FourCC("avc1")), Bytes(8, 0)}))}),
         kErrBadPublicMovieAtom},
        {"description past the atom",
         minf({atom("stsd", cat({be32(0), be32(1), be32(200), be32(FourCC("avc1")), Bytes(8, 0)}))}),
         kErrBadPublicMovieAtom},
        {"sample sizes beyond the atom", minf({stsd({good}, 1), table("stsz", {0, 3, 10, 20})}),
         kErrBadPublicMovieAtom},
        {"sample count near 2^32", minf({stsd({good}, 1), table("stsz", {0, 0xFFFFFFFF, 1})}),
         kErrBadPublicMovieAtom},
        {"constant sizes need no table", minf({stsd({good}, 1), table("stsz", {7, 0xFFFFFFFF})}), kErrNone},
        {"chunk offsets beyond the atom", minf({stsd({good}, 1), table("stco", {3, 1, 2})}),
         kErrBadPublicMovieAtom},
        {"64-bit offsets need 8 bytes each", minf({stsd({good}, 1), table("co64", {2, 1, 2})}),
         kErrBadPublicMovieAtom},
        {"sync samples beyond the atom", minf({stsd({good}, 1), table("stss", {0x40000000})}),
         kErrBadPublicMovieAtom},
        {"display offsets beyond the atom", minf({stsd({good}, 1), table("ctts", {2, 1, 1})}),
         kErrBadPublicMovieAtom},
        {"table header cut short", minf({stsd({good}, 1), atom("stsz", be32(0))}), kErrBadPublicMovieAtom},
        {"no sample descriptions", minf({table("stsz", {0, 0})}), kErrInvalidSampleTable},
        {"no sample table", atom("minf", atom("vmhd", Bytes(12, 0))), kErrInvalidSampleTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeSampleTableView v;
        // EXPECT lets the remaining cases run after one fails, and the trace above names the case
        // that did.
        EXPECT_EQ(probe(c.minf, FourCC("vide"), &v), c.expected);
    }
}

}  // namespace
