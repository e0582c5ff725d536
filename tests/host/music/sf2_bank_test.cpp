// The SF2 bank reader: the committed bank (tests/data/music/make_banks.py) read field by field against
// sf2dump's report of it and against what the script wrote; hostile banks refused whole; banks shared
// per file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/core/endian.h"
#include "host/music/bank_model.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

// Each call reads the file afresh, so a caller may patch its copy without changing what the next
// caller sees.
std::vector<uint8_t> Bank() {
    return ReadBinaryFile(TestDataPath("/music/bank.sf2"));
}

// The offset of a chunk's body, found by its (unique) tag.
size_t Body(const std::vector<uint8_t>& b, const char* tag) {
    // Compares four bytes at every offset and takes the first match, without walking the chunk
    // structure, so a tag works here as long as the same four bytes do not turn up earlier in the
    // file.
    auto it = std::search(b.begin(), b.end(), tag, tag + 4);
    EXPECT_NE(it, b.end()) << tag;
    // Skips the tag and the 32-bit size after it. For a plain chunk the size is then at Body - 4
    // and the tag at Body - 8. A list's type, such as 'sdta', comes after the list's own size, so
    // there Body - 8 is the type and Body - 12 the list's size.
    return static_cast<size_t>(it - b.begin()) + 8;
}

// Packs the tag with its first character in the top byte: "INAM" gives 0x494E414D. The array
// reference of five accepts just four-character literals, and the uint8_t casts keep a character
// above 0x7F from spreading its sign over the other bytes.
constexpr uint32_t Key(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint8_t(s[3]);
}

// Seconds as a base-2 logarithm in steps of 1/1200 octave: 1 s is 0, 0.010 s is -7973, 0.200 s is
// -2786. Times under a second are negative, which is why the tests cast a generator's amount to
// int16_t before comparing.
int16_t Timecents(double seconds) {
    return static_cast<int16_t>(std::lround(1200 * std::log2(seconds)));
}

// Looks in the one list it is given and does not fall back to a global zone, so a test can tell
// into which list the reader put a generator. With duplicates the first one counts.
const VYSF2Generator* Gen(const VYSF2ZoneLists& z, uint16_t oper) {
    for (const auto& g : z.generators)
        if (g.oper == oper) return &g;
    // The list does not set this generator. That differs from a generator set to 0, for which a
    // pointer comes back.
    return nullptr;
}

// Ties the committed banks to the script: a change to either without the other fails here. The
// comparisons go through EXPECT_TRUE so that a mismatch does not print the vectors.
TEST(SF2BankTest, ScriptRemakesTheBanksByteForByte) {
    ScopedTempDir dir;
    std::string cmd = "python3 " + TestDataPath("/music/make_banks.py") + " " + dir.path();
    // A failing script would leave nothing to compare, so the test stops here.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_TRUE(ReadBinaryFile(dir.Join("bank.sf2")) == Bank());
    EXPECT_TRUE(ReadBinaryFile(dir.Join("bank.dls")) == ReadBinaryFile(TestDataPath("/music/bank.dls")));
}

