// vistrel convert IN OUT --codec C [...]: a still file read through its graphics importer, handed as the
// chosen input kind to a bare graphics exporter base, whose compressor path writes the compressor's data to
// OUT. The compressors named here write whole files; the size written and the description are printed.
#include <cstdio>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/icm/image_description.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/file_kind.h"
#include "tools/movie_report.h"
#include "tools/tool_output.h"

namespace {

const ToolSyntax kSyntax{
    "convert",
    {"IN OUT --codec C [--depth D] [--quality Q] [--resolution DPI] [--target-size N] [--input KIND] "
     "[--offset N] [--max-size N] [--no-truncate]"},
    "convert a still file through the graphics exporter base's compressor path",
    {
        {"codec", "C", "the output kind: png, tiff, tga or jpeg"},
        {"depth", "D", "the compressor's depth: 24, 32 (with alpha), 33 to 40 (grey) (default 24; 32 for importer input)"},
        {"quality", "Q", "the compressor's quality, 0 to 1024 (default 512)"},
        {"resolution", "DPI", "the resolution written in the description (default: the input's)"},
        {"target-size", "N", "lower the quality until the data is at most N bytes"},
        {"input", "KIND", "how the input reaches the exporter: importer (default), file, handle, ptr, world or pixmap"},
        {"offset", "N", "start writing N bytes into OUT"},
        {"max-size", "N", "write at most N bytes"},
        {"no-truncate", nullptr, "do not cut the output file at the offset first"},
    },
    "IN is found a graphics importer by its type, its name's extension, then its bytes. As file, handle or "
    "ptr the exporter reads the importer's compressed data itself; as world or pixmap the importer first "
    "draws the image into a 32-bit world. OUT is written through a temporary file renamed over it, and "
    "may not be IN."};

struct OutputKind {
    const char* name;
    OSType codec;
};
const OutputKind kOutputKinds[] = {{"png", FourCC("png ")}, {"tiff", FourCC("tiff")}, {"tga", FourCC("tga ")},
                                   {"jpeg", FourCC("jpeg")}};

std::string FourCCText(OSType t) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((t >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

int fail(const std::string& what, const std::string& why, VYStatus err) {
    std::fprintf(stderr, "vistrel convert: %s: %s: %s\n", what.c_str(), why.c_str(), StatusText(err).c_str());
    return 1;
}

VYStatus SpecOf(const std::string& path, FSSpec* spec) {
    FSRef ref{};
    VYStatus err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr);
    if (err == kErrNone) err = FSMakeFSSpecFromRef(&ref, spec);
    return err;
}

// The settings the compressor path reads: 'vide' holding 'sptl', and 'dasz' and 'reso' when asked for.
VYStatus MakeSettings(OSType codec, SInt16 depth, UInt32 quality, long long targetSize, double dpi,
                      VYAtomContainer* out) {
    VYAtomContainer c = nullptr;
    if (VYStatus err = VYNewAtomContainer(&c)) return err;
    VYAtom video = 0;
    VYStatus err = VYInsertChild(c, kParentAtomIsContainer, FourCC("vide"), 1, 0, 0, nullptr, &video);
    UInt8 sptl[14];
    StoreBE32(sptl, codec);
    StoreBE32(sptl + 4, 0);
    StoreBE16(sptl + 8, static_cast<UInt16>(depth));
    StoreBE32(sptl + 10, quality);
    if (err == kErrNone) err = VYInsertChild(c, video, FourCC("sptl"), 1, 0, 14, sptl, nullptr);
    if (err == kErrNone && targetSize > 0) {
        UInt8 dasz[4];
        StoreBE32(dasz, static_cast<UInt32>(targetSize));
        err = VYInsertChild(c, video, FourCC("dasz"), 1, 0, 4, dasz, nullptr);
    }
    if (err == kErrNone && dpi > 0) {
        UInt8 reso[8];
        StoreBE32(reso, static_cast<UInt32>(X2Fix(dpi)));
        StoreBE32(reso + 4, static_cast<UInt32>(X2Fix(dpi)));
        err = VYInsertChild(c, video, FourCC("reso"), 1, 0, 8, reso, nullptr);
    }
    if (err) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *out = c;
    return kErrNone;
}

// What one run holds, released in the end whatever happened.
struct Run {
    GraphicsImportComponent importer = nullptr;
    ComponentInstance exporter = nullptr;
    ImageDescriptionHandle importerDesc = nullptr, outDesc = nullptr;
    Handle data = nullptr;
    GWorldPtr world = nullptr;
    VYAtomContainer settings = nullptr;
    ToolFileBytes bytes;
    ~Run() {
        if (exporter) CloseComponent(exporter);
        if (importer) CloseGraphicsImporter(importer);
        if (importerDesc) DisposeHandle(reinterpret_cast<Handle>(importerDesc));
        if (outDesc) DisposeHandle(reinterpret_cast<Handle>(outDesc));
        if (data) DisposeHandle(data);
        if (world) DisposeGWorld(world);
        if (settings) VYDisposeAtomContainer(settings);
    }
};

int runConvert(ToolArgs& args) {
    if (args.Operands().size() != 2)
        return ToolUsageError(kSyntax, args.Operands().size() < 2 ? "IN and OUT are needed" : "one IN and one OUT");
    long long depth = 0, quality = 0, targetSize = 0, offset = 0, maxSize = 0;
    double dpi = 0;
    args.Integer("quality", 0, 1024, 512, &quality);
    args.Integer("target-size", 1, 0xFFFFFFFFLL, 0, &targetSize);
    args.Real("resolution", 1, 30000, 0, &dpi);
    args.Integer("offset", 0, 0xFFFFFFFFLL, 0, &offset);
    args.Integer("max-size", 1, 0xFFFFFFFFLL, 0xFFFFFFFFLL, &maxSize);
    std::string input;
    args.Choice("input", {"importer", "file", "handle", "ptr", "world", "pixmap"}, "importer", &input);
    // The base draws an importer into a world of the compressor's depth, and the importers draw only into
    // 32-bit worlds among the direct depths.
    args.Integer("depth", 1, 40, input == "importer" ? 32 : 24, &depth);
    if (!args.Error().empty()) return ToolUsageError(kSyntax, args.Error());
    const std::string codecName = args.Value("codec");
    if (codecName.empty()) return ToolUsageError(kSyntax, "no --codec given");
    const std::string inPath = args.Operands()[0], outPath = args.Operands()[1];
    OSType codec = 0;
    for (const OutputKind& k : kOutputKinds)
        if (codecName == k.name) codec = k.codec;
    if (codec == 0) {
        std::string known;
        for (const OutputKind& k : kOutputKinds) known += std::string(known.empty() ? "" : ", ") + k.name;
        return fail(outPath, "unknown output kind '" + codecName + "' (known: " + known + ")", kErrNoCodec);
    }
    ToolSetInputs({inPath});
    const ToolFileKind kind = ToolIdentifyFile(inPath);
    if (const std::string why = ToolUnreadableInputText(kind); !why.empty()) {
        std::fprintf(stderr, "vistrel convert: %s: %s\n", inPath.c_str(), why.c_str());
        return 1;
    }
    ToolOutput out;
    std::string why;
    if (const ToolOutput::Refusal refusal = out.Open(outPath, {inPath}, &why); refusal != ToolOutput::Refusal::kNone)
        return fail(outPath, why, refusal == ToolOutput::Refusal::kIsAnInput ? kErrParam : kErrIO);
    if (out.IsStandardOutput()) return fail(outPath, "the output must be a file", kErrParam);
    out.CloseStream();

    if (VYStatus err = VistrelInitialize()) return fail(inPath, "cannot start the host", err);
    Run run;
    FSSpec inSpec{}, outSpec{};
    if (VYStatus err = SpecOf(inPath, &inSpec)) return fail(inPath, "cannot name the file", err);
    if (VYStatus err = GetGraphicsImporterForFile(&inSpec, &run.importer))
        return fail(inPath, "no graphics importer takes it", err);
    if (VYStatus err = GraphicsImportGetImageDescription(run.importer, &run.importerDesc))
        return fail(inPath, "no image description", err);
    UInt32 dataOffset = 0, dataSize = 0;
    if (VYStatus err = GraphicsImportGetDataOffsetAndSize(run.importer, &dataOffset, &dataSize))
        return fail(inPath, "no data stretch", err);
    if (VYStatus err = OpenADefaultComponent(FourCC("grex"), FourCC("base"), &run.exporter))
        return fail(outPath, "no graphics exporter base", err);

    VYStatus err = kErrNone;
    if (input == "importer") {
        err = GraphicsExportSetInputGraphicsImporter(run.exporter, run.importer);
    } else if (input == "file") {
        err = GraphicsExportSetInputFile(run.exporter, &inSpec, run.importerDesc);
        if (err == kErrNone) err = GraphicsExportSetInputOffsetAndLimit(run.exporter, dataOffset, dataOffset + dataSize);
    } else if (input == "handle" || input == "ptr") {
        if (!run.bytes.Open(inPath, &why)) {
            std::fprintf(stderr, "vistrel convert: %s: %s\n", inPath.c_str(), why.c_str());
            return 1;
        }
        if (dataOffset > run.bytes.size() || dataSize > run.bytes.size() - dataOffset)
            return fail(inPath, "the importer's data stretch lies past the file's end", kErrEOF);
        if (input == "ptr") {
            err = GraphicsExportSetInputPtr(run.exporter, reinterpret_cast<Ptr>(run.bytes.mutable_data() + dataOffset), dataSize,
                                            run.importerDesc);
        } else {
            err = PtrToHand(run.bytes.data() + dataOffset, &run.data, static_cast<Size>(dataSize));
            if (err == kErrNone) err = GraphicsExportSetInputHandle(run.exporter, run.data, run.importerDesc);
        }
    } else {
        Rect bounds{};
        err = GraphicsImportGetNaturalBounds(run.importer, &bounds);
        if (err == kErrNone) err = VYNewGWorld(&run.world, 32, &bounds, nullptr, nullptr, 0);
        if (err == kErrNone) err = GraphicsImportSetGWorld(run.importer, run.world, nullptr);
        if (err == kErrNone) err = GraphicsImportDraw(run.importer);
        if (err) return fail(inPath, "cannot draw the image", err);
        err = input == "world" ? GraphicsExportSetInputGWorld(run.exporter, run.world)
                               : GraphicsExportSetInputPixmap(run.exporter, GetGWorldPixMap(run.world));
    }
    if (err) return fail(inPath, "the exporter refuses the input as " + input, err);
    if ((err = SpecOf(out.WritePath(), &outSpec)) != kErrNone) return fail(outPath, "cannot name the output", err);
    if ((err = GraphicsExportSetOutputFile(run.exporter, &outSpec)) != kErrNone)
        return fail(outPath, "the exporter refuses the output", err);
    if ((err = GraphicsExportSetOutputOffsetAndMaxSize(run.exporter, static_cast<UInt32>(offset),
                                                       static_cast<UInt32>(maxSize), !args.Has("no-truncate"))) !=
        kErrNone)
        return fail(outPath, "the exporter refuses the offset and maximum size", err);
    if ((err = MakeSettings(codec, static_cast<SInt16>(depth), static_cast<UInt32>(quality), targetSize, dpi,
                            &run.settings)) != kErrNone)
        return fail(outPath, "cannot make the compressor settings", err);
    if ((err = GraphicsExportDoUseCompressor(run.exporter, run.settings, &run.outDesc)) != kErrNone)
        return fail(outPath, "the compressor path failed", err);
    UInt32 mark = 0;
    GraphicsExportGetOutputMark(run.exporter, &mark);
    CloseComponent(run.exporter);  // closes the output's data handler before the rename
    run.exporter = nullptr;
    if (!out.Commit(&why)) {
        std::fprintf(stderr, "vistrel convert: %s: %s\n", outPath.c_str(), why.c_str());
        return 1;
    }
    std::string text = "written " + std::to_string(mark) + "\n";
    if (run.outDesc != nullptr && GetHandleSize(reinterpret_cast<Handle>(run.outDesc)) >= static_cast<Size>(kImageDescriptionFixedSize)) {
        const UInt8* d = reinterpret_cast<const UInt8*>(*run.outDesc);
        char b[160];
        std::snprintf(b, sizeof b, "codec %s\nsize %ux%u\ndepth %d\nresolution %.4g %.4g\ndata-size %u\n",
                      FourCCText(LoadBE32(d + kIDCodecType)).c_str(), LoadBE16(d + kIDWidth), LoadBE16(d + kIDHeight),
                      static_cast<SInt16>(LoadBE16(d + kIDDepth)), Fix2X(static_cast<Fixed>(LoadBE32(d + kIDHRes))),
                      Fix2X(static_cast<Fixed>(LoadBE32(d + kIDVRes))), LoadBE32(d + kIDDataSize));
        text += b;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}

const ToolCommandRegistrar reg({&kSyntax, runConvert});

}  // namespace
