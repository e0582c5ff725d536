// The 3GPP timed text to text transcoder ('txtc'/'tx3g', writing 'text'): 3GPP timed text samples
// rewritten as text media samples, so 3GPP text tracks can be shown and edited by the text media
// handler. BeginSequence makes a text description from the 3GPP one; Convert rewrites each sample,
// its boxes becoming the text atoms the text to 3GPP transcoder reads.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "compression/transcoders/text_transcode.h"
#include "compression/transcoders/transcoders.h"
#include "host/atoms/atom_container.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/geometry.h"
#include "host/core/refusal.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagetranscoder_glue.h"
#include "host/interfaces/textmedia_types.h"
#include "host/memory/memory.h"
#include "host/text/fonts.h"
#include "host/text/port_text.h"
#include "host/text/text_encodings.h"

using namespace text_transcode;

namespace {

// Turns a 3GPP timed text description and its samples into the text media form, driven by selector
// calls through a dispatch table. XTBeginSequence must run first: it keeps a copy of the source
// description and the track's language in the globals, which XTConvert then reads for each sample.
// XTConvert writes the text, then an atom for each box it knows, and gathers links in a Hypertext
// container that goes out last. StyleElementOf does the style and font work for both calls and for
// the exported ConvertTx3gStyleToScrpSTElement. Converted blocks go back through XTDisposeData,
// and XTEndSequence drops the kept description.
constexpr uint32_t kKeptDisplayFlags = 0x9E0;
constexpr uint32_t kTextTransparentBackground = 0x4000;
constexpr uint32_t kTextInverseHighlight = 0x8000;
constexpr uint32_t kTextBoxOfItsOwn = 0x14;  // shrink the box to fit, and clip to it
constexpr uint32_t kClickActionGoToURL = 0x1802;
constexpr uint32_t kClickActionStatusText = 0x1809;
constexpr int16_t kSerifFont = 20;
constexpr int16_t kSansSerifFont = 21;
constexpr int16_t kMonospaceFont = 22;

// State of one open instance. XTBeginSequence fills it and XTConvert only reads it;
// sourceDescription is this instance's own copy, freed when it is replaced, at the sequence's end
// or on close.
struct Tx3gToTextGlobals {
    ComponentInstance self;
    Handle sourceDescription;  // the 3GPP description of the sequence
    int16_t language;          // from 'lang'
    int16_t dimensions[2];     // 'dimn': width, height
};

void Put16(std::vector<uint8_t>* b, uint16_t v) {
    b->push_back(uint8_t(v >> 8));
    b->push_back(uint8_t(v));
}
void Put32(std::vector<uint8_t>* b, uint32_t v) {
    b->insert(b->end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// The view points into the handle's block, so it holds only while that block is neither resized
// nor disposed. A null or empty handle gives an empty view, which later range checks then refuse.
ByteView ViewOf(Handle h) {
    if (!h || !*h) return {};
    return {reinterpret_cast<const uint8_t*>(*h), static_cast<size_t>(std::max<Size>(GetHandleSize(h), 0))};
}

// The 3GPP description's own extent: its size field, within the handle.
ByteView DescriptionView(Handle h) {
    ByteView v = ViewOf(h);
    // A size field of 86 in a 100-byte handle gives 86 bytes, and one of 200 gives 100, so
    // trailing bytes are ignored and reads stay inside the handle.
    if (v.size >= 4) v.size = std::min<size_t>(v.size, LoadBE32(v.data));
    return v;
}

// Makes the length-prefixed form GetFNum takes. A name over 255 bytes does not fit the length byte
// and is refused with `out` untouched.
bool Counted(const std::string& s, Str255 out) {
    if (s.size() > 255) return false;
    out[0] = static_cast<uint8_t>(s.size());
    std::memcpy(out + 1, s.data(), s.size());
    return true;
}

// The font number of a comma-separated list of names: the generic family names first, then the
// first name the font registry knows; 0 when none is known.
int16_t FontNumberOfNameList(const std::string& list) {
    // The list's order decides: each name is tried as a generic name and then in the registry
    // before the next one is looked at. If the registry lacks Foo, "Foo, Serif" gives 20; if it
    // knows Foo, Foo's number wins.
    size_t pos = 0;
    auto separator = [](char c) { return c == ',' || c == '\t' || c == '\n' || c == '\r' || c == ' '; };
    while (pos < list.size()) {
        while (pos < list.size() && separator(list[pos]))
            ++pos;
        if (pos >= list.size()) break;
        const size_t comma = list.find(',', pos);
        // Only a comma ends a name, so "Times New Roman" stays whole although spaces are skipped
        // before a name.
        const std::string name =
            list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        // Left on the comma itself, which the separator loop skips in the next round.
        pos = comma == std::string::npos ? list.size() : comma;
        if (SameFontName(name, "Serif")) return kSerifFont;
        if (SameFontName(name, "Sans-Serif")) return kSansSerifFont;
        if (SameFontName(name, "Monospace")) return kMonospaceFont;
        Str255 counted{};
        if (!Counted(name, counted)) continue;
        SInt16 number = 0;
        GetFNum(counted, &number);
        // Number 0 counts as not found, so the search goes on to the next name.
        if (number != 0) return number;
    }
    return 0;
}

// A style record's element laid into 20 bytes (its ascent and line height left to the caller).
VYStatus StyleElementOf(ByteView description, const uint8_t* record, uint8_t* element) {
    std::vector<FontTableEntry> fonts;
    // A description without a font table is an error, not a reason for a default font, so both
    // XTBeginSequence and the conversion of a sample with styles fail on it.
    if (!ReadTx3gFontTable(description, &fonts)) return kErrParam;
    int16_t font = 0;  // a font ID the table lacks: the system font
    const uint16_t id = LoadBE16(record + kTx3gStyleFont);
    for (const FontTableEntry& f : fonts)
        if (f.id == id) {
            // When two entries share an ID, the first one is used and the search stops there.
            font = FontNumberOfNameList(f.name);
            break;
        }
    // Cleared first, so any bytes of the element not stored below are zero and not left over from
    // the caller's buffer.
    std::memset(element, 0, kScrpSTElementSize);
    // The start grows from 16 to 32 bits. The record's end has no field in the element, so
    // XTConvert has to handle it separately.
    StoreBE32(element + kScrpSTStart, LoadBE16(record + kTx3gStyleStart));
    StoreBE16(element + kScrpSTFont, static_cast<uint16_t>(font));
    element[kScrpSTFace] = record[kTx3gStyleFace];
    StoreBE16(element + kScrpSTSize, record[kTx3gStyleSize]);
    // Multiplying by 257 repeats the byte in both halves: 0x80 becomes 0x8080 and 0xFF becomes
    // 0xFFFF, so full intensity stays full.
    for (int c = 0; c < 3; ++c)
        StoreBE16(element + kScrpSTColor + 2 * c, static_cast<uint16_t>(record[kTx3gStyleColor + c] * 257));
    // The metrics of that font, size and face, measured in the current port and given back.
    GrafPtr port = nullptr;
    GetPort(&port);
    // GetFontInfo measures with the current port's settings, so these three are saved and put
    // back; otherwise later drawing in that port would use the record's style.
    const SInt16 savedFont = GetPortTextFont(port), savedSize = GetPortTextSize(port);
    const StyleField savedFace = GetPortTextFace(port);
    TextFont(font);
    TextSize(record[kTx3gStyleSize]);
    TextFace(record[kTx3gStyleFace]);
    FontInfo info{};
    GetFontInfo(&info);
    TextFont(savedFont);
    TextSize(savedSize);
    TextFace(savedFace);
    StoreBE16(element + kScrpSTAscent, static_cast<uint16_t>(info.ascent));
    // Line height is the sum of the three metrics: ascent 12, descent 3 and leading 1 give 16.
    StoreBE16(element + kScrpSTHeight, static_cast<uint16_t>(info.ascent + info.descent + info.leading));
    return kErrNone;
}

VYStatus XTOpen(Tx3gToTextGlobals*, ComponentInstance self) {
    Tx3gToTextGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    return kErrNone;
}

// The kept description is freed here too, for an instance closed without XTEndSequence. It must go
// before the globals that hold its handle.
VYStatus XTClose(Tx3gToTextGlobals* g, ComponentInstance self) {
    if (g) DisposeHandle(g->sourceDescription);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus XTVersion(Tx3gToTextGlobals*) {
    return static_cast<VYStatus>(kTx3gToTextTranscoderVersion);
}

// `data` is the first sample, looked at only for hints about highlight and box. On success the
// caller receives a new description in *dst; on any failure *dst stays null.
VYStatus XTBeginSequence(Tx3gToTextGlobals* g, ImageDescriptionHandle src, ImageDescriptionHandle* dst,
                         void* data, int32_t dataSize) {
    if (!dst) return kErrParam;
    *dst = nullptr;
    const ByteView d = DescriptionView(src);
    // The reads at fixed offsets further down are not checked one by one and rely on this test. A
    // null source gives an empty view and also ends here.
    if (d.size < kTx3gFixedSize) return kErrParam;
    // 1. The extension atoms from byte 46: the font table, then 'dimn' and 'lang' among others.
    g->language = 0;
    // Reset before the walk, so a description without these atoms does not inherit the values of
    // the previous sequence. If an atom occurs twice, the last one counts.
    g->dimensions[0] = g->dimensions[1] = 0;
    for (const SampleAtom& a : WalkSampleAtoms(d, kTx3gFixedSize, false)) {
        if (a.type == FourCC("dimn") && a.body.size >= 4) {
            g->dimensions[0] = static_cast<int16_t>(LoadBE16(a.body.data));
            g->dimensions[1] = static_cast<int16_t>(LoadBE16(a.body.data + 2));
        } else if (a.type == FourCC("lang") && a.body.size >= 2) {
            g->language = static_cast<int16_t>(LoadBE16(a.body.data));
        }
    }
    // 2. The sequence's description, kept; the text description built from it.
    Handle kept = nullptr;
    // The new copy is made before the old one is disposed, so a failure here leaves the globals
    // with a handle that is still valid. XTConvert needs the copy for the font table and default
    // style.
    if (VYStatus err = VYrHandToHand(src, &kept)) return err;
    DisposeHandle(g->sourceDescription);
    g->sourceDescription = kept;
    Handle out = NewHandleClear(kTextDescInstanceSize);
    if (!out) return MemErrorOr(kErrMemFull);
    auto* t = reinterpret_cast<uint8_t*>(*out);
    StoreBE32(t + kTextDescSize, kTextDescInstanceSize);
    StoreBE32(t + kTextDescFormat, kTextDescriptionFormat);
    StoreBE16(t + kTextDescDataRefIndex, LoadBE16(d.data + kTx3gDataRefIndex));
    // The mask keeps bits 5 to 8 and bit 11 and drops the rest: 0x40020 becomes 0x20.
    uint32_t flags = LoadBE32(d.data + kTx3gDisplayFlags) & kKeptDisplayFlags;
    // The text description is given three colour components and no fourth, so only a fourth byte
    // of exactly 0 is carried over, as a flag. Values 1 to 255 give an opaque background.
    if (d.data[kTx3gBackground + 3] == 0) flags |= kTextTransparentBackground;
    // Sign-extended from 8 to 32 bits, so that 0xFF, which is -1, becomes 0xFFFFFFFF and not 255.
    StoreBE32(t + kTextDescJustification,
              static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(d.data[kTx3gHorizontalJust]))));
    for (int c = 0; c < 3; ++c)
        StoreBE16(t + kTextDescBackground + 2 * c, static_cast<uint16_t>(d.data[kTx3gBackground + c] * 257));
    std::memcpy(t + kTextDescDefaultBox, d.data + kTx3gDefaultBox, 8);
    if (VYStatus err =
            StyleElementOf(DescriptionView(g->sourceDescription),
                           reinterpret_cast<const uint8_t*>(*g->sourceDescription) + kTx3gDefaultStyle,
                           reinterpret_cast<uint8_t*>(*out) + kTextDescDefaultStyle)) {
        // Not yet handed out through *dst, so it has to be freed here.
        DisposeHandle(out);
        return err;
    }
    t = reinterpret_cast<uint8_t*>(*out);
    // 3. The first sample's highlight and text box.
    const ByteView sample{static_cast<const uint8_t*>(data), data && dataSize > 0 ? size_t(dataSize) : 0};
    bool hlit = false, hclr = false, tbox = false;
    uint8_t box[8];
    // Starts as the default box, which stands when the sample has no usable 'tbox'. This copy only
    // decides a flag below; the new description keeps the default box either way.
    std::memcpy(box, d.data + kTx3gDefaultBox, 8);
    // A missing sample, or one whose text runs past its end, is no error here; it just gives no
    // hints.
    if (sample.Has(0, 2) && sample.Has(2, LoadBE16(sample.data))) {
        for (const SampleAtom& a : WalkSampleAtoms(sample, 2 + LoadBE16(sample.data), false)) {
            if (a.type == FourCC("hlit")) hlit = true;
            if (a.type == FourCC("hclr")) hclr = true;
            // The first box of at least 8 bytes counts, and later ones are ignored.
            if (a.type == FourCC("tbox") && a.body.size >= 8 && !tbox) {
                tbox = true;
                std::memcpy(box, a.body.data, 8);
            }
        }
    }
    // A highlight that comes with its own colour needs no inverse flag; only 'hlit' without 'hclr'
    // sets it.
    if (hlit && !hclr) flags |= kTextInverseHighlight;
    // 4. A box other than the whole track's area is the text's own.
    if (g->dimensions[0] != 0 || g->dimensions[1] != 0) {
        // A Rect is top, left, bottom, right, so the height goes before the width: dimensions of
        // 320 by 60 give {0, 0, 60, 320}. With both dimensions 0 there is nothing to compare, and
        // the step is skipped.
        const Rect area{0, 0, g->dimensions[1], g->dimensions[0]};
        const Rect r{static_cast<int16_t>(LoadBE16(box)), static_cast<int16_t>(LoadBE16(box + 2)),
                     static_cast<int16_t>(LoadBE16(box + 4)), static_cast<int16_t>(LoadBE16(box + 6))};
        if (!EqualRect(&area, &r)) flags |= kTextBoxOfItsOwn;
    }
    // Stored last because the highlight and box steps can still add bits.
    StoreBE32(t + kTextDescDisplayFlags, flags);
    *dst = out;
    return kErrNone;
}

// The hypertext items of a sample gathered in one container: 'wtxt' holding an 'htxt' per link.
class Hypertext {
  public:
    // Frees the container on every way out of XTConvert, early error returns included.
    ~Hypertext() { VYDisposeAtomContainer(c_); }
    VYAtomContainer container() const { return c_; }
    VYStatus Add(uint16_t start, uint16_t end, const std::string& url, const std::string& alt) {
        // Made with the first link, so container() stays null for a sample without links and
        // XTConvert writes no 'htxt' atom.
        if (!c_) {
            if (VYStatus err = VYNewAtomContainer(&c_)) return err;
            if (VYStatus err =
                    VYInsertChild(c_, kParentAtomIsContainer, FourCC("wtxt"), 1, 0, 0, nullptr, &wtxt_))
                return err;
        }
        VYAtom item = 0, evnt = 0, action = 0;
        uint8_t v[4];
        StoreBE32(v, start);
        if (VYStatus err = VYInsertChild(c_, wtxt_, FourCC("htxt"), 0, 0, 0, nullptr, &item)) return err;
        if (VYStatus err = VYInsertChild(c_, item, FourCC("strt"), 1, 0, 4, v, nullptr)) return err;
        StoreBE32(v, end);
        if (VYStatus err = VYInsertChild(c_, item, FourCC("end "), 1, 0, 4, v, nullptr)) return err;
        // A link without a URL still keeps its range, but gets no click event; its alternate text
        // is then not written either.
        if (url.empty()) return kErrNone;
        // The kind of event is carried by the atom's ID, here the code 'clik' taken as a number.
        if (VYStatus err = VYInsertChild(c_, item, FourCC("evnt"), static_cast<VYAtomID>(FourCC("clik")), 0,
                                         0, nullptr, &evnt))
            return err;
        if (VYStatus err = AddAction(evnt, 1, kClickActionGoToURL, url, false, &action)) return err;
        if (alt.empty()) return kErrNone;
        return AddAction(evnt, 2, kClickActionStatusText, alt, true, &action);
    }

  private:
    VYStatus AddAction(VYAtom evnt, VYAtomID id, uint32_t which, const std::string& text, bool secondParm,
                       VYAtom* action) {
        uint8_t v[4];
        StoreBE32(v, which);
        if (VYStatus err = VYInsertChild(c_, evnt, FourCC("actn"), id, 0, 0, nullptr, action)) return err;
        if (VYStatus err = VYInsertChild(c_, *action, FourCC("whic"), 1, 0, 4, v, nullptr)) return err;
        std::string parm = text;
        // The string is stored with its closing zero, so a URL of 10 characters takes 11 bytes.
        parm.push_back('\0');
        if (VYStatus err = VYInsertChild(c_, *action, FourCC("parm"), 1, 0, static_cast<int32_t>(parm.size()),
                                         parm.data(), nullptr))
            return err;
        if (!secondParm) return kErrNone;
        StoreBE32(v, 0);
        return VYInsertChild(c_, *action, FourCC("parm"), 2, 0, 4, v, nullptr);
    }
    VYAtomContainer c_ = nullptr;
    VYAtom wtxt_ = 0;
};

// The size field counts the 8-byte header: 6 bytes of colour data make an atom of size 14.
void PutAtom(std::vector<uint8_t>* b, OSType type, const void* data, size_t size) {
    Put32(b, static_cast<uint32_t>(8 + size));
    Put32(b, type);
    const auto* p = static_cast<const uint8_t*>(data);
    b->insert(b->end(), p, p + size);
}

// The whole sample is built in `o` and handed out only at the end, so an early return leaves
// *dstData null and the caller has nothing to free.
VYStatus XTConvert(Tx3gToTextGlobals* g, void* srcData, int32_t srcSize, void** dstData, int32_t* dstSize) {
    ByteView sample{};
    size_t L = 0;
    if (VYStatus err = BeginTextConversion(srcData, srcSize, dstData, dstSize, &sample, &L)) return err;
    const uint8_t* text = sample.data + 2;
    try {
        std::vector<uint8_t> o;
        // 1. The text: UTF-16 as it is, UTF-8 in the track language's encoding.
        bool utf16 = false;
        if (L == 0) {
            // Empty text is just a zero length, and neither the mark test nor the conversion has
            // to deal with it.
            Put16(&o, 0);
        } else if (L >= 2 && ((text[0] == 0xFE && text[1] == 0xFF) || (text[0] == 0xFF && text[1] == 0xFE))) {
            // Either byte order is accepted, and the bytes are copied with their mark. The flag
            // makes step 4 add the atom that names the encoding.
            utf16 = true;
            Put16(&o, static_cast<uint16_t>(L));
            o.insert(o.end(), text, text + L);
        } else {
            TextEncoding to = 0;
            VYGetTextEncodingFromLangCode(g->language, &to);
            Handle h = NewHandle(0);
            if (!h) return MemErrorOr(kErrMemFull);
            VYStatus err = VYTextConvertBufferToHandle(text, L, kBKStringEncodingUTF8, to, h);
            // The conversion writes '?' for what the encoding has no bytes for: text it cannot hold
            // is refused, not written as question marks. It holds the text when the text comes back.
            if (err == kErrNone) {
                Handle back = NewHandle(0);
                if (!back) err = MemErrorOr(kErrMemFull);
                if (err == kErrNone)
                    err = VYTextConvertBufferToHandle(*h, static_cast<ByteCount>(GetHandleSize(h)), to,
                                                      kBKStringEncodingUTF8, back);
                // A byte-order mark is read and dropped.
                const bool mark = L >= 3 && text[0] == 0xEF && text[1] == 0xBB && text[2] == 0xBF;
                const uint8_t* plain = mark ? text + 3 : text;
                const size_t plainLength = mark ? L - 3 : L;
                // With a Roman encoding, é (C3 A9) becomes one byte and returns as the same two,
                // so it passes. A Cyrillic letter returns as the one byte of '?' where two were
                // expected, so the sizes differ and the sample is refused.
                if (err == kErrNone && (static_cast<size_t>(GetHandleSize(back)) != plainLength ||
                                        std::memcmp(*back, plain, plainLength) != 0)) {
                    err = kErrTextUnsupportedEncoding;
                    VYNoteRefusal(err, "its text has characters the encoding of the track's language (%d) cannot hold",
                                  static_cast<int>(g->language));
                }
                DisposeHandle(back);
            }
            const size_t n = static_cast<size_t>(GetHandleSize(h));
            // The length goes into a 16-bit field, which a longer result would overflow.
            if (err == kErrNone && n > 0xFFFF) err = kErrParam;
            if (err == kErrNone) {
                Put16(&o, static_cast<uint16_t>(n));
                o.insert(o.end(), reinterpret_cast<uint8_t*>(*h), reinterpret_cast<uint8_t*>(*h) + n);
            }
            // Freed before the status is looked at, so success and failure both release it.
            DisposeHandle(h);
            if (err != kErrNone) return err;
        }
        // 2, 3. The boxes, in their order.
        Hypertext links;
        const ByteView desc = DescriptionView(g->sourceDescription);
        // The boxes follow the source text, so the walk starts after its L bytes, whatever length
        // the converted text has.
        for (const SampleAtom& a : WalkSampleAtoms(sample, 2 + L, true)) {
            const ByteView& b = a.body;
            if (a.type == FourCC("styl") && b.size >= 2) {
                // The stated count is capped by the whole 12-byte records present: a count of 5 in
                // a 26-byte body gives 2.
                const size_t n = std::min<size_t>(LoadBE16(b.data), (b.size - 2) / kTx3gStyleRecordSize);
                // A text style run lasts until the next one, a 3GPP record only to its end: the text
                // between a record's end and the next record (or the text's end) gets a run of the
                // description's default style, or it would take the style of the record before it.
                std::vector<uint8_t> elements;
                uint8_t element[kScrpSTElementSize] = {}, plain[kScrpSTElementSize] = {};
                if (n > 0 && desc.Has(kTx3gDefaultStyle, kTx3gStyleRecordSize))
                    if (VYStatus err = StyleElementOf(desc, desc.data + kTx3gDefaultStyle, plain)) return err;
                const size_t characters = LoadBE16(o.data());  // the text written, one byte a character
                // Text before the first record has no style of its own, so a default run from 0 is
                // put in front when that record starts later.
                if (n > 0 && LoadBE16(b.data + 2 + kTx3gStyleStart) > 0) {
                    StoreBE32(plain + kScrpSTStart, 0);
                    elements.insert(elements.end(), plain, plain + kScrpSTElementSize);
                }
                for (size_t i = 0; i < n; ++i) {
                    const uint8_t* record = b.data + 2 + i * kTx3gStyleRecordSize;
                    if (VYStatus err = StyleElementOf(desc, record, element)) return err;
                    elements.insert(elements.end(), element, element + kScrpSTElementSize);
                    const size_t end = LoadBE16(record + kTx3gStyleEnd);
                    const size_t next =
                        i + 1 < n ? LoadBE16(record + kTx3gStyleRecordSize + kTx3gStyleStart) : characters;
                    // For 15 ASCII characters with records 3-5 and 8-12, the runs start at 0, 3,
                    // 5, 8 and 12; those at 0, 5 and 12 have the default style. Where a record
                    // ends just where the next begins, nothing is added.
                    if (end < next) {
                        StoreBE32(plain + kScrpSTStart, static_cast<uint32_t>(end));
                        elements.insert(elements.end(), plain, plain + kScrpSTElementSize);
                    }
                }
                std::vector<uint8_t> atom;
                // The count is taken before the closing copy is appended, so it does not include
                // that element.
                Put16(&atom, static_cast<uint16_t>(elements.size() / kScrpSTElementSize));
                atom.insert(atom.end(), elements.begin(), elements.end());
                if (n > 0) {  // the last run again, from the text's end
                    std::memcpy(element, elements.data() + elements.size() - kScrpSTElementSize,
                                kScrpSTElementSize);
                    StoreBE32(element + kScrpSTStart, static_cast<uint32_t>(L));
                    atom.insert(atom.end(), element, element + kScrpSTElementSize);
                }
                PutAtom(&o, FourCC("styl"), atom.data(), atom.size());
            } else if (a.type == FourCC("hlit") && b.size >= 4) {
                uint8_t v[8];
                StoreBE32(v, LoadBE16(b.data));
                StoreBE32(v + 4, LoadBE16(b.data + 2));
                PutAtom(&o, FourCC("hlit"), v, 8);
            } else if (a.type == FourCC("hclr") && b.size >= 3) {
                uint8_t v[6];
                for (int c = 0; c < 3; ++c)
                    StoreBE16(v + 2 * c, static_cast<uint16_t>(b.data[c] * 257));
                PutAtom(&o, FourCC("hclr"), v, 6);
            } else if (a.type == FourCC("krok") && b.size >= 6) {
                // The source has four bytes, a 16-bit count and then 8-byte entries. The four
                // bytes are left out, the count becomes 32 bits wide and the entries are copied
                // unchanged; the count is capped by what the body holds.
                const size_t n = std::min<size_t>(LoadBE16(b.data + 4), (b.size - 6) / 8);
                std::vector<uint8_t> atom;
                Put32(&atom, static_cast<uint32_t>(n));
                atom.insert(atom.end(), b.data + 6, b.data + 6 + 8 * n);
                PutAtom(&o, FourCC("krok"), atom.data(), atom.size());
            } else if (a.type == FourCC("dlay") || a.type == FourCC("blnk") || a.type == FourCC("tbox")) {
                // Copied with their headers, as these boxes need no change of layout.
                o.insert(o.end(), a.whole.data, a.whole.data + a.whole.size);
            } else if (a.type == FourCC("href") && b.size >= 5) {
                const size_t urlLength = b.data[4];
                // The extra byte is the length of the alternate text, read next. With a 10-byte
                // URL, the URL lies at 5 to 14, that length at 15 and the alternate text from 16.
                // A link that does not fit is skipped alone and the walk goes on.
                if (!b.Has(5, urlLength + 1)) continue;  // the link's strings do not fit its box
                const size_t altLength = b.data[5 + urlLength];
                if (!b.Has(6 + urlLength, altLength)) continue;
                const std::string url(reinterpret_cast<const char*>(b.data + 5), urlLength);
                const std::string alt(reinterpret_cast<const char*>(b.data + 6 + urlLength), altLength);
                if (VYStatus err = links.Add(LoadBE16(b.data), LoadBE16(b.data + 2), url, alt)) return err;
            }
        }
        // 4. The encoding of UTF-16 text, then the links.
        if (utf16) {
            uint8_t v[4];
            StoreBE32(v, kBKStringEncodingUnicode);
            PutAtom(&o, FourCC("encd"), v, 4);
        }
        // All links share one container, so it can be written only after the walk has seen every
        // box. Its bytes are copied into `o` before the destructor frees it.
        if (VYAtomContainer c = links.container()) {
            const ByteView all = ViewOf(c);
            PutAtom(&o, FourCC("htxt"), all.data, all.size);
        }
        // 5. The sample in a block of its own.
        return HandOutTextSample(o, dstData, dstSize);
    } catch (const std::bad_alloc&) {
        // A vector or string that cannot grow ends as a status, like a failed handle, and the
        // exception does not leave the component call.
        return kErrMemFull;
    }
}

VYStatus XTDisposeData(Tx3gToTextGlobals*, void* data) {
    DisposeTextData(data);
    return kErrNone;
}

// The field is cleared so that a later XTClose or XTBeginSequence does not dispose the same handle
// again. After this, XTConvert finds no font table and fails on samples with a style box.
VYStatus XTEndSequence(Tx3gToTextGlobals* g) {
    DisposeHandle(g->sourceDescription);
    g->sourceDescription = nullptr;
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kTx3gToTextSelectors[] = {
    ROW(ComponentVersion, XTVersion),
    CANDO,
    ROW(ComponentClose, XTClose),
    ROW(ComponentOpen, XTOpen),
    ROW(ImageTranscoderBeginSequence, XTBeginSequence),
    ROW(ImageTranscoderConvert, XTConvert),
    ROW(ImageTranscoderDisposeData, XTDisposeData),
    ROW(ImageTranscoderEndSequence, XTEndSequence),
};
// clang-format on
constexpr SelectorRange kTx3gToTextRanges[] = {{5, kSelectorRefuse}};
constexpr SelectorTable kTx3gToTextTable{kTx3gToTextSelectors, 4, kTx3gToTextRanges};

}  // namespace

VYStatus ConvertTx3gStyleToScrpSTElement(Handle description, const uint8_t* styleRecord, uint8_t* element) {
    // StyleElementOf uses both pointers unchecked, so they are tested here for outside callers,
    // who must supply a 12-byte record and room for 20 bytes. A null description ends in kErrParam
    // too, as its empty view has no font table.
    if (!styleRecord || !element) return kErrParam;
    return StyleElementOf(DescriptionView(description), styleRecord, element);
}

VYStatus Tx3gToTextTranscoderComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTx3gToTextTable>(params, storage);
}

// With constinit the compiler rejects an initializer that would need code at start-up, so the
// record is complete before any dynamic initialization runs.
constinit const ComponentRegistration kTx3gToTextTranscoderRegistration{
    .description = {kTextTranscoderComponentType, kTimedTextDescriptionFormat, kTextDescriptionFormat, 0, 0},
    .entry = Tx3gToTextTranscoderComponentDispatch,
    .name = "3GPP Timed Text to Text Transcoder",
    .info = "Rewrites 3GPP timed text samples as text media samples",
    .version = kTx3gToTextTranscoderVersion,
    .sourceFolder = "compression/transcoders",
};