// sf2dump (gigtools) read the same file: its samples, presets and INFO texts.
// The samples, presets and INFO texts of `bank` against sf2dump's report of its file.
void CompareWithSf2dump(const std::string& reportPath, const VYBankRef& bank) {
    // Walks the report line by line and pairs its samples and presets with the model's by order
    // alone, so the reader must keep the file's order. The function returns void because the
    // ASSERT macros need that; a failed one leaves this function, not the calling test.
    std::ifstream report(reportPath);
    ASSERT_TRUE(report.good());
    std::string line, section;
    size_t wave = 0, preset = 0;
    while (std::getline(report, line)) {
        // Headings begin in the first column. The first word becomes the section, and
        // "Instruments" is tracked too, so that its entries are not taken for samples or presets.
        if (line.rfind("Samples", 0) == 0 || line.rfind("Instruments", 0) == 0 ||
            line.rfind("Presets", 0) == 0) {
            section = line.substr(0, line.find(' '));
            continue;
        }
        if (line.rfind("\tBank Name: ", 0) == 0) {
            EXPECT_EQ(bank->Info(Key("INAM")), line.substr(12));
        }
        if (line.rfind("\tCopyright: ", 0) == 0) {
            EXPECT_EQ(bank->Info(Key("ICOP")), line.substr(12));
        }
        if (line.rfind("\tComments: ", 0) == 0) {
            EXPECT_EQ(bank->Info(Key("ICMT")), line.substr(11));
        }
        // One tab starts a sample's entry, two tabs continue it. The size check comes first so
        // that line[1] exists.
        if (section == "Samples" && line.size() > 1 && line[0] == '\t' && line[1] != '\t') {
            // Stops before the index runs past the model when the report lists more samples than
            // were read. The counts after the loop catch the opposite case.
            ASSERT_LT(wave, bank->waves.size());
            const VYBankWave& w = bank->waves[wave++];
            size_t paren = line.find(" (Depth: ");  // names may hold " ("
            EXPECT_EQ(w.name, line.substr(1, paren - 1));
            unsigned rate, pitch, start, end, loopStart, loopEnd, link;
            int correction;
            // The depth is matched but not stored (%*u), and sscanf does not count it, hence 3
            // fields.
            ASSERT_EQ(std::sscanf(line.c_str() + paren,
                                   " (Depth: %*u, SampleRate: %u, Pitch: %u, Pitch Correction: %d", &rate,
                                  &pitch, &correction),
                      3);
            // A sample takes three lines of the report. The second and third are read here, so the
            // outer loop goes on with the next entry.
            std::getline(report, line);
            ASSERT_EQ(std::sscanf(line.c_str(), "\t\tStart: %u, End: %u, Start Loop: %u, End Loop: %u",
                                  &start, &end, &loopStart, &loopEnd),
                      4);
            std::getline(report, line);
            ASSERT_NE(line.find("Sample Link: "), std::string::npos);
            // std::stoul stops at the first character that is not a digit, so text after the
            // number does no harm.
            link = static_cast<unsigned>(std::stoul(line.substr(line.find("Sample Link: ") + 13)));
            EXPECT_EQ(w.rate, rate);
            EXPECT_EQ(w.unityNote, pitch);
            // A printed 244 stands for -12, while 12 stays 12.
            EXPECT_EQ(w.fineTune, correction > 127 ? correction - 256 : correction);  // printed unsigned
            // The report counts frames from the start of 'smpl'; the model counts from the start
            // of the sample. The loop below is shifted in the same way.
            EXPECT_EQ(w.frames, end - start);
            // A loop outside its sample is dropped.
            const bool inside = loopStart >= start && loopEnd > loopStart && loopEnd <= end;
            // The loop's end is exclusive, so one that ends exactly at the sample's end is kept. A
            // sample from 100 to 400 looped over all of it has loop.start 0 and loop.length 300.
            EXPECT_EQ(w.looped, inside) << w.name;
            if (inside) {
                EXPECT_EQ(w.loop.start, loopStart - start);
                EXPECT_EQ(w.loop.length, loopEnd - loopStart);
            }
            // The link counts just for the halves of a stereo pair. For other samples the model
            // must hold -1, whatever number the report prints.
            bool stereo = line.find("Left Sample") != std::string::npos ||
                          line.find("Right Sample") != std::string::npos;
            EXPECT_EQ(w.linkedWave, stereo ? static_cast<int32_t>(link) : -1) << w.name;
            // Right samples are channel 2; left and mono samples are both channel 1.
            EXPECT_EQ(w.channel, line.find("Right Sample") != std::string::npos ? 2 : 1);
        }
        // The search for " (Preset: " runs before line[1] is read, so the line is long enough by
        // then.
        if (section == "Presets" && line.find(" (Preset: ") != std::string::npos && line[1] != '\t') {
            ASSERT_LT(preset, bank->instruments.size());
            const VYBankInstrument& ins = bank->instruments[preset++];
            size_t paren = line.find(" (Preset: ");
            unsigned program, bankNumber;
            ASSERT_EQ(std::sscanf(line.c_str() + paren, " (Preset: %u, Bank: %u", &program, &bankNumber), 2);
            EXPECT_EQ(ins.Name(), line.substr(1, paren - 1));
            EXPECT_EQ(ins.program, program);
            EXPECT_EQ(ins.IsDrum(), bankNumber == 128);
            // SF2 bank 128 holds the kits and becomes the drum flag alone. Other banks move up
            // eight bits: bank 8 is stored as 2048.
            EXPECT_EQ(ins.bank, bankNumber == 128 ? kVYBankDrumFlag : bankNumber << 8);
        }
    }
    // Everything in the model was seen in the report: a surplus sample or preset would otherwise
    // pass unnoticed.
    EXPECT_EQ(wave, bank->waves.size());
    EXPECT_EQ(preset, bank->instruments.size());
}

