// The session's save dialog (selector 2): the format and settings pop-ups, the Options button and
// the proposed name over the dialog model, answered by the process's responder (this host has no
// screen for a put-file dialog), then the choice taken by the session and recorded in the export
// preferences.
#include <cctype>
#include <mutex>

#include "export/session/session_dialog.h"
#include "export/session/session_internal.h"
#include "host/bedrock/bkurl.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/component_types.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/files/aliases.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movie_children.h"
#include "host/movies/movie_file.h"

namespace exse {

namespace {

constexpr VYStatus kErrDialogsNotAllowed = kErrExpressionKind;  // -2098: user interface refused here
constexpr OSType kMovieFileType = FourCC("MooV");
constexpr UInt32 kCanExportToFiles = 0x10;
constexpr OSType kUnknownCreator = FourCC("????");

std::mutex gResponderLock;
SaveDialogResponder gResponder = nullptr;
void* gResponderRefCon = nullptr;

Component ValueComponent(uintptr_t value) {
    return value > kFormatDivider ? reinterpret_cast<Component>(value) : nullptr;
}

// The name of the file the reference names (its last path component), or empty.
std::string GetDefaultExportName(Handle dataRef, OSType type) {
    std::string name;
    if (!dataRef || GetHandleSize(dataRef) <= 0) return name;
    if (type == kURLDataRefType) {
        BKStringRef text = BKStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(*dataRef),
                                                   static_cast<BKIndex>(strnlen(*dataRef, size_t(GetHandleSize(dataRef)))),
                                                   kBKStringEncodingUTF8, false);
        BKURLRef url = text ? BKURLCreateWithString(nullptr, text, nullptr) : nullptr;
        BKStringRef last = url ? BKURLCopyLastPathComponent(url) : nullptr;
        char buffer[1024] = {};
        if (last && BKStringGetCString(last, buffer, sizeof buffer, kBKStringEncodingUTF8)) name = buffer;
        BKRelease(last);
        BKRelease(url);
        BKRelease(text);
    } else if (type == kAliasDataRefType) {
        FSSpec spec{};
        if (mightResolveToFSSpecIfAliasDataRef(dataRef, type, &spec))
            name.assign(reinterpret_cast<const char*>(spec.name + 1), spec.name[0]);
    }
    return name;
}

// The format item of the last exporter chosen (the preferences' 'expc'), else of the standard
// movie exporter; 1 when neither is listed.
SInt16 InitialFormatItem(SaveAsGlobals* g) {
    VYAtomContainer prefs = nullptr;
    Component chosen = nullptr;
    if (CopyExportPreferences(&prefs) == kErrNone && prefs) {
        const VYAtom last = VYFindChildByID(prefs, kParentAtomIsContainer, FourCC("expc"), 1, nullptr);
        int32_t size = 0;
        Ptr data = nullptr;
        if (last && VYGetAtomDataPtr(prefs, last, &size, &data) == kErrNone && size >= int32_t(kIdentityRecordSize)) {
            const IdentityRecord stored(reinterpret_cast<const UInt8*>(data), reinterpret_cast<const UInt8*>(data) + size);
            const ComponentDescription d{kMovieExportType, LoadBE32(stored.data()), LoadBE32(stored.data() + 4),
                                         LoadBE32(stored.data() + 8) & 0xFFFFFF, 0xFFFFFF};
            for (Component c = FindNextComponent(nullptr, &d); c && !chosen; c = FindNextComponent(c, &d)) {
                IdentityRecord id;
                if (MakeIdentityRecord(c, &id) == kErrNone && IdentityMatches(stored.data(), stored.size(), id, false))
                    chosen = c;
            }
        }
    }
    VYDisposeAtomContainer(prefs);
    if (!chosen) {
        const ComponentDescription standard{kMovieExportType, kMovieExportMovieSubType, kVistrelManufacturer,
                                            0x88000, 0x88000};
        chosen = FindNextComponent(nullptr, &standard);
    }
    for (size_t i = 0; chosen && i < g->table.size(); ++i)
        if (g->table[i].value == reinterpret_cast<uintptr_t>(chosen)) return static_cast<SInt16>(i + 1);
    return 1;
}

void CloseOpenedInstance(SaveAsGlobals* g) {
    if (g->exporterIsInstance) CloseComponent(reinterpret_cast<ComponentInstance>(g->currentExporter));
    g->exporterIsInstance = false;
    g->exporterConfigured = false;
    const size_t item = static_cast<size_t>(g->currentFormatItem);
    g->currentExporter = item >= 1 && item <= g->table.size() ? g->table[item - 1].value : 0;
}

// The current format's exporter as an instance the dialog holds (opened, and configured, when it
// is not one yet); null for a built-in format or a failure.
ComponentInstance CurrentInstance(SaveAsGlobals* g) {
    if (g->exporterIsInstance) return reinterpret_cast<ComponentInstance>(g->currentExporter);
    if (g->exporterGiven && IsValidComponentInstance(reinterpret_cast<ComponentInstance>(g->currentExporter)))
        return reinterpret_cast<ComponentInstance>(g->currentExporter);
    const Component c = ValueComponent(g->currentExporter);
    ComponentInstance ci = c ? OpenConfiguredExporter(c, g->movie, g->onlyTrack) : nullptr;
    if (!ci) return nullptr;
    g->currentExporter = reinterpret_cast<uintptr_t>(ci);
    g->exporterIsInstance = true;
    if (!g->exporterConfigured) configureExporterSettings(&ci, g);
    g->currentExporter = reinterpret_cast<uintptr_t>(ci);
    return ci;
}

}  // namespace

