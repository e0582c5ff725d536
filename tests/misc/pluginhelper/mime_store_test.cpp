// The MIME preferences tree: records read against their bytes, the extension-list rule, the merges
// of published groups and configurations, the rebuild from the helper's resources with the earlier
// choices, the full rescan and its clean-up, and the application overrides.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <stdlib.h>

#include "host/atoms/atom_container.h"
#include "host/atoms/framework_preferences.h"
#include "host/core/endian.h"
#include "host/files/find_folder.h"
#include "host/settings/settings.h"
#include "host/memory/memory.h"
#include "misc/pluginhelper/mime_lookups.h"
#include "misc/pluginhelper/mime_plist.h"
#include "misc/pluginhelper/mime_store.h"
#include "tests/support/mime_publishers.h"
#include "tests/support/tool_run.h"

namespace {

using namespace misc;
using mimetest::Config;

constexpr OSType kTestHelperType = FourCC("plug");
constexpr OSType kTestHelperSubType = FourCC("tsth");

// Registers the helper's own resources and any importers for the test; unregisters them after.
class MIMEStore : public ::testing::Test {
protected:
    // Cleared here as well as in TearDown, so a tree left behind by an interrupted or unrelated
    // test cannot be taken for this test's own.
    void SetUp() override { VYResetVistrelPreferenceData(); }
    void TearDown() override {
        for (Component c : components_) UnregisterComponent(c);
        VYResetVistrelPreferenceData();
    }
    // Registers the component the store takes its own groups and configurations from. Call it
    // before the first Load: without store_.self the rebuild has no resources and fails.
    void Helper(const std::vector<mimetest::Group>& groups, const std::vector<Config>& configs) {
        // The specs below point into these bytes, so they are kept in the fixture until the
        // component is unregistered. Adding more elements later moves the inner vectors but not
        // their heap buffers, so earlier pointers stay valid.
        groupBytes_.push_back(mimetest::GroupResource(groups));
        configBytes_.push_back(mimetest::ConfigResource(configs));
        const std::vector<ComponentResourceSpec> res = {
            {kVYMIMEGroupAtom, kVYPluginHelperResourceID, groupBytes_.back().data(), groupBytes_.back().size()},
            {kVYMIMEConfigResource, kVYPluginHelperResourceID, configBytes_.back().data(), configBytes_.back().size()}};
        store_.self = mimetest::RegisterPublisher(kTestHelperType, kTestHelperSubType, res);
        ASSERT_NE(store_.self, nullptr);
        components_.push_back(store_.self);
    }
    // An importer of `type`/`subType`, publishing groups and configurations when given.
    Component Importer(OSType subType, const std::vector<mimetest::Group>& groups = {},
                       const std::vector<Config>& configs = {}, OSType type = kVYMovieImporterType) {
        // An empty list publishes no resource at all. Importer with just a subtype therefore only
        // makes the component findable, which is what the importer check looks for.
        std::vector<ComponentResourceSpec> res;
        if (!groups.empty()) {
            groupBytes_.push_back(mimetest::GroupResource(groups));
            res.push_back({kVYMIMEGroupAtom, 1, groupBytes_.back().data(), groupBytes_.back().size(), true});
        }
        if (!configs.empty()) {
            configBytes_.push_back(mimetest::ConfigResource(configs));
            res.push_back({kVYMIMEConfigResource, 1, configBytes_.back().data(), configBytes_.back().size(), true});
        }
        Component c = mimetest::RegisterPublisher(type, subType, res);
        components_.push_back(c);
        return c;
    }
    // Takes the component off the list as well, or TearDown would unregister it a second time.
    void Forget(Component c) {
        UnregisterComponent(c);
        std::erase(components_, c);
    }
    // Returns the current tree, rebuilt or rescanned as flags demand, without writing the property
    // list. The caller disposes of it. It also checks that the store has let go of its working
    // tree once the call is over.
    VYAtomContainer Load(UInt32 flags = 0) {
        VYAtomContainer prefs = nullptr;
        EXPECT_EQ(GetVYMIMEMappingPrefs(&store_, &prefs, false, flags), kErrNone);
        EXPECT_EQ(store_.workingPrefs, nullptr);
        return prefs;
    }
    // Changes the flags of the stored record listing `mime` and saves the tree.
    void SetStoredFlags(const std::string& mime, UInt32 set, UInt32 clear) {
        VYAtomContainer prefs = Load();
        ASSERT_NE(prefs, nullptr);
        VYFindMIMETypeRefcon find;
        find.mimeType = mime;
        CallForEachMediaConfigSetting(prefs, FindMIMETypeInPrefsContainerCB, &find);
        // Zero means that no record lists the type; going on would ask for the data of a
        // nonexistent atom.
        ASSERT_NE(find.record, 0);
        // The data pointer is good only while the container is locked, so it is fetched, used and
        // dropped before the unlock.
        VYLockContainer(prefs);
        int32_t size = 0;
        Ptr data = nullptr;
        ASSERT_EQ(VYGetAtomDataPtr(prefs, find.record, &size, &data), kErrNone);
        // The flags are the big-endian long at offset 4 of a record. Bits are set first and
        // cleared second, so a bit passed in both arguments ends up clear.
        StoreBE32(data + 4, (LoadBE32(data + 4) | set) & ~clear);
        VYUnlockContainer(prefs);
        // The change so far is in the loaded copy; without this call a later Load would not see
        // it.
        ASSERT_EQ(SetVYMIMEPrefs(&store_, prefs, false), kErrNone);
        VYDisposeAtomContainer(prefs);
    }
    // The records own their strings and lists, so they remain usable after the tree is disposed
    // of.
    std::vector<VYMIMERecord> Stored(UInt32 flags = 0) {
        VYAtomContainer prefs = Load(flags);
        std::vector<VYMIMERecord> out = VYMIMEListRecords(prefs);
        VYDisposeAtomContainer(prefs);
        return out;
    }