TEST(SF2BankTest, MatchesSf2dump) {
    std::vector<uint8_t> bytes = Bank();
    VYBankRef bank;
    ASSERT_EQ(VYReadSF2Bank(bytes.data(), bytes.size(), &bank), kErrNone);
    // The fixture's samples have valid loop points, even those whose regions play unlooped, such
    // as waves 4, 7 and 8. The wave keeps the header's loop; the region decides whether it is
    // used.
    for (const VYBankWave& w : bank->waves) EXPECT_TRUE(w.looped) << w.name;
    CompareWithSf2dump(TestDataPath("/music/bank.sf2.sf2dump.txt"), bank);
}

// The General MIDI bank (Debian's fluid-soundfont-gm) against sf2dump (gigtools) run on it now.
TEST(SF2BankTest, GeneralMidiBankMatchesSf2dump) {
    const char* gm = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
    REQUIRE_OR_SKIP(access(gm, R_OK) == 0 && ProgramOnPath("sf2dump"),
                    "FluidR3_GM.sf2 or sf2dump missing (scripts/setup-deps.sh installs them)");
    ScopedTempDir dir;
    const std::string report = dir.Join("gm.txt");
    // The shell redirects the report into the temporary directory, and a nonzero exit status ends
    // the test before a partial report is compared.
    ASSERT_EQ(std::system(("sf2dump " + std::string(gm) + " > " + report + " 2> /dev/null").c_str()), 0);
    VYBankRef bank;
    ASSERT_EQ(VYLoadBankFile(gm, &bank), kErrNone);
    // An empty report would agree with an empty bank, so the comparison needs proof that there is
    // something to compare.
    EXPECT_GT(bank->waves.size(), 1000u);
    CompareWithSf2dump(report, bank);
}

