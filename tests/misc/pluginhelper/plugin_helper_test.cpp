// The plug-in helper component: its own records against the host's MIME table, the selector table,
// the info selectors and their size checks, the lookups and listings through the component, pushing
// the mappings into the Internet-configuration updater (read back by the python reader of the
// table), registering updaters from 'thng' resources, and the property list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "host/atoms/atom_container.h"
#include "host/atoms/framework_preferences.h"
#include "host/components/bundles.h"
#include "host/components/component_resources.h"
#include "host/core/endian.h"
#include "host/files/find_folder.h"
#include "host/files/internet_config.h"
#include "host/files/resources.h"
#include "host/interfaces/component.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movies.h"
#include "host/settings/control_panel.h"
#include "host/settings/processes.h"
#include "host/settings/settings.h"
#include "host/timebase/idle_manager.h"
#include "misc/mimeupdater/ic_updater.h"
#include "misc/pluginhelper/mime_lookups.h"
#include "misc/pluginhelper/mime_plist.h"
#include "misc/pluginhelper/plugin_helper.h"
#include "tests/support/mime_publishers.h"
#include "tests/support/tool_run.h"

namespace {

using namespace misc;

// The records a lookup answered: its 'data' atoms at the root.
std::vector<VYMIMERecord> RecordsAtRoot(VYAtomContainer c) {
    // Atom indexes are 1-based, so the walk starts at 1 and ends at the first index with no atom.
    // An atom that can't be read as a record is skipped without ending the walk. The container
    // stays the caller's to dispose.
    std::vector<VYMIMERecord> out;
    for (SInt16 i = 1;; ++i) {
        const VYAtom atom = VYFindChildByIndex(c, kParentAtomIsContainer, kVYMIMERecordAtom, i, nullptr);
        if (!atom) break;
        VYMIMERecord r;
        if (VYReadMIMERecordAtom(c, atom, &r)) out.push_back(std::move(r));
    }
    return out;
}

// The strings of a string list handle (a 16-bit count, then length-prefixed strings).
std::vector<std::string> StringList(Handle h) {
    std::vector<std::string> out;
    // The pointer goes straight into the handle's block, so the handle must stay allocated until
    // the walk is over. The caller disposes it afterwards; the strings returned are copies.
    const auto* b = reinterpret_cast<const uint8_t*>(*h);
    const size_t size = static_cast<size_t>(GetHandleSize(h));
    // The first string starts after the two count bytes. With the bytes 00 01 03 'm' 'o' 'v', the
    // walk starts at 2, reads a length of 3, takes "mov" and ends at 6, the size of the handle.
    size_t at = 2;
    for (UInt16 i = 0; i < LoadBE16(b) && at < size; ++i) {
        out.emplace_back(reinterpret_cast<const char*>(b + at + 1), b[at]);
        at += 1 + b[at];
    }
    // The count and the length bytes must account for the handle exactly: spare bytes at the end
    // fail here, and so does a last string that runs past it. It is an EXPECT because gtest's
    // ASSERT macros need a function returning void.
    EXPECT_EQ(at, size);
    return out;
}

// Gives each test an open helper instance over a private folder tree, with preferences and control
// panel requests reset. Components registered along the way are collected so that TearDown can
// take them out of the process-wide registry again.
class PluginHelper : public ::testing::Test {
protected:
    void SetUp() override {
        VYResetVistrelPreferenceData();
        VYResetControlPanelRequests();
        // The process ID keeps test programs running at the same time out of each other's tree,
        // and removing the tree first clears what an earlier run with the same ID may have left.
        root_ = ::testing::TempDir() + "helper-root-" + std::to_string(getpid());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ + "/Library/Preferences");
        std::filesystem::create_directories(root_ + "/System");
        ASSERT_EQ(VYSetFolderRoot(root_.c_str()), kErrNone);
        const ComponentDescription looking{kVYPluginHelperType, kVYPluginHelperSubType, 0, 0, 0};
        // The helper is registered only when the lookup finds none. One that was already there is
        // not duplicated, and since it isn't put in registered_ it also outlives the test.
        if (!FindNextComponent(nullptr, &looking)) registered_.push_back(RegisterComponentWithEntry(kPluginHelperRegistration));
        ASSERT_EQ(OpenADefaultComponent(kVYPluginHelperType, kVYPluginHelperSubType, &helper_), kErrNone);
    }
    void TearDown() override {
        // The instance is closed before its component is unregistered, and the folder root is
        // changed before the directory under it is deleted.
        CloseComponent(helper_);
        for (Component c : registered_) UnregisterComponent(c);
        VYSetFolderRoot(nullptr);
        VYSetOtherProcesses({});
        std::filesystem::remove_all(root_);
        VYResetVistrelPreferenceData();
        VYResetHostSettings();
    }
    void WithUpdater() {
        // Zero fields in a component description match anything, so an updater of this type and
        // subtype counts whoever its manufacturer is. Tests that need the updater call this before
        // they use the helper.
        const ComponentDescription looking{kVYMIMEUpdaterType, kVYInternetConfigUpdaterSubType, 0, 0, 0};
        if (!FindNextComponent(nullptr, &looking)) registered_.push_back(RegisterComponentWithEntry(kICUpdaterRegistration));
    }
    std::vector<VYMIMERecord> Records(UInt32 flags = 0) {
        VYAtomContainer prefs = nullptr;
        EXPECT_EQ(PluginHelperGetVYMIMEMappingPrefs(helper_, &prefs, flags), kErrNone);
        // The records are read out before the container is disposed, because the tests go on using
        // them after it is gone.
        std::vector<VYMIMERecord> out = VYMIMEListRecords(prefs);
        VYDisposeAtomContainer(prefs);
        return out;
    }
    std::string root_;
    ComponentInstance helper_ = nullptr;
    // TearDown unregisters whatever is in here, so a test that registers a component of its own
    // can push it and needs no cleanup on its early exits.
    std::vector<Component> registered_;
};

