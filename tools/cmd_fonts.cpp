// vistrel fonts: the host's font registry, and text measured and drawn in one of its fonts.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "host/core/status.h"
#include "host/graphics/drawing.h"
#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "host/text/fonts.h"
#include "host/text/port_text.h"
#include "host/text/text_edit.h"
#include "host/text/text_encodings.h"
#include "tools/commands.h"
#include "tools/png_pool.h"

namespace {

const ToolSyntax kSyntax{
    "fonts",
    {"", "--measure TEXT --font NAME --size N [--width W] [--png OUT]"},
    "list the host's font registry, or measure and draw text in one of its fonts",
    {
        {"measure", "TEXT", "the text (UTF-8) to measure, in the font's script encoding once converted"},
        {"font", "NAME", "a family name or alias (\"DejaVu Sans\", \"Helvetica\") or a full name "
                         "(\"DejaVu Serif Bold\"), as the registry lists them"},
        {"size", "N", "the size in points (pixels at 72 dpi), 1-32767; 12 when not given"},
        {"width", "W", "the width of the text box in pixels, 1-32767; 400 when not given"},
        {"png", "OUT", "draw the text box, black on white, into a 32-bit world and write it as the PNG file OUT"},
    },
    "Without options, one line a face: its Glyphery font ID, family, style, file, full name and PostScript name. "
    "With --measure: each character's advance (whole pixels, in order), the font's ascent, descent, leading and "
    "widest advance, then the lines TETextBox makes of the text in the width, each with its start (a byte "
    "offset into the converted text) and width."};

int Fail(const std::string& message) {
    std::fprintf(stderr, "vistrel fonts: %s\n", message.c_str());
    return 1;
}

std::string Status(VYStatus err) {
    return std::to_string(err) + " " + StatusName(err);
}

int List() {
    std::printf("%-3s %-7s %-20s %-13s %-34s %-26s %s\n", "ID", "family", "family name", "style", "file",
                "full name", "PostScript name");
    for (const VYFontFaceInfo& f : VYListFontFaces())
        std::printf("%-3u %-7d %-20s %-13s %-34s %-26s %s\n", f.id, f.family, f.familyName.c_str(),
                    f.styleName.c_str(), f.file.substr(f.file.rfind('/') + 1).c_str(), f.fullName.c_str(),
                    f.postScriptName.c_str());
    return 0;
}

// The family and face of a name: a family name or alias first, then a full name.
bool FindFont(const std::string& name, SInt16* family, StyleField* face) {
    Str255 pascal;
    if (name.empty() || name.size() > 255) return false;
    pascal[0] = static_cast<unsigned char>(name.size());
    name.copy(reinterpret_cast<char*>(pascal + 1), name.size());
    SInt16 number = 0;
    GetFNum(pascal, &number);
    Str255 systemName;
    GetFontName(kVYSystemFont, systemName);
    if (number != 0 || name == std::string(reinterpret_cast<char*>(systemName + 1), systemName[0])) {
        *family = number;
        *face = 0;
        return true;
    }
    GYFontID id = 0;
    if (GYUFindFontFromName(name.data(), static_cast<ByteCount>(name.size()), kFontFullName, kFontNoPlatformCode,
                            kFontNoScriptCode, kFontNoLanguageCode, &id) != kErrNone)
        return false;
    return GYUFontIDtoFOND(id, family, face) == kErrNone;
}

int Measure(ToolArgs& args) {
    long long size = 12, width = 400;
    if (!args.Integer("size", 1, 32767, 12, &size) || !args.Integer("width", 1, 32767, 400, &width))
        return ToolUsageError(kSyntax, args.Error());
    if (!args.Has("font")) return ToolUsageError(kSyntax, "--measure needs --font");
    const std::string name = args.Value("font"), utf8 = args.Value("measure");
    SInt16 family = 0;
    StyleField face = 0;
    if (!FindFont(name, &family, &face)) return Fail("no font \"" + name + "\" in the registry (" + Status(kErrFontNotFound) + ")");
    // The text in the family's script encoding.
    Handle bytes = NewHandle(0);
    VYStatus err = VYTextConvertBufferToHandle(utf8.data(), static_cast<ByteCount>(utf8.size()), kBKStringEncodingUTF8,
                                               static_cast<TextEncoding>(FontToScript(family)), bytes);
    if (err != kErrNone) {
        DisposeHandle(bytes);
        return Fail("cannot convert the text (" + Status(err) + ")");
    }
    const std::string text(*bytes, static_cast<size_t>(GetHandleSize(bytes)));
    DisposeHandle(bytes);
    if (text.size() > static_cast<size_t>(kVYTEMaxLength)) return Fail("the text passes 32767 bytes (" + Status(kErrParam) + ")");

    // Measured in a small world, drawn into one as high as the lines need.
    GWorldPtr world = nullptr;
    const Rect probe{0, 0, 1, 1};
    if ((err = NewGWorld(&world, 32, &probe, nullptr, nullptr, 0)) != kErrNone) return Fail("no world (" + Status(err) + ")");
    SetGWorld(world, nullptr);
    TextFont(family);
    TextFace(face);
    TextSize(static_cast<SInt16>(size));
    std::printf("font: %s (family %d, face %d), size %lld\n", name.c_str(), family, face, size);
    std::printf("advances:");
    SInt16 before = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (CharacterByteType(text.data(), static_cast<SInt16>(i), FontToScript(family)) == kVYFirstByte) continue;
        const SInt16 upTo = TextWidth(text.data(), 0, static_cast<SInt16>(i + 1));
        std::printf(" %d", upTo - before);
        before = upTo;
    }
    std::printf("\nwidth: %d\n", TextWidth(text.data(), 0, static_cast<SInt16>(text.size())));
    FontInfo fi;
    GetFontInfo(&fi);
    std::printf("ascent: %d, descent: %d, leading: %d, widest advance: %d\n", fi.ascent, fi.descent, fi.leading,
                fi.widMax);
    const Rect dest{0, 0, 32767, static_cast<int16_t>(width)};
    TEHandle te = TEStyleNew(&dest, &dest);
    if (te == nullptr || (err = TEStyleInsert(text.data(), static_cast<SInt32>(text.size()), nullptr, te)) != kErrNone) {
        TEDispose(te);
        DisposeGWorld(world);
        return Fail("cannot lay the text out (" + Status(te == nullptr ? kErrMemFull : err) + ")");
    }
    const int lines = (*te)->nLines;
    const SInt32 height = TEGetHeight(32767, 1, te);
    std::printf("lines in %lld pixels: %d, %d pixels high\n", width, lines, height);
    for (int i = 0; i < lines; ++i) {
        const SInt16 from = (*te)->lineStarts[i], to = (*te)->lineStarts[i + 1];
        // The line shown in UTF-8 again, without its line end.
        Handle line = NewHandle(0);
        std::string shown;
        if (line != nullptr && VYTextConvertBufferToHandle(text.data() + from, static_cast<ByteCount>(to - from),
                                                           static_cast<TextEncoding>(FontToScript(family)),
                                                           kBKStringEncodingUTF8, line) == kErrNone)
            shown.assign(*line, static_cast<size_t>(GetHandleSize(line)));
        DisposeHandle(line);
        while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) shown.pop_back();
        std::printf("  %d: start %d, width %d: %s\n", i + 1, from, TextWidth(text.data(), from, to - from),
                    shown.c_str());
    }
    TEDispose(te);
    DisposeGWorld(world);
    if (!args.Has("png")) return 0;
    // The PNG compressor is one of the bundle's components.
    if ((err = VistrelInitialize()) != kErrNone) return Fail("cannot start the host (" + Status(err) + ")");
    const Rect bounds{0, 0, static_cast<int16_t>(std::max<SInt32>(1, std::min<SInt32>(height, 32767))),
                      static_cast<int16_t>(width)};
    if ((err = NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0)) != kErrNone) return Fail("no world (" + Status(err) + ")");
    SetGWorld(world, nullptr);
    TextFont(family);
    TextFace(face);
    TextSize(static_cast<SInt16>(size));
    TETextBox(text.data(), static_cast<SInt32>(text.size()), &bounds, kVYTEJustLeft);
    PixMapHandle pm = GetGWorldPixMap(world);
    std::string why;
    err = VistrelWriteArgbPng(reinterpret_cast<const UInt8*>((*pm)->baseAddr), bounds.right, bounds.bottom,
                              (*pm)->rowBytes, args.Value("png"), &why);
    DisposeGWorld(world);
    if (err != kErrNone) return Fail(args.Value("png") + ": " + why);
    return 0;
}

int runFonts(ToolArgs& args) {
    if (!args.Operands().empty()) return ToolUsageError(kSyntax, "takes no operands");
    if (args.Has("measure")) return Measure(args);
    for (const char* o : {"font", "size", "width", "png"})
        if (args.Has(o)) return ToolUsageError(kSyntax, std::string("--") + o + " goes with --measure");
    return List();
}
const ToolCommandRegistrar reg({&kSyntax, runFonts});

}  // namespace