// The regions the script wrote: each preset zone crossed with its instrument's zones.
TEST(SF2BankTest, RegionsAsTheScriptWroteThem) {
    // One expected region: inclusive key and velocity ranges, an index into the bank's waves, the
    // group whose notes cut each other off, the root key, and whether the region loops.
    struct Want {
        uint16_t keyLow, keyHigh, velLow, velHigh;
        int32_t wave;
        uint16_t keyGroup, unity;
        bool looped;
    };
    // The second entry shows the crossing. Its preset zone spans keys 24 to 108 and the instrument
    // splits at 48 and 72, so the outer regions are cut to 24-47 and 72-108. The sixth entry has
    // the same three waves with no such cut and reaches from 0 to 127. The last entry gives keys
    // 42 and 46 the same wave and the same key group.
    const std::vector<std::vector<Want>> wants = {
        {{0, 127, 0, 127, 0, 0, 69, true}},
        {{24, 47, 0, 127, 1, 0, 40, true},
         {48, 71, 0, 127, 2, 0, 60, true},
         {72, 108, 0, 127, 3, 0, 84, true}},
        {{0, 127, 0, 127, 4, 0, 64, false}},
        {{0, 127, 0, 63, 5, 0, 60, true}, {0, 127, 64, 127, 6, 0, 60, true}},
        {{0, 127, 0, 127, 9, 0, 60, false}, {0, 127, 0, 127, 10, 0, 60, false}},
        {{0, 47, 0, 127, 1, 0, 40, true},
         {48, 71, 0, 127, 2, 0, 60, true},
         {72, 127, 0, 127, 3, 0, 84, true}},
        {{36, 36, 0, 127, 7, 0, 36, false},
         {42, 42, 0, 127, 8, 1, 42, false},
         {46, 46, 0, 127, 8, 1, 46, false}},
    };
    std::vector<uint8_t> bytes = Bank();
    VYBankRef bank;
    ASSERT_EQ(VYReadSF2Bank(bytes.data(), bytes.size(), &bank), kErrNone);
    // Both size checks are fatal because the loops below index the two tables in step.
    ASSERT_EQ(bank->instruments.size(), wants.size());
    for (size_t i = 0; i < wants.size(); ++i) {
        const auto& regions = bank->instruments[i].regions;
        ASSERT_EQ(regions.size(), wants[i].size()) << i;
        for (size_t r = 0; r < regions.size(); ++r) {
            const VYBankRegion& g = regions[r];
            const Want& w = wants[i][r];
            SCOPED_TRACE(testing::Message() << "instrument " << i << " region " << r);
            EXPECT_EQ(g.keyLow, w.keyLow);
            EXPECT_EQ(g.keyHigh, w.keyHigh);
            EXPECT_EQ(g.velocityLow, w.velLow);
            EXPECT_EQ(g.velocityHigh, w.velHigh);
            EXPECT_EQ(g.waveLink.tableIndex, w.wave);
            EXPECT_EQ(g.keyGroup, w.keyGroup);
            EXPECT_EQ(g.sampleInfo.unityNote, w.unity);
            // A region that does not loop has an empty loop list, although its wave may have loop
            // points.
            EXPECT_EQ(g.sampleInfo.loops.size(), w.looped ? 1u : 0u);
            // The channel comes from the sample's header: the two regions of the stereo pair cover
            // the same keys and differ in wave and channel.
            EXPECT_EQ(g.waveLink.channel, bank->waves[w.wave].channel);
        }
    }
    // The zone lists as the file gives them: the sine's EG1 times, vibrato and modulator; the saw's
    // instrument global zone; the layers' preset global zone.
    const VYBankRegion& sine = bank->instruments[0].regions[0];
    EXPECT_EQ(static_cast<int16_t>(Gen(sine.sf2Zone, 34)->amount), Timecents(0.010));
    EXPECT_EQ(static_cast<int16_t>(Gen(sine.sf2Zone, 36)->amount), Timecents(0.200));
    EXPECT_EQ(Gen(sine.sf2Zone, 37)->amount, 60);
    EXPECT_EQ(static_cast<int16_t>(Gen(sine.sf2Zone, 38)->amount), Timecents(0.300));
    EXPECT_EQ(Gen(sine.sf2Zone, 6)->amount, 50);
    ASSERT_EQ(sine.sf2Zone.modulators.size(), 1u);
    EXPECT_EQ(sine.sf2Zone.modulators[0].source, 0x81);
    EXPECT_EQ(sine.sf2Zone.modulators[0].destination, 6);
    EXPECT_EQ(sine.sf2Zone.modulators[0].amount, 30);
    EXPECT_EQ(Gen(bank->instruments[1].regions[0].sf2InstrumentGlobal, 8)->amount, 9000);
    // A key range is stored with its low key in the low byte and its high key in the high byte: 24
    // | 108 << 8 is 27672. The zone list keeps this raw value, while keyLow and keyHigh hold the
    // result of the crossing.
    EXPECT_EQ(Gen(bank->instruments[1].regions[0].sf2PresetZone, 43)->amount, 24 | 108 << 8);
    EXPECT_EQ(static_cast<int16_t>(Gen(bank->instruments[3].regions[1].sf2PresetGlobal, 38)->amount),
              Timecents(0.300));
    EXPECT_EQ(bank->instruments[2].regions[0].sampleInfo.fineTune, 12);
}