// Every entry of the host's MIME table is one of the helper's records: its MIME type, and its
// extension among the record's, so a type the framework reads is never missing from the browser's
// list. The records stay through a full rescan.
TEST_F(PluginHelper, OwnRecordsCoverTheHostMIMETable) {
    const std::vector<VYMIMERecord> records = Records();
    ASSERT_FALSE(records.empty());
    ICMapEntry entry;
    // Declared outside the loop because its final value is checked below: it stops at the first
    // index the table refuses, one past the last entry.
    SInt32 index = 1;
    for (; VYGetIndMapEntry(index, &entry) == kErrNone; ++index) {
        // The table's texts are Pascal strings: byte 0 holds the length and the characters start
        // at byte 1.
        const std::string mime(reinterpret_cast<const char*>(entry.MIMEType + 1), entry.MIMEType[0]);
        const std::string extension(reinterpret_cast<const char*>(entry.extension + 1), entry.extension[0]);
        SCOPED_TRACE(mime + " " + extension);
        // The store retires Flash movies' extension lists at every rescan.
        if (extension == ".swf") continue;
        bool found = false;
        for (const VYMIMERecord& r : records) {
            // Both flags start afresh for each record, so the type and the extension have to sit
            // in the same one. A type found in one record and the extension in another doesn't
            // count as covered.
            bool hasType = false, hasExtension = false;
            for (const std::string& t : r.mimeTypes) hasType = hasType || VYMIMETextEqual(t, mime);
            for (const std::string& e : VYMIMEExtensionElements(r.Extensions()))
                hasExtension = hasExtension || VYMIMETextEqual(e, extension);
            found = found || (hasType && hasExtension);
        }
        EXPECT_TRUE(found);
    }
    // With n entries the loop ends at n + 1, so this asks for at least 30 of them. It also keeps
    // the test from passing on an empty table, where the loop body would never run.
    EXPECT_GT(index, 30);
    // Both ends of the range are refused: the index just past the last entry, and 0, since entries
    // count from 1.
    EXPECT_EQ(VYGetIndMapEntry(index, &entry), kErrICNoMapping);
    EXPECT_EQ(VYGetIndMapEntry(0, &entry), kErrICNoMapping);

    // Movies are the plug-in's by default, pictures the browser's.
    for (const VYMIMERecord& r : records) {
        SCOPED_TRACE(r.Description());
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. The at() call throws on a record with no MIME types, which makes the plain [0]
        // below valid.
        const bool picture = r.mimeTypes.at(0).rfind("image/", 0) == 0;
        if (r.mimeTypes[0].rfind("video/", 0) == 0 || picture) {
            // One comparison serves both kinds: a video record must have the enabled bit set and a
            // picture must have it clear. Audio and other records are not checked for it.
            EXPECT_EQ((r.flags & kVYMIMEPluginEnabled) != 0, !picture);
        }
        EXPECT_EQ(r.strings[2], "Vistrel Player");
        EXPECT_EQ(r.fileCreator, FourCC("ZVRP"));
    }
    // Only the number of records is compared after the rescan, not their contents.
    EXPECT_EQ(Records(kVYMIMEFullRescan).size(), records.size());
}