    VYPluginHelperStore store_;
    std::vector<Component> components_;
    std::vector<std::vector<uint8_t>> groupBytes_, configBytes_;
};

// Finds the first record listing exactly this MIME type, with case significant, or null. The
// result points into the given vector, so it is invalid once that vector is assigned again.
const VYMIMERecord* WithMIME(const std::vector<VYMIMERecord>& records, const std::string& mime) {
    for (const VYMIMERecord& r : records)
        for (const std::string& t : r.mimeTypes)
            if (t == mime) return &r;
    return nullptr;
}

TEST(MIMEExtensionList, ElementsAndMatching) {
    // An empty element ends the list: "mov,.avi,,mpg" stops after .avi and ",mov" gives nothing. A
    // dot is added where there is none, and an element is cut to 63 characters with its dot, as
    // the 70 x's show.
    const struct {
        std::string list;
        std::vector<std::string> elements;
    } splits[] = {
        {"mov,.avi,,mpg", {".mov", ".avi"}},
        {"mov,z", {".mov", ".z"}},
        {"z", {".z"}},
        {"", {}},
        {",mov", {}},
        {"mov,", {".mov"}},
        {std::string(70, 'x'), {"." + std::string(62, 'x')}},
    };
    for (const auto& s : splits) EXPECT_EQ(VYMIMEExtensionElements(s.list), s.elements) << s.list;

    // Lists match as sets: order, leading dots and ASCII case do not count, but the number of
    // elements does, so "avi" is not "avi,mov".
    const struct {
        const char* entry;
        const char* stored;
        bool match;
    } matches[] = {
        {"avi,mov", ".MOV,.AVI", true}, {"AVI,MOV", "avi,mov", true}, {"avi", "avi,mov", false},
        {"avi,mpg", ".mov,.avi", false}, {"m\xE9v", "M\xC9V", false},  // only a-z fold
    };
    for (const auto& m : matches) EXPECT_EQ(VYMIMEExtensionListsMatch(m.entry, m.stored), m.match) << m.entry;
}

// Records from stored bytes: every count and string is checked against the record's size.
TEST(MIMERecord, ReadOnlyWithinItsBytes) {
    VYMIMERecord rec;
    rec.groupID = 7;
    rec.flags = 0x20000;
    rec.strings[0] = "Desc";
    rec.strings[1] = "mov";
    rec.mimeTypes = {"video/x-a", "video/x-b"};
    rec.synonyms = {"Film"};
    // Written and read back first, so the refusals below can be put down to the damage done to
    // these bytes and not to the record itself.
    const std::vector<uint8_t> good = VYWriteMIMERecord(rec);
    VYMIMERecord back;
    ASSERT_TRUE(VYReadMIMERecord(good.data(), good.size(), &back));
    EXPECT_EQ(back.mimeTypes, rec.mimeTypes);
    EXPECT_EQ(back.synonyms, rec.synonyms);
    EXPECT_EQ(back.Description(), "Desc");

    // Copies the good record and overwrites the 32-bit count at offset 44, leaving all other bytes
    // as they were.
    auto withCount = [&](UInt32 count) {
        std::vector<uint8_t> b = good;
        StoreBE32(b.data() + 44, count);
        return b;
    };
    // The cuts fall inside the fixed part, right after the count at 44 to 47, and inside the last
    // synonym. The counts are one that is negative when read as signed and one far larger than the
    // remaining bytes can hold.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } hostile[] = {
        {"fixed part cut", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"no strings", std::vector<uint8_t>(good.begin(), good.begin() + 48)},
        {"synonym cut", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"negative count", withCount(0xFFFFFFFF)},
        {"count past the bytes", withCount(1000)},
    };
    for (const auto& h : hostile) EXPECT_FALSE(VYReadMIMERecord(h.bytes.data(), h.bytes.size(), &back)) << h.name;
}

TEST_F(MIMEStore, HostileResourcesRefused) {
    // The merges need a real tree to work on; with one in place, the errors below come from the
    // resource bytes alone.
    Helper({{1, "Video", "Movies"}}, {});
    VYAtomContainer prefs = Load();
    ASSERT_NE(prefs, nullptr);
    // Valid resources of each kind. The cases with "cut" shorten them, so those must fail on
    // length while the version is right.
    std::vector<uint8_t> groups = mimetest::GroupResource({{2, "Audio", "Sounds"}});
    std::vector<uint8_t> configs = mimetest::ConfigResource({Config{}});
    std::vector<uint8_t> apps = mimetest::AppConfigResource(5, {{{0}, "mov", {"video/x-a"}}});
    const struct {
        const char* name;
        VYStatus (*merge)(const void*, size_t, VYAtomContainer);
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"groups version 2", InsertMIMEGroupRSRCIntoPrefs, mimetest::GroupResource({}, 2)},
        {"groups cut", InsertMIMEGroupRSRCIntoPrefs, {groups.begin(), groups.end() - 5}},
        {"config version 1", InsertMIMEConfigRSRCIntoPrefs, mimetest::ConfigResource({}, 1)},
        {"config cut", InsertMIMEConfigRSRCIntoPrefs, {configs.begin(), configs.end() - 3}},
        {"config header only", InsertMIMEConfigRSRCIntoPrefs, {configs.begin(), configs.begin() + 8}},
        {"claims version 2", InsertAppConfigRSRCIntoPrefs, mimetest::AppConfigResource(5, {}, 2)},
        {"claims cut", InsertAppConfigRSRCIntoPrefs, {apps.begin(), apps.end() - 6}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.merge(c.bytes.data(), c.bytes.size(), prefs), kErrParam) << c.name;
    // A container without the preferences atom at its top. Even the undamaged group resource is
    // refused here, and so is a visit to the records.
    VYAtomContainer empty = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&empty), kErrNone);
    EXPECT_EQ(InsertMIMEGroupRSRCIntoPrefs(groups.data(), groups.size(), empty), kErrParam);  // no 'mima'
    EXPECT_EQ(CallForEachMediaConfigSetting(empty, SetupForImporterScanCB, nullptr), kErrParam);
    VYDisposeAtomContainer(empty);
    VYDisposeAtomContainer(prefs);
}