// 24-bit frames: 'smpl' the high 16 bits, 'sm24' the low 8; then the guard frames, zero.
TEST(SF2BankTest, SamplesWith24BitPrecisionAndGuardFrames) {
    // Recomputes the sine the script wrote, at 0.8 of full scale with a cycle of 32 frames, and
    // compares all 24 bits of each frame.
    std::vector<uint8_t> bytes = Bank();
    VYBankRef bank;
    ASSERT_EQ(VYReadSF2Bank(bytes.data(), bytes.size(), &bank), kErrNone);
    const VYBankWave& sine = bank->waves[0];
    ASSERT_NE(sine.low8, nullptr);
    for (uint32_t f = 0; f < sine.frames; ++f) {
        long want = std::lround(0.8 * std::sin(2 * M_PI * f / 32) * ((1 << 23) - 1));
        // The high part is signed and the low byte is not, so they add up for both signs. Frame 8,
        // the crest, is 6710886 = 26214 * 256 + 102; a value of -1 would be -1 * 256 + 255.
        EXPECT_EQ(sine.samples[f] * 256 + sine.low8[f], want) << f;
    }
    // These frames lie past the sample's own count but inside its storage, so reading a little
    // beyond the end yields silence.
    for (uint32_t f = sine.frames; f < sine.frames + kVYBankGuardFrames; ++f) {
        EXPECT_EQ(sine.samples[f], 0);
        EXPECT_EQ(sine.low8[f], 0);
    }
}

// One way to damage a bank, applied to a fresh copy, and the status the reader must answer with.
// The patch is a plain function pointer, so its lambda cannot capture anything.
struct Hostile {
    const char* name;
    void (*mend)(std::vector<uint8_t>&);
    VYStatus want;
};

// The sample headers' record n (of 46 bytes) at field offset `field`.
uint8_t* SampleHeader(std::vector<uint8_t>& b, size_t n, size_t field) {
    // The pointer goes straight into the vector and holds until that vector is resized. The end
    // field of sample 3, for example, is 3 * 46 + 24 = 162 bytes into the chunk.
    return &b[Body(b, "shdr") + n * 46 + field];
}