TEST_F(PluginHelper, SelectorTable) {
    EXPECT_EQ(GetComponentVersion(helper_), static_cast<long>(kVYPluginHelperVersion));
    struct Case {
        SInt16 selector;
        long canDo;
    } const cases[] = {{0x1, 0}, {0x2, 1}, {0x3, 1}, {0x4, 1}, {0x5, 1}, {0x6, 0}, {0x7, 1}, {0x8, 1},
                       {0x9, 1}, {0xa, 1}, {0xb, 1}, {0xc, 1}, {0xd, 0}, {0xe, 0}, {-5, 0}, {-1, 1}};
    // Positive selectors are the helper's own calls; the negative ones belong to the Component
    // Manager's standard requests. A change to the set of implemented selectors has to be matched
    // in this table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(CallComponentCanDo(helper_, c.selector), c.canDo);
    }
    // A call the helper doesn't implement must report a bad selector rather than succeed silently,
    // while an implemented call given a null container pointer is a parameter error.
    EXPECT_EQ(PluginHelperInstallFileTypesAssociation(helper_, 0), kErrBadComponentSelector);
    EXPECT_EQ(PluginHelperSetVYMIMEMappingPrefs(helper_, nullptr), kErrParam);
    EXPECT_EQ(PluginHelperGetVYMIMEMappingPrefs(helper_, nullptr, 0), kErrParam);
}

