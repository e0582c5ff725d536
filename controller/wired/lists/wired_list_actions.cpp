// The list actions 0x3400-0x340A: the list of a track, of the movie or of the running event,
// elements and attributes named by paths below its root.
#include <cstring>

#include "controller/wired/events/wired_events.h"
#include "controller/wired/lists/wired_list_internal.h"

namespace wired_lists {

// Carries out the list actions on a list tree. performMultiTargetAction settles whose list is
// meant, gets its root element and picks a handler by code. The handler fetches its operands by
// number, with element paths resolved below that root, and then makes the change through the list
// calls. Most handlers fetch every operand before changing anything, so a bad operand leaves the
// list as it was. The two fetch routines also serve the network actions.
VYStatus FetchLong(const WiredFamilyCall& call, SInt32 index, SInt32* out) {
    *out = 0;
    return fetchParameterAs(call.r, call.container, call.action, index, kWiredTypeLong, 0, nullptr, nullptr,
                            nullptr, out, false);
}

VYStatus FetchText(const WiredFamilyCall& call, SInt32 index, OwnedHandle* out) {
    // Whatever the caller's handle held before is released first, so the same OwnedHandle can be
    // fetched into again. The fetch then fills a fresh, empty handle.
    DisposeHandle(out->release());
    out->h = NewHandle(0);
    if (!out->h) return kErrMemFull;
    VYStatus err = fetchParameterAs(call.r, call.container, call.action, index, kWiredTypeText, 0, nullptr, nullptr,
                                    nullptr, &out->h, false);
    if (err) return err;
    // The text always ends in its zero, whatever the operand left.
    const Size n = GetHandleSize(out->h);
    // This guarantee is what lets TextOf and LengthOf treat the handle as a C string. An empty
    // operand becomes a handle of one zero byte, so callers test for a size below 2 to recognise
    // empty text.
    if (n == 0 || (*out->h)[n - 1] != 0) {
        SetHandleSize(out->h, n + 1);
        if (VYStatus e = MemError()) return e;
        (*out->h)[n] = 0;
    }
    return kErrNone;
}

}  // namespace wired_lists

using namespace wired_lists;