void SetSaveDialogResponder(SaveDialogResponder responder, void* refCon) {
    std::lock_guard<std::mutex> guard(gResponderLock);
    gResponder = responder;
    gResponderRefCon = refCon;
}

bool SaveDialogControls::OptionsEnabled() const {
    const size_t item = static_cast<size_t>(g_->currentFormatItem);
    if (item < 1 || item > g_->table.size()) return false;
    ComponentDescription d{};
    const Component c = ValueComponent(g_->table[item - 1].value);
    return c && GetComponentInfo(c, &d, nullptr, nullptr, nullptr) == kErrNone && (d.componentFlags & kMovieExportHasDialog);
}

void SaveDialogControls::ChooseFormat(SInt16 item) {
    if (item < 1 || static_cast<size_t>(item) > g_->table.size() || g_->table[size_t(item) - 1].value == kFormatDivider)
        return;
    CloseOpenedInstance(g_);
    g_->currentFormatItem = item;
    g_->currentExporter = g_->table[size_t(item) - 1].value;
    setupPresets(g_);
    FollowFormatExtension(g_);
}

void SaveDialogControls::ChooseSettings(SInt16 item) {
    if (item < 1 || static_cast<size_t>(item) > g_->settingsItems.size() || (item == 2 && !g_->rememberedEnabled))
        return;
    CloseOpenedInstance(g_);
    ChooseSettingsItem(g_, item);
    FollowFormatExtension(g_);
}

void SaveDialogControls::SetName(const std::string& name) {
    if (name.empty()) return;
    g_->name = name.substr(0, 255);
    ParseNameExtension(g_->name, &g_->extensionAt, &g_->extensionLength);
}

bool SaveDialogControls::PressOptions() {
    if (!OptionsEnabled()) return false;
    ComponentInstance ci = CurrentInstance(g_);
    if (!ci) return false;
    Boolean cancelled = false;
    const VYStatus err = MovieExportDoUserDialog(ci, g_->movie, g_->onlyTrack, 0, GetMovieDuration(g_->movie), &cancelled);
    FollowFormatExtension(g_);
    if (err == kErrUserCanceled || cancelled || err) return false;
    ClassifyExporterSettings(g_, ci);
    return true;
}

OSType FindCreatorForFileType(ComponentInstance exporter, OSType) {
    // The framework's file-type map is not among this host's resources: it counts as empty.
    OSType creator = kUnknownCreator;
    if (!IsSaveMode(exporter)) MovieExportGetCreatorType(exporter, &creator);
    return creator;
}

