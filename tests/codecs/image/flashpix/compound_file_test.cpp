// The compound-file reader against olefile's report of files `gsf createole` wrote (listing, sizes, class
// identifiers, times, and every stream's bytes read whole, in pieces and through seeks), then the cases the
// format's corners and damaged files make: the early signature, FAT sectors located through the DIFAT, the
// mini stream cutoff, reads at the end, the read cursor, names, missing entries, sibling cycles, chains past
// the FAT or round a loop, truncations at each structure, refused headers and ownership of the spooler.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bundle/compound_files.h"
#include "codecs/image/flashpix/compound_file.h"
#include "host/core/endian.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "tests/codecs/image/flashpix/flashpix_fixtures.h"

namespace {
using namespace flashpix_test;

const std::map<std::string, OleReport>& Report() {
    static const std::map<std::string, OleReport> r = ReadOleReport();
    return r;
}

std::vector<uint8_t> FixtureBytes(const std::string& name) {
    return name == "difat.cf" ? ReadGzipFixture("difat.cf.gz") : ReadFixture(name);
}

struct ListingCase {
    const char* file;
    const char* report;  // whose olefile report it must equal
};

class OlefileTruth : public ::testing::TestWithParam<ListingCase> {};

TEST_P(OlefileTruth, ListingEqualsOlefiles) {
    const std::vector<uint8_t> bytes = FixtureBytes(GetParam().file);
    ASSERT_FALSE(bytes.empty());
    const OleReport& want = Report().at(GetParam().report);
    std::vector<VistrelStorageItem> items;
    std::string why;
    ASSERT_EQ(VistrelListCompoundFile(bytes.data(), bytes.size(), &items, &why), kErrNone) << why;
    ASSERT_EQ(items.size(), want.entries.size() + 1);
    EXPECT_EQ(items[0].type, 5);
    const std::string rootClsid = VistrelFormatCLSID(items[0].clsid);
    EXPECT_EQ(rootClsid.empty() ? "-" : rootClsid, want.rootClsid);
    for (size_t i = 0; i < want.entries.size(); ++i) {
        const VistrelStorageItem& got = items[i + 1];
        const OleEntry& e = want.entries[i];
        SCOPED_TRACE(e.path);
        EXPECT_EQ(ShowName(got.path), e.path);
        EXPECT_EQ(got.type, e.type);
        if (e.type == 2) {
            EXPECT_EQ(std::to_string(got.size), e.size);
        }
        const std::string clsid = VistrelFormatCLSID(got.clsid);
        EXPECT_EQ(clsid.empty() ? "-" : clsid, e.clsid);
        EXPECT_EQ(IsoTime(got.ctime), e.ctime);
        EXPECT_EQ(IsoTime(got.mtime), e.mtime);
    }
}

// Every stream's bytes equal olefile's read, whole, in pieces of each size, and read back to front through
// seeks from the start.
TEST_P(OlefileTruth, StreamBytesEqualOlefiles) {
    OpenedFile f(FixtureBytes(GetParam().file));
    ASSERT_EQ(f.status, kErrNone);
    std::vector<VistrelStorageItem> items;
    std::string why;
    ASSERT_EQ(VistrelListCompoundFile(f.bytes.data(), f.bytes.size(), &items, &why), kErrNone);
    std::map<std::string, std::string> md5;
    for (const OleEntry& e : Report().at(GetParam().report).entries) md5[e.path] = e.md5;
    const bool large = std::string(GetParam().file) == "difat.cf";
    for (const VistrelStorageItem& item : items) {
        if (item.type != 2) continue;
        SCOPED_TRACE(ShowName(item.path));
        for (UInt32 piece : {0u, 1u, 63u, 512u, 1000u, 4096u}) {
            if (large && piece != 0 && piece < 4096) continue;
            VYStatus err = 0;
            StreamPtr s = OpenPath(f.root, item.path, &err);
            ASSERT_EQ(err, kErrNone);
            std::vector<uint8_t> got(item.size);
            UInt32 done = 0;
            const UInt32 step = piece ? piece : std::max<UInt32>(item.size, 1);
            while (done < item.size) {
                const UInt32 n = std::min(step, item.size - done);
                UInt32 read = 0;
                ASSERT_EQ(s->Read(got.data() + done, n, &read), kErrNone) << "at " << done;
                ASSERT_EQ(read, n);
                done += n;
            }
            EXPECT_EQ(MD5::Hex(got.data(), got.size()), md5[ShowName(item.path)]) << "pieces of " << piece;
        }
        if (large || item.size == 0) continue;
        VYStatus err = 0;
        StreamPtr s = OpenPath(f.root, item.path, &err);
        ASSERT_EQ(err, kErrNone);
        std::vector<uint8_t> got(item.size);
        const UInt32 step = 700;
        for (SInt64 at = (item.size - 1) / step * step; at >= 0; at -= step) {
            UInt32 position = 0;
            ASSERT_EQ(s->Seek(at, 0, &position), kErrNone);
            ASSERT_EQ(position, at);
            const UInt32 n = std::min<UInt32>(step, item.size - static_cast<UInt32>(at));
            UInt32 read = 0;
            ASSERT_EQ(s->Read(got.data() + at, n, &read), kErrNone);
            ASSERT_EQ(read, n);
        }
        EXPECT_EQ(MD5::Hex(got.data(), got.size()), md5[ShowName(item.path)]) << "through seeks";
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OlefileTruth,
                         ::testing::Values(ListingCase{"tree.cf", "tree.cf"}, ListingCase{"small.cf", "small.cf"},
                                           ListingCase{"difat.cf", "difat.cf"},
                                           // olefile refuses the early signature; the file is tree.cf else.
                                           ListingCase{"early.cf", "tree.cf"}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             n.erase(n.find('.'));
                             return n;
                         });

// FAT sectors 109 on are located through the DIFAT: 109 is the first DIFAT sector's first entry, 236 the
// second's, and the FAT entries they give are the file's own.
TEST(CompoundFile, FatSectorsLocatedThroughTheDifat) {
    OpenedFile f(ReadGzipFixture("difat.cf.gz"));
    ASSERT_EQ(f.status, kErrNone);
    const std::vector<uint8_t>& b = f.bytes;
    auto le32 = [&](size_t at) { return LoadLE32(b.data() + at); };
    const UInt32 firstDifat = le32(68), secondDifat = le32(512 + firstDifat * 512 + 508);
    ASSERT_EQ(le32(72), 2u);
    TMS_OLEHeader* h = f.root->GetHeader();
    for (auto [index, fatSector] : {std::pair{109u, le32(512 + firstDifat * 512)},
                                    std::pair{236u, le32(512 + secondDifat * 512)},
                                    std::pair{108u, le32(76 + 4 * 108)}}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(h->IsFatLoaded(index));
        for (UInt32 k : {0u, 77u, 127u}) {
            const UInt32 sector = index * 128 + k;
            EXPECT_EQ(h->GetNextSECTinChain(sector), le32(512 + fatSector * 512 + 4 * k));
        }
        EXPECT_TRUE(h->IsFatLoaded(index));
    }
    // The 15 MB stream's every 512-byte piece carries its number, so a sector chained wrongly shows.
    VYStatus err = 0;
    StreamPtr s = OpenPath(f.root, "Bulk", &err);
    ASSERT_EQ(err, kErrNone);
    std::vector<uint8_t> piece(512);
    UInt32 bad = 0;
    for (UInt32 k = 0; k < 237 * 128; ++k) {
        UInt32 read = 0;
        ASSERT_EQ(s->Read(piece.data(), 512, &read), kErrNone);
        if (LoadLE32(piece.data()) != k) ++bad;
    }
    EXPECT_EQ(bad, 0u);
}

TEST(CompoundFile, MiniStreamBelowTheCutoffOnly) {
    OpenedFile f(ReadFixture("tree.cf"));
    ASSERT_EQ(f.status, kErrNone);
    EXPECT_EQ(f.root->GetHeader()->GetMiniStreamCutoff(), 4096u);
    const struct {
        const char* path;
        bool mini;
    } cases[] = {
        {"Data Object Store 000001/Resolution 0000/Subimage 0000 Header", false},  // 4096 bytes
        {"Data Object Store 000001/Subimage 0000 Header", true},                   // 4095
        {"Data Object Store 000001/Resolution 0000/Tiles/Tile 0001", true},        // 65
        {"Empty", true},
    };
    for (const auto& c : cases) {
        VYStatus err = 0;
        StreamPtr s = OpenPath(f.root, c.path, &err);
        ASSERT_EQ(err, kErrNone) << c.path;
        EXPECT_EQ(dynamic_cast<TMS_OLEMiniStream*>(s.get()) != nullptr, c.mini) << c.path;
    }
}

// Reads at a position: 0 bytes, up to the end, one byte past it (1, nothing copied, nothing moved).
TEST(CompoundFile, ReadsAtTheEnd) {
    OpenedFile f(ReadFixture("tree.cf"));
    ASSERT_EQ(f.status, kErrNone);
    const struct {
        const char* path;
        UInt32 position, count;
        VYStatus status;
        UInt32 read, after;
    } cases[] = {
        {"Data Object Store 000001/Resolution 0000/Tiles/Tile 0000", 100, 0, kErrNone, 0, 100},
        {"Data Object Store 000001/Resolution 0000/Tiles/Tile 0000", 4000, 1000, kErrNone, 1000, 5000},
        {"Data Object Store 000001/Resolution 0000/Tiles/Tile 0000", 4000, 1001, 1, 0xAAAA, 4000},
        {"Data Object Store 000001/Resolution 0000/Tiles/Tile 0000", 0, 5000, kErrNone, 5000, 5000},
        {"Data Object Store 000001/Resolution 0000/Tiles/Tile 0001", 60, 5, kErrNone, 5, 65},
        {"Data Object Store 000001/Resolution 0000/Tiles/Tile 0001", 60, 6, 1, 0xAAAA, 60},
        {"Empty", 0, 0, kErrNone, 0, 0},
        {"Empty", 0, 1, 1, 0xAAAA, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " at " + std::to_string(c.position) + " for " + std::to_string(c.count));
        VYStatus err = 0;
        StreamPtr s = OpenPath(f.root, c.path, &err);
        ASSERT_EQ(err, kErrNone);
        if (c.position) {
            ASSERT_EQ(s->Seek(c.position, 0, nullptr), kErrNone);
        }
        std::vector<uint8_t> buffer(c.count + 1, 0xAA);
        UInt32 read = 0xAAAA;
        EXPECT_EQ(s->Read(buffer.data(), c.count, &read), c.status);
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(s->GetPosition(), c.after);
        if (c.status != kErrNone) {
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](uint8_t v) { return v == 0xAA; }));
        }
        EXPECT_EQ(buffer[c.count], 0xAA);
    }
}

