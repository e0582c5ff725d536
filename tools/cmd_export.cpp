// vistrel export --settings-only [--format SUBTYPE] [--settings FILE] [--dictionary FILE]
//                --save-settings FILE [--save-dictionary FILE]: a movie exporter ('spit' of the
// subtype, the standard movie exporter 'MooV' by default) given a saved settings container and then
// a saved settings dictionary (XML property list), its settings written back as a container and,
// when asked, as a dictionary.
#include <cstdio>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/bkdictionary.h"
#include "host/bedrock/property_list.h"
#include "host/components/component_kit.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/interfaces/movieexport_glue.h"
#include "host/memory/memory.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/tool_output.h"

namespace {

const ToolSyntax kSyntax{
    "export",
    {"--settings-only [--format SUBTYPE] [--settings FILE] [--dictionary FILE] --save-settings FILE "
     "[--save-dictionary FILE]"},
    "open a movie exporter, apply saved settings and write its settings back",
    {{"settings-only", nullptr, "only the settings: open, apply, save (no movie is exported)"},
     {"format", "SUBTYPE", "the exporter's subtype, four characters (MooV, the standard movie exporter, by default)"},
     {"settings", "FILE", "a settings atom container, applied first"},
     {"dictionary", "FILE", "a settings dictionary as an XML property list, applied after the container"},
     {"save-settings", "FILE", "write the exporter's settings atom container (never over an input)"},
     {"save-dictionary", "FILE", "write the exporter's settings dictionary as an XML property list"}},
    "Every failure names the file, the cause and the status, and exits 1."};

int failure(const std::string& what, VYStatus err) {
    std::fprintf(stderr, "vistrel export: %s: %d (%s)\n", what.c_str(), err, StatusName(err));
    return 1;
}

bool ReadFile(const std::string& path, ToolFileBytes* bytes) {
    std::string why;
    if (bytes->Open(path, &why)) return true;
    std::fprintf(stderr, "vistrel export: %s: %s\n", path.c_str(), why.c_str());
    return false;
}

int runExport(ToolArgs& args) {
    if (!args.Operands().empty()) return ToolUsageError(kSyntax, "takes no operands, only options");
    if (!args.Has("settings-only"))
        return ToolUsageError(kSyntax, "exporting a movie is not built yet: give --settings-only");
    if (!args.Has("save-settings")) return ToolUsageError(kSyntax, "--save-settings FILE is required");
    OSType subtype = kMovieExportMovieSubType;
    if (args.Has("format")) {
        const std::string f = args.Value("format");
        if (f.empty() || f.size() > 4) return ToolUsageError(kSyntax, "--format takes one to four characters");
        std::string padded = f;
        padded.resize(4, ' ');
        subtype = (OSType{static_cast<UInt8>(padded[0])} << 24) | (OSType{static_cast<UInt8>(padded[1])} << 16) |
                  (OSType{static_cast<UInt8>(padded[2])} << 8) | OSType{static_cast<UInt8>(padded[3])};
    }
    std::vector<std::string> inputs;
    for (const char* name : {"settings", "dictionary"})
        if (args.Has(name)) inputs.push_back(args.Value(name));
    ToolSetInputs(inputs);
    if (VYStatus err = VistrelInitialize()) return failure("cannot start the host", err);

    OwnedComponentInstance exporter;
    if (VYStatus err = OpenADefaultComponent(kMovieExportType, subtype, exporter.out()))
        return failure("cannot open the movie exporter '" + FourCCString(subtype) + "'", err);

    if (args.Has("settings")) {
        const std::string path = args.Value("settings");
        ToolFileBytes bytes;
        if (!ReadFile(path, &bytes)) return 1;
        OwnedAtomContainer settings;
        if (VYStatus err = VYNewAtomContainerFromBytes(bytes.data(), bytes.size(), settings.out()))
            return failure(path + ": not a settings atom container", err);
        if (VYStatus err = MovieExportSetSettingsFromAtomContainer(exporter.get(), settings.get()))
            return failure(path + ": the settings it holds", err);
    }
    if (args.Has("dictionary")) {
        const std::string path = args.Value("dictionary");
        ToolFileBytes bytes;
        if (!ReadFile(path, &bytes)) return 1;
        BKTypeRef list = nullptr;
        if (VYStatus err = BKPropertyListCreateFromXMLData(bytes.data(), bytes.size(), &list))
            return failure(path + ": not an XML property list", err);
        VYStatus err = BKGetTypeID(list) == BKDictionaryGetTypeID() ? kErrNone : kErrParam;
        if (!err) err = MovieExportSetSettingsFromDictionary(exporter.get(), static_cast<BKDictionaryRef>(list));
        BKRelease(list);
        if (err) return failure(path + ": not a settings dictionary of this exporter", err);
    }

    {
        OwnedAtomContainer settings;
        if (VYStatus err = MovieExportGetSettingsAsAtomContainer(exporter.get(), settings.out()))
            return failure("the settings container", err);
        if (int status = ToolWriteOutputFile("export", args.Value("save-settings"), *settings.get(),
                                             static_cast<size_t>(GetHandleSize(settings.get()))))
            return status;
    }
    if (args.Has("save-dictionary")) {
        BKMutableDictionaryRef dictionary = nullptr;
        if (VYStatus err = MovieExportGetSettingsAsDictionary(exporter.get(), &dictionary))
            return failure("the settings dictionary", err);
        BKDataRef xml = nullptr;
        const VYStatus err = BKPropertyListCreateXMLData(dictionary, &xml);
        BKRelease(dictionary);
        if (err) return failure("the settings dictionary as XML", err);
        const int status = ToolWriteOutputFile("export", args.Value("save-dictionary"), BKDataGetBytePtr(xml),
                                               static_cast<size_t>(BKDataGetLength(xml)));
        BKRelease(xml);
        if (status) return status;
    }
    return 0;
}

const ToolCommandRegistrar reg({&kSyntax, runExport});

}  // namespace
