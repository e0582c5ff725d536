// vistrel preview FILE: a file shown through the preview component for its type into a world written
// as PNG, or the preview that component makes for the file written as a picture file.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/preview_glue.h"
#include "host/memory/memory.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/movie_report.h"
#include "tools/png_pool.h"
#include "tools/tool_output.h"

namespace {

// Shows a file through the preview component chosen for its type, or has that component make a
// preview, as one command of the tool. The run function checks the option combinations before it
// starts the host, turns the path into a file spec and a four-character subtype, and opens a
// component for that subtype. Control then leaves by one of three ways: printing a preview
// reference, writing a picture file, or drawing into an offscreen world that is saved as PNG. All
// three share the one open component instance, and a failure at any step becomes a message on
// stderr and exit status 1.
const ToolSyntax kSyntax{
    "preview",
    {"FILE --show [--type TYPE] [--rect WxH] --png OUT", "FILE --make [--type TYPE] --out OUT.pict",
     "FILE --make --reference [--type TYPE]"},
    "show a file through its preview component into a PNG, or write the preview it makes",
    {{"show", nullptr, "show the file's preview data in a white world of --rect's size"},
     {"make", nullptr, "make the file's preview and write it as a picture file"},
     {"type", "TYPE", "the preview component's subtype: PICT (a picture file), MooV (a movie file), PICS (a "
                      "resource file of pictures), QCP, or an image file type (default: MooV for a .mov or "
                      ".mp4 file, QCP for a .qcp file, else the type of the file's graphics importer)"},
     {"reference", nullptr, "with --make: print the movie resource the file holds (its preview type and "
                            "resource ID) instead of making a picture"},
     {"rect", "WxH", "the rectangle the preview is shown in (default 160x120)"},
     {"png", "OUT", "the PNG the shown world is written to"},
     {"out", "OUT", "the picture file (a 512-byte header, then the picture) the made preview is written to"}},
    "With --show, a picture file is handed over as its picture ('PICT'), every other file as an alias "
    "('alis'); a movie is shown at its start under its controller. With --make, the preview made must be a picture ('PICT'); a component that makes none "
    "fails. Outputs are written through a temporary file and renamed."};

// Returns 1 so that a caller can print and leave in one statement, as in return fail(...).
int fail(const std::string& what, const std::string& why) {
    std::fprintf(stderr, "vistrel preview: %s: %s\n", what.c_str(), why.c_str());
    return 1;
}
int fail(const std::string& what, const char* doing, VYStatus err) {
    return fail(what, std::string(doing) + ": " + StatusText(err));
}

// Compares without regard to case, but lowers the characters of s alone, so tail has to be given
// in lower case: "CLIP.MOV" ends with ".mov".
bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != tail[i]) return false;
    return true;
}

// The preview's subtype: --type, else .qcp, else the graphics importer's subtype.
bool PreviewType(ToolArgs& args, const std::string& path, const FSSpec& spec, OSType* type, std::string* why) {
    if (args.Has("type")) {
        std::string t = args.Value("type");
        if (t.empty() || t.size() > 4) {
            *why = "--type takes one to four characters";
            return false;
        }
        // Short types are padded with spaces, so "QCP" becomes 'QCP ', the same code the .qcp
        // extension gives. The first character then goes into the highest byte: "PICT" packs to
        // 0x50494354.
        t.resize(4, ' ');
        *type = static_cast<OSType>(static_cast<UInt8>(t[0])) << 24 | static_cast<OSType>(static_cast<UInt8>(t[1])) << 16 |
                static_cast<OSType>(static_cast<UInt8>(t[2])) << 8 | static_cast<UInt8>(t[3]);
        return true;
    }
    if (EndsWith(path, ".qcp")) {
        *type = FourCC("QCP ");
        return true;
    }
    if (EndsWith(path, ".mov") || EndsWith(path, ".mp4")) {
        *type = FourCC("MooV");
        return true;
    }
    // The importer is asked last, since it has to look the file up; --type and the three known
    // extensions are settled without it.
    GraphicsImportComponent importer = nullptr;
    if (GetGraphicsImporterForFile(&spec, &importer) != kErrNone || !importer) {
        *why = "no preview type for the file (give --type)";
        return false;
    }
    // The description is read while the importer is still open, and the instance is closed as soon
    // as its subtype is known.
    ComponentDescription d{};
    GetComponentInfo(importer, &d, nullptr, nullptr, nullptr);
    CloseComponent(importer);
    *type = d.componentSubType;
    return true;
}