TEST_F(MIMEStore, RebuildFailsWithoutTheHelpersResources) {
    // A nonnull start value, so the check for null below shows that a failing call really clears
    // the result. Helper was not called, so the store has no resources to rebuild from.
    VYAtomContainer prefs = reinterpret_cast<VYAtomContainer>(1);
    EXPECT_EQ(GetVYMIMEMappingPrefs(&store_, &prefs, false, 0), kErrResNotFound);
    EXPECT_EQ(prefs, nullptr);
    EXPECT_EQ(store_.workingPrefs, nullptr);
    EXPECT_EQ(GetVYMIMEMappingPrefs(&store_, nullptr, false, 0), kErrParam);
}

// A stored tree of an earlier version is discarded; only the earlier 'pmim' choices survive.
TEST_F(MIMEStore, OldVersionRebuiltKeepingEarlierChoices) {
    Importer(FourCC("TSTA"));
    // Configuration bit 0x10000000 becomes record bit 0x10000, the default setting, just as
    // 0x20000000 becomes 0x20000, the plug-in. Without the earlier choice both records would
    // therefore come out with 0x10000.
    Helper({{1, "Video", "Movies"}},
           {Config{.flags = 0x10000000, .extensions = "mov", .mimeTypes = {"video/x-a"}},
            Config{.flags = 0x10000000, .extensions = "avi", .mimeTypes = {"video/x-b"}}});
    // The stored tree: version 3, with the user's choice of video/x-b.
    VYAtomContainer old = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&old), kErrNone);
    VYAtom mima = 0;
    uint8_t three[4];
    StoreBE32(three, 3);
    // Only the version is stored, with no group or record. Everything found after the load must
    // therefore come from the helper's resources.
    ASSERT_EQ(VYInsertChild(old, kParentAtomIsContainer, kVYMIMEPrefsType, 1, 0, 0, nullptr, &mima), kErrNone);
    ASSERT_EQ(VYInsertChild(old, mima, kVYMIMEVersionAtom, 1, 0, 4, three, nullptr), kErrNone);
    ASSERT_EQ(SetVistrelPreference(kVYMIMEPrefsType, old), kErrNone);
    VYDisposeAtomContainer(old);
    // The earlier choices: video/x-A enabled (its second string unused), as the earlier form wrote it.
    VYAtomContainer pmim = nullptr;
    ASSERT_EQ(VYNewAtomContainer(&pmim), kErrNone);
    VYAtom top = 0;
    // A big-endian word with the number of strings, 2, followed by the strings. The type is
    // written as video/x-A while the configuration has video/x-a, so the choice has to be matched
    // without regard to case.
    std::vector<uint8_t> list = {0, 2};
    mimetest::PStr(list, "video/x-A");
    mimetest::PStr(list, "ignored");
    ASSERT_EQ(VYInsertChild(pmim, kParentAtomIsContainer, kVYEarlierMIMEPrefsType, 1, 0, 0, nullptr, &top), kErrNone);
    ASSERT_EQ(VYInsertChild(pmim, top, kVYEarlierMIMETypesAtom, 1, 0, static_cast<int32_t>(list.size()), list.data(),
                            nullptr),
              kErrNone);
    ASSERT_EQ(SetVistrelPreference(kVYEarlierMIMEPrefsType, pmim), kErrNone);
    VYDisposeAtomContainer(pmim);

    const std::vector<VYMIMERecord> records = Stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].flags & 0x30000, 0x20000u);  // the earlier choice
    EXPECT_EQ(records[1].flags & 0x30000, 0x10000u);  // the default
    // The importer is registered, yet 0x04000000 is missing, because these configurations do not
    // carry it: the check takes the bit away from records but does not grant it.
    EXPECT_EQ(records[0].flags & (kVYMIMEListChanged | kVYMIMERecordNew | kVYMIMEImporterPresent),
              kVYMIMEListChanged | kVYMIMERecordNew);  // the importer check clears 0x04000000 only
    // The choices are removed once they have been carried over. A missing preference is no error;
    // it comes back as success with a null handle.
    Handle gone = nullptr;
    EXPECT_EQ(GetVistrelPreference(kVYEarlierMIMEPrefsType, &gone), kErrNone);
    EXPECT_EQ(gone, nullptr);
    // Current now: loaded again as it is.
    EXPECT_EQ(Stored()[0].flags, records[0].flags);
}

