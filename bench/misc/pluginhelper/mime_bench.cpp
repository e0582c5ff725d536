// The MIME preferences with 200 published configurations (20 test movie importers, 10 each): a full
// rescan (merges, overrides and clean-up, then the save), one lookup by file name and MIME type over
// the records, and the browser plug-in's property-list write.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>

#include <filesystem>
#include <string>
#include <vector>

#include "host/atoms/framework_preferences.h"
#include "host/files/find_folder.h"
#include "misc/pluginhelper/mime_plist.h"
#include "misc/pluginhelper/mime_store.h"
#include "tests/support/mime_publishers.h"

namespace {

using namespace misc;

// Owns the published bytes as well as the store, because registration is given bare data pointers
// into these vectors. The object therefore has to outlive every scan.
struct Publishers {
    Publishers() {
        helperGroups = mimetest::GroupResource({{1, "Video", "Movies"}});
        helperConfigs = mimetest::ConfigResource({mimetest::Config{.flags = 0x20000000}});
        store.self = mimetest::RegisterPublisher(
            FourCC("plug"), FourCC("bnch"),
            {{kVYMIMEGroupAtom, kVYPluginHelperResourceID, helperGroups.data(), helperGroups.size()},
             {kVYMIMEConfigResource, kVYPluginHelperResourceID, helperConfigs.data(), helperConfigs.size()}});
        for (int i = 0; i < 20; ++i) {
            // Puts the tens digit in the second-lowest byte and the units in the lowest, added to
            // the two '0' characters: i = 13 adds 0x0103 and gives 'TS13'.
            const OSType sub = FourCC("TS00") + static_cast<OSType>(((i / 10) << 8) | (i % 10));
            std::vector<mimetest::Config> configs;
            for (int k = 0; k < 10; ++k) {
                char extensions[32], mime[32];
                // For i = 19 and k = 9 this gives "e19x9,alt9". The first extension is unique to
                // one configuration, while alt9 is repeated by all 20 importers, so the rescan
                // meets duplicates.
                std::snprintf(extensions, sizeof extensions, "e%dx%d,alt%d", i, k, k);
                std::snprintf(mime, sizeof mime, "video/x-%d-%d", i, k);
                // Groups run from 2 to 21, leaving 1 to the helper's own group.
                configs.push_back({.group = static_cast<uint32_t>(2 + i), .flags = 0x24000000, .importerSubType = sub,
                                   .extensions = extensions, .mimeTypes = {mime}});
            }
            groups.push_back(mimetest::GroupResource({{static_cast<uint32_t>(2 + i), "Group", "Test group"}}));
            configBytes.push_back(mimetest::ConfigResource(configs));
        }
        // Registration waits for a second loop, when both outer vectors are full and no longer
        // grow, so the pointers are taken from settled storage.
        for (int i = 0; i < 20; ++i) {
            // Must match the formula in the first loop, since the configurations name their
            // importer by this subtype.
            const OSType sub = FourCC("TS00") + static_cast<OSType>(((i / 10) << 8) | (i % 10));
            mimetest::RegisterPublisher(kVYMovieImporterType, sub,
                                        {{kVYMIMEGroupAtom, 1, groups[i].data(), groups[i].size(), true},
                                         {kVYMIMEConfigResource, 1, configBytes[i].data(), configBytes[i].size(), true}});
        }
        root = std::filesystem::temp_directory_path().string() + "/vistrel-mime-bench-XXXXXX";
        // Replaces the X characters in place, so root holds the real directory name only after
        // this call, and the folder root is set from it afterwards.
        mkdtemp(root.data());
        VYSetFolderRoot(root.c_str());
        std::string prefs;
        // The returned path is not used; the call is made with the create flag set, before any
        // scan runs.
        VYFindFolderPath(0, kVYPreferencesFolderType, true, &prefs);
    }
    ~Publishers() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    VYPluginHelperStore store;
    std::vector<uint8_t> helperGroups, helperConfigs;
    std::vector<std::vector<uint8_t>> groups, configBytes;
    std::string root;
};

// Built on the first call and shared by the three benchmarks, so the publishers are registered
// once even though the library may call a benchmark function several times.
Publishers& ThePublishers() {
    static Publishers p;
    return p;
}

void BM_FullRescan(benchmark::State& state) {
    Publishers& p = ThePublishers();
    size_t records = 0;
    for (auto _ : state) {
        VYAtomContainer prefs = nullptr;
        GetVYMIMEMappingPrefs(&p.store, &prefs, false, kVYMIMEFullRescan);
        benchmark::DoNotOptimize(prefs);
        // Listing the records only serves the counter, so it is kept off the clock; disposing of
        // the container is timed.
        state.PauseTiming();
        records = VYMIMEListRecords(prefs).size();
        state.ResumeTiming();
        VYDisposeAtomContainer(prefs);
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_FullRescan)->Unit(benchmark::kMillisecond);

void BM_LookupByNameAndMIME(benchmark::State& state) {
    Publishers& p = ThePublishers();
    VYAtomContainer prefs = nullptr;
    // The scan is done once in set-up. The loop then lists the records afresh each time and does
    // not stop at a match, so its cost covers the full set. The pair sought is the one published
    // for i = 19 and k = 9.
    GetVYMIMEMappingPrefs(&p.store, &prefs, false, kVYMIMEFullRescan);
    for (auto _ : state) {
        // The record listing the extension of "Clip.E19X9" and the MIME type.
        int found = 0;
        for (const VYMIMERecord& rec : VYMIMEListRecords(prefs))
            for (const std::string& e : VYMIMEExtensionElements(rec.Extensions()))
                if (VYMIMETextEqual(e, ".E19X9") && !rec.mimeTypes.empty() && VYMIMETextEqual(rec.mimeTypes[0], "video/x-19-9"))
                    ++found;
        benchmark::DoNotOptimize(found);
    }
    VYDisposeAtomContainer(prefs);
}
BENCHMARK(BM_LookupByNameAndMIME)->Unit(benchmark::kMillisecond);

void BM_PropertyListWrite(benchmark::State& state) {
    Publishers& p = ThePublishers();
    VYAtomContainer prefs = nullptr;
    // Scanning before the loop leaves only the property-list write in the measured time.
    GetVYMIMEMappingPrefs(&p.store, &prefs, false, kVYMIMEFullRescan);
    for (auto _ : state) benchmark::DoNotOptimize(CreateMIMETypesPreferencesPList(&p.store, prefs));
    VYDisposeAtomContainer(prefs);
}
BENCHMARK(BM_PropertyListWrite)->Unit(benchmark::kMillisecond);

}  // namespace
