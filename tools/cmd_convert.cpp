// vistrel convert IN OUT [--format SUBTYPE | --codec C] [...]: a still file read through its graphics
// importer and handed as the chosen input kind to a graphics exporter. With --format (or no choice, when a
// format exporter's default extension is OUT's) the format exporter of that subtype writes OUT through its
// export (GraphicsExportDoExport), with its depth, resolution, profile and settings; the path it takes and
// the size are printed. With --codec a bare graphics exporter base's compressor path writes the compressor's
// data to OUT; the size written and the description are printed. PICT and Vistrel image files hold a
// compressed image as it is: for them --codec names its compressor, in the format exporter's settings.
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/drawing/slatework.h"
#include "host/files/aliases.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/graphicsimport/graphics_importers.h"
#include "host/icm/image_description.h"
#include "host/interfaces/graphicsexport_glue.h"
#include "host/interfaces/graphicsimport_glue.h"
#include "host/memory/memory.h"
#include "host/interfaces/media_types.h"
#include "host/movies/movie_file.h"
#include "host/movies/movie_import.h"
#include "host/movies/movie_pict.h"
#include "host/movies/movies.h"
#include "tools/commands.h"
#include "tools/file_bytes.h"
#include "tools/file_kind.h"
#include "tools/movie_report.h"
#include "tools/tool_output.h"