// The same configuration merged again keeps one record per importer and extension list, with the
// user's bits; 0x2000 and 0x8000 only after a full scan. The MIME-list bit follows the list.
TEST_F(MIMEStore, MergeKeepsUserBitsAndMarksMIMEChanges) {
    Importer(FourCC("TSTA"));
    Helper({{1, "Video", "Movies"}}, {Config{.flags = 0x24000000, .extensions = "avi,mov",
                                             .mimeTypes = {"video/x-a", "video/x-b"}}});
    VYAtomContainer prefs = Load();
    std::vector<VYMIMERecord> r = VYMIMEListRecords(prefs);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].flags & 0x0403001E, 0x04020016u);  // present, plug-in, seen, new, changed

    // The user turns the plug-in off, picks the helper application, and sets 0x2000 and 0x8000.
    VYFindMIMETypeRefcon find;
    // Written in capitals on purpose: the search for a MIME type ignores case.
    find.mimeType = "VIDEO/X-A";
    ASSERT_EQ(CallForEachMediaConfigSetting(prefs, FindMIMETypeInPrefsContainerCB, &find), kErrNone);
    ASSERT_NE(find.record, 0);
    VYLockContainer(prefs);
    int32_t size = 0;
    Ptr data = nullptr;
    ASSERT_EQ(VYGetAtomDataPtr(prefs, find.record, &size, &data), kErrNone);
    // 0x1A000 is 0x10000, 0x8000 and 0x2000 together. Clearing 0x20000 goes against the
    // configuration, whose 0x20000000 asks for the plug-in, so a merge that applied the default
    // again would show.
    StoreBE32(data + 4, (LoadBE32(data + 4) & ~0x20000u) | 0x1A000u);
    VYUnlockContainer(prefs);

    // Steps build on each other, since each merge works on the record left by the one before. The
    // changed bit compares MIME lists as sets: swapping two types is no change, x-c in place of
    // x-b is one, and the last step, repeating the third's list, clears the bit again.
    const struct {
        const char* name;
        std::string extensions;
        std::vector<std::string> mime;
        bool fullScanMade;
        UInt32 expectKept;
        bool changed;
    } steps[] = {
        {"same", "avi,mov", {"video/x-a", "video/x-b"}, false, 0x10000, false},
        {"elements reordered", ".MOV,.AVI", {"video/x-b", "video/x-a"}, false, 0x10000, false},
        {"one type replaced", "mov,avi", {"video/x-a", "video/x-c"}, false, 0x10000, true},
        {"after a full scan", "mov,avi", {"video/x-a", "video/x-c"}, true, 0x1A000, false},
    };
    for (const auto& s : steps) {
        if (s.fullScanMade) {
            // Marks the tree as fully scanned without running a scan, which is the one condition
            // that differs in the last step.
            ASSERT_EQ(SetorClearVYMIMConfigFlags(&store_, prefs, kVYMIMEFullScanMade, 0), kErrNone);
        }
        // The user bits again before each merge (0x2000 and 0x8000 are reset by merges before a scan).
        VYFindMIMETypeRefcon again;
        // video/x-a is in the list of every step, so the record can be found whatever the previous
        // merge did to it.
        again.mimeType = "video/x-a";
        CallForEachMediaConfigSetting(prefs, FindMIMETypeInPrefsContainerCB, &again);
        VYLockContainer(prefs);
        VYGetAtomDataPtr(prefs, again.record, &size, &data);
        StoreBE32(data + 4, (LoadBE32(data + 4) & ~0x20000u) | 0x1A000u);
        VYUnlockContainer(prefs);
        const std::vector<uint8_t> res = mimetest::ConfigResource(
            {Config{.flags = 0x24000000, .extensions = s.extensions, .mimeTypes = s.mime}});
        ASSERT_EQ(InsertMIMEConfigRSRCIntoPrefs(res.data(), res.size(), prefs), kErrNone) << s.name;
        r = VYMIMEListRecords(prefs);
        // The lists "avi,mov", ".MOV,.AVI" and "mov,avi" count as the same, so each merge must
        // update the one record rather than add another.
        ASSERT_EQ(r.size(), 1u) << s.name;
        // The mask covers 0x20000, 0x10000, 0x8000 and 0x2000. Before the scan flag 0x1A000
        // shrinks to 0x10000; with it, all three bits survive. 0x20000 stays off throughout.
        EXPECT_EQ(r[0].flags & 0x3A000, s.expectKept) << s.name;
        EXPECT_EQ((r[0].flags & kVYMIMEListChanged) != 0, s.changed) << s.name;
        EXPECT_EQ(r[0].flags & kVYMIMERecordNew, 0u) << s.name;
        // Although the lists match, the stored text is replaced by the newly published one,
        // including its order, case and dots.
        EXPECT_EQ(r[0].Extensions(), s.extensions) << s.name;
    }
    // Another importer with the same list is a record of its own.
    const std::vector<uint8_t> other = mimetest::ConfigResource({Config{.importerSubType = FourCC("TSTZ"),
                                                                        .extensions = "mov,avi"}});
    ASSERT_EQ(InsertMIMEConfigRSRCIntoPrefs(other.data(), other.size(), prefs), kErrNone);
    r = VYMIMEListRecords(prefs);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].flags & kVYMIMEImporterPresent, 0u);
    EXPECT_NE(VYMIMEGlobalFlags(prefs) & 0x04020000, 0u);
    VYDisposeAtomContainer(prefs);
}

