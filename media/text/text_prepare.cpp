// The text decompressor's input and the preparation of a sample for drawing: the style set, the
// flat atom list ('tovr', 'todr', 'tosd', 'totd'), hypertext and behaviour styles, the image
// description of codec type 'text', the decompression sequence that lays the text out, and the
// sequence's data sources.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/text/fonts.h"
#include "media/text/common/flat_atoms.h"
#include "media/text/text_routines.h"

namespace textmedia {
namespace {

using namespace textstyle;

// The atoms of the decompressor's input, in the order PrepareSampleForDrawing appends them: the
// text box, a draw box if the sample scrolls, the style set, and the text if there is some. 'todr'
// does double duty: SetDrawBox and SendDrawBox also use it as the type of the data source through
// which a new draw box reaches a running sequence.
constexpr OSType kInputBox = FourCC("tovr");
constexpr OSType kInputDrawBox = FourCC("todr");
constexpr OSType kInputStyleSet = FourCC("tosd");
constexpr OSType kInputText = FourCC("totd");
constexpr OSType kHighlightSource = FourCC("hlit");
constexpr OSType kHypertextStyle = FourCC("styl");
constexpr OSType kHypertextFace = FourCC("hfac");
constexpr OSType kHypertextColor = FourCC("hcol");
constexpr OSType kBehaviorStyles = FourCC("bstl");
constexpr OSType kBehaviorFlags = FourCC("bflg");
constexpr OSType kBehavior = FourCC("beha");
constexpr UInt32 kDefaultHypertextFace = 0x04;  // underline
constexpr UInt32 kMovieChangedAction = 0x40D;
constexpr CodecFlags kFrameLayOutOnly = 0x0008;
// The two questions put to HitTestDSequenceData. kHitTextSize fills two Fixed values, the width
// and then the height of the text; kHitCaret takes a character offset and fills a Rect. The buffer
// passed has to match the question.
constexpr int32_t kHitTextSize = 0x2000;
constexpr int32_t kHitCaret = 0x4000;
constexpr CodecQ kSequenceAccuracy = 0x3FF;

// The four values are left, top, right and bottom, written big-endian; p must have room for 16
// bytes.
void StoreBox(UInt8* p, const Fixed box[4]) {
    for (int i = 0; i < 4; ++i) StoreBE32(p + 4 * i, static_cast<UInt32>(box[i]));
}

bool Scrolls(const TextSampleData* r) { return r->horizontalScroll || r->verticalScroll; }

// The set's own numbering: 2 is centre, 3 is right, and 1 stands for everything else. It serves
// both directions, so text is held to the bottom of its box with kTextJustRight.
SInt16 Alignment(SInt32 justification) {
    return justification == kTextJustCenter ? 2 : (justification == kTextJustRight ? 3 : 1);
}

// Turns anti-aliased text on for the extraction of a sample that asks for it, and puts the
// process-wide settings back however the extraction ends.
class AntiAliasWindow {
  public:
    // At most one of three mechanisms is used, the first that applies. kind_ records which, so the
    // destructor undoes that one and leaves the others alone. If no anti-aliasing is asked for or
    // allowed, kind_ stays kNone and nothing is touched.
    AntiAliasWindow(const G* g, UInt32 displayFlags) {
        if (!g->antiAliasAllowed || !(g->highQuality || (displayFlags & kTextAntiAlias))) return;
        if (g->useAntiTextSwitch) {
            kind_ = kSwitch;
            aware_ = textatoms::AntiTextGetApplicationAware();
            enabled_ = textatoms::AntiTextGetEnabled();
            textatoms::AntiTextSetApplicationAware(1);
            textatoms::AntiTextSetEnabled(true);
        } else if (g->useGlypheryAntiAlias) {
            kind_ = kGlyphery;
            enabled_ = IsAntiAliasedTextEnabled(&minimum_);
            SetAntiAliasedTextEnabled(true, 12);
        } else if (!GetOutlinePreferred()) {
            // Entered when the preference was off, so the destructor's false restores what was
            // there. If it was on already, kind_ stays kNone and it is left on.
            kind_ = kOutline;
            SetOutlinePreferred(true);
        }
    }
    ~AntiAliasWindow() {
        switch (kind_) {
        case kSwitch:
            textatoms::AntiTextSetApplicationAware(aware_);
            textatoms::AntiTextSetEnabled(enabled_);
            break;
        case kGlyphery: SetAntiAliasedTextEnabled(enabled_, minimum_); break;
        case kOutline: SetOutlinePreferred(false); break;
        case kNone: break;
        }
    }
    AntiAliasWindow(const AntiAliasWindow&) = delete;
    AntiAliasWindow& operator=(const AntiAliasWindow&) = delete;