// Some values sit exactly on a limit. The bank has samples 0 to 10, so a link to 11 is the first
// one out of range, and 384001 is one past the highest rate. Others overshoot by far, such as the
// list size 0x7FFFFFF0. The last two cases are well formed but of a kind the reader does not take,
// so they expect a different status.
const Hostile kHostile[] = {
    {"RIFF size past the file", [](std::vector<uint8_t>& b) { StoreLE32(&b[4], LoadLE32(&b[4]) + 2); },
     kErrBankMalformed},
    {"list size past its parent",
     [](std::vector<uint8_t>& b) { StoreLE32(&b[Body(b, "sdta") - 12], 0x7FFFFFF0); }, kErrBankMalformed},
    {"a list inside the INFO list",
     [](std::vector<uint8_t>& b) { std::memcpy(&b[Body(b, "isng") - 8], "LIST", 4); }, kErrBankMalformed},
    {"chunk size past the list", [](std::vector<uint8_t>& b) { StoreLE32(&b[Body(b, "shdr") - 4], 47 * 46); },
     kErrBankMalformed},
    {"a preset table missing",
     [](std::vector<uint8_t>& b) { std::memcpy(&b[Body(b, "pmod") - 8], "pmoX", 4); }, kErrBankMalformed},
    {"bag generator index past its table",
     [](std::vector<uint8_t>& b) { StoreLE16(&b[Body(b, "pbag") + 4], 0xFFFF); }, kErrBankMalformed},
    {"bag indices going backwards", [](std::vector<uint8_t>& b) { StoreLE16(&b[Body(b, "ibag") + 8], 0); },
     kErrBankMalformed},
    {"preset bag index past the bags",
     [](std::vector<uint8_t>& b) { StoreLE16(&b[Body(b, "phdr") + 38 + 24], 500); }, kErrBankMalformed},
    {"sample ending past 'smpl'", [](std::vector<uint8_t>& b) { StoreLE32(SampleHeader(b, 3, 24), 100000); },
     kErrBankMalformed},
    {"sample starting after its end", [](std::vector<uint8_t>& b) { StoreLE32(SampleHeader(b, 3, 20), 400); },
     kErrBankMalformed},
    {"rate 0", [](std::vector<uint8_t>& b) { StoreLE32(SampleHeader(b, 2, 36), 0); }, kErrBankMalformed},
    {"rate past 384 kHz", [](std::vector<uint8_t>& b) { StoreLE32(SampleHeader(b, 2, 36), 384001); },
     kErrBankMalformed},
    {"stereo link past the samples", [](std::vector<uint8_t>& b) { StoreLE16(SampleHeader(b, 9, 42), 11); },
     kErrBankMalformed},
    {"no preset data", [](std::vector<uint8_t>& b) { std::memcpy(&b[Body(b, "pdta") - 8], "pdtX", 4); },
     kErrBankMalformed},
    {"SF3 version", [](std::vector<uint8_t>& b) { StoreLE16(&b[Body(b, "ifil")], 3); }, kErrBankUnsupported},
    {"compressed sample", [](std::vector<uint8_t>& b) { StoreLE16(SampleHeader(b, 4, 44), 0x11); },
     kErrBankUnsupported},
};

TEST(SF2BankTest, HostileBanksLoadNothing) {
    for (const Hostile& h : kHostile) {
        std::vector<uint8_t> bytes = Bank();
        h.mend(bytes);
        VYBankRef bank;
        // Not fatal, and labelled with the case's name, so one failing case does not hide those
        // after it.
        EXPECT_EQ(VYReadSF2Bank(bytes.data(), bytes.size(), &bank), h.want) << h.name;
        EXPECT_EQ(bank, nullptr) << h.name;
    }
}

// Every shortened file fails whole, reading nothing past what it was given: as cut, and with its
// RIFF size mended to the cut so the lists inside are read.
TEST(SF2BankTest, TruncatedBanksLoadNothing) {
    std::vector<uint8_t> bytes = Bank();
    // Runs over the lengths twice, in steps of 3 bytes. Below bytes.size() the file is just cut;
    // from there on the same kind of cut also gets a mended RIFF size. With 1000 bytes, n = 999
    // keeps 999 and n = 1002 keeps 2.
    for (size_t n = 0; n < 2 * bytes.size(); n += 3) {
        size_t keep = n % bytes.size();
        // A vector of exactly the kept length, so that a read past the cut leaves the allocation
        // and does not quietly find the old bytes.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(keep));
        // The RIFF size leaves out its own 8-byte header: 100 kept bytes give 92. Below 12 bytes
        // there is no whole RIFF header to mend.
        if (n >= bytes.size() && keep >= 12) StoreLE32(&cut[4], static_cast<uint32_t>(keep - 8));
        VYBankRef bank;
        EXPECT_EQ(VYReadSF2Bank(cut.data(), cut.size(), &bank), kErrBankMalformed) << n;
    }
}