// A rescan drops records no one publishes (unless 0x08), drops unreadable stored records, clears
// 0x04000000 where the importer is gone, and removes an emptied group only at the next rescan.
TEST_F(MIMEStore, RescanCleansUp) {
    // The helper brings a group but no configuration. Every record in this test comes from an
    // importer, and unregistering one takes away the publisher of its records.
    Helper({{1, "Video", "Movies"}}, {});
    Component a = Importer(FourCC("TSTA"), {{2, "Audio", "Sounds"}},
                           {Config{.group = 2, .flags = 0x24000000, .extensions = "snd", .mimeTypes = {"audio/x-a"}}});
    Component k = Importer(FourCC("TSTK"), {{3, "Kept", "Kept"}},
                           {Config{.group = 3, .flags = 0x24000008, .importerSubType = FourCC("TSTK"),
                                   .extensions = "kpt", .mimeTypes = {"video/x-kept"}},
                            Config{.group = 3, .flags = 0x24000000, .importerSubType = FourCC("TSTK"),
                                   .extensions = "swf", .mimeTypes = {"video/x-retired"}}});
    Importer(FourCC("PICT"), {{4, "Pictures", "Stills"}},
             {Config{.group = 4, .flags = 0x20000000, .importerType = kVYGraphicsImporterType,
                     .importerSubType = FourCC("PICT"), .extensions = "pct", .mimeTypes = {"image/x-p"}}},
             kVYGraphicsImporterType);
    // Four configurations are published across both importer types and three records remain.
    std::vector<VYMIMERecord> r = Stored(kVYMIMEFullRescan);
    ASSERT_EQ(r.size(), 3u);  // the "swf" record is retired
    EXPECT_NE(WithMIME(r, "audio/x-a"), nullptr);
    EXPECT_NE(WithMIME(r, "image/x-p"), nullptr);
    ASSERT_NE(WithMIME(r, "video/x-kept"), nullptr);
    // The seen bit serves only during a scan, to tell records still published from those that are
    // not, and has to be gone from the stored result.
    EXPECT_EQ(WithMIME(r, "video/x-kept")->flags & kVYMIMESeenInScan, 0u);

    // An unreadable record slipped into the stored tree is passed over by visitors.
    {
        VYAtomContainer prefs = Load();
        const VYAtom group = VYFindChildByID(prefs, VYFindChildByIndex(prefs, 0, kVYMIMEPrefsType, 1, nullptr),
                                             kVYMIMEGroupAtom, 2, nullptr);
        // Fifty bytes that begin like a record but do not parse as one.
        const uint8_t junk[50] = {0, 0, 0, 2};
        ASSERT_EQ(VYInsertChild(prefs, group, kVYMIMERecordAtom, 0, 1, sizeof junk, junk, nullptr), kErrNone);
        ASSERT_EQ(SetVYMIMEPrefs(&store_, prefs, false), kErrNone);
        // The list still has the three readable records while group 2 has two record atoms, the
        // real one and the junk. Saving the tree does not remove it; that is left to the next
        // rescan.
        EXPECT_EQ(VYMIMEListRecords(prefs).size(), 3u);
        EXPECT_EQ(VYCountChildrenOfType(prefs, group, kVYMIMERecordAtom), 2);
        VYDisposeAtomContainer(prefs);
    }
    // The mark of a full scan is part of the stored tree and is still there after the separate
    // load and save above.
    EXPECT_EQ(VYMIMEGlobalFlags(Load()) & kVYMIMEFullScanMade, kVYMIMEFullScanMade);

    Forget(a);
    Forget(k);
    r = Stored(kVYMIMEFullRescan);
    // What remains is the picture record, whose importer is still registered, and the kept one.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(WithMIME(r, "audio/x-a"), nullptr);
    ASSERT_NE(WithMIME(r, "video/x-kept"), nullptr);  // kept by 0x08; its importer is gone
    EXPECT_NE(WithMIME(r, "video/x-kept")->flags & kVYMIMEImporterPresent, 0u);  // 0x08 skips the check
    VYAtomContainer prefs = Load();
    const VYAtom mima = VYFindChildByIndex(prefs, 0, kVYMIMEPrefsType, 1, nullptr);
    EXPECT_NE(VYFindChildByID(prefs, mima, kVYMIMEGroupAtom, 2, nullptr), 0);  // emptied now: stays
    // Zero covers both atoms: the audio record, which nobody publishes now, and the junk.
    EXPECT_EQ(VYCountChildrenOfType(prefs, VYFindChildByID(prefs, mima, kVYMIMEGroupAtom, 2, nullptr),
                                    kVYMIMERecordAtom),
              0);
    VYDisposeAtomContainer(prefs);
    // Called for the rescan alone. Group 2 was already empty when this scan began, so now it goes.
    Stored(kVYMIMEFullRescan);
    prefs = Load();
    EXPECT_EQ(VYFindChildByID(prefs, VYFindChildByIndex(prefs, 0, kVYMIMEPrefsType, 1, nullptr), kVYMIMEGroupAtom, 2,
                              nullptr),
              0);
    VYDisposeAtomContainer(prefs);
}

// A record kept without its importer and published without 0x08 loses 0x04000000 at the merge.
TEST_F(MIMEStore, MissingImporterClearsPresence) {
    // No importer is registered at all, and the two configurations differ in their flags only by
    // 0x08. The first loses the presence bit; the second, exempt from the check, keeps it.
    Helper({{1, "Video", "Movies"}},
           {Config{.flags = 0x24000000, .importerSubType = FourCC("GONE"), .extensions = "gon", .mimeTypes = {"x/g"}},
            Config{.flags = 0x24000008, .importerSubType = FourCC("GONE"), .extensions = "kep", .mimeTypes = {"x/k"}}});
    const std::vector<VYMIMERecord> r = Stored();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].flags & kVYMIMEImporterPresent, 0u);
    EXPECT_NE(r[1].flags & kVYMIMEImporterPresent, 0u);
}

