// The DLS bank reader: the committed bank (tests/data/music/make_banks.py) read field by field against
// dlsdump's report of it and against what the script wrote; hostile banks refused whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/endian.h"
#include "host/music/bank_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

// Reads the file anew on each call, so a test may damage its bytes without affecting another.
std::vector<uint8_t> Bank() {
    return ReadBinaryFile(TestDataPath("/music/bank.dls"));
}

// The offset of the body of the first chunk tagged `tag`.
size_t Body(const std::vector<uint8_t>& b, const char* tag) {
    // Searches the raw bytes and doesn't walk the chunks, so the first match in file order wins.
    // The 8 skips the tag and its size. For a list type such as "lins" the tag follows the list's
    // size, which therefore lies at the result minus 12.
    auto it = std::search(b.begin(), b.end(), tag, tag + 4);
    EXPECT_NE(it, b.end()) << tag;
    return static_cast<size_t>(it - b.begin()) + 8;
}

// Packs four letters with the first one highest: "INAM" is 0x494E414D. The array of 5 makes any
// other length a compile error, and the uint8_t casts keep a negative char from spreading into the
// higher bits.
constexpr uint32_t Key(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}

// For banks that must load. The bank may still be null after a failure, so callers assert on it
// before using it.
VYBankRef Read(const std::vector<uint8_t>& bytes) {
    VYBankRef bank;
    EXPECT_EQ(VYReadDLSBank(bytes.data(), bytes.size(), &bank), kErrNone);
    return bank;
}

// dlsdump (gigtools) read the same file: its samples, instruments and regions.
TEST(DLSBankTest, MatchesDlsdump) {
    VYBankRef bank = Read(Bank());
    ASSERT_NE(bank, nullptr);
    std::ifstream report(TestDataPath("/music/bank.dls.dlsdump.txt"));
    ASSERT_TRUE(report.good());
    std::string line;
    // The report is matched by order, not by its printed numbers: pool counts waves, instrument
    // counts instruments, and region starts again at each instrument line.
    size_t pool = 0, instrument = 0, region = 0;
    // Each line is tried against the four patterns, and a sscanf pattern counts only when all its
    // fields were read. Other lines are skipped.
    while (std::getline(report, line)) {
        unsigned n, rate, channels, midiBank, program, keyLow, keyHigh, velLow, velHigh, layer;
        char name[64];
        if (line.rfind("File Name: ", 0) == 0) {
            EXPECT_EQ("\"" + bank->Info(Key("INAM")) + "\"", line.substr(11));
        } else if (std::sscanf(line.c_str(), "    Sample %u) <NO NAME>, %uHz, %u Channels", &n, &rate,
                               &channels) == 3) {
            // Each pool entry is one wave, or a left and right pair.
            ASSERT_LT(pool, bank->waves.size());
            const VYBankWave& w = bank->waves[pool];
            EXPECT_EQ(w.rate, rate);
            EXPECT_EQ(w.linkedWave >= 0 ? 2u : 1u, channels);
            // A stereo sample is one line in the report but two neighbouring waves in the bank, so
            // the count steps over both.
            pool += channels;
        } else if (std::sscanf(line.c_str(), "    Instrument %u) \"%63[^\"]\",  MIDIBank=%u, MIDIProgram=%u",
                               &n, name, &midiBank, &program) == 4) {
            ASSERT_LT(instrument, bank->instruments.size());
            const VYBankInstrument& ins = bank->instruments[instrument++];
            EXPECT_EQ(ins.Name(), name);
            // The bank number keeps its high part in bits 8 to 14 and its low part in bits 0 to 6,
            // while the report prints them joined: 0x100 becomes 128. The masks keep the other
            // bits out.
            EXPECT_EQ(((ins.bank >> 8) & 0x7F) * 128 + (ins.bank & 0x7F), midiBank);
            EXPECT_EQ(ins.program, program);
            region = 0;
        } else if (std::sscanf(
                       line.c_str(),
                       "        Region %u) Sample: %uHz, KeyRange=%u-%u, VelocityRange=%u-%u, Layer=%u", &n,
                       &rate, &keyLow, &keyHigh, &velLow, &velHigh, &layer) == 7) {
            // The counter has already moved past the instrument that these region lines belong to,
            // hence the minus 1.
            const VYBankInstrument& ins = bank->instruments[instrument - 1];
            ASSERT_LT(region, ins.regions.size());
            const VYBankRegion& r = ins.regions[region++];
            EXPECT_EQ(r.keyLow, keyLow);
            EXPECT_EQ(r.keyHigh, keyHigh);
            EXPECT_EQ(r.velocityLow, velLow);
            EXPECT_EQ(r.velocityHigh, velHigh);
            EXPECT_EQ(r.layer, layer);
            // The index is -1 for a region without a wave, so it must be checked before it is used
            // on the pool.
            ASSERT_GE(r.waveLink.tableIndex, 0);
            EXPECT_EQ(bank->waves[r.waveLink.tableIndex].rate, rate);
        }
    }
    // The loop only checks what the report lists. These totals catch waves or instruments the bank
    // has beyond it, and a report in which no line matched.
    EXPECT_EQ(pool, bank->waves.size());
    EXPECT_EQ(instrument, bank->instruments.size());
}