TEST(CompoundFile, SeekOrigins) {
    OpenedFile f(ReadFixture("tree.cf"));
    ASSERT_EQ(f.status, kErrNone);
    VYStatus err = 0;
    StreamPtr s = OpenPath(f.root, "Abc", &err);  // 10 bytes
    ASSERT_EQ(err, kErrNone);
    const struct {
        SInt64 offset;
        UInt32 origin;
        VYStatus status;
        UInt32 after;
    } steps[] = {
        {4, 0, kErrNone, 4},  {3, 1, kErrNone, 7},     {-7, 1, kErrNone, 0}, {10, 0, 1, 10},
        {-5, 1, kErrNone, 5}, {0, 2, kErrParam, 5},    {2, 9, 1, 5},         {-6, 1, 1, 5},
        {12, 1, 1, 17},
    };
    for (const auto& c : steps) {
        UInt32 position = 0xFFFF;
        EXPECT_EQ(s->Seek(c.offset, c.origin, &position), c.status) << c.offset << " from " << c.origin;
        EXPECT_EQ(s->GetPosition(), c.after);
        if (c.status == kErrNone) {
            EXPECT_EQ(position, c.after);
        }
    }
    EXPECT_EQ(s->GetLengthInBytes(nullptr), kVYStorageErrNullPointer);
}