  private:
    enum Kind { kNone, kSwitch, kGlyphery, kOutline } kind_ = kNone;
    SInt32 aware_ = 0;
    Boolean enabled_ = false;
    SInt16 minimum_ = 0;
};

// The style set of a sample: the header of the record and one run per style element.
VYStatus BuildStyleSet(G* g, const TextSampleData* r, const TextSampleContent& content, std::vector<UInt8>* set) {
    const UInt32 count = r->characterCount;
    const SInt16 language = g->media ? GetMediaLanguage(g->media) : 0;
    const bool tx3g = g->timedTextDescription != nullptr;
    const UInt32 flags = r->displayFlags;

    // The elements, in the scrap's order; trailing ones that start at or past the text go, one stays.
    std::vector<const UInt8*> elements;
    const Size scrapSize = content.styles ? GetHandleSize(content.styles) : 0;
    if (scrapSize >= 2) {
        // The scrap starts with a two-byte element count, which is held to the number of whole
        // elements that fit in the handle. A count of 5 in a scrap with room for 3 gives 3, and a
        // negative count gives none.
        const Size n = std::min<Size>(LoadBES16(*content.styles), (scrapSize - 2) / static_cast<Size>(kScrpSTElementSize));
        for (Size i = 0; i < n; ++i)
            elements.push_back(reinterpret_cast<const UInt8*>(*content.styles) + 2 + i * kScrpSTElementSize);
    }
    UInt8 fallback[kScrpSTElementSize] = {};
    // The set needs at least one run. The description's default style stands in for missing
    // elements, or a zeroed element if the description is absent or too short; a size of 0 there
    // turns into 12 points below.
    if (elements.empty()) {
        if (g->textDescription && GetHandleSize(g->textDescription) >= static_cast<Size>(kTextDescFontName))
            std::memcpy(fallback, *g->textDescription + kTextDescDefaultStyle, sizeof fallback);
        elements.push_back(fallback);
    }
    while (elements.size() > 1 && LoadBE32(elements.back() + kScrpSTStart) >= count) elements.pop_back();

    // The description's font name stands for its font number in an unstyled sample.
    SInt16 namedFont = 0;
    if (!content.styled && g->textDescription) {
        Handle d = g->textDescription;
        const Size size = GetHandleSize(d);
        if (size > static_cast<Size>(kTextDescFontName)) {
            // The name is a length byte followed by its characters. A length of zero, or one that
            // runs past the handle, leaves namedFont at 0, and the element's own font number is
            // used.
            const Size n = (*d)[kTextDescFontName];
            if (n > 0 && n <= size - static_cast<Size>(kTextDescFontName) - 1) {
                Str255 name{};
                name[0] = static_cast<UInt8>(n);
                std::memcpy(name + 1, *d + kTextDescFontName + 1, static_cast<size_t>(n));
                GetFNum(name, &namedFont);
            }
        }
    }

    // Header and runs are one zeroed block, so fields that are not stored below read as 0.
    set->assign(kHeaderSize + elements.size() * kRunBytes, 0);
    UInt8* h = set->data();
    UInt32 headerFlags = 0;
    // Wrapping is switched off in two cases: timed text that does not wrap, and horizontal
    // scrolling without the flow flag, where the text is to run on past the width of its box.
    if ((tx3g && !r->wraps) || (r->horizontalScroll && !(flags & kTextFlowHorizontal))) headerFlags |= kSetNoWrap;
    StoreBE16(h + kHorizontalAlignment, static_cast<UInt16>(Alignment(r->justification)));
    StoreBE16(h + kVerticalAlignment, static_cast<UInt16>(Alignment(r->verticalJustification)));
    // The vertical mode stays 0 unless timed text sets the flag. It is then 1 for the four
    // language codes tested here and 2 for the others.
    if (tx3g && (flags & kTextVerticalText)) {
        const bool eastAsian = language == 11 || language == 19 || language == 23 || language == 33;
        StoreBE16(h + kVerticalMode, eastAsian ? 1 : 2);
    }
    // Keyed text has a clear background and other text an opaque one, except that timed text takes
    // the fourth byte of its background colour. Multiplying by 0x101 repeats the byte in both
    // halves of the word, so 0x80 becomes 0x8080 and 0xFF becomes 0xFFFF, the full range.
    UInt16 backgroundAlpha = 0xFFFF;
    if (flags & kTextKeyedText)
        backgroundAlpha = 0;
    else if (tx3g && GetHandleSize(g->timedTextDescription) > static_cast<Size>(kTx3gBackground + 3))
        backgroundAlpha = static_cast<UInt16>(static_cast<UInt8>((*g->timedTextDescription)[kTx3gBackground + 3]) * 0x101);
    StoreBE16(h + kBackgroundAlpha, backgroundAlpha);
    StoreBE16(h + kBackgroundColor, r->backgroundColor.red);
    StoreBE16(h + kBackgroundColor + 2, r->backgroundColor.green);
    StoreBE16(h + kBackgroundColor + 4, r->backgroundColor.blue);
    if (flags & kTextDropShadow) {
        headerFlags |= kSetDropShadow;
        const SInt16 t = r->dropShadowTransparency;
        // A transparency of 0 to 255 is widened in the same way, so 64 gives 0x4040; a value
        // outside that range gives full alpha.
        StoreBE16(h + kShadowAlpha, t >= 0 && t < 256 ? static_cast<UInt16>(t * 0x101) : 0xFFFF);
        for (int i = 0; i < 3; ++i) StoreBE16(h + kShadowColor + 2 * i, 0x7FFF);
        // The shadow's offset is the translation row of an identity matrix, whose nine values are
        // stored row by row.
        MatrixRecord m{};
        SetIdentityMatrix(&m);
        m.matrix[2][0] = Long2Fix(r->dropShadowOffset.h);
        m.matrix[2][1] = Long2Fix(r->dropShadowOffset.v);
        for (int i = 0; i < 9; ++i) StoreBE32(h + kShadowMatrix + 4 * i, static_cast<UInt32>(m.matrix[i / 3][i % 3]));
    }
    StoreBE32(h + kFlags, headerFlags);
    StoreBE32(h + kRunCount, static_cast<UInt32>(elements.size()));

    // Each run from its element's start to the next one's; starts out of order are held between the
    // previous start and the text's end, so no run ends before it starts.
    UInt32 previous = 0;
    for (size_t i = 0; i < elements.size(); ++i) {
        const UInt8* e = elements[i];
        // With 10 characters and starts of 0, 8 and 5 the runs come out as 0 to 8, 8 to 8 and 8 to
        // 10: the late 5 is lifted to 8, both as the end of the second run and as the start of the
        // third. The inner max keeps the upper bound from falling below the lower one, which
        // std::clamp requires.
        UInt32 start = std::clamp<UInt32>(LoadBE32(e + kScrpSTStart), previous, std::max(previous, count));
        if (i == 0) start = std::min<UInt32>(LoadBE32(e + kScrpSTStart), count);
        UInt32 end = count;
        if (i + 1 < elements.size())
            end = std::clamp<UInt32>(LoadBE32(elements[i + 1] + kScrpSTStart), start, std::max(start, count));
        previous = start;
        SInt16 font = LoadBES16(e + kScrpSTFont);
        if (!content.styled && namedFont != 0) font = namedFont;
        GYFontID id = 0;
        if (VYStatus err = FontToFontID(font, language, &id)) return err;
        const SInt16 size = LoadBES16(e + kScrpSTSize);
        UInt8* run = h + kHeaderSize + i * kRunBytes;
        StoreBE32(run + kRunStart, start);
        StoreBE32(run + kRunEnd, end);
        StoreBE32(run + kRunFont, static_cast<UInt32>(id));
        StoreBE32(run + kRunSize, static_cast<UInt32>(size > 0 ? Long2Fix(size) : Long2Fix(12)));
        const UInt8 face = e[kScrpSTFace];
        // The face byte is split: bit 0 goes to the bold field, and bits 0x02, 0x04, 0x20 and 0x40
        // go to the face field. Bits 0x08 and 0x10 are dropped. ApplyHypertextStyles and the
        // property setters split a face in the same way.
        StoreBE16(run + kRunBold, face & 1);
        StoreBE16(run + kRunFace, face & 0x66);
        StoreBE16(run + kRunAlpha, 0xFFFF);
        std::memcpy(run + kRunColor, e + kScrpSTColor, 6);
    }
    return kErrNone;
}

// Reads the first child of the type as a big-endian word. A missing child and a failed copy both
// give the fallback. The atom handed back is 0 when the child is missing, which
// ApplyHypertextStyles tests before it writes a clamped value.
UInt32 AtomWord(VYAtomContainer c, VYAtom parent, OSType type, UInt32 fallback, VYAtom* atom = nullptr) {
    const VYAtom a = VYFindChildByIndex(c, parent, type, 1, nullptr);
    if (atom) *atom = a;
    UInt8 be[4];
    if (!a || VYCopyAtomDataToPtr(c, a, false, 4, be, nullptr) != kErrNone) return fallback;
    return LoadBE32(be);
}

// Hypertext items take their style ('hfac', 'hcol') over their characters; item ends past the
// text are clamped and written back.
VYStatus ApplyHypertextStyles(TextSampleData* r, Handle setHandle) {
    VYAtomContainer c = r->wiredText;
    if (!c) return kErrNone;
    const VYAtom wired = VYFindChildByID(c, kParentAtomIsContainer, kTextAtomWiredText, 1, nullptr);
    if (!wired) return kErrNone;
    const SInt32 items = VYCountChildrenOfType(c, wired, kWiredTextItem);
    for (SInt32 i = 1; i <= items; ++i) {
        const VYAtom item = VYFindChildByIndex(c, wired, kWiredTextItem, static_cast<int16_t>(i), nullptr);
        if (!item) continue;
        VYAtom startAtom = 0, endAtom = 0;
        UInt32 start = AtomWord(c, item, kWiredTextStart, 0, &startAtom);
        UInt32 end = AtomWord(c, item, kWiredTextEnd, 0, &endAtom);
        UInt8 be[4];
        // With 20 characters an item of 15 to 30 becomes 15 to 20, and one of 25 to 30 becomes 20
        // to 20, which is then skipped as empty. The cut goes into the container so that later
        // readers of the link find the same range.
        if (start > r->characterCount && startAtom) {
            start = r->characterCount;
            StoreBE32(be, start);
            if (VYStatus err = VYSetAtomData(c, startAtom, 4, be)) return err;
        }
        if (end > r->characterCount && endAtom) {
            end = r->characterCount;
            StoreBE32(be, end);
            if (VYStatus err = VYSetAtomData(c, endAtom, 4, be)) return err;
        }
        if (start >= end) continue;
        // Read again for each item, because ReplaceStyleInSet has had the handle since and may
        // have changed the number of runs.
        const SInt32 count = LoadBES32(*setHandle + kRunCount);
        const UInt8* holding = nullptr;
        for (SInt32 k = 0; k < count; ++k) {
            const UInt8* run = reinterpret_cast<const UInt8*>(*setHandle) + kHeaderSize + k * kRunBytes;
            if (LoadBE32(run + kRunStart) <= start && start < LoadBE32(run + kRunEnd)) {
                holding = run;
                break;
            }
        }
        // Some run has to supply the font and size, so a link that starts outside all the runs
        // fails the whole preparation.
        if (!holding) return kErrParam;
        // The run is copied out before ReplaceStyleInSet gets the handle it lies in. The copy
        // keeps the font, size and alpha found at the link's first character and takes the link's
        // own range, face and colour, so a link that crosses several runs gets that one font
        // throughout.
        UInt8 run[kRunBytes];
        std::memcpy(run, holding, kRunBytes);
        const VYAtom style = VYFindChildByIndex(c, item, kHypertextStyle, 1, nullptr);
        const UInt32 face = style ? AtomWord(c, style, kHypertextFace, kDefaultHypertextFace) : kDefaultHypertextFace;
        UInt8 color[6] = {0, 0, 0, 0, 0xFF, 0xFF};
        if (style) {
            const VYAtom colorAtom = VYFindChildByIndex(c, style, kHypertextColor, 1, nullptr);
            UInt8 given[6];
            if (colorAtom && VYCopyAtomDataToPtr(c, colorAtom, false, 6, given, nullptr) == kErrNone)
                std::memcpy(color, given, 6);
        }
        StoreBE32(run + kRunStart, start);
        StoreBE32(run + kRunEnd, end);
        StoreBE16(run + kRunBold, face & 1);
        StoreBE16(run + kRunFace, face & 0x66);
        std::memcpy(run + kRunColor, color, 6);
        if (VYStatus err = ReplaceStyleInSet(setHandle, run)) return err;
    }
    return kErrNone;
}

// Behaviour styles: the flags, and the style of every link whose behaviour names one.
VYStatus ApplyBehaviorStyles(G* g, TextSampleData* r) {
    VYAtomContainer c = r->wiredText;
    if (!c) return kErrNone;
    const VYAtom wired = VYFindChildByID(c, kParentAtomIsContainer, kTextAtomWiredText, 1, nullptr);
    if (!wired) return kErrNone;
    const VYAtom styles = VYFindChildByIndex(c, wired, kBehaviorStyles, 1, nullptr);
    if (!styles) return kErrNone;
    // Without a flags atom the record keeps the flags it had.
    r->behaviorFlags = AtomWord(c, wired, kBehaviorFlags, r->behaviorFlags);
    r->hasBehaviorStyles = 1;
    const SInt32 items = VYCountChildrenOfType(c, wired, kWiredTextItem);
    for (SInt32 i = 1; i <= items; ++i) {
        const VYAtom item = VYFindChildByIndex(c, wired, kWiredTextItem, static_cast<int16_t>(i), nullptr);
        const VYAtom behavior = item ? VYFindChildByIndex(c, item, kBehavior, 1, nullptr) : 0;
        // Of the 20 bytes, the first and third words are used here. A first word of -1 means that
        // the link names no style.
        UInt8 b[20];
        if (!behavior || VYCopyAtomDataToPtr(c, behavior, false, sizeof b, b, nullptr) != kErrNone) continue;
        const SInt32 first = LoadBES32(b), third = LoadBES32(b + 8);
        if (first == -1) continue;
        // setBehaviorStyle gets the sample's handle when r is the current sample, and null when
        // some other record is being prepared.
        if (VYStatus err = setBehaviorStyle(g->currentSample && *g->currentSample == reinterpret_cast<Ptr>(r)
                                                ? g->currentSample
                                                : nullptr,
                                            c, styles, static_cast<SInt16>(i), static_cast<SInt16>(first)))
            return err;
        // If either of the two low flag bits is set, a link whose first and third words agree
        // becomes the active one. When several links agree, the last of them stays.
        if ((r->behaviorFlags & 3) && first == third) {
            r->activeLink = i;
            r->activeLinkBehavior = behavior;
        }
    }
    return kErrNone;
}

// Describes the input as a single frame of the text box's size, rounded to whole pixels. The
// caller owns the handle in out. A box that rounds to less than one pixel is not refused here, but
// PrepareSequence then begins no sequence for it.
VYStatus NewInputDescription(const TextSampleData* r, Size dataSize, Handle* out) {
    ImageDescriptionFields f{};
    f.cType = FourCC("text");
    f.version = 1;
    f.spatialQuality = 0x300;
    f.width = static_cast<int16_t>(FixRound(r->textBox[2] - r->textBox[0]));
    f.height = static_cast<int16_t>(FixRound(r->textBox[3] - r->textBox[1]));
    f.hRes = f.vRes = Long2Fix(72);
    f.dataSize = static_cast<int32_t>(dataSize);
    f.frameCount = 1;
    f.depth = 32;
    f.clutID = -1;
    ImageDescriptionHandle d = nullptr;
    if (VYStatus err = NewImageDescription(f, &d)) return err;
    *out = reinterpret_cast<Handle>(d);
    return kErrNone;
}

// One element of r->dataSources, a handle that holds these back to back as raw bytes. The number
// of entries follows from the handle's size.
struct DataSourceEntry {
    OSType type;
    CDSequenceDataSourcePtr source;
};

// Writes the draw box into the input's 'todr' atom (appended when absent), the record and the source.
VYStatus SetDrawBox(TextSampleData* r, const Fixed box[4], bool appendWhenAbsent) {
    UInt8 be[16];
    StoreBox(be, box);
    Handle input = r->decompressorData;
    Size offset = 0;
    // A scrolling sample has the atom from PrepareSampleForDrawing, so its caller passes false and
    // a missing atom is an error. For unwrapped timed text the first change adds the atom.
    VYStatus err = textatoms::FindAtom(input, 0, GetHandleSize(input), kInputDrawBox, 1, &offset);
    if (err == kErrAtomNotFound && appendWhenAbsent)
        err = textatoms::AddChildAtom(input, 0, GetHandleSize(input), kInputDrawBox, 0, sizeof be, be, nullptr);
    else if (err == kErrNone)
        err = textatoms::SetAtomData(input, offset, sizeof be, be);
    if (err) return err;
    // The record changes after the input has taken the box, so a failure above leaves the record's
    // boxes as they were. Both get the same value here, while scrolling by hand in SetTextProperty
    // moves drawBox alone.
    std::memcpy(r->drawBox, box, sizeof r->drawBox);
    std::memcpy(r->baseDrawBox, box, sizeof r->baseDrawBox);
    CDSequenceDataSourcePtr source = nullptr;
    if ((err = TextDataSource(r, kInputDrawBox, true, &source))) return err;
    return CDSequenceSetSourceData(source, be, sizeof be);
}

}  // namespace

// Looks the source up by type in the record's list and, if create is set, makes it on first use.
// Making one needs a live sequence. The list must not outlive that sequence, which EndTextSequence
// sees to.
VYStatus TextDataSource(TextSampleData* r, OSType type, Boolean create, CDSequenceDataSourcePtr* out) {
    *out = nullptr;
    const Size size = r->dataSources ? GetHandleSize(r->dataSources) : 0;
    const Size n = size / static_cast<Size>(sizeof(DataSourceEntry));
    for (Size i = 0; i < n; ++i) {
        DataSourceEntry e{};
        std::memcpy(&e, *r->dataSources + i * static_cast<Size>(sizeof e), sizeof e);
        if (e.type == type) {
            *out = e.source;
            return kErrNone;
        }
    }
    if (!create || !r->sequence) return kErrParam;
    CDSequenceDataSourcePtr source = nullptr;
    if (VYStatus err = CDSequenceNewDataSource(r->sequence, &source, type, 1, nullptr, nullptr, nullptr)) return err;
    if (!r->dataSources) {
        r->dataSources = NewHandle(0);
        if (!r->dataSources) return MemErrorOr(kErrMemFull);
    }
    const DataSourceEntry e{type, source};
    if (VYStatus err = PtrAndHand(&e, r->dataSources, sizeof e)) return err;
    *out = source;
    return kErrNone;
}

// Works on a record without a sequence too. Both fields end up empty, so TextDataSource cannot
// hand out a source that belonged to the ended sequence.
void EndTextSequence(TextSampleData* r) {
    if (r->sequence) CDSequenceEnd(r->sequence);  // its data sources go with it
    r->sequence = 0;
    DisposeHandle(r->dataSources);
    r->dataSources = nullptr;
}

// Begins a new sequence on the record's input, lays the text out and settles the draw box. It
// returns success with r->sequence at 0 when there is nothing to lay out, so a caller has to test
// the sequence and not just the status. measure matters for scrolling text alone.
VYStatus PrepareSequence(G* g, TextSampleData* r, Boolean measure) {
    if (!g || !r) return kErrParam;
    EndTextSequence(r);
    // A record with an image of its own is decompressed from that, and no text layout, measuring
    // or caret follows.
    if (r->imageDescription && r->imageData) {
        return DecompressSequenceBegin(&r->sequence, reinterpret_cast<ImageDescriptionHandle>(r->imageDescription),
                                       g->offscreen, nullptr, nullptr, nullptr, 0, nullptr, 0, kSequenceAccuracy, 0);
    }
    Handle d = r->decompressorDescription;
    if (!d || !r->decompressorData) return kErrNone;
    ImageDescriptionFields f{};
    if (GetImageDescriptionFields(reinterpret_cast<ImageDescriptionHandle>(d), &f) != kErrNone || f.width < 1 ||
        f.height < 1)
        return kErrNone;
    if (VYStatus err = DecompressSequenceBegin(&r->sequence, reinterpret_cast<ImageDescriptionHandle>(d), g->offscreen,
                                               nullptr, nullptr, nullptr, 0, nullptr, 0, kSequenceAccuracy, 0))
        return err;
    // The layout pass comes before the hit tests, which ask the sequence about the text it has
    // just been given.
    if (VYStatus err = DecompressTextInput(r, kFrameLayOutOnly)) return err;

    const bool tx3g = g->timedTextDescription != nullptr;
    if (!Scrolls(r)) {
        // Of the text that does not scroll, just unwrapped timed text has its draw box adjusted,
        // since it can be wider than the box.
        if (!(tx3g && !r->wraps)) return CaretIfShown(g, r);
        Fixed size[2] = {};
        int32_t unused = 0;
        if (VYStatus err = HitTestDSequenceData(r->sequence, size, sizeof size, Point{0, 0}, &unused, kHitTextSize))
            return err;
        Fixed box[4];
        std::memcpy(box, r->drawBox, sizeof box);
        bool changed = false;
        // Enlarges the box around the edge or centre that the justification fixes, if the text is
        // larger than the box. For a box of 0 to 100 and text 140 wide, right gives -40 to 100 and
        // centre gives -20 to 120; otherwise the box stays. The 64-bit sum keeps two large edges
        // from overflowing a Fixed.
        const auto place = [&](int lo, int hi, Fixed extent, SInt32 justification) {
            if (extent <= box[hi] - box[lo]) return;
            if (justification == kTextJustRight) {
                box[lo] = box[hi] - extent;
                changed = true;
            } else if (justification == kTextJustCenter) {
                box[lo] = static_cast<Fixed>((static_cast<int64_t>(box[lo]) + box[hi] - extent) >> 1);
                box[hi] = box[lo] + extent;
                changed = true;
            }
        };
        place(0, 2, size[0], r->justification);
        place(1, 3, size[1], r->verticalJustification);
        if (changed)
            if (VYStatus err = SetDrawBox(r, box, true)) return err;
        return CaretIfShown(g, r);
    }
    CDSequenceDataSourcePtr source = nullptr;
    if (VYStatus err = TextDataSource(r, kInputDrawBox, true, &source)) return err;
    if (measure) {
        Fixed size[2] = {};
        int32_t unused = 0;
        if (VYStatus err = HitTestDSequenceData(r->sequence, size, sizeof size, Point{0, 0}, &unused, kHitTextSize))
            return err;
        r->textWidth = size[0];
        r->textHeight = size[1];
        // Unless the text flows horizontally, the draw box is the text box, widened to the right
        // when the text is wider: a box of 0 to 200 with text 350 wide becomes 0 to 350. Narrower
        // text leaves the width alone.
        if (!(r->displayFlags & kTextFlowHorizontal)) {
            Fixed box[4];
            std::memcpy(box, r->textBox, sizeof box);
            if (r->textWidth > box[2] - box[0]) box[2] = box[0] + r->textWidth;
            if (VYStatus err = SetDrawBox(r, box, false)) return err;
        }
    }
    return CaretIfShown(g, r);
}

// Asks the sequence where the caret for selectionStart lies, so the layout pass must have run.
// When no caret is wanted it returns success and leaves caretRect as it was.
VYStatus CaretIfShown(G* g, TextSampleData* r) {
    // The caret shows where the text can be selected and the record has the focus.
    if (!(g->editState & 1) || !r->hasFocus || !r->sequence) return kErrNone;
    int32_t offset[2] = {static_cast<int32_t>(r->selectionStart), 0};
    Rect caret{};
    if (VYStatus err = HitTestDSequenceData(r->sequence, &caret, sizeof caret, Point{0, 0}, offset, kHitCaret))
        return err;
    r->caretRect = caret;
    return kErrNone;
}

// Feeds the whole input to the sequence; both must exist, as neither is tested here. The handle is
// locked while its bytes are read through a bare pointer, and its earlier state is put back
// afterwards, so a lock of the caller's survives.
VYStatus DecompressTextInput(TextSampleData* r, CodecFlags flags) {
    Handle input = r->decompressorData;
    const SInt8 state = HGetState(input);
    HLock(input);
    CodecFlags out = 0;
    const VYStatus err =
        DecompressSequenceFrameS(r->sequence, *input, static_cast<int32_t>(GetHandleSize(input)), flags, &out, nullptr);
    HSetState(input, state);
    return err;
}

// count goes on as the size argument, where SendDrawBox gives a number of bytes. A count of zero
// sends a null pointer, whatever records holds.
VYStatus SendHighlights(TextSampleData* r, const UInt8* records, SInt32 count) {
    CDSequenceDataSourcePtr source = nullptr;
    if (VYStatus err = TextDataSource(r, kHighlightSource, true, &source)) return err;
    return CDSequenceSetSourceData(source, count ? const_cast<UInt8*>(records) : nullptr, count);
}

// Hands the record's draw box to the running sequence without a new layout pass. The 'todr' atom
// of the input is not rewritten.
VYStatus SendDrawBox(TextSampleData* r) {
    UInt8 be[16];
    StoreBox(be, r->drawBox);
    CDSequenceDataSourcePtr source = nullptr;
    if (VYStatus err = TextDataSource(r, kInputDrawBox, true, &source)) return err;
    return CDSequenceSetSourceData(source, be, sizeof be);
}

// The style set is finished first, in a handle of its own, so a failure up to that point leaves
// the earlier input in place. After that the input is built anew, described, and given to a fresh
// sequence.
VYStatus PrepareSampleForDrawing(G* g, TextSampleData* r, const TextSampleContent& content) {
    std::vector<UInt8> set;
    if (VYStatus err = BuildStyleSet(g, r, content, &set)) return err;
    OwnedHandle setHandle(NewHandle(static_cast<Size>(set.size())));
    if (!setHandle) return MemErrorOr(kErrMemFull);
    std::memcpy(*setHandle.get(), set.data(), set.size());
    if (VYStatus err = ApplyHypertextStyles(r, setHandle.get())) return err;

    DisposeHandle(r->decompressorData);
    r->decompressorData = NewHandle(0);
    if (!r->decompressorData) return MemErrorOr(kErrMemFull);
    Handle input = r->decompressorData;
    const Size end = 0;
    UInt8 be[16];
    StoreBox(be, r->textBox);
    if (VYStatus err = textatoms::AddChildAtom(input, 0, end, kInputBox, 0, sizeof be, be, nullptr)) return err;
    // The draw box starts out equal to the text box; PrepareSequence widens it once the text has
    // been measured.
    if (Scrolls(r))
        if (VYStatus err = textatoms::AddChildAtom(input, 0, GetHandleSize(input), kInputDrawBox, 0, sizeof be, be, nullptr))
            return err;
    // AddChildAtom enlarges the input while it reads through a bare pointer into the set, and that
    // allocation could move an unlocked handle.
    HLock(setHandle.get());
    VYStatus err = textatoms::AddChildAtom(input, 0, GetHandleSize(input), kInputStyleSet, 0,
                                           GetHandleSize(setHandle.get()), *setHandle.get(), nullptr);
    HUnlock(setHandle.get());
    if (err) return err;
    const Size textBytes = content.text ? GetHandleSize(content.text) : 0;
    // Empty text adds no 'totd' at all, so readers of the input have to allow for its absence.
    if (textBytes > 0) {
        // The decompressor reads the text big-endian, as stored.
        std::vector<UInt8> text(static_cast<size_t>(textBytes));
        const UInt16* units = reinterpret_cast<const UInt16*>(*content.text);
        for (Size i = 0; i < textBytes / 2; ++i) StoreBE16(text.data() + 2 * i, units[i]);
        if ((err = textatoms::AddChildAtom(input, 0, GetHandleSize(input), kInputText, 0, textBytes, text.data(),
                                           nullptr)))
            return err;
    }
    // Runs once the style set is in the input and before the image description is made, so that
    // the data size recorded there is that of the finished input.
    if ((err = ApplyBehaviorStyles(g, r))) return err;

    // Cleared before the new one is made, so that a failure cannot leave a disposed handle in the
    // record.
    DisposeHandle(r->decompressorDescription);
    r->decompressorDescription = nullptr;
    if ((err = NewInputDescription(r, GetHandleSize(input), &r->decompressorDescription))) return err;
    return PrepareSequence(g, r, true);
}

// Builds a container with a single action and has the movie execute it. Failures are swallowed, so
// the extraction that called goes on regardless.
void RunMovieChangedAction(G* g) {
    if (!g->movie) return;
    VYAtomContainer actions = nullptr;
    if (VYNewAtomContainer(&actions) != kErrNone) return;
    VYAtom action = 0;
    UInt8 be[4];
    StoreBE32(be, kMovieChangedAction);
    if (VYInsertChild(actions, kParentAtomIsContainer, kWiredAction, 1, 1, 0, nullptr, &action) == kErrNone &&
        VYInsertChild(actions, action, kWiredActionWhich, 1, 1, 4, be, nullptr) == kErrNone) {
        CGrafPtr port = nullptr;
        GDHandle device = nullptr;
        GetGWorld(&port, &device);
        // The port's clip is copied before the actions run and put back after them, so a clip they
        // set does not cut later drawing. Without a port, or without memory for the region, the
        // actions still run.
        RgnHandle clip = port ? NewRgn() : nullptr;
        if (clip) GetPortClipRegion(port, clip);
        MovieExecuteWiredActions(g->movie, 0, actions);
        if (clip) {
            SetPortClipRegion(port, clip);
            DisposeRgn(clip);
        }
    }
    VYDisposeAtomContainer(actions);
}

// Loads a sample into the record. With fresh false the lists and the hypertext state are renewed,
// but no new input or sequence is prepared.
VYStatus ExtractTextData(G* g, TextSampleData* record, Handle sample, Size size, Boolean fresh, Rect* boxOut,
                         SInt32* delayOut) {
    if (!g || !record) return kErrParam;
    // The sample's lists are rebuilt from its atoms.
    DisposeHandle(g->blinkList);
    g->blinkList = nullptr;
    DisposeHandle(g->karaokeData);
    g->karaokeData = nullptr;
    VYDisposeAtomContainer(g->trackActions);
    g->trackActions = nullptr;
    VYDisposeAtomContainer(g->frameActions);
    g->frameActions = nullptr;
    UInt32 flags = 0;
    OSType format = 0;
    if (g->textDescription && GetHandleSize(g->textDescription) >= static_cast<Size>(kTextDescDisplayFlags + 4)) {
        flags = LoadBE32(*g->textDescription + kTextDescDisplayFlags);
        format = LoadBE32(*g->textDescription + kTextDescFormat);
    }
    // Stays in force until the function returns, so the parsing and the layout in
    // PrepareSampleForDrawing both run under it.
    AntiAliasWindow antiAlias(g, flags);
    TextSampleContent content;
    if (VYStatus err = ParseTextSample(g, record, sample, size, fresh, boxOut, delayOut, &content)) return err;
    // Without a usable description format is 0, and the function ends here with success: the
    // sample is parsed, but nothing is prepared for drawing.
    if (format != kTextDescriptionFormat && format != kPlainTextDescriptionFormat) return kErrNone;
    const bool hypertext = record->wiredText != nullptr;
    // The movie is told when hypertext appears or goes away, not for each sample. The flag is set
    // first, so that code run by the action sees the new state.
    if (hypertext != (g->hasHypertext != 0)) {
        g->hasHypertext = hypertext;
        RunMovieChangedAction(g);
    }
    if (!fresh) return kErrNone;
    if (VYStatus err = PrepareSampleForDrawing(g, record, content)) return err;
    if (boxOut) *boxOut = record->textBoxRect;
    return kErrNone;
}

}  // namespace textmedia