TEST_F(PluginHelper, InfoSelectorsAndTheirSizes) {
    // One zeroed buffer serves all the cases and is as large as the biggest size passed. Its
    // address is used again below as the data of the control panel request.
    uint8_t data[16] = {};
    struct Case {
        const char* what;
        bool set;
        OSType selector;
        SInt32 size;
        VYStatus status;
    } const cases[] = {
        {"run, size 0", false, kVYHelperAnyUpdaterAppRunning, 0, kErrParam},
        {"gmpr too small", false, kVYHelperMoviePropertyAtom, 4, kErrParam},
        {"smpr too small", false, kVYHelperSetMoviePropertyAtom, 4, kErrParam},
        {"popn too small", false, kVYHelperOpenHelpers, 3, kErrParam},
        {"get of anything else", false, FourCC("what"), 16, kErrParam},
        {"voli too small", true, kVYHelperVolumes, 4, kErrParam},
        {"idle too small", true, kVYHelperIdleManager, 2, kErrParam},
        {"smpr set too small", true, kVYHelperSetMoviePropertyAtom, 4, kErrParam},
        {"set of anything else", true, FourCC("what"), 0, kErrNone},
    };
    // Unknown selectors are treated differently in the two directions: a get fails with kErrParam,
    // a set is accepted and answers kErrNone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The size is passed by address and the helper may write to it, so each case works on a
        // copy instead of the constant table.
        SInt32 size = c.size;
        EXPECT_EQ(c.set ? PluginHelperSetInfo(helper_, c.selector, data, &size)
                        : PluginHelperGetInfo(helper_, c.selector, data, &size),
                  c.status);
    }

    // The number of open helpers.
    ComponentInstance second = nullptr;
    ASSERT_EQ(OpenADefaultComponent(kVYPluginHelperType, kVYPluginHelperSubType, &second), kErrNone);
    // The size goes in as the room offered and comes back as the bytes written: 8 goes in, 4 comes
    // out. The count is 2 because the fixture's own instance is included.
    SInt32 count = 0, size = 8;
    EXPECT_EQ(PluginHelperGetInfo(helper_, kVYHelperOpenHelpers, &count, &size), kErrNone);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(count, 2);
    CloseComponent(second);

    // The volumes are kept.
    struct {
        // The layout is what the selector reads: a 32-bit folder ID followed by two 16-bit volume
        // numbers, 8 bytes without padding. The three values differ so that swapped fields would
        // show in the globals.
        SInt32 folder;
        SInt16 system, preferences;
    } volumes{1234, -7, -9};
    size = 8;
    EXPECT_EQ(PluginHelperSetInfo(helper_, kVYHelperVolumes, &volumes, &size), kErrNone);
    const auto* g = static_cast<const PluginHelperGlobals*>(GetComponentInstanceStorage(helper_));
    EXPECT_EQ(g->preferencesFolderID, 1234);
    EXPECT_EQ(g->systemVolume, -7);
    EXPECT_EQ(g->preferencesVolume, -9);

    // The control panel request, with the caller's data.
    size = 0;
    EXPECT_EQ(PluginHelperSetInfo(helper_, kVYHelperOpenControlPanel, data, &size), kErrNone);
    void* last = nullptr;
    // The count is 1 because SetUp cleared the requests. The pointer must be the very one passed
    // in, so the data is handed on rather than copied.
    EXPECT_EQ(VYControlPanelRequests(&last), 1);
    EXPECT_EQ(last, data);

    // The idle manager given as the data needs no idle after.
    IdleManager idle = nullptr;
    // The next idle is first set to now, so the "never" read back below can only come from the
    // helper's call.
    ASSERT_EQ(VYIdleManagerOpen(nullptr, &idle), kErrNone);
    ASSERT_EQ(VYIdleManagerSetNextIdleTimeNow(idle), kErrNone);
    size = 4;
    // The idle manager itself is the data argument, not the address of a variable holding it. A
    // null one is accepted too, as the last call of this step shows.
    EXPECT_EQ(PluginHelperSetInfo(helper_, kVYHelperIdleManager, idle, &size), kErrNone);
    TimeRecord next{};
    ASSERT_EQ(VYIdleManagerGetNextIdleTime(idle, &next), kErrNone);
    // The time is kept as two 32-bit halves, joined here into one 64-bit value for the comparison.
    EXPECT_EQ((static_cast<SInt64>(next.value.hi) << 32) | next.value.lo, kIdleManagerNever);
    VYIdleManagerDispose(idle);
    EXPECT_EQ(PluginHelperSetInfo(helper_, kVYHelperIdleManager, nullptr, &size), kErrNone);

    // A movie's property atoms set and read back through the helper.
    struct {
        // The same pair is used in both directions: the set takes atoms from the container, the
        // get stores a new container in it for the movie named beside it.
        Movie movie;
        VYAtomContainer container;
    } mc{NewMovie(0), nullptr};
    ASSERT_NE(mc.movie, nullptr);
    ASSERT_EQ(VYNewAtomContainer(&mc.container), kErrNone);
    ASSERT_EQ(VYInsertChild(mc.container, kParentAtomIsContainer, FourCC("load"), 1, 0, 4, "abcd", nullptr), kErrNone);
    size = sizeof mc;
    EXPECT_EQ(PluginHelperSetInfo(helper_, kVYHelperSetMoviePropertyAtom, &mc, &size), kErrNone);
    // The container is disposed and cleared before the get, so the atom found afterwards must have
    // been kept with the movie. The container that comes back is the caller's and is disposed
    // separately.
    VYDisposeAtomContainer(mc.container);
    mc.container = nullptr;
    EXPECT_EQ(PluginHelperGetInfo(helper_, kVYHelperMoviePropertyAtom, &mc, &size), kErrNone);
    ASSERT_NE(mc.container, nullptr);
    EXPECT_NE(VYFindChildByID(mc.container, kParentAtomIsContainer, FourCC("load"), 1, nullptr), 0);
    VYDisposeAtomContainer(mc.container);
    DisposeMovie(mc.movie);
}

