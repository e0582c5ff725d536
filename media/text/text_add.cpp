// Adding text samples: plain text in one style, a styled text-editing record, hilite-only samples,
// the extra data held for the next sample, the find hilite of a sample and the text procedure.
#include <algorithm>
#include <cstring>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/media_queries.h"
#include "host/movies/movie_import.h"
#include "host/movies/movies.h"
#include "host/text/fonts.h"
#include "host/text/text_edit.h"
#include "host/text/text_encodings.h"
#include "media/text/text_routines.h"

namespace textmedia {
namespace {

constexpr Size kMaxTextLength = 32767;  // the sample's 16-bit length
// The view rectangle of the temporary edit record in AddTextSample, which exists to measure text
// and not to show it: one unit wide and high, at negative coordinates.
constexpr Rect kNoView{-100, -100, -99, -99};

// Gives null both for a null handle and for a handle whose block is gone. The result points into
// the block, so it must not be kept across a call that may move or resize the handle.
TextSampleData* Record(Handle h) { return h && *h ? reinterpret_cast<TextSampleData*>(*h) : nullptr; }

// Bits above the low 16 are dropped, so signed values cast to UInt16 keep their two's complement
// form: -5 is stored as FF FB.
void PutBE16(std::vector<UInt8>& b, UInt32 v) {
    b.push_back(static_cast<UInt8>(v >> 8));
    b.push_back(static_cast<UInt8>(v));
}
void PutBE32(std::vector<UInt8>& b, UInt32 v) {
    PutBE16(b, v >> 16);
    PutBE16(b, v & 0xFFFF);
}
// The size counts the 8 header bytes as well as the payload, so callers add 8: a 4-byte value goes
// under a size of 12.
void PutHeader(std::vector<UInt8>& b, Size size, OSType type) {
    PutBE32(b, static_cast<UInt32>(size));
    PutBE32(b, type);
}
void PutRect(std::vector<UInt8>& b, const Rect& r) {
    PutBE16(b, static_cast<UInt16>(r.top));
    PutBE16(b, static_cast<UInt16>(r.left));
    PutBE16(b, static_cast<UInt16>(r.bottom));
    PutBE16(b, static_cast<UInt16>(r.right));
}

// The font table of a style scrap: each font number once, those with a name with it.
std::vector<UInt8> FontTableOf(Handle scrap, bool* any) {
    std::vector<UInt8> table;
    *any = false;
    const Size size = GetHandleSize(scrap);
    if (size < 2) return table;
    // The count in the scrap is limited to the elements that fit in the handle: a count of 5 with
    // room for 3 reads 3. A negative count gives a negative n and the loop does not run.
    const Size n = std::min<Size>(LoadBES16(*scrap), (size - 2) / static_cast<Size>(kScrpSTElementSize));
    std::vector<SInt16> seen;
    for (Size i = 0; i < n; ++i) {
        const SInt16 font = LoadBES16(*scrap + 2 + i * kScrpSTElementSize + kScrpSTFont);
        if (std::find(seen.begin(), seen.end(), font) != seen.end()) continue;
        seen.push_back(font);
        *any = true;
        Str255 name{};
        GetFontName(font, name);
        if (name[0] == 0) continue;
        PutBE16(table, static_cast<UInt16>(font));
        // Copies the length byte along with the characters: a three-letter name takes 4 bytes
        // here, 6 with the font number before it.
        table.insert(table.end(), name, name + 1 + name[0]);
    }
    return table;
}

}  // namespace

// The common end of AddTextSample and AddTESample. It completes the caller's description in place,
// lays the sample out as a 16-bit length, the text and then the optional atoms, and adds both to
// the media. The description stays the caller's to dispose, and its handle may come back with
// another size. A null styleScrap means the default style in the description covers the whole
// text.
VYStatus BuildAndAddTextSample(G* g, const void* text, Size size, const RGBColor* backColor, SInt16 justification,
                               const Rect* textBox, const Rect* shrunkBox, UInt32 displayFlags, TimeValue scrollDelay,
                               SInt16 hiliteStart, SInt16 hiliteEnd, const RGBColor* hiliteColor, Handle description,
                               Handle styleScrap, TimeValue duration, TimeValue* sampleTime) {
    if (!g || !description || size < 0 || (size > 0 && !text)) return kErrParam;
    // The length is 16 bits: a longer text would be written with a wrapped length.
    if (size > kMaxTextLength) return kErrParam;
    // These conditions decide which atoms are written. The shrunk box and the scroll delay need
    // both their flag and a value, while a hilite needs a start that is not negative and lies
    // before the end: 3 to 7 is written, 3 to 3 or a start of -1 is not.
    const bool tbox = (displayFlags & kTextShrinkTextBoxToFit) && shrunkBox;
    const bool hlit = hiliteStart >= 0 && hiliteStart < hiliteEnd;
    const bool dlay = (displayFlags & (kTextScrollIn | kTextScrollOut)) && scrollDelay > 0;
    const bool hclr = hiliteColor != nullptr;
    const bool shadow = (displayFlags & kTextDropShadow) != 0;
    const bool styl = styleScrap != nullptr;
    const Size karaokeSize = g->karaokeData ? GetHandleSize(g->karaokeData) : 0;
    const Size wiredSize = g->hypertextData ? GetHandleSize(reinterpret_cast<Handle>(g->hypertextData)) : 0;
    const bool encd = g->textEncoding != 0;
    const RGBColor background = backColor ? *backColor : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};