// An application's claim turns the plug-in off once; a user who turns it on again keeps it on.
TEST_F(MIMEStore, OverrideAppliedOnce) {
    Importer(FourCC("TSTA"));
    // All three records list the same MIME type, so the results differ only through their
    // extensions and flags.
    Helper({{1, "Video", "Movies"}},
           {Config{.flags = 0x24000000, .extensions = "mov,avi", .mimeTypes = {"video/x-a"}},
            Config{.flags = 0x24200000, .extensions = "mov", .mimeTypes = {"video/x-a"},
                   .synonyms = {"not subject to overrides"}},
            Config{.flags = 0x24000000, .extensions = "mpg", .mimeTypes = {"video/x-a"}}});
    // The claim is for avi with the MIME type in capitals, preceded by an empty type that must
    // match nothing. One shared extension is enough: the first record lists "mov,avi" and is still
    // claimed.
    std::vector<uint8_t> claims = mimetest::AppConfigResource(9, {{{1, 2, 3, 4, 5}, "avi", {"", "VIDEO/X-A"}}});
    components_.push_back(mimetest::RegisterPublisher(
        kVYApplicationConfigType, FourCC("tapp"),
        {{kVYMIMEAppConfigResource, 1, claims.data(), claims.size(), true}}));
    std::vector<VYMIMERecord> r = Stored(kVYMIMEFullRescan);
    ASSERT_EQ(r.size(), 3u);
    // Both bits of the mask are gone, so the record is left with neither the plug-in nor the
    // default setting.
    EXPECT_EQ(r[0].flags & 0x30000, 0u);        // claimed by the application
    EXPECT_EQ(r[1].flags & 0x30000, 0x20000u);  // refuses overrides
    EXPECT_EQ(r[2].flags & 0x30000, 0x20000u);  // another extension
    VYAtomContainer prefs = Load();
    const VYAtom mima = VYFindChildByIndex(prefs, 0, kVYMIMEPrefsType, 1, nullptr);
    ASSERT_EQ(VYCountChildrenOfType(prefs, mima, kVYMIMEOverrideAtom), 1);
    VYLockContainer(prefs);
    int32_t size = 0;
    Ptr data = nullptr;
    ASSERT_EQ(VYGetAtomDataPtr(prefs, VYFindChildByIndex(prefs, mima, kVYMIMEOverrideAtom, 1, nullptr), &size, &data),
              kErrNone);
    // The tree remembers the applied claim in an atom of 16 bytes. Byte 4 holds 5, the length of
    // the claim's five leading bytes, and the long at 12 holds 9, the number given to
    // AppConfigResource.
    ASSERT_EQ(size, 16);
    EXPECT_EQ(data[4], 5);
    EXPECT_EQ(LoadBE32(data + 12), 9u);
    VYUnlockContainer(prefs);
    VYDisposeAtomContainer(prefs);

    SetStoredFlags("video/x-a", 0x20000, 0);  // the first record listing it: the claimed one
    // The application still publishes its claim during this scan, but the user's choice must stand
    // and the claim must not be recorded a second time.
    r = Stored(kVYMIMEFullRescan);
    EXPECT_EQ(r[0].flags & 0x30000, 0x20000u);
    prefs = Load();
    EXPECT_EQ(VYCountChildrenOfType(prefs, VYFindChildByIndex(prefs, 0, kVYMIMEPrefsType, 1, nullptr),
                                    kVYMIMEOverrideAtom),
              1);
    VYDisposeAtomContainer(prefs);
}

