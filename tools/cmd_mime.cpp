// vistrel mime: the browser plug-in's MIME preferences through the plug-in helper: their records
// (rescanned when asked), the importer lookups by file name and MIME type or by type name, the
// browser's property list, and the mappings pushed into the MIME-preferences updaters.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "bundle/mime_prefs.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/find_folder.h"
#include "host/files/internet_config.h"
#include "host/interfaces/component.h"
#include "host/interfaces/pluginhelper_glue.h"
#include "tools/commands.h"
#include "tools/movie_report.h"
#include "tools/tool_options.h"
#include "tools/tool_output.h"

namespace {

// Carries out one run of the command on the plug-in helper component. runMime checks the options,
// starts the host and points the host's folder root at a temporary folder before it opens the
// helper, since the helper writes its property list below that root. It then fetches the
// preferences and does the requested listing, lookups, property list copy and push in that order.
// A step that fails after the fetch sets a shared status, which makes the later steps skip
// themselves while the helper is still closed. Records from the listing and from the file name
// lookup go through PrintRecord.
constexpr OSType kPluginHelperType = FourCC("plug");
constexpr OSType kPluginHelperSubType = FourCC("helo");
constexpr UInt32 kFullRescan = 0x10;             // GetVYMIMEMappingPrefs: rescan every publisher
constexpr UInt32 kPluginEnabled = 0x00020000;    // a record the plug-in takes
constexpr OSType kPluginConfigSignature = FourCC("vypl");  // the updaters' configuration
constexpr char kMappingKey[] = "Mapping";
constexpr char kPropertyListName[] = "com.brannick.vistrel.plugin.preferences.plist";
// Values of a mapping's handlerKind that the push step prints by name. Other values of zero or
// more print as "creator" and negative ones as "-".
constexpr int kHandlerPlugin = 2, kHandlerHelper = 3, kHandlerNone = 6;

const ToolSyntax kSyntax{
    "mime",
    {"[--rescan] [--list [--all]] [--find NAME [--mime TYPE]] [--type NAME] [--plist OUT] [--push]"},
    "show the browser plug-in's MIME preferences, look up importers, write the property list, push the mappings",
    {{"rescan", nullptr, "rescan every importer's published MIME configuration first"},
     {"list", nullptr, "list the records the plug-in takes (the default when nothing else is asked)"},
     {"all", nullptr, "with --list: every record, also those the plug-in leaves to the browser"},
     {"find", "NAME", "the records for a file name (by its extension) or, with --mime, a MIME type"},
     {"mime", "TYPE", "with --find: a MIME type the records may list instead"},
     {"type", "NAME", "the registered importers of the records with that type name among their synonyms"},
     {"plist", "OUT", "write the browser's property list to OUT"},
     {"push", nullptr, "push the mappings into every MIME-preferences updater and print the Internet "
                       "configuration's resulting \"Mapping\" entries"}},
    "Each record is printed as: group, description, flags (hexadecimal), importer type and subtype, "
    "extension list, MIME types and synonyms. The exit status is 1 when a call fails."};

// Returns the command's failing exit status, so a caller can report and leave in one statement or
// store the result in status.
int fail(const std::string& what, VYStatus err) {
    std::fprintf(stderr, "vistrel mime: %s: %s\n", what.c_str(), StatusText(err).c_str());
    return 1;
}

// An empty list gives "-", so the printed record keeps a visible value in that column.
std::string Joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& s : list) out += (out.empty() ? "" : ",") + s;
    return out.empty() ? "-" : out;
}

void PrintRecord(const VistrelMIMERecordInfo& r) {
    std::printf("group %u  %s  flags 0x%08X  importer '%s'/'%s'  extensions %s  mime %s  synonyms %s\n",
                static_cast<unsigned>(r.groupID), r.description.c_str(), static_cast<unsigned>(r.flags),
                FourCCString(r.importerType).c_str(), FourCCString(r.importerSubType).c_str(),
                r.extensions.empty() ? "-" : r.extensions.c_str(), Joined(r.mimeTypes).c_str(),
                Joined(r.synonyms).c_str());
}

// The records a lookup answered.
void PrintFound(VYAtomContainer c) {
    const std::vector<VistrelMIMERecordInfo> found = VistrelMIMERecords(c, true);
    for (const VistrelMIMERecordInfo& r : found) PrintRecord(r);
    if (found.empty()) std::printf("no record\n");
}