    // The box within the track's rectangle; no width or height takes the track's.
    Fixed trackWidth = 0, trackHeight = 0;
    if (g->track) GetTrackDimensions(g->track, &trackWidth, &trackHeight);
    // Track dimensions are 16.16 fixed point, so the shift keeps the whole part: 0x01400000
    // becomes 320, and a fraction is dropped. Without a track the rectangle is empty.
    const Rect track{0, 0, static_cast<SInt16>(trackHeight >> 16), static_cast<SInt16>(trackWidth >> 16)};
    Rect box{};
    if (textBox) {
        // The box is cut to the track: in a track 320 wide, a box from 300 to 500 becomes 300 to
        // 320.
        box.top = std::max(textBox->top, track.top);
        box.left = std::max(textBox->left, track.left);
        box.bottom = std::min(textBox->bottom, track.bottom);
        box.right = std::min(textBox->right, track.right);
    }
    // Only the far edge is replaced and the near edge stays: in a track 320 wide, a box from 10 to
    // 10 becomes 10 to 320. A null textBox leaves all edges at 0 and so takes the whole track.
    if (box.right <= box.left) box.right = track.right;
    if (box.bottom <= box.top) box.bottom = track.bottom;

    // The description, completed.
    if (GetHandleSize(description) < static_cast<Size>(kTextDescInstanceSize)) {
        SetHandleSize(description, kTextDescInstanceSize);
        if (GetHandleSize(description) < static_cast<Size>(kTextDescInstanceSize)) return MemErrorOr(kErrMemFull);
    }
    // The length byte of the font name is capped by the bytes the handle has past the fixed part,
    // so the size stored below never claims more than is there: a length of 9 with 4 bytes left
    // counts as 4.
    const Size nameLength =
        std::min<Size>(static_cast<UInt8>((*description)[kTextDescFontName]), GetHandleSize(description) - kTextDescFixedSize);
    // The stored description is exactly as long as its size says: a longer handle would be written
    // whole and misplace every description after it.
    SetHandleSize(description, static_cast<Size>(kTextDescFixedSize) + nameLength);
    if (GetHandleSize(description) != static_cast<Size>(kTextDescFixedSize) + nameLength) return MemErrorOr(kErrMemFull);
    // Taken only after the last resize, since SetHandleSize may move the block and leave an
    // earlier pointer dangling.
    UInt8* d = reinterpret_cast<UInt8*>(*description);
    StoreBE32(d + kTextDescSize, static_cast<UInt32>(kTextDescFixedSize + nameLength));
    StoreBE32(d + kTextDescFormat, kTextDescriptionFormat);
    // A data reference index already set by the caller is kept; only 0 is replaced.
    if (LoadBE16(d + kTextDescDataRefIndex) == 0) StoreBE16(d + kTextDescDataRefIndex, 1);
    StoreBE32(d + kTextDescDisplayFlags, displayFlags);
    // Widened through SInt32 so that a negative justification keeps its sign: -1 is stored as
    // FFFFFFFF.
    StoreBE32(d + kTextDescJustification, static_cast<UInt32>(static_cast<SInt32>(justification)));
    StoreBE16(d + kTextDescBackground, background.red);
    StoreBE16(d + kTextDescBackground + 2, background.green);
    StoreBE16(d + kTextDescBackground + 4, background.blue);
    StoreBE16(d + kTextDescDefaultBox, static_cast<UInt16>(box.top));
    StoreBE16(d + kTextDescDefaultBox + 2, static_cast<UInt16>(box.left));
    StoreBE16(d + kTextDescDefaultBox + 4, static_cast<UInt16>(box.bottom));
    StoreBE16(d + kTextDescDefaultBox + 6, static_cast<UInt16>(box.right));