namespace {

// The name, usage lines, summary, option table and closing notes of the command. ToolUsageError
// takes it for each usage message, and the registrar at the end of the file pairs it with
// runConvert. The option names here must match the strings that runConvert, runFormat and the
// apply functions pass to args. An option with nullptr for its value name is a plain switch, and
// the trailing true marks the two options that may be given several times, meta and setting, which
// are read with args.Values.
const ToolSyntax kSyntax{
    "convert",
    {"IN OUT [--format SUBTYPE] [--depth D] [--resolution DPI] [--profile FILE.icc] [--settings FILE] "
     "[--save-settings FILE] [--settings-text] [--input KIND] [--offset N] [--max-size N] [--no-truncate]",
     "IN OUT.jpg [--quality Q] [--depth 24|40] [--dont-recompress] [--keep-markers] [--target-size N] [--exif "
     "[--little-endian] [--thumbnail WxH]] [--profile FILE.icc] [--meta TYPE=TEXT ...] [--tables FILE]",
     "IN OUT.tif [--depth D] [--compression 1|32773] [--little-endian] [--exif] [--thumbnail WxH] [--profile FILE.icc] "
     "[--meta TYPE=TEXT ...]",
     "IN OUT.png [--depth D] [--interlace] [--filter 0-4|aflt|bflt] [--profile FILE.icc]",
     "IN OUT.jp2 [--depth 24|32|40] [--quality Q] [--lossless] [--option N] [--target-size N]",
     "IN OUT.pct|OUT.vyif [--dont-recompress | --codec C --quality Q] [--resolution DPI] [--profile FILE.icc] "
     "[--settings-text]",
     "IN OUT --codec C [--depth D] [--quality Q] [--setting KEY=VALUE ...] [--resolution DPI] [--target-size N] "
     "[--input KIND] [--offset N] [--max-size N] [--no-truncate]",
     "MOVIE OUT ... --frame N [--input picture|world|pixmap|zgimage|zgcontext]"},
    "convert a still file through a graphics exporter",
    {
        {"format", "SUBTYPE", "the format exporter's subtype (BMPf, 8BPS, TPIC, PNTG, .SGI ...); by default the one "
                              "whose extension is OUT's"},
        {"profile", "FILE.icc", "the colour profile the format writes (with --format)"},
        {"settings", "FILE", "the exporter's settings, as --save-settings wrote them, applied first (with --format)"},
        {"save-settings", "FILE", "write the exporter's settings to FILE (with --format)"},
        {"settings-text", nullptr, "print the exporter's settings as text (with --format)"},
        {"dont-recompress", nullptr, "copy compressed input data without recompressing it (JPEG, PICT, Vistrel image)"},
        {"keep-markers", nullptr, "keep the input's other segments when copying JPEG data (JPEG)"},
        {"exif", nullptr, "write Exif information (JPEG, TIFF)"},
        {"little-endian", nullptr, "the Exif directory or TIFF file in little-endian byte order (JPEG, TIFF)"},
        {"thumbnail", "WxH", "add a thumbnail fitted into W x H (0x0: 160 x 160) (JPEG with --exif, TIFF)"},
        {"meta", "TYPE=TEXT", "a metadata text item, e.g. '©cpy=Me' (JPEG, TIFF)", true},
        {"tables", "FILE", "quantization tables handed to the JPEG compressor as they are (JPEG)"},
        {"compression", "1|32773", "TIFF compression: none or PackBits (TIFF)"},
        {"interlace", nullptr, "Adam7 interlacing (PNG)"},
        {"filter", "0-4|aflt|bflt", "the row filter: that filter type on every row, one chosen a row, or as aflt "
                                    "but none for palettes and depths below 8 (PNG; default bflt)"},
        {"lossless", nullptr, "lossless coding (JPEG 2000)"},
        {"option", "N", "the code-stream option handed to the compressor (JPEG 2000)"},
        {"codec", "C", "a bare compressor path instead of a format: png, tiff, tga, jpeg or bmp (whole files with "
                       "--setting bmeh=1); for PICT and Vistrel image the compressor of the image they hold (also raw)"},
        {"setting", "KEY=VALUE", "a compressor setting handed on in 'copa' (with --codec): KEY four characters, "
                                 "VALUE a number (one byte up to 255, else four big-endian), 0x and hex digits "
                                 "(those bytes), or four characters", true},
        {"depth", "D", "the depth: 24, 32 (with alpha), 33 to 40 (grey) ... (with --codec the default is 24, 32 for "
                       "importer input; with --format the exporter's own)"},
        {"quality", "Q", "the compressor's quality, 0 to 1024 (default 512)"},
        {"resolution", "DPI", "the resolution written in the description (default: the input's)"},
        {"target-size", "N", "lower the quality until the data is at most N bytes"},
        {"input", "KIND", "how the input reaches the exporter: importer (default), file, dataref, handle, ptr, world, "
                          "pixmap, picture, zgimage or zgcontext"},
        {"frame", "N", "IN is a movie: its frame N (from 0) as the input, a picture of it (the default) or drawn "
                       "into a world (world, pixmap, zgimage, zgcontext)"},
        {"offset", "N", "start writing N bytes into OUT"},
        {"max-size", "N", "write at most N bytes"},
        {"no-truncate", nullptr, "do not cut the output file at the offset first"},
    },
    "IN is found a graphics importer by its type, its name's extension, then its bytes. The path a format "
    "takes is transcode, compressor or stand-alone, as the export asks the exporter. As file, handle or "
    "ptr the exporter reads the importer's compressed data itself; as world or pixmap the importer first "
    "draws the image into a 32-bit world (as picture, a picture is recorded of it), and as zgimage or zgcontext "
    "that world's pixels become a Slatework "
    "image or bitmap context (with alpha when the image has it; a context's colours premultiplied). OUT is written through a temporary file renamed over it, and "
    "may not be IN."};

// A name that --codec accepts and the compressor type it selects. runConvert looks names up
// exactly, so --codec PNG is not found while --codec png is.
struct OutputKind {
    const char* name;
    OSType codec;
};
// The kinds usable on the bare compressor path as well as for the image inside a PICT or Vistrel
// image file. The list also supplies the known names in the unknown-kind message, so a new row
// needs no other change there. Codes are four bytes, hence the blank in 'png ' and 'tga '.
const OutputKind kOutputKinds[] = {{"png", FourCC("png ")}, {"tiff", FourCC("tiff")}, {"tga", FourCC("tga ")},
                                   {"jpeg", FourCC("jpeg")}, {"bmp", FourCC("WRLE")}};
// Kept out of the table above because runConvert accepts raw only when the output format holds a
// compressed image; on the bare path --codec raw ends as an unknown output kind.
const OutputKind kRawKind{"raw", FourCC("raw ")};

// Whether OUT is a PICT or Vistrel image file (by --format, else by its extension): formats that hold a
// compressed image as it is, whose compressor --codec chooses.
bool HoldsCompressedImage(const std::string& formatName, const std::string& path) {
    // A given --format decides alone, whatever the extension: --format PICT with out.dat is true,
    // --format BMPf with out.pct is false. The comparison is exact, so case counts here, unlike
    // for the extension.
    if (!formatName.empty()) return formatName == "PICT" || formatName == "vyif";
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory, so /a.b/out has no extension. Without
    // the slash test the text after that dot, b/out, would be taken for one.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    std::string ext = path.substr(dot + 1);
    // Only A to Z are folded, without the locale, so OUT.PCT and out.pct are treated alike.
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return ext == "pct" || ext == "vyif";
}

// Turns a code into four printable characters for messages and the report, highest byte first.
// Bytes outside 32 to 126 become '?', so a type starting with the byte 0xA9 prints as ?cpy and
// cannot upset the terminal. The text is for people only: it cannot be turned back into the code.
std::string FourCCText(OSType t) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((t >> shift) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// Prints one line to stderr, naming the file, the reason and the text of the status, and returns
// the command's exit status 1, so that callers can write return fail(...). The result is an exit
// status and not a VYStatus; the two must not be mixed.
int fail(const std::string& what, const std::string& why, VYStatus err) {
    std::fprintf(stderr, "vistrel convert: %s: %s: %s\n", what.c_str(), why.c_str(), StatusText(err).c_str());
    return 1;
}

// Names a POSIX path as the FSSpec that the importer and exporter calls take, by way of an FSRef.
// FSPathMakeRef resolves existing files only, so the output's temporary file has to be there
// before it is named this way. On an error spec is not to be used.
VYStatus SpecOf(const std::string& path, FSSpec* spec) {
    FSRef ref{};
    VYStatus err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr);
    if (err == kErrNone) err = FSMakeFSSpecFromRef(&ref, spec);
    return err;
}

// The settings the compressor path reads: 'vide' holding 'sptl', and 'dasz' and 'reso' when asked for.
// One --setting KEY=VALUE as an atom type and its bytes; false when it is not one.
bool ParseSetting(const std::string& text, OSType* key, std::vector<UInt8>* bytes) {
    const size_t eq = text.find('=');
    // The key must be exactly four bytes before the first '='. A key typed with a UTF-8 character
    // of two bytes is five bytes long and is refused here, as is text without any '='.
    if (eq != 4) return false;
    *key = 0;
    // The cast to UInt8 comes before the OR because char may be signed: a byte such as 0xA9 would
    // otherwise be sign-extended and overwrite the bytes already shifted in.
    for (size_t i = 0; i < 4; ++i) *key = *key << 8 | static_cast<UInt8>(text[i]);
    const std::string value = text.substr(5);
    bytes->clear();
    // The hex form is tried first, so 0x12 means the single byte 0x12 and not four characters. It
    // gives the bytes as written, with no padding: 0x0102 is two bytes. A bare 0x is too short for
    // this branch, fits neither of the others and is refused.
    if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        const std::string hex = value.substr(2);
        // Checking for whole pairs of hex digits first means that std::stoul below gets nothing it
        // would throw on.
        if (hex.size() % 2 != 0 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
        for (size_t i = 0; i < hex.size(); i += 2)
            bytes->push_back(static_cast<UInt8>(std::stoul(hex.substr(i, 2), nullptr, 16)));
        return true;
    }
    // Ten digits are enough for 4294967295, and the length limit keeps std::stoull from
    // overflowing and throwing. Numbers come before the four-character form, so 2000 is the number
    // 2000 and not the text '2000'.
    if (!value.empty() && value.size() <= 10 && value.find_first_not_of("0123456789") == std::string::npos) {
        const unsigned long long n = std::stoull(value);
        // Ten digits can still be too large for four bytes: 4294967296 is refused and not cut to
        // 0.
        if (n > 0xFFFFFFFFull) return false;
        // The width follows from the value: 16 becomes the one byte 10 hex, 300 the four bytes 00
        // 00 01 2C. To hand on a small number in four bytes the hex form is needed, for example
        // 0x00000010.
        if (n <= 0xFF) {
            bytes->push_back(static_cast<UInt8>(n));
        } else {
            bytes->resize(4);
            StoreBE32(bytes->data(), static_cast<UInt32>(n));
        }
        return true;
    }
    // What remains is taken as a four-character code, copied byte for byte. Text of another length
    // is refused, not padded.
    if (value.size() == 4) {
        bytes->assign(value.begin(), value.end());
        return true;
    }
    return false;
}

// Builds the container that GraphicsExportDoUseCompressor reads. Each step runs only while err is
// still kErrNone, so the first failure is the one returned. On success the caller owns *out and
// must dispose of it; on failure the container is freed here and *out is left as it was, which
// lets runConvert point it straight at run.settings.
VYStatus MakeSettings(OSType codec, SInt16 depth, UInt32 quality, long long targetSize, double dpi,
                      const std::vector<std::pair<OSType, std::vector<UInt8>>>& codecSettings, VYAtomContainer* out) {
    VYAtomContainer c = nullptr;
    if (VYStatus err = VYNewAtomContainer(&c)) return err;
    VYAtom video = 0;
    VYStatus err = VYInsertChild(c, kParentAtomIsContainer, FourCC("vide"), 1, 0, 0, nullptr, &video);
    // The 14 bytes are built by hand in big-endian order: codec at 0, a zero long at 4, depth at
    // 8, quality at 10. A C struct might be padded after the two-byte depth, which would shift the
    // quality.
    UInt8 sptl[14];
    StoreBE32(sptl, codec);
    StoreBE32(sptl + 4, 0);
    StoreBE16(sptl + 8, static_cast<UInt16>(depth));
    StoreBE32(sptl + 10, quality);
    if (err == kErrNone) err = VYInsertChild(c, video, FourCC("sptl"), 1, 0, 14, sptl, nullptr);
    // A target size of 0 stands for option not given, since the option itself starts at 1. The
    // atom is then left out.
    if (err == kErrNone && targetSize > 0) {
        UInt8 dasz[4];
        StoreBE32(dasz, static_cast<UInt32>(targetSize));
        err = VYInsertChild(c, video, FourCC("dasz"), 1, 0, 4, dasz, nullptr);
    }
    if (err == kErrNone && dpi > 0) {
        UInt8 reso[8];
        // Both directions get the same value in 16.16 fixed point: 72 dpi is stored as 00 48 00
        // 00, twice. A dpi of 0 means that none was asked for, and no 'reso' is written.
        StoreBE32(reso, static_cast<UInt32>(X2Fix(dpi)));
        StoreBE32(reso + 4, static_cast<UInt32>(X2Fix(dpi)));
        err = VYInsertChild(c, video, FourCC("reso"), 1, 0, 8, reso, nullptr);
    }
    // The compressor's own settings form a second atom container, whose whole contents then become
    // the data of one 'copa' atom inside 'vide'. That copy makes the inner container disposable
    // right after the insert, whether or not the insert worked.
    if (err == kErrNone && !codecSettings.empty()) {
        VYAtomContainer copa = nullptr;
        err = VYNewAtomContainer(&copa);
        for (const auto& [key, bytes] : codecSettings) {
            if (err != kErrNone) break;
            err = VYInsertChild(copa, kParentAtomIsContainer, key, 1, 0, static_cast<int32_t>(bytes.size()),
                                const_cast<UInt8*>(bytes.data()), nullptr);
        }
        if (err == kErrNone)
            err = VYInsertChild(c, video, FourCC("copa"), 1, 0, static_cast<int32_t>(GetHandleSize(copa)), *copa,
                                nullptr);
        VYDisposeAtomContainer(copa);
    }
    // Covers a failure at any step above, including the first insertion of 'vide', so that a
    // half-filled container is never handed out.
    if (err) {
        VYDisposeAtomContainer(c);
        return err;
    }
    *out = c;
    return kErrNone;
}

// A four-char code from its text ("BMPf", ".SGI"; shorter ones padded with blanks); 0 for more than four.
OSType FourCCFromText(const std::string& text) {
    // Zero serves as the answer for no code, and callers test for it. Empty text gets it too;
    // otherwise it would turn into four blanks and look like a valid code.
    if (text.empty() || text.size() > 4) return 0;
    OSType t = 0;
    // Short text is filled with blanks on the right: JP2 becomes 'JP2 '. The UInt8 cast keeps
    // bytes above 127 from being sign-extended over the earlier ones.
    for (size_t i = 0; i < 4; ++i) t = (t << 8) | static_cast<UInt8>(i < text.size() ? text[i] : ' ');
    return t;
}

// The format exporter (component flags 0 under the base exporter's flag) whose default extension is the
// extension of path, upper case; 0 when none is.
OSType FormatForExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 0;
    std::string ext = path.substr(dot + 1);
    // Upper case, because the exporters' default extensions are compared as upper-case codes:
    // out.bmp is looked for as 'BMP '.
    for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    const OSType want = FourCCFromText(ext);
    // An extension of more than four characters cannot equal a four-byte code, so the search is
    // skipped.
    if (want == 0) return 0;
    // Subtype and manufacturer 0 match any component. The last two values are the wanted flags and
    // the mask: a component qualifies when the flag bits in the mask are all clear.
    const ComponentDescription formats{FourCC("grex"), 0, 0, 0, 0x20000001};
    for (Component c = FindNextComponent(nullptr, &formats); c != nullptr; c = FindNextComponent(c, &formats)) {
        ComponentInstance e = nullptr;
        // Each candidate has to be opened, as only an instance can be asked for its extension. One
        // that does not open is passed over and the search goes on.
        if (OpenAComponent(c, &e) != kErrNone) continue;
        OSType extension = 0;
        const bool match = GraphicsExportGetDefaultFileNameExtension(e, &extension) == kErrNone && extension == want;
        // Closed before the match is acted on, so no instance is left open on either way out of
        // the loop body. runConvert opens the chosen format again by its subtype.
        CloseComponent(e);
        if (match) {
            ComponentDescription d{};
            GetComponentInfo(c, &d, nullptr, nullptr, nullptr);
            return d.componentSubType;
        }
    }
    return 0;
}

