// The text media handler's styles, fonts and metrics: font numbers as Glyphery font IDs, the style
// set's default style, run replacement, behaviour styles of hypertext links, a description's
// default style, and measuring styled text-editing records (line widths, the minimum text box).
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/text/fonts.h"
#include "host/text/port_text.h"
#include "host/text/script_manager.h"
#include "host/text/text_edit.h"
#include "media/text/common/flat_atoms.h"
#include "media/text/text_routines.h"

namespace textmedia {
namespace {

using namespace textstyle;

constexpr Size kFontNameMax = 256;
constexpr OSType kBehaviorStyle = FourCC("styl");
constexpr OSType kBehaviorFace = FourCC("hfac");
constexpr OSType kBehaviorColor = FourCC("hcol");

// Picks the script whose application font stands in when a font number can't be resolved. Every
// language code not listed maps to Roman, including the 0 that assignDefaultStyle passes when
// there is no media.
ScriptCode ScriptForLanguage(SInt16 language) {
    switch (language) {
    case 11: return kVYScriptJapanese;
    case 19: return kVYScriptChineseTrad;
    case 23: return kVYScriptKorean;
    case 33: return kVYScriptChineseSimp;
    default: return kVYScriptRoman;
    }
}

// Decoded view of one stored run. first and end are native-order copies of the bounds and form a
// half-open range; bytes keeps the whole big-endian record. Code that moves a bound changes first
// or end and leaves bytes stale, which is fine because WriteRuns stores the two fields over the
// copied record.
struct Run {
    UInt32 first;
    UInt32 end;
    UInt8 bytes[kRunBytes];
};

// The runs of a set whose count fits the handle (a count that does not fit gives none).
bool ReadRuns(Handle set, std::vector<Run>* runs) {
    runs->clear();
    // A null handle counts as size 0, so it fails the header test below instead of being
    // dereferenced.
    const Size size = set ? GetHandleSize(set) : 0;
    if (size < kHeaderSize) return false;
    const SInt32 count = LoadBES32(*set + kRunCount);
    // Dividing the space that is left, rather than multiplying the count, keeps a huge stored
    // count from overflowing. Spare bytes after the last counted run are accepted.
    if (count < 0 || count > (size - kHeaderSize) / kRunBytes) return false;
    runs->resize(static_cast<size_t>(count));
    for (SInt32 i = 0; i < count; ++i) {
        Run& r = (*runs)[static_cast<size_t>(i)];
        std::memcpy(r.bytes, *set + kHeaderSize + i * kRunBytes, kRunBytes);
        r.first = LoadBE32(r.bytes + kRunStart);
        r.end = LoadBE32(r.bytes + kRunEnd);
    }
    return true;
}

// Makes the handle exactly header plus runs, then rewrites the count and the runs; the rest of the
// header stays as it was. The resize may move the block, so *set is read again after it and no
// earlier pointer into the set may be reused.
VYStatus WriteRuns(Handle set, const std::vector<Run>& runs) {
    const Size wanted = kHeaderSize + static_cast<Size>(runs.size()) * kRunBytes;
    SetHandleSize(set, wanted);
    if (GetHandleSize(set) != wanted) return MemErrorOr(kErrMemFull);
    StoreBE32(*set + kRunCount, static_cast<UInt32>(runs.size()));
    for (size_t i = 0; i < runs.size(); ++i) {
        UInt8* p = reinterpret_cast<UInt8*>(*set) + kHeaderSize + i * kRunBytes;
        std::memcpy(p, runs[i].bytes, kRunBytes);
        // The bounds go in after the record copy, so runs that were split or trimmed get their new
        // limits while all their other fields survive.
        StoreBE32(p + kRunStart, runs[i].first);
        StoreBE32(p + kRunEnd, runs[i].end);
    }
    return kErrNone;
}

// Saves the current port's text font, size and face and puts them back.
struct PortTextState {
    CGrafPtr port = nullptr;
    SInt16 font = 0, size = 0;
    StyleField face = 0;
    PortTextState() {
        GDHandle device = nullptr;
        GetGWorld(&port, &device);
        // Without a current port the saved values stay at zero.
        if (port) {
            font = GetPortTextFont(port);
            size = GetPortTextSize(port);
            face = GetPortTextFace(port);
        }
    }
    // Restores into whichever port is current at this moment, so the port must not be switched
    // while an instance is alive.
    ~PortTextState() {
        TextFont(font);
        TextSize(size);
        TextFace(face);
    }
};

}  // namespace

// Resolves a font number to an ID, retrying with the application font of the language's script
// when the number is unknown; other errors are returned at once. *id is written by the first
// lookup, so after a failure it may hold an intermediate value and callers must go by the status.
VYStatus FontToFontID(SInt16 fontNumber, SInt16 language, GYFontID* id) {
    if (!id) return kErrParam;
    VYStatus err = GYUFONDtoFontID(fontNumber, 0, id);
    if (err == kErrFontNotFound) {
        const SInt16 applicationFont =
            static_cast<SInt16>(GetScriptVariable(ScriptForLanguage(language), kVYScriptApplicationFont));
        err = GYUFONDtoFontID(applicationFont, 0, id);
    }
    if (err != kErrNone) return err;
    if (*id == kGYInvalidFontID) return kErrFontNotFound;
    // The same face again by its unique name: a family's plain face may stand for another of its names.
    char name[kFontNameMax];
    ByteCount length = 0;
    err = GYUFindFontName(*id, kFontUniqueName, kFontNoPlatformCode, kFontNoScriptCode, kFontNoLanguageCode,
                          sizeof name, name, &length, nullptr);
    if (err != kErrNone) return err;
    // Keeps the lookup by name inside the 256-byte buffer, even if the reported length is larger
    // than what was stored.
    length = std::min<ByteCount>(length, sizeof name);
    GYFontID found = 0;
    err = GYUFindFontFromName(name, length, kFontUniqueName, kFontNoPlatformCode, kFontNoScriptCode,
                              kFontNoLanguageCode, &found);
    if (err != kErrNone) return err;
    if (found == 0) return kErrFontNotFound;
    *id = found;
    return kErrNone;
}

// Builds a one-run set from the text description: font, size, face and colour come from its
// default style, the background from the current sample. The set is grown if too small but not
// shrunk, and ReadRuns tolerates the extra bytes. Header fields other than background, shadow
// matrix and count are left alone.
VYStatus assignDefaultStyle(G* g, Handle set) {
    if (!g || !set || !g->textDescription) return kErrParam;
    Handle d = g->textDescription;
    // The fixed part is copied into a zeroed buffer, so a description shorter than that reads as
    // zeros instead of running past its handle.
    UInt8 fixed[kTextDescFixedSize] = {};
    std::memcpy(fixed, *d, static_cast<size_t>(std::min<Size>(GetHandleSize(d), sizeof fixed)));
    const UInt8* style = fixed + kTextDescDefaultStyle;
    Str255 name{};
    const Size descSize = GetHandleSize(d);
    if (descSize > static_cast<Size>(kTextDescFontName)) {
        // The name's length byte is cut to the bytes that really follow it: a length of 20 with 5
        // bytes left gives a 5-character name.
        const Size n = std::min<Size>((*d)[kTextDescFontName], descSize - static_cast<Size>(kTextDescFontName) - 1);
        name[0] = static_cast<UInt8>(n);
        if (n) std::memcpy(name + 1, *d + kTextDescFontName + 1, static_cast<size_t>(n));
    }
    SInt16 font = LoadBES16(style + kScrpSTFont);
    // A stored name takes precedence over the font number. GetFNum yields 0 both for an unknown
    // name and for the system font, so a 0 is checked against the name of font 0. If that doesn't
    // match either, the number from the style record stands.
    if (name[0]) {
        SInt16 family = 0;
        GetFNum(name, &family);
        Str255 system{};
        GetFontName(0, system);
        if (family != 0)
            font = family;
        else if (system[0] == name[0] && std::memcmp(system + 1, name + 1, name[0]) == 0)
            font = 0;
    }
    GYFontID id = 0;
    if (VYStatus err = FontToFontID(font, g->media ? GetMediaLanguage(g->media) : 0, &id)) return err;
    const TextSampleData* record =
        g->currentSample && *g->currentSample ? reinterpret_cast<const TextSampleData*>(*g->currentSample) : nullptr;
    // White is the background when no sample is current.
    const RGBColor background = record ? record->backgroundColor : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    if (GetHandleSize(set) < kHeaderSize + kRunBytes) {
        SetHandleSize(set, kHeaderSize + kRunBytes);
        if (GetHandleSize(set) < kHeaderSize + kRunBytes) return MemErrorOr(kErrMemFull);
    }
    UInt8* p = reinterpret_cast<UInt8*>(*set);
    StoreBE16(p + kBackgroundColor, background.red);
    StoreBE16(p + kBackgroundColor + 2, background.green);
    StoreBE16(p + kBackgroundColor + 4, background.blue);
    MatrixRecord identity{};
    SetIdentityMatrix(&identity);
    // Stores the matrix row by row: i = 5 is row 1, column 2, at byte offset 20.
    for (int i = 0; i < 9; ++i) StoreBE32(p + kShadowMatrix + 4 * i, static_cast<UInt32>(identity.matrix[i / 3][i % 3]));
    StoreBE32(p + kRunCount, 1);
    UInt8* run = p + kHeaderSize;
    // Clears every field not set below, so the run's start and end are both 0 and it covers no
    // characters as it stands.
    std::memset(run, 0, kRunBytes);
    StoreBE32(run + kRunFont, static_cast<UInt32>(id));
    // The size is stored as 16.16 fixed point: 12 becomes 0x000C0000.
    StoreBE32(run + kRunSize, static_cast<UInt32>(Long2Fix(LoadBES16(style + kScrpSTSize))));
    const UInt8 face = style[kScrpSTFace];
    // Bold has a field of its own, apart from the other face bits.
    StoreBE16(run + kRunBold, face & 1);
    // The mask keeps italic, underline, condense and extend, and drops bold, outline and shadow. A
    // face of 0x13 (bold, italic, shadow) gives bold 1 and face 0x02.
    StoreBE16(run + kRunFace, face & 0x66);
    StoreBE16(run + kRunAlpha, 0xFFFF);
    std::memcpy(run + kRunColor, style + kScrpSTColor, 6);
    return kErrNone;
}

// Lays a run over a set, cutting away what it covers. With runs 0-10 and 10-20, a new run 5-12
// gives 0-5, 5-12 and 12-20: the first run keeps its left part, the second its right part. The
// runs are expected in ascending order, since one pass builds the output in that order.
VYStatus ReplaceStyleInSet(Handle set, const UInt8* newRun) {
    if (!set || !newRun) return kErrParam;
    std::vector<Run> runs;
    if (!ReadRuns(set, &runs)) return kErrParam;
    if (runs.empty()) return kErrNone;
    Run n{};
    std::memcpy(n.bytes, newRun, kRunBytes);
    n.first = LoadBE32(newRun + kRunStart);
    n.end = LoadBE32(newRun + kRunEnd);
    bool inside = false;
    // The new run must start inside an existing run, or exactly where one starts; otherwise the
    // set is left unchanged and the call still succeeds. The equality test admits empty runs,
    // whose first equals end and which the range test can't match.
    for (const Run& r : runs) inside = inside || r.first == n.first || (r.first <= n.first && n.first < r.end);
    if (!inside) return kErrNone;
    std::vector<Run> out;
    // Putting a run in the middle of another turns one run into three, hence room for two more.
    out.reserve(runs.size() + 2);
    bool placed = false;
    for (const Run& r : runs) {
        if (r.first == n.first && r.end == n.end) {  // the same bounds: replaced in place
            // If several runs have these same bounds, they collapse into one.
            if (!placed) out.push_back(n);
            placed = true;
            continue;
        }
        // An empty run needs its own test, as the usual one misses an empty run sitting at
        // n.first. An empty run that is covered leaves neither a left nor a right part, so it
        // disappears.
        const bool overlaps = r.first == r.end ? (n.first <= r.first && r.first < n.end)
                                               : (r.first < n.end && r.end > n.first);
        if (!overlaps) {
            if (!placed && r.first >= n.end && r.first != n.first) {
                out.push_back(n);
                placed = true;
            }
            out.push_back(r);
            continue;
        }
        if (r.first < n.first) {
            Run left = r;
            left.end = n.first;
            out.push_back(left);
        }
        if (!placed) out.push_back(n);
        placed = true;
        if (r.end > n.end) {
            Run right = r;
            right.first = n.end;
            out.push_back(right);
        }
    }
    if (!placed) out.push_back(n);
    return WriteRuns(set, out);
}

// Gives the run that holds a link's first character the face and colour of one behaviour style,
// then writes the style set back into the sample's data. The whole run changes, even where it
// reaches beyond the link. Atoms that are absent or can't be read count as "nothing to do" and
// return success, whereas a style set that can't be parsed, or has no run at the start, is
// kErrParam.
VYStatus setBehaviorStyle(Handle recordHandle, VYAtomContainer c, VYAtom behaviorStyles, SInt16 linkIndex,
                          SInt16 styleIndex) {
    if (!recordHandle || !*recordHandle || !c) return kErrNone;
    TextSampleData* record = reinterpret_cast<TextSampleData*>(*recordHandle);
    const VYAtom wired = VYFindChildByIndex(c, kParentAtomIsContainer, kTextAtomWiredText, 1, nullptr);
    if (!wired) return kErrNone;
    const VYAtom link = VYFindChildByIndex(c, wired, kWiredTextItem, linkIndex, nullptr);
    if (!link) return kErrNone;
    const VYAtom startAtom = VYFindChildByIndex(c, link, kWiredTextStart, 1, nullptr);
    if (!startAtom) return kErrNone;
    UInt8 be[6] = {};
    if (VYCopyAtomDataToPtr(c, startAtom, false, 4, be, nullptr) != kErrNone) return kErrNone;
    const UInt32 start = LoadBE32(be);
    const VYAtom style = VYFindChildByIndex(c, behaviorStyles, kBehaviorStyle, styleIndex, nullptr);
    if (!style) return kErrNone;
    const VYAtom faceAtom = VYFindChildByIndex(c, style, kBehaviorFace, 1, nullptr);
    const VYAtom colorAtom = VYFindChildByIndex(c, style, kBehaviorColor, 1, nullptr);
    // Both atoms are required; a style with just a face or just a colour changes nothing.
    if (!faceAtom || !colorAtom) return kErrNone;
    if (VYCopyAtomDataToPtr(c, faceAtom, false, 4, be, nullptr) != kErrNone) return kErrNone;
    const UInt32 face = LoadBE32(be);
    UInt8 color[6] = {};
    if (VYCopyAtomDataToPtr(c, colorAtom, false, 6, color, nullptr) != kErrNone) return kErrNone;

    Handle input = record->decompressorData;
    if (!input) return kErrNone;
    Size offset = 0;
    // A sample whose data has no 'tosd' atom has no style set to change, which is not an error.
    if (textatoms::FindAtom(input, 0, GetHandleSize(input), FourCC("tosd"), 1, &offset) != kErrNone) return kErrNone;
    Handle set = nullptr;
    if (VYStatus err = textatoms::GetAtomDataAsHandle(input, offset, textatoms::GetAtomDataSize(input, offset), &set))
        return err;
    OwnedHandle owned(set);
    std::vector<Run> runs;
    if (!ReadRuns(set, &runs)) return kErrParam;
    const Run* holding = nullptr;
    for (const Run& r : runs)
        if (r.first <= start && start < r.end) {
            holding = &r;
            break;
        }
    if (!holding) return kErrParam;
    UInt8 run[kRunBytes];
    // The copy keeps the run's own bounds, so ReplaceStyleInSet finds a run with equal bounds and
    // swaps it in place instead of splitting. Font, size and alpha carry over unchanged.
    std::memcpy(run, holding->bytes, kRunBytes);
    StoreBE16(run + kRunBold, face & 1);
    StoreBE16(run + kRunFace, face & 0x66);
    std::memcpy(run + kRunColor, color, 6);
    if (VYStatus err = ReplaceStyleInSet(set, run)) return err;
    // SetAtomData is given a bare pointer into set, so the block must not move while the sample's
    // data is being written.
    HLock(set);
    const VYStatus err = textatoms::SetAtomData(input, offset, GetHandleSize(set), *set);
    HUnlock(set);
    return err;
}

// Writes a complete default style into a text description. A size of 0 or less means the default
// font size, and a null colour means black. If the handle can't be resized, the function returns
// without a status and the description's contents stay as they were.
void SetStyle(Handle d, SInt16 font, SInt16 size, StyleField face, const RGBColor* color) {
    if (!d) return;
    if (size <= 0) size = GetDefFontSize();
    const RGBColor c = color ? *color : RGBColor{0, 0, 0};
    SInt16 ascent = 0, height = 0;
    {
        // Line height and ascent can be measured only with the font set in the port, so the port
        // is changed inside this scope and restored at its end.
        PortTextState saved;
        TextFont(font);
        TextSize(size);
        TextFace(face);
        FontInfo info{};
        GetFontInfo(&info);
        ascent = info.ascent;
        height = static_cast<SInt16>(info.ascent + info.descent + info.leading);
    }
    Str255 name{};
    // Fonts 0 and 1 get an empty name, which makes assignDefaultStyle go by the font number
    // instead.
    if (font > 1) GetFontName(font, name);
    const Size wanted = static_cast<Size>(kTextDescInstanceSize) + name[0];
    if (GetHandleSize(d) != wanted) {
        SetHandleSize(d, wanted);
        if (GetHandleSize(d) != wanted) return;
    }
    UInt8* e = reinterpret_cast<UInt8*>(*d) + kTextDescDefaultStyle;
    StoreBE32(e + kScrpSTStart, 0);
    StoreBE16(e + kScrpSTHeight, static_cast<UInt16>(height));
    StoreBE16(e + kScrpSTAscent, static_cast<UInt16>(ascent));
    StoreBE16(e + kScrpSTFont, static_cast<UInt16>(font));
    e[kScrpSTFace] = face;
    e[kScrpSTFace + 1] = 0;
    StoreBE16(e + kScrpSTSize, static_cast<UInt16>(size));
    StoreBE16(e + kScrpSTColor, c.red);
    StoreBE16(e + kScrpSTColor + 2, c.green);
    StoreBE16(e + kScrpSTColor + 4, c.blue);
    std::memcpy(*d + kTextDescFontName, name, static_cast<size_t>(name[0]) + 1);
}

// Measures the characters from one line start to the next. Returns 0 for a bad line number,
// missing text or an empty line. The line starts must be current, so TECalText has to run after a
// change of text or box.
SInt16 GetLineWidth(SInt16 line, TEHandle te) {
    if (!te || !*te) return 0;
    TERec& r = **te;
    if (line < 0 || line >= r.nLines || !r.hText) return 0;
    // Uses the smaller of the recorded length and the handle's real size, so measuring can't run
    // past the text.
    const SInt32 length = std::min<SInt32>(r.teLength, static_cast<SInt32>(GetHandleSize(r.hText)));
    SInt32 first = std::min<SInt32>(r.lineStarts[line], length);
    const SInt32 last = std::min<SInt32>(r.lineStarts[line + 1], length);
    if (last <= first) return 0;
    PortTextState saved;
    // The previous states are put back at the end rather than simply unlocking, so a handle the
    // caller had locked stays locked. The locks matter because r and the text pointer refer
    // straight into relocatable blocks.
    const SInt8 recordState = HGetState(reinterpret_cast<Handle>(te));
    const SInt8 textState = HGetState(r.hText);
    HLock(reinterpret_cast<Handle>(te));
    HLock(r.hText);
    SInt32 width = 0;
    TEStyleHandle styles = r.styleHandle;
    // A lineHeight of -1 marks a record with per-run styles, whose lines can differ in height.
    if (r.lineHeight != -1 || !styles || !*styles || !(*styles)->styleTab) {
        // One style: the record's own font (the port's, as the record was made in it).
        width = TextWidth(*r.hText, static_cast<SInt16>(first), static_cast<SInt16>(last - first));
    } else {
        const TEStyleRec& s = **styles;
        const SInt32 runs = s.nRuns;
        // The run holding the line's first character: a halving search over the run starts.
        SInt32 lo = 0, hi = runs - 1;
        while (lo < hi) {
            // Rounding up is what ends the loop: with lo = 0 and hi = 1, rounding down would pick
            // 0 again and again. For run starts 0, 5, 9 and first = 6, mid 1 moves lo to 1, then
            // mid 2 moves hi to 1, so run 1 is found.
            const SInt32 mid = (lo + hi + 1) / 2;
            if (s.runs[mid].startChar <= first)
                lo = mid;
            else
                hi = mid - 1;
        }
        const Size tableEntries = GetHandleSize(reinterpret_cast<Handle>(s.styleTab)) / static_cast<Size>(sizeof(STElement));
        for (SInt32 i = lo; i < runs && first < last; ++i) {
            // The end of a run is the start of the next entry, so the last run relies on the
            // closing entry that TextEdit keeps after the nRuns real ones.
            const SInt32 runEnd = std::min<SInt32>(s.runs[i + 1].startChar, last);
            const SInt16 index = s.runs[i].styleIndex;
            // A run whose index lies outside the style table is measured in whatever font is
            // already set.
            if (index >= 0 && index < tableEntries) {
                const STElement& e = (*s.styleTab)[index];
                TextFont(e.stFont);
                TextSize(e.stSize);
                TextFace(e.stFace);
            }
            if (runEnd > first) width += TextWidth(*r.hText, static_cast<SInt16>(first), static_cast<SInt16>(runEnd - first));
            // Moves on to the next run's text but not backwards, even if a run ends before the
            // current position.
            first = std::max(first, runEnd);
        }
    }
    HSetState(r.hText, textState);
    HSetState(reinterpret_cast<Handle>(te), recordState);
    // Saturates instead of wrapping: a width of 40000 comes back as 32767.
    return static_cast<SInt16>(std::clamp<SInt32>(width, INT16_MIN, INT16_MAX));
}

// Shrinks *box to the laid-out text and then places it according to the justification. The record
// is changed for good: it keeps the given rectangle as both destination and view, and flush-left
// alignment.
void CalcMinimumTEBox(TEHandle te, SInt16 justification, Rect* box) {
    if (!te || !*te || !box) return;
    const Rect given = *box;
    (*te)->destRect = given;
    (*te)->viewRect = given;
    (*te)->just = kVYTEFlushLeft;
    // Line breaks depend on the rectangle just set, and both nLines and GetLineWidth read the
    // results, so this has to come first.
    TECalText(te);
    SInt32 widest = 0;
    const SInt16 lines = (*te)->nLines;
    for (SInt16 i = 0; i < lines; ++i) widest = std::max<SInt32>(widest, GetLineWidth(i, te));
    box->right = static_cast<SInt16>(box->left + widest + 4);
    SInt32 height = 0;
    const TERec& r = **te;
    if (r.lineHeight != -1) {
        height = SInt32{r.lineHeight} * lines;
    } else if (r.styleHandle && *r.styleHandle && (*r.styleHandle)->lhTab) {
        const LHHandle lh = (*r.styleHandle)->lhTab;
        // Line heights are read no further than the table's real size; lines beyond it add
        // nothing.
        const Size entries = GetHandleSize(reinterpret_cast<Handle>(lh)) / static_cast<Size>(sizeof(LHElement));
        for (SInt32 i = 0; i < lines && i < entries; ++i) height += (*lh)[i].lhHeight;
    }
    box->bottom = static_cast<SInt16>(box->top + height);
    switch (justification) {
    case kTextJustLeft:
        // Left-justified text keeps the full given width, so just the height is fitted.
        box->left = given.left;
        box->right = given.right;
        break;
    case kTextJustCenter: {
        // Takes half the unused width off each side: a box from 0 to 100 shrunk to 0-60 gives d =
        // 20 and ends as 20-80.
        const SInt16 d = static_cast<SInt16>((given.right - box->right) >> 1);
        box->left = static_cast<SInt16>(box->left + d);
        box->right = static_cast<SInt16>(given.right - d);
        break;
    }
    case kTextJustRight:
        // Slides the shrunk box to the right edge: 0-60 within 0-100 becomes 40-100.
        box->left = static_cast<SInt16>(box->left + given.right - box->right);
        box->right = given.right;
        break;
    default: break;
    }
}

VYStatus GetMetrics(G* g, Handle metrics) {
    // The metrics are measured on the current sample's edit record; nothing here gives a sample one.
    const TextSampleData* record =
        g && g->currentSample && *g->currentSample ? reinterpret_cast<const TextSampleData*>(*g->currentSample) : nullptr;
    if (!record || !record->editRecord || !metrics) return kErrParam;
    return kErrParam;
}

}  // namespace textmedia