// A stream whose chain steps are counted.
class CountingStream : public TMS_OLEStream {
public:
    using TMS_OLEStream::TMS_OLEStream;
    UInt32 GetNextSECTinChain(UInt32 sector) override {
        ++steps;
        return TMS_OLEStream::GetNextSECTinChain(sector);
    }
    int steps = 0;
};

TEST(CompoundFile, SecondReadWalksOnFromTheCursor) {
    OpenedFile f(ReadFixture("tree.cf"));
    ASSERT_EQ(f.status, kErrNone);
    TMS_OLEStorage* dos = nullptr;
    ASSERT_EQ(f.root->OpenStorage("Data Object Store 000001", nullptr, 16, nullptr, 0, &dos), kErrNone);
    StoragePtr heldDos(dos);
    TMS_OLEStorage* res = nullptr;
    ASSERT_EQ(dos->OpenStorage("Resolution 0000", nullptr, 16, nullptr, 0, &res), kErrNone);
    StoragePtr heldRes(res);
    _FPXDirEntry entry;
    ASSERT_TRUE(res->GetHeader()->FindEntry(entry, res->GetEntry().child, "Subimage 0000 Data"));
    CountingStream* s = new CountingStream(res->GetHeader(), &entry);  // 70,000 bytes, 137 sectors
    StreamPtr held(s);
    std::vector<uint8_t> data(70000), whole(70000);
    UInt32 read = 0;
    ASSERT_EQ(s->Read(data.data(), 69000, &read), kErrNone);
    EXPECT_EQ(s->steps, 134);
    s->steps = 0;
    ASSERT_EQ(s->Read(data.data() + 69000, 1000, &read), kErrNone);
    EXPECT_EQ(s->steps, 2) << "one step into the next sector, none from the stream's start";
    // A read before the cursor walks from the start again.
    s->steps = 0;
    ASSERT_EQ(s->Seek(1000, 0, nullptr), kErrNone);
    ASSERT_EQ(s->Read(whole.data(), 10, &read), kErrNone);
    EXPECT_EQ(s->steps, 1);
    VYStatus err = 0;
    StreamPtr plain = OpenPath(f.root, "Data Object Store 000001/Resolution 0000/Subimage 0000 Data", &err);
    ASSERT_EQ(err, kErrNone);
    ASSERT_EQ(plain->Read(whole.data(), 70000, &read), kErrNone);
    EXPECT_EQ(data, whole);
}