// The path the export will take, asked of the exporter as the export driver asks it: transcode when the
// don't-recompress setting is on and the exporter can, else the compressor when it offers one, else its
// stand-alone writer.
std::string PathTaken(ComponentInstance e) {
    Boolean dontRecompress = false, can = false;
    // CallComponentCanDo comes first so that an exporter without the selector is not asked at all.
    // Having the selector is not enough either: the setting must be on and the exporter must then
    // agree for its present input, so this is called after the input and all options are set.
    if (CallComponentCanDo(e, kGraphicsExportCanTranscodeSelect) == 1 &&
        GraphicsExportGetDontRecompress(e, &dontRecompress) == kErrNone && dontRecompress &&
        GraphicsExportCanTranscode(e, &can) == kErrNone && can)
        return "transcode";
    // Reset because the transcode question may have left true behind, for instance with an error
    // result.
    can = false;
    if (CallComponentCanDo(e, kGraphicsExportCanUseCompressorSelect) == 1 &&
        GraphicsExportCanUseCompressor(e, &can, nullptr) == kErrNone && can)
        return "compressor";
    return "stand-alone";
}

// What one run holds, released in the end whatever happened.
struct Run {
    // Set only when IN is read as a still. With --frame it stays null together with importerDesc,
    // which is why that option allows only input kinds that need neither.
    GraphicsImportComponent importer = nullptr;
    ComponentInstance exporter = nullptr;
    ImageDescriptionHandle importerDesc = nullptr, outDesc = nullptr;
    Handle data = nullptr;
    // The 32-bit world the input is drawn into for the world, pixmap, zgimage and zgcontext kinds,
    // and for a picture recorded from a still. A Slatework image or context points at its pixels,
    // so it must outlive the exporter.
    GWorldPtr world = nullptr;
    PicHandle picture = nullptr;
    Handle alias = nullptr;
    Movie movie = nullptr;
    VYAtomContainer settings = nullptr;
    // For --input ptr the exporter is given an address inside these bytes. As a member they are
    // released only after the destructor's body has run, and so after the exporter is closed.
    ToolFileBytes bytes;
    ~Run() {
        // The exporter goes first because it may still refer to the importer, picture, handles or
        // world released below. When the normal path has already closed it, the pointer is null
        // and this does nothing.
        if (exporter) CloseComponent(exporter);
        exporter = nullptr;
        if (movie) DisposeMovie(movie);
        if (picture) KillPicture(picture);
        if (alias) DisposeHandle(alias);
        if (exporter) CloseComponent(exporter);
        if (importer) CloseGraphicsImporter(importer);
        if (importerDesc) DisposeHandle(reinterpret_cast<Handle>(importerDesc));
        if (outDesc) DisposeHandle(reinterpret_cast<Handle>(outDesc));
        if (data) DisposeHandle(data);
        // Released after the importer, which GraphicsImportSetGWorld may have directed at this
        // world.
        if (world) DisposeGWorld(world);
        if (settings) VYDisposeAtomContainer(settings);
    }
};

// Frame `index` (from 0) of the movie's first video track as a picture; the movie is kept in run.
VYStatus MovieFramePicture(Run& run, const std::string& path, long long index) {
    if (VYStatus err = VYNewMovieFromPath(&run.movie, path.c_str(), kNewMovieActive)) return err;
    Track track = GetMovieIndTrackType(run.movie, 1, FourCC("vide"));
    if (track == nullptr) return kErrParam;
    TimeValue64 time = 0;
    // The edge flag lets the first search count a sample that starts at time 0 itself; without it
    // the search would go on to the second frame.
    SInt16 flags = kNextTimeMediaSample | kNextTimeEdgeOK;
    // Makes index + 1 searches, each starting from the time the last one found. For frame 2 of
    // samples at 0, 20 and 40 the times are 0, 20, 40, and 40 is used. The rate 0x00010000 is 1.0,
    // so the search runs forward.
    for (long long i = 0; i <= index; ++i) {
        TimeValue64 next = -1;
        if (VYStatus err = GetTrackNextInterestingTime(track, flags, time, 0x00010000, &next, nullptr)) return err;
        if (next < 0) return kErrParam;  // past the last frame
        time = next;
        // Without the edge flag the later searches move past the sample they start on; with it
        // they would find the same frame again.
        flags = kNextTimeMediaSample;
    }
    // GetMoviePict takes a 32-bit time, so a later one is refused here and not cut down to some
    // other frame.
    if (time > 0x7FFFFFFF) return kErrParam;
    run.picture = GetMoviePict(run.movie, static_cast<TimeValue>(time));
    // A null picture must not pass as success: when the movie toolbox reports no error of its own,
    // kErrMemFull is returned.
    return run.picture != nullptr ? kErrNone : GetMoviesError() != kErrNone ? GetMoviesError() : kErrMemFull;
}

