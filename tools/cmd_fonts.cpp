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
#include "host/drawing/slatework.h"
#include "host/text/fonts.h"
#include "host/text/glyphery.h"
#include "host/text/port_text.h"
#include "host/text/text_edit.h"
#include "host/text/text_encodings.h"
#include "tools/commands.h"
#include "tools/png_pool.h"

namespace {

// Lists the registry's faces, or measures or lays out a text in one of them, depending on the
// options. runFonts turns away option mixes that don't fit and hands over to List, Measure or
// Layout; the last two both start with FindFont, which turns a name into a family and face pair.
// Measure works on bytes in the font's script encoding with the port's text calls, while Layout
// works on UTF-16 through Glyphery. Both print their report before any drawing reaches a file, so
// a failed PNG can still leave a full listing on stdout, with status 1.
const ToolSyntax kSyntax{
    "fonts",
    {"", "--measure TEXT --font NAME --size N [--width W] [--png OUT]",
     "--layout TEXT --font NAME --size N --width W [--vertical] --png OUT"},
    "list the host's font registry, or measure and draw text in one of its fonts",
    {
        {"measure", "TEXT", "the text (UTF-8) to measure, in the font's script encoding once converted"},
        {"font", "NAME", "a family name or alias (\"DejaVu Sans\", \"Helvetica\") or a full name "
                         "(\"DejaVu Serif Bold\"), as the registry lists them"},
        {"size", "N", "the size in points (pixels at 72 dpi), 1-32767; 12 when not given"},
        {"width", "W", "the width of the text box in pixels, 1-32767; 400 when not given"},
        {"png", "OUT", "draw the text box, black on white, into a 32-bit world and write it as the PNG file OUT"},
        {"layout", "TEXT", "the text (UTF-8) to lay out in lines of the width through a Glyphery text layout and "
                           "draw into a bitmap context"},
        {"vertical", nullptr, "with --layout: vertical columns, top to bottom and right to left, the width their height"},
    },
    "Without options, one line a face: its Glyphery font ID, family, style, file, full name and PostScript name. "
    "With --measure: each character's advance (whole pixels, in order), the font's ascent, descent, leading and "
    "widest advance, then the lines TETextBox makes of the text in the width, each with its start (a byte "
    "offset into the converted text) and width. With --layout: the lines the text layout breaks (start and end "
    "in UTF-16 code units, width, ascent and descent, whole pixels), drawn black on white into the PNG."};

// Returns 1 so that a caller can report and leave in one statement; the message goes to stderr and
// stdout keeps only the report.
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
    // The file column shows the name after the last slash. For a path without a slash, rfind gives
    // npos, and npos + 1 wraps to 0, so the whole string is printed.
    for (const VYFontFaceInfo& f : VYListFontFaces())
        std::printf("%-3u %-7d %-20s %-13s %-34s %-26s %s\n", f.id, f.family, f.familyName.c_str(),
                    f.styleName.c_str(), f.file.substr(f.file.rfind('/') + 1).c_str(), f.fullName.c_str(),
                    f.postScriptName.c_str());
    return 0;
}

// The family and face of a name: a family name or alias first, then a full name.
bool FindFont(const std::string& name, SInt16* family, StyleField* face) {
    Str255 pascal;
    // A Str255 is one length byte followed by at most 255 bytes of text, so a longer name cannot
    // be looked up and an empty one has nothing to match.
    if (name.empty() || name.size() > 255) return false;
    pascal[0] = static_cast<unsigned char>(name.size());
    name.copy(reinterpret_cast<char*>(pascal + 1), name.size());
    SInt16 number = 0;
    // A result of 0 is ambiguous here: it may mean that no family matched, or be the number of the
    // system font itself. The system font's name is therefore fetched and compared byte for byte;
    // only an exact match lets 0 through as a family.
    GetFNum(pascal, &number);
    Str255 systemName;
    GetFontName(kVYSystemFont, systemName);
    if (number != 0 || name == std::string(reinterpret_cast<char*>(systemName + 1), systemName[0])) {
        *family = number;
        *face = 0;
        return true;
    }
    // A full name carries its own style, so the face comes from the registry here, whereas a
    // family name above always means the plain face, 0. The outputs count only when the result is
    // true.
    GYFontID id = 0;
    if (GYUFindFontFromName(name.data(), static_cast<ByteCount>(name.size()), kFontFullName, kFontNoPlatformCode,
                            kFontNoScriptCode, kFontNoLanguageCode, &id) != kErrNone)
        return false;
    return GYUFontIDtoFOND(id, family, face) == kErrNone;
}