namespace textmedia {

// Prepares a sample into a record of the caller's and leaves the instance's saved fields as they
// were. ParseTextSample works through g, so the code from the saving to the restoring has to run
// through to its end: an early return in between would lose the current sample's lists.
VYStatus ExtractOtherSample(G* g, TextSampleData* record, Handle sample, Size size) {
    if (!g || !record) return kErrParam;
    // What an extraction keeps in the instance belongs to the current sample: it is set aside, and
    // what the other sample brings is dropped afterwards.
    Handle blinkList = g->blinkList, karaokeData = g->karaokeData;
    VYAtomContainer trackActions = g->trackActions, frameActions = g->frameActions, hypertext = g->hypertextData;
    const SInt32 karaokeStart = g->karaokeStart;
    const UInt32 encoding = g->textEncoding;
    const UInt16 editState = g->editState;
    const Boolean colorHilite = g->karaokeTextColorHilite;
    // Cleared so that parsing finds no lists of the current sample, and the disposal at the end
    // meets just what this sample brought.
    g->blinkList = g->karaokeData = nullptr;
    g->trackActions = g->frameActions = g->hypertextData = nullptr;
    UInt32 flags = 0;
    OSType format = 0;
    if (g->textDescription && GetHandleSize(g->textDescription) >= static_cast<Size>(kTextDescDisplayFlags + 4)) {
        flags = LoadBE32(*g->textDescription + kTextDescDisplayFlags);
        format = LoadBE32(*g->textDescription + kTextDescFormat);
    }
    VYStatus err = kErrNone;
    {
        AntiAliasWindow antiAlias(g, flags);
        TextSampleContent content;
        err = ParseTextSample(g, record, sample, size, true, nullptr, nullptr, &content);
        // Another format is an error here, where ExtractTextData accepts it, since the record
        // would come back with nothing to draw.
        if (!err && format != kTextDescriptionFormat && format != kPlainTextDescriptionFormat) err = kErrParam;
        if (!err) err = PrepareSampleForDrawing(g, record, content);
    }
    // Runs after success and failure alike. What the other sample brought is freed before the
    // saved values return; the other way round would free the current sample's lists.
    DisposeHandle(g->blinkList);
    DisposeHandle(g->karaokeData);
    VYDisposeAtomContainer(g->trackActions);
    VYDisposeAtomContainer(g->frameActions);
    VYDisposeAtomContainer(g->hypertextData);
    g->blinkList = blinkList;
    g->karaokeData = karaokeData;
    g->trackActions = trackActions;
    g->frameActions = frameActions;
    g->hypertextData = hypertext;
    g->karaokeStart = karaokeStart;
    g->textEncoding = encoding;
    g->editState = editState;
    g->karaokeTextColorHilite = colorHilite;
    return err;
}

}  // namespace textmedia