// A picture recorded of the world's pixels (copied into a second world while it is recorded) as the input.
VYStatus SetPictureInput(Run& run, const Rect& bounds) {
    GWorldPtr canvas = nullptr;
    if (VYStatus err = VYNewGWorld(&canvas, 32, &bounds, nullptr, nullptr, 0)) return err;
    // The current port is global state. It is saved here and put back after the recording, before
    // canvas is disposed of, so that the current port never refers to a world that is gone.
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(canvas, nullptr);
    // The picture's frame is the image's bounds, and both resolutions are 72.0 in 16.16 fixed
    // point.
    OpenCPicParams params{bounds, 0x00480000, 0x00480000, -2, 0, 0};
    run.picture = OpenCPicture(&params);
    VYStatus err = run.picture != nullptr ? kErrNone : PWError();
    if (run.picture != nullptr) {
        // While the picture is open, drawing into the current port is recorded. That is why canvas
        // is made current above and is the destination here; run.world only supplies the pixels.
        CopyBits(GetGWorldPixMap(run.world), GetGWorldPixMap(canvas), &bounds, &bounds, kSrcCopyMode, nullptr);
        ClosePicture();
        // Asked again after ClosePicture, since an error while recording leaves a picture handle
        // that is not null. Such a picture stays in run.picture and is released with the rest.
        err = PWError();
    }
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(canvas);
    if (err == kErrNone) err = GraphicsExportSetInputPicture(run.exporter, run.picture);
    return err;
}

// The world's pixels as a Slatework image (straight alpha, or none) or bitmap context (alpha premultiplied
// in place first, or none) handed to the exporter, which holds its own reference; the world outlives it.
VYStatus SetSlateworkInput(Run& run, bool image, bool alpha) {
    PixMapHandle pm = GetGWorldPixMap(run.world);
    // The base address is read once and then used by the image or context, so the pixels must not
    // move; the lock stays in place when this returns.
    LockPixels(pm);
    auto* pixels = reinterpret_cast<UInt8*>(GetPixBaseAddr(pm));
    const Rect bounds = (**pm).bounds;
    const auto width = static_cast<size_t>(bounds.right - bounds.left);
    const auto height = static_cast<size_t>(bounds.bottom - bounds.top);
    const auto rowBytes = static_cast<size_t>(VYGetPixMapHandleRowBytes(pm));
    ZGColorSpaceRef space = ZGColorSpaceCreateDeviceRGB();
    VYStatus err = kErrNone;
    if (image) {
        // The provider refers to the world's pixels without copying them, and the null release
        // callback means that it does not free them. The length counts whole rows, padding
        // included.
        ZGDataProviderRef provider = ZGDataProviderCreateWithData(nullptr, pixels, rowBytes * height, nullptr);
        ZGImageRef made = ZGImageCreate(width, height, 8, 32, rowBytes, space,
                                        alpha ? kZGImageAlphaFirst : kZGImageAlphaNoneSkipFirst, provider, nullptr,
                                        false, 0);
        ZGDataProviderRelease(provider);
        err = made != nullptr ? GraphicsExportSetInputZGImage(run.exporter, made) : kErrMemFull;
        // Drops only this function's reference; the exporter keeps the one it took.
        ZGImageRelease(made);
    } else {
        // A bitmap context takes colours already multiplied by alpha, while the world holds them
        // straight, so they are changed in place and the world is no longer straight afterwards.
        // Adding 127 rounds to the nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 =
        // 100; alpha 255 leaves a colour as it is and alpha 0 makes it 0. Rows advance by rowBytes
        // but end at 4 * width, so padding is not touched.
        if (alpha)
            for (size_t y = 0; y < height; ++y)
                for (UInt8 *p = pixels + y * rowBytes, *end = p + 4 * width; p < end; p += 4)
                    for (int k = 1; k < 4; ++k) p[k] = static_cast<UInt8>((p[k] * p[0] + 127) / 255);
        ZGContextRef made = ZGBitmapContextCreate(pixels, width, height, 8, rowBytes, space,
                                                  alpha ? kZGImageAlphaPremultipliedFirst : kZGImageAlphaNoneSkipFirst);
        err = made != nullptr ? GraphicsExportSetInputZGBitmapContext(run.exporter, made) : kErrMemFull;
        ZGContextRelease(made);
    }
    ZGColorSpaceRelease(space);
    return err;
}