TEST(CompoundFile, NamesAndMissingEntries) {
    OpenedFile f(ReadFixture("tree.cf"));
    ASSERT_EQ(f.status, kErrNone);
    const struct {
        const char* name;
        VYStatus stream;   // OpenStream's answer
        VYStatus storage;  // OpenStorage's
    } cases[] = {
        {"Abc", kErrNone, kErrNone},  // a storage object on a stream's entry: its type is not tested
        {"abc", kVYStorageErrFileNotFound, 1},
        {"ABC", kVYStorageErrFileNotFound, 1},
        {"\x05SummaryInformation", kErrNone, kErrNone},
        {"SummaryInformation", kVYStorageErrFileNotFound, 1},
        {"Data Object Store 000001", kVYStorageErrNotAStream, kErrNone},
        {"Resolution 0000", kVYStorageErrFileNotFound, 1},  // a grandchild, not a child
        {"Missing", kVYStorageErrFileNotFound, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ShowName(c.name));
        TMS_OLEStream* s = reinterpret_cast<TMS_OLEStream*>(1);
        EXPECT_EQ(f.root->OpenStream(c.name, nullptr, 16, 0, &s), c.stream);
        EXPECT_EQ(s != nullptr, c.stream == kErrNone);
        delete s;
        TMS_OLEStorage* st = reinterpret_cast<TMS_OLEStorage*>(1);
        EXPECT_EQ(f.root->OpenStorage(c.name, nullptr, 16, nullptr, 0, &st), c.storage);
        EXPECT_EQ(st != nullptr, c.storage == kErrNone);
        delete st;
    }
    TMS_OLEStorage* st = nullptr;
    EXPECT_EQ(f.root->OpenStorage("Data Object Store 000001", f.root, 16, nullptr, 0, &st), 1) << "a priority storage";
    EXPECT_EQ(st, nullptr);
    EXPECT_EQ(f.root->OpenStream("Abc", nullptr, 16, 0, nullptr), kVYStorageErrNullPointer);
}