// Owns the temporary folder. It is declared before the helper is opened, so its destructor runs
// after CloseComponent on the paths that return from runMime. An empty path means no folder was
// made and nothing is undone.
struct TemporaryRoot {
    ~TemporaryRoot() {
        if (!path.empty()) {
            // The host is taken off this root before the folder is deleted, so it is not left
            // pointing at a folder that is gone. The error_code overload keeps a failed removal
            // from throwing out of the destructor.
            VYSetFolderRoot(nullptr);
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    }
    std::string path;
};

int runMime(ToolArgs& args) {
    if (!args.Operands().empty()) return ToolUsageError(kSyntax, "the command takes no operands");
    if (args.Has("all") && !args.Has("list")) return ToolUsageError(kSyntax, "--all goes with --list");
    if (args.Has("mime") && !args.Has("find")) return ToolUsageError(kSyntax, "--mime goes with --find");
    // Listing is the default: with no --find, --type, --plist or --push it is on. "--find a.mid"
    // alone therefore prints the lookup and no list, while "--rescan" alone rescans and lists.
    const bool list = args.Has("list") || !(args.Has("find") || args.Has("type") || args.Has("plist") || args.Has("push"));
    const std::string plistOut = args.Value("plist");
    if (args.Has("plist") && plistOut.empty()) return ToolUsageError(kSyntax, "--plist takes a file");

    if (VYStatus err = VistrelInitialize()) return fail("the host", err);
    // The helper writes the browser's property list into the user's preferences folder whenever it
    // hands out the preferences: the tool gives it a folder root of its own (removed at the end), and
    // --plist copies the list out of it.
    TemporaryRoot root;
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vistrel-mime-XXXXXX").string();
        // mkdtemp replaces the six X characters in the string itself, so pattern holds the real
        // folder name afterwards. root.path is set after this succeeds, so a failure here leaves
        // the destructor nothing to remove.
        if (!mkdtemp(pattern.data())) return fail("a temporary folder", kErrIO);
        root.path = pattern;
        // The path is already stored in root at this point, so a failure here or in the next step
        // still removes the folder.
        if (VYStatus err = VYSetFolderRoot(root.path.c_str())) return fail(root.path, err);
        std::error_code ec;
        std::filesystem::create_directories(root.path + "/Library/Preferences", ec);
        if (ec) return fail(root.path, kErrIO);
    }

    ComponentInstance helper = nullptr;
    if (VYStatus err = OpenADefaultComponent(kPluginHelperType, kPluginHelperSubType, &helper))
        return fail("the plug-in helper", err);
    int status = 0;
    VYAtomContainer prefs = nullptr;
    // This fetch runs whatever was asked, because it is also where the rescan flag is passed; the
    // lookups below come after it. On failure the helper has to be closed here, as the return
    // bypasses the close at the end.
    if (VYStatus err = PluginHelperGetVYMIMEMappingPrefs(helper, &prefs, args.Has("rescan") ? kFullRescan : 0)) {
        CloseComponent(helper);
        return fail("the MIME preferences", err);
    }
    if (list) {
        for (const VistrelMIMERecordInfo& r : VistrelMIMERecords(prefs, false))
            if (args.Has("all") || (r.flags & kPluginEnabled)) PrintRecord(r);
    }
    VYDisposeAtomContainer(prefs);