// The lookups and the listing through the component, on its own records.
TEST_F(PluginHelper, LookupsAndListings) {
    // The name is matched by its extension whatever the case, and a MIME type adds matches instead
    // of narrowing them: "still.JPEG" with audio/wav yields both the JPEG and the WAVE record. A
    // name without an extension can still match by type, as "song" does.
    struct Case {
        const char* fileName;
        const char* mime;
        std::vector<std::string> descriptions;
    } const cases[] = {
        {"Clip.Mov", nullptr, {"Vistrel movie"}},
        {"a.b.abcdef", nullptr, {}},
        {"noextension", nullptr, {}},
        {"song", "AUDIO/MPEG", {"MP3 audio"}},
        {"still.JPEG", "audio/wav", {"WAVE audio", "JPEG image"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        VYAtomContainer found = nullptr;
        const SInt16 length = c.mime ? static_cast<SInt16>(std::strlen(c.mime)) : 0;
        // Finding nothing is not an error: the call succeeds with an empty container, which still
        // has to be disposed.
        ASSERT_EQ(PluginHelperFindPotentialImporters(helper_, c.fileName, 0, c.mime, length, &found), kErrNone);
        std::vector<std::string> descriptions;
        for (const VYMIMERecord& r : RecordsAtRoot(found)) descriptions.push_back(r.Description());
        // Both lists are sorted, so the order of the matches is left open.
        std::sort(descriptions.begin(), descriptions.end());
        std::vector<std::string> want = c.descriptions;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(descriptions, want);
        VYDisposeAtomContainer(found);
    }
    VYAtomContainer found = nullptr;
    // With neither a file name nor a MIME type there is nothing to look up, and that is an error,
    // as is a missing place for the result.
    EXPECT_EQ(PluginHelperFindPotentialImporters(helper_, nullptr, 0, nullptr, 0, &found), kErrParam);
    EXPECT_EQ(PluginHelperFindPotentialImporters(helper_, "a.mov", 0, nullptr, 0, nullptr), kErrParam);

    // By type name: only a registered importer is named.
    VYAtomContainer comps = nullptr;
    ASSERT_EQ(PluginHelperFindPotentialImportersForVYMediaType(helper_, "MP3", 3, &comps), kErrNone);
    EXPECT_EQ(VYCountChildrenOfType(comps, kParentAtomIsContainer, FourCC("comp")), 0);
    VYDisposeAtomContainer(comps);
    // The type name passed is three characters long, while the component's subtype is padded with
    // a space to four. The component goes into registered_ at once, before an assertion can leave
    // the test.
    const Component mp3 = mimetest::RegisterPublisher(FourCC("eat "), FourCC("MP3 "), {});
    registered_.push_back(mp3);
    ASSERT_EQ(PluginHelperFindPotentialImportersForVYMediaType(helper_, "MP3", 3, &comps), kErrNone);
    ASSERT_EQ(VYCountChildrenOfType(comps, kParentAtomIsContainer, FourCC("comp")), 1);
    VYAtomID id = 0;
    const VYAtom atom = VYFindChildByIndex(comps, kParentAtomIsContainer, FourCC("comp"), 1, &id);
    EXPECT_NE(atom, 0);
    // The atom's ID carries the low 32 bits of the component reference. It goes through UInt32
    // first so that a negative ID isn't sign-extended: 0x80001000 would otherwise widen to
    // 0xFFFFFFFF80001000 and miss the masked pointer.
    EXPECT_EQ(static_cast<uintptr_t>(static_cast<UInt32>(id)), reinterpret_cast<uintptr_t>(mp3) & 0xFFFFFFFFu);
    VYDisposeAtomContainer(comps);

    // The plug-in's listing; a record whose default is the plug-in but that the user turned off
    // comes back only with flag 0x20.
    auto listed = [&](UInt32 flags) {
        Handle types = nullptr, descriptions = nullptr;
        EXPECT_EQ(PluginHelperGetVYMIMEMappingStrings(helper_, &types, &descriptions, flags), kErrNone);
        std::vector<std::string> t = StringList(types), d = StringList(descriptions);
        EXPECT_EQ(t.size(), 2 * d.size());
        DisposeHandle(types);
        DisposeHandle(descriptions);
        return t;
    };
    auto has = [](const std::vector<std::string>& list, const std::string& s) {
        return std::find(list.begin(), list.end(), s) != list.end();
    };
    std::vector<std::string> before = listed(0);
    EXPECT_TRUE(has(before, "audio/mpeg"));
    EXPECT_TRUE(has(before, "mp3,mpga"));
    EXPECT_FALSE(has(before, "image/png"));

    VYAtomContainer prefs = nullptr;
    ASSERT_EQ(PluginHelperGetVYMIMEMappingPrefs(helper_, &prefs, 0), kErrNone);
    // The refcon carries the type to look for into the callback and brings back the atom of the
    // matching record, or 0 if there was none.
    VYFindMIMETypeRefcon find{"audio/mpeg"};
    CallForEachMediaConfigSetting(prefs, FindMIMETypeInPrefsContainerCB, &find);
    ASSERT_NE(find.record, 0);
    // The container stays locked while the pointer into it is in use. The bytes are copied and the
    // lock released before VYSetAtomData changes the container.
    VYLockContainer(prefs);
    int32_t size = 0;
    Ptr bytes = nullptr;
    ASSERT_EQ(VYGetAtomDataPtr(prefs, find.record, &size, &bytes), kErrNone);
    std::vector<uint8_t> record(reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + size);
    VYUnlockContainer(prefs);
    // The flags are a big-endian 32-bit value at byte 4 of the record. Only the enabled bit is
    // cleared, and everything else is written back as it was, in the same size.
    StoreBE32(record.data() + 4, LoadBE32(record.data() + 4) & ~kVYMIMEPluginEnabled);
    ASSERT_EQ(VYSetAtomData(prefs, find.record, size, record.data()), kErrNone);
    ASSERT_EQ(PluginHelperSetVYMIMEMappingPrefs(helper_, prefs), kErrNone);
    VYDisposeAtomContainer(prefs);
    EXPECT_FALSE(has(listed(0), "audio/mpeg"));
    EXPECT_TRUE(has(listed(kVYMIMEListPluginDefaults), "audio/mpeg"));
    // PNG stays out even with the flag: it is disabled by default, so it isn't a record the user
    // turned off.
    EXPECT_FALSE(has(listed(kVYMIMEListPluginDefaults), "image/png"));
}

// InstallPlugins against the Internet-configuration updater: every MIME type of the plug-in's
// records written with the plug-in's handler block, the others left to nobody, and the framework's
// URL scheme registered; the stored table read by the python reader of its layout.
TEST_F(PluginHelper, InstallPluginsFillsTheMappingTable) {
    WithUpdater();
    ASSERT_EQ(PluginHelperInstallPlugins(helper_, 0, 0), kErrNone);
    ICInstance ic = nullptr;
    ASSERT_EQ(ICStart(&ic, kVYPluginConfigSignature), kErrNone);
    ASSERT_EQ(ICBegin(ic, kICReadOnlyPerm), kErrNone);
    // Builds a Pascal string, so "abc" becomes 03 'a' 'b' 'c'; the single length byte limits a key
    // to 255 characters. The temporary vector lives until the end of the call it is passed to,
    // which keeps its data pointer valid there.
    auto key = [](const std::string& k) {
        std::vector<uint8_t> p{static_cast<uint8_t>(k.size())};
        p.insert(p.end(), k.begin(), k.end());
        return p;
    };
    SInt32 size = 0;
    // Asking with no buffer and a size of 0 returns kErrICTruncated and sets the size to the real
    // length. The second call then fetches the table into a buffer of that size.
    ASSERT_EQ(ICGetPref(ic, key(kVYMappingPrefKey).data(), nullptr, nullptr, &size), kErrICTruncated);
    std::vector<uint8_t> table(static_cast<size_t>(size));
    ASSERT_EQ(ICGetPref(ic, key(kVYMappingPrefKey).data(), nullptr, table.data(), &size), kErrNone);
    Str255 prefix{};
    // The updater's string list holds three key prefixes, counted from 1. With "vistrel" appended
    // each must name a stored preference, and a truncated answer to a size of 0 shows that it
    // exists and isn't empty.
    for (SInt16 i = 1; i <= 3; ++i) {
        const ComponentDescription looking{kVYMIMEUpdaterType, kVYInternetConfigUpdaterSubType, 0, 0, 0};
        ASSERT_EQ(GetComponentIndString(FindNextComponent(nullptr, &looking), prefix, kVYUpdaterProtocolKeysID, i),
                  kErrNone);
        const std::string k = std::string(reinterpret_cast<const char*>(prefix + 1), prefix[0]) + "vistrel";
        SInt32 n = 0;
        EXPECT_EQ(ICGetPref(ic, key(k).data(), nullptr, nullptr, &n), kErrICTruncated) << k;
    }
    ICEnd(ic);
    ICStop(ic);

    const std::string path = root_ + "/mapping";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the reader starts. It lies under the test's root and goes away with it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(table.data()),
                                                static_cast<std::streamsize>(table.size()));
    const ToolRun run = RunCommand("python3 " + ShellQuoted(std::string(VISTREL_TEST_DATA) + "/mimeupdater/read_mapping.py") +
                                   " " + ShellQuoted(path));
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find(".mov|Vistrel Player|Vistrel Player|video/vistrel|Vistrel movie type=MooV creator=ZVRP "
                           "post=ZVRP flags=5 msft(kind=2 name=Vistrel Plugin"),
              std::string::npos)
        << run.out;
    // This extension is the second one in the record's mp3,mpga list, so an entry is expected
    // beyond a record's first extension.
    EXPECT_NE(run.out.find(".mpga|Vistrel Player|Vistrel Player|audio/mpeg|MP3 audio type=MPG3 creator=ZVRP post=ZVRP "
                           "flags=5 msft(kind=2"),
              std::string::npos);
    // Text files are fetched as text; pictures are the browser's, so none of theirs is written.
    EXPECT_NE(run.out.find(".m3u|Vistrel Player|Vistrel Player|audio/x-mpegurl|Playlist type=M3U  creator=ZVRP "
                           "post=ZVRP flags=4 msft(kind=2"),
              std::string::npos);
    EXPECT_EQ(run.out.find("image/"), std::string::npos);
}