    // The sample, laid out whole before anything held is consumed: a failure leaves it held.
    std::vector<UInt8> s;
    PutBE16(s, static_cast<UInt32>(size));
    if (size) s.insert(s.end(), static_cast<const UInt8*>(text), static_cast<const UInt8*>(text) + size);
    if (styl) {
        const Size n = GetHandleSize(styleScrap);
        // The scrap is copied unchanged, its count word included. The font table that follows
        // gives the names behind the font numbers in it.
        PutHeader(s, n + 8, kTextAtomStyle);
        s.insert(s.end(), *styleScrap, *styleScrap + n);
        bool any = false;
        const std::vector<UInt8> table = FontTableOf(styleScrap, &any);
        if (any) {
            PutHeader(s, static_cast<Size>(table.size()) + 8, kTextAtomFontTable);
            s.insert(s.end(), table.begin(), table.end());
        }
    }
    if (tbox) {
        // 8 bytes of header and four 16-bit edges.
        PutHeader(s, 16, kTextAtomTextBox);
        PutRect(s, *shrunkBox);
    }
    if (hlit) {
        PutHeader(s, 16, kTextAtomHilite);
        PutBE32(s, static_cast<UInt32>(hiliteStart));
        PutBE32(s, static_cast<UInt32>(hiliteEnd));
    }
    if (dlay) {
        PutHeader(s, 12, kTextAtomScrollDelay);
        PutBE32(s, static_cast<UInt32>(scrollDelay));
    }
    if (hclr) {
        PutHeader(s, 14, kTextAtomHiliteColor);
        PutBE16(s, hiliteColor->red);
        PutBE16(s, hiliteColor->green);
        PutBE16(s, hiliteColor->blue);
    }
    if (shadow) {
        // The vertical offset goes before the horizontal one. Offset and transparency are two
        // separate atoms under the one flag, and both values stay in g for later samples.
        PutHeader(s, 12, kTextAtomDropShadowOffset);
        PutBE16(s, static_cast<UInt16>(g->dropShadowOffset.v));
        PutBE16(s, static_cast<UInt16>(g->dropShadowOffset.h));
        PutHeader(s, 10, kTextAtomDropShadowTransparency);
        PutBE16(s, static_cast<UInt16>(g->dropShadowTransparency));
    }
    if (karaokeSize) {
        PutHeader(s, karaokeSize + 8, kTextAtomKaraoke);
        s.insert(s.end(), *g->karaokeData, *g->karaokeData + karaokeSize);
    }
    if (wiredSize) {
        Handle w = reinterpret_cast<Handle>(g->hypertextData);
        PutHeader(s, wiredSize + 8, kTextAtomWiredText);
        s.insert(s.end(), *w, *w + wiredSize);
    }
    if (encd) {
        // Works on a copy, so the encoding held in g stays as it was set. When the low 16 bits are
        // Unicode and the 10 bits above them hold 7, the upper half is dropped and plain Unicode
        // is written; other values are written whole.
        UInt32 encoding = g->textEncoding;
        if ((encoding & 0xFFFF) == kTextEncodingUnicode && ((encoding >> 16) & 0x3FF) == 7) encoding = kTextEncodingUnicode;
        PutHeader(s, 12, kTextAtomEncoding);
        PutBE32(s, encoding);
    }
    // The vector holds at least the 2 length bytes, so this handle is never empty, even for a
    // sample without text.
    Handle sample = NewHandle(static_cast<Size>(s.size()));
    if (!sample) return MemErrorOr(kErrMemFull);
    std::memcpy(*sample, s.data(), s.size());
    // Karaoke and wired text go with exactly one sample.
    DisposeHandle(g->karaokeData);
    g->karaokeData = nullptr;
    VYDisposeAtomContainer(g->hypertextData);
    g->hypertextData = nullptr;
    const VYStatus err = AddMediaSample(g->media, sample, 0, static_cast<UInt32>(s.size()), duration, description, 1, 0,
                                        sampleTime);
    DisposeHandle(sample);
    return err;
}