// What the script wrote and dlsdump does not show: loops, overrides, stereo pairs, 8-bit frames,
// articulations, key groups, the drum flag.
TEST(DLSBankTest, FieldsAsTheScriptWroteThem) {
    VYBankRef bank = Read(Bank());
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->instruments.size(), 6u);
    EXPECT_EQ(bank->Info(Key("ICOP")), "Public domain test bank");
    // The sine: its wave's loop, its instrument's connections (EG1 times as absolute timecents).
    const VYBankInstrument& sine = bank->instruments[0];
    ASSERT_EQ(sine.regions[0].sampleInfo.loops.size(), 1u);
    EXPECT_EQ(sine.regions[0].sampleInfo.loops[0].start, 0u);
    EXPECT_EQ(sine.regions[0].sampleInfo.loops[0].length, 32u);
    EXPECT_EQ(sine.regions[0].sampleInfo.unityNote, 69);
    ASSERT_EQ(sine.articulations.size(), 1u);
    EXPECT_FALSE(sine.articulations[0].level2);
    ASSERT_EQ(sine.articulations[0].connections.size(), 6u);
    const VYBankConnection& attack = sine.articulations[0].connections[0];
    EXPECT_EQ(attack.destination, 0x206);
    // Scales are 16.16 fixed point: an attack of 0.010 s is about -7972.6 absolute timecents,
    // times 65536.
    EXPECT_EQ(attack.scale, std::lround(1200 * std::log2(0.010) * 65536));
    EXPECT_EQ(sine.articulations[0].connections[5].source, 9);
    EXPECT_EQ(sine.articulations[0].connections[5].scale, 50 * 65536);
    // The pluck: 8-bit frames to 16 bits, its region's 'wsmp' over its wave's.
    const VYBankRegion& pluck = bank->instruments[2].regions[0];
    const VYBankWave& pw = bank->waves[pluck.waveLink.tableIndex];
    EXPECT_EQ(pw.frames, 400u);
    for (uint32_t f = 0; f < pw.frames; ++f) {
        // Works out the unsigned byte the script stored, with 128 as silence. At frame 5 the sine
        // is at its peak and the decay is 0.939, so 119 + 128 = 247, which must read as 119 * 256
        // = 30464.
        long byte = std::clamp(
            std::lround(std::exp(-static_cast<double>(f) / 80) * std::sin(2 * M_PI * f / 20) * 127) + 128, 0L,
            255L);
        // ASSERT stops at the first wrong frame, so a bad conversion doesn't print 400 failures.
        ASSERT_EQ(pw.samples[f], (byte - 128) * 256) << f;
    }
    EXPECT_EQ(pluck.sampleInfo.unityNote, 62);
    EXPECT_EQ(pluck.sampleInfo.fineTune, -5);
    EXPECT_EQ(pluck.sampleInfo.attenuation, -65536);
    EXPECT_TRUE(pluck.sampleInfo.loops.empty());
    // The two-channel wave: a left and a right wave linked as a pair.
    const auto& stereo = bank->instruments[3].regions;
    const VYBankWave& left = bank->waves[stereo[0].waveLink.tableIndex];
    const VYBankWave& right = bank->waves[stereo[1].waveLink.tableIndex];
    // The link must hold in both directions, each half naming the other's index in the pool.
    EXPECT_EQ(left.linkedWave, stereo[1].waveLink.tableIndex);
    EXPECT_EQ(right.linkedWave, stereo[0].waveLink.tableIndex);
    EXPECT_EQ(left.channel, 1);
    EXPECT_EQ(right.channel, 2);
    for (uint32_t f = 0; f < 50; ++f) {
        // Left is a sine and right a cosine at half amplitude, so swapped or interleaved channels
        // show at frame 0, where left is 0 and right is 16384.
        EXPECT_EQ(left.samples[f], std::lround(0.5 * std::sin(2 * M_PI * f / 50) * 32767));
        EXPECT_EQ(right.samples[f], std::lround(0.5 * std::cos(2 * M_PI * f / 50) * 32767));
    }
    // The sample storage goes on past the wave's 50 frames by kVYBankGuardFrames, and those extra
    // frames must be silent.
    for (uint32_t f = 50; f < 50 + kVYBankGuardFrames; ++f)
        EXPECT_EQ(right.samples[f], 0);
    // The Level 2 region and its filter connection.
    const VYBankInstrument& filtered = bank->instruments[4];
    ASSERT_EQ(filtered.articulations.size(), 1u);
    EXPECT_TRUE(filtered.articulations[0].level2);
    EXPECT_EQ(filtered.articulations[0].connections[0].destination, 0x500);
    // The kit: drums, a key group.
    EXPECT_TRUE(bank->instruments[5].IsDrum());
    EXPECT_EQ(bank->instruments[5].regions[1].keyGroup, 1);
}

