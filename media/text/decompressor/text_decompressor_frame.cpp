// The text decompressor's frame: open and close, the codec information, preparation, and the layout
// build that a new frame triggers (style stream, styles, shadow styles, the layout and its lines).
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <new>

#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/interfaces/component_types.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "media/text/common/flat_atoms.h"
#include "media/text/decompressor/text_decompressor.h"
#include "media/text/decompressor/text_decompressor_globals.h"

namespace {

// The codec information this decompressor gives.
constexpr uint32_t kTextDecompressFlags = 0x000800A0;  // 32-bit depth, stretching, blending
constexpr uint32_t kTextCompressFlags = 0x00000020;
constexpr uint32_t kTextFormatFlags = 0x00000020;  // 32-bit depth
constexpr int32_t kTextCapabilityFlags = kCodecCanScale | kCodecCanMask | kCodecCanTransferMode;

// Fract is 2.30 fixed point, so 1.0 is 0x40000000 and 0.5 is 0x20000000; the Fixed constants below
// are 16.16 and must not be mixed with these.
constexpr Fract kFractOne = 0x40000000;
constexpr Fract kFractHalf = 0x20000000;
constexpr Fixed kLineRotationVertical = -(90 << 16);
// The largest text size drawn, 16.16 points.
constexpr Fixed kMaxTextRunSize = 1024 << 16;
// The widest line a box can ask for (kGYUUseLineControlWidth, just above it, means something else).
constexpr int64_t kLargestLineWidth = 0x7FFF0000;

// Style stream layout.
constexpr size_t kStreamHeaderSize = 20;
// The 22 bytes are 4 + 4 + 2 + 4 + 4 + 4. The rest size counts what follows its own field, so a
// record takes 8 + rest bytes in the stream.
constexpr size_t kStreamRunHeaderSize = 22;  // length, rest size, 0, attribute count, two zero words

// Offsets of the style set's header fields and of a run's.
constexpr size_t kSetFlags = 0, kSetHAlign = 4, kSetVAlign = 6, kSetJustify = 8, kSetVertical = 10,
                 kSetBackAlpha = 12, kSetBackColour = 14, kSetShadowAlpha = 20, kSetShadowColour = 22,
                 kSetShadowMatrix = 28, kSetBorderSides = 64, kSetBorderKinds = 66, kSetBorderThickness = 74,
                 kSetBorderPatterns = 90, kSetBorderColours = 122, kSetRunCount = 154;
// Byte offsets within a 96-byte run. Start and end are code unit positions with the end exclusive,
// so a run's length is end minus start.
constexpr size_t kRunStart = 0, kRunEnd = 4, kRunFont = 8, kRunSize = 12, kRunBold = 20, kRunFace = 22,
                 kRunAlpha = 24, kRunColour = 26;

FixedRect LoadFixedRect(const uint8_t* p) {
    return FixedRect{LoadBES32(p), LoadBES32(p + 4), LoadBES32(p + 8), LoadBES32(p + 12)};
}

// Nine big-endian words, row by row: element [2][1] is word 7, at byte 28. The caller must have 36
// bytes at p.
MatrixRecord LoadMatrix(const uint8_t* p) {
    MatrixRecord m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.matrix[i][j] = LoadBES32(p + (i * 3 + j) * 4);
    return m;
}

RGBColor LoadRGB(const uint8_t* p) {
    return RGBColor{LoadBE16(p), LoadBE16(p + 2), LoadBE16(p + 4)};
}

void AppendBE32(std::vector<uint8_t>& v, uint32_t x) {
    // The old size is kept as an index and data() is taken after the resize, because growing the
    // vector may move its storage and leave an earlier pointer dangling.
    const size_t at = v.size();
    v.resize(at + 4);
    StoreBE32(v.data() + at, x);
}

// Writes tag, size and value with no padding, so a 2-byte value takes 10 bytes. The value must
// already be big-endian, since StylesFromStream swaps it back by its size.
void AppendAttribute(std::vector<uint8_t>& v, GYUAttributeTag tag, const uint8_t* value, uint32_t size) {
    AppendBE32(v, tag);
    AppendBE32(v, size);
    v.insert(v.end(), value, value + size);
}

// The 16-bit components as the 0..1 floats of an RGBA colour attribute.
GYURGBAlphaColor Colour(UInt16 r, UInt16 g, UInt16 b, UInt16 a) {
    return GYURGBAlphaColor{r / 65535.0f, g / 65535.0f, b / 65535.0f, a / 65535.0f};
}

// The setter takes parallel arrays of tags, sizes and value pointers; the addresses of the
// parameters serve as arrays of one element.
VYStatus SetAttribute(GYUStyle style, GYUAttributeTag tag, ByteCount size, const void* value) {
    return GYUSetAttributes(style, 1, &tag, &size, &value);
}

// One run record of the style stream from a 96-byte style-set run.
void AppendRun(std::vector<uint8_t>& s, const uint8_t* run, bool vertical) {
    // The attributes are gathered in a buffer of their own because the run header, which goes
    // first, needs their count and total size.
    std::vector<uint8_t> attrs;
    uint32_t count = 0;
    uint8_t b4[4];
    // A frame's size is held to kMaxTextRunSize: larger ones would have every glyph rendered (and
    // kept) at that many pixels, whatever part of it shows.
    StoreBE32(b4, static_cast<uint32_t>(std::min(LoadBES32(run + kRunSize), kMaxTextRunSize)));
    AppendAttribute(attrs, kGYUSizeTag, b4, 4), ++count;
    const GYURGBAlphaColor c = Colour(LoadBE16(run + kRunColour), LoadBE16(run + kRunColour + 2),
                                      LoadBE16(run + kRunColour + 4), LoadBE16(run + kRunAlpha));
    uint8_t b16[16];
    const float parts[4] = {c.red, c.green, c.blue, c.alpha};
    // Each float is stored as its bit pattern in big-endian order: 1.0 becomes the bytes 3F 80 00
    // 00. StylesFromStream reverses this with the same bit_cast.
    for (int i = 0; i < 4; ++i) StoreBE32(b16 + i * 4, std::bit_cast<uint32_t>(parts[i]));
    AppendAttribute(attrs, kGYURGBAlphaColorTag, b16, 16), ++count;
    StoreBE32(b4, LoadBE32(run + kRunFont));
    AppendAttribute(attrs, kGYUFontTag, b4, 4), ++count;
    uint8_t b2[2];
    // The glyph orientation belongs to the style, while the direction of the line itself is set by
    // the rotation at the end of TextGlypheryBuildLayout. Both follow verticalMode and have to
    // agree.
    StoreBE16(b2, vertical ? kGYUStronglyVertical : kGYUStronglyHorizontal);
    AppendAttribute(attrs, kGYUVerticalCharacterTag, b2, 2), ++count;
    const uint8_t one = 1;
    const UInt16 face = LoadBE16(run + kRunFace);
    // Bold has a field of its own, where only the low bit counts; the other faces are bits of the
    // face word. A face word of 0x06 gives italic and underline. A face that is off gets no
    // attribute at all, so the new style keeps its default.
    const struct {
        bool on;
        GYUAttributeTag tag;
    } faces[] = {{(LoadBE16(run + kRunBold) & 0x01) != 0, kGYUBoldfaceTag},
                 {(face & 0x02) != 0, kGYUItalicTag},
                 {(face & 0x04) != 0, kGYUUnderlineTag},
                 {(face & 0x20) != 0, kGYUCondensedTag},
                 {(face & 0x40) != 0, kGYUExtendedTag}};
    for (const auto& f : faces)
        if (f.on) AppendAttribute(attrs, f.tag, &one, 1), ++count;

    // The subtraction is unsigned and would wrap if the end came before the start;
    // TextGlypheryBuildLayout has refused such runs before it calls this.
    const uint32_t length = LoadBE32(run + kRunEnd) - LoadBE32(run + kRunStart);
    AppendBE32(s, length);
    // The 14 bytes are the header fields after the rest size. A run without faces has 12 + 24 + 12
    // + 10 = 58 bytes of attributes, so rest is 72 and the record takes 80 bytes; each face adds
    // 9.
    AppendBE32(s, static_cast<uint32_t>(14 + attrs.size()));
    s.push_back(0), s.push_back(0);
    AppendBE32(s, count);
    AppendBE32(s, 0);
    AppendBE32(s, 0);
    s.insert(s.end(), attrs.begin(), attrs.end());
    // The header: total code units and run count.
    StoreBE32(s.data(), LoadBE32(s.data()) + length);
    // The header has to exist before the first run is appended: its words at 0 and 12 are running
    // totals that start from zero.
    StoreBE32(s.data() + 12, LoadBE32(s.data() + 12) + 1);
}

// The base runs and styles from the style stream, each attribute set with a call of its own.
VYStatus StylesFromStream(TextGlypheryGlobals* g) {
    const std::vector<uint8_t>& s = g->styleStream;
    const uint32_t count = LoadBE32(s.data() + 12);
    // Both lists get their full size first, and each style is created straight into its slot.
    // After an error return the styles made so far are still in baseRuns, where DisposeTextStyles
    // finds them.
    g->baseRuns.lengths.assign(count, 0);
    g->baseRuns.styles.assign(count, nullptr);
    size_t at = LoadBE32(s.data() + 16);
    for (uint32_t i = 0; i < count; ++i) {
        // The fixed part of the record must lie in the stream before its fields are read; the
        // check on next then covers the attributes, whose size is known only from those fields.
        if (at + kStreamRunHeaderSize > s.size()) return kErrParam;
        const uint32_t length = LoadBE32(s.data() + at);
        const uint32_t rest = LoadBE32(s.data() + at + 4);
        const uint32_t attrCount = LoadBE32(s.data() + at + 10);
        size_t a = at + kStreamRunHeaderSize;
        const size_t next = at + 8 + rest;
        if (next > s.size()) return kErrParam;
        if (VYStatus err = GYUCreateStyle(&g->baseRuns.styles[i])) return err;
        g->baseRuns.lengths[i] = length;
        for (uint32_t k = 0; k < attrCount; ++k) {
            // This test has to come before the one on size: with a + 8 no greater than next, the
            // subtraction next - a - 8 cannot wrap below zero.
            if (a + 8 > next) return kErrParam;
            const GYUAttributeTag tag = LoadBE32(s.data() + a);
            const uint32_t size = LoadBE32(s.data() + a + 4);
            const uint8_t* v = s.data() + a + 8;
            if (size > next - a - 8) return kErrParam;
            uint8_t value[16] = {};
            // The byte order is undone by size alone, without looking at the tag: 4 is one word, 2
            // a half word, 16 four floats and 1 a plain byte. An attribute of another size needs a
            // branch here and, above 16 bytes, a larger buffer.
            if (size == 4) {
                const uint32_t x = LoadBE32(v);
                std::memcpy(value, &x, 4);
            } else if (size == 2) {
                const uint16_t x = LoadBE16(v);
                std::memcpy(value, &x, 2);
            } else if (size == 16) {
                for (int c = 0; c < 4; ++c) {
                    const float f = std::bit_cast<float>(LoadBE32(v + c * 4));
                    std::memcpy(value + c * 4, &f, 4);
                }
            } else if (size == 1) {
                value[0] = v[0];
            } else {
                return kErrParam;
            }
            if (VYStatus err = SetAttribute(g->baseRuns.styles[i], tag, size, value)) return err;
            a += 8 + size;
        }
        // The next record is found from the stored rest size and not from where the attributes
        // ended, so bytes left over after the last attribute are skipped.
        at = next;
    }
    return kErrNone;
}

// The drop-shadow styles: copies of the base styles in the shadow colour, with the shadow matrix's 2x2
// part as their font matrix.
VYStatus MakeShadowStyles(TextGlypheryGlobals* g) {
    // One shadow style for each base run, in the same order: Compose pairs this list with
    // baseRuns.lengths when it draws the shadow.
    g->shadowStyles.assign(g->baseRuns.Count(), nullptr);
    // shadowColour holds alpha first, then red, green and blue, so index 0 goes last here.
    const GYURGBAlphaColor c = Colour(g->shadowColour[1], g->shadowColour[2], g->shadowColour[3], g->shadowColour[0]);
    const MatrixRecord& m = g->shadowMatrix;
    // The translation entries are zero because the shadow's offset, in row 2 of the matrix, is
    // applied by Compose, which moves the origin of the shadow's lines.
    const float fm[6] = {m.matrix[0][0] / 65536.0f, m.matrix[0][1] / 65536.0f, m.matrix[1][0] / 65536.0f,
                         m.matrix[1][1] / 65536.0f, 0, 0};
    for (size_t i = 0; i < g->baseRuns.Count(); ++i) {
        if (VYStatus err = GYUCreateStyle(&g->shadowStyles[i])) return err;
        // The copy comes before the two attributes below; made after them, it would put the base
        // run's colour back over the shadow's.
        if (VYStatus err = GYUCopyAttributes(g->baseRuns.styles[i], g->shadowStyles[i])) return err;
        if (VYStatus err = SetAttribute(g->shadowStyles[i], kGYURGBAlphaColorTag, sizeof c, &c)) return err;
        if (VYStatus err = SetAttribute(g->shadowStyles[i], kGYUFontMatrixTag, sizeof fm, fm)) return err;
    }
    return kErrNone;
}

bool IsLineSeparator(UniChar c) {
    return c == 0x000D || c == 0x000A || c == 0x2028 || c == 0x2029;
}

// The lines: wrapped to the draw box, or broken only at the explicit separators.
VYStatus BreakLines(TextGlypheryGlobals* g, bool noWrap) {
    // Needs the layout and textLength in place and, for the unwrapped case, the text in native
    // byte order. Lines are collected in local lists, so an error return leaves lineEnds and
    // lineMetrics untouched.
    GYUTextLayout layout = g->layout;
    const UInt32 length = g->textLength;
    std::vector<UInt32> ends;
    std::vector<std::array<Fixed, 2>> metrics;
    if (!noWrap) {
        // Width here is the extent along the line, which for vertical text is the box's height.
        // The difference is taken in 64 bits because two 16.16 coordinates can lie further apart
        // than 32 bits hold.
        const bool vertical = g->verticalMode != 0;
        const int64_t extent = vertical ? int64_t{g->drawBox.bottom} - g->drawBox.top
                                        : int64_t{g->drawBox.right} - g->drawBox.left;
        const Fixed width = static_cast<Fixed>(std::clamp<int64_t>(extent, INT32_MIN, kLargestLineWidth));
        UInt32 start = 0;
        while (start < length) {
            UniCharArrayOffset brk = start;
            const VYStatus err = GYUBreakLine(layout, start, width, true, &brk);
            // A line that had to be broken inside a word is still a usable line, with its end in
            // brk, so that status is not treated as a failure.
            if (err != kErrNone && err != kErrGYULineBreakInWord) return err;
            // A break that does not move forward would repeat the same line endlessly; the loop
            // stops, and the comparison below decides whether the lines found are kept.
            if (brk <= start) break;
            Fixed ascent = 0, descent = 0;
            if (VYStatus e = GYUGetUnjustifiedBounds(layout, start, brk - start, nullptr, nullptr, &ascent, &descent))
                return e;
            metrics.push_back({ascent, descent});
            start = brk;
        }
        const UInt32 lines = static_cast<UInt32>(metrics.size());
        // The end of the text is not a soft break, so n lines should give n - 1 breaks. Three
        // lines over 40 units with breaks at 12 and 27 give got = 2 and line ends 12, 27 and 40.
        std::vector<UniCharArrayOffset> breaks(lines);
        UInt32 got = 0;
        const VYStatus err =
            lines == 0 ? kErrNone : GYUGetSoftLineBreaks(layout, 0, length, lines, breaks.data(), &got);
        if (lines == 0 || err != kErrNone || got != lines - 1) {
            // The breaks do not agree with the lines found: no lines are kept.
            metrics.clear();
        } else {
            ends.assign(breaks.begin(), breaks.begin() + got);
            ends.push_back(length);
        }
    } else {
        // With this option lines end only at the soft breaks set in the loop below, so a line may
        // run past the draw box.
        const GYUAttributeTag tag = kGYULineLayoutOptionsTag;
        const ByteCount size = sizeof(GYULineLayoutOptions);
        const GYULineLayoutOptions options = kGYULineBreakAtSoftBreaksOnly;
        const ConstGYUAttributeValuePtr value = &options;
        if (VYStatus err = GYUSetLayoutControls(layout, 1, &tag, &size, &value)) return err;
        const UniChar* text = reinterpret_cast<const UniChar*>(*g->text);
        UInt32 start = 0;
        while (start < length) {
            UInt32 end = start;
            while (end < length && !IsLineSeparator(text[end])) ++end;
            // The separator belongs to the line it ends. For "ab", CR, "cd" the scan stops at 2
            // and the line ends at 3; the second line ends at 5. Text that finishes with a
            // separator gets no empty line after it.
            end = end < length ? end + 1 : length;
            // The end of the text needs no break of its own, just as in the wrapped case, where it
            // is added to the ends by hand.
            if (end != length)
                if (VYStatus err = GYUSetSoftLineBreak(layout, end)) return err;
            Fixed ascent = 0, descent = 0;
            if (VYStatus err = GYUGetUnjustifiedBounds(layout, start, end - start, nullptr, nullptr, &ascent, &descent))
                return err;
            ends.push_back(end);
            metrics.push_back({ascent, descent});
            start = end;
        }
    }
    // Ends and metrics are replaced together and must stay the same length, since the drawing code
    // indexes both with one line number.
    g->lineEnds = std::move(ends);
    g->lineMetrics = std::move(metrics);
    return kErrNone;
}

template <class T>
VYStatus SetControl(GYUTextLayout layout, GYUAttributeTag tag, T value) {
    // The size passed on is that of T, so calls name the type the tag expects instead of leaving
    // it to be deduced from the argument.
    const ByteCount size = sizeof value;
    const ConstGYUAttributeValuePtr v = &value;
    return GYUSetLayoutControls(layout, 1, &tag, &size, &v);
}

}  // namespace