// A first code unit stored 00 05 decodes to an empty name; 05 00 to the character 5.
TEST(CompoundFile, FirstCharacterRule) {
    const struct {
        const char* file;
        const char* name;
        VYStatus status;
    } cases[] = {
        {"small.cf", "\x05Image Info", kErrNone},
        {"name_0005.cf", "\x05Image Info", kVYStorageErrFileNotFound},
        {"name_0005.cf", "", kErrNone},
    };
    for (const auto& c : cases) {
        OpenedFile f(ReadFixture(c.file));
        ASSERT_EQ(f.status, kErrNone);
        TMS_OLEStream* s = nullptr;
        EXPECT_EQ(f.root->OpenStream(c.name, nullptr, 16, 0, &s), c.status) << c.file << " " << ShowName(c.name);
        if (s) {
            UInt32 length = 0;
            s->GetLengthInBytes(&length);
            EXPECT_EQ(length, 200u);
        }
        delete s;
    }
}

// Damaged files: each ends in a status, never a hang or a read outside the data.
TEST(CompoundFile, DamagedChainsAndLinks) {
    {
        OpenedFile f(ReadFixture("cycle.cf"));
        ASSERT_EQ(f.status, kErrNone);
        TMS_OLEStream* s = nullptr;
        EXPECT_EQ(f.root->OpenStream("Missing", nullptr, 16, 0, &s), kVYStorageErrFileNotFound);
        EXPECT_EQ(f.root->OpenStream("Next", nullptr, 16, 0, &s), kErrNone);
        delete s;
    }
    const struct {
        const char* file;
        VYStatus status;
        UInt32 read;
    } chains[] = {
        // The chain leads to a sector past the data, whose own successor lies past the FAT: the read steps the
        // chain ahead of copying and meets that first.
        {"chain_past_fat.cf", kVYStorageErrBadSector, 0},
        {"chain_loop.cf", kErrNone, 5000},  // the loop repeats two sectors; the size ends the read
    };
    for (const auto& c : chains) {
        OpenedFile f(ReadFixture(c.file));
        ASSERT_EQ(f.status, kErrNone);
        VYStatus err = 0;
        StreamPtr s = OpenPath(f.root, "Store/Big", &err);
        ASSERT_EQ(err, kErrNone);
        std::vector<uint8_t> buffer(5000);
        UInt32 read = 0;
        EXPECT_EQ(s->Read(buffer.data(), 5000, &read), c.status) << c.file;
        EXPECT_EQ(read, c.read) << c.file;
    }
}