// The options of the JPEG and TIFF exporters: their setters, or an option atom of their settings.
int applyJpegAndTiffOptions(ToolArgs& args, ComponentInstance e, const std::string& outPath, bool qualityTaken) {
    VYStatus err = kErrNone;
    long long value = 0;
    // The quality is set only when it was given; otherwise the exporter keeps its own or the one
    // from --settings, and the 512 here is not applied. For an image codec it is skipped, because
    // applyImageCodec has already stored it beside the compressor.
    if (!qualityTaken && args.Has("quality") && args.Integer("quality", 0, 1024, 512, &value) &&
        (err = GraphicsExportSetCompressionQuality(e, static_cast<CodecQ>(value))) != kErrNone)
        return fail(outPath, "the exporter refuses the quality", err);
    if (args.Has("target-size") && args.Integer("target-size", 1, 0xFFFFFFFFLL, 0, &value) &&
        (err = GraphicsExportSetTargetDataSize(e, static_cast<UInt32>(value))) != kErrNone)
        return fail(outPath, "the exporter refuses the target size", err);
    if (args.Has("compression") && args.Integer("compression", 0, 0x7FFFFFFF, 0, &value) &&
        (err = GraphicsExportSetCompressionMethod(e, static_cast<SInt32>(value))) != kErrNone)
        return fail(outPath, "the exporter refuses compression " + std::to_string(value), err);
    // Shares the setter with --compression and comes after it, so with both given the 0 set here
    // is the one that stays.
    if (args.Has("lossless") && (err = GraphicsExportSetCompressionMethod(e, 0)) != kErrNone)
        return fail(outPath, "the exporter has no lossless coding", err);
    if (args.Has("interlace") && (err = GraphicsExportSetInterlaceStyle(e, 1)) != kErrNone)
        return fail(outPath, "the exporter cannot interlace", err);
    if (args.Has("dont-recompress") && (err = GraphicsExportSetDontRecompress(e, true)) != kErrNone)
        return fail(outPath, "the exporter cannot copy its input", err);
    if (args.Has("exif") && (err = GraphicsExportSetExifEnabled(e, true)) != kErrNone)
        return fail(outPath, "the exporter cannot write Exif", err);
    if (args.Has("thumbnail")) {
        int w = -1, h = -1;
        char tail = 0;
        // The extra %c catches trailing text: 160x120 fills two fields and passes, 160x120px fills
        // three and is refused, and 160 alone fills one. 0x0 passes, as the usage text gives it a
        // meaning.
        if (std::sscanf(args.Value("thumbnail").c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 0 || h < 0)
            return ToolUsageError(kSyntax, "--thumbnail takes WxH");
        if ((err = GraphicsExportSetThumbnailEnabled(e, true, w, h)) != kErrNone)
            return fail(outPath, "the exporter refuses the thumbnail", err);
    }
    if (args.Has("meta")) {
        UserData meta = nullptr;
        if ((err = NewUserData(&meta)) != kErrNone) return fail(outPath, "no metadata list", err);
        for (const std::string& item : args.Values("meta")) {
            const size_t eq = item.find('=');
            // Without an '=' the type is left empty, which the length test below turns into the
            // usage error. Only the first '=' separates, so the text itself may contain more of
            // them.
            std::string type = item.substr(0, eq == std::string::npos ? 0 : eq);
            // The copyright sign as UTF-8 stands for its one byte in a type.
            if (type.size() == 5 && static_cast<unsigned char>(type[0]) == 0xC2) type.erase(0, 1);
            if (eq == std::string::npos || type.size() != 4) {
                DisposeUserData(meta);
                return ToolUsageError(kSyntax, "--meta takes a four-character TYPE=TEXT");
            }
            const std::string text = item.substr(eq + 1);
            Handle h = nullptr;
            err = PtrToHand(text.data(), &h, static_cast<Size>(text.size()));
            if (err == kErrNone) err = AddUserDataText(meta, h, FourCCFromText(type), 1, 0);
            DisposeHandle(h);
            // Leaves the loop with err set, so the list is not given to the exporter but is still
            // disposed of below.
            if (err) break;
        }
        if (err == kErrNone) err = GraphicsExportSetMetaData(e, meta);
        DisposeUserData(meta);
        if (err) return fail(outPath, "the exporter refuses the metadata", err);
    }
    // The options only the settings hold.
    UInt8 filter[4] = {}, option[4] = {};
    if (args.Has("filter")) {
        const std::string f = args.Value("filter");
        // The named filters are stored as their four-character codes and the others as plain
        // numbers: 3 becomes 00 00 00 03.
        if (f == "aflt" || f == "bflt")
            StoreBE32(filter, FourCCFromText(f));
        else if (f.size() == 1 && f[0] >= '0' && f[0] <= '4')
            StoreBE32(filter, static_cast<UInt32>(f[0] - '0'));
        else
            return ToolUsageError(kSyntax, "--filter takes 0 to 4, aflt or bflt");
    }
    if (args.Has("option") && args.Integer("option", 0, 0x7FFFFFFF, 0, &value))
        StoreBE32(option, static_cast<UInt32>(value));
    // These options are written by reading the exporter's settings, changing single atoms and
    // setting the whole container back. That comes after the setters above, so that what they set
    // is part of the container and is not lost.
    if (args.Has("keep-markers") || args.Has("little-endian") || args.Has("tables") || args.Has("filter") ||
        args.Has("option")) {
        std::string tables;
        if (args.Has("tables")) {
            ToolFileBytes bytes;
            std::string why;
            if (!bytes.Open(args.Value("tables"), &why)) {
                std::fprintf(stderr, "vistrel convert: %s: %s\n", args.Value("tables").c_str(), why.c_str());
                return 1;
            }
            // Copied because the file's bytes go away at the end of this block, while the atom is
            // written further down.
            tables.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        VYAtomContainer settings = nullptr;
        if ((err = GraphicsExportGetSettingsAsAtomContainer(e, &settings)) != kErrNone)
            return fail(outPath, "the exporter gives no settings", err);
        const VYAtom video = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
        // Replaces the data of an existing atom or inserts a new one with ID 1. After a first
        // error the later calls do nothing, so the error reported is the one that happened first.
        auto set = [&](OSType type, const void* data, size_t size) {
            if (err != kErrNone || video == 0) return;
            if (VYAtom a = VYFindChildByID(settings, video, type, 1, nullptr))
                err = VYSetAtomData(settings, a, static_cast<int32_t>(size), data);
            else
                err = VYInsertChild(settings, video, type, 1, 0, static_cast<int32_t>(size), data, nullptr);
        };
        const UInt8 one = 1;
        if (args.Has("keep-markers")) set(FourCC("cpum"), &one, 1);
        if (args.Has("little-endian")) set(FourCC("tife"), &one, 1);
        if (args.Has("tables")) set(FourCC("jpqt"), tables.data(), tables.size());
        if (args.Has("filter")) set(FourCC("pngf"), filter, sizeof filter);
        if (args.Has("option")) set(FourCC("jp2p"), option, sizeof option);
        if (err == kErrNone) err = GraphicsExportSetSettingsFromAtomContainer(e, settings);
        VYDisposeAtomContainer(settings);
        if (err) return fail(outPath, "the exporter refuses the settings", err);
    }
    return 0;
}

// The compressor of a PICT or Vistrel image export: 'sptl' of its settings {codec, any, depth 0, quality}
// and don't-recompress off.
int applyImageCodec(ComponentInstance e, const std::string& outPath, OSType codec, UInt32 quality) {
    // Starts from the exporter's present settings, so a --settings file, depth, resolution and
    // profile applied earlier are kept; only 'sptl' and 'dntr' are replaced.
    VYAtomContainer settings = nullptr;
    VYStatus err = GraphicsExportGetSettingsAsAtomContainer(e, &settings);
    if (err) return fail(outPath, "the exporter gives no settings", err);
    const VYAtom video = VYFindChildByID(settings, kParentAtomIsContainer, FourCC("vide"), 1, nullptr);
    // Zero-filled, so the component at offset 4 and the depth at 8 stay 0, and only the codec at 0
    // and the quality at 10 are written.
    UInt8 sptl[14] = {};
    StoreBE32(sptl, codec);
    StoreBE32(sptl + 10, quality);
    const UInt8 off = 0;
    // Don't-recompress is turned off along with naming the compressor: if a --settings file had it
    // on, the export could copy the input's compressed data and the codec would have no effect.
    for (const auto& [type, data, size] : {std::tuple<OSType, const void*, int32_t>{FourCC("sptl"), sptl, 14},
                                           std::tuple<OSType, const void*, int32_t>{FourCC("dntr"), &off, 1}}) {
        if (err != kErrNone) break;
        if (video == 0) {
            // Without a 'vide' atom there is no parent for the two values, and the codec the user
            // asked for could not take effect, so this is an error.
            err = kErrParam;
        } else if (VYAtom a = VYFindChildByID(settings, video, type, 1, nullptr)) {
            err = VYSetAtomData(settings, a, size, data);
        } else {
            err = VYInsertChild(settings, video, type, 1, 0, size, data, nullptr);
        }
    }
    if (err == kErrNone) err = GraphicsExportSetSettingsFromAtomContainer(e, settings);
    VYDisposeAtomContainer(settings);
    return err != kErrNone ? fail(outPath, "the exporter refuses the compressor", err) : 0;
}

// The format exporter's export: its settings, depth, resolution and profile as asked, then
// GraphicsExportDoExport; the settings saved or printed after it. imageCodec (PICT and Vistrel image
// only) is the compressor of the image it holds, at `quality`.
int runFormat(ToolArgs& args, Run& run, const std::string& inPath, const std::string& outPath, OSType format,
              ToolOutput& out, double dpi, OSType imageCodec, UInt32 quality) {
    ComponentInstance e = run.exporter;
    std::string why;
    VYStatus err = kErrNone;
    // Applied before all else, so the options on the command line override what the file holds.
    // With a file that stores one depth and --depth 24, the export uses 24.
    if (args.Has("settings")) {
        const std::string path = args.Value("settings");
        ToolFileBytes bytes;
        if (!bytes.Open(path, &why)) {
            std::fprintf(stderr, "vistrel convert: %s: %s\n", path.c_str(), why.c_str());
            return 1;
        }
        VYAtomContainer settings = nullptr;
        if ((err = VYNewAtomContainerFromBytes(bytes.data(), bytes.size(), &settings)) != kErrNone)
            return fail(path, "not a settings container", err);
        err = GraphicsExportSetSettingsFromAtomContainer(e, settings);
        // The local container is disposed of before err is looked at, so that both outcomes
        // release it.
        VYDisposeAtomContainer(settings);
        if (err) return fail(path, "the exporter refuses the settings", err);
    }
    // Tested with Has because runConvert's depth carries a default meant for the compressor path.
    // Without --depth the exporter decides for itself.
    if (args.Has("depth")) {
        long long depth = 0;
        args.Integer("depth", 0, 40, 0, &depth);
        if ((err = GraphicsExportSetDepth(e, static_cast<SInt32>(depth))) != kErrNone)
            return fail(outPath, "the exporter refuses depth " + std::to_string(depth), err);
    }
    if (dpi > 0 && (err = GraphicsExportSetResolution(e, X2Fix(dpi), X2Fix(dpi))) != kErrNone)
        return fail(outPath, "the exporter refuses the resolution", err);
    if (args.Has("profile")) {
        const std::string path = args.Value("profile");
        ToolFileBytes bytes;
        if (!bytes.Open(path, &why)) {
            std::fprintf(stderr, "vistrel convert: %s: %s\n", path.c_str(), why.c_str());
            return 1;
        }
        Handle profile = nullptr;
        // The file's bytes become a handle because the profile setter takes one. The handle is
        // released here whatever the setter answers.
        if ((err = PtrToHand(bytes.data(), &profile, static_cast<Size>(bytes.size()))) == kErrNone)
            err = GraphicsExportSetHuelinkProfile(e, profile);
        DisposeHandle(profile);
        if (err) return fail(path, "the exporter refuses the profile", err);
    }
    // Comes after --settings, whose 'sptl' would otherwise replace this one, and before the
    // remaining options, which build on the settings it stores.
    if (imageCodec != 0)
        if (int status = applyImageCodec(e, outPath, imageCodec, quality); status != 0) return status;
    if (int status = applyJpegAndTiffOptions(args, e, outPath, imageCodec != 0); status != 0) return status;
    // Asked before the export with every option in place, so that the answer holds for this export
    // and can also be named in the failure message.
    const std::string path = PathTaken(e);
    UInt32 written = 0;
    if ((err = GraphicsExportDoExport(e, &written)) != kErrNone)
        return fail(outPath, "the " + path + " export failed", err);
    std::string text = "format " + FourCCText(format) + "\npath " + path + "\nwritten " + std::to_string(written) + "\n";
    VYAtomContainer settings = nullptr;
    // Read while the exporter is still open, since it is closed before OUT is put in place. After
    // this point each early return has to dispose of settings and lines.
    if (args.Has("save-settings") || args.Has("settings-text")) {
        if ((err = GraphicsExportGetSettingsAsAtomContainer(e, &settings)) != kErrNone)
            return fail(outPath, "the exporter gives no settings", err);
    }
    Handle lines = nullptr;
    if (args.Has("settings-text") && (err = GraphicsExportGetSettingsAsText(e, &lines)) != kErrNone) {
        VYDisposeAtomContainer(settings);
        return fail(outPath, "the exporter gives no settings text", err);
    }
    CloseComponent(run.exporter);  // closes the output's data handler before the rename
    // Cleared so that Run's destructor does not close the same instance a second time.
    run.exporter = nullptr;
    // Puts the finished temporary file in OUT's place. The earlier failures return before this, so
    // they leave an existing OUT as it was.
    if (!out.Commit(&why)) {
        VYDisposeAtomContainer(settings);
        DisposeHandle(lines);
        std::fprintf(stderr, "vistrel convert: %s: %s\n", outPath.c_str(), why.c_str());
        return 1;
    }
    if (args.Has("save-settings")) {
        const std::string savePath = args.Value("save-settings");
        ToolOutput saved;
        // The settings file may be neither IN nor OUT, so it cannot replace the image just
        // written. Standard output is turned down too, as the report goes there.
        bool ok = saved.Open(savePath, {inPath, outPath}, &why) == ToolOutput::Refusal::kNone && !saved.IsStandardOutput();
        if (ok) {
            // The container is a handle, and its block is written as it stands. The lock keeps the
            // block from moving while fwrite reads from it.
            HLock(settings);
            const size_t n = static_cast<size_t>(GetHandleSize(settings));
            ok = std::fwrite(*settings, 1, n, saved.Stream()) == n;
            HUnlock(settings);
            saved.CloseStream();
            // The stream is closed before the commit, and a short write skips the commit, so an
            // incomplete settings file does not take the target's place.
            ok = ok && saved.Commit(&why);
        }
        VYDisposeAtomContainer(settings);
        // Keeps the disposal further down from freeing the same container again.
        settings = nullptr;
        if (!ok) {
            DisposeHandle(lines);
            // OUT has already been committed here, so the command returns 1 and prints no report
            // although the converted file is in place.
            return fail(savePath, why.empty() ? "cannot write the settings" : why, kErrIO);
        }
        text += "settings " + savePath + "\n";
    }
    VYDisposeAtomContainer(settings);
    if (lines != nullptr) {
        std::string t(*lines, static_cast<size_t>(GetHandleSize(lines)));
        for (char& c : t)
            if (c == 0x0D) c = '\n';
        text += t;
        DisposeHandle(lines);
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}

// Works in stages: parse and check all options, identify IN and open OUT, start the host, open the
// importer or movie and the exporter, connect input and output, then export by one of two ways.
// Option errors are thus reported before any file is touched. Returns 0, 1 from a failure, or what
// ToolUsageError gives.
int runConvert(ToolArgs& args) {
    if (args.Operands().size() != 2)
        return ToolUsageError(kSyntax, args.Operands().size() < 2 ? "IN and OUT are needed" : "one IN and one OUT");
    long long depth = 0, quality = 0, targetSize = 0, offset = 0, maxSize = 0;
    // A dpi of 0 means that --resolution was not given, since accepted values begin at 1.
    // MakeSettings and runFormat both test for more than 0.
    double dpi = 0;
    args.Integer("quality", 0, 1024, 512, &quality);
    args.Integer("target-size", 1, 0xFFFFFFFFLL, 0, &targetSize);
    args.Real("resolution", 1, 30000, 0, &dpi);
    args.Integer("offset", 0, 0xFFFFFFFFLL, 0, &offset);
    // By default the maximum is the largest 32-bit value, the widest limit the exporter's call can
    // take.
    args.Integer("max-size", 1, 0xFFFFFFFFLL, 0xFFFFFFFFLL, &maxSize);
    std::string input;
    args.Choice("input", {"importer", "file", "dataref", "handle", "ptr", "world", "pixmap", "picture", "zgimage",
                          "zgcontext"},
                "importer", &input);
    // The base draws an importer into a world of the compressor's depth, and the importers draw only into
    // 32-bit worlds among the direct depths.
    args.Integer("depth", 0, 40, input == "importer" ? 32 : 24, &depth);
    // Stays -1 without the option, because 0 is a real frame number; later code tests for frame >=
    // 0.
    long long frame = -1;
    args.Integer("frame", 0, 0x7FFFFFFF, -1, &frame);
    // A movie frame has no graphics importer behind it, so the kinds that need an importer or its
    // data stretch are refused, and the default importer becomes picture.
    if (frame >= 0) {
        if (!args.Has("input")) input = "picture";
        if (input != "picture" && input != "world" && input != "pixmap" && input != "zgimage" && input != "zgcontext")
            return ToolUsageError(kSyntax, "--frame goes with --input picture, world, pixmap, zgimage or zgcontext");
    }
    // The readers above record a bad value instead of returning, so one check after them all is
    // enough.
    if (!args.Error().empty()) return ToolUsageError(kSyntax, args.Error());
    const std::string codecName = args.Value("codec"), formatName = args.Value("format");
    // PICT and Vistrel image files take --codec as the compressor of the image they hold.
    const bool imageFormat = HoldsCompressedImage(formatName, args.Operands()[1]);
    // Separates the two ways through the program. For out.pct with --codec jpeg both this and
    // imageFormat are true, and the codec goes into the format's settings; for out.dat with
    // --codec jpeg both are false and the bare compressor path runs.
    const bool formatMode = codecName.empty() || imageFormat;
    if (!codecName.empty() && !formatName.empty() && !imageFormat)
        return ToolUsageError(kSyntax, "give --format or --codec, not both");
    if (imageFormat && !codecName.empty() && args.Has("dont-recompress"))
        return ToolUsageError(kSyntax, "give --dont-recompress or --codec, not both");
    // Also refuses --setting for PICT and Vistrel image with --codec: that way goes through
    // applyImageCodec, which has no place for compressor settings.
    if (formatMode && args.Has("setting")) return ToolUsageError(kSyntax, "--setting goes with --codec");
    std::vector<std::pair<OSType, std::vector<UInt8>>> codecSettings;
    for (const std::string& item : args.Values("setting")) {
        OSType key = 0;
        std::vector<UInt8> bytes;
        if (!ParseSetting(item, &key, &bytes))
            return ToolUsageError(kSyntax, "--setting " + item + ": not KEY=VALUE with a four-character key");
        codecSettings.emplace_back(key, std::move(bytes));
    }
    // These options are read only on the format path. Refusing them here tells the user, where
    // they would otherwise be dropped without a word.
    if (!formatMode)
        for (const char* option : {"profile", "settings", "save-settings", "settings-text", "dont-recompress",
                                   "keep-markers", "exif", "little-endian", "thumbnail", "meta", "tables",
                                   "compression", "interlace", "filter", "lossless", "option"})
            if (args.Has(option)) return ToolUsageError(kSyntax, std::string("--") + option + " goes with --format");
    const std::string inPath = args.Operands()[0], outPath = args.Operands()[1];
    OSType codec = 0;
    for (const OutputKind& k : kOutputKinds)
        if (codecName == k.name) codec = k.codec;
    if (imageFormat && codecName == kRawKind.name) codec = kRawKind.codec;
    // Zero means the name was not found. No codec given is not an error on the format path, where
    // the format picks its own.
    if ((!formatMode || imageFormat) && !codecName.empty() && codec == 0) {
        std::string known;
        for (const OutputKind& k : kOutputKinds) known += std::string(known.empty() ? "" : ", ") + k.name;
        return fail(outPath, "unknown output kind '" + codecName + "' (known: " + known + ")", kErrNoCodec);
    }
    ToolSetInputs({inPath});
    // IN is examined before OUT is opened, so an unreadable input ends the command without
    // creating any output.
    const ToolFileKind kind = ToolIdentifyFile(inPath);
    if (const std::string why = ToolUnreadableInputText(kind); !why.empty()) {
        std::fprintf(stderr, "vistrel convert: %s: %s\n", inPath.c_str(), why.c_str());
        return 1;
    }
    // Declared before run and so destroyed after it: on an early return the exporter has closed
    // its output before this object cleans up.
    ToolOutput out;
    std::string why;
    if (const ToolOutput::Refusal refusal = out.Open(outPath, {inPath}, &why); refusal != ToolOutput::Refusal::kNone)
        return fail(outPath, why, refusal == ToolOutput::Refusal::kIsAnInput ? kErrParam : kErrIO);
    if (out.IsStandardOutput()) return fail(outPath, "the output must be a file", kErrParam);
    // The tool's own stream is not needed, as the exporter opens the file itself from the spec
    // made of out.WritePath().
    out.CloseStream();

    // Has to come before the first host call below; the FSSpec, importer and component calls all
    // follow it.
    if (VYStatus err = VistrelInitialize()) return fail(inPath, "cannot start the host", err);
    Run run;
    FSSpec inSpec{}, outSpec{};
    if (VYStatus err = SpecOf(inPath, &inSpec)) return fail(inPath, "cannot name the file", err);
    UInt32 dataOffset = 0, dataSize = 0;
    if (frame >= 0) {
        if (VYStatus err = MovieFramePicture(run, inPath, frame))
            return fail(inPath, "no frame " + std::to_string(frame) + " of its video", err);
    } else {
        if (VYStatus err = GetGraphicsImporterForFile(&inSpec, &run.importer))
            return fail(inPath, "no graphics importer takes it", err);
        if (VYStatus err = GraphicsImportGetImageDescription(run.importer, &run.importerDesc))
            return fail(inPath, "no image description", err);
        // The stretch of IN that holds the compressed image. The file, dataref, handle and ptr
        // inputs need it to skip the file's header and leave out what follows the image.
        if (VYStatus err = GraphicsImportGetDataOffsetAndSize(run.importer, &dataOffset, &dataSize))
            return fail(inPath, "no data stretch", err);
    }
    OSType format = 0;
    if (formatMode) {
        // A format that was named is used even when OUT has another extension. Zero from either
        // function means that there is no usable subtype.
        format = formatName.empty() ? FormatForExtension(outPath) : FourCCFromText(formatName);
        if (format == 0)
            return fail(outPath,
                        formatName.empty() ? "no format exporter writes files of its extension (give --format)"
                                           : "'" + formatName + "' is no format's subtype",
                        kErrNoComponent);
        if (VYStatus err = OpenADefaultComponent(FourCC("grex"), format, &run.exporter))
            return fail(outPath, "no graphics exporter of format '" + FourCCText(format) + "'", err);
    } else if (VYStatus err = OpenADefaultComponent(FourCC("grex"), FourCC("base"), &run.exporter)) {
        return fail(outPath, "no graphics exporter base", err);
    }

    VYStatus err = kErrNone;
    if (input == "importer") {
        err = GraphicsExportSetInputGraphicsImporter(run.exporter, run.importer);
    } else if (input == "file" || input == "dataref") {
        if (input == "file") {
            err = GraphicsExportSetInputFile(run.exporter, &inSpec, run.importerDesc);
        } else {
            AliasHandle alias = nullptr;
            err = NewAliasMinimal(&inSpec, &alias);
            // Stored before err is tested, so that run releases the alias in either case.
            run.alias = reinterpret_cast<Handle>(alias);
            if (err == kErrNone)
                err = GraphicsExportSetInputDataReference(run.exporter, run.alias, FourCC("alis"), run.importerDesc);
        }
        // The second value is an end position and not a length: with data at offset 100 and 50
        // bytes long the limit is 150.
        if (err == kErrNone) err = GraphicsExportSetInputOffsetAndLimit(run.exporter, dataOffset, dataOffset + dataSize);
    } else if (input == "handle" || input == "ptr") {
        if (!run.bytes.Open(inPath, &why)) {
            std::fprintf(stderr, "vistrel convert: %s: %s\n", inPath.c_str(), why.c_str());
            return 1;
        }
        // The order matters, since these are unsigned values: only once the offset is known to lie
        // within the file can the subtraction not wrap. In a 1000-byte file with offset 900, a
        // size of 200 is more than the 100 left and is refused.
        if (dataOffset > run.bytes.size() || dataSize > run.bytes.size() - dataOffset)
            return fail(inPath, "the importer's data stretch lies past the file's end", kErrEOF);
        // The pointer refers to the file's bytes kept in run, starting at the image data. The
        // handle variant copies just that stretch into a block of its own, also kept in run.
        if (input == "ptr") {
            err = GraphicsExportSetInputPtr(run.exporter, reinterpret_cast<Ptr>(run.bytes.mutable_data() + dataOffset), dataSize,
                                            run.importerDesc);
        } else {
            err = PtrToHand(run.bytes.data() + dataOffset, &run.data, static_cast<Size>(dataSize));
            if (err == kErrNone) err = GraphicsExportSetInputHandle(run.exporter, run.data, run.importerDesc);
        }
    } else if (run.picture != nullptr && input == "picture") {
        err = GraphicsExportSetInputPicture(run.exporter, run.picture);
    } else {
        Rect bounds{};
        if (run.picture != nullptr) {
            // The movie frame's picture drawn into a world of its frame.
            const auto* f = reinterpret_cast<const UInt8*>((*run.picture)->picFrame);
            // The frame is stored big-endian as top, left, bottom, right. A frame of 10, 20, 250,
            // 340 gives a height of 240 and a width of 320, and the world's bounds start at 0, 0.
            bounds = Rect{0, 0, static_cast<SInt16>(LoadBE16(f + 4) - LoadBE16(f)),
                          static_cast<SInt16>(LoadBE16(f + 6) - LoadBE16(f + 2))};
            err = VYNewGWorld(&run.world, 32, &bounds, nullptr, nullptr, 0);
            if (err == kErrNone) {
                CGrafPtr savedPort = nullptr;
                GDHandle savedDevice = nullptr;
                GetGWorld(&savedPort, &savedDevice);
                // DrawPicture draws into the current port, so the world is made current for the
                // call and the old port is restored whatever the result.
                SetGWorld(run.world, nullptr);
                DrawPicture(run.picture, &bounds);
                err = PWError();
                SetGWorld(savedPort, savedDevice);
            }
        } else {
            err = GraphicsImportGetNaturalBounds(run.importer, &bounds);
            if (err == kErrNone) err = VYNewGWorld(&run.world, 32, &bounds, nullptr, nullptr, 0);
            // The importer must be directed at the world before GraphicsImportDraw, which draws to
            // the place set last.
            if (err == kErrNone) err = GraphicsImportSetGWorld(run.importer, run.world, nullptr);
            if (err == kErrNone) err = GraphicsImportDraw(run.importer);
        }
        if (err) return fail(inPath, "cannot draw the image", err);
        if (input == "world")
            err = GraphicsExportSetInputGWorld(run.exporter, run.world);
        else if (input == "pixmap")
            err = GraphicsExportSetInputPixmap(run.exporter, GetGWorldPixMap(run.world));
        else if (input == "picture")
            err = SetPictureInput(run, bounds);
        else
            err = SetSlateworkInput(run, input == "zgimage",
                                    run.importerDesc != nullptr &&
                                        static_cast<SInt16>(LoadBE16(*run.importerDesc + kIDDepth)) == 32);
    }
    if (err) return fail(inPath, "the exporter refuses the input as " + input, err);
    // The spec names the file that ToolOutput writes to, not OUT itself; OUT changes only with the
    // commit.
    if ((err = SpecOf(out.WritePath(), &outSpec)) != kErrNone) return fail(outPath, "cannot name the output", err);
    if ((err = GraphicsExportSetOutputFile(run.exporter, &outSpec)) != kErrNone)
        return fail(outPath, "the exporter refuses the output", err);
    // Truncation is the default, and --no-truncate passes false here.
    if ((err = GraphicsExportSetOutputOffsetAndMaxSize(run.exporter, static_cast<UInt32>(offset),
                                                       static_cast<UInt32>(maxSize), !args.Has("no-truncate"))) !=
        kErrNone)
        return fail(outPath, "the exporter refuses the offset and maximum size", err);
    if (formatMode)
        return runFormat(args, run, inPath, outPath, format, out, dpi, imageFormat ? codec : 0,
                         static_cast<UInt32>(quality));
    // The only user of the defaulted depth and quality together, so a bare compressor gets quality
    // 512 unless told otherwise. The container belongs to run, which also frees it when the export
    // fails.
    if ((err = MakeSettings(codec, static_cast<SInt16>(depth), static_cast<UInt32>(quality), targetSize, dpi,
                            codecSettings, &run.settings)) != kErrNone)
        return fail(outPath, "cannot make the compressor settings", err);
    if ((err = GraphicsExportDoUseCompressor(run.exporter, run.settings, &run.outDesc)) != kErrNone)
        return fail(outPath, "the compressor path failed", err);
    UInt32 mark = 0;
    // Read while the exporter is open, because the mark belongs to the instance that is closed
    // next.
    GraphicsExportGetOutputMark(run.exporter, &mark);
    CloseComponent(run.exporter);  // closes the output's data handler before the rename
    run.exporter = nullptr;
    if (!out.Commit(&why)) {
        std::fprintf(stderr, "vistrel convert: %s: %s\n", outPath.c_str(), why.c_str());
        return 1;
    }
    std::string text = "written " + std::to_string(mark) + "\n";
    // The fields below are read at fixed offsets, so a missing or shorter description is left out
    // of the report and not read past its end.
    if (run.outDesc != nullptr && GetHandleSize(reinterpret_cast<Handle>(run.outDesc)) >= static_cast<Size>(kImageDescriptionFixedSize)) {
        const UInt8* d = reinterpret_cast<const UInt8*>(*run.outDesc);
        char b[160];
        // The description's numbers are big-endian and are loaded byte by byte. Depth is signed,
        // and the resolutions turn from 16.16 fixed point into dpi, so 00 48 00 00 prints as 72.
        std::snprintf(b, sizeof b, "codec %s\nsize %ux%u\ndepth %d\nresolution %.4g %.4g\ndata-size %u\n",
                      FourCCText(LoadBE32(d + kIDCodecType)).c_str(), LoadBE16(d + kIDWidth), LoadBE16(d + kIDHeight),
                      static_cast<SInt16>(LoadBE16(d + kIDDepth)), Fix2X(static_cast<Fixed>(LoadBE32(d + kIDHRes))),
                      Fix2X(static_cast<Fixed>(LoadBE32(d + kIDVRes))), LoadBE32(d + kIDDataSize));
        text += b;
    }
    std::fputs(text.c_str(), stdout);
    return 0;
}

// Registers the command when the program's static objects are built. It stands below kSyntax
// because objects in one source file are initialised from top to bottom, so the table is complete
// by the time its address is handed over.
const ToolCommandRegistrar reg({&kSyntax, runConvert});

}  // namespace