// Reports on the text first and draws it last. Advances and line widths come from TextWidth on the
// converted bytes, line breaks from a styled edit record of the given width, and the record's
// height then sizes the PNG's world. Offsets in the report count converted bytes, not the UTF-8
// bytes typed on the command line.
int Measure(ToolArgs& args) {
    long long size = 12, width = 400;
    // The upper limit is the largest SInt16, which lets size and width be narrowed to 16 bits
    // further down without changing value.
    if (!args.Integer("size", 1, 32767, 12, &size) || !args.Integer("width", 1, 32767, 400, &width))
        return ToolUsageError(kSyntax, args.Error());
    if (!args.Has("font")) return ToolUsageError(kSyntax, "--measure needs --font");
    const std::string name = args.Value("font"), utf8 = args.Value("measure");
    SInt16 family = 0;
    StyleField face = 0;
    if (!FindFont(name, &family, &face)) return Fail("no font \"" + name + "\" in the registry (" + Status(kErrFontNotFound) + ")");
    // The text in the family's script encoding.
    Handle bytes = NewHandle(0);
    // The family's script code is used directly as the target encoding, and the same code drives
    // the conversion back to UTF-8 for the line listing, so the two must stay in step.
    VYStatus err = VYTextConvertBufferToHandle(utf8.data(), static_cast<ByteCount>(utf8.size()), kBKStringEncodingUTF8,
                                               static_cast<TextEncoding>(FontToScript(family)), bytes);
    if (err != kErrNone) {
        DisposeHandle(bytes);
        return Fail("cannot convert the text (" + Status(err) + ")");
    }
    // The bytes are copied out while the handle still exists; everything after works on this copy.
    const std::string text(*bytes, static_cast<size_t>(GetHandleSize(bytes)));
    DisposeHandle(bytes);
    // Byte offsets and counts are cast to SInt16 in the TextWidth calls below, so a longer text
    // would wrap to negative values.
    if (text.size() > static_cast<size_t>(kVYTEMaxLength)) return Fail("the text passes 32767 bytes (" + Status(kErrParam) + ")");

    // Measured in a small world, drawn into one as high as the lines need.
    GWorldPtr world = nullptr;
    const Rect probe{0, 0, 1, 1};
    // One pixel is enough because nothing is drawn here: the world only supplies a port to hold
    // the font, face and size that the measuring calls read.
    if ((err = NewGWorld(&world, 32, &probe, nullptr, nullptr, 0)) != kErrNone) return Fail("no world (" + Status(err) + ")");
    SetGWorld(world, nullptr);
    TextFont(family);
    TextFace(face);
    TextSize(static_cast<SInt16>(size));
    std::printf("font: %s (family %d, face %d), size %lld\n", name.c_str(), family, face, size);
    std::printf("advances:");
    SInt16 before = 0;
    // Each advance is the difference between two prefix widths, not the width of a lone character,
    // so the advances add up to the total printed after them. Prefixes measuring 7, 15 and 20
    // print as 7 8 5. The first byte of a two-byte character is passed over, and its advance is
    // printed once, at the second byte.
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
    // The height is the largest a Rect can hold, so only the width shapes the lines.
    const Rect dest{0, 0, 32767, static_cast<int16_t>(width)};
    TEHandle te = TEStyleNew(&dest, &dest);
    // When te is null the insertion is not tried and err still holds kErrNone from the step
    // before, which is why the message picks kErrMemFull itself in that case.
    if (te == nullptr || (err = TEStyleInsert(text.data(), static_cast<SInt32>(text.size()), nullptr, te)) != kErrNone) {
        TEDispose(te);
        DisposeGWorld(world);
        return Fail("cannot lay the text out (" + Status(te == nullptr ? kErrMemFull : err) + ")");
    }
    const int lines = (*te)->nLines;
    // The end line comes first in this call; 32767 stands for "through the last line". The height
    // is taken now because the record is gone by the time the PNG's world is made.
    const SInt32 height = TEGetHeight(32767, 1, te);
    std::printf("lines in %lld pixels: %d, %d pixels high\n", width, lines, height);
    for (int i = 0; i < lines; ++i) {
        // A line ends where the next one starts, so the last turn reads lineStarts[nLines], the
        // entry one past the last line.
        const SInt16 from = (*te)->lineStarts[i], to = (*te)->lineStarts[i + 1];
        // The line shown in UTF-8 again, without its line end.
        Handle line = NewHandle(0);
        std::string shown;
        // If the conversion back fails, shown stays empty and the line is still listed with its
        // start and width.
        if (line != nullptr && VYTextConvertBufferToHandle(text.data() + from, static_cast<ByteCount>(to - from),
                                                           static_cast<TextEncoding>(FontToScript(family)),
                                                           kBKStringEncodingUTF8, line) == kErrNone)
            shown.assign(*line, static_cast<size_t>(GetHandleSize(line)));
        DisposeHandle(line);
        while (!shown.empty() && (shown.back() == '\r' || shown.back() == '\n')) shown.pop_back();
        // The width covers all bytes up to the next line's start, so the line end removed from the
        // shown text is still part of what is measured.
        std::printf("  %d: start %d, width %d: %s\n", i + 1, from, TextWidth(text.data(), from, to - from),
                    shown.c_str());
    }
    TEDispose(te);
    DisposeGWorld(world);
    // A plain measurement ends here, before the bundle has to be started.
    if (!args.Has("png")) return 0;
    // The PNG compressor is one of the bundle's components.
    if ((err = VistrelInitialize()) != kErrNone) return Fail("cannot start the host (" + Status(err) + ")");
    // The height is held to 1-32767: a Rect side is 16 bits, and an empty text must still give a
    // world with one row. A text 40000 pixels high gets 32767 rows, and the rest lies outside the
    // picture.
    const Rect bounds{0, 0, static_cast<int16_t>(std::max<SInt32>(1, std::min<SInt32>(height, 32767))),
                      static_cast<int16_t>(width)};
    if ((err = NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0)) != kErrNone) return Fail("no world (" + Status(err) + ")");
    SetGWorld(world, nullptr);
    // Font, face and size belong to the port, so the settings made in the measuring world do not
    // carry over and are repeated for this one.
    TextFont(family);
    TextFace(face);
    TextSize(static_cast<SInt16>(size));
    TETextBox(text.data(), static_cast<SInt32>(text.size()), &bounds, kVYTEJustLeft);
    PixMapHandle pm = GetGWorldPixMap(world);
    std::string why;
    // The bounds start at 0,0, so right and bottom serve as width and height. The row length is
    // passed separately because rows may be wider than width * 4 bytes. The world is disposed of
    // only after this call, as the pixels live in it.
    err = VistrelWriteArgbPng(reinterpret_cast<const UInt8*>((*pm)->baseAddr), bounds.right, bounds.bottom,
                              (*pm)->rowBytes, args.Value("png"), &why);
    DisposeGWorld(world);
    if (err != kErrNone) return Fail(args.Value("png") + ": " + why);
    return 0;
}