// One way to damage a good bank. Each entry changes a single field in place, so a refusal can only
// come from that field.
struct Hostile {
    const char* name;
    void (*mend)(std::vector<uint8_t>&);
};

// The values are chosen against the committed bank: 7 instruments where it has six, 2 regions
// where the sine has one. Offsets count from a chunk's body; in 'fmt ' the format tag is at 0, the
// channels at 2, the rate at 4 and the bits per sample at 14.
const Hostile kHostile[] = {
    {"RIFF size past the file", [](std::vector<uint8_t>& b) { StoreLE32(&b[4], LoadLE32(&b[4]) + 2); }},
    {"list size past its parent",
     [](std::vector<uint8_t>& b) { StoreLE32(&b[Body(b, "lins") - 12], 0x7FFFFFF0); }},
    {"instrument count past the lists", [](std::vector<uint8_t>& b) { StoreLE32(&b[Body(b, "colh")], 7); }},
    {"region count past the regions", [](std::vector<uint8_t>& b) { StoreLE32(&b[Body(b, "insh")], 2); }},
    {"connection count past its chunk",
     [](std::vector<uint8_t>& b) { StoreLE32(&b[Body(b, "art1") + 4], 7); }},
    {"connection block size past its chunk",
     [](std::vector<uint8_t>& b) { StoreLE32(&b[Body(b, "art1")], 200); }},
    {"loop count past its chunk", [](std::vector<uint8_t>& b) { StoreLE32(&b[Body(b, "wsmp") + 16], 1); }},
    {"cue count past its chunk", [](std::vector<uint8_t>& b) { StoreLE32(&b[Body(b, "ptbl") + 4], 8); }},
    {"a cue past the pool", [](std::vector<uint8_t>& b) { StoreLE32(&b[Body(b, "ptbl") + 8], 100000); }},
    {"a cue inside a wave", [](std::vector<uint8_t>& b) { StoreLE32(&b[Body(b, "ptbl") + 8], 12); }},
    {"12-bit frames", [](std::vector<uint8_t>& b) { StoreLE16(&b[Body(b, "fmt ") + 14], 12); }},
    {"three channels", [](std::vector<uint8_t>& b) { StoreLE16(&b[Body(b, "fmt ") + 2], 3); }},
    {"rate 0", [](std::vector<uint8_t>& b) { StoreLE32(&b[Body(b, "fmt ") + 4], 0); }},
    {"not PCM", [](std::vector<uint8_t>& b) { StoreLE16(&b[Body(b, "fmt ")], 3); }},
};