// Lookups by file name and MIME type, by type name, and the panel's string lists.
TEST_F(MIMEStore, LookupsAndStrings) {
    Importer(FourCC("TSTA"));
    // Four cases for the lookups: an enabled record, one turned off below, one whose configuration
    // never asked for the plug-in, and one whose importer is not registered.
    Helper({{1, "Video", "Movies"}},
           {Config{.flags = 0x24000000, .description = "Movie", .extensions = "avi,mov", .mimeTypes = {"video/x-a"},
                   .synonyms = {"Film", "Movie"}},
            Config{.flags = 0x24000000, .description = "Other", .extensions = "abcd", .mimeTypes = {"video/x-d", "video/x-e"}},
            Config{.flags = 0x04000000, .description = "Unused", .extensions = "mov", .mimeTypes = {"video/x-u"},
                   .synonyms = {"Movie"}},
            Config{.flags = 0x24000000, .importerSubType = FourCC("GONE"), .description = "Gone", .extensions = "gon",
                   .mimeTypes = {"video/x-g"}, .synonyms = {"Film"}}});
    SetStoredFlags("video/x-d", 0, kVYMIMEPluginEnabled);  // the user turns one default off

    // The search takes the text after the last dot, in capitals, up to a space and at most four
    // characters: "abcdef" becomes .ABCD. A name without a dot gives a lone ".", which matches
    // none of the records here.
    EXPECT_EQ(VYMIMESearchExtension("a.b.abcdef"), ".ABCD");
    EXPECT_EQ(VYMIMESearchExtension("Clip.Mov more"), ".MOV");
    EXPECT_EQ(VYMIMESearchExtension("NoDot"), ".");
    // A record is found by extension or by MIME type, so the last case returns one of each, in
    // stored order. Neither the plug-in setting nor a missing importer keeps a record out:
    // "Unused" and "Gone" are both found.
    const struct {
        const char* file;
        const char* mime;
        std::vector<std::string> descriptions;
    } lookups[] = {
        {"Clip.Mov", nullptr, {"Movie", "Unused"}},
        {"a.b.abcdef", nullptr, {"Other"}},
        {"NoDot", "VIDEO/X-E", {"Other"}},
        {"NoDot", "", {}},
        {"x.gon", "video/x-a", {"Movie", "Gone"}},
    };
    for (const auto& l : lookups) {
        VYAtomContainer found = nullptr;
        ASSERT_EQ(FindPotentialImportersForMIMEType(&store_, l.file, l.mime, &found), kErrNone) << l.file;
        std::vector<std::string> got;
        for (SInt16 i = 1;; ++i) {
            // Found records lie directly under the root, indexed from 1; the first index without
            // an atom ends the loop.
            const VYAtom a = VYFindChildByIndex(found, 0, kVYMIMERecordAtom, i, nullptr);
            if (!a) break;
            VYLockContainer(found);
            int32_t size = 0;
            Ptr data = nullptr;
            VYMIMERecord rec;
            ASSERT_EQ(VYGetAtomDataPtr(found, a, &size, &data), kErrNone);
            ASSERT_TRUE(VYReadMIMERecord(data, static_cast<size_t>(size), &rec));
            VYUnlockContainer(found);
            got.push_back(rec.Description());
        }
        EXPECT_EQ(got, l.descriptions) << l.file;
        VYDisposeAtomContainer(found);
    }
    VYAtomContainer none = reinterpret_cast<VYAtomContainer>(1);
    // The file name is required, even when a MIME type is given.
    EXPECT_EQ(FindPotentialImportersForMIMEType(&store_, nullptr, "video/x-a", &none), kErrParam);

    // By type name: only records whose importer is registered give a component.
    VYAtomContainer comps = nullptr;
    // Type names are looked up among the synonyms without regard to case, and the length is passed
    // separately. Both "Movie" and "Gone" carry "Film".
    ASSERT_EQ(FindPotentialImportersForVYMediaType(&store_, "FILM", 4, &comps), kErrNone);
    EXPECT_EQ(VYCountChildrenOfType(comps, 0, FourCC("comp")), 1);  // "Gone" has no importer
    VYDisposeAtomContainer(comps);

    // The panel's lists: the plug-in's types, and with 0x20 also the defaults turned off.
    auto strings = [](Handle h) {
        std::vector<std::string> out;
        const auto* b = reinterpret_cast<const uint8_t*>(*h);
        size_t at = 2;
        for (UInt16 i = 0; i < LoadBE16(b); ++i) {
            out.emplace_back(reinterpret_cast<const char*>(b + at + 1), b[at]);
            at += 1 + b[at];
        }
        EXPECT_EQ(at, static_cast<size_t>(GetHandleSize(h)));
        return out;
    };
    // Types come in pairs of MIME type and extension list, with one description per pair. The
    // record with video/x-d and video/x-e thus gives two pairs and "Other" twice. "Unused" is in
    // neither result, as the plug-in is not its default.
    const struct {
        UInt32 flags;
        std::vector<std::string> types, descriptions;
    } lists[] = {
        {0, {"video/x-a", "avi,mov", "video/x-g", "gon"}, {"Movie", "Gone"}},
        {kVYMIMEListPluginDefaults,
         {"video/x-a", "avi,mov", "video/x-d", "abcd", "video/x-e", "abcd", "video/x-g", "gon"},
         {"Movie", "Other", "Other", "Gone"}},
    };
    for (const auto& l : lists) {
        Handle types = nullptr, descriptions = nullptr;
        ASSERT_EQ(GetVYMIMEMappingStrings(&store_, &types, &descriptions, l.flags), kErrNone);
        EXPECT_EQ(strings(types), l.types) << l.flags;
        EXPECT_EQ(strings(descriptions), l.descriptions) << l.flags;
        DisposeHandle(types);
        DisposeHandle(descriptions);
    }
}

}  // namespace

// ---- The browser plug-in's property list, read back by python's plistlib --------------------------