// 'run ': whether an application an updater writes for is among the running processes.
TEST_F(PluginHelper, RunningUpdaterApplication) {
    WithUpdater();
    auto running = [&](ComponentInstance helper) {
        // The answer starts at 7, so a call that leaves it unwritten fails against both 0 and 1.
        uint8_t answer = 7;
        SInt32 size = 4;
        EXPECT_EQ(PluginHelperGetInfo(helper, kVYHelperAnyUpdaterAppRunning, &answer, &size), kErrNone);
        EXPECT_EQ(size, 1);
        return static_cast<int>(answer);
    };
    // The process list changes between calls on the same instance, so the answer has to be worked
    // out afresh each time and not remembered from the first call.
    VYSetOtherProcesses({{"Editor", FourCC("EDIT")}});
    EXPECT_EQ(running(helper_), 0);
    VYSetOtherProcesses({{"Editor", FourCC("EDIT")}, {"Browser", kVYInternetConfigBrowserSignature}});
    EXPECT_EQ(running(helper_), 1);
    VYSetOtherProcesses({});
    EXPECT_EQ(running(helper_), 0);
}

// Does nothing and reports success for any request; the test only needs an address to expose as a
// bundle entry.
VYStatus TestUpdaterEntry(ComponentParameters*, void*) { return kErrNone; }

