// The text properties of TextMediaGetTextProperty and TextMediaSetTextProperty (the current
// sample's text, selection, styles, box, highlight, shadow, scrolling and edit state) and the
// handler's component properties: the track's wired-action settings, its text, selection and
// styles, the property list and the interface dictionary. The chapter list is text_chapters.cpp.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_kit.h"
#include "host/components/component_properties.h"
#include "host/core/endian.h"
#include "host/core/fixmath.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"
#include "host/movies/track_display.h"
#include "host/text/text_encodings.h"
#include "media/text/common/flat_atoms.h"
#include "media/text/text_routines.h"

namespace textmedia {
namespace {

using namespace textstyle;

// 'tosd' is the style set inside the record's decompressor input. The style getters read a copy of
// it, and EditSet copies it out, changes the copy, writes it back and restarts the sequence. The
// three hypertext types are looked up in the sample's wired-text container instead, where a link's
// given face and colour are kept.
constexpr OSType kInputStyleSet = FourCC("tosd");
constexpr OSType kHypertextStyle = FourCC("styl");
constexpr OSType kHypertextFace = FourCC("hfac");
constexpr OSType kHypertextColor = FourCC("hcol");
constexpr UInt32 kIdleCapability = 0x80;
constexpr UInt32 kTextFlagHidden = 0x1;
constexpr UInt32 kTextFlagDropShadowOn = 0x1000;
constexpr TimeValue kNextSample = 0x0008;

// Null when there is no current sample. The pointer leads into a handle's block, so it holds for
// as long as that block stays put; the scroll-delay case fetches it again after its calls to the
// media.
TextSampleData* Current(G* g) {
    return g->currentSample && *g->currentSample ? reinterpret_cast<TextSampleData*>(*g->currentSample) : nullptr;
}

// Some properties pass a number in the pointer argument itself instead of pointing at it. The low
// 32 bits are the value; pointed32 in SetComponentProperty does the reverse.
SInt32 ValueOf(const void* data) { return static_cast<SInt32>(reinterpret_cast<intptr_t>(data)); }

TextEncoding MediaEncoding(const G* g) {
    // Roman is set first and the status of the lookup is not examined, so Roman stands if the
    // lookup leaves e alone. Without a media the lookup is made for language 0.
    TextEncoding e = kBKStringEncodingOrvaneRoman;
    VYGetTextEncodingFromLangCode(g->media ? GetMediaLanguage(g->media) : 0, &e);
    return e;
}

// ---- The current sample's style set ----

// A copy of the 'tosd' payload as a handle, which the caller owns.
VYStatus LoadSet(const TextSampleData* r, Handle* set) {
    *set = nullptr;
    // A record without an input gives the same error as an input without a style set.
    Handle input = r->decompressorData;
    if (!input) return kErrAtomNotFound;
    Size at = 0;
    if (VYStatus err = textatoms::FindAtom(input, 0, GetHandleSize(input), kInputStyleSet, 1, &at)) return err;
    if (VYStatus err = textatoms::GetAtomDataAsHandle(input, at, textatoms::GetAtomDataSize(input, at), set))
        return err;
    const Size size = GetHandleSize(*set);
    // RunAt does no bounds check, so a set that claims more runs than fit whole after its header
    // is refused here. Room for 3 runs and a count of 4 gives kErrParam, with the handle disposed
    // and the result null.
    if (size < kHeaderSize || LoadBE32(**set + kRunCount) > static_cast<UInt32>((size - kHeaderSize) / kRunBytes)) {
        DisposeHandle(*set);
        *set = nullptr;
        return kErrParam;
    }
    return kErrNone;
}

// Replaces the payload of the existing atom; its size may differ from before, as an edit can
// change the number of runs. The set is locked because the input can be resized while the set's
// bytes are read through a pointer.
VYStatus StoreSet(TextSampleData* r, Handle set) {
    Handle input = r->decompressorData;
    Size at = 0;
    if (VYStatus err = textatoms::FindAtom(input, 0, GetHandleSize(input), kInputStyleSet, 1, &at)) return err;
    const SInt8 state = HGetState(set);
    HLock(set);
    const VYStatus err = textatoms::SetAtomData(input, at, GetHandleSize(set), *set);
    HSetState(set, state);
    return err;
}

UInt32 RunCount(Handle set) { return LoadBE32(*set + kRunCount); }
// i must be below RunCount. The pointer goes stale once the handle is resized or moved, so callers
// copy the run out before they hand the set to ReplaceStyleInSet.
const UInt8* RunAt(Handle set, UInt32 i) { return reinterpret_cast<const UInt8*>(*set) + kHeaderSize + i * kRunBytes; }

// The run holding the offset (first <= offset < end), or -1.
SInt32 RunHolding(Handle set, UInt32 offset) {
    // The start is read at offset 0 of the run, here and in the edits below, so kRunStart has to
    // remain 0. With runs of 0 to 5 and 5 to 9, offset 5 is in the second run, and offset 9, the
    // end of the text, is in none.
    for (UInt32 i = 0; i < RunCount(set); ++i)
        if (LoadBE32(RunAt(set, i)) <= offset && offset < LoadBE32(RunAt(set, i) + kRunEnd)) return static_cast<SInt32>(i);
    return -1;
}

// Every run across [s, e), cut to it, changed by `change`.
template <class Change>
VYStatus ChangeRunsOver(Handle set, UInt32 s, UInt32 e, Change change) {
    // The runs are copied first, since ReplaceStyleInSet alters the set that would otherwise be
    // walked. Each piece keeps the other attributes of the run it came from: for runs of 0 to 5
    // and 5 to 12 and a range of 3 to 8, the pieces 3 to 5 and 5 to 8 are changed separately.
    std::vector<std::array<UInt8, kRunBytes>> runs;
    for (UInt32 i = 0; i < RunCount(set); ++i) {
        std::array<UInt8, kRunBytes> run{};
        std::memcpy(run.data(), RunAt(set, i), kRunBytes);
        runs.push_back(run);
    }
    for (auto& run : runs) {
        const UInt32 first = std::max(LoadBE32(run.data()), s), end = std::min(LoadBE32(run.data() + kRunEnd), e);
        if (first >= end) continue;
        StoreBE32(run.data(), first);
        StoreBE32(run.data() + kRunEnd, end);
        change(run.data());
        if (VYStatus err = ReplaceStyleInSet(set, run.data())) return err;
    }
    return kErrNone;
}

// Writes the shadow's alpha, grey and offset in the form that BuildStyleSet uses. The
// kSetDropShadow bit in the header is not touched; the display-flags case is what sets or clears
// it.
void StoreShadow(Handle set, const TextSampleData* r) {
    UInt8* p = reinterpret_cast<UInt8*>(*set);
    const SInt16 t = r->dropShadowTransparency;
    StoreBE16(p + kShadowAlpha, t >= 0 && t < 256 ? static_cast<UInt16>(t * 0x101) : 0xFFFF);
    for (int i = 0; i < 3; ++i) StoreBE16(p + kShadowColor + 2 * i, 0x7FFF);
    MatrixRecord m{};
    SetIdentityMatrix(&m);
    m.matrix[2][0] = Long2Fix(r->dropShadowOffset.h);
    m.matrix[2][1] = Long2Fix(r->dropShadowOffset.v);
    for (int i = 0; i < 9; ++i) StoreBE32(p + kShadowMatrix + 4 * i, static_cast<UInt32>(m.matrix[i / 3][i % 3]));
}

// Restarts the sequence on the changed input and updates.
VYStatus Restart(G* g, TextSampleData* r) {
    // PrepareSequence ends the old sequence itself, and its data sources with it; TextDataSource
    // makes them again when they are next needed.
    if (VYStatus err = PrepareSequence(g, r, true)) return err;
    ForceUpdateAndReschedule(g);
    return kErrNone;
}

// Changes the style set through `change` and restarts the sequence.
template <class Change>
VYStatus EditSet(G* g, TextSampleData* r, Change change) {
    // The change works on a copy, so an error from it leaves the input as it was, and owned frees
    // the copy on each way out. The change may resize the handle but must not dispose of it.
    // Record fields that a caller set beforehand are not taken back on failure.
    Handle set = nullptr;
    if (VYStatus err = LoadSet(r, &set)) return err;
    OwnedHandle owned(set);
    if (VYStatus err = change(set)) return err;
    if (VYStatus err = StoreSet(r, set)) return err;
    return Restart(g, r);
}

// Adds to what the handle holds and does not replace it. The conversion goes to a temporary handle
// first, so a failed one leaves out unchanged.
VYStatus AppendConverted(G* g, const std::vector<UniChar>& units, Handle out) {
    if (!out) return kErrParam;
    OwnedHandle converted(NewHandle(0));
    if (!converted) return MemErrorOr(kErrMemFull);
    if (VYStatus err = VYTextConvertBufferToHandle(units.data(), static_cast<ByteCount>(units.size() * 2),
                                                   kBKStringEncodingUnicode, MediaEncoding(g), converted.get()))
        return err;
    // PtrAndHand enlarges out while it reads from this pointer, so the source must not move
    // meanwhile.
    HLock(converted.get());
    const VYStatus err = PtrAndHand(*converted.get(), out, GetHandleSize(converted.get()));
    HUnlock(converted.get());
    return err;
}

// A link's item in the sample's hypertext container, or 0.
VYAtom LinkItem(const TextSampleData* r, SInt16 link) {
    // Links are numbered from 1. Zero, a negative number and a record without hypertext all give
    // 0, so a nonzero item tells callers that the container exists and can be read further.
    VYAtomContainer c = r->wiredText;
    const VYAtom wired = c ? VYFindChildByIndex(c, kParentAtomIsContainer, kTextAtomWiredText, 1, nullptr) : 0;
    return wired && link > 0 ? VYFindChildByIndex(c, wired, kWiredTextItem, link, nullptr) : 0;
}

// Reports a missing atom as an error, where AtomWord in the preparation code falls back on a
// default. The item must come from LinkItem on the same record.
VYStatus LinkWord(const TextSampleData* r, VYAtom item, OSType type, UInt32* value) {
    const VYAtom a = VYFindChildByIndex(r->wiredText, item, type, 1, nullptr);
    UInt8 be[4];
    if (!a) return kErrAtomNotFound;
    if (VYStatus err = VYCopyAtomDataToPtr(r->wiredText, a, false, 4, be, nullptr)) return err;
    *value = LoadBE32(be);
    return kErrNone;
}

// The text of UTF-8 bytes or the media language, converted to UTF-16 and put in place of the selection.
VYStatus InsertEncoded(G* g, TextSampleData* r, const void* bytes, SInt32 size) {
    // The bytes are converted and measured before the selection is deleted, so a failed conversion
    // or oversized input leaves the text as it was. A size of 0 skips both conversion and
    // insertion, which makes the call a plain deletion of the selection.
    OwnedHandle units(NewHandle(0));
    if (!units) return MemErrorOr(kErrMemFull);
    if (size > 0)
        if (VYStatus err = VYTextConvertBufferToHandle(bytes, static_cast<ByteCount>(size), MediaEncoding(g),
                                                       kBKStringEncodingUnicode, units.get()))
            return err;
    const Size n = GetHandleSize(units.get());
    // The limit applies to the UTF-16 bytes after conversion, not to the size passed in.
    if (n > kMaxInsertBytes) return kErrParam;
    if (r->selectionStart != r->selectionEnd)
        if (VYStatus err = deleteText(g, r)) return err;
    if (n > 0) {
        // insertText gets a copy in ordinary memory, because a pointer into the handle could go
        // stale if the block moved.
        std::vector<UniChar> copy(static_cast<size_t>(n / 2));
        std::memcpy(copy.data(), *units.get(), copy.size() * 2);
        if (VYStatus err = insertText(g, r, copy.data(), static_cast<Size>(copy.size() * 2))) return err;
    }
    g->hiliteStart = -1;
    return Restart(g, r);
}

}  // namespace

// Reads from the current sample and fails without one. The time and size arguments are not looked
// at, so the caller has to supply the room that the property needs, from 2 bytes for the alignment
// up to a whole style record. A property without a case returns success and writes nothing.
VYStatus GetTextProperty(G* g, TimeValue, SInt32 property, void* data, SInt32) {
    TextSampleData* r = Current(g);
    if (!r) return kErrParam;
    const bool pointerNeeded = property != 0 && property != kTextPropertyTextPointer && property != 15 &&
                               property != kTextPropertyKey && property != kTextPropertyMouseDown && property <= 24;
    if (pointerNeeded && !data) return kErrParam;
    switch (property) {
    case kTextPropertyText: {
        // With no selection the call succeeds and the caller's handle keeps whatever it held.
        if (r->selectionStart == r->selectionEnd) return kErrNone;
        std::vector<UniChar> units;
        if (VYStatus err = SelectedUnits(r, &units)) return err;
        return AppendConverted(g, units, static_cast<Handle>(data));
    }
    case kTextPropertyStyle:
    case kTextPropertyTextColor:
    case kTextPropertyFace:
    case kTextPropertyFont:
    case kTextPropertySize: {
        Handle set = nullptr;
        if (VYStatus err = LoadSet(r, &set)) return err;
        OwnedHandle owned(set);
        // The style reported is that of the character at selectionStart; a selection of mixed
        // styles is not detected. A caret at the very end of the text lies in no run, so kErrParam
        // comes back.
        const SInt32 i = RunHolding(set, r->selectionStart);
        if (i < 0) return kErrParam;
        const UInt8* run = RunAt(set, static_cast<UInt32>(i));
        // A run keeps bold apart from the other face bits. Joined again they make one face value,
        // so 1 and 4 give 5.
        const UInt16 face = static_cast<UInt16>(LoadBE16(run + kRunBold) | LoadBE16(run + kRunFace));
        const UInt16 red = LoadBE16(run + kRunColor), green = LoadBE16(run + kRunColor + 2),
                     blue = LoadBE16(run + kRunColor + 4);
        const SInt32 size = FixRound(static_cast<Fixed>(LoadBE32(run + kRunSize)));
        const UInt32 font = LoadBE32(run + kRunFont);
        if (property == kTextPropertyStyle) {
            auto* s = static_cast<TextMediaStyleProperty*>(data);
            s->font = static_cast<SInt16>(font & 0xFFFF);
            s->face = static_cast<UInt8>(face);
            s->size = static_cast<SInt16>(size);
            s->red = red;
            s->green = green;
            s->blue = blue;
        } else if (property == kTextPropertyTextColor) {
            const UInt16 c[3] = {red, green, blue};
            std::memcpy(data, c, sizeof c);
        } else {
            // Asked for singly, face, font and size are all four-byte values, which the component
            // getter relies on for its 'ui32' properties.
            const SInt32 v = property == kTextPropertyFace ? face : property == kTextPropertyFont ? static_cast<SInt32>(font) : size;
            std::memcpy(data, &v, sizeof v);
        }
        return kErrNone;
    }
    case kTextPropertySelection: {
        const UInt32 v[2] = {r->selectionStart, r->selectionEnd};
        std::memcpy(data, v, sizeof v);
        return kErrNone;
    }
    case kTextPropertyBackColor: {
        const UInt16 c[3] = {r->backgroundColor.red, r->backgroundColor.green, r->backgroundColor.blue};
        std::memcpy(data, c, sizeof c);
        return kErrNone;
    }
    case kTextPropertyAlignment: std::memcpy(data, &r->justification, 2); return kErrNone;
    case kTextPropertyHilite: {
        auto* h = static_cast<TextMediaHiliteProperty*>(data);
        h->start = g->hiliteProperty.start;
        h->end = g->hiliteProperty.end;
        h->red = g->hiliteProperty.color.red;
        h->green = g->hiliteProperty.color.green;
        h->blue = g->hiliteProperty.color.blue;
        return kErrNone;
    }
    case kTextPropertyDropShadow: {
        auto* d = static_cast<TextMediaDropShadow*>(data);
        d->v = r->dropShadowOffset.v;
        d->h = r->dropShadowOffset.h;
        d->transparency = r->dropShadowTransparency;
        return kErrNone;
    }
    case kTextPropertyDisplayFlags: std::memcpy(data, &r->displayFlags, 4); return kErrNone;
    case kTextPropertyScrollDelay: std::memcpy(data, &g->scrollDelay, 4); return kErrNone;
    case kTextPropertyLinkFace:
    case kTextPropertyLinkColor: {
        // data serves both ways: its first two bytes bring the link number in, and the face or
        // colour is written into the same record.
        SInt16 link = 0;
        std::memcpy(&link, data, 2);
        const VYAtom item = LinkItem(r, link);
        // The answer comes from the link's own style atom. A link drawn in the default underline
        // and blue because it has no such atom gives kErrAtomNotFound.
        const VYAtom style = item ? VYFindChildByIndex(r->wiredText, item, kHypertextStyle, 1, nullptr) : 0;
        const VYAtom a = style ? VYFindChildByIndex(r->wiredText, style, property == kTextPropertyLinkFace
                                                                             ? kHypertextFace
                                                                             : kHypertextColor,
                                                    1, nullptr)
                               : 0;
        if (!a) return kErrAtomNotFound;
        UInt8 be[6];
        if (property == kTextPropertyLinkFace) {
            if (VYStatus err = VYCopyAtomDataToPtr(r->wiredText, a, false, 4, be, nullptr)) return err;
            static_cast<TextMediaLinkFace*>(data)->face = LoadBE32(be);
        } else {
            if (VYStatus err = VYCopyAtomDataToPtr(r->wiredText, a, false, 6, be, nullptr)) return err;
            auto* c = static_cast<TextMediaLinkColor*>(data);
            c->red = LoadBE16(be);
            c->green = LoadBE16(be + 2);
            c->blue = LoadBE16(be + 4);
        }
        return kErrNone;
    }
    case kTextPropertyTextBox: std::memcpy(data, &r->textBoxRect, sizeof(Rect)); return kErrNone;
    case kTextPropertyEditState: {
        const SInt16 v = static_cast<SInt16>(g->editState);
        std::memcpy(data, &v, 2);
        return kErrNone;
    }
    case kTextPropertyTextLength: std::memcpy(data, &r->characterCount, 4); return kErrNone;
    case kTextPropertyActiveLink: {
        // activeLink counts once ApplyBehaviorStyles has found behaviour styles; before that, 0 is
        // reported, which is no link's number.
        const SInt16 v = r->hasBehaviorStyles ? static_cast<SInt16>(r->activeLink) : 0;
        std::memcpy(data, &v, 2);
        return kErrNone;
    }
    case kTextPropertyActiveLinkText: {
        // Having no usable active link is a success with nothing appended. The upper bound is
        // there because LinkItem takes a 16-bit number.
        if (!r->hasBehaviorStyles || r->activeLink <= 0 || r->activeLink > 0x7FFF) return kErrNone;
        const VYAtom item = LinkItem(r, static_cast<SInt16>(r->activeLink));
        UInt32 s = 0, e = 0;
        if (!item) return kErrNone;
        if (VYStatus err = LinkWord(r, item, kWiredTextStart, &s)) return err;
        if (VYStatus err = LinkWord(r, item, kWiredTextEnd, &e)) return err;
        std::vector<UniChar> all, units;
        if (VYStatus err = TextUnits(r, &all)) return err;
        // An end past the text is cut to it: with 20 characters, 15 to 30 gives five units. A
        // start at or after the end leaves units empty.
        e = std::min<UInt32>(e, static_cast<UInt32>(all.size()));
        if (s < e) units.assign(all.begin() + s, all.begin() + e);
        return AppendConverted(g, units, static_cast<Handle>(data));
    }
    default: return kErrNone;
    }
}

// Changes to the style set go through EditSet, which restarts the sequence. Cases that break out
// of the switch get no restart from here, just the update at the end. An edit that editState does
// not permit also breaks, so it reports success and changes no text.
VYStatus SetTextProperty(G* g, TimeValue mediaTime, SInt32 property, void* data, SInt32 size) {
    TextSampleData* r = Current(g);
    if (!r) return kErrParam;
    // For these properties data is the number itself, so a null pointer means the value 0 and is
    // no error.
    const bool byValue = property == kTextPropertyFace || property == kTextPropertyFont ||
                         property == kTextPropertySize || property == kTextPropertyDisplayFlags ||
                         property == kTextPropertyKey || property == kTextPropertyEditState;
    if (property == 0 || property > kTextPropertyEditState) return kErrNone;
    if (!byValue && !data && property != kTextPropertyText && property != kTextPropertyTextPointer) return kErrParam;
    const bool selection = r->selectionStart != r->selectionEnd;
    const UInt32 s = r->selectionStart, e = r->selectionEnd;
    switch (property) {
    case kTextPropertyText:
    case kTextPropertyTextPointer: {
        if (!(g->editState & kTextEditChange)) break;
        if (size < 0) return kErrParam;
        const void* bytes = nullptr;
        OwnedHandle copy;
        // size is the number of bytes to take from the handle, which may hold more; asking for
        // more than it holds is an error. With size 0 the handle is not looked into.
        if (property == kTextPropertyText && size > 0) {
            Handle h = static_cast<Handle>(data);
            if (!h || !*h || GetHandleSize(h) < size) return kErrParam;
            bytes = *h;
        } else {
            bytes = data;
        }
        if (size > 0 && !bytes) return kErrParam;
        return InsertEncoded(g, r, bytes, size);
    }
    case kTextPropertyStyle: {
        if (!selection) return kErrNone;
        const auto* p = static_cast<const TextMediaStyleProperty*>(data);
        GYFontID id = 0;
        if (VYStatus err = FontToFontID(p->font, g->media ? GetMediaLanguage(g->media) : 0, &id)) return err;
        // One run covers the whole selection. It is copied from the run at the selection's start
        // and given the new font, face, size and colour, so differences inside the selection are
        // evened out. What the style record has no field for, such as the alpha, comes from the
        // copied run.
        return EditSet(g, r, [&](Handle set) {
            const SInt32 i = RunHolding(set, s);
            if (i < 0) return kErrParam;
            UInt8 run[kRunBytes];
            std::memcpy(run, RunAt(set, static_cast<UInt32>(i)), kRunBytes);
            StoreBE32(run, s);
            StoreBE32(run + kRunEnd, e);
            StoreBE32(run + kRunFont, static_cast<UInt32>(id));
            StoreBE16(run + kRunBold, p->face & 1);
            StoreBE16(run + kRunFace, p->face & 0x66);
            StoreBE32(run + kRunSize, static_cast<UInt32>(Long2Fix(p->size)));
            StoreBE16(run + kRunColor, p->red);
            StoreBE16(run + kRunColor + 2, p->green);
            StoreBE16(run + kRunColor + 4, p->blue);
            return ReplaceStyleInSet(set, run);
        });
    }
    case kTextPropertySelection: {
        UInt32 v[2];
        std::memcpy(v, data, sizeof v);
        // Both ends are held to the text, and a start beyond the end falls back to the end. With
        // 20 characters, 3 and 0x7FFFFFFF give 3 to 20, while 8 and 5 give an empty selection at
        // 5.
        r->selectionStart = std::min({v[0], v[1], r->characterCount});
        r->selectionEnd = std::min(v[1], r->characterCount);
        break;
    }
    case kTextPropertyBackColor: {
        UInt16 c[3];
        std::memcpy(c, data, sizeof c);
        // The property getter reads the record and the decompressor reads the set, so both take
        // the new colour.
        r->backgroundColor = {c[0], c[1], c[2]};
        return EditSet(g, r, [&](Handle set) {
            for (int i = 0; i < 3; ++i) StoreBE16(reinterpret_cast<UInt8*>(*set) + kBackgroundColor + 2 * i, c[i]);
            return kErrNone;
        });
    }
    case kTextPropertyTextColor: {
        if (!selection) return kErrNone;
        UInt16 c[3];
        std::memcpy(c, data, sizeof c);
        // Goes run by run, so differences of font, face and size within the selection survive,
        // unlike with the whole-style property above.
        return EditSet(g, r, [&](Handle set) {
            return ChangeRunsOver(set, s, e, [&](UInt8* run) {
                for (int i = 0; i < 3; ++i) StoreBE16(run + kRunColor + 2 * i, c[i]);
            });
        });
    }
    case kTextPropertyFace: {
        if (!selection) return kErrNone;
        const SInt32 face = ValueOf(data);
        return EditSet(g, r, [&](Handle set) {
            return ChangeRunsOver(set, s, e, [&](UInt8* run) {
                StoreBE16(run + kRunBold, static_cast<UInt16>(face & 1));
                StoreBE16(run + kRunFace, static_cast<UInt16>(face & 0x66));
            });
        });
    }
    case kTextPropertyFont: {
        if (!selection) return kErrNone;
        GYFontID id = 0;
        // The font is looked up before the set is loaded, so a failed lookup changes nothing.
        if (VYStatus err = FontToFontID(static_cast<SInt16>(ValueOf(data)), g->media ? GetMediaLanguage(g->media) : 0, &id))
            return err;
        return EditSet(g, r, [&](Handle set) {
            return ChangeRunsOver(set, s, e, [&](UInt8* run) { StoreBE32(run + kRunFont, static_cast<UInt32>(id)); });
        });
    }
    case kTextPropertySize: {
        if (!selection) return kErrNone;
        // The low 16 bits count, as a signed whole number of points: 18 is stored as 0x00120000.
        const Fixed points = Long2Fix(static_cast<SInt16>(ValueOf(data)));
        return EditSet(g, r, [&](Handle set) {
            return ChangeRunsOver(set, s, e, [&](UInt8* run) { StoreBE32(run + kRunSize, static_cast<UInt32>(points)); });
        });
    }
    case kTextPropertyAlignment: {
        SInt16 v = 0;
        std::memcpy(&v, data, 2);
        r->justification = v;
        return EditSet(g, r, [&](Handle set) {
            // The numbering is the one that Alignment gives in the preparation code. It lies in
            // the set's header, so the change applies to the whole text and needs no selection.
            StoreBE16(reinterpret_cast<UInt8*>(*set) + kHorizontalAlignment, v == -1 ? 3 : v == 1 ? 2 : 1);
            return kErrNone;
        });
    }
    case kTextPropertyHilite: {
        const auto* h = static_cast<const TextMediaHiliteProperty*>(data);
        g->hiliteProperty.start = h->start;
        g->hiliteProperty.end = h->end;
        g->hiliteProperty.color = {h->red, h->green, h->blue};
        // The highlight is not part of the style set, so nothing is laid out again: the request is
        // stored in the instance, the record's own range is reset to -1, and the update at the end
        // follows.
        r->hiliteStart = r->hiliteEnd = -1;
        g->displayFlagsChanged = 1;
        break;
    }
    case kTextPropertyDropShadow: {
        const auto* d = static_cast<const TextMediaDropShadow*>(data);
        // A Point holds its vertical part first, hence the order.
        r->dropShadowOffset = {d->v, d->h};
        r->dropShadowTransparency = d->transparency;
        return EditSet(g, r, [&](Handle set) {
            StoreShadow(set, r);
            return kErrNone;
        });
    }
    case kTextPropertyDisplayFlags: {
        const UInt32 flags = static_cast<UInt32>(ValueOf(data));
        r->displayFlags = flags;
        // The flags also go into the description, from which ExtractTextData and
        // ExtractOtherSample read them, so the choice of anti-aliasing for later samples follows
        // the new value.
        if (g->textDescription && GetHandleSize(g->textDescription) >= static_cast<Size>(kTextDescDisplayFlags + 4))
            StoreBE32(*g->textDescription + kTextDescDisplayFlags, flags);
        g->hidden = (flags & kTextFlagHidden) != 0;
        g->displayFlagsChanged = 1;
        g->displayFlagsOverride = flags;
        return EditSet(g, r, [&](Handle set) {
            UInt32 word = g->timedTextDescription ? kSetNoWrap : 0;
            // The shadow fields are filled along with the bit, because a set that was built
            // without a shadow has them at zero. When the flag is off the fields keep their values
            // and the cleared bit alone says that there is no shadow.
            if (flags & kTextFlagDropShadowOn) {
                word |= kSetDropShadow;
                StoreShadow(set, r);
            }
            StoreBE32(*set + kFlags, word);
            return kErrNone;
        });
    }
    case kTextPropertyScrollDelay: {
        std::memcpy(&g->scrollDelay, data, 4);
        // The same constant as value and mask changes this one capability and leaves the handler's
        // others alone.
        MediaSetHandlerCapabilities(g->target, kIdleCapability, kIdleCapability);
        // -1 marks that no later sample was found; the last sample then runs to the end of the
        // media. A sample at 600 in a media of 1000 with no successor gets a duration of 400.
        TimeValue next = -1;
        if (g->media) GetMediaNextInterestingTime(g->media, kNextSample, mediaTime, kFixed1, &next, nullptr);
        if (next == -1 && g->media) next = GetMediaDuration(g->media);
        g->sampleDuration = next - g->currentSampleTime;
        UInt32 flags = 0;
        if (g->textDescription && GetHandleSize(g->textDescription) >= static_cast<Size>(kTextDescDisplayFlags + 4))
            flags = LoadBE32(*g->textDescription + kTextDescDisplayFlags);
        // Fetched again, as the sample's block may have moved during the calls above.
        r = Current(g);
        // Setting a delay turns scrolling on even for a sample that did not scroll before. Exactly
        // one direction is chosen: vertical, unless the description asks for horizontal.
        r->verticalScroll = !(flags & kTextHorizScroll);
        r->horizontalScroll = (flags & kTextHorizScroll) != 0;
        r->reverseScroll = (flags & kTextReverseScroll) != 0;
        r->continuousScroll = (flags & kTextContinuousScroll) != 0;
        break;
    }
    // Scrolls by hand. delta moves the draw box, but no further than brings its edge to the
    // matching edge of the track box. With the box's right edge at 300 and the track's at 200, a
    // horizontal delta of -150 is cut to -100. If the edge is already at or inside the track's,
    // the limit is not positive and the box does not move that way.
    case 15: {
        Point delta{};
        std::memcpy(&delta, data, sizeof delta);
        Fixed box[4];
        std::memcpy(box, r->drawBox, sizeof box);
        const auto limited = [](SInt32 d, SInt32 limit) {
            if (limit <= 0) return SInt32{0};
            return d < 0 ? std::max(d, -limit) : std::min(d, limit);
        };
        SInt32 dh = 0, dv = 0;
        if (delta.h < 0) dh = limited(delta.h, FixRound(box[2]) - g->trackBox.right);
        else if (delta.h > 0) dh = limited(delta.h, g->trackBox.left - FixRound(box[0]));
        if (delta.v < 0) dv = limited(delta.v, FixRound(box[3]) - g->trackBox.bottom);
        else if (delta.v > 0) dv = limited(delta.v, g->trackBox.top - FixRound(box[1]));
        if (dh == 0 && dv == 0) return kErrNone;
        // Even indexes are left and right, odd ones top and bottom. Both edges of a pair move by
        // the same amount, so the box keeps its size; baseDrawBox stays as the unscrolled
        // position.
        for (int i = 0; i < 4; i += 2) r->drawBox[i] += Long2Fix(dh);
        for (int i = 1; i < 4; i += 2) r->drawBox[i] += Long2Fix(dv);
        // A shift needs no new layout, so the running sequence just gets the box through its data
        // source.
        if (r->sequence)
            if (VYStatus err = SendDrawBox(r)) return err;
        break;
    }
    case kTextPropertyLinkFace:
    case kTextPropertyLinkColor: {
        SInt16 link = 0;
        std::memcpy(&link, data, 2);
        const VYAtom item = LinkItem(r, link);
        UInt32 start = 0;
        if (!item) return kErrParam;
        if (VYStatus err = LinkWord(r, item, kWiredTextStart, &start)) return err;
        UInt32 face = 0;
        UInt16 c[3] = {};
        if (property == kTextPropertyLinkFace) {
            face = static_cast<const TextMediaLinkFace*>(data)->face & 0xFFFF;
        } else {
            const auto* p = static_cast<const TextMediaLinkColor*>(data);
            c[0] = p->red;
            c[1] = p->green;
            c[2] = p->blue;
        }
        // Changes the run that holds the link's first character, over that run's whole extent and
        // not the link's stored range. ApplyHypertextStyles has put a single run's style over the
        // link, which is why one run is enough here.
        return EditSet(g, r, [&](Handle set) {
            const SInt32 i = RunHolding(set, start);
            if (i < 0) return kErrParam;
            UInt8 run[kRunBytes];
            std::memcpy(run, RunAt(set, static_cast<UInt32>(i)), kRunBytes);
            if (property == kTextPropertyLinkFace) {
                StoreBE16(run + kRunBold, static_cast<UInt16>(face & 1));
                StoreBE16(run + kRunFace, static_cast<UInt16>(face & 0x66));
            } else {
                for (int k = 0; k < 3; ++k) StoreBE16(run + kRunColor + 2 * k, c[k]);
            }
            return ReplaceStyleInSet(set, run);
        });
    }
    case kTextPropertyKey:
        // A key needs the change bit in editState. The status of HandleKeyDown is returned but
        // handled is dropped, so the caller does not learn whether the key was used.
        if (g->editState & kTextEditChange) {
            Boolean handled = false;
            return HandleKeyDown(g, static_cast<UniChar>(ValueOf(data) & 0xFFFF), &handled);
        }
        break;
    case kTextPropertyMouseDown:
        if (g->editState & kTextEditChange) {
            Point where{};
            std::memcpy(&where, data, sizeof where);
            return HandleMouseClick(g, where);
        }
        break;
    case kTextPropertyTextBox: {
        std::memcpy(&g->textBoxOverride, data, sizeof(Rect));
        r->textBoxRect = g->textBoxOverride;
        return Restart(g, r);
    }
    // The low 16 bits replace the whole state. The selection is not touched, and later keys,
    // clicks and insertions go by the new bits.
    case kTextPropertyEditState: g->editState = static_cast<UInt16>(ValueOf(data) & 0xFFFF); break;
    default: return kErrNone;
    }
    ForceUpdateAndReschedule(g);
    return kErrNone;
}

// ---- Component properties ----

namespace {

// A row of the property tables. size is what a getter's buffer must at least hold and what a
// setter's value must match exactly. type is reported to callers but not checked against the
// value.
struct TrackProperty {
    OSType propClass, propID, type;
    UInt32 size, flags;
};

// The read-write values differ from the read-only ones in bit 0x02 alone.
constexpr UInt32 kReadOnlyObject = 0x68;
constexpr UInt32 kReadWriteObject = 0x6A;
constexpr UInt32 kReadWrite = 0x0A;
constexpr UInt32 kReadOnly = 0x08;
constexpr UInt32 kObjectSize = sizeof(void*);  // Bedrock objects are handed over as pointers

// BuildPropertyList publishes these rows in this order. A new row also needs a case in
// GetComponentProperty, and one in SetComponentProperty if it can be written; without one the
// request falls through to the base handler.
constexpr TrackProperty kTrackProps[] = {
    {FourCC("chap"), FourCC("clst"), FourCC("bkdr"), kObjectSize, kReadOnlyObject},
    {FourCC("trak"), FourCC("a ok"), FourCC("bool"), 1, kReadWrite},
    {FourCC("trak"), FourCC("idle"), FourCC("ui32"), 4, kReadWrite},
    {FourCC("trak"), FourCC("fcen"), FourCC("bool"), 1, kReadWrite},
    {FourCC("trak"), FourCC("fcfl"), FourCC("bool"), 2, kReadWrite},
    {FourCC("text"), FourCC("text"), FourCC("bkst"), kObjectSize, kReadWriteObject},
    {FourCC("text"), FourCC("stxt"), FourCC("bkst"), kObjectSize, kReadWriteObject},
    {FourCC("text"), FourCC("leng"), FourCC("ui32"), 4, kReadOnly},
    {FourCC("text"), FourCC("scrl"), FourCC("ui32"), 4, kReadWrite},
    {FourCC("text"), FourCC("strs"), FourCC("ui32"), 4, kReadWrite},
    {FourCC("text"), FourCC("ends"), FourCC("ui32"), 4, kReadWrite},
    {FourCC("font"), FourCC("face"), FourCC("ui32"), 4, kReadWrite},
    {FourCC("font"), FourCC("font"), FourCC("ui32"), 4, kReadWrite},
    {FourCC("font"), FourCC("size"), FourCC("ui32"), 4, kReadWrite},
    {FourCC("font"), FourCC("algn"), FourCC("shor"), 2, kReadWrite},
    {FourCC("nrml"), FourCC("bclr"), FourCC("cRGB"), 6, kReadWrite},
    {FourCC("nrml"), FourCC("fclr"), FourCC("cRGB"), 6, kReadWrite},
};
// FindProperty searches these rows too, so they can be asked for, but they are left out of the
// published list and of TrackPropertyListBytes.
constexpr TrackProperty kTrackPrivateProps[] = {
    {FourCC("text"), FourCC("hprp"), FourCC("bool"), 1, kReadWrite},
    {FourCC("intf"), FourCC("iprp"), FourCC("bkdr"), kObjectSize, kReadOnlyObject},
    {FourCC("intf"), FourCC("iall"), FourCC("bkdr"), kObjectSize, kReadOnlyObject},
    {FourCC("pnfo"), FourCC("list"), FourCC("bkdt"), kObjectSize, kReadOnlyObject},
};

// Class and ID have to match together. Null tells callers that the property is not this handler's
// own and must be looked for in the base handler.
const TrackProperty* FindProperty(ComponentPropertyClass c, ComponentPropertyID id) {
    for (const TrackProperty& p : kTrackProps)
        if (p.propClass == c && p.propID == id) return &p;
    for (const TrackProperty& p : kTrackPrivateProps)
        if (p.propClass == c && p.propID == id) return &p;
    return nullptr;
}

// Size and flags from the tables, else from the base.
VYStatus SizeAndFlags(G* g, ComponentPropertyClass c, ComponentPropertyID id, ByteCount* size, UInt32* flags) {
    // Properties in the tables keep working while the base's are hidden; the rest are then
    // reported as unsupported.
    if (const TrackProperty* p = FindProperty(c, id)) {
        *size = p->size;
        *flags = p->flags;
        return kErrNone;
    }
    if (g->hideBaseProperties) return kErrPropertyNotSupported;
    ComponentValueType type = 0;
    return VYGetComponentPropertyInfo(g->baseHandler, c, id, &type, size, flags);
}

// The caller owns the new string and has to release it or pass it on.
VYStatus NewStringOf(const std::vector<UniChar>& units, BKStringRef* out) {
    *out = BKStringCreateWithCharacters(nullptr, units.data(), static_cast<BKIndex>(units.size()));
    return *out ? kErrNone : kErrMemFull;
}

template <class T>
VYStatus Put(void* buffer, ByteCount* used, const T& value) {
    // The size comes from T, arrays included, so three UInt16 values put 6 bytes. The room in the
    // buffer is not tested here: value must have the size that was checked against the buffer
    // beforehand. used may be null.
    std::memcpy(buffer, &value, sizeof value);
    if (used) *used = sizeof value;
    return kErrNone;
}

VYStatus BuildPropertyList(G* g) {
    // Built on the first request and then kept in the instance for later ones.
    if (g->propertyListCache) return kErrNone;
    std::vector<UInt8> bytes;
    if (!g->hideBaseProperties) {
        BKDataRef base = nullptr;
        ByteCount used = 0;
        // A base handler that cannot supply its list is no error; the result then holds just this
        // handler's rows. The base's bytes are copied, so its data can be released at once.
        if (VYGetComponentProperty(g->baseHandler, FourCC("pnfo"), FourCC("list"), sizeof base, &base, &used) ==
                kErrNone &&
            base) {
            const UInt8* p = BKDataGetBytePtr(base);
            bytes.assign(p, p + BKDataGetLength(base));
            BKRelease(base);
        }
    }
    for (const TrackProperty& p : kTrackProps) {
        // A row is five big-endian words, written field by field so that the layout does not
        // depend on how the struct is packed. TrackPropertyListBytes counts with the same 20
        // bytes.
        UInt8 row[20];
        StoreBE32(row, p.propClass);
        StoreBE32(row + 4, p.propID);
        StoreBE32(row + 8, p.type);
        StoreBE32(row + 12, p.size);
        StoreBE32(row + 16, p.flags);
        bytes.insert(bytes.end(), row, row + sizeof row);
    }
    g->propertyListCache = BKDataCreate(nullptr, bytes.data(), static_cast<BKIndex>(bytes.size()));
    return g->propertyListCache ? kErrNone : kErrMemFull;
}

VYStatus ReadPropertyAtom(G* g, OSType type, void* out, SInt32 size) {
    // Zeros stand for a property that has not been stored: with no container, or no atom of the
    // type, the call succeeds and leaves them in place.
    std::memset(out, 0, static_cast<size_t>(size));
    VYAtomContainer c = nullptr;
    if (VYStatus err = GetMediaPropertyAtom(g->media, &c)) return err;
    if (!c) return kErrNone;
    const VYAtom a = VYFindChildByIndex(c, kParentAtomIsContainer, type, 1, nullptr);
    VYStatus err = kErrNone;
    // The status is held back so that the container is disposed of on failure as well.
    if (a) err = VYCopyAtomDataToPtr(c, a, true, size, out, nullptr);
    VYDisposeAtomContainer(c);
    return err;
}

}  // namespace

// The size of this handler's own part of the list, without the base's rows: 17 rows of 20 bytes
// give 340.
Size TrackPropertyListBytes() { return static_cast<Size>(std::size(kTrackProps) * 20); }

// For a property in the tables the three results may each be null when they are not wanted. The
// tables come first, so a property that the base handler also knows is described by this handler's
// row.
VYStatus GetComponentPropertyInfo(G* g, ComponentPropertyClass c, ComponentPropertyID id, ComponentValueType* type,
                                  ByteCount* size, UInt32* flags) {
    if (const TrackProperty* p = FindProperty(c, id)) {
        if (type) *type = p->type;
        if (size) *size = p->size;
        if (flags) *flags = p->flags;
        return kErrNone;
    }
    if (g->hideBaseProperties) return kErrPropertyNotSupported;
    return VYGetComponentPropertyInfo(g->baseHandler, c, id, type, size, flags);
}

// The checks run in a fixed order: the property is known, the buffer is large enough, the property
// can be read, the buffer is not null. A size mismatch is therefore reported even for a null
// buffer. A larger buffer than needed is accepted, and used tells how much was written.
VYStatus GetComponentProperty(G* g, ComponentPropertyClass c, ComponentPropertyID id, ByteCount bufferSize,
                              void* buffer, ByteCount* used) {
    ByteCount size = 0;
    UInt32 flags = 0;
    if (VYStatus err = SizeAndFlags(g, c, id, &size, &flags)) return err;
    if (size > bufferSize) return kErrPropertySizeMismatch;
    if (!(flags & kComponentPropertyFlagCanGetNow)) return kErrParam;
    if (!buffer) return kErrParam;
    // Serves the properties that GetTextProperty gives as four bytes. The answer goes into v
    // first, so the caller's buffer is written on success alone.
    const auto text = [&](SInt32 property) -> VYStatus {
        UInt32 v = 0;
        if (VYStatus err = GetTextProperty(g, 0, property, &v, 4)) return err;
        return Put(buffer, used, v);
    };
    TextSampleData* r = Current(g);
    switch (id) {
    case FourCC("hprp"): return Put(buffer, used, static_cast<UInt8>(g->hideBaseProperties));
    case FourCC("a ok"): return Put(buffer, used, static_cast<UInt8>(g->actionsEnabled));
    case FourCC("fcen"): return Put(buffer, used, static_cast<UInt8>(g->focusEnabled));
    case FourCC("idle"): return Put(buffer, used, g->idleFrequency);
    case FourCC("fcfl"): {
        // The two bytes are passed on in their stored order, as the setter writes them without
        // swapping. A property that was not stored reads as two zero bytes.
        UInt8 be[2];
        if (VYStatus err = ReadPropertyAtom(g, kTextPropertyFocusFlags, be, 2)) return err;
        std::memcpy(buffer, be, 2);
        if (used) *used = 2;
        return kErrNone;
    }
    case FourCC("leng"): return text(kTextPropertyTextLength);
    case FourCC("scrl"): return text(kTextPropertyScrollDelay);
    case FourCC("face"): return text(kTextPropertyFace);
    case FourCC("font"): return text(kTextPropertyFont);
    case FourCC("size"): return text(kTextPropertySize);
    case FourCC("algn"): {
        SInt16 v = 0;
        if (VYStatus err = GetTextProperty(g, 0, kTextPropertyAlignment, &v, 2)) return err;
        return Put(buffer, used, v);
    }
    case FourCC("bclr"):
    case FourCC("fclr"): {
        UInt16 rgb[3] = {};
        if (VYStatus err = GetTextProperty(g, 0, id == FourCC("bclr") ? kTextPropertyBackColor : kTextPropertyTextColor,
                                           rgb, 6))
            return err;
        return Put(buffer, used, rgb);
    }
    // Neither 'edst' nor 'seln' is in the tables, so their size and flags come from the base
    // handler, and a request gets as far as these cases only if the base knows them.
    case FourCC("edst"): {
        SInt16 v = 0;
        if (VYStatus err = GetTextProperty(g, 0, kTextPropertyEditState, &v, 2)) return err;
        return Put(buffer, used, v);
    }
    case FourCC("strs"):
    case FourCC("ends"):
    case FourCC("seln"): {
        UInt32 sel[2] = {};
        if (VYStatus err = GetTextProperty(g, 0, kTextPropertySelection, sel, 8)) return err;
        if (id == FourCC("seln")) {
            // Here each end has 16 bits, so positions above 32767 do not fit; 'strs' and 'ends'
            // give the full 32 bits.
            const SInt16 v[2] = {static_cast<SInt16>(sel[0]), static_cast<SInt16>(sel[1])};
            return Put(buffer, used, v);
        }
        return Put(buffer, used, id == FourCC("strs") ? sel[0] : sel[1]);
    }
    case FourCC("text"):
    case FourCC("stxt"): {
        // The switch looks at the ID alone, so the class is tested here; the same ID in another
        // class goes on to the base handler.
        if (c != FourCC("text")) break;
        std::vector<UniChar> units;
        if (!r) return kErrMemFull;
        // A sample of no text has no 'totd': its string is empty.
        const VYStatus read = id == FourCC("text") ? TextUnits(r, &units) : SelectedUnits(r, &units);
        if (read != kErrNone && read != kErrAtomNotFound) return kErrMemFull;
        BKStringRef s = nullptr;
        if (VYStatus err = NewStringOf(units, &s)) return err;
        // The string's reference passes to the caller, who has to release it.
        return Put(buffer, used, s);
    }
    case FourCC("clst"): {
        BKArrayRef list = nullptr;
        if (VYStatus err = CopyChapterList(g, &list)) return err;
        return Put(buffer, used, list);
    }
    case FourCC("iprp"):
    case FourCC("iall"): {
        // The dictionary is made once and cached. The cache keeps its own reference and the retain
        // below gives the caller another, so a release by the caller does not destroy the cached
        // object. The property list works in the same way.
        if (!g->interfaceCache) {
            BKDictionaryRef made = nullptr;
            if (VYStatus err = CopyComponentInterfaceDictionary(&made, g->self,
                                                                g->hideBaseProperties ? nullptr : g->baseHandler, 0))
                return err;
            g->interfaceCache = made;
        }
        BKRetain(g->interfaceCache);
        return Put(buffer, used, g->interfaceCache);
    }
    case FourCC("list"): {
        if (c != FourCC("pnfo")) break;
        if (VYStatus err = BuildPropertyList(g)) return err;
        BKRetain(g->propertyListCache);
        return Put(buffer, used, g->propertyListCache);
    }
    default: break;
    }
    // With the base hidden, a request that no case answered succeeds and leaves the buffer and
    // used untouched.
    if (g->hideBaseProperties) return kErrNone;
    return VYGetComponentProperty(g->baseHandler, c, id, bufferSize, buffer, used);
}

VYStatus SetComponentProperty(G* g, ComponentPropertyClass c, ComponentPropertyID id, ByteCount size,
                              const void* value) {
    if (!value) return kErrParam;
    // A property of the base's, hidden: accepted, nothing done.
    if (!FindProperty(c, id) && g->hideBaseProperties) return kErrNone;
    ByteCount want = 0;
    UInt32 flags = 0;
    if (VYStatus err = SizeAndFlags(g, c, id, &want, &flags)) return err;
    // The size must match exactly, whereas the getter accepts a larger buffer.
    if (size != want) return kErrPropertySizeMismatch;
    if (!(flags & kComponentPropertyFlagCanSetNow)) return kErrPropertyReadOnly;
    void* data = const_cast<void*>(value);
    // SetTextProperty expects face, font and size in the pointer itself, while a component
    // property points at its value. Four bytes holding 18 thus become a pointer whose value is 18,
    // and ValueOf turns it back into 18.
    const auto pointed32 = [&]() {
        SInt32 v = 0;
        std::memcpy(&v, value, 4);
        return reinterpret_cast<void*>(static_cast<intptr_t>(v));
    };
    switch (id) {
    case FourCC("a ok"):
    case FourCC("fcen"): {
        // A nonzero byte turns the setting on in the instance, and the media's property atom gets
        // the byte as it came.
        const UInt8 on = *static_cast<const UInt8*>(value);
        (id == FourCC("a ok") ? g->actionsEnabled : g->focusEnabled) = on != 0;
        return WriteMediaPropertyAtom(g->media, id == FourCC("a ok") ? kTextPropertyActionsEnabled : kTextPropertyKeyEntry,
                                      1, &on);
    }
    case FourCC("fcfl"): return WriteMediaPropertyAtom(g->media, kTextPropertyFocusFlags, 2, value);
    case FourCC("idle"): {
        // The instance keeps the value in the machine's byte order, the media's atom big-endian.
        std::memcpy(&g->idleFrequency, value, 4);
        UInt8 stored[4];
        StoreBE32(stored, g->idleFrequency);
        return WriteMediaPropertyAtom(g->media, kTextPropertyIdleFrequency, 4, stored);
    }
    // Takes effect with the next lookup: while it is set, the getter reports the base's properties
    // as unsupported and the setter accepts them without doing anything.
    case FourCC("hprp"): g->hideBaseProperties = *static_cast<const UInt8*>(value) != 0; return kErrNone;
    case FourCC("scrl"): return kErrNone;
    case FourCC("fclr"): return SetTextProperty(g, 0, kTextPropertyTextColor, data, 6);
    case FourCC("bclr"): return SetTextProperty(g, 0, kTextPropertyBackColor, data, 6);
    case FourCC("algn"): return SetTextProperty(g, 0, kTextPropertyAlignment, data, 2);
    case FourCC("seln"): {
        SInt16 v[2];
        std::memcpy(v, value, sizeof v);
        // Negative positions become 0 before they are widened; -1 would otherwise turn into the
        // largest UInt32 and be held to the end of the text.
        UInt32 sel[2] = {static_cast<UInt32>(std::max<SInt16>(v[0], 0)), static_cast<UInt32>(std::max<SInt16>(v[1], 0))};
        return SetTextProperty(g, 0, kTextPropertySelection, sel, 8);
    }
    case FourCC("face"): return SetTextProperty(g, 0, kTextPropertyFace, pointed32(), 0);
    case FourCC("font"): return SetTextProperty(g, 0, kTextPropertyFont, pointed32(), 0);
    case FourCC("size"): return SetTextProperty(g, 0, kTextPropertySize, pointed32(), 0);
    case FourCC("edst"): {
        SInt16 v = 0;
        std::memcpy(&v, value, 2);
        return SetTextProperty(g, 0, kTextPropertyEditState, reinterpret_cast<void*>(static_cast<intptr_t>(v)), 0);
    }
    case FourCC("strs"):
    case FourCC("ends"): {
        UInt32 sel[2] = {};
        // The other end is read back and sent along, and SetTextProperty settles the pair. From a
        // selection of 3 to 8, a new start of 10 gives 8 to 8, and a new end of 2 gives 2 to 2.
        if (VYStatus err = GetTextProperty(g, 0, kTextPropertySelection, sel, 8)) return err;
        std::memcpy(&sel[id == FourCC("strs") ? 0 : 1], value, 4);
        return SetTextProperty(g, 0, kTextPropertySelection, sel, 8);
    }
    case FourCC("text"):
    case FourCC("stxt"): {
        if (c != FourCC("text")) break;
        BKStringRef s = nullptr;
        // value points at the reference, not at the string. Nothing is retained or released here,
        // so the caller keeps its ownership.
        std::memcpy(&s, value, sizeof s);
        if (!s) return kErrParam;
        if (id == FourCC("text")) {
            // 'text' replaces the whole text, so all of it is selected first; the selection
            // property cuts the large end to the text's length. 'stxt' skips this and replaces the
            // current selection.
            UInt32 all[2] = {0, 0x7FFFFFFF};
            if (VYStatus err = SetTextProperty(g, 0, kTextPropertySelection, all, 8)) return err;
        }
        const BKIndex n = BKStringGetLength(s);
        // The limit is in bytes, and a UTF-16 unit takes two.
        if (n > kMaxInsertBytes / 2) return kErrParam;
        std::vector<UniChar> units(static_cast<size_t>(n));
        if (n > 0 && !BKStringGetCharacters(s, BKRange{0, n}, units.data())) return kErrMemFull;
        TextSampleData* r = Current(g);
        if (!r) return kErrParam;
        // The units go in as UTF-16 directly, without the conversion from the media's encoding
        // that InsertEncoded makes.
        return ReplaceSelectionWith(g, units.data(), static_cast<Size>(units.size() * 2));
    }
    default: break;
    }
    if (g->hideBaseProperties) return kErrNone;
    return VYSetComponentProperty(g->baseHandler, c, id, size, value);
}

}  // namespace textmedia