namespace {

// Adds a temporary folder root to the store's fixture, so the property list is written and read
// below it and not in the user's own preferences.
class MIMEPropertyList : public MIMEStore {
protected:
    void SetUp() override {
        MIMEStore::SetUp();
        root_ = ::testing::TempDir() + "mimeplist-XXXXXX";
        // mkdtemp replaces the X's in place, so root_ holds the real folder name only after this
        // call.
        ASSERT_NE(mkdtemp(root_.data()), nullptr);
        ASSERT_EQ(VYSetFolderRoot(root_.c_str()), kErrNone);
        std::string prefs;
        ASSERT_EQ(VYFindFolderPath(0, kVYPreferencesFolderType, true, &prefs), kErrNone);
        path_ = prefs + "/" + kVYPluginPreferencesFileName;
        Importer(FourCC("TSTA"));
        // MIME types shared between records are the point here: video/x-b and audio/x-c each have
        // an enabled and a disabled record, in opposite orders, and image/x-e has two disabled
        // ones.
        Helper({{1, "Video", "Movies"}},
               {Config{.flags = 0x20000000, .description = "Test A", .extensions = "mov,avi",
                       .mimeTypes = {"video/x-a", "video/x-b"}},
                Config{.flags = 0x10000000, .description = "Test B", .extensions = "mpg",
                       .mimeTypes = {"video/x-b"}},
                Config{.flags = 0x10000000, .description = "Sound C", .extensions = "snd", .mimeTypes = {"audio/x-c"}},
                Config{.flags = 0x20000000, .description = "Sound D", .extensions = "aif,aiff",
                       .mimeTypes = {"audio/x-c"}},
                Config{.flags = 0, .description = "Pict E", .extensions = "pct", .mimeTypes = {"image/x-e"}},
                Config{.flags = 0, .description = "Pict F", .extensions = "pic", .mimeTypes = {"image/x-e"}}});
    }
    // The default folder root is restored before the temporary tree is deleted, so no folder
    // lookup can land in a removed directory. The error code keeps a failed removal from throwing
    // during clean-up.
    void TearDown() override {
        VYRemoveUserDefault(kVYLocalizationDefault);
        VYSetFolderRoot(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        MIMEStore::TearDown();
    }
    // A nonempty argument goes to the shell as it is, so the caller must have quoted each path in
    // it; the default path is quoted here.
    std::string Read(const std::string& files = "") {
        const ToolRun run = RunCommand("python3 " + ShellQuoted(std::string(VISTREL_TEST_DATA) +
                                                              "/pluginhelper/read_plist.py") +
                                       " " + (files.empty() ? ShellQuoted(path_) : files));
        EXPECT_EQ(run.status, 0);
        return run.out;
    }
    void WriteFile(const std::string& text) {
        std::ofstream(path_, std::ios::binary) << text;
    }
    std::string root_, path_;
};

// In MIME-type order: video/x-b keeps the enabled record's entry; audio/x-c's disabled entry gives way
// to the enabled one; image/x-e's two disabled records add up.
const char kExpectedTypes[] =
    "type audio/x-c enabled=1 description=Sound D extensions=aif|aiff\n"
    "type image/x-e enabled=0 description=Pict E extensions=pct|pic\n"
    "type video/x-a enabled=1 description=Test A extensions=mov|avi\n"
    "type video/x-b enabled=1 description=Test A extensions=mov|avi\n";

TEST_F(MIMEPropertyList, WrittenFieldByFieldKeepingOtherKeys) {
    // The file already has an unrelated key, which must survive, and a type table with an outdated
    // entry, which must be replaced as a whole and not merged.
    WriteFile(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>Other</key><string>kept</string>
<key>WebPluginMIMETypes</key><dict><key>old/x-gone</key><dict/></dict></dict></plist>
)");
    VYSetUserDefault(kVYLocalizationDefault, "fr");
    VYAtomContainer prefs = nullptr;
    // The third argument asks for the property list to be written along with the load; Load passes
    // false for it.
    ASSERT_EQ(GetVYMIMEMappingPrefs(&store_, &prefs, true, 0), kErrNone);
    EXPECT_EQ(Read(), std::string(kExpectedTypes) + "localization fr\nkey Other\n");
    VYDisposeAtomContainer(prefs);
}

TEST_F(MIMEPropertyList, UnreadableOrForeignFileReplaced) {
    // Text that is no property list, an empty file, and a valid list whose top is an array, so
    // there is no dictionary to take other keys from.
    const char* olds[] = {"not a property list", "",
                          "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>a</string></array></plist>"};
    std::string files, expected;
    for (size_t i = 0; i < std::size(olds); ++i) {
        WriteFile(olds[i]);
        // With null for the tree, the call loads the preferences from the store itself.
        ASSERT_EQ(CreateMIMETypesPreferencesPList(&store_, nullptr), kErrNone) << olds[i];
        // Each round writes to the same path, so the result is set aside and the reader runs just
        // once, over all the copies.
        const std::string copy = path_ + "." + std::to_string(i);
        std::filesystem::copy_file(path_, copy);
        files += " " + ShellQuoted(copy);
        expected += "file " + copy + "\n" + kExpectedTypes;
    }
    EXPECT_EQ(Read(files), expected);
}

TEST_F(MIMEPropertyList, FailedWriteRemovesTheFileAndPluginTouched) {
    // The plug-in's modification time moves after a good write.
    std::string plugins;
    ASSERT_EQ(VYFindFolderPath(0, kVYInternetPlugInFolderType, true, &plugins), kErrNone);
    // A plain folder is enough to stand for the plug-in, since the test looks only at its
    // modification time.
    const std::string plugin = plugins + "/" + kVYPluginBundleName;
    std::filesystem::create_directory(plugin);
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    std::filesystem::last_write_time(plugin, old);
    ASSERT_EQ(CreateMIMETypesPreferencesPList(&store_, nullptr), kErrNone);
    // The time was set back 400 days. Asking for a gain of more than 399 leaves a day's margin for
    // coarse file times.
    EXPECT_GT(std::filesystem::last_write_time(plugin), old + std::chrono::hours(24 * 399));

    // A write that fails (the name taken by a folder) leaves no file behind.
    std::filesystem::remove(path_);
    std::filesystem::create_directory(path_);
    // Set back again after the good write, so that any touch by the failing call would be visible
    // below.
    std::filesystem::last_write_time(plugin, old);
    EXPECT_NE(CreateMIMETypesPreferencesPList(&store_, nullptr), kErrNone);
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_EQ(std::filesystem::last_write_time(plugin), old);

    // No preferences folder: the folder error.
    std::filesystem::remove_all(root_ + "/Library/Preferences");
    // The folder itself is gone now, so the call has to report the lookup's error and not that of
    // a failed write.
    EXPECT_EQ(CreateMIMETypesPreferencesPList(&store_, nullptr), kErrFileNotFound);
}

TEST_F(MIMEPropertyList, RecordWithoutDescriptionRefused) {
    VYAtomContainer prefs = Load();
    // TSTQ is an importer of its own, so this becomes a new record instead of being merged into
    // one that has a description.
    const std::vector<uint8_t> bad = mimetest::ConfigResource({Config{.flags = 0x20000000, .importerSubType = FourCC("TSTQ"),
                                                                      .description = "", .mimeTypes = {"x/q"}}});
    // The merge accepts an empty description. It is the property list that needs one, and it
    // refuses the whole tree for a single such record.
    ASSERT_EQ(InsertMIMEConfigRSRCIntoPrefs(bad.data(), bad.size(), prefs), kErrNone);
    EXPECT_EQ(CreateMIMETypesPreferencesPList(&store_, prefs), kErrParam);
    VYDisposeAtomContainer(prefs);
}

}  // namespace