// Builds the resource's bytes: a 24-byte header with type, subtype and manufacturer at 0, 4 and 8,
// then the entry name and two texts, each behind a length byte. For "helper.test.updater" that
// makes 24 + 20 + 13 + 12 = 69 bytes.
Handle Thing(OSType type, OSType subType, const std::string& entry) {
    std::vector<uint8_t> b(24);
    StoreBE32(b.data(), type);
    StoreBE32(b.data() + 4, subType);
    StoreBE32(b.data() + 8, FourCC("vyts"));
    StoreBE32(b.data() + 20, 0x00010000);
    for (const std::string& s : {entry, std::string("Test updater"), std::string("From a thng")}) {
        b.push_back(static_cast<uint8_t>(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
    Handle h = NewHandle(static_cast<Size>(b.size()));
    std::memcpy(*h, b.data(), b.size());
    return h;
}

// Only the 'thng' resources of updaters whose entry a bundle exposes are registered, once.
TEST_F(PluginHelper, RegisterAllWhackersRegistersUpdatersFromResources) {
    ASSERT_EQ(VYRegisterBundleEntry(kVYMainBundleIdentifier, "helper.test.updater", TestUpdaterEntry), kErrNone);
    FSVolumeRefNum volume = 0;
    SInt32 folder = 0;
    ASSERT_EQ(VYFolderIDForPath(root_, &volume, &folder), kErrNone);
    FSSpec spec{};
    // The name is a Pascal string: 8 is the length of "Updaters", and the hex escape ends there
    // because U is not a hex digit.
    FSMakeFSSpec(volume, folder, reinterpret_cast<ConstStringPtr>("\x08Updaters"), &spec);
    FSpCreateResFile(&spec, FourCC("ZVRP"), FourCC("rsrc"), 0);
    ASSERT_EQ(ResError(), kErrNone);
    const SInt16 ref = FSpOpenResFile(&spec, fsRdWrPerm);
    ASSERT_NE(ref, kResFileNotOpened);
    // One resource is acceptable and the other two each break one condition: an entry name that no
    // bundle exposes, and a component type that isn't an updater's.
    const struct {
        OSType type, subType;
        const char* entry;
    } things[] = {{kVYMIMEUpdaterType, FourCC("tsth"), "helper.test.updater"},
                  {kVYMIMEUpdaterType, FourCC("tstu"), "helper.no.such.entry"},
                  {FourCC("rtst"), FourCC("tsth"), "helper.test.updater"}};
    SInt16 id = 128;
    for (const auto& t : things) {
        // AddResource hands the new handle to the resource file, so it isn't disposed here;
        // closing the file releases it. The IDs run from 128 to 130.
        AddResource(Thing(t.type, t.subType, t.entry), kVYComponentResourceType, id++, nullptr);
        ASSERT_EQ(ResError(), kErrNone);
    }
    UpdateResFile(ref);
    // Asking for the manufacturer 'vyts' counts only components made from these resources, leaving
    // out any other updater already in the registry.
    const ComponentDescription updaters{kVYMIMEUpdaterType, 0, FourCC("vyts"), 0, 0};
    const ComponentDescription others{FourCC("rtst"), 0, 0, 0, 0};
    // The second round repeats the call on the same resources; the count must stay at 1, so what
    // is already registered isn't added again.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(PluginHelperRegisterAllWhackers(helper_, 0), kErrNone);
        EXPECT_EQ(CountComponents(&updaters), 1);
        EXPECT_EQ(CountComponents(&others), 0);
    }
    CloseResFile(ref);
    const Component added = FindNextComponent(nullptr, &updaters);
    ASSERT_NE(added, nullptr);
    ComponentDescription d{};
    GetComponentInfo(added, &d, nullptr, nullptr, nullptr);
    EXPECT_EQ(d.componentSubType, FourCC("tsth"));
    // The helper registered this component, so it isn't in registered_ and TearDown wouldn't
    // remove it.
    UnregisterComponent(added);
}

// The property list through the helper, read by python's plistlib.
TEST_F(PluginHelper, CreateMIMETypesPreferencesWritesThePropertyList) {
    ASSERT_EQ(PluginHelperCreateMIMETypesPreferences(helper_), kErrNone);
    const std::string plist = root_ + "/Library/Preferences/" + kVYPluginPreferencesFileName;
    ASSERT_TRUE(std::filesystem::exists(plist));
    const ToolRun run = RunCommand("python3 " + ShellQuoted(std::string(VISTREL_TEST_DATA) + "/pluginhelper/read_plist.py") +
                                   " " + ShellQuoted(plist));
    ASSERT_EQ(run.status, 0) << run.out;
    // Each expected line ends with its newline, so the extension list has to match to its end: a
    // record with more extensions after mov would fail. The lines may come in any order.
    for (const char* line : {"type video/vistrel enabled=1 description=Vistrel movie extensions=mov\n",
                             "type audio/mpeg enabled=1 description=MP3 audio extensions=mp3|mpga\n",
                             "type image/png enabled=0 description=PNG image extensions=png\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
}

}  // namespace