// Describes the text by one style, held in g's own description, which is reused from call to call.
// If the box is to be shrunk, the text is first laid out in a temporary edit record to find the
// smaller box. The sample itself always gets the caller's bytes, not the converted ones used for
// measuring.
VYStatus AddTextSample(G* g, const void* text, UInt32 size, SInt16 fontNumber, SInt16 fontSize, StyleField face,
                       const RGBColor* textColor, const RGBColor* backColor, SInt16 justification, const Rect* textBox,
                       UInt32 displayFlags, TimeValue scrollDelay, SInt16 hiliteStart, SInt16 hiliteEnd,
                       const RGBColor* hiliteColor, TimeValue duration, TimeValue* sampleTime) {
    Handle d = g->textDescription;
    // Without a description no sample is added and sampleTime is not written, yet the result is
    // kErrNone.
    if (!d) return kErrNone;
    // Compared while still unsigned: a size such as 0xFFFFFFFF would turn negative in the cast to
    // Size further down.
    if (size > static_cast<UInt32>(kMaxTextLength)) return kErrParam;
    // Clears what the previous sample left in the shared description, its font name included,
    // before the new style goes in.
    std::memset(*d, 0, static_cast<size_t>(GetHandleSize(d)));
    SetStyle(d, fontNumber, fontSize, face, textColor);
    Rect shrunk = textBox ? *textBox : Rect{};
    if ((displayFlags & kTextShrinkTextBoxToFit) && textBox) {
        // A style scrap with a single element: the count 1, then the default style that SetStyle
        // has just put into the description. It makes the measured text use the same font, size
        // and face as the sample.
        OwnedHandle scrap(NewHandle(2 + static_cast<Size>(kScrpSTElementSize)));
        if (!scrap) return MemErrorOr(kErrMemFull);
        StoreBE16(*scrap.get(), 1);
        std::memcpy(*scrap.get() + 2, *d + kTextDescDefaultStyle, kScrpSTElementSize);
        const void* bytes = text;
        Size length = static_cast<Size>(size);
        OwnedHandle converted;
        UInt32 form = 0;
        ByteCount offset = 0, n = 0;
        // Text goes through conversion if the held encoding is Unicode or the detected form is one
        // of the Unicode forms. The edit record is then given text in the encoding of the media's
        // language. If the format can't be identified, the bytes are measured as they are.
        if (size > 0 && VYIdentifyTextBufferFormat(text, size, &form, &offset, &n) == kErrNone &&
            (g->textEncoding == kTextEncodingUnicode || form == kVYUnicodeDefaultForm || form == kVYUnicodeUTF16BEForm ||
             form == kVYUnicodeUTF16LEForm)) {
            TextEncoding to = kBKStringEncodingOrvaneRoman;
            VYGetTextEncodingFromLangCode(g->media ? GetMediaLanguage(g->media) : 0, &to);
            converted.reset(NewHandle(0));
            if (!converted) return MemErrorOr(kErrMemFull);
            if (VYStatus err = VYTextConvertBufferToHandle(text, size, VYUnicodeEncodingOfForm(form), to, converted.get()))
                return err;
            // Points into the converted handle, which is declared outside this block so that it
            // lives until the text has been inserted.
            bytes = *converted.get();
            length = GetHandleSize(converted.get());
        }
        TEHandle te = TEStyleNew(textBox, &kNoView);
        if (!te) return MemErrorOr(kErrMemFull);
        // Conversion can make the text longer than the original, so the limit is applied again.
        // This shortens only what is measured.
        VYStatus err = TEStyleInsert(bytes, static_cast<SInt32>(std::min<Size>(length, kMaxTextLength)), scrap.get(), te);
        if (!err) {
            // The calculation starts from the full text box, and shrunk is altered only once the
            // insertion has succeeded.
            shrunk = *textBox;
            CalcMinimumTEBox(te, justification, &shrunk);
        }
        // The edit record has no owning wrapper, so it is disposed before the error is returned.
        TEDispose(te);
        if (err) return err;
    }
    // No style scrap is passed, so the sample gets neither a style atom nor a font table.
    return BuildAndAddTextSample(g, text, static_cast<Size>(size), backColor, justification, textBox, &shrunk,
                                 displayFlags, scrollDelay, hiliteStart, hiliteEnd, hiliteColor, d, nullptr, duration,
                                 sampleTime);
}

