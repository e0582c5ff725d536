// The text to 3GPP timed text transcoder ('txtc'/'text', writing 'tx3g'): text media samples rewritten
// as 3GPP timed text samples without rendering them, so a text track can go into an MPEG-4 or 3GPP
// file. BeginSequence makes the 3GPP description from the text description and the first sample;
// Convert re-encodes each sample's text as Unicode and carries its style, highlight, karaoke,
// hypertext, text box and scroll delay into the matching 3GPP boxes.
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
#include "host/graphics/graphics.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagetranscoder_glue.h"
#include "host/interfaces/textmedia_types.h"
#include "host/memory/memory.h"
#include "host/text/fonts.h"
#include "host/text/text_encodings.h"

using namespace text_transcode;

namespace {

constexpr uint32_t kKeptDisplayFlags = 0x9E0;  // scrolling, karaoke and continuous-scroll bits
constexpr uint32_t kTextTransparentBackground = 0x4000;
constexpr uint32_t kTextInverseHighlight = 0x8000;
constexpr uint32_t kClickActionGoToURL = 0x1802;
constexpr uint32_t kClickActionStatusText = 0x1809;
constexpr size_t kMaxParmBytes = 256;

struct TextToTx3gGlobals {
    ComponentInstance self;
    Handle outputDescription;   // the 3GPP description BeginSequence handed out, kept for Convert
    int16_t language;           // from 'lang'
    int16_t dimensions[4];      // 'dimn': source width, height, destination width, height
    uint32_t sampleEncoding;    // from the first sample's 'encd'
    uint32_t unicodeForm;       // 'tren': the Unicode form of the output text
    Handle styleTable;          // the first sample's 'styl' data, font numbers remapped
    uint8_t hasSampleEncoding;  // the first sample carried 'encd'
    uint8_t inverseHighlight;   // the text track highlights by inverting
};

class Out {
  public:
    std::vector<uint8_t> b;
    void U8(uint8_t v) { b.push_back(v); }
    void U16(uint16_t v) { b.insert(b.end(), {uint8_t(v >> 8), uint8_t(v)}); }
    void U32(uint32_t v) {
        b.insert(b.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
    void Bytes(const void* p, size_t n) {
        const auto* s = static_cast<const uint8_t*>(p);
        b.insert(b.end(), s, s + n);
    }
    size_t Open(OSType type) {  // a box whose size is filled in by Close
        const size_t at = b.size();
        U32(0);
        U32(type);
        return at;
    }
    void Close(size_t at) { StoreBE32(b.data() + at, static_cast<uint32_t>(b.size() - at)); }
};

Rect ReadRect(const uint8_t* p) {
    return Rect{static_cast<int16_t>(LoadBE16(p)), static_cast<int16_t>(LoadBE16(p + 2)),
                static_cast<int16_t>(LoadBE16(p + 4)), static_cast<int16_t>(LoadBE16(p + 6))};
}

void WriteRect(Out* o, const Rect& r) {
    o->U16(static_cast<uint16_t>(r.top));
    o->U16(static_cast<uint16_t>(r.left));
    o->U16(static_cast<uint16_t>(r.bottom));
    o->U16(static_cast<uint16_t>(r.right));
}

// A text box in the 3GPP track's coordinates: mapped from the source to the destination size
// when 'dimn' gave one, and made at least one line of the default font size high.
Rect MapTextBox(const TextToTx3gGlobals* g, Rect box, int fontSize) {
    if (g->dimensions[0] != 0 || g->dimensions[1] != 0) {
        const Rect from{0, 0, g->dimensions[1], g->dimensions[0]};
        const Rect to{0, 0, g->dimensions[3], g->dimensions[2]};
        MapRect(&box, &from, &to);
        if (box.bottom - box.top < fontSize)
            box.bottom = static_cast<int16_t>(std::min(box.top + fontSize, 32767));
    }
    return box;
}

std::string FontNameUTF8(int16_t fontNumber, int16_t language) {
    Str255 name{};
    GetFontName(fontNumber, name);
    return CopyNameUTF8(name, language);
}

// The font number a name has here: GetFNum's, where 0 means the system font only when the name is
// the system font's own; any other unknown name becomes 1.
int16_t LocalFontNumber(const uint8_t* countedName) {
    SInt16 number = 0;
    GetFNum(countedName, &number);
    if (number != 0) return number;
    Str255 systemName{};
    GetFontName(0, systemName);
    std::string a(reinterpret_cast<const char*>(countedName + 1), countedName[0]);
    std::string b(reinterpret_cast<const char*>(systemName + 1), systemName[0]);
    return SameFontName(a, b) ? 0 : 1;
}

// The 'styl' data of a text sample, its count checked against its bytes: the count, or -1.
int StyleCount(ByteView styl) {
    if (!styl.Has(0, 2)) return -1;
    const size_t n = LoadBE16(styl.data);
    return n <= (styl.size - 2) / kScrpSTElementSize ? static_cast<int>(n) : -1;
}

// A 'styl' atom's data (count checked) with each font number of 2 or more that the sample's font
// table names replaced by the number that name has here.
std::vector<uint8_t> LocalStyleTable(ByteView styl, const ByteView* ftab) {
    const int count = StyleCount(styl);
    std::vector<uint8_t> table(styl.data, styl.data + 2 + count * kScrpSTElementSize);
    for (int i = 0; ftab && i < count; ++i) {
        uint8_t* e = table.data() + 2 + i * kScrpSTElementSize;
        const uint16_t font = LoadBE16(e + kScrpSTFont);
        if (font < 2) continue;
        size_t pos = 0;
        while (ftab->Has(pos, 3)) {
            const uint8_t length = ftab->data[pos + 2];
            if (length < 1 || !ftab->Has(pos + 3, length)) break;
            if (LoadBE16(ftab->data + pos) == font) {
                StoreBE16(e + kScrpSTFont, static_cast<uint16_t>(LocalFontNumber(ftab->data + pos + 2)));
                break;
            }
            pos += 3 + length;
        }
    }
    return table;
}

VYStatus TTOpen(TextToTx3gGlobals*, ComponentInstance self) {
    TextToTx3gGlobals* g = nullptr;
    if (VYStatus err = NewComponentGlobals(self, &g)) return err;
    g->self = self;
    g->sampleEncoding = kBKStringEncodingUnicode;
    g->unicodeForm = kVYUnicodeUTF8Form;
    return kErrNone;
}

VYStatus TTClose(TextToTx3gGlobals* g, ComponentInstance self) {
    if (g) {
        DisposeHandle(g->styleTable);
        DisposeHandle(g->outputDescription);
    }
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

VYStatus TTVersion(TextToTx3gGlobals*) {
    return static_cast<VYStatus>(kTextToTx3gTranscoderVersion);
}

VYStatus TTBeginSequence(TextToTx3gGlobals* g, ImageDescriptionHandle src, ImageDescriptionHandle* dst,
                         void* data, int32_t dataSize) {
    if (!dst) return kErrParam;
    *dst = nullptr;
    if (!src || !*src) return kErrParam;
    const size_t handleSize = static_cast<size_t>(std::max<Size>(GetHandleSize(src), 0));
    if (handleSize < kTextDescFixedSize) return kErrParam;
    const auto* d = reinterpret_cast<const uint8_t*>(*src);
    const size_t descSize = std::min<size_t>(LoadBE32(d + kTextDescSize), handleSize);
    const uint8_t nameLength = d[kTextDescFontName];
    if (descSize < kTextDescFixedSize || nameLength > descSize - kTextDescFixedSize) return kErrParam;

    // 1. The extension atoms after the default font name.
    g->dimensions[0] = g->dimensions[1] = g->dimensions[2] = g->dimensions[3] = 0;
    g->language = 0;
    g->unicodeForm = kVYUnicodeUTF8Form;
    for (const SampleAtom& a : WalkSampleAtoms({d, descSize}, kTextDescFixedSize + nameLength, false)) {
        if (a.type == FourCC("dimn") && a.body.size >= 8) {
            for (int i = 0; i < 4; ++i)
                g->dimensions[i] = static_cast<int16_t>(LoadBE16(a.body.data + 2 * i));
        } else if (a.type == FourCC("lang") && a.body.size >= 2) {
            g->language = static_cast<int16_t>(LoadBE16(a.body.data));
        } else if (a.type == FourCC("tren") && a.body.size >= 4) {
            g->unicodeForm = LoadBE32(a.body.data);
        }
    }

    try {
        // 2. The fixed fields.
        const uint32_t flags = LoadBE32(d + kTextDescDisplayFlags);
        g->inverseHighlight = (flags & kTextInverseHighlight) ? 1 : 0;
        const uint8_t* style = d + kTextDescDefaultStyle;
        const int fontSize = LoadBE16(style + kScrpSTSize) & 0xFF;
        Out o;
        o.U32(0);
        o.U32(kTimedTextDescriptionFormat);
        o.b.resize(14, 0);
        o.U16(LoadBE16(d + kTextDescDataRefIndex));
        o.U32(flags & kKeptDisplayFlags);
        o.U8(d[kTextDescJustification + 3]);
        o.U8(0);
        o.U8(d[kTextDescBackground]);
        o.U8(d[kTextDescBackground + 2]);
        o.U8(d[kTextDescBackground + 4]);
        o.U8((flags & kTextTransparentBackground) ? 0 : 0xFF);
        // 3. The default text box.
        WriteRect(&o, MapTextBox(g, ReadRect(d + kTextDescDefaultBox), fontSize));
        o.U16(0);
        o.U16(0);
        o.U16(1);
        o.U8(style[kScrpSTFace] & 7);
        o.U8(static_cast<uint8_t>(fontSize));
        o.U8(style[kScrpSTColor]);
        o.U8(style[kScrpSTColor + 2]);
        o.U8(style[kScrpSTColor + 4]);
        o.U8(0xFF);

        // 4. The first sample's atoms after its text.
        ByteView ftab, styl;
        bool hasStyl = false, hasFtab = false;
        g->hasSampleEncoding = 0;
        g->sampleEncoding = kBKStringEncodingUnicode;
        const ByteView sample{static_cast<const uint8_t*>(data), data && dataSize > 0 ? size_t(dataSize) : 0};
        if (sample.Has(0, 2) && sample.Has(2, LoadBE16(sample.data))) {
            for (const SampleAtom& a : WalkSampleAtoms(sample, 2 + LoadBE16(sample.data), false)) {
                if (a.type == FourCC("ftab")) {
                    ftab = a.body;
                    hasFtab = true;
                } else if (a.type == FourCC("styl") && StyleCount(a.body) >= 0) {
                    styl = a.body;
                    hasStyl = true;
                } else if (a.type == FourCC("encd") && a.body.size >= 4) {
                    g->sampleEncoding = LoadBE32(a.body.data);
                    g->hasSampleEncoding = 1;
                }
            }
        }

        std::vector<std::string> names;
        DisposeHandle(g->styleTable);
        g->styleTable = nullptr;
        if (!hasStyl) {
            // 5. One font: the description's default font name, or its default style's font's.
            std::string name;
            if (nameLength) {
                name = CopyNameUTF8(d + kTextDescFontName, g->language);
            } else {
                name = FontNameUTF8(static_cast<int16_t>(LoadBE16(style + kScrpSTFont)), g->language);
            }
            names.push_back(name);
        } else {
            // 6. Font numbers of the sample's own table made local, then one entry per distinct name.
            const std::vector<uint8_t> table = LocalStyleTable(styl, hasFtab ? &ftab : nullptr);
            const int count = StyleCount(styl);
            for (int i = 0; i < count; ++i) {
                const uint8_t* e = table.data() + 2 + i * kScrpSTElementSize;
                const std::string name =
                    FontNameUTF8(static_cast<int16_t>(LoadBE16(e + kScrpSTFont)), g->language);
                if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
            }
            g->styleTable = NewHandle(static_cast<Size>(table.size()));
            if (!g->styleTable) return MemErrorOr(kErrMemFull);
            std::memcpy(*g->styleTable, table.data(), table.size());
        }
        // 7. The font table box, IDs from 1 in the order the names came.
        const size_t box = o.Open(FourCC("ftab"));
        o.U16(static_cast<uint16_t>(names.size()));
        for (size_t i = 0; i < names.size(); ++i) {
            o.U16(static_cast<uint16_t>(i + 1));
            o.U8(static_cast<uint8_t>(names[i].size()));
            o.Bytes(names[i].data(), names[i].size());
        }
        o.Close(box);
        StoreBE32(o.b.data(), static_cast<uint32_t>(o.b.size()));

        Handle out = NewHandle(static_cast<Size>(o.b.size()));
        if (!out) return MemErrorOr(kErrMemFull);
        std::memcpy(*out, o.b.data(), o.b.size());
        Handle kept = nullptr;
        if (VYStatus err = VYrHandToHand(out, &kept)) {
            DisposeHandle(out);
            return err;
        }
        DisposeHandle(g->outputDescription);
        g->outputDescription = kept;
        *dst = out;
        return kErrNone;
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
}

// Text converted between encodings into o as a 16-bit length and its bytes; the UTF-16 output forms
// are written big-endian after an FE FF mark, which the length counts.
VYStatus WriteConvertedText(Out* o, const uint8_t* text, size_t length, TextEncoding from, uint32_t form) {
    const bool utf16 = form == kVYUnicodeDefaultForm || form == kVYUnicodeUTF16BEForm;
    // The generic form would be written in this machine's order: the marked text is big-endian.
    const TextEncoding to = VYUnicodeEncodingOfForm(utf16 ? kVYUnicodeUTF16BEForm : form);
    Handle h = NewHandle(0);
    if (!h) return MemErrorOr(kErrMemFull);
    VYStatus err = VYTextConvertBufferToHandle(text, length, from, to, h);
    if (err == kErrNone) {
        const size_t n = static_cast<size_t>(GetHandleSize(h)) + (utf16 ? 2 : 0);
        if (n > 0xFFFF) {
            err = kErrParam;  // a sample's text cannot be longer than its 16-bit length says
        } else {
            o->U16(static_cast<uint16_t>(n));
            if (utf16) o->Bytes("\xFE\xFF", 2);
            o->Bytes(*h, static_cast<size_t>(GetHandleSize(h)));
        }
    }
    DisposeHandle(h);
    return err;
}

// The first 'parm' of an action, up to 256 bytes ending at a zero byte (dropped), as a string of at
// most 255 bytes, which is what a 3GPP length byte can count.
std::string ParmString(VYAtomContainer c, VYAtom action) {
    const VYAtom parm = VYFindChildByIndex(c, action, FourCC("parm"), 1, nullptr);
    if (!parm) return {};
    int32_t size = 0;
    Ptr p = nullptr;
    if (VYGetAtomDataPtr(c, parm, &size, &p) != kErrNone || size <= 0) return {};
    const size_t n = std::min<size_t>(static_cast<size_t>(size), kMaxParmBytes);
    const auto* zero = static_cast<const char*>(std::memchr(p, 0, n));
    return std::string(p, std::min<size_t>(zero ? static_cast<size_t>(zero - p) : n, 255));
}

uint32_t WhichOf(VYAtomContainer c, VYAtom action) {
    uint8_t v[4] = {};
    const VYAtom which = VYFindChildByIndex(c, action, FourCC("whic"), 1, nullptr);
    if (!which || VYCopyAtomDataToPtr(c, which, false, 4, v, nullptr) != kErrNone) return 0;
    return LoadBE32(v);
}

// One 'href' box per hypertext item of a 'htxt' or 'wtxt' atom's container.
VYStatus WriteHypertext(Out* o, ByteView body) {
    VYAtomContainer c = nullptr;
    if (body.size == 0 || VYNewAtomContainerOverBytes(body.data, body.size, &c) != kErrNone)
        return kErrAtomNotFound;
    VYStatus err = kErrNone;
    const VYAtom wtxt = VYFindChildByIndex(c, kParentAtomIsContainer, FourCC("wtxt"), 1, nullptr);
    if (!wtxt) err = kErrAtomNotFound;
    const int16_t items = wtxt ? VYCountChildrenOfType(c, wtxt, FourCC("htxt")) : 0;
    for (int16_t i = 1; err == kErrNone && i <= items; ++i) {
        const VYAtom item = VYFindChildByIndex(c, wtxt, FourCC("htxt"), i, nullptr);
        uint8_t start[4] = {}, end[4] = {};
        const VYAtom s = VYFindChildByIndex(c, item, FourCC("strt"), 1, nullptr);
        const VYAtom e = VYFindChildByIndex(c, item, FourCC("end "), 1, nullptr);
        if (!s || !e || VYCopyAtomDataToPtr(c, s, false, 4, start, nullptr) != kErrNone ||
            VYCopyAtomDataToPtr(c, e, false, 4, end, nullptr) != kErrNone) {
            err = kErrAtomNotFound;
            break;
        }
        std::string url, alt;
        const VYAtom click =
            VYFindChildByID(c, item, FourCC("evnt"), static_cast<VYAtomID>(FourCC("clik")), nullptr);
        const VYAtom first = click ? VYFindChildByIndex(c, click, FourCC("actn"), 1, nullptr) : 0;
        if (first && WhichOf(c, first) == kClickActionGoToURL) url = ParmString(c, first);
        const VYAtom second = first ? VYFindChildByIndex(c, click, FourCC("actn"), 2, nullptr) : 0;
        if (second && WhichOf(c, second) == kClickActionStatusText) alt = ParmString(c, second);
        const size_t box = o->Open(FourCC("href"));
        o->U16(static_cast<uint16_t>(LoadBE32(start)));
        o->U16(static_cast<uint16_t>(LoadBE32(end)));
        o->U8(static_cast<uint8_t>(url.size()));
        o->Bytes(url.data(), url.size());
        o->U8(static_cast<uint8_t>(alt.size()));
        o->Bytes(alt.data(), alt.size());
        o->Close(box);
    }
    VYDisposeAtomContainer(c);
    return err;
}

VYStatus TTConvert(TextToTx3gGlobals* g, void* srcData, int32_t srcSize, void** dstData, int32_t* dstSize) {
    ByteView sample{};
    size_t L = 0;
    if (VYStatus err = BeginTextConversion(srcData, srcSize, dstData, dstSize, &sample, &L)) return err;
    const uint8_t* text = sample.data + 2;
    try {
        Out o;
        // 1, 2. The text, as Unicode of the output form.
        const uint32_t form =
            g->unicodeForm == kVYUnicodeUTF16LEForm ? kVYUnicodeUTF16BEForm : g->unicodeForm;
        TextEncoding language = 0;
        VYGetTextEncodingFromLangCode(g->language, &language);
        bool unicode = false;
        VYStatus err = kErrNone;
        auto copyUnchanged = [&] {
            o.U16(static_cast<uint16_t>(L));
            o.Bytes(text, L);
        };
        if (L == 0) {
            o.U16(0);
        } else if (!g->hasSampleEncoding && L == 1) {
            err = WriteConvertedText(&o, text, L, language, form);
        } else if (!g->hasSampleEncoding || g->sampleEncoding == kBKStringEncodingUnicode) {
            UInt32 found = 0;
            ByteCount start = 0, length = 0;
            if ((err = VYIdentifyTextBufferFormat(text, L, &found, &start, &length)) != kErrNone) return err;
            if (found == kVYUnicodeDefaultForm || found == kVYUnicodeUTF16BEForm) {
                unicode = true;
                copyUnchanged();
            } else if (g->hasSampleEncoding) {
                unicode = true;
                err = WriteConvertedText(&o, text + start, length, VYUnicodeEncodingOfForm(found), form);
            } else if (found == kVYUnicodeUTF16LEForm) {
                unicode = true;
                err = WriteConvertedText(&o, text + start, length, VYUnicodeEncodingOfForm(found), form);
            } else {
                err = WriteConvertedText(&o, text + start, length, language, form);
            }
        } else {
            err = WriteConvertedText(&o, text, L, language, form);
        }
        if (err != kErrNone) return err;

        // 3. The sample's own style table (its font numbers made local as the first sample's were):
        // the runs of one sample say nothing of another's text.
        ByteView ownStyl, ownFtab;
        bool hasStyl = false, hasFtab = false;
        for (const SampleAtom& a : WalkSampleAtoms(sample, 2 + L, false)) {
            if (a.type == FourCC("styl") && StyleCount(a.body) >= 0) {
                ownStyl = a.body;
                hasStyl = true;
            } else if (a.type == FourCC("ftab")) {
                ownFtab = a.body;
                hasFtab = true;
            }
        }
        if (hasStyl) {
            const std::vector<uint8_t> local = LocalStyleTable(ownStyl, hasFtab ? &ownFtab : nullptr);
            std::vector<FontTableEntry> fonts;
            const ByteView desc{
                g->outputDescription ? reinterpret_cast<const uint8_t*>(*g->outputDescription) : nullptr,
                g->outputDescription ? static_cast<size_t>(GetHandleSize(g->outputDescription)) : 0};
            if (!ReadTx3gFontTable(desc, &fonts)) return kErrParam;
            const ByteView styl{local.data(), local.size()};
            const int count = std::max(StyleCount(styl), 0);
            const size_t box = o.Open(FourCC("styl"));
            o.U16(static_cast<uint16_t>(count));
            for (int i = 0; i < count; ++i) {
                const uint8_t* e = styl.data + 2 + i * kScrpSTElementSize;
                const uint16_t end = i + 1 < count ? static_cast<uint16_t>(LoadBE32(e + kScrpSTElementSize))
                                                   : static_cast<uint16_t>(unicode ? L / 2 : L);
                const std::string name =
                    FontNameUTF8(static_cast<int16_t>(LoadBE16(e + kScrpSTFont)), g->language);
                uint16_t id = 1;
                for (const FontTableEntry& f : fonts)
                    if (SameFontName(f.name, name)) {
                        id = f.id;
                        break;
                    }
                o.U16(static_cast<uint16_t>(LoadBE32(e + kScrpSTStart)));
                o.U16(end);
                o.U16(id);
                o.U8(e[kScrpSTFace] & 7);
                o.U8(static_cast<uint8_t>(LoadBE16(e + kScrpSTSize)));
                o.U8(e[kScrpSTColor]);
                o.U8(e[kScrpSTColor + 2]);
                o.U8(e[kScrpSTColor + 4]);
                o.U8(0xFF);
            }
            o.Close(box);
        }

        // 4, 5. The sample's own atoms.
        const int fontSize =
            g->outputDescription && GetHandleSize(g->outputDescription) >= Size(kTx3gFixedSize)
                ? reinterpret_cast<const uint8_t*>(*g->outputDescription)[kTx3gDefaultStyle + 7]
                : 0;
        for (const SampleAtom& a : WalkSampleAtoms(sample, 2 + L, true)) {
            const ByteView& b = a.body;
            if (a.type == FourCC("hlit") && b.size >= 8) {
                o.U32(12);
                o.U32(FourCC("hlit"));
                o.U16(static_cast<uint16_t>(LoadBE32(b.data)));
                o.U16(static_cast<uint16_t>(LoadBE32(b.data + 4)));
            } else if (a.type == FourCC("hclr") && b.size >= 6) {
                if (g->inverseHighlight) continue;
                o.U32(12);
                o.U32(FourCC("hclr"));
                o.U8(b.data[0]);
                o.U8(b.data[2]);
                o.U8(b.data[4]);
                o.U8(0xFF);
            } else if (a.type == FourCC("dlay")) {
                o.Bytes(a.whole.data, a.whole.size);
            } else if (a.type == FourCC("tbox") && b.size >= 8) {
                o.U32(16);
                o.U32(FourCC("tbox"));
                WriteRect(&o, MapTextBox(g, ReadRect(b.data), fontSize));
            } else if (a.type == FourCC("krok") && b.size >= 4) {
                // Only the entries the atom holds, and no more than a 16-bit count can say.
                const size_t count = std::min<size_t>({LoadBE32(b.data), (b.size - 4) / 8, 0xFFFF});
                const size_t box = o.Open(FourCC("krok"));
                o.U32(0);
                o.U16(static_cast<uint16_t>(count));
                uint16_t previousEnd = 0;
                for (size_t i = 0; i < count; ++i) {
                    const uint8_t* e = b.data + 4 + 8 * i;
                    uint16_t first = LoadBE16(e + 4), last = LoadBE16(e + 6);
                    if (i > 0 && first == last) first = last = previousEnd;
                    o.U32(LoadBE32(e));
                    o.U16(first);
                    o.U16(last);
                    previousEnd = last;
                }
                o.Close(box);
            } else if (a.type == FourCC("htxt") || a.type == FourCC("wtxt")) {
                if ((err = WriteHypertext(&o, b)) != kErrNone) return err;
            }
        }

        // 6. The sample in a block of its own.
        return HandOutTextSample(o.b, dstData, dstSize);
    } catch (const std::bad_alloc&) {
        return kErrMemFull;
    }
}

VYStatus TTDisposeData(TextToTx3gGlobals*, void* data) {
    DisposeTextData(data);
    return kErrNone;
}

VYStatus TTEndSequence(TextToTx3gGlobals* g) {
    DisposeHandle(g->outputDescription);
    g->outputDescription = nullptr;
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kTextToTx3gSelectors[] = {
    ROW(ComponentVersion, TTVersion),
    CANDO,
    ROW(ComponentClose, TTClose),
    ROW(ComponentOpen, TTOpen),
    ROW(ImageTranscoderBeginSequence, TTBeginSequence),
    ROW(ImageTranscoderConvert, TTConvert),
    ROW(ImageTranscoderDisposeData, TTDisposeData),
    ROW(ImageTranscoderEndSequence, TTEndSequence),
};
// clang-format on
constexpr SelectorRange kTextToTx3gRanges[] = {{5, kSelectorRefuse}};
constexpr SelectorTable kTextToTx3gTable{kTextToTx3gSelectors, 4, kTextToTx3gRanges};

}  // namespace

VYStatus TextToTx3gTranscoderComponentDispatch(ComponentParameters* params, void* storage) {
    return DispatchFromTable<kTextToTx3gTable>(params, storage);
}

// Found by source format (subtype) and output format (manufacturer).
constinit const ComponentRegistration kTextToTx3gTranscoderRegistration{
    .description = {kTextTranscoderComponentType, kTextDescriptionFormat, kTimedTextDescriptionFormat, 0, 0},
    .entry = TextToTx3gTranscoderComponentDispatch,
    .name = "Text to 3GPP Timed Text Transcoder",
    .info = "Rewrites text media samples as 3GPP timed text samples",
    .version = kTextToTx3gTranscoderVersion,
    .sourceFolder = "compression/transcoders",
};