// --- Frame -----------------------------------------------------------------------------------------------

VYStatus TextGlypheryOpen(TextGlypheryGlobals*, ComponentInstance self) {
    TextGlypheryGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    SetIdentityMatrix(&g->matrix);
    SetIdentityMatrix(&g->shadowMatrix);
    // The zero ends the list. PreDecompress hands out this handle as the wanted pixel types, so it
    // has to live until close.
    const OSType types[2] = {k32ARGBPixelFormat, 0};
    if (!(g->supportedPixelTypes = NewHandle(sizeof types))) return MemErrorOr(kErrMemFull);
    std::memcpy(*g->supportedPixelTypes, types, sizeof types);
    SInt32 version = 0;
    // A failed query does not fail the open; systemVersion just keeps the value it has in new
    // globals.
    if (Gestalt(FourCC("sysv"), &version) == kErrNone) g->systemVersion = static_cast<UInt32>(version);
    return kErrNone;
}

VYStatus TextGlypheryClose(TextGlypheryGlobals* g, ComponentInstance self) {
    // There is nothing to release when no globals were made.
    if (!g) return kErrNone;
    // The styles go first, because clearBuffers empties the lists that hold them without disposing
    // of them. The globals go last, since the calls before still read them.
    DisposeTextStyles(g);
    clearBuffers(g);
    DisposeHandle(g->supportedPixelTypes);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus TextGlypheryVersion(TextGlypheryGlobals*) {
    return static_cast<VYStatus>(kTextDecompressorVersion);
}

VYStatus TextGlypheryGetCodecInfo(TextGlypheryGlobals*, CodecInfo* info) {
    if (!info) return kErrParam;
    uint8_t* b = info->bytes;
    std::memset(b, 0, kCodecInfoPrivateData);  // the private word stays as the caller gave it
    StoreBE16(b + kCodecInfoVersion, 1);
    StoreBE16(b + kCodecInfoRevisionLevel, 1);
    StoreBE32(b + kCodecInfoVendor, kVistrelManufacturer);
    StoreBE32(b + kCodecInfoDecompressFlags, kTextDecompressFlags);
    StoreBE32(b + kCodecInfoCompressFlags, kTextCompressFlags);
    StoreBE32(b + kCodecInfoFormatFlags, kTextFormatFlags);
    b[kCodecInfoDecompressionAccuracy] = 255;
    StoreBE16(b + kCodecInfoMinimumHeight, 1);
    StoreBE16(b + kCodecInfoMinimumWidth, 1);
    return kErrNone;
}

VYStatus TextGlypheryPreDecompress(TextGlypheryGlobals* g, CodecDecompressParams* p) {
    if (!p || !p->capabilities) return kErrParam;
    ImageDescriptionFields fields{};
    // The description is read before the capabilities are touched, so a bad one leaves the
    // caller's record unchanged.
    if (VYStatus err = GetImageDescriptionFields(p->imageDescription, &fields)) return err;
    CodecCapabilities& caps = *p->capabilities;
    caps.wantedPixelSize = 0;
    caps.extendWidth = 0;
    caps.extendHeight = 0;
    // The flags are added to those already set, while the size fields above are overwritten.
    caps.flags |= kTextCapabilityFlags;
    caps.bandMin = fields.height;  // the whole frame is one band
    caps.bandInc = 1;
    // The handle is lent, not given: it stays the property of the globals, and TextGlypheryClose
    // disposes of it.
    p->wantedDestinationPixelTypes = reinterpret_cast<OSType**>(g->supportedPixelTypes);
    return kErrNone;
}

VYStatus TextGlypheryBandDecompress(TextGlypheryGlobals* g, CodecDecompressParams* p) {
    if (!p) return kErrParam;
    // The vectors used while building and drawing report lack of memory by throwing; the handler
    // turns that into a status for the caller.
    try {
        // The layout is kept between calls, so a redraw skips the parsing. A frame without text
        // never gets a layout and is therefore built again at each call.
        if (g->layout == nullptr || p->callerFlags == kCodecFlagCatchUp) {
            if (p->matrix) g->matrix = *p->matrix;
            else SetIdentityMatrix(&g->matrix);
            // The old frame is dropped before the new data is checked. When that data is refused
            // the layout is null, so the next call builds again and does not draw the previous
            // frame.
            DisposeTextStyles(g);
            clearBuffers(g);
            // The frame's size is the one the parameters give.
            if (p->data == nullptr || p->bufferSize <= 0) return kErrParam;
            if (VYStatus err =
                    TextGlypheryBuildLayout(g, reinterpret_cast<const uint8_t*>(p->data), p->bufferSize))
                return err;
        }
        // The layout has been brought up to date by this point; only the drawing is left out.
        if (p->callerFlags & kCodecFlagNoScreenUpdate) return kErrNone;
        g->port = p->port;
        // Set again here because a call that reuses the layout did not pass through the branch
        // above and may bring another matrix.
        if (p->matrix) g->matrix = *p->matrix;
        else SetIdentityMatrix(&g->matrix);
        g->transferMode = p->transferMode;
        // The decompressor answers that it can mask: the composite keeps to the caller's mask.
        g->maskRegion = p->maskRegion;
        const VYStatus err = DrawNormal(g);
        // The region belongs to the caller and is held only for the draw.
        g->maskRegion = nullptr;
        return err;
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
}

// Call this before clearBuffers. The lists are emptied after disposal, so a second call finds no
// styles and does not dispose of them twice. The run lengths stay until clearBuffers.
void DisposeTextStyles(TextGlypheryGlobals* g) {
    for (GYUStyle s : g->baseRuns.styles) GYUDisposeStyle(s);
    for (GYUStyle s : g->shadowStyles) GYUDisposeStyle(s);
    for (GYUStyle s : g->overrideRuns.styles) GYUDisposeStyle(s);
    g->baseRuns.styles.clear();
    g->shadowStyles.clear();
    g->overrideRuns.styles.clear();
}

void clearBuffers(TextGlypheryGlobals* g) {
    g->highlights.clear();
    g->sourceSeeds.clear();
    g->lineEnds.clear();
    g->lineMetrics.clear();
    g->overrideRuns = {};
    g->hasOverrides = false;
    g->baseRuns = {};
    g->shadowStyles.clear();
    // The layout is disposed of before the text handle below, because it was created over that
    // handle.
    if (g->layout) GYUDisposeTextLayout(g->layout);
    g->layout = nullptr;
    g->styleStream.clear();
    DisposeHandle(g->text);
    g->text = nullptr;
    g->textLength = 0;
}

// Expects globals just emptied by DisposeTextStyles and clearBuffers, as it stores new handles
// without releasing old ones. What it has made before an error stays in the globals for those two
// to release. Success with a null layout means a frame without text, for which only the background
// and border are drawn.
VYStatus TextGlypheryBuildLayout(TextGlypheryGlobals* g, const uint8_t* d, Size size) {
    using textatoms::pFindAtom;
    using textatoms::pGetAtomDataSize;
    Size at = 0;
    // The text box is required; the draw box defaults to it.
    if (VYStatus err = pFindAtom(d, size, 0, size, kTextBoxAtom, 1, &at)) return err;
    // The offset found is that of the atom's header, with the data after it; a box is four 32-bit
    // values, hence 16 bytes.
    if (pGetAtomDataSize(d, size, at) < 16) return kErrParam;
    g->textBox = LoadFixedRect(d + at + textatoms::kAtomHeaderSize);
    if (VYStatus err = pFindAtom(d, size, 0, size, kTextDrawBoxAtom, 1, &at)) {
        // Only a missing draw box falls back to the text box; another error is passed on.
        if (err != kErrAtomNotFound) return err;
        g->drawBox = g->textBox;
    } else {
        if (pGetAtomDataSize(d, size, at) < 16) return kErrParam;
        g->drawBox = LoadFixedRect(d + at + textatoms::kAtomHeaderSize);
    }

    // The style set: its header and every run it counts must be in the atom.
    if (VYStatus err = pFindAtom(d, size, 0, size, kTextStyleSetAtom, 1, &at)) return err;
    const Size setSize = pGetAtomDataSize(d, size, at);
    if (setSize < kTextStyleSetHeaderSize) return kErrParam;
    const uint8_t* set = d + at + textatoms::kAtomHeaderSize;
    const uint32_t storedCount = LoadBE32(set + kSetRunCount);
    // Dividing the space left avoids multiplying a count taken from the data. With 200 bytes after
    // the header and 96 per run, 200 / 96 is 2, so a count of 3 is refused.
    if (storedCount > static_cast<uint64_t>(setSize - kTextStyleSetHeaderSize) / kTextStyleRunSize) return kErrParam;
    // The fields and runs below are read from this copy through s and runs, so it has to live
    // until the last AppendRun.
    const std::vector<uint8_t> styleSet(set, set + setSize);
    const uint8_t* s = styleSet.data();
    // Only the low 16 bits count, as a signed number: 40000 becomes -25536 and gives no runs. The
    // result never exceeds the full count checked above, so the runs stay within the set.
    const SInt16 count16 = static_cast<SInt16>(storedCount & 0xFFFF);
    const size_t runCount = count16 > 0 ? static_cast<size_t>(count16) : 0;
    const uint8_t* runs = s + kTextStyleSetHeaderSize;

    const UInt32 flags = LoadBE32(s + kSetFlags);
    g->horizontalAlignment = LoadBES16(s + kSetHAlign);
    g->verticalAlignment = LoadBES16(s + kSetVAlign);
    g->justificationFactor = LoadBES16(s + kSetJustify) == 1 ? kFractOne : 0;
    g->verticalMode = LoadBES16(s + kSetVertical);
    g->backgroundAlpha = LoadBE16(s + kSetBackAlpha);
    g->backgroundColour = LoadRGB(s + kSetBackColour);
    g->shadowColour = {LoadBE16(s + kSetShadowAlpha), LoadBE16(s + kSetShadowColour),
                       LoadBE16(s + kSetShadowColour + 2), LoadBE16(s + kSetShadowColour + 4)};
    g->shadowMatrix = LoadMatrix(s + kSetShadowMatrix);
    if (runCount > 0) g->firstRunColour = LoadRGB(runs + kRunColour);
    // Bit k stands for side k in DrawBorder's order of top, left, right and bottom, so 9 means top
    // and bottom. The loop loads the four sides whatever bits are set, and DrawBorder tests the
    // bits.
    if (const SInt16 sides = LoadBES16(s + kSetBorderSides); sides != 0) {
        g->borderSides = sides;
        for (int k = 0; k < 4; ++k) {
            g->borderKinds[k] = LoadBES16(s + kSetBorderKinds + 2 * k);
            g->borderThicknesses[k] = LoadBES32(s + kSetBorderThickness + 4 * k);
            std::memcpy(g->borderPatterns[k].pat, s + kSetBorderPatterns + 8 * k, 8);
            // Colour entries are 8 bytes apart and the components start 2 bytes in: side 1 is read
            // from 122 + 8 + 2 = 132.
            g->borderColours[k] = LoadRGB(s + kSetBorderColours + 8 * k + 2);
        }
    } else {
        g->borderSides = 0;
    }
    // The flush factor works along the line. Vertical lines run down the box, so there the
    // vertical alignment decides; the other alignment is left to getDrawingOrigin. Value 2 centres
    // with 0.5, 3 flushes to the far end with 1.0, and others give 0.
    const SInt16 alignment = g->verticalMode == 0 ? g->horizontalAlignment : g->verticalAlignment;
    g->flushFactor = alignment == 2 ? kFractHalf : alignment == 3 ? kFractOne : 0;

    // The text; without any, only the box is drawn.
    if (VYStatus err = pFindAtom(d, size, 0, size, kTextDataAtom, 1, &at))
        return err == kErrAtomNotFound ? kErrNone : err;
    const Size textBytes = pGetAtomDataSize(d, size, at);
    // An odd last byte is dropped: 5 bytes give 2 code units.
    const UInt32 units = static_cast<UInt32>(textBytes / 2);
    if (units == 0) return kErrNone;

    // Every run must lie in the text, and all of them together must not cover more of it.
    uint64_t covered = 0;
    // For a text of 10 units, runs 0 to 6 and 4 to 10 each lie inside it but cover 12 together, so
    // the second is refused. The sum is 64 bits wide and cannot wrap.
    for (size_t i = 0; i < runCount; ++i) {
        const uint8_t* r = runs + i * kTextStyleRunSize;
        const uint32_t start = LoadBE32(r + kRunStart), end = LoadBE32(r + kRunEnd);
        if (end < start || end > units) return kErrParam;
        covered += end - start;
        if (covered > units) return kErrParam;
    }

    if (!(g->text = NewHandle(static_cast<Size>(units) * 2))) return MemErrorOr(kErrMemFull);
    std::memcpy(*g->text, d + at + textatoms::kAtomHeaderSize, static_cast<size_t>(units) * 2);
    // The code units are stored big-endian; the layout reads them natively.
    UniChar* text = reinterpret_cast<UniChar*>(*g->text);
    // Swapped in place, which works because each unit is read in full before its own two bytes are
    // written.
    for (UInt32 i = 0; i < units; ++i) text[i] = LoadBE16(text + i);

    // The style stream, then the styles it describes.
    g->styleStream.assign(kStreamHeaderSize, 0);
    // The word at 16 is the offset of the first run, where StylesFromStream starts; the header is
    // 20 bytes long, so the runs follow it directly.
    StoreBE32(g->styleStream.data() + 16, kStreamHeaderSize);
    for (size_t i = 0; i < runCount; ++i) AppendRun(g->styleStream, runs + i * kTextStyleRunSize, g->verticalMode != 0);
    if (VYStatus err = StylesFromStream(g)) return err;
    // Without the flag shadowStyles stays empty, which is how Compose and ContentRect tell that
    // there is no shadow.
    if (flags & kTextStyleSetDropShadow)
        if (VYStatus err = MakeShadowStyles(g)) return err;

    UInt32 length = 0;
    // The layout covers the sum of the run lengths, not the whole text: runs totalling 7 units in
    // a text of 10 lay out the first 7.
    for (UInt32 n : g->baseRuns.lengths) length += n;
    g->textLength = length;
    if (VYStatus err = GYUCreateTextLayoutWithTextHandle(g->text, 0, length, length,
                                                          static_cast<UInt32>(g->baseRuns.Count()),
                                                          g->baseRuns.lengths.data(), g->baseRuns.styles.data(),
                                                          &g->layout))
        return err;
    if (VYStatus err = GYUSetTransientFontMatching(g->layout, true)) return err;

    // The lines have to be known before the rotation below, which is set line by line from each
    // line's start.
    if (VYStatus err = BreakLines(g, (flags & kTextStyleSetNoWrap) != 0)) return err;
    if (VYStatus err = SetControl<Fract>(g->layout, kGYULineFlushFactorTag, g->flushFactor)) return err;
    if (VYStatus err = SetControl<Fract>(g->layout, kGYULineJustificationFactorTag, g->justificationFactor))
        return err;
    if (g->verticalMode != 0) {
        const GYUAttributeTag tag = kGYULineRotationTag;
        const ByteCount bytes = sizeof(Fixed);
        const Fixed rotation = kLineRotationVertical;
        const ConstGYUAttributeValuePtr value = &rotation;
        // Line controls are addressed by the offset at which a line starts, so each line gets its
        // own call; with no lines the loop does nothing.
        for (size_t i = 0; i < g->LineCount(); ++i)
            if (VYStatus err = GYUSetLineControls(g->layout, g->LineStart(i), 1, &tag, &bytes, &value)) return err;
    }
    return kErrNone;
}
