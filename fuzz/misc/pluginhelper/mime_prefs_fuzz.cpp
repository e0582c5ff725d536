// The MIME preferences on untrusted bytes. The first byte chooses what the rest is: 0 a stored 'mima'
// preference (a flattened atom container), loaded and rescanned with the helper's own resources and
// every record looked up; 1 an 'mcfg', 2 an 'mgrp', 3 an 'mapl' resource merged into a built tree;
// 4 one configuration record; 5 a stored Internet-configuration "Mapping" table, through an updater
// session (Begin, two Add calls, End). Every read must stay inside the bytes given.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/atoms/framework_preferences.h"
#include "host/core/status.h"
#include "host/files/internet_config.h"
#include "host/interfaces/component.h"
#include "host/interfaces/mimeupdater_glue.h"
#include "host/settings/settings.h"
#include "host/memory/memory.h"
#include "misc/mimeupdater/ic_updater.h"
#include "misc/pluginhelper/mime_store.h"
#include "tests/support/mime_publishers.h"

namespace {

using namespace misc;

// Built on the first call and shared by every later input. The two resource vectors are static as
// well, because RegisterPublisher is given pointers into them, and these must stay valid after the
// initialiser returns.
VYPluginHelperStore& TheStore() {
    static VYPluginHelperStore store = [] {
        static const std::vector<uint8_t> groups = mimetest::GroupResource({{1, "Video", "Movies"}, {2, "Audio", ""}});
        static const std::vector<uint8_t> configs = mimetest::ConfigResource(
            {mimetest::Config{.flags = 0x24000000, .extensions = "mov,avi", .mimeTypes = {"video/x-a", "video/x-b"}},
             mimetest::Config{.group = 2, .flags = 0x10000008, .extensions = "snd", .mimeTypes = {"audio/x-a"}}});
        VYPluginHelperStore s;
        s.self = mimetest::RegisterPublisher(
            FourCC("plug"), FourCC("fuzz"),
            {{kVYMIMEGroupAtom, kVYPluginHelperResourceID, groups.data(), groups.size()},
             {kVYMIMEConfigResource, kVYPluginHelperResourceID, configs.data(), configs.size()}});
        return s;
    }();
    return store;
}

// Lists the records of the container, then searches the same container again for each MIME type
// found, so a listed type is also looked up by name. The refcon is made fresh inside the loop to
// keep one search's result out of the next. The results are dropped; only the reads matter.
void LookUpEverything(VYAtomContainer prefs) {
    for (const VYMIMERecord& rec : VYMIMEListRecords(prefs)) {
        for (const std::string& type : rec.mimeTypes) {
            VYFindMIMETypeRefcon find;
            find.mimeType = type;
            CallForEachMediaConfigSetting(prefs, FindMIMETypeInPrefsContainerCB, &find);
        }
        VYMIMEExtensionElements(rec.Extensions());
    }
}

void UpdaterSession(const uint8_t* table, size_t size) {
    static const Component updater = RegisterComponentWithEntry(kICUpdaterRegistration);
    // One instance serves the whole run: it is started and put in read-write mode once, and each
    // later call writes its table through it.
    static ICInstance ic = [] {
        ICInstance i = nullptr;
        ICStart(&i, kVYPluginConfigSignature);
        ICBegin(i, kICReadWritePerm);
        return i;
    }();
    // A Pascal string: the first byte is the length, 7 for "Mapping".
    const unsigned char key[] = "\x07Mapping";
    // Stored before the updater is opened, so the session that follows runs with this input's
    // table in place.
    ICSetPref(ic, key, kICAttrNoChange, table, static_cast<SInt32>(size));
    ComponentInstance ci = OpenComponent(updater);
    if (!ci) return;
    if (MIMEPrefsUpdaterBeginMIMEUpdate(ci, 0, 0) == kErrNone) {
        // Length-prefixed strings again, for example 0x0E for the 14 characters of "Vistrel
        // Plugin". "App" is a separate literal because A is a hex digit: written as one, "\x03App"
        // would begin with the single character 0x3A.
        const unsigned char mime[] = "\x09video/x-a", desc[] = "\x04Test", exts[] = "\x07mov,avi",
                            name[] = "\x0EVistrel Plugin", app[] = "\x03" "App";
        MIMEPrefsUpdaterAddMIMEType(ci, kVYMIMEPluginEnabled, mime, desc, exts, app, name, app, 0, 0);
        // The same type a second time, now with flags 0, so this call meets an entry the first may
        // already have made.
        MIMEPrefsUpdaterAddMIMEType(ci, 0, mime, desc, exts, app, name, app, 0, 0);
        MIMEPrefsUpdaterEndMIMEUpdate(ci);
    }
    CloseComponent(ci);
    VYResetHostSettings();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An empty input has no choosing byte, and size - 1 below would wrap around.
    if (size < 1) return 0;
    VYPluginHelperStore& store = TheStore();
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    VYResetVistrelPreferenceData();
    VYAtomContainer prefs = nullptr;
    // A remainder of 4 has no label of its own and takes the default branch: a first byte of 10
    // gives 4 and reads one configuration record.
    switch (data[0] % 6) {
    case 0: {
        Handle stored = nullptr;
        if (PtrToHand(body, &stored, static_cast<Size>(n)) != kErrNone) return 0;
        SetVistrelPreference(kVYMIMEPrefsType, stored);
        DisposeHandle(stored);
        if (GetVYMIMEMappingPrefs(&store, &prefs, false, 0) == kErrNone) LookUpEverything(prefs);
        VYDisposeAtomContainer(prefs);
        // Cleared so that, if the rescan fails, the dispose at the end does not get the container
        // already freed here.
        prefs = nullptr;
        if (GetVYMIMEMappingPrefs(&store, &prefs, false, kVYMIMEFullRescan) == kErrNone) LookUpEverything(prefs);
        break;
    }
    case 1:
    case 2:
    case 3:
        if (GetVYMIMEMappingPrefs(&store, &prefs, false, 0) != kErrNone) return 0;
        // The merge result is ignored on purpose of the lookup: whatever state a refused or
        // partial merge leaves in the tree must still be readable.
        if (data[0] % 6 == 1) InsertMIMEConfigRSRCIntoPrefs(body, n, prefs);
        if (data[0] % 6 == 2) InsertMIMEGroupRSRCIntoPrefs(body, n, prefs);
        if (data[0] % 6 == 3) InsertAppConfigRSRCIntoPrefs(body, n, prefs);
        LookUpEverything(prefs);
        break;
    case 5:
        UpdaterSession(body, n);
        break;
    default: {
        VYMIMERecord rec;
        // Only a record that parsed is written back out.
        if (VYReadMIMERecord(body, n, &rec)) VYWriteMIMERecord(rec);
        break;
    }
    }
    // Shared by the branches that reach the end; prefs is still null after the record and updater
    // branches.
    VYDisposeAtomContainer(prefs);
    return 0;
}
