// List operands: the parameter lists that movies, tracks and wired events carry, read element by
// element (children, path names, values as numbers, text or records, XML, attributes).
#include <cmath>
#include <cstring>
#include <string>

#include "controller/wired/operands/wired_operands.h"
#include "host/atoms/xml_list.h"
#include "host/bedrock/decimal.h"
#include "host/interfaces/media_glue.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace wired_operands {

namespace {

constexpr OSType kEventListDesignator = FourCC("evpa");
// ListOperand allocates this many bytes for each 7169 operand, then cuts the result back to the
// path's real length.
constexpr UInt32 kVYMostPathName = 4096;  // room for a path name of the deepest list

bool TextType(SInt32 type) {
    return type == kWiredTypeShortText || type == kWiredTypeText;
}
// Together with TextType this splits the requested types three ways. A type that is in neither
// set, such as matrix, graphics mode or point, asks for a record.
bool NumericType(SInt32 type) {
    return type == kWiredTypeBoolean || type == kWiredTypeShort || type == kWiredTypeLong ||
           type == kWiredTypeFloat || type == kWiredTypeFixed;
}

// Parses at most the first 255 characters. Empty text, and text that str2dec reports as not valid,
// count as 0 rather than as an error, so a caller can't tell them from a real "0".
float TextAsNumber(const std::string& s) {
    if (s.empty()) return 0.0f;
    decimal d{};
    int16_t ix = 0, valid = 0;
    const std::string cut = s.substr(0, 255);
    str2dec(cut.c_str(), &ix, &d, &valid);
    return valid ? static_cast<float>(dec2num(&d)) : 0.0f;
}

// References made here, disposed on every way out.
struct Refs {
    VYListElementRef root = nullptr;   // null when the root is a handler's own reference
    VYListElementRef element = nullptr;
    VYListElementRef scratch = nullptr;
    VYListAttributeRef attribute = nullptr;
    VYListRef ownedList = nullptr;     // an event list made for this operand
    // The order matters: the attribute and element references go first and the list last, because
    // they may point into ownedList.
    ~Refs() {
        VYListAttributeRefDispose(attribute);
        VYListElementRefDispose(scratch);
        VYListElementRefDispose(element);
        VYListElementRefDispose(root);
        VYListDispose(ownedList);
    }
};

// The root of the list an operand works on: the running event's ('evpa'), the named track's
// media's, or the target movie's. kErrParam when there is none.
VYStatus ListRoot(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, const WiredOperandFrame* frame, Refs* refs,
                  VYListElementRef* out) {
    *out = nullptr;
    VYAtomType type = 0;
    if (VYStatus err = VYGetAtomTypeAndID(c, op, &type, nullptr)) return err;
    // The operand atom may itself be the target. Otherwise its first target child is used, and
    // with neither the code falls through to the track and movie lookup below.
    const VYAtom target = type == kWiredTargetAtom ? op : VYFindChildByIndex(c, op, kWiredTargetAtom, 1, nullptr);
    if (target && VYFindChildByIndex(c, target, kEventListDesignator, 1, nullptr)) {
        WiredStackFrame top{nullptr, nullptr};
        if (VYStatus err = localVariableStack_Top(r, &top)) return err;
        // A list already on the stack frame is preferred. Only when there is none is one obtained
        // from the running event.
        VYListRef list = top.eventList;
        if (!list && top.event) {
            bool owned = false;
            if (VYStatus err = WiredEventList(r, top.event, &list, &owned)) return err;
            // Only a list reported as owned is handed to refs, which disposes it once the operand
            // is done. One that isn't owned is merely borrowed here.
            if (owned) refs->ownedList = list;
        }
        if (!list) return kErrParam;
        if (VYStatus err = VYListElementRefNew(list, &refs->root, 0)) return err;
        *out = refs->root;
        return kErrNone;
    }
    // A track that the resolver merely fell back to is dropped, so an operand that names no track
    // reads the movie's list and not that of the default track.
    bool byDefault = false;
    Track track = resolveTrackTarget(r, c, op, nullptr, nullptr, nullptr, nullptr, nullptr, &byDefault, nullptr);
    if (byDefault) track = nullptr;
    if (track) {
        ComponentInstance h = GetMediaHandler(GetTrackMedia(track));
        void* root = nullptr;
        // A missing handler, a handler error and a null root all become kErrParam. The movie's
        // list is not tried in their place, since a track was named.
        if (!h || MediaSTGetVYListRootElement(h, &root) != kErrNone || !root) return kErrParam;
        *out = static_cast<VYListElementRef>(root);  // the handler's own reference
        return kErrNone;
    }
    VYListRef list = GetMovieVYList(frame->targetMovie);
    if (!list) return kErrParam;
    // Only the new root reference goes into refs. The movie's list itself is not disposed here.
    if (VYStatus err = VYListElementRefNew(list, &refs->root, 0)) return err;
    *out = refs->root;
    return kErrNone;
}

// The element's or attribute's data as text (without a NUL) or as a 4-byte float.
VYStatus ElementText(VYListElementRef e, UInt32 size, std::string* out) {
    out->assign(size, '\0');
    UInt32 got = 0;
    if (size) {
        if (VYStatus err = VYListCopyElementDataToPtr(e, size, out->data(), &got)) return err;
    }
    // Cuts at the first NUL within the bytes actually copied: 4 bytes "abc\0" give a text of
    // length 3. With size 0, got stays 0 and the text is empty.
    out->resize(strnlen(out->data(), got));
    return kErrNone;
}

// A 'str ' or 'floa' value (element or attribute) delivered by the requested type.
VYStatus DeliverValue(OSType kind, const std::string& text, const UInt8* floatBytes, UInt32 size, float* value,
                      SInt32 type, Handle* textOut) {
    // The stored kind picks the branch and the requested type picks the conversion. A string goes
    // out as text or is parsed into a number.
    if (kind == kVYListTypeString) {
        if (TextType(type)) return GiveText(text, textOut);
        if (NumericType(type)) {
            *value = TextAsNumber(text);
            return kErrNone;
        }
        return kErrInvalidMedia;  // a text cannot be a record
    }
    if (kind == kVYListTypeFloat) {
        if (size != 4) return kErrParam;
        float f = 0.0f;
        std::memcpy(&f, floatBytes, 4);
        // Text types get the float formatted into a new handle, which passes to the caller only on
        // success. Every other type, record types included, gets the plain float in *value.
        if (TextType(type)) {
            if (!textOut) return kErrNone;
            Handle h = NewHandle(0);
            if (!h) return MemErrorOr(kErrMemFull);
            if (VYStatus err = rFloatToCString(f, h)) {
                DisposeHandle(h);
                return err;
            }
            *textOut = h;
            return kErrNone;
        }
        *value = f;
        return kErrNone;
    }
    // Other kinds have no readable value: a text request yields empty text, and any other request
    // succeeds with *value untouched.
    return TextType(type) ? GiveText(std::string(), textOut) : kErrNone;
}

SInt32 RoundHalfAway(float v) {
    return WiredRound(v);
}

// Operand 7170 for a 'list' element: a matrix, graphics-mode or point record from its children.
VYStatus ListRecord(VYListElementRef e, VYListElementRef scratch, SInt32 type, Handle* textOut) {
    // All lookups of one record share the caller's scratch reference, so a child found by one call
    // must not be relied on after the next.
    auto named = [&](const char* name, bool byPath, float* v) { return getNamedValue(e, scratch, name, v, byPath); };
    if (type == kWiredTypeMatrix) {
        // Starts as the identity matrix: 0x10000 is 1.0 in 16.16 fixed point, and 0x40000000 is
        // 1.0 in the 2.30 format of the third column.
        SInt32 m[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col) {
                // Cells are children named row, underscore, column: row 2, column 1 is "2_1".
                char name[4] = {static_cast<char>('0' + row), '_', static_cast<char>('0' + col), 0};
                float v = 0.0f;
                // A cell that is absent or can't be read keeps its identity value, so a list may
                // give just the cells that differ.
                if (named(name, false, &v) != kErrNone) continue;
                const SInt32 fixed = WiredTruncate(v * 65536.0f);
                // The third column goes from 16.16 to 2.30 by a factor of 2^14: 1.0 is 0x10000,
                // times 16384 gives 0x40000000. The product is taken unsigned because signed
                // overflow would be undefined.
                m[row * 3 + col] = col < 2 ? fixed : static_cast<SInt32>(static_cast<UInt32>(fixed) * 16384u);
            }
        if (!textOut) return kErrNone;
        Handle h = NewHandle(sizeof m);
        if (!h) return MemErrorOr(kErrMemFull);
        // The record is copied as it lies in memory, so its numbers are in the machine's own byte
        // order.
        std::memcpy(*h, m, sizeof m);
        *textOut = h;
        return kErrNone;
    }
    if (type == kWiredTypeGraphicsMode) {
        float mode = 0.0f, red = 0.0f, green = 0.0f, blue = 0.0f;
        // Unlike the matrix, this record has no defaults: the first child that can't be read ends
        // the operand with its error.
        if (VYStatus err = named("graphicsMode", false, &mode)) return err;
        if (VYStatus err = named("opColor.red", true, &red)) return err;
        if (VYStatus err = named("opColor.green", true, &green)) return err;
        if (VYStatus err = named("opColor.blue", true, &blue)) return err;
        WiredGraphicsMode g{RoundHalfAway(mode), static_cast<UInt16>(RoundHalfAway(red)),
                            static_cast<UInt16>(RoundHalfAway(green)), static_cast<UInt16>(RoundHalfAway(blue))};
        // With no place for the result, the children are still read and their errors reported, but
        // no handle is made.
        if (!textOut) return kErrNone;
        Handle h = NewHandle(sizeof g);
        if (!h) return MemErrorOr(kErrMemFull);
        std::memcpy(*h, &g, sizeof g);
        *textOut = h;
        return kErrNone;
    }
    if (type == kWiredTypePoint) {
        float v = 0.0f, hz = 0.0f;
        if (VYStatus err = named("v", true, &v)) return err;
        if (VYStatus err = named("h", true, &hz)) return err;
        const Point p{static_cast<SInt16>(RoundHalfAway(v)), static_cast<SInt16>(RoundHalfAway(hz))};
        if (!textOut) return kErrNone;
        Handle h = NewHandle(sizeof p);
        if (!h) return MemErrorOr(kErrMemFull);
        std::memcpy(*h, &p, sizeof p);
        *textOut = h;
        return kErrNone;
    }
    // A list element has no plain value, so asking for it as a number or as text ends here.
    return kErrParam;
}

}  // namespace