// Cut short at each structure: the header, the mini FAT, the directory, the FAT.
TEST(CompoundFile, TruncatedAtEachStructure) {
    const std::vector<uint8_t> whole = ReadFixture("tree.cf");
    const OleReport& r = Report().at("tree.cf");
    const size_t dir = r.structures.at("first_dir_sector_offset");
    const size_t miniFat = r.structures.at("first_minifat_sector_offset");
    const size_t fat = r.structures.at("first_fat_sector_offset");
    ASSERT_LT(miniFat, dir);
    ASSERT_LT(dir, fat);
    const struct {
        size_t cut;
        VYStatus open;
        VYStatus read;  // reading a regular stream whole
    } cases[] = {
        {0, kVYFPXErrNoData, 0},
        {300, kVYFPXErrNoData, 0},
        {511, kVYFPXErrNoData, 0},
        {512, kVYFPXErrNoData, 0},
        {miniFat, kVYFPXErrNoData, 0},
        // A sector starting at the data's end is served as zeros, and one the data ends inside is padded with
        // them: the root entry is empty or cut, so no child is found.
        {dir, kErrNone, 1},
        {dir + 100, kErrNone, 1},
        {fat, kErrNone, kVYFPXErrNoData},  // opens; the first chain step finds no FAT
        {whole.size(), kErrNone, kErrNone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut);
        OpenedFile f(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(c.cut)));
        EXPECT_EQ(f.status, c.open);
        if (f.status) {
            EXPECT_EQ(f.root, nullptr);
            continue;
        }
        VYStatus err = 0;
        StreamPtr s = OpenPath(f.root, "Data Object Store 000001/Resolution 0000/Subimage 0000 Data", &err);
        if (!s) {
            EXPECT_EQ(err, c.read);
            continue;
        }
        std::vector<uint8_t> buffer(70000);
        UInt32 read = 0;
        EXPECT_EQ(s->Read(buffer.data(), 70000, &read), c.read);
    }
}

// Header fields the reader refuses, patched into small.cf.
TEST(CompoundFile, RefusedHeaders) {
    const std::vector<uint8_t> base = ReadFixture("small.cf");
    ASSERT_FALSE(base.empty());
    const struct {
        const char* what;
        size_t at;
        int width;
        UInt32 value;
        VYStatus status;
    } cases[] = {
        {"signature", 0, 4, 0xE011CFD1, kVYFPXErrBadFile},
        {"sector shift 8", 30, 2, 8, kVYFPXErrBadFile},
        {"sector shift 40", 30, 2, 40, kVYFPXErrBadFile},
        {"sector shift 12, which no spooler serves", 30, 2, 12, kVYFPXErrNoData},
        {"a DIFAT of 4 GB", 72, 4, 0x00800000, kVYFPXErrBadFile},
        {"DIFAT sectors the header points past", 72, 4, 3, kVYFPXErrBadFile},
        {"a FAT of 4 GB", 44, 4, 0x00800000, kVYFPXErrBadFile},
        {"a mini FAT of 2 GB", 64, 4, 0x00400000, kVYFPXErrBadFile},
        {"a mini FAT longer than its chain", 64, 4, 2, kVYFPXErrBadFile},
        {"a directory sector past the data", 48, 4, 5000, kVYFPXErrNoData},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b = base;
        if (c.width == 2) StoreLE16(b.data() + c.at, static_cast<uint16_t>(c.value));
        else StoreLE32(b.data() + c.at, c.value);
        OpenedFile f(std::move(b));
        EXPECT_EQ(f.status, c.status) << c.what;
        EXPECT_EQ(f.root, nullptr) << c.what;
    }
}

// Indices the file can break: a FAT sector neither the header nor the DIFAT locates, a mini sector past
// the mini FAT, a mini sector past the mini stream.
TEST(CompoundFile, IndicesPastTheTables) {
    std::vector<uint8_t> b = ReadFixture("small.cf");
    StoreLE32(b.data() + 44, 200);  // 200 FAT sectors claimed, 1 located
    OpenedFile f(std::move(b));
    ASSERT_EQ(f.status, kErrNone);
    TMS_OLEHeader* h = f.root->GetHeader();
    auto raised = [](auto&& call) {
        try {
            call();
        } catch (const TMSRaised& r) {
            return r.status;
        }
        return VYStatus{0};
    };
    EXPECT_EQ(raised([&] { h->GetNextSECTinChain(110 * 128); }), kVYFPXErrBadFile);
    EXPECT_EQ(raised([&] { h->GetNextSECTinChain(200 * 128); }), kVYStorageErrBadSector);
    EXPECT_EQ(raised([&] { h->GetNextSECTinChain(kVYCFEndOfChain); }), kVYStorageErrBadSector);
    EXPECT_EQ(raised([&] { h->GetNextminiSECTinChain(128); }), kVYFPXErrBadFile);
    EXPECT_EQ(raised([&] { h->GetNextminiSECTinChain(0); }), 0);
    EXPECT_FALSE(h->LoadFat(109));
    _FPXDirEntry e;
    EXPECT_EQ(raised([&] { h->GetDirEntry(e, 1000000); }), kVYFPXErrBadFile) << "past the directory's chain";
    // A stream's reads still work: its sectors lie in the one FAT sector there is.
    VYStatus err = 0;
    StreamPtr s = OpenPath(f.root, "Store/Mini", &err);
    ASSERT_EQ(err, kErrNone);
    std::vector<uint8_t> bytes(100);
    UInt32 read = 0;
    EXPECT_EQ(s->Read(bytes.data(), 100, &read), kErrNone);
    // A mini sector past the mini stream raises, and the read returns it.
    TMS_OLEMiniStream* mini = dynamic_cast<TMS_OLEMiniStream*>(s.get());
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(raised([&] { mini->GetSectorByte(1000); }), kVYFPXErrBadFile);
}