TEST(DLSBankTest, HostileBanksLoadNothing) {
    for (const Hostile& h : kHostile) {
        std::vector<uint8_t> bytes = Bank();
        h.mend(bytes);
        VYBankRef bank;
        EXPECT_EQ(VYReadDLSBank(bytes.data(), bytes.size(), &bank), kErrBankMalformed) << h.name;
        // A refusal must also leave the reference null: no half-read bank reaches the caller.
        EXPECT_EQ(bank, nullptr) << h.name;
    }
    // Lists nested 9 deep (the RIFF form the first level); 8 deep read.
    for (int depth : {8, 9}) {
        std::vector<uint8_t> inner;
        // Builds from the inside out, each turn wrapping what exists in one more LIST. The RIFF
        // form is level 1, so depth 8 takes seven turns.
        for (int d = 1; d < depth; ++d) {
            std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 0, 0, 0, 0, 'x', 'x', 'x', 'x'};
            // The size covers the four-letter list type as well as the contents: 4 for the
            // innermost list, 16 for the one around it.
            StoreLE32(&list[4], static_cast<uint32_t>(inner.size() + 4));
            list.insert(list.end(), inner.begin(), inner.end());
            inner = list;
        }
        std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'D', 'L', 'S', ' '};
        // The least that makes a readable bank: a 'colh' of 0 instruments, a 'ptbl' with no cues
        // and an empty 'wvpl' list. With these in place, depth 9 can fail only for its nesting.
        const uint8_t tail[] = {'c', 'o', 'l', 'h', 4, 0, 0, 0, 0,   0,   0,   0,  'p', 't',
                                'b', 'l', 8,   0,   0, 0, 8, 0, 0,   0,   0,   0,  0,   0,
                                'L', 'I', 'S', 'T', 4, 0, 0, 0, 'w', 'v', 'p', 'l'};
        file.insert(file.end(), std::begin(tail), std::end(tail));
        file.insert(file.end(), inner.begin(), inner.end());
        // Set last, when the length is final. The size leaves out the 8 bytes of the tag and the
        // size itself.
        StoreLE32(&file[4], static_cast<uint32_t>(file.size() - 8));
        VYBankRef bank;
        EXPECT_EQ(VYReadDLSBank(file.data(), file.size(), &bank), depth == 8 ? kErrNone : kErrBankMalformed)
            << depth;
    }
}

TEST(DLSBankTest, TruncatedBanksLoadNothing) {
    std::vector<uint8_t> bytes = Bank();
    // Goes over the file twice in steps of 3 bytes. The first round leaves the RIFF size as it
    // was, so the cut shows at the header. The second corrects that size, so the cut must be found
    // further in.
    for (size_t n = 0; n < 2 * bytes.size(); n += 3) {
        size_t keep = n % bytes.size();
        // The first cut keeps 0 bytes, so an empty input must be refused as malformed too.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(keep));
        // With fewer than 12 bytes the RIFF header isn't whole, so its size is left alone.
        // Otherwise a cut to 100 bytes gets a size of 92.
        if (n >= bytes.size() && keep >= 12) StoreLE32(&cut[4], static_cast<uint32_t>(keep - 8));
        VYBankRef bank;
        VYStatus s = VYReadDLSBank(cut.data(), cut.size(), &bank);
        // Only a cut inside the last INFO texts may still read.
        if (s == kErrNone) {
            // A cut before the wave pool loses data the bank needs, so success there would mean a
            // partial bank was accepted.
            EXPECT_GT(keep, Body(bytes, "wvpl"));
        } else {
            EXPECT_EQ(s, kErrBankMalformed) << keep;
        }
    }
}

// A loop past its wave is dropped; a region linking to a wave the pool does not hold has no wave.
TEST(DLSBankTest, TolerableFaults) {
    std::vector<uint8_t> bytes = Bank();
    // Goes from the first wave's 'fmt ' body over its 16 bytes, the 8-byte header of the 'wsmp'
    // after it and that chunk's 20 fixed bytes. Searching for "wsmp" could find a region's chunk
    // instead.
    size_t sineLoop = Body(bytes, "fmt ") + 16 + 8 + 20;  // the sine's 'wsmp' loop record
    StoreLE32(&bytes[sineLoop + 12], 33);                 // length past the 32 frames
    // The cue index is the last field of 'wlnk', 8 bytes into its body.
    StoreLE32(&bytes[Body(bytes, "wlnk") + 8], 99);       // the sine's region: cue 99
    VYBankRef bank = Read(bytes);
    ASSERT_NE(bank, nullptr);
    // Both faults sit in the same bank, which must still load. Each costs only its own part: the
    // wave loses its loop and the region its wave, while the next instrument keeps its loop.
    EXPECT_FALSE(bank->waves[0].looped);
    EXPECT_EQ(bank->instruments[0].regions[0].waveLink.tableIndex, -1);
    EXPECT_TRUE(bank->instruments[1].regions[0].sampleInfo.loops.size() == 1u);
    // A region whose key range crosses plays no note: it is left out, its instrument kept.
    std::vector<uint8_t> crossed = Bank();
    // 'rgnh' begins with the low and high key as 16-bit words, so the range becomes 90 to 20.
    StoreLE16(&crossed[Body(crossed, "rgnh")], 90);
    StoreLE16(&crossed[Body(crossed, "rgnh") + 2], 20);
    VYBankRef without = Read(crossed);
    ASSERT_NE(without, nullptr);
    // The sine had this one region, so its list is now empty, yet the bank still counts six
    // instruments and the later ones keep their places.
    EXPECT_TRUE(without->instruments[0].regions.empty());
    EXPECT_EQ(without->instruments.size(), 6u);
}

}  // namespace