// Takes text and styles from an edit record. The first style element becomes the default style of
// a new description, and the full scrap goes into the sample only if there are several elements.
// The edit record stays the caller's, with its selection and the lock state of its text put back.
VYStatus AddTESample(G* g, TEHandle te, const RGBColor* backColor, SInt16 justification, const Rect* textBox,
                     UInt32 displayFlags, TimeValue scrollDelay, SInt16 hiliteStart, SInt16 hiliteEnd,
                     const RGBColor* hiliteColor, TimeValue duration, TimeValue* sampleTime) {
    if (!te || !*te) return -1;
    OwnedHandle description(NewHandleClear(kTextDescInstanceSize));
    if (!description) return MemErrorOr(kErrMemFull);
    // TEGetStyleScrapHandle covers the current selection, so everything is selected for the call
    // and the user's selection is restored right after it.
    const SInt16 oldStart = (*te)->selStart, oldEnd = (*te)->selEnd;
    TESetSelect(0, kVYTEMaxLength, te);
    OwnedHandle scrap(TEGetStyleScrapHandle(te));
    TESetSelect(oldStart, oldEnd, te);
    const Size scrapSize = scrap ? GetHandleSize(scrap.get()) : 0;
    const SInt16 elements = scrapSize >= 2 ? LoadBES16(*scrap.get()) : 0;
    Handle passed = nullptr;
    // No usable element, as with a missing scrap or one too short for its first element: a default
    // style is made up, with white text on a black background and black text otherwise, also when
    // backColor is null.
    if (elements <= 0 || scrapSize < 2 + static_cast<Size>(kScrpSTElementSize)) {
        const bool blackBack = backColor && backColor->red == 0 && backColor->green == 0 && backColor->blue == 0;
        const RGBColor textColor = blackBack ? RGBColor{0xFFFF, 0xFFFF, 0xFFFF} : RGBColor{0, 0, 0};
        SetStyle(description.get(), 1, GetDefFontSize(), 0, &textColor);
    } else {
        const UInt8* e = reinterpret_cast<const UInt8*>(*scrap.get()) + 2;
        std::memcpy(*description.get() + kTextDescDefaultStyle, e, kScrpSTElementSize);
        // As the default style the element applies from the first character, whatever start it had
        // in the scrap.
        StoreBE32(*description.get() + kTextDescDefaultStyle + kScrpSTStart, 0);
        const SInt16 font = LoadBES16(e + kScrpSTFont);
        // The name is stored after the fixed fields so that the font can be found by more than its
        // number. The handle must grow first, because the copy takes the length byte and all
        // characters: 7 bytes for a six-letter name.
        if (font > 1) {
            Str255 name{};
            GetFontName(font, name);
            SetHandleSize(description.get(), kTextDescInstanceSize + name[0]);
            if (GetHandleSize(description.get()) != static_cast<Size>(kTextDescInstanceSize + name[0]))
                return MemErrorOr(kErrMemFull);
            std::memcpy(*description.get() + kTextDescFontName, name, static_cast<size_t>(name[0]) + 1);
        }
        // Borrowed: scrap still owns the handle and outlives the call below. A single element is
        // already in the description in full.
        if (elements > 1) passed = scrap.get();
    }
    Rect shrunk = textBox ? *textBox : Rect{};
    if ((displayFlags & kTextShrinkTextBoxToFit) && textBox) CalcMinimumTEBox(te, justification, &shrunk);
    Handle text = (*te)->hText;
    // The shorter of the recorded length and the real handle size, so the copy can't run past the
    // text block. A missing text handle gives 0, which goes with the null pointer passed below.
    const Size length = std::min<Size>((*te)->teLength, text ? GetHandleSize(text) : 0);
    const SInt8 state = text ? HGetState(text) : 0;
    // BuildAndAddTextSample allocates and resizes handles while it uses the bare text pointer, so
    // the block must not move until it returns. The earlier state is restored, not simply
    // unlocked, as the handle may have been locked before.
    if (text) HLock(text);
    const VYStatus err = BuildAndAddTextSample(g, text ? *text : nullptr, length, backColor, justification, textBox,
                                               &shrunk, displayFlags, scrollDelay, hiliteStart, hiliteEnd, hiliteColor,
                                               description.get(), passed, duration, sampleTime);
    if (text) HSetState(text, state);
    return err;
}