namespace {

// The text of a handle up to its zero (the handle always holds one, FetchText sees to it).
const char* TextOf(const OwnedHandle& h) {
    return *h.h;
}
// The whole size with the zero, where LengthOf stops before it: "abc" gives 4 here and 3 there.
// Values are stored with SizeOf, and XML is parsed with LengthOf so that the zero is not taken for
// part of the document.
UInt32 SizeOf(const OwnedHandle& h) {
    return static_cast<UInt32>(GetHandleSize(h.h));
}
UInt32 LengthOf(const OwnedHandle& h) {
    return static_cast<UInt32>(std::strlen(*h.h));
}

VYStatus Element(const WiredFamilyCall& call, const ListTarget& t, SInt32 index, OwnedElement* out) {
    return fetchElementRef(call.r, t.root, call.container, call.action, index, &out->e);
}

VYStatus AddElement(const WiredFamilyCall& call, const ListTarget& t) {
    OwnedElement parent, fresh;
    SInt32 index = 0;
    OwnedHandle name;
    if (VYStatus err = Element(call, t, 1, &parent)) return err;
    if (VYStatus err = FetchLong(call, 2, &index)) return err;
    if (VYStatus err = FetchText(call, 3, &name)) return err;
    // Index 0 means "at the end": with 3 children the new one gets index 4. Other values are taken
    // as they are.
    if (index == 0) {
        UInt32 count = 0;
        if (VYStatus err = VYListCountChildElements(parent.e, &count)) return err;
        index = static_cast<SInt32>(count + 1);
    }
    // A negative index is refused here because the cast below would turn it into a very large
    // position.
    if (index < 0) return kErrParam;
    // The reference is made for the list the parent belongs to, which need not be the movie's own.
    // The insert then points it at the new element.
    if (VYStatus err = VYListElementRefNew(VYListElementRefGetList(parent.e), &fresh.e, 0)) return err;
    return VYListInsertNewElement(parent.e, TextOf(name), static_cast<UInt32>(index), fresh.e);
}

VYStatus RemoveElements(const WiredFamilyCall& call, const ListTarget& t) {
    OwnedElement parent;
    SInt32 first = 0, last = 0;
    if (VYStatus err = Element(call, t, 1, &parent)) return err;
    if (VYStatus err = FetchLong(call, 2, &first)) return err;
    if (VYStatus err = FetchLong(call, 3, &last)) return err;
    // Both ends are checked before the casts to unsigned. The range itself is judged by the list
    // call.
    if (first < 0 || last < 0) return kErrParam;
    return VYListDeleteSublist(parent.e, static_cast<UInt32>(first), static_cast<UInt32>(last));
}

VYStatus SetElementValue(const WiredFamilyCall& call, const ListTarget& t) {
    OwnedElement e;
    OwnedHandle value;
    if (VYStatus err = Element(call, t, 1, &e)) return err;
    if (VYStatus err = FetchText(call, 2, &value)) return err;
    // The value is stored as a string with its zero included; ExchangeWithForm cuts it off again
    // when it sends the value.
    return VYListSetElementDataAs(e.e, kVYListTypeString, TextOf(value), SizeOf(value));
}

VYStatus ReadXML(const WiredFamilyCall& call, const ListTarget& t) {
    OwnedHandle xml;
    OwnedElement e;
    SInt32 placement = 0;
    if (VYStatus err = FetchText(call, 1, &xml)) return err;
    if (VYStatus err = Element(call, t, 2, &e)) return err;
    if (VYStatus err = FetchLong(call, 3, &placement)) return err;
    return VYListReadFromXML(LengthOf(xml), TextOf(xml), e.e, static_cast<UInt32>(placement));
}

VYStatus SetMatchingFromXML(const WiredFamilyCall& call, const ListTarget& t) {
    OwnedHandle xml;
    OwnedElement e;
    if (VYStatus err = FetchText(call, 1, &xml)) return err;
    if (VYStatus err = Element(call, t, 2, &e)) return err;
    // The XML is parsed into a temporary list first and matched against the target only if that
    // worked. XML that cannot be parsed therefore leaves the target unchanged.
    VYListRef scratch = nullptr;
    OwnedElement scratchRoot;
    if (VYStatus err = VYListNew(&scratch, 0, 0, &scratchRoot.e)) return err;
    VYStatus err = VYListReadFromXML(LengthOf(xml), TextOf(xml), scratchRoot.e, kVYListPlaceLastChild);
    if (!err) err = VYListSetMatchingElementData(scratchRoot.e, e.e);
    // The root reference is released before its list, and the field is cleared so that its owner
    // does not release it again. Both steps run on success and on failure alike.
    VYListElementRefDispose(scratchRoot.e);
    scratchRoot.e = nullptr;
    VYListDispose(scratch);
    return err;
}

VYStatus AddAttribute(const WiredFamilyCall& call, const ListTarget& t) {
    OwnedElement e;
    SInt32 index = 0;
    OwnedHandle name;
    if (VYStatus err = Element(call, t, 1, &e)) return err;
    if (VYStatus err = FetchLong(call, 2, &index)) return err;
    if (VYStatus err = FetchText(call, 3, &name)) return err;
    // Counts as in AddElement, but over attributes: 0 appends, so an element with 2 attributes
    // gets the new one at index 3.
    if (index == 0) {
        UInt32 count = 0;
        if (VYStatus err = VYListCountAttributes(e.e, &count)) return err;
        index = static_cast<SInt32>(count + 1);
    }
    if (index < 0) return kErrParam;
    OwnedAttribute a;
    if (VYStatus err = VYListAttributeRefNew(VYListElementRefGetList(e.e), &a.a, 0)) return err;
    return VYListInsertNewAttribute(e.e, TextOf(name), static_cast<UInt32>(index), a.a);
}

VYStatus RemoveAttributes(const WiredFamilyCall& call, const ListTarget& t) {
    OwnedElement e;
    SInt32 first = 0, last = 0;
    if (VYStatus err = Element(call, t, 1, &e)) return err;
    if (VYStatus err = FetchLong(call, 2, &first)) return err;
    if (VYStatus err = FetchLong(call, 3, &last)) return err;
    OwnedAttribute a;
    if (VYStatus err = VYListAttributeRefNew(VYListElementRefGetList(e.e), &a.a, 0)) return err;
    // Last to first, so that the indexes still to come do not move.
    for (SInt32 i = last; i >= first; --i) {
        // Attribute indexes start at 1, so the walk ends with kErrParam if it comes down to 0.
        if (i <= 0) return kErrParam;
        if (VYStatus err = VYListFindAttributeByIndex(e.e, static_cast<UInt32>(i), a.a)) return err;
        if (VYStatus err = VYListDeleteAttribute(a.a)) return err;
    }
    return kErrNone;
}

VYStatus SetAttributeValue(const WiredFamilyCall& call, const ListTarget& t) {
    OwnedElement e;
    OwnedHandle name, value;
    if (VYStatus err = Element(call, t, 1, &e)) return err;
    if (VYStatus err = FetchText(call, 2, &name)) return err;
    if (VYStatus err = FetchText(call, 3, &value)) return err;
    OwnedAttribute a;
    if (VYStatus err = VYListAttributeRefNew(VYListElementRefGetList(e.e), &a.a, 0)) return err;
    // The attribute must already exist. A name that is not found returns the lookup's error and no
    // attribute is created; that is AddAttribute's work.
    if (VYStatus err = VYListFindAttributeByName(e.e, TextOf(name), a.a)) return err;
    return VYListSetAttributeDataAs(a.a, kVYListTypeString, TextOf(value), SizeOf(value));
}

}  // namespace