int runPreview(ToolArgs& args) {
    if (args.Operands().size() != 1)
        return ToolUsageError(kSyntax, args.Operands().empty() ? "no FILE given" : "one FILE at a time");
    // Equal answers mean that both or neither were given, so one comparison refuses both cases.
    if (args.Has("show") == args.Has("make")) return ToolUsageError(kSyntax, "give --show or --make");
    if (args.Has("show") && !args.Has("png")) return ToolUsageError(kSyntax, "--show writes --png OUT");
    if (args.Has("make") && !args.Has("out") && !args.Has("reference"))
        return ToolUsageError(kSyntax, "--make writes --out OUT (or prints with --reference)");
    if (args.Has("reference") && (!args.Has("make") || args.Has("out")))
        return ToolUsageError(kSyntax, "--reference goes with --make and prints; it writes no --out");
    unsigned width = 160, height = 120;
    if (args.Has("rect")) {
        // The extra %c catches trailing text: "160x120" converts two fields and passes,
        // "160x120px" converts three and is refused. The 8192 limit also keeps both sides within
        // the SInt16 fields of the Rect built later.
        char tail = 0;
        if (std::sscanf(args.Value("rect").c_str(), "%ux%u%c", &width, &height, &tail) != 2 || !width || !height ||
            width > 8192 || height > 8192)
            return ToolUsageError(kSyntax, "--rect takes WxH (1-8192 each)");
    }
    const std::string path = args.Operands()[0];
    if (VYStatus err = VistrelInitialize()) return fail("the host", "cannot start", err);
    FSRef ref{};
    FSSpec spec{};
    if (VYStatus err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr))
        return fail(path, "cannot find it", err);
    FSMakeFSSpecFromRef(&ref, &spec);
    OSType type = 0;
    std::string why;
    if (!PreviewType(args, path, spec, &type, &why)) return fail(path, why);
    ComponentInstance preview = nullptr;
    if (VYStatus err = OpenADefaultComponent(kPreviewComponentType, type, &preview))
        return fail(path, ("no preview component for '" + FourCCString(type) + "'").c_str(), err);
    // Closes the component on every return below. The data handle and the world have no such guard
    // and are disposed by hand on each path.
    struct Closer {
        ComponentInstance c;
        ~Closer() { CloseComponent(c); }
    } closer{preview};

    // Tested before --make, because --reference comes together with --make and has no --out; the
    // branch below would otherwise go looking for an output name.
    if (args.Has("reference")) {
        OSType made = 0;
        SInt16 id = 0;
        if (VYStatus err = PreviewMakePreviewReference(preview, &made, &id, &spec))
            return fail(path, "naming the preview", err);
        std::printf("'%s' %d\n", FourCCString(made).c_str(), id);
        return 0;
    }
    if (args.Has("make")) {
        OSType made = 0;
        Handle result = nullptr;
        if (VYStatus err = PreviewMakePreview(preview, &made, &result, &spec, nullptr))
            return fail(path, "making the preview", err);
        // Both the type and the handle are checked, and a result of the wrong type is still
        // disposed before the message.
        if (made != FourCC("PICT") || !result) {
            DisposeHandle(result);
            return fail(path, "the preview made is no picture ('" + FourCCString(made) + "')");
        }
        // A picture file starts with 512 bytes that are not part of the picture; they are written
        // as zeros here and skipped again by --show.
        std::vector<UInt8> bytes(512, 0);
        bytes.insert(bytes.end(), *result, *result + GetHandleSize(result));
        DisposeHandle(result);
        return ToolWriteOutputFile("preview", args.Value("out"), bytes.data(), bytes.size());
    }

    // The data: a picture file's picture, else an alias of the file.
    Handle data = nullptr;
    OSType dataType = FourCC("alis");
    // The subtype decides, not the file name, so --type PICT has any file read as a picture file.
    if (type == FourCC("PICT")) {
        ToolFileBytes file;
        if (!file.Open(path, &why)) return fail(path, why);
        // Refusing 512 bytes or fewer leaves at least one byte of picture and keeps the
        // subtraction below from wrapping.
        if (file.size() <= 512) return fail(path, "no picture after the file's 512-byte header");
        data = NewHandle(static_cast<Size>(file.size() - 512));
        if (!data) return fail(path, "reading it", MemErrorOr(kErrMemFull));
        std::memcpy(*data, file.data() + 512, file.size() - 512);
        dataType = FourCC("PICT");
    } else if (VYStatus err = NewAliasMinimal(&spec, &data)) {
        return fail(path, "making its alias", err);
    }
    // A Rect is top, left, bottom, right, so 160x120 becomes {0, 0, 120, 160}.
    const Rect bounds{0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
    GWorldPtr world = nullptr;
    if (VYStatus err = NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0)) {
        DisposeHandle(data);
        return fail(path, "making the world", err);
    }
    // The current port and device are put back right after drawing, before the world that replaced
    // them is disposed.
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    // The status is held rather than returned at once, so the port, the data and the world are
    // cleaned up on failure too.
    const VYStatus shown = PreviewShowData(preview, dataType, data, &bounds);
    SetGWorld(savedPort, savedDevice);
    DisposeHandle(data);
    int status = 0;
    if (shown) {
        status = fail(path, "showing the preview", shown);
    } else {
        PixMapHandle pm = GetGWorldPixMap(world);
        // The pixels are locked before their base address is taken, and rowBytes goes along
        // because a row in memory can be longer than width * 4 bytes.
        LockPixels(pm);
        const VYStatus err = VistrelWriteArgbPng(reinterpret_cast<const UInt8*>((*pm)->baseAddr), static_cast<int>(width),
                                              static_cast<int>(height), (*pm)->rowBytes,
                                              args.Value("png"), &why);
        if (err) status = fail(args.Value("png"), why.empty() ? StatusText(err) : why);
    }
    DisposeGWorld(world);
    return status;
}

// Has to stay below kSyntax: objects of one source file are initialised in the order they are
// defined.
const ToolCommandRegistrar reg({&kSyntax, runPreview});
}  // namespace