TEST(CompoundFile, RootStatAndDirectoryHelpers) {
    OpenedFile f(ReadFixture("tree.cf"));
    ASSERT_EQ(f.status, kErrNone);
    STATSTG st;
    std::memset(&st, 0x5A, sizeof st);
    ASSERT_EQ(f.root->Stat(&st, 0), kErrNone);
    EXPECT_EQ(st.pwcsName, nullptr);
    EXPECT_EQ(st.type, 5u);
    EXPECT_EQ(st.grfMode, 16u);
    EXPECT_EQ(st.reserved, 0u);
    CLSID view{0x56616700, 0xC154, 0x11CE, {0x85, 0x53, 0x00, 0xAA, 0x00, 0xA1, 0xF9, 0x5B}};
    EXPECT_TRUE(CLSIDsAreEqual(st.clsid, view));
    EXPECT_EQ(f.root->Stat(nullptr, 0), kVYStorageErrNullPointer);
    const size_t dir = Report().at("tree.cf").structures.at("first_dir_sector_offset");
    TMS_OLEHeader* h = f.root->GetHeader();
    EXPECT_EQ(h->GetSIDOffset(0), dir);
    EXPECT_EQ(h->GetSIDOffset(1), dir + 128);
    EXPECT_EQ(h->GetSIDOffset(5), 512 + h->GetSIDSECT(5) * 512 + 128) << "in the directory's second sector";
    EXPECT_NE(h->GetSIDSECT(5), h->GetSIDSECT(0));
    EXPECT_EQ(h->GetSIDSECT(0), (dir - 512) / 512);
    // Emptying the one-sector cache changes nothing read.
    f.root->ResetHeader();
    TMS_OLEStream* s = nullptr;
    ASSERT_EQ(f.root->OpenStream("Abc", nullptr, 16, 0, &s), kErrNone);
    delete s;
}

// The header owns the spooler from the moment it exists: released once when opening fails, and when the
// last storage or stream of the file goes.
class CountedSpooler : public TImdcSpooler {
public:
    using TImdcSpooler::TImdcSpooler;
    ~CountedSpooler() override { ++destroyed; }
    static int destroyed;
};
int CountedSpooler::destroyed = 0;