VYStatus performMultiTargetAction(const WiredFamilyCall& call) {
    StdPlayerInstance* r = call.r;
    VYAtomContainer c = call.container;
    VYAtomType type = 0;
    if (VYStatus err = VYGetAtomTypeAndID(c, call.action, &type, nullptr)) return err;
    // The action atom can itself be the target or can hold one as a child. Both are accepted, and
    // target is 0 if there is neither.
    const VYAtom target =
        type == kWiredTargetAtom ? call.action : VYFindChildByIndex(c, call.action, kWiredTargetAtom, 1, nullptr);
    ListTarget t;
    t.movie = r->movie;
    // A target with an event list atom means the list of the running event. No track is resolved
    // then, and the movie stays the controller's own.
    const bool forEvent = target && VYFindChildByIndex(c, target, kWiredEventListAtom, 1, nullptr);
    Track track = nullptr;
    if (!forEvent) {
        bool byDefault = false;
        Movie found = nullptr;
        track = resolveTrackTarget(r, c, call.action, nullptr, &found, nullptr, nullptr, nullptr, &byDefault,
                                   nullptr);
        if (found) t.movie = found;
        // A track found only by default was not asked for by the action, so the movie's list is
        // used instead of that track's.
        if (byDefault) track = nullptr;
    }
    // The root reference is owned here and t.root only borrows it. It stays valid for the handler,
    // because every case returns its result before root goes out of scope.
    OwnedElement root(getRootElementForTarget(r, t.movie, track, forEvent));
    if (!root.e) return kErrParam;
    t.root = root.e;
    switch (call.code) {
        case 0x3400: return AddElement(call, t);
        case 0x3401: return RemoveElements(call, t);
        case 0x3402: return SetElementValue(call, t);
        case 0x3403: return ReadXML(call, t);
        case 0x3404: return SetMatchingFromXML(call, t);
        case 0x3405: return LoadXMLFromURL(call, t);
        case 0x3406: return ExchangeByQuery(call, t);
        case 0x3407: return ExchangeWithForm(call, t);
        case 0x3408: return AddAttribute(call, t);
        case 0x3409: return RemoveAttributes(call, t);
        case 0x340A: return SetAttributeValue(call, t);
        default: return kErrParam;
    }
}

void WiredListsInstall() {
    // A routine installed first (a test's) keeps its family.
    if (!GetWiredFamilyRoute(WiredFamily::kMultiTarget))
        SetWiredFamilyRoute(WiredFamily::kMultiTarget, performMultiTargetAction);
}