// Adds a sample that carries a hilite range but no text: a text length of 0, the hilite atom and,
// if given, the color atom. With a color that is 2 + 16 + 14 = 32 bytes. The data held in g for
// the next sample is neither written nor consumed.
VYStatus AddHiliteSample(G* g, SInt16 hiliteStart, SInt16 hiliteEnd, const RGBColor* color, TimeValue duration,
                         TimeValue* sampleTime) {
    std::vector<UInt8> s;
    PutBE16(s, 0);
    PutHeader(s, 16, kTextAtomHilite);
    // Unlike in BuildAndAddTextSample, the range is written without a test. Widening through
    // SInt32 keeps a negative value whole: -1 becomes FFFFFFFF.
    PutBE32(s, static_cast<UInt32>(static_cast<SInt32>(hiliteStart)));
    PutBE32(s, static_cast<UInt32>(static_cast<SInt32>(hiliteEnd)));
    if (color) {
        PutHeader(s, 14, kTextAtomHiliteColor);
        PutBE16(s, color->red);
        PutBE16(s, color->green);
        PutBE16(s, color->blue);
    }
    OwnedHandle sample(NewHandle(static_cast<Size>(s.size())));
    OwnedHandle description(NewHandleClear(kTextDescInstanceSize));
    if (!sample || !description) return MemErrorOr(kErrMemFull);
    std::memcpy(*sample.get(), s.data(), s.size());
    StoreBE32(*description.get() + kTextDescFormat, kTextDescriptionFormat);
    // The description of the media's last sample.
    TimeValue last = -1;
    // Searches backward, by the negative rate, from the last time unit of the media to the nearest
    // sync sample. The description found there is then used for the new sample, so that it goes by
    // the same box and style.
    GetMediaNextInterestingTime(g->media, kNextTimeSyncSample | kNextTimeEdgeOK, GetMediaDuration(g->media) - 1,
                                -kFixed1, &last, nullptr);
    if (VYStatus err = GetMediaSampleReference(g->media, nullptr, nullptr, last, nullptr, nullptr, description.get(),
                                               nullptr, 1, nullptr, nullptr))
        return err;
    return AddMediaSample(g->media, sample.get(), 0, static_cast<UInt32>(s.size()), duration, description.get(), 1, 1,
                          sampleTime);
}

// Changes the hilite on display without writing to the media: it updates the current sample's
// record and the state in g, then forces a redraw.
VYStatus HiliteTextSample(G* g, TimeValue sampleTime, SInt16 start, SInt16 end, const RGBColor* color) {
    if (TextSampleData* r = Record(g->currentSample)) {
        // The hilite stored with the sample is switched off in the loaded record so that the range
        // given here, kept as the selection, takes its place.
        r->hiliteStart = r->hiliteEnd = -1;
        r->selectionStart = static_cast<UInt32>(start);
        r->selectionEnd = static_cast<UInt32>(end);
    }
    // An empty range is marked by a start of -1: 4 to 4 gives start -1 and end 4, so the start is
    // the field to test.
    g->hiliteStart = start != end ? start : -1;
    g->hiliteEnd = end;
    SInt32 number = -1;
    if (g->track && g->media)
        MediaTimeToSampleNum(g->media, TrackTimeToMediaTime(sampleTime, g->track), &number, nullptr, nullptr);
    // Ties the hilite to the sample at the given time, which is converted from track to media time
    // first. It stays -1 if there is no track or media.
    g->hiliteSampleNumber = number;
    // With a null color the old hiliteColor stays in place, so this flag must be checked before
    // that field is used.
    g->hiliteColorGiven = color != nullptr;
    if (color) g->hiliteColor = *color;
    g->hiliteDrawn = false;
    // The blink list belongs to the former hilite, so it is dropped, and the idle delay is cleared
    // before idling is scheduled again.
    DisposeHandle(g->blinkList);
    g->blinkList = nullptr;
    if (g->idleDelay != 0) g->idleDelay = 0;
    TextRescheduleIdle(g);
    return MediaForceUpdate(g->target, kMediaForceUpdateRedraw);
}

