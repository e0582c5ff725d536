// Bank names (GetNameFromSoundBankFile) against dlsdump's and sf2dump's reports of the committed
// banks, names of hostile files; the instrument list with the synthesizer's indexes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/files/file_manager.h"
#include "host/music/bank_names.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

std::string Music(const char* name) { return TestDataPath(std::string("/music/") + name); }

// The text after `prefix` on the report's first line holding it, without quotes.
std::string Reported(const char* report, const std::string& prefix) {
    // A report that can't be opened gives no lines, so it ends in the same failure as a missing
    // prefix.
    std::ifstream in(Music(report));
    for (std::string line; std::getline(in, line);)
        if (auto at = line.find(prefix); at != std::string::npos) {
            std::string v = line.substr(at + prefix.size());
            // The length test keeps a lone quote from counting as both the opening and the closing
            // one.
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            return v;
        }
    ADD_FAILURE() << prefix << " not in " << report;
    return {};
}

// Takes the path through FSRef and FSSpec, as the call wants a spec, and turns the Pascal string
// it fills into a std::string.
std::string NameThroughSpec(const std::string& path, VYStatus* status) {
    FSRef ref;
    FSSpec spec{};
    EXPECT_EQ(VYFSRefFromPath(path, &ref), kErrNone);
    EXPECT_EQ(FSMakeFSSpecFromRef(&ref, &spec), kErrNone);
    Str255 name;
    // With this fill, a name left unwritten has a length byte of 170 and comes back as 170 junk
    // characters, so an expected "" proves that the call stored an empty name.
    std::memset(name, 0xAA, sizeof name);
    *status = GetNameFromSoundBankFile(&spec, name);
    // The first byte is the length. Building from it, and not up to a NUL, lets a NUL kept inside
    // the name show as a mismatch.
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

TEST(BankNames, NamesAsTheToolsReportThem) {
    VYStatus status = 1;
    EXPECT_EQ(NameThroughSpec(Music("bank.dls"), &status), Reported("bank.dls.dlsdump.txt", "File Name: "));
    EXPECT_EQ(status, kErrNone);
    EXPECT_EQ(NameThroughSpec(Music("bank.sf2"), &status), Reported("bank.sf2.sf2dump.txt", "Bank Name: "));
    EXPECT_EQ(status, kErrNone);
}

// Low byte first: 0x12345678 gives 78 56 34 12. The braces make a string of four chars even when
// some are 0.
std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
// The size counts the body without its pad byte: a body of "c" gives size 1 and 10 bytes in all.
std::string Chunk(const std::string& id, const std::string& body) {
    return id + Le32(static_cast<uint32_t>(body.size())) + body + (body.size() & 1 ? std::string(1, '\0') : "");
}
std::string Riff(const std::string& form, const std::string& body) { return Chunk("RIFF", form + body); }

TEST(BankNames, HostileAndNamelessFiles) {
    ScopedTempDir dir;
    // The odd-sized ICOP comes first, so a reader must step over its pad byte to find INAM. The
    // explicit 8 keeps the text after the NUL.
    const std::string info = Chunk("LIST", "INFO" + Chunk("ICOP", "c") + Chunk("INAM", std::string("Odd\0junk", 8)));
    struct Case {
        const char* what;
        std::string bytes;
        VYStatus status;
        const char* name;
    };
    std::string cut = Riff("DLS ", Chunk("colh", Le32(0)) + info);
    // The sizes were written before the cut, so RIFF, LIST and INAM all claim 6 bytes more than
    // the file has. "Od" is still there, but no part of a name may be returned.
    cut.resize(cut.size() - 6);
    std::string pastParent = Riff("sfbk", Chunk("LIST", "INFO" + Chunk("INAM", "abc")));
    // The seven fours step over RIFF, its size, the form, LIST, its size, INFO and INAM to byte
    // 28, the low byte of the INAM size. It becomes 64 where 4 bytes are left.
    pastParent[4 + 4 + 4 + 4 + 4 + 4 + 4] = 0x40;  // the INAM size passes its list
    // A bank without a name is no error: it gives kErrNone and "". Only broken structure or a
    // foreign form gives kErrBankMalformed.
    const Case cases[] = {
        {"after other chunks, cut at its NUL", Riff("DLS ", Chunk("colh", Le32(0)) + info), kErrNone, "Odd"},
        {"no INFO list", Riff("sfbk", Chunk("LIST", "sdta")), kErrNone, ""},
        {"INFO without a name", Riff("DLS ", Chunk("LIST", "INFO" + Chunk("ICOP", "x"))), kErrNone, ""},
        {"a RIFF size past the file", cut, kErrBankMalformed, ""},
        {"a chunk past its list", pastParent, kErrBankMalformed, ""},
        {"another RIFF form", Riff("WAVE", info), kErrBankMalformed, ""},
        {"too short", "RIFF", kErrBankMalformed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The name stays bank.dls even for 'sfbk' contents, so the form inside the file must
        // decide how it is read, not the extension.
        const std::string path = dir.Join("bank.dls");
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        VYStatus status = 1;
        EXPECT_EQ(NameThroughSpec(path, &status), c.name);
        EXPECT_EQ(status, c.status);
    }
    // Starts non-empty so that the check below proves the failed call cleared it.
    std::string name = "x";
    EXPECT_EQ(VYBankNameOfFile(dir.Join("missing.sf2").c_str(), &name), kErrFileNotFound);
    EXPECT_EQ(name, "");
}

TEST(BankNames, InstrumentListWithTheSynthesizersIndexes) {
    VYBankRef bank;
    ASSERT_EQ(VYLoadBankFile(Music("bank.dls").c_str(), &bank), kErrNone);
    for (uint32_t f : {1u, 2u}) {
        SCOPED_TRACE(f);
        std::vector<VYBankListedInstrument> list;
        ASSERT_EQ(VYListBankInstruments(bank, f, &list), kErrNone);
        // The script's instruments: Sine, Saw, Pluck, Stereo, Filtered (bank MSB 1), Kit.
        ASSERT_EQ(list.size(), 6u);
        // The first four indexes don't depend on f, the last two scale with it: 32773 and 128 for
        // 1, 65541 and 256 for 2. The size check above keeps the loop inside these six.
        const int64_t want[] = {0, 1, 2, 4, 32768 * f + 5, 128 * f};
        for (size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].index, want[i]) << list[i].name;
        EXPECT_EQ(list[1].name, "Saw");
        ASSERT_EQ(list[1].regions.size(), 3u);
        EXPECT_EQ(list[1].regions[1].keyLow, 48);
        EXPECT_EQ(list[1].regions[1].keyHigh, 71);
        EXPECT_EQ(list[1].regions[1].wave, 2);
        EXPECT_EQ(list[1].regions[1].unityNote, 60);
        EXPECT_TRUE(list[1].regions[1].looped);
        EXPECT_EQ(list[1].regions[1].loop.length, 48u);
        EXPECT_FALSE(list[2].regions[0].looped);
        EXPECT_TRUE(list[5].drum);
        EXPECT_EQ(list[5].regions[1].keyGroup, 1);
    }
    std::vector<VYBankListedInstrument> list;
    // Only 1 and 2 are taken as the second argument; 3 is refused, and so is a null bank.
    EXPECT_EQ(VYListBankInstruments(bank, 3, &list), kErrParam);
    EXPECT_EQ(VYListBankInstruments(nullptr, 1, &list), kErrParam);
}

}  // namespace