TEST(CompoundFile, SpoolerReleasedOnceWithTheLastObject) {
    std::vector<uint8_t> bad = ReadFixture("small.cf");
    bad[0] ^= 1;
    for (const std::vector<uint8_t>* bytes : {&bad}) {
        CountedSpooler::destroyed = 0;
        TBasicSpooler* sp = new CountedSpooler(reinterpret_cast<Ptr>(const_cast<uint8_t*>(bytes->data())),
                                               static_cast<UInt32>(bytes->size()), 10240, ICMDataProcRecord{});
        TMS_OLEStorage* root = reinterpret_cast<TMS_OLEStorage*>(1);
        EXPECT_EQ(OpenRootOLEStorageBySpooler(&sp, &root), kVYFPXErrBadFile);
        EXPECT_EQ(sp, nullptr);
        EXPECT_EQ(root, nullptr);
        EXPECT_EQ(CountedSpooler::destroyed, 1);
    }
    std::vector<uint8_t> good = ReadFixture("small.cf");
    CountedSpooler::destroyed = 0;
    TBasicSpooler* sp = new CountedSpooler(reinterpret_cast<Ptr>(good.data()), static_cast<UInt32>(good.size()),
                                           10240, ICMDataProcRecord{});
    TMS_OLEStorage* root = nullptr;
    ASSERT_EQ(OpenRootOLEStorageBySpooler(&sp, &root), kErrNone);
    EXPECT_NE(sp, nullptr);
    TMS_OLEStorage* store = nullptr;
    ASSERT_EQ(root->OpenStorage("Store", nullptr, 16, nullptr, 0, &store), kErrNone);
    TMS_OLEStream* big = nullptr;
    ASSERT_EQ(store->OpenStream("Big", nullptr, 16, 0, &big), kErrNone);
    delete root;
    delete store;
    EXPECT_EQ(CountedSpooler::destroyed, 0) << "the stream keeps the file open";
    std::vector<uint8_t> bytes(5000);
    UInt32 read = 0;
    EXPECT_EQ(big->Read(bytes.data(), 5000, &read), kErrNone);
    delete big;
    EXPECT_EQ(CountedSpooler::destroyed, 1);
}

}  // namespace

namespace {

// The decompressor's spooler in procedure mode (sectors loaded one by one through a procedure over the whole
// file) reads the same bytes as in memory mode, where runs of sectors are copied at once.
struct WholeFileLoader {
    const std::vector<uint8_t>* file;
    size_t position = 0;
};

VYStatus LoadFromFile(Ptr* dataP, int32_t bytes, RefConType refCon) {
    auto* l = reinterpret_cast<WholeFileLoader*>(refCon);
    if (!dataP) {
        l->position = static_cast<size_t>(static_cast<int64_t>(l->position) + bytes);
        return kErrNone;
    }
    if (bytes == 0) {
        l->position = static_cast<size_t>(reinterpret_cast<const uint8_t*>(*dataP) - l->file->data());
        return kErrNone;
    }
    if (l->position + static_cast<size_t>(bytes) > l->file->size()) return kErrEOF;
    *dataP = reinterpret_cast<Ptr>(const_cast<uint8_t*>(l->file->data()) + l->position);
    return kErrNone;
}

TEST(CompoundFile, ProcedureModeReadsWhatMemoryModeReads) {
    const std::vector<uint8_t> file = ReadFixture("tree.cf");
    WholeFileLoader loader{&file};
    TBasicSpooler* sp = new TImdcSpooler(reinterpret_cast<Ptr>(const_cast<uint8_t*>(file.data())), 1024, 10240,
                                         ICMDataProcRecord{LoadFromFile, reinterpret_cast<RefConType>(&loader)});
    TMS_OLEStorage* root = nullptr;
    ASSERT_EQ(OpenRootOLEStorageBySpooler(&sp, &root), kErrNone);
    StoragePtr held(root);
    OpenedFile memory(ReadFixture("tree.cf"));
    ASSERT_EQ(memory.status, kErrNone);
    for (const char* path : {"Data Object Store 000001/Resolution 0000/Subimage 0000 Data",
                             "Data Object Store 000001/Resolution 0000/Tiles/Tile 0000", "\x05Image Info"}) {
        VYStatus e1 = 0, e2 = 0;
        StreamPtr a = OpenPath(root, path, &e1), b = OpenPath(memory.root, path, &e2);
        ASSERT_EQ(e1, kErrNone);
        ASSERT_EQ(e2, kErrNone);
        UInt32 length = 0, r1 = 0, r2 = 0;
        a->GetLengthInBytes(&length);
        std::vector<uint8_t> x(length), y(length);
        ASSERT_EQ(a->Read(x.data(), length, &r1), kErrNone);
        ASSERT_EQ(b->Read(y.data(), length, &r2), kErrNone);
        EXPECT_EQ(r1, length);
        EXPECT_EQ(x, y) << path;
    }
}

}  // namespace