// Encoding, shadow offset and transparency are copied in and stay for all later samples. Karaoke
// and wired data are held for the next one only, replace what was held before, and are cleared by
// a null data pointer.
VYStatus SetTextSampleData(G* g, void* data, OSType type) {
    switch (type) {
    case kTextAtomEncoding:
        if (!data) return kErrParam;
        // Copied in the machine's own byte order, unlike the karaoke table; BuildAndAddTextSample
        // turns it big-endian when it writes the atom.
        std::memcpy(&g->textEncoding, data, 4);
        return kErrNone;
    case kTextAtomDropShadowOffset:
        if (!data) return kErrParam;
        std::memcpy(&g->dropShadowOffset, data, sizeof g->dropShadowOffset);
        return kErrNone;
    case kTextAtomDropShadowTransparency:
        if (!data) return kErrParam;
        std::memcpy(&g->dropShadowTransparency, data, sizeof g->dropShadowTransparency);
        return kErrNone;
    case kTextAtomKaraoke: {
        DisposeHandle(g->karaokeData);
        g->karaokeData = nullptr;
        if (!data) return kErrNone;
        // The table as the caller gives it (big-endian, as the sample stores it): its count, then 8 bytes each.
        const UInt32 count = LoadBE32(data);
        // Keeps 4 + count * 8 within a signed 32-bit size: the largest count let through,
        // 268435455, gives 2147483644 bytes. The old table is already gone when a count is
        // refused.
        if (count > static_cast<UInt32>((INT32_MAX - 4) / 8)) return kErrParam;
        // A table of 3 entries takes 4 + 24 = 28 bytes. The data is copied, so the caller keeps
        // its own.
        return PtrToHand(data, &g->karaokeData, 4 + static_cast<Size>(count) * 8);
    }
    case kTextAtomWiredText: {
        VYDisposeAtomContainer(g->hypertextData);
        g->hypertextData = nullptr;
        if (!data) return kErrNone;
        Handle copy = static_cast<Handle>(data);
        // HandToHand replaces the handle in copy with a duplicate, so g owns its own block and the
        // caller's container stays the caller's. On failure hypertextData remains null.
        if (VYStatus err = HandToHand(&copy)) return err;
        g->hypertextData = reinterpret_cast<VYAtomContainer>(copy);
        return kErrNone;
    }
    default: return kErrParam;
    }
}

VYStatus SetTextProc(G* g, TextMediaProcPtr proc, RefConType refcon) {
    g->textProc = proc;
    g->textProcRefCon = refcon;
    return kErrNone;
}

namespace {

// Reads one parameter as the wanted type, with 0 or null for an index past the end. Integers are
// narrowed to T, so only the low bits count: a slot holding 0xFFFF reads as -1 for an SInt16.
template <class T>
T Slot(const ComponentParameters* p, size_t i) {
    const RefConType v = i < p->ParameterCount() ? p->params[i] : 0;
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(v);
    else
        return static_cast<T>(static_cast<intptr_t>(v));
}

}  // namespace

// Unpacks a component call into typed arguments, in the order of the parameters of the method it
// calls. Any selector other than the one for plain text is taken as a call with an edit record, so
// the dispatcher must send only those two kinds here.
VYStatus AddSampleCall(G* g, const ComponentParameters* p) {
    if (p->what == kTextMediaAddTextSampleSelect) {
        // Checked first because Slot turns missing parameters into zeros, and a short call would
        // otherwise go through with null pointers and a zero duration.
        if (p->ParameterCount() < 16) return kErrParam;
        return AddTextSample(g, Slot<const void*>(p, 0), Slot<UInt32>(p, 1), Slot<SInt16>(p, 2), Slot<SInt16>(p, 3),
                             static_cast<StyleField>(Slot<SInt16>(p, 4)), Slot<const RGBColor*>(p, 5),
                             Slot<const RGBColor*>(p, 6), Slot<SInt16>(p, 7), Slot<const Rect*>(p, 8),
                             Slot<UInt32>(p, 9), Slot<TimeValue>(p, 10), Slot<SInt16>(p, 11), Slot<SInt16>(p, 12),
                             Slot<const RGBColor*>(p, 13), Slot<TimeValue>(p, 14), Slot<TimeValue*>(p, 15));
    }
    if (p->ParameterCount() < 11) return kErrParam;
    return AddTESample(g, Slot<TEHandle>(p, 0), Slot<const RGBColor*>(p, 1), Slot<SInt16>(p, 2), Slot<const Rect*>(p, 3),
                       Slot<UInt32>(p, 4), Slot<TimeValue>(p, 5), Slot<SInt16>(p, 6), Slot<SInt16>(p, 7),
                       Slot<const RGBColor*>(p, 8), Slot<TimeValue>(p, 9), Slot<TimeValue*>(p, 10));
}

}  // namespace textmedia