// Finds the root, walks to the element named by the operand's first parameter, then lets the code
// choose what to read. Counts go to *value, names and XML to *text, and 7170 and 7174 to either,
// by type. *value is not initialised here, so the caller must set it beforehand.
VYStatus ListOperand(StdPlayerInstance* r, VYAtomContainer c, VYAtom op, OSType code, const WiredOperandFrame* frame,
                     float* value, SInt32 type, Handle* text) {
    Refs refs;
    VYListElementRef root = nullptr;
    if (VYStatus err = ListRoot(r, c, op, frame, &refs, &root)) return err;
    const VYStatus fetched = fetchElementRef(r, root, c, op, 1, &refs.element);
    // The two counts treat a missing element as success and leave *value as the caller set it. The
    // other codes fail, with kErrParam when the fetch succeeded but gave no reference. A failure
    // to find the root, above, is an error for the counts too.
    if (fetched || !refs.element) return code == 7168 || code == 7172 ? kErrNone : (fetched ? fetched : kErrParam);
    VYListElementRef e = refs.element;
    // Scratch and attribute references must be made for the list the element belongs to, so it is
    // taken from the element itself.
    VYListRef list = VYListElementRefGetList(e);
    switch (code) {
        case 7168: {
            UInt32 n = 0;
            if (VYListCountChildElements(e, &n) == kErrNone) *value = static_cast<float>(n);
            return kErrNone;
        }
        case 7169: {
            SInt32 index = 0;
            if (VYStatus err = Long(r, c, op, 2, &index)) return err;
            if (VYStatus err = VYListElementRefNew(list, &refs.scratch, 0)) return err;
            if (VYStatus err = VYListFindElementByIndex(e, static_cast<UInt32>(index), refs.scratch)) return err;
            std::string path(kVYMostPathName, '\0');
            UInt32 length = 0;
            if (VYStatus err = VYListGetElementPathName(refs.scratch, path.data(), kVYMostPathName, &length))
                return err;
            path.resize(strnlen(path.data(), kVYMostPathName));
            return GiveText(path, text);
        }
        case 7170: {
            OSType kind = 0;
            UInt32 size = 0;
            if (VYStatus err = VYListGetElementTypeAndSize(e, &kind, &size)) return err;
            // Lists leave before DeliverValue, which handles single values only.
            if (kind == kVYListTypeList) {
                if (VYStatus err = VYListElementRefNew(list, &refs.scratch, 0)) return err;
                return ListRecord(e, refs.scratch, type, text);
            }
            std::string s;
            UInt8 bytes[4] = {0, 0, 0, 0};
            if (kind == kVYListTypeString) {
                if (VYStatus err = ElementText(e, size, &s)) return err;
            } else if (kind == kVYListTypeFloat && size == 4) {
                // A float of any other size is not read. DeliverValue then rejects it by its size,
                // so the zero bytes are never taken for a value.
                UInt32 got = 0;
                if (VYStatus err = VYListCopyElementDataToPtr(e, 4, bytes, &got)) return err;
            }
            return DeliverValue(kind, s, bytes, size, value, type, text);
        }
        case 7171: {
            SInt32 first = 0, count = 0;
            if (VYStatus err = Long(r, c, op, 2, &first)) return err;
            if (VYStatus err = Long(r, c, op, 3, &count)) return err;
            Handle xml = NewHandle(0);
            if (!xml) return MemErrorOr(kErrMemFull);
            VYStatus err = VYListWriteToXML(e, static_cast<UInt32>(first), static_cast<UInt32>(count), xml);
            std::string s;
            // The text is copied out before the handle is disposed, and the handle goes on both
            // paths. Its full size is used, with no cut at a NUL.
            if (!err) s.assign(*xml, static_cast<size_t>(GetHandleSize(xml)));
            DisposeHandle(xml);
            return err ? err : GiveText(s, text);
        }
        case 7172: {
            UInt32 n = 0;
            if (VYListCountAttributes(e, &n) == kErrNone) *value = static_cast<float>(n);
            return kErrNone;
        }
        case 7173:
        case 7174: {
            // Both attribute codes use this one reference. Refs disposes it, so the early returns
            // below need no cleanup.
            if (VYStatus err = VYListAttributeRefNew(list, &refs.attribute, 0)) return err;
            if (code == 7173) {
                SInt32 index = 0;
                if (VYStatus err = Long(r, c, op, 2, &index)) return err;
                if (VYStatus err = VYListFindAttributeByIndex(e, static_cast<UInt32>(index), refs.attribute))
                    return err;
                char name[256] = {0};
                UInt32 length = 0;
                if (VYStatus err = VYListGetAttributeName(refs.attribute, name, sizeof name, &length)) return err;
                return GiveText(std::string(name, strnlen(name, sizeof name)), text);
            }
            std::string name;
            if (VYStatus err = Text(r, c, op, 2, &name)) return err;
            if (VYStatus err = VYListFindAttributeByName(e, name.c_str(), refs.attribute)) return err;
            OSType kind = 0;
            UInt32 size = 0;
            if (VYStatus err = VYListGetAttributeTypeAndSize(refs.attribute, &kind, &size)) return err;
            std::string s(size, '\0');
            UInt32 got = 0;
            // Only strings and floats are copied. Other kinds leave got at 0 and go on to
            // DeliverValue, which looks at the kind alone.
            if (size && (kind == kVYListTypeString || kind == kVYListTypeFloat)) {
                if (VYStatus err = VYListCopyAttributeDataToPtr(refs.attribute, size, s.data(), &got)) return err;
            }
            UInt8 bytes[4] = {0, 0, 0, 0};
            // For a float, s holds raw bytes, so it is not trimmed as text, where a zero byte
            // would cut it short.
            if (kind == kVYListTypeFloat && size == 4) std::memcpy(bytes, s.data(), 4);
            if (kind == kVYListTypeString) s.resize(strnlen(s.data(), got));
            return DeliverValue(kind, s, bytes, size, value, type, text);
        }
        // An unknown code whose element was found succeeds and delivers nothing.
        default:
            return kErrNone;
    }
}

}  // namespace wired_operands
