// The Internet-configuration MIME updater: sessions over a stored "Mapping" table (combined entries
// split, entries rewritten for the plug-in, a helper application or nobody, foreign ones kept),
// the protocol keys, and hostile stored tables. Tables are read back by a python reader written from
// the table's layout.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/files/internet_config.h"
#include "host/interfaces/component.h"
#include "host/interfaces/mimeupdater_glue.h"
#include "host/settings/settings.h"
#include "misc/mimeupdater/ic_updater.h"
#include "misc/pluginhelper/mime_store.h"
#include "tests/support/tool_run.h"

namespace {

using namespace misc;

// Creator code for entries that stand for some other program's. Add passes TVOD instead, so the
// creator printed by the reader shows whether an entry was rewritten or kept.
constexpr OSType kOtherCreator = FourCC("OTHR");

// Builds a Pascal string: one length byte, then the characters, with no terminator. P("mov") gives
// 03 6D 6F 76 and P("") gives the single byte 0. The length must fit in a byte, so s may hold at
// most 255 characters.
std::vector<uint8_t> P(const std::string& s) {
    std::vector<uint8_t> out{static_cast<uint8_t>(s.size())};
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

// Lays out one 50-byte handler block, big-endian: the tag at 0, the block's own size at 4, the
// word 2 at 8, kind at 10, the name as a Pascal string at 12 and the long 2 at 46, which the
// reader prints as tail. The name has bytes 13 to 45, so it must not exceed 33 characters or it
// would run into the tail.
std::vector<uint8_t> HandlerBlock(UInt16 kind, const std::string& name) {
    std::vector<uint8_t> b(50, 0);
    StoreBE32(b.data(), FourCC("msft"));
    StoreBE32(b.data() + 4, 50);
    StoreBE16(b.data() + 8, 2);
    StoreBE16(b.data() + 10, kind);
    b[12] = static_cast<uint8_t>(name.size());
    std::memcpy(b.data() + 13, name.data(), name.size());
    StoreBE32(b.data() + 46, 2);
    return b;
}

// A block of another kind. Its size field counts the 8-byte header too, so Block("post", 4) is
// printed as post(12) and Block("pst2", 0) as pst2(8). The 0x5A filler makes the data differ from
// zero padding.
std::vector<uint8_t> Block(const char* type, size_t dataSize) {
    std::vector<uint8_t> b(8 + dataSize, 0x5A);
    std::memcpy(b.data(), type, 4);
    StoreBE32(b.data() + 4, static_cast<UInt32>(b.size()));
    return b;
}

// Assembles a table entry: a 22-byte fixed part, five Pascal strings (extension, two application
// names, MIME type, entry name), then any blocks. The smallest possible entry is therefore 27
// bytes, the fixed part and five zero length bytes.
std::vector<uint8_t> Entry(const std::string& ext, const std::string& mime, const std::string& name,
                           const std::vector<std::vector<uint8_t>>& blocks, OSType creator = kOtherCreator) {
    std::vector<uint8_t> e(22, 0);
    // The size of the fixed part, which is also the offset of the first string.
    StoreBE16(e.data() + 2, 22);
    StoreBE32(e.data() + 6, FourCC("MooV"));
    StoreBE32(e.data() + 10, creator);
    StoreBE32(e.data() + 14, creator);
    StoreBE32(e.data() + 18, 0x4);
    for (const std::string& s : {ext, std::string("Other App"), std::string("Post App"), mime, name}) {
        const std::vector<uint8_t> p = P(s);
        e.insert(e.end(), p.begin(), p.end());
    }
    for (const auto& b : blocks) e.insert(e.end(), b.begin(), b.end());
    // The total size can be stored only now that strings and blocks are in place. A walk over the
    // table uses it to find the next entry, so it must cover both.
    StoreBE16(e.data(), static_cast<UInt16>(e.size()));
    return e;
}

// Joins entries into a table. Nothing is put between or around them: there is no count and no end
// mark, only the size at the start of each entry.
std::vector<uint8_t> Cat(const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Opens the updater component and, beside it, an Internet Config session of the test's own. The
// two meet only in the stored preferences: a test writes a table with Store, drives the updater,
// and reads the result with Stored.
class ICUpdater : public ::testing::Test {
protected:
    void SetUp() override {
        // Registers the component only when the search finds none. Otherwise registered_ stays
        // null and TearDown leaves the existing registration in place.
        if (!FindNextComponent(nullptr, &kLooking)) registered_ = RegisterComponentWithEntry(kICUpdaterRegistration);
        updater_ = OpenDefaultComponent(kVYMIMEUpdaterType, kVYInternetConfigUpdaterSubType);
        ASSERT_NE(updater_, nullptr);
        ASSERT_EQ(ICStart(&ic_, kVYPluginConfigSignature), kErrNone);
        // Write permission is held until TearDown, so Store can be called at any point of a test.
        ASSERT_EQ(ICBegin(ic_, kICReadWritePerm), kErrNone);
    }
    // Undoes SetUp with the instance closed before its component is unregistered. The settings
    // reset keeps one test's changes from reaching the next.
    void TearDown() override {
        CloseComponent(updater_);
        ICEnd(ic_);
        ICStop(ic_);
        VYResetHostSettings();
        if (registered_) UnregisterComponent(registered_);
    }
    // The assertion here returns from this helper only; it marks the test as failed but does not
    // stop the calling test body.
    void Store(const std::vector<uint8_t>& table) {
        ASSERT_EQ(ICSetPref(ic_, Key(kVYMappingPrefKey), kICAttrNoChange, table.data(), static_cast<SInt32>(table.size())),
                  kErrNone);
    }
    // Reads a preference in two calls. The first has no buffer and a size of 0, so truncation is
    // the expected answer and size comes back as the length needed. The second call passes that
    // length as the buffer's capacity.
    std::vector<uint8_t> Stored(const std::string& key = kVYMappingPrefKey) {
        SInt32 size = 0;
        EXPECT_EQ(ICGetPref(ic_, Key(key), nullptr, nullptr, &size), kErrICTruncated);
        std::vector<uint8_t> out(static_cast<size_t>(size));
        EXPECT_EQ(ICGetPref(ic_, Key(key), nullptr, out.data(), &size), kErrNone);
        return out;
    }
    // The python reader's lines for tables, each after a line "table".
    std::string Read(const std::vector<std::vector<uint8_t>>& tables) {
        std::string args, expectedHeader;
        for (size_t i = 0; i < tables.size(); ++i) {
            // The process number and the index keep the files of parallel runs, and of the tables
            // within one call, apart.
            const std::string path = ::testing::TempDir() + "mapping-" + std::to_string(getpid()) + "-" + std::to_string(i);
            // The stream is a temporary, closed at the end of this statement, so the bytes are on
            // disk before python opens the file.
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(tables[i].data()),
                                                        static_cast<std::streamsize>(tables[i].size()));
            args += " " + ShellQuoted(path);
            paths_.push_back(path);
        }
        const std::string script = ShellQuoted(std::string(VISTREL_TEST_DATA) + "/mimeupdater/read_mapping.py");
        // A reader that fails adds "bad" to the output, so the caller's text comparison fails even
        // though the exit status is not looked at here.
        const ToolRun run = RunCommand("python3 " + script + args + " || echo bad");
        for (const std::string& p : paths_) std::remove(p.c_str());
        return run.out;
    }
    // Returns a static buffer that the next call overwrites. The pointer serves for one Internet
    // Config call at a time, and two Key results must not be used in the same call.
    static const unsigned char* Key(const std::string& key) {
        static Str255 k;
        k[0] = static_cast<unsigned char>(key.size());
        std::memcpy(k + 1, key.data(), key.size());
        return k;
    }
    // Adds a type with fixed texts for whatever the tests do not vary. In a rewritten entry "Test
    // movie" turns up as the entry name and "Vistrel Player" as both application names. Extensions
    // are given as a comma list without dots; the stored entries have one each, with its dot.
    VYStatus Add(UInt32 flags, const std::string& mime, const std::string& extensions, const std::string& handler) {
        const std::vector<uint8_t> m = P(mime), d = P("Test movie"), x = P(extensions), a = P("App"), h = P(handler),
                                   c = P("Vistrel Player");
        return MIMEPrefsUpdaterAddMIMEType(updater_, flags, m.data(), d.data(), x.data(), a.data(), h.data(), c.data(),
                                           FourCC("MooV"), FourCC("TVOD"));
    }

    // Zero manufacturer, flags and mask add no condition, so the search goes by type and subtype
    // alone.
    static constexpr ComponentDescription kLooking{kVYMIMEUpdaterType, kVYInternetConfigUpdaterSubType, 0, 0, 0};
    Component registered_ = nullptr;
    ComponentInstance updater_ = nullptr;
    ICInstance ic_ = nullptr;
    std::vector<std::string> paths_;
};

TEST_F(ICUpdater, InfoAndSessionChecks) {
    OSType signature = 0;
    // One byte less than an OSType needs, so the query must be refused rather than write past the
    // caller's buffer.
    SInt32 size = 3;
    EXPECT_EQ(MIMEPrefsUpdaterGetInfo(updater_, kVYUpdaterSignatureQuery, &signature, &size), kErrParam);
    size = 4;
    EXPECT_EQ(MIMEPrefsUpdaterGetInfo(updater_, kVYUpdaterSignatureQuery, &signature, &size), kErrNone);
    // Accepts the signature either as the four characters in memory order or as a native integer;
    // on a little-endian host these differ.
    EXPECT_EQ(std::memcmp(&signature, "MSIE", 4) == 0 || signature == FourCC("MSIE"), true);
    EXPECT_EQ(static_cast<UInt32>(CallComponentVersion(updater_)), kVYInternetConfigUpdaterVersion);
    EXPECT_EQ(Add(kVYMIMEPluginEnabled, "video/x-a", "mov", "Vistrel Plugin"), kErrParam);  // no session
    EXPECT_EQ(MIMEPrefsUpdaterEndMIMEUpdate(updater_), kErrParam);
}

// Combined entries become one per extension at Begin, with the blocks after their first handler block.
TEST_F(ICUpdater, BeginSplitsCombinedEntries) {
    // Only what follows the first handler block carries over. "pre1" stands before it and is
    // dropped, the second handler block "Again" is dropped as well, and "post" and "pst2" reach
    // both split entries.
    const std::vector<std::vector<uint8_t>> blocks = {Block("pre1", 2), HandlerBlock(3, "Other"), Block("post", 4),
                                                      HandlerBlock(3, "Again"), Block("pst2", 0)};
    const std::vector<uint8_t> combined = Entry(".mov,.avi", "video/x-a", "Movie", blocks);
    // Already covers .avi for this MIME type. In the second table the split therefore adds just
    // .mov, and the .avi entry keeps its own name "AVI" instead of being doubled.
    const std::vector<uint8_t> single = Entry(".avi", "video/x-a", "AVI", {});
    std::vector<std::vector<uint8_t>> tables;
    for (const auto& table : {Cat({combined}), Cat({single, combined})}) {
        Store(table);
        // No type is added between Begin and End, so whatever changes in the stored table comes
        // from the split.
        ASSERT_EQ(MIMEPrefsUpdaterBeginMIMEUpdate(updater_, 0, 0), kErrNone);
        ASSERT_EQ(MIMEPrefsUpdaterEndMIMEUpdate(updater_), kErrNone);
        tables.push_back(Stored());
    }
    EXPECT_EQ(Read(tables),
              "table\n"
              ".mov|Other App|Post App|video/x-a|Movie type=MooV creator=OTHR post=OTHR flags=4 post(12) pst2(8)\n"
              ".avi|Other App|Post App|video/x-a|Movie type=MooV creator=OTHR post=OTHR flags=4 post(12) pst2(8)\n"
              "table\n"
              ".avi|Other App|Post App|video/x-a|AVI type=MooV creator=OTHR post=OTHR flags=4 \n"
              ".mov|Other App|Post App|video/x-a|Movie type=MooV creator=OTHR post=OTHR flags=4 post(12) pst2(8)\n");
}

// Rewritten entries for the plug-in come first; a type nobody handles leaves foreign entries alone
// and turns the plug-in's into "no handler" entries.
TEST_F(ICUpdater, AddRewritesEntries) {
    // Same MIME type as the next entry but handled by another program, so the later Add with no
    // handler must leave its handler block and texts as they are.
    const std::vector<uint8_t> foreign = Entry(".mov", "video/x-b", "Foreign", {HandlerBlock(3, "Other Player")});
    // Recognised as the plug-in's although the case differs and " 7" follows the name. The extra
    // block must outlive the change of handler; it is printed as keep(9), 8 header bytes and 1 of
    // data.
    const std::vector<uint8_t> ours = Entry(".avi", "video/x-b", "Ours", {HandlerBlock(2, "VISTREL PLUGIN 7"), Block("keep", 1)});
    const std::vector<uint8_t> untouched = Entry(".txt", "text/x-t", "Text", {});
    // Same extension and MIME type as the first Add. The plug-in takes it over, and neither the
    // name "Old" nor the other player's block remains.
    const std::vector<uint8_t> old = Entry(".mov", "video/x-a", "Old", {HandlerBlock(3, "Other Player")});
    Store(Cat({untouched, foreign, ours, old}));
    ASSERT_EQ(MIMEPrefsUpdaterBeginMIMEUpdate(updater_, 0, 0), kErrNone);
    ASSERT_EQ(Add(kVYMIMEPluginEnabled | kVYMIMEDefaultPlugin | kVYMIMEBinaryTransfer, "video/x-a", "mov,avi",
                  "Vistrel Plugin"),
              kErrNone);
    // No flag means no handler. Case is ignored in matching both the type and the extensions, but
    // the .avi entry takes the MIME text as passed here, which is why the result reads VIDEO/X-B
    // while the foreign entry still reads video/x-b.
    ASSERT_EQ(Add(0, "VIDEO/X-B", "MOV,avi", "Vistrel Plugin"), kErrNone);
    ASSERT_EQ(Add(kVYMIMEHelperApplication, "audio/x-h", "snd", "Helper Name"), kErrNone);
    ASSERT_EQ(MIMEPrefsUpdaterEndMIMEUpdate(updater_), kErrNone);
    // Entries come out in the order of the Add calls, the foreign .mov included since the second
    // call names it. The .txt entry, stored first but named by no call, ends up last.
    EXPECT_EQ(Read({Stored()}),
              "table\n"
              ".mov|Vistrel Player|Vistrel Player|video/x-a|Test movie type=MooV creator=TVOD post=TVOD flags=5 "
              "msft(kind=2 name=Vistrel Plugin namelen=14 tail=2)\n"
              ".avi|Vistrel Player|Vistrel Player|video/x-a|Test movie type=MooV creator=TVOD post=TVOD flags=5 "
              "msft(kind=2 name=Vistrel Plugin namelen=14 tail=2)\n"
              ".mov|Other App|Post App|video/x-b|Foreign type=MooV creator=OTHR post=OTHR flags=4 "
              "msft(kind=3 name=Other Player namelen=12 tail=2)\n"
              ".avi|Vistrel Player|Post App|VIDEO/X-B|Ours type=???? creator=???? post=???? flags=12 "
              "msft(kind=6 name= namelen=0 tail=4) keep(9)\n"
              ".snd|Vistrel Player|Vistrel Player|audio/x-h|Test movie type=MooV creator=TVOD post=TVOD flags=12 "
              "msft(kind=3 name=Helper Name namelen=0 tail=2)\n"
              ".txt|Other App|Post App|text/x-t|Text type=MooV creator=OTHR post=OTHR flags=4 \n");
}

// The keys are read back without an End call, so AddProtocol has to write them itself instead of
// leaving them to the end of the session.
TEST_F(ICUpdater, AddProtocolWritesThreeKeys) {
    ASSERT_EQ(MIMEPrefsUpdaterBeginMIMEUpdate(updater_, 0, 0), kErrNone);
    const std::vector<uint8_t> name = P("vistrel"), description = P("Vistrel movies"), helper = P("Vistrel Player");
    ASSERT_EQ(MIMEPrefsUpdaterAddProtocol(updater_, 0, name.data(), description.data(), helper.data(), FourCC("TVOD")),
              kErrNone);
    const struct {
        const char* prefix;
        std::vector<uint8_t> value;
    } keys[] = {
        {"Helper\xA5", [&] {
             // 68 bytes: the 4-byte creator, then a 64-byte field with the length 14, the name and
             // zeros up to the end. The comparison covers the padding too.
             std::vector<uint8_t> v(68, 0);
             StoreBE32(v.data(), FourCC("TVOD"));
             v[4] = 14;
             std::memcpy(v.data() + 5, "Vistrel Player", 14);
             return v;
         }()},
        {"HelperDesc\xA5", description},
        {"HelperFlags\xA5", {0, 1, 0, 0}},
    };
    for (const auto& k : keys) EXPECT_EQ(Stored(std::string(k.prefix) + "vistrel"), k.value) << k.prefix;
    // Empty strings and a zero creator are accepted; only the status is checked.
    const std::vector<uint8_t> empty = P("");
    EXPECT_EQ(MIMEPrefsUpdaterAddProtocol(updater_, 0, empty.data(), empty.data(), empty.data(), 0), kErrNone);
}

// Stored tables from elsewhere: the walk ends at the first entry that is not whole and keeps those
// before it.
TEST_F(ICUpdater, HostileStoredTables) {
    const std::vector<uint8_t> good = Entry(".mov", "video/x-a", "Good", {HandlerBlock(3, "X")});
    std::vector<uint8_t> pastEnd = Entry(".avi", "video/x-a", "Past", {});
    // Claims 40 bytes more than the table holds.
    StoreBE16(pastEnd.data(), static_cast<UInt16>(pastEnd.size() + 40));
    std::vector<uint8_t> shortEntry = Entry(".avi", "video/x-a", "Short", {});
    // One less than the 27 bytes that the fixed part and five empty strings take.
    StoreBE16(shortEntry.data(), 26);
    std::vector<uint8_t> stringPast = Entry(".avi", "video/x-a", "S", {});
    // Offset 22 is the length byte of the first string. With 200 there, the string would end far
    // beyond the 58-byte entry.
    stringPast[22] = 200;
    std::vector<uint8_t> shortBlock = Entry(".avi", "video/x-a", "B", {});
    // A block whose size, 4, is smaller than its own 8-byte header. The entry's size is brought up
    // to date afterwards, so the block is the only thing wrong with it.
    shortBlock.insert(shortBlock.end(), {'a', 'b', 'c', 'd', 0, 0, 0, 4});
    StoreBE16(shortBlock.data(), static_cast<UInt16>(shortBlock.size()));
    std::vector<uint8_t> cutBlock = Entry(".avi", "video/x-a", "C", {});
    // Three bytes left over inside the entry, too few for a block header.
    cutBlock.insert(cutBlock.end(), {'a', 'b', 'c'});
    StoreBE16(cutBlock.data(), static_cast<UInt16>(cutBlock.size()));
    // Long enough to be an entry but with a size of 0; a walk that advanced by that size would
    // stay at the same place forever.
    std::vector<uint8_t> zero(27, 0);
    // The last two tables end in a bare size word, 0x8000, which is negative if read as signed,
    // and in half a size word. Where a second good entry follows the broken one, it must be lost
    // as well, so .mov appears once in the result.
    const std::vector<uint8_t> tables[] = {Cat({good, zero, good}), Cat({good, pastEnd}), Cat({good, shortEntry, good}),
                                           Cat({good, stringPast}),  Cat({good, shortBlock}), Cat({good, cutBlock}),
                                           Cat({good, {0x80, 0x00}}), Cat({good, {0x01}})};
    std::vector<std::vector<uint8_t>> written;
    for (const auto& t : tables) {
        Store(t);
        ASSERT_EQ(MIMEPrefsUpdaterBeginMIMEUpdate(updater_, 0, 0), kErrNone);
        // Same MIME type as the good entry but another extension, so that entry keeps its handler
        // and is merely moved behind the new one.
        ASSERT_EQ(Add(kVYMIMEPluginEnabled, "video/x-a", "avi", "Vistrel Plugin"), kErrNone);
        ASSERT_EQ(MIMEPrefsUpdaterEndMIMEUpdate(updater_), kErrNone);
        written.push_back(Stored());
    }
    std::string expected;
    for (size_t i = 0; i < std::size(tables); ++i)
        expected += "table\n"
                    ".avi|Vistrel Player|Vistrel Player|video/x-a|Test movie type=MooV creator=TVOD post=TVOD flags=4 "
                    "msft(kind=2 name=Vistrel Plugin namelen=14 tail=2)\n"
                    ".mov|Other App|Post App|video/x-a|Good type=MooV creator=OTHR post=OTHR flags=4 "
                    "msft(kind=3 name=X namelen=1 tail=2)\n";
    EXPECT_EQ(Read(written), expected);
}

}  // namespace