    if (status == 0 && args.Has("find")) {
        const std::string name = args.Value("find"), mime = args.Value("mime");
        VYAtomContainer found = nullptr;
        // A MIME type that was not given is passed as a null pointer with length 0. The length is
        // an SInt16 argument capped at 255, so a type of 300 characters is passed with length 255.
        const VYStatus err = PluginHelperFindPotentialImportersForMIMEType(helper, name.c_str(), 0, mime.empty() ? nullptr : mime.c_str(),
                                                                static_cast<SInt16>(std::min<size_t>(mime.size(), 255)), &found);
        if (err) {
            status = fail("--find " + name, err);
        } else {
            std::printf("find %s%s%s:\n", name.c_str(), mime.empty() ? "" : " or ", mime.c_str());
            PrintFound(found);
        }
        VYDisposeAtomContainer(found);
    }
    if (status == 0 && args.Has("type")) {
        const std::string name = args.Value("type");
        VYAtomContainer found = nullptr;
        const VYStatus err = PluginHelperFindPotentialImportersForVYMediaType(
            helper, name.c_str(), static_cast<SInt16>(std::min<size_t>(name.size(), 255)), &found);
        if (err) {
            status = fail("--type " + name, err);
        } else {
            std::printf("type %s:\n", name.c_str());
            // The answer holds one 'comp' atom per importer directly under the container. Child
            // indexes start at 1, and the atom's ID is the part that matters here.
            const SInt16 n = VYCountChildrenOfType(found, kParentAtomIsContainer, FourCC("comp"));
            for (SInt16 i = 1; i <= n; ++i) {
                VYAtomID id = 0;
                VYFindChildByIndex(found, kParentAtomIsContainer, FourCC("comp"), i, &id);
                // The atom's ID names the component by its registration; describe it by search.
                ComponentDescription d{};
                for (Component c = FindNextComponent(nullptr, nullptr); c; c = FindNextComponent(c, nullptr)) {
                    // The ID is compared with the component's pointer value converted to the ID's
                    // type. If no registered component matches, d stays zeroed and the line is
                    // printed from those zeros.
                    if (static_cast<VYAtomID>(reinterpret_cast<uintptr_t>(c)) != id) continue;
                    GetComponentInfo(c, &d, nullptr, nullptr, nullptr);
                    break;
                }
                std::printf("importer '%s'/'%s'/'%s'\n", FourCCString(d.componentType).c_str(),
                            FourCCString(d.componentSubType).c_str(), FourCCString(d.componentManufacturer).c_str());
            }
            if (n == 0) std::printf("no importer\n");
        }
        VYDisposeAtomContainer(found);
    }
    if (status == 0 && args.Has("plist")) {
        // Makes the helper write its list into the temporary preferences folder; the block below
        // reads that file and hands the bytes to the output writer.
        if (VYStatus err = PluginHelperCreateMIMETypesPreferences(helper)) {
            status = fail("the property list", err);
        } else {
            const std::string made = root.path + "/Library/Preferences/" + kPropertyListName;
            std::ifstream in(made, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Reading through istreambuf_iterator does not change the stream's state flags, so
            // this test catches a file that could not be opened.
            if (!in.good() && !in.eof()) {
                status = fail(made, kErrIO);
            } else {
                status = ToolWriteOutputFile("mime", plistOut, bytes.data(), bytes.size());
                if (status == 0) std::printf("property list: %s (%zu bytes)\n", plistOut.c_str(), bytes.size());
            }
        }
    }
    if (status == 0 && args.Has("push")) {
        if (VYStatus err = PluginHelperInstallPlugins(helper, 0, 0)) {
            status = fail("pushing the mappings", err);
        } else {
            ICInstance ic = nullptr;
            // The key is a Pascal string: key[0] holds the length, 7 for "Mapping" without its
            // terminating zero, and the characters start at key[1].
            Str255 key{};
            key[0] = sizeof kMappingKey - 1;
            std::copy(kMappingKey, kMappingKey + key[0], key + 1);
            std::vector<uint8_t> table;
            SInt32 size = 0;
            // err comes from the if statement above and is still in scope in its else branch,
            // where it starts as zero.
            err = ICStart(&ic, kPluginConfigSignature);
            if (!err) err = ICBegin(ic, kICReadOnlyPerm);
            if (!err) {
                // The first call passes no buffer and a size of 0 to learn the length. A truncated
                // result means there is data: the table is sized from the returned size and the
                // call repeated. If the first call succeeds outright, the table stays empty and no
                // mapping is printed.
                err = ICGetPref(ic, key, nullptr, nullptr, &size);
                if (err == kErrICTruncated) {
                    table.resize(static_cast<size_t>(size));
                    err = ICGetPref(ic, key, nullptr, table.data(), &size);
                }
                // ICEnd pairs with the successful ICBegin, so it runs even when reading the
                // preference failed. ICStop below depends on the instance alone, so it also runs
                // when ICBegin failed.
                ICEnd(ic);
            }
            if (ic) ICStop(ic);
            if (err) {
                status = fail("the \"Mapping\" preference", err);
            } else {
                for (const VistrelMIMEMapping& m : VistrelMIMEMappings(table.data(), table.size())) {
                    const char* handler = m.handlerKind == kHandlerPlugin   ? "plug-in"
                                          : m.handlerKind == kHandlerHelper ? "helper application"
                                          : m.handlerKind == kHandlerNone   ? "none"
                                          : m.handlerKind < 0                 ? "-"
                                                                              : "creator";
                    std::printf("mapping %s %s  %s  handler %s\n", m.extension.c_str(), m.mimeType.c_str(),
                                m.name.c_str(), handler);
                }
            }
        }
    }
    // The steps after the fetch record their failure in status instead of returning, so they all
    // reach this close.
    CloseComponent(helper);
    return status;
}

// Its constructor runs during static initialisation and receives the syntax and the entry
// function, so the command needs no call from here to be registered.
const ToolCommandRegistrar reg({&kSyntax, runMime});
}  // namespace
