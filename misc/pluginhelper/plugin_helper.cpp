// The plug-in helper component: its record, selector table and routines. The preferences'
// operations are the store's (mime_store.h, mime_lookups.h, mime_plist.h), run with the helper's
// own record so that its resources and working preferences are the ones used.
#include "misc/pluginhelper/plugin_helper.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/components/component_resources.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/files/find_folder.h"
#include "host/files/resources.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/mimeupdater_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_control.h"
#include "host/movies/movies_entry.h"
#include "host/settings/control_panel.h"
#include "host/settings/processes.h"
#include "host/settings/settings.h"
#include "host/timebase/idle_manager.h"
#include "misc/mimeupdater/ic_updater.h"
#include "misc/pluginhelper/helper_resources.h"
#include "misc/pluginhelper/mime_lookups.h"
#include "misc/pluginhelper/mime_plist.h"

namespace misc {

namespace {

using G = PluginHelperGlobals;

// The helper's string `index` of list -18479 as text; false when it is missing or empty.
bool HelperString(G* g, SInt16 index, std::string* out) {
    Str255 s{};
    if (GetComponentIndString(GetComponentOfInstance(g->self), s, kVYHelperStringsID, index) != kErrNone || s[0] == 0)
        return false;
    out->assign(reinterpret_cast<const char*>(s + 1), s[0]);
    return true;
}

struct PString {
    explicit PString(const std::string& text) {
        bytes[0] = static_cast<uint8_t>(std::min<size_t>(text.size(), 255));
        std::memcpy(bytes + 1, text.data(), bytes[0]);
    }
    Str255 bytes{};
};

// The volume and folder ID of a folder type on the system disk.
VYStatus FolderOf(OSType type, FSVolumeRefNum* volume, SInt32* folderID) {
    std::string path;
    if (VYStatus err = VYFindFolderPath(kVYUserFolderDomain, type, false, &path)) return err;
    return VYFolderIDForPath(path, volume, folderID);
}

VYStatus Open(G*, ComponentInstance self) {
    VYStatus err = kErrNone;
    auto* g = static_cast<G*>(VYCallocWithError(1, sizeof(G), &err));
    if (!g) return err;
    if (EnterMovies() == kErrNone) g->enteredMovies = 1;
    SetComponentInstanceStorage(self, g);
    g->self = g->target = self;
    g->store.self = GetComponentOfInstance(self);
    SInt32 systemFolder = 0;
    FolderOf(kVYSystemFolderType, &g->systemVolume, &systemFolder);
    FolderOf(kVYPreferencesFolderType, &g->preferencesVolume, &g->preferencesFolderID);
    return kErrNone;
}

VYStatus Close(G* g, ComponentInstance self) {
    if (!g) return kErrNone;
    DisposeHandle(g->updaterApplications);
    VYDisposeAtomContainer(g->store.workingPrefs);
    if (g->enteredMovies) ExitMovies();
    std::free(g);
    SetComponentInstanceStorage(self, nullptr);
    return kErrNone;
}

VYStatus Version(G*) { return static_cast<VYStatus>(kVYPluginHelperVersion); }

VYStatus Target(G* g, ComponentInstance target) {
    g->target = target;
    return kErrNone;
}

VYStatus GetPrefs(G* g, VYAtomContainer* prefs, UInt32 flags) {
    if (!prefs) return kErrParam;
    return GetVYMIMEMappingPrefs(&g->store, prefs, true, flags);
}

VYStatus SetPrefs(G* g, VYAtomContainer prefs) {
    if (!prefs) return kErrParam;
    return SetVYMIMEPrefs(&g->store, prefs, true);
}

VYStatus GetStrings(G* g, Handle* types, Handle* descriptions, UInt32 flags) {
    return GetVYMIMEMappingStrings(&g->store, types, descriptions, flags);
}

// ---- Pushing the mappings to the updaters ----

struct PushRefcon {
    ComponentInstance updater;
    const std::string* applicationName;
    const std::string* pluginName;
};

SInt32 AddMIMETypeToWhackerPrefs(VYAtomContainer container, UInt32, VYAtom, VYAtom, VYAtom record, SInt16, void* refcon) {
    const auto* push = static_cast<const PushRefcon*>(refcon);
    VYMIMERecord rec;
    if (!VYReadMIMERecordAtom(container, record, &rec)) return 1;
    const PString description(rec.Description()), extensions(rec.Extensions()), application(*push->applicationName),
        plugin(*push->pluginName), creator(rec.strings[2]);
    for (const std::string& type : rec.mimeTypes) {
        const PString mime(type);
        if (MIMEPrefsUpdaterAddMIMEType(push->updater, rec.flags, mime.bytes, description.bytes, extensions.bytes,
                                        application.bytes, plugin.bytes, creator.bytes, rec.fileType,
                                        rec.fileCreator) != kErrNone)
            break;
    }
    return 1;
}

VYStatus InstallPlugins(G* g, UInt32, UInt32) {
    VYAtomContainer prefs = nullptr;
    if (VYStatus err = GetVYMIMEMappingPrefs(&g->store, &prefs, true, 0)) return err;
    std::string application, plugin;
    const bool names = HelperString(g, 1, &application) && HelperString(g, 3, &plugin);
    application += "7.5";
    if (application.size() > 255) application.resize(255);
    std::string helperDescription, helperName, signatureText;
    const bool protocol = HelperString(g, 8, &helperDescription) && HelperString(g, 9, &helperName) &&
                          HelperString(g, 10, &signatureText);
    uint8_t code[4] = {};
    std::memcpy(code, signatureText.data(), std::min<size_t>(signatureText.size(), 4));
    const OSType helperCreator = LoadBE32(code);

    const ComponentDescription looking{kVYMIMEUpdaterType, 0, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentInstance updater = nullptr;
        if (OpenAComponent(c, &updater) != kErrNone || !updater) continue;
        if (MIMEPrefsUpdaterBeginMIMEUpdate(updater, g->preferencesVolume, g->preferencesFolderID) != kErrNone) {
            CloseComponent(updater);
            continue;
        }
        if (names) {
            PushRefcon push{updater, &application, &plugin};
            CallForEachMediaConfigSetting(prefs, AddMIMETypeToWhackerPrefs, &push);
        }
        if (protocol) {
            const PString scheme("vistrel"), description(helperDescription), name(helperName);
            MIMEPrefsUpdaterAddProtocol(updater, 0, scheme.bytes, description.bytes, name.bytes, helperCreator);
        }
        MIMEPrefsUpdaterEndMIMEUpdate(updater);
        CloseComponent(updater);
    }
    VYDisposeAtomContainer(prefs);
    return kErrNone;
}

// ---- Info ----

// The applications the updaters write for, asked of each once.
void ListUpdaterApplications(G* g) {
    g->updaterApplications = NewHandle(0);
    if (!g->updaterApplications) return;
    const ComponentDescription looking{kVYMIMEUpdaterType, 0, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentInstance updater = nullptr;
        if (OpenAComponent(c, &updater) != kErrNone || !updater) continue;
        VYUpdaterApplication app{};
        SInt32 size = 4;
        if (MIMEPrefsUpdaterGetInfo(updater, kVYUpdaterSignatureQuery, &app.signature, &size) == kErrNone) {
            size = sizeof app.folderName;
            MIMEPrefsUpdaterGetInfo(updater, kVYUpdaterFolderQuery, app.folderName, &size);
            const Size at = GetHandleSize(g->updaterApplications);
            if (VYSetHandleSize(g->updaterApplications, at + static_cast<Size>(sizeof app)) != kErrNone) {
                CloseComponent(updater);
                break;
            }
            std::memcpy(*g->updaterApplications + at, &app, sizeof app);
        }
        CloseComponent(updater);
    }
}

// Whether a running process has the signature (walked afresh each time).
bool ApplicationRunning(OSType signature) {
    ProcessSerialNumber psn{0, kNoProcess};
    while (GetNextProcess(&psn) == kErrNone) {
        ProcessInfoRec info{};
        info.processInfoLength = sizeof info;
        if (GetProcessInformation(&psn, &info) == kErrNone && info.processSignature == signature) return true;
    }
    return false;
}

bool AnyUpdaterApplicationRunning(G* g) {
    if (!g->updaterApplications) ListUpdaterApplications(g);
    if (!g->updaterApplications) return false;
    const size_t count = static_cast<size_t>(GetHandleSize(g->updaterApplications)) / sizeof(VYUpdaterApplication);
    for (size_t i = 0; i < count; ++i) {
        VYUpdaterApplication app;
        std::memcpy(&app, *g->updaterApplications + i * sizeof app, sizeof app);
        if (ApplicationRunning(app.signature)) return true;
    }
    return false;
}

struct MovieAndContainer {
    Movie movie;
    VYAtomContainer container;
};

VYStatus GetInfo(G* g, OSType selector, void* data, SInt32* size) {
    if (!size) return kErrParam;
    if (selector == kVYHelperAnyUpdaterAppRunning) {
        if (*size == 0 || !data) return kErrParam;
        *size = 1;
        *static_cast<uint8_t*>(data) = AnyUpdaterApplicationRunning(g) ? 1 : 0;
        return kErrNone;
    }
    if (selector == kVYHelperMoviePropertyAtom) {
        if (*size < static_cast<SInt32>(sizeof(MovieAndContainer)) || !data) return kErrParam;
        auto* mc = static_cast<MovieAndContainer*>(data);
        return GetMoviePropertyAtom(mc->movie, &mc->container);
    }
    if (selector == kVYHelperSetMoviePropertyAtom) {
        if (*size < static_cast<SInt32>(sizeof(MovieAndContainer)) || !data) return kErrParam;
        const auto* mc = static_cast<const MovieAndContainer*>(data);
        return SetMoviePropertyAtom(mc->movie, mc->container);
    }
    if (selector == kVYHelperOpenHelpers) {
        if (*size < 4 || !data) return kErrParam;
        *size = 4;
        const ComponentDescription looking{kVYPluginHelperType, kVYPluginHelperSubType, 0, 0, 0};
        const Component first = FindNextComponent(nullptr, &looking);
        const SInt32 count = first ? static_cast<SInt32>(CountComponentInstances(first)) : 0;
        std::memcpy(data, &count, 4);
        return kErrNone;
    }
    return kErrParam;
}

struct Volumes {
    SInt32 preferencesFolderID;
    SInt16 systemVolume;
    SInt16 preferencesVolume;
};

VYStatus SetInfo(G* g, OSType selector, void* data, SInt32* size) {
    if (selector == kVYHelperIdleManager) {
        if (!size || *size < 4) return kErrParam;
        return data ? VYIdleManagerSetNextIdleTimeNever(static_cast<IdleManager>(data)) : kErrNone;
    }
    if (selector == kVYHelperOpenControlPanel) return VYOpenControlPanel(data);
    if (selector == kVYHelperSetMoviePropertyAtom) {
        if (!size || *size < static_cast<SInt32>(sizeof(MovieAndContainer)) || !data) return kErrParam;
        const auto* mc = static_cast<const MovieAndContainer*>(data);
        return SetMoviePropertyAtom(mc->movie, mc->container);
    }
    if (selector == kVYHelperVolumes) {
        if (!size || *size < 8 || !data) return kErrParam;
        Volumes v;
        std::memcpy(&v, data, sizeof v);
        g->preferencesFolderID = v.preferencesFolderID;
        g->systemVolume = v.systemVolume;
        g->preferencesVolume = v.preferencesVolume;
        return kErrNone;
    }
    return kErrNone;
}

// ---- Lookups and the rest ----

VYStatus FindForMIMEType(G* g, const char* fileName, SInt16, const char* mimeType, SInt16 length, VYAtomContainer* result) {
    if (!result || !fileName) return kErrParam;
    std::string mime;
    if (mimeType && length > 0) mime.assign(mimeType, std::min<size_t>(static_cast<size_t>(length), 255));
    return FindPotentialImportersForMIMEType(&g->store, fileName, mime.c_str(), result);
}

VYStatus FindForMediaType(G* g, const char* typeName, SInt16 length, VYAtomContainer* result) {
    if (!result || !typeName) return kErrParam;
    return FindPotentialImportersForVYMediaType(&g->store, typeName, length > 0 ? static_cast<size_t>(length) : 0,
                                                result);
}

VYStatus RegisterAllWhackers(G*, UInt32) {
    const SInt16 count = CountResources(kVYComponentResourceType);
    for (SInt16 i = 1; i <= count; ++i) {
        Handle thng = GetIndResource(kVYComponentResourceType, i);
        if (!thng) continue;
        if (GetHandleSize(thng) >= 4 && LoadBE32(*thng) == kVYMIMEUpdaterType)
            RegisterComponentResource(thng, kVYRegisterGlobally | kVYRegisterNoDuplicates);
    }
    return kErrNone;
}

VYStatus CreatePreferences(G* g) { return CreateMIMETypesPreferencesPList(&g->store, nullptr); }

constexpr SelectorEntry kSelectors[] = {
    ROW(ComponentTarget, Target),
    ROW(ComponentVersion, Version),
    CANDO,
    ROW(ComponentClose, Close),
    ROW(ComponentOpen, Open),
    ROW(PluginHelperGetVYMIMEMappingPrefs, GetPrefs),
    ROW(PluginHelperSetVYMIMEMappingPrefs, SetPrefs),
    ROW(PluginHelperGetVYMIMEMappingStrings, GetStrings),
    ROW(PluginHelperInstallPlugins, InstallPlugins),
    ROW(PluginHelperGetInfo, GetInfo),
    ROW(PluginHelperSetInfo, SetInfo),
    ROW(PluginHelperFindPotentialImportersForMIMEType, FindForMIMEType),
    ROW(PluginHelperRegisterAllWhackers, RegisterAllWhackers),
    ROW(PluginHelperFindPotentialImportersForVYMediaType, FindForMediaType),
    ROW(PluginHelperCreateMIMETypesPreferences, CreatePreferences),
    REFUSE(PluginHelperInstallFileTypesAssociation),
};
constexpr SelectorRange kRanges[] = {{0x0e}};
constexpr SelectorTable kTable{kSelectors, 6, kRanges};

}  // namespace

constinit const ComponentRegistration kPluginHelperRegistration{
    .description = {kVYPluginHelperType, kVYPluginHelperSubType, kVistrelManufacturer, 0, 0},
    .entry = PluginHelperComponentDispatch,
    .name = "Vistrel Plugin Helper",
    .info = "Keeps the browser plug-in's MIME types and pushes them into the MIME-preferences updaters",
    .version = kVYPluginHelperVersion,
    .resources = kVYPluginHelperResources,
    .stringLists = kVYPluginHelperStringLists,
    .sourceFolder = "misc/pluginhelper",
};

VYStatus PluginHelperComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTable>(params, storage);
}

}  // namespace misc