VYStatus VYMES_DoUserDialog(VYMESInstance* s) {
    if (!s) return kErrParam;
    if (!s->movie || GetMovieTimeScale(s->movie) == 0) return kErrInvalidMovie;  // none, or disposed
    if (!VYUserInterfaceAllowed()) return kErrDialogsNotAllowed;
    Handle movieRef = nullptr;
    OSType movieRefType = 0;
    if (VYStatus err = GetMovieDataRef(s->movie, &movieRef, &movieRefType)) return err;

    OSType onlyType = 0;
    if (s->onlyTrack && GetTrackMedia(s->onlyTrack))
        GetMediaHandlerDescription(GetTrackMedia(s->onlyTrack), &onlyType, nullptr, nullptr);
    const ComponentDescription search{kMovieExportType, s->fileType, onlyType, s->searchFlags | kCanExportToFiles,
                                      s->searchFlagsMask | kCanExportToFiles | kMovieExportMustGetSourceMediaType};
    // A component the client named becomes an instance of the session's.
    if (!IsSaveMode(s->exporter) && !IsValidComponentInstance(s->exporter)) {
        ComponentInstance ci = OpenConfiguredExporter(reinterpret_cast<Component>(s->exporter), s->movie, s->onlyTrack);
        if (ci) {
            s->exporter = ci;
            s->ownsExporter = true;
        }
    }
    const bool movieModes = !(s->flags & kMovieExportSessionNoSaveModes) && (s->fileType == 0 || s->fileType == kMovieFileType);
    const Component imposed = !IsSaveMode(s->exporter) ? GetComponentOfInstance(s->exporter) : nullptr;

    SaveAsGlobals g;
    g.movie = s->movie;
    g.onlyTrack = s->onlyTrack;
    g.exporterGiven = imposed != nullptr;
    VYStatus err = BuildFormatMenu(&g, search, imposed, movieModes);
    if (!err) {
        g.name = GetDefaultExportName(movieRef, movieRefType);
        if (s->defaultName) {
            char buffer[1024] = {};
            if (BKStringGetCString(s->defaultName, buffer, sizeof buffer, kBKStringEncodingUTF8) && buffer[0])
                g.name = buffer;
        }
        ParseNameExtension(g.name, &g.extensionAt, &g.extensionLength);
        g.currentFormatItem = imposed ? 1 : InitialFormatItem(&g);
        g.currentExporter = imposed ? reinterpret_cast<uintptr_t>(s->exporter) : g.table[size_t(g.currentFormatItem) - 1].value;
        setupPresets(&g);
        FollowFormatExtension(&g);
    }
    DisposeHandle(movieRef);
    if (err) {
        DisposeSaveAsGlobals(&g);
        return err;
    }

    SaveDialogResponder responder = nullptr;
    void* refCon = nullptr;
    {
        std::lock_guard<std::mutex> guard(gResponderLock);
        responder = gResponder;
        refCon = gResponderRefCon;
    }
    SaveDialogControls controls(&g);
    std::string folder = s->defaultLocation ? std::string(s->defaultLocation->path) : std::string();
    const bool saved = responder && responder(&controls, &folder, refCon) && !folder.empty() && !g.name.empty();
    if (!saved) {
        DisposeSaveAsGlobals(&g);
        return kErrUserCanceled;
    }
    Handle target = nullptr;
    if ((err = VYNewFileURLDataRef((folder + "/" + g.name).c_str(), &target))) {
        DisposeSaveAsGlobals(&g);
        return err;
    }

    // The chosen exporter: a movie mode as it is, a component as a configured instance.
    ComponentInstance result = nullptr;
    const uintptr_t value = g.table[size_t(g.currentFormatItem) - 1].value;
    if (imposed) {
        result = s->exporter;
    } else if (value <= kFormatSelfContainedMovie) {
        result = reinterpret_cast<ComponentInstance>(value);
    } else {
        result = CurrentInstance(&g);
        g.exporterIsInstance = false;  // handed to the session
    }
    if (!result) {
        DisposeHandle(target);
        DisposeSaveAsGlobals(&g);
        return kErrCantFindHandler;
    }
    ComponentDescription chosen{};
    if (!IsSaveMode(result)) {
        if (!g.exporterConfigured && !imposed) configureExporterSettings(&result, &g);
        if ((err = GetComponentInfo(result, &chosen, nullptr, nullptr, nullptr))) {
            if (!imposed) CloseComponent(result);
            DisposeHandle(target);
            DisposeSaveAsGlobals(&g);
            return err;
        }
        RecordExporterChoice(&g, result);
    }
    DisposeSaveAsGlobals(&g);

    if (result != s->exporter) {
        if (s->ownsExporter && !IsSaveMode(s->exporter)) CloseComponent(s->exporter);
        s->exporter = result;
        s->ownsExporter = !IsSaveMode(result);
    }
    DisposeHandle(s->targetDataRef);
    s->targetDataRef = target;
    s->targetDataRefType = kURLDataRefType;
    if (!s->fileType) s->fileType = chosen.componentSubType ? chosen.componentSubType : kMovieFileType;
    if (!s->creator) s->creator = FindCreatorForFileType(s->exporter, s->fileType);
    return kErrNone;
}

}  // namespace exse