// Faults a bank survives: a loop outside its sample is dropped, a zone naming a missing sample or
// instrument is skipped, a sample ending at the chunk's end keeps zero guard frames of its own.
TEST(SF2BankTest, TolerableFaults) {
    std::vector<uint8_t> bytes = Bank();
    StoreLE32(SampleHeader(bytes, 5, 32), 100000);           // soft: loop end past the sample
    // A generator record is 4 bytes, a 16-bit number and a 16-bit amount, so + 2 reaches the
    // amount of the eighth record.
    StoreLE16(&bytes[Body(bytes, "igen") + 7 * 4 + 2], 20);  // sine's zone (8th generator): sample 20
    StoreLE16(&bytes[Body(bytes, "pgen") + 3 * 4 + 2], 50);  // the pluck's preset zone: instrument 50
    size_t right = Body(bytes, "shdr") + 10 * 46;
    // The chunk's size is in bytes and a frame takes two.
    uint32_t smplFrames = LoadLE32(&bytes[Body(bytes, "smpl") - 4]) / 2;
    StoreLE32(&bytes[right + 24], smplFrames);  // right: ends at the end of 'smpl'
    VYBankRef bank;
    ASSERT_EQ(VYReadSF2Bank(bytes.data(), bytes.size(), &bank), kErrNone);
    EXPECT_FALSE(bank->waves[5].looped);
    // The zone still asks for a loop, but the wave has none left to give it.
    EXPECT_TRUE(bank->instruments[3].regions[0].sampleInfo.loops.empty());
    // An instrument that loses its zones stays in the list with no regions, so the instruments
    // after it keep their positions.
    EXPECT_EQ(bank->instruments[0].regions.size(), 0u);
    EXPECT_EQ(bank->instruments[2].regions.size(), 0u);
    EXPECT_EQ(bank->instruments[1].regions.size(), 3u);
    const VYBankWave& r = bank->waves[10];
    // The right sample starts at frame 1538, and its end was moved to the end of the chunk.
    EXPECT_EQ(r.frames, smplFrames - 1538);
    // The chunk has no frames left behind this sample, so the zeros must come from storage of the
    // bank's own.
    for (uint32_t f = r.frames; f < r.frames + kVYBankGuardFrames; ++f)
        EXPECT_EQ(r.samples[f], 0);
}

TEST(SF2BankTest, OneModelPerFile) {
    ScopedTempDir dir;
    std::string path = dir.Join("bank.sf2"), link = dir.Join("link.sf2");
    ASSERT_TRUE(WriteBinaryFile(path, Bank()));
    // A second name for the same file: loading through it must give the same model, so comparing
    // path strings would not be enough.
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    VYBankRef a, b, c;
    ASSERT_EQ(VYLoadBankFile(path.c_str(), &a), kErrNone);
    ASSERT_EQ(VYLoadBankFile(path.c_str(), &b), kErrNone);
    ASSERT_EQ(VYLoadBankFile(link.c_str(), &c), kErrNone);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a.get(), c.get());
    // Observes the model without keeping it alive.
    std::weak_ptr<const VYBankCollection> watch = a;
    a.reset();
    b.reset();
    // The reference obtained through the link alone still holds it.
    EXPECT_FALSE(watch.expired());
    c.reset();
    EXPECT_TRUE(watch.expired());  // the last reference freed it
    // A DLS file through the same call; a file of neither form loads nothing.
    std::string dls = dir.Join("bank.dls"), other = dir.Join("other.bin");
    ASSERT_TRUE(WriteBinaryFile(dls, ReadBinaryFile(TestDataPath("/music/bank.dls"))));
    ASSERT_TRUE(WriteBinaryFile(other, std::vector<uint8_t>(64, 'x')));
    VYBankRef d1, d2, none;
    ASSERT_EQ(VYLoadBankFile(dls.c_str(), &d1), kErrNone);
    ASSERT_EQ(VYLoadBankFile(dls.c_str(), &d2), kErrNone);
    EXPECT_EQ(d1.get(), d2.get());
    EXPECT_EQ(d1->instruments.size(), 6u);
    EXPECT_EQ(VYLoadBankFile(other.c_str(), &none), kErrBankMalformed);
    EXPECT_EQ(none, nullptr);
    VYBankRef missing;
    // A file that is not there has a status of its own, apart from one that is there but cannot be
    // understood.
    EXPECT_EQ(VYLoadBankFile(dir.Join("none.sf2").c_str(), &missing), kErrFileNotFound);
    EXPECT_EQ(missing, nullptr);
}

}  // namespace