// Decodes by hand and stops at the first malformed byte, setting *ok to false; the string returned
// then holds only the part decoded so far, and the caller must test *ok before using it.
std::u16string Utf16(const std::string& utf8, bool* ok) {
    std::u16string out;
    *ok = true;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The lead byte's top bits give the sequence length: 0 means one byte, 110 two, 1110
        // three, 11110 four. Any other pattern, such as a continuation byte in lead position,
        // gives 0 and is refused.
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // The length test also catches a sequence cut off by the end of the text, before the loop
        // below would read past it.
        if (n == 0 || i + n > utf8.size()) {
            *ok = false;
            return out;
        }
        // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07
        // for four. For E2 82 AC, the lead gives 2, the next byte makes it 0x82, and the last one
        // 0x20AC.
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            const unsigned char d = static_cast<unsigned char>(utf8[i + k]);
            if ((d >> 6) != 2) {
                *ok = false;
                return out;
            }
            cp = cp << 6 | (d & 0x3F);
        }
        // Code points past 0xFFFF become a surrogate pair. For U+1F600 the remainder is 0xF600:
        // its upper bits give 0xD83D and its low ten bits 0xDE00.
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += n;
    }
    return out;
}

// Lays the text out through Glyphery in lines of the width and draws them into a bitmap context.
int Layout(ToolArgs& args) {
    // The work runs in a fixed order: resolve the font, build style and layout, break and measure
    // the lines, size the canvas from their sum, then draw. From the point where they exist, style
    // and layout are disposed of on each way out.
    long long size = 12, width = 400;
    if (!args.Integer("size", 1, 32767, 12, &size) || !args.Integer("width", 1, 32767, 400, &width))
        return ToolUsageError(kSyntax, args.Error());
    if (!args.Has("font")) return ToolUsageError(kSyntax, "--layout needs --font");
    if (!args.Has("png")) return ToolUsageError(kSyntax, "--layout needs --png");
    const bool vertical = args.Has("vertical");
    const std::string name = args.Value("font");
    SInt16 family = 0;
    StyleField face = 0;
    if (!FindFont(name, &family, &face)) return Fail("no font \"" + name + "\" in the registry (" + Status(kErrFontNotFound) + ")");
    bool ok = false;
    const std::u16string text = Utf16(args.Value("layout"), &ok);
    if (!ok) return Fail("the text is not UTF-8 (" + Status(kErrParam) + ")");
    GYFontID id = 0;
    VYStatus err = GYUFONDtoFontID(family, face, &id);
    if (err != kErrNone) return Fail("no face for \"" + name + "\" (" + Status(err) + ")");
    GYUStyle style = nullptr;
    GYUCreateStyle(&style);
    // Glyphery takes sizes and lengths as 16.16 fixed point, so 12 becomes 786432. With the limit
    // of 32767 the shifted value still fits in 32 bits.
    const Fixed fsize = static_cast<Fixed>(size << 16);
    const UInt16 upright = vertical ? kGYUStronglyVertical : kGYUStronglyHorizontal;
    const Boolean on = 1;
    std::vector<GYUAttributeTag> tags{kGYUFontTag, kGYUSizeTag, kGYUVerticalCharacterTag};
    std::vector<ByteCount> sizes{4, 4, 2};
    // The three vectors run in parallel: entry i of each describes one attribute, with its size in
    // bytes and the address of its value. The addresses point at locals, which must therefore
    // outlive the GYUSetAttributes call.
    std::vector<ConstGYUAttributeValuePtr> values{&id, &fsize, &upright};
    if (face & kVYFaceBold) {
        tags.push_back(kGYUBoldfaceTag);
        sizes.push_back(1);
        values.push_back(&on);
    }
    if (face & kVYFaceItalic) {
        tags.push_back(kGYUItalicTag);
        sizes.push_back(1);
        values.push_back(&on);
    }
    GYUSetAttributes(style, static_cast<UInt32>(tags.size()), tags.data(), sizes.data(), values.data());
    const UniCharCount n = static_cast<UniCharCount>(text.size());
    GYUTextLayout layout = nullptr;
    // The layout gets a pointer into text and a single style run covering all n units, so text
    // must stay alive and unchanged for as long as the layout is used.
    err = GYUCreateTextLayoutWithTextPtr(reinterpret_cast<const UniChar*>(text.data()), 0, n, n, 1, &n, &style, &layout);
    if (err != kErrNone) {
        GYUDisposeStyle(style);
        return Fail("cannot lay the text out (" + Status(err) + ")");
    }
    GYUSetTransientFontMatching(layout, true);
    struct Line {
        UniCharArrayOffset start, end;
        Fixed width, ascent, descent;
    };
    std::vector<Line> lines;
    // Each line starts where the previous one ended, so the lines cover the text without gaps. An
    // empty text makes no lines, and the canvas is later held to at least one pixel across.
    for (UniCharArrayOffset at = 0; at < n;) {
        UniCharArrayOffset end = 0;
        err = GYUBreakLine(layout, at, static_cast<Fixed>(width << 16), true, &end);
        // A break inside a word is an accepted result, for a word wider than the line. The status
        // is cleared next so that the test after the loop does not take it for a failure.
        if (err != kErrNone && err != kErrGYULineBreakInWord) break;
        err = kErrNone;
        // The rotation is a control of the line starting at this offset, so it is set again for
        // each line, and before the line's bounds are taken.
        if (vertical) {
            const Fixed rotation = -90 << 16;
            const GYUAttributeTag tag = kGYULineRotationTag;
            const ByteCount four = 4;
            const ConstGYUAttributeValuePtr value = &rotation;
            GYUSetLineControls(layout, at, 1, &tag, &four, &value);
        }
        Line l{at, end, 0, 0, 0};
        GYUGetUnjustifiedBounds(layout, at, end - at, nullptr, &l.width, &l.ascent, &l.descent);
        lines.push_back(l);
        at = end;
    }
    if (err != kErrNone) {
        GYUDisposeTextLayout(layout);
        GYUDisposeStyle(style);
        return Fail("cannot break the lines (" + Status(err) + ")");
    }
    std::printf("font: %s (Glyphery font %u), size %lld, %s lines of %lld pixels: %zu\n", name.c_str(), id, size,
                vertical ? "vertical" : "horizontal", width, lines.size());
    int64_t across = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const Line& l = lines[i];
        // The width is rounded to the nearest pixel by adding one half before the shift, while
        // ascent and descent drop their fraction: 100.5 prints as 101, 11.75 as 11.
        std::printf("  %zu: %u-%u, width %d, ascent %d, descent %d\n", i + 1, l.start, l.end, (l.width + 0x8000) >> 16,
                    l.ascent >> 16, l.descent >> 16);
        // Ascent and descent are added as fractions before the shift: 11.75 + 3.5 counts 15
        // pixels, where shifting each first would give 14. The 64-bit sum leaves room for many
        // tall lines, so the limit check below sees the true total.
        across += (int64_t{l.ascent} + l.descent) >> 16;
    }
    // The canvas: the width along the lines, the lines' heights across them.
    const int64_t w = vertical ? std::max<int64_t>(1, across) : width, h = vertical ? width : std::max<int64_t>(1, across);
    // Besides bounding the bitmap, this keeps w << 16 and h << 16 within a 32-bit Fixed for the
    // pen positions.
    if (w > 32767 || h > 32767) {
        GYUDisposeTextLayout(layout);
        GYUDisposeStyle(style);
        return Fail("the drawing passes 32767 pixels (" + Status(kErrParam) + ")");
    }
    if ((err = VistrelInitialize()) != kErrNone) return Fail("cannot start the host (" + Status(err) + ")");
    // Filling with 0xFF makes each pixel opaque white, the background the text is drawn on. The
    // context draws straight into this vector, with rows of exactly w * 4 bytes.
    std::vector<UInt8> pixels(static_cast<size_t>(w) * 4 * static_cast<size_t>(h), 0xFF);
    ZGColorSpaceRef space = ZGColorSpaceCreateDeviceRGB();
    ZGContextRef ctx = ZGBitmapContextCreate(pixels.data(), static_cast<size_t>(w), static_cast<size_t>(h), 8,
                                             static_cast<size_t>(w) * 4, space, kZGImageAlphaPremultipliedFirst);
    ZGColorSpaceRelease(space);
    const GYUAttributeTag tag = kGYUZGContextTag;
    const ByteCount csize = sizeof ctx;
    // The attribute's value is the context reference itself, so what is passed is the address of
    // the variable ctx and the size of a reference.
    const ConstGYUAttributeValuePtr cvalue = &ctx;
    GYUSetLayoutControls(layout, 1, &tag, &csize, &cvalue);
    // Horizontal lines from the top down; vertical columns from the right, each its centre line.
    Fixed pos = vertical ? static_cast<Fixed>(w << 16) : static_cast<Fixed>(h << 16);
    // The bitmap's y axis points up, so horizontal lines start at h and go down: with h = 30 and
    // lines of ascent 12 and descent 3, the baselines fall at 18 and 3. Columns do the same along
    // x from the right edge, each starting at the top, y = h.
    for (const Line& l : lines) {
        if (vertical) {
            pos -= l.ascent;
            err = GYUDrawText(layout, l.start, l.end - l.start, pos, static_cast<Fixed>(h << 16));
            pos -= l.descent;
        } else {
            pos -= l.ascent;
            err = GYUDrawText(layout, l.start, l.end - l.start, 0, pos);
            pos -= l.descent;
        }
        // A failure only leaves the loop; err is kept and reported after the context, layout and
        // style have been released.
        if (err != kErrNone) break;
    }
    const GYUAttributeTag none = kGYUZGContextTag;
    ZGContextRef detached = nullptr;
    const ConstGYUAttributeValuePtr nvalue = &detached;
    // The layout is given a null context before the real one is released, so that it does not go
    // on holding a reference to a context that is gone.
    GYUSetLayoutControls(layout, 1, &none, &csize, &nvalue);
    ZGContextRelease(ctx);
    GYUDisposeTextLayout(layout);
    GYUDisposeStyle(style);
    if (err != kErrNone) return Fail("cannot draw the text (" + Status(err) + ")");
    std::string why;
    err = VistrelWriteArgbPng(pixels.data(), static_cast<int>(w), static_cast<int>(h), static_cast<int32_t>(w * 4),
                              args.Value("png"), &why);
    if (err != kErrNone) return Fail(args.Value("png") + ": " + why);
    return 0;
}

int runFonts(ToolArgs& args) {
    if (!args.Operands().empty()) return ToolUsageError(kSyntax, "takes no operands");
    if (args.Has("measure") && args.Has("layout")) return ToolUsageError(kSyntax, "--measure and --layout exclude each other");
    if (args.Has("measure")) {
        // The pair --measure and --layout has already been excluded, so --vertical cannot belong
        // to a --layout here.
        if (args.Has("vertical")) return ToolUsageError(kSyntax, "--vertical goes with --layout");
        return Measure(args);
    }
    if (args.Has("layout")) return Layout(args);
    // Reached only when neither text option was given. Options that would have no effect on the
    // listing are refused instead of being silently ignored.
    for (const char* o : {"font", "size", "width", "png", "vertical"})
        if (args.Has(o)) return ToolUsageError(kSyntax, std::string("--") + o + " goes with --measure or --layout");
    return List();
}
const ToolCommandRegistrar reg({&kSyntax, runFonts});

}  // namespace
