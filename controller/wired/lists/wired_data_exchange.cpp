// Lists over the network: the load of XML from a URL (0x3405), the exchanges (0x3406, 0x3407)
// with their pending sources in the controller's `dataSources`, the reply as a 'list' event, and
// the text routines they use.
#include <cstring>
#include <string>

#include "controller/common/std_input_hooks.h"
#include "controller/wired/events/wired_events.h"
#include "controller/wired/lists/wired_list_internal.h"
#include "controller/wired/lists/wired_url_encode.h"
#include "host/components/components.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/datahandler_lookup.h"
#include "host/interfaces/datahandler_types.h"
#include "host/movies/data_sources.h"
#include "host/movies/movie_children.h"
#include "host/movies/movies.h"
#include "host/threads/time.h"

using namespace wired_lists;

namespace {

// Sends list data out by URL and brings XML back, in two ways. A load runs to its end inside the
// action: it tasks its own source in a bounded loop and parses straight into the target element.
// An exchange only queues a source in r->dataSources and returns; WiredListsIdle tasks the queue
// later, and a finished source can lead to an event sent to the target track. One ID ties a queued
// source to its list name and target atoms. Posting a URL or delivering a reply can close the
// controller, so StdPlayerValid is asked again afterwards.
constexpr OSType kURLDataRef = FourCC("url ");
constexpr SInt16 kPostURLAction = 68;

// The handle grows first and *h is read only afterwards, because SetHandleSize may move the block.
// For the same reason data must not point into h itself. A failed resize returns before anything
// is copied.
VYStatus Append(Handle h, const void* data, Size n) {
    const Size at = GetHandleSize(h);
    SetHandleSize(h, at + n);
    if (VYStatus err = MemError()) return err;
    if (n) std::memcpy(*h + at, data, static_cast<size_t>(n));
    return kErrNone;
}
// Adds the characters without their terminating zero, so pieces can follow one another; the
// exchanges add a single zero once the URL is complete.
VYStatus Append(Handle h, const char* text) {
    return Append(h, text, static_cast<Size>(std::strlen(text)));
}
// Drops a last zero byte.
void DropZero(Handle h) {
    const Size n = GetHandleSize(h);
    if (n > 0 && (*h)[n - 1] == 0) SetHandleSize(h, n - 1);
}
// An empty handle answers false before its bytes are looked at. The search is bounded by the size,
// so it also works on text whose closing zero has been dropped.
bool Contains(Handle h, char c) {
    const Size n = GetHandleSize(h);
    return n > 0 && std::memchr(*h, c, static_cast<size_t>(n)) != nullptr;
}

// The XML of the element's children with its zero, wrapped and encoded for a form: the list data
// an exchange sends.
VYStatus EncodedListOf(VYListElementRef element, OwnedHandle* out) {
    UInt32 count = 0;
    if (VYStatus err = VYListCountChildElements(element, &count)) return err;
    OwnedHandle xml(NewHandle(0));
    if (!xml.h) return kErrMemFull;
    // An element without children skips the writer and still gives a valid, empty wrapper: xml
    // then holds just the zero added below, and wrapXMLString turns that into the 17 characters of
    // its two tags.
    if (count) {
        if (VYStatus err = VYListWriteToXML(element, 1, count, xml.h)) return err;
    }
    // wrapXMLString cuts off the last byte without looking at it. Without this zero it would take
    // the final character of the XML instead.
    const char zero = 0;
    if (VYStatus err = Append(xml.h, &zero, 1)) return err;
    OwnedHandle wrapped;
    if (VYStatus err = wrapXMLString(xml.h, &wrapped.h)) return err;
    return encodeURLHandle(wrapped.h, &out->h, true);
}

// ---- The source list --------------------------------------------------------------------

VYDataSource SourceOf(VYAtomContainer list, VYAtom atom, VYStatus* err) {
    // The atom holds the VYDataSource pointer itself, not the source's data. On failure the result
    // is null and the reason is in *err, which callers test before they use the source.
    VYDataSource s = nullptr;
    *err = VYCopyAtomDataToPtr(list, atom, false, static_cast<int32_t>(sizeof s), &s, nullptr);
    return *err ? nullptr : s;
}

// Accepts the data and does nothing with it. When the reply is wanted, the completion callback
// reads the received bytes from the source itself.
VYStatus exchangeDataSourceCallBackDataDone(void*, SInt32, UInt32, const void*) {
    return kErrNone;
}
VYStatus exchangeDataSourceCallBackAllDataDone(void* userData, SInt32 id);

VYStatus EnsureList(StdPlayerInstance* r) {
    if (r->dataSources) return kErrNone;
    if (VYStatus err = VYNewAtomContainer(&r->dataSources)) return err;
    // Idle time is asked for only when the container is made. WiredListsIdle throws an empty
    // container away, so the next exchange comes through here again and gets its idle time.
    setupNextIdleTimeStdPlayer(r);
    return kErrNone;
}

// A pending source for the URL: its 'dsrc' atom and the host source, checked against the acting
// movie's security policy like the loads.
VYStatus AddSource(StdPlayerInstance* r, Handle url, VYDataSourceDataProc chunk, VYDataSourceCompletionProc all,
                   VYAtomID* outID) {
    if (VYStatus err = EnsureList(r)) return err;
    VYAtom atom = 0;
    // The atom goes in before the source exists, because the source is created with the atom's ID.
    // The insert is given no ID of its own, so the one it received is read back below.
    if (VYStatus err = VYInsertChild(r->dataSources, kParentAtomIsContainer, kWiredDataSourceAtom, 0, 0, 0, nullptr,
                                     &atom))
        return err;
    VYAtomID id = 0;
    VYGetAtomTypeAndID(r->dataSources, atom, nullptr, &id);
    VYDataSource s = nullptr;
    // The ID passed here is what the completion callback gets back, and it is the callback's only
    // way to find the atoms of this exchange. The controller travels as the user data.
    VYStatus err =
        VYDataSourceNewWithFlags(&s, id, 0, kURLDataRef, url, r, chunk, all, kVYDataSourceWholeData);
    if (!err) {
        VYSecurityPolicy policy = nullptr;
        if (r->movie && VYGetMovieSecurityPolicy(r->movie, &policy) == kErrNone && policy) {
            err = VYDataSourceSetProperty(s, kVYDataSourcePropertyClassContext, kVYDataSourcePropertySecurityPolicy,
                                          sizeof policy, &policy);
            VYReleaseSecurityPolicy(policy);
        }
    }
    // The pointer is stored last, once the source is fully set up. From here the list owns the
    // source, and DisposeDataSource is what ends it.
    if (!err) err = VYSetAtomData(r->dataSources, atom, static_cast<int32_t>(sizeof s), &s);
    if (err) {
        // An entry without its source would stop every later walk of the list.
        VYDataSourceDispose(s);
        VYRemoveAtom(r->dataSources, atom);
        return err;
    }
    *outID = id;
    return kErrNone;
}

// 'name' n with the list name, 'targ' n with copies of the action's target descriptors.
VYStatus AddReplyTarget(const WiredFamilyCall& call, VYAtomID id, const OwnedHandle& name) {
    StdPlayerInstance* r = call.r;
    // The target is looked up before anything is inserted, so an action without one fails with
    // kErrParam and leaves no name atom behind.
    const VYAtom targ = VYFindChildByIndex(call.container, call.action, kWiredTargetAtom, 1, nullptr);
    if (!targ) return kErrParam;
    const char* text = *name.h;
    // The length stops at the first zero or at the handle's end. The text is then copied out, so
    // no pointer into the handle is held across the inserts, and it is stored with exactly one
    // zero.
    const size_t len = strnlen(text, static_cast<size_t>(GetHandleSize(name.h)));
    std::string withZero(text, len);
    withZero.push_back('\0');
    VYAtom atom = 0;
    if (VYStatus err = VYInsertChild(r->dataSources, kParentAtomIsContainer, kWiredListNameAtom, id, 0,
                                     static_cast<int32_t>(withZero.size()), withZero.data(), &atom))
        return err;
    // An empty atom with the exchange's ID is made first and then filled from the action's target.
    // The copy is needed because the reply arrives after this action has returned.
    if (VYStatus err = VYInsertChild(r->dataSources, kParentAtomIsContainer, kWiredTargetAtom, id, 0, 0, nullptr,
                                     &atom))
        return err;
    return VYReplaceAtom(r->dataSources, atom, call.container, targ);
}

// ---- The reply -----------------------------------------------------------------------

VYStatus exchangeDataSourceCallBackAllDataDone(void* userData, SInt32 id) {
    auto* r = static_cast<StdPlayerInstance*>(userData);
    // The controller may have gone, or its list been detached by WiredListsClosing, before this
    // runs. In both cases there is nothing left to look up.
    if (!StdPlayerValid(r) || !r->dataSources) return kErrParam;
    VYAtomContainer list = r->dataSources;
    const VYAtom src = VYFindChildByID(list, kParentAtomIsContainer, kWiredDataSourceAtom, id, nullptr);
    if (!src) return kErrAtomNotFound;
    VYStatus err = kErrNone;
    VYDataSource s = SourceOf(list, src, &err);
    if (err) return err;
    const VYAtom targ = VYFindChildByID(list, kParentAtomIsContainer, kWiredTargetAtom, id, nullptr);
    Track track = nullptr;
    // Only a target that names a track explicitly gets the reply. One that points at an event's
    // list, or that resolves merely by default, leaves track null, and the function ends in
    // kErrTrackNotInMovie.
    if (targ && !VYFindChildByIndex(list, targ, kWiredEventListAtom, 1, nullptr)) {
        bool byDefault = false;
        track = resolveTrackTarget(r, list, targ, nullptr, nullptr, nullptr, nullptr, nullptr, &byDefault, nullptr);
        if (byDefault) track = nullptr;
    }
    const VYAtom nameAtom = VYFindChildByID(list, kParentAtomIsContainer, kWiredListNameAtom, id, nullptr);
    if (!nameAtom) return kErrAtomNotFound;
    OwnedHandle name(NewHandle(0));
    if (!name.h) return kErrMemFull;
    if (VYStatus e = VYCopyAtomDataToHandle(list, nameAtom, name.h)) return e;
    // The name is measured with strlen further down, so it must end in a zero even if the atom's
    // data did not.
    if (GetHandleSize(name.h) == 0 || (*name.h)[GetHandleSize(name.h) - 1] != 0) {
        const char zero = 0;
        if (VYStatus e = Append(name.h, &zero, 1)) return e;
    }
    // The received bytes, copied: the source goes with the next idle, and the event's actions may
    // run anything meanwhile.
    const void* data = nullptr;
    UInt32 size = 0;
    if (VYStatus e = VYDataSourceGetReceived(s, &data, &size)) return e;
    std::string reply(static_cast<const char*>(data), size);

    VYListRef eventList = nullptr;
    OwnedElement listRoot;
    if (VYStatus e = VYListNew(&eventList, 0, 0, &listRoot.e)) return e;
    VYEventRecord event{};
    event.version = 2;
    event.eventType = kVYEventList;
    event.flags = kVYEventHasList;
    event.payload = eventList;
    {
        // The inner block makes these element references go out of scope before the list can be
        // disposed of or handed to the delivery.
        OwnedElement ev, listName, listEl, unnamed;
        err = VYListElementRefNew(eventList, &ev.e, 0);
        // An existing 'event' element is reused; otherwise one is added after the last child. With
        // no children the count is 0 and the new element goes in at index 1. Either way ev refers
        // to it afterwards.
        if (!err && VYListFindElementByName(listRoot.e, "event", 1, ev.e) != kErrNone) {
            UInt32 count = 0;
            err = VYListCountChildElements(listRoot.e, &count);
            if (!err) err = VYListInsertNewElement(listRoot.e, "event", count + 1, ev.e);
        }
        if (!err) err = VYListElementRefNew(eventList, &listName.e, 0);
        if (!err) err = VYListInsertNewElement(ev.e, "listName", 1, listName.e);
        // The stored length counts the zero: a name of 5 characters is stored as 6 bytes, the same
        // form SetElementValue uses.
        if (!err)
            err = VYListSetElementDataAs(listName.e, kVYListTypeString, *name.h,
                                         static_cast<UInt32>(std::strlen(*name.h) + 1));
        if (!err) err = VYListElementRefNew(eventList, &listEl.e, 0);
        if (!err) err = VYListInsertNewElement(ev.e, "list", 2, listEl.e);
        // An empty reply skips the parse but is still delivered, with a 'list' element that has no
        // children. Otherwise one element is put in first and the parsed XML follows it as the
        // last child.
        if (!err && size) {
            err = VYListElementRefNew(eventList, &unnamed.e, 0);
            if (!err) err = VYListInsertNewElement(listEl.e, "", 1, unnamed.e);
            if (!err)
                err = VYListReadFromXML(static_cast<UInt32>(reply.size()), reply.data(), listEl.e,
                                        kVYListPlaceLastChild);
        }
    }
    // The root reference is released by hand because the list may be disposed of just below.
    // Clearing the field keeps its owner from releasing it a second time at the return.
    VYListElementRefDispose(listRoot.e);
    listRoot.e = nullptr;
    // Until the event is sent the list belongs to this function, so both a failed build and a
    // missing track must dispose of it here.
    if (err || !track) {
        VYListDispose(eventList);
        return err ? err : kErrTrackNotInMovie;
    }
    // The delivery owns the event's list from here.
    return sendVYEventToRefCon(r, track, 0, &event);
}

// The user data is the destination element, so the XML lands in the target list as soon as it
// arrives. Nothing here joins pieces: each call parses its bytes on their own, which is why the
// source is opened with kVYDataSourceWholeData.
VYStatus loadDataSourceCallBackDataDone(void* userData, SInt32, UInt32 size, const void* data) {
    return VYListReadFromXML(size, static_cast<const char*>(data), static_cast<VYListElementRef>(userData),
                             kVYListPlaceLastChild);
}

// The URL resolved against the movie's anchor by a data handler of the anchor; the URL as given
// when the movie has no anchor or the handler cannot resolve it.
VYStatus ResolveAgainstAnchor(Movie movie, Handle url, OwnedHandle* out) {
    Handle anchor = nullptr;
    OSType anchorType = 0;
    // Success with *out untouched means "use the URL as given"; the caller tests resolved.h for
    // that. A missing data handler is different and fails the load.
    if (GetMovieAnchorDataRef(movie, &anchor, &anchorType) != kErrNone || !anchor) return kErrNone;
    OwnedHandle anchorOwned(anchor);
    Component comp = GetDataHandler(anchor, anchorType, kDataHCanRead);
    ComponentInstance dh = nullptr;
    if (!comp || OpenAComponent(comp, &dh) != kErrNone || !dh) return kErrCantFindHandler;
    Handle resolved = nullptr;
    // The three steps must all succeed before *out is set. The handler instance is closed on
    // either outcome, and the result of closing it is the function's result.
    if (DataHSetDataRefWithAnchor(dh, anchor, kURLDataRef, url) == kErrNone &&
        DataHGetDataRefAsType(dh, kURLDataRef, &resolved) == kErrNone && resolved)
        out->h = resolved;
    return CloseComponent(dh);
}

}  // namespace

// ---- Text routines --------------------------------------------------------------------

VYStatus encodeURLHandle(Handle in, Handle* out, bool form) {
    if (!in || !out) return kErrParam;
    *out = nullptr;
    const Size n = GetHandleSize(in);
    // The size is bounded before it is multiplied by three for the allocation.
    if (n > (Size{1} << 30)) return kErrMemFull;
    // Room for every byte escaped, and the kernels' slack; the handle is cut to what was written.
    Handle h = NewHandle(n * 3 + static_cast<Size>(kURLEncodeSlack));
    if (!h) return MemErrorOr(kErrMemFull);
    // The input is dereferenced only after the output has been allocated, since an allocation may
    // move an unlocked block. The kernel gets a length and returns one, so no zero is needed or
    // added.
    const size_t written = URLEncodeChosenKernel()(reinterpret_cast<const uint8_t*>(*in), static_cast<size_t>(n), *h,
                                                   form);
    SetHandleSize(h, static_cast<Size>(written));
    *out = h;
    return kErrNone;
}

// The input must end in one byte that may be dropped, normally its zero. For "<a/>" with its zero,
// n is 5 and text is 4: the handle gets 21 bytes, the XML starts at 8 and the closing tag at 12.
// The result has no zero of its own.
VYStatus wrapXMLString(Handle xml, Handle* out) {
    if (!xml || !out) return kErrParam;
    *out = nullptr;
    const Size n = GetHandleSize(xml);
    const Size text = n > 0 ? n - 1 : 0;
    Handle h = NewHandle(text + 17);
    if (!h) return MemErrorOr(kErrMemFull);
    std::memcpy(*h, "<vylist>", 8);
    if (text) std::memcpy(*h + 8, *xml, static_cast<size_t>(text));
    std::memcpy(*h + 8 + text, "</vylist>", 9);
    *out = h;
    return kErrNone;
}

// Hands the URL to the root controller in Pascal strings, a length byte and at most 255
// characters. A URL of 600 characters goes out as 255, 255 and 90. An empty one causes no call and
// returns kErrNone.
VYStatus PostUrlToApplication(StdPlayerInstance* r, Handle url) {
    if (!r || !url) return kErrParam;
    // The text is copied under a lock and the handle's earlier state put back, so a caller that
    // had locked it finds it still locked. The actions below then work from the copy.
    const SInt8 state = HGetState(url);
    HLock(url);
    const size_t len = strnlen(*url, static_cast<size_t>(GetHandleSize(url)));
    std::string text(*url, len);
    HSetState(url, state);
    VYStatus result = kErrNone;
    // Each action may close the controller, so its validity is part of the loop condition. An
    // error does not stop the remaining pieces; the first one is remembered and returned.
    for (size_t at = 0; at < text.size() && StdPlayerValid(r); at += 255) {
        const size_t piece = text.size() - at < 255 ? text.size() - at : 255;
        UInt8 buffer[256] = {};
        buffer[0] = static_cast<UInt8>(piece);
        std::memcpy(buffer + 1, text.data() + at, piece);
        const VYStatus err = doActionOnRootController(r, kPostURLAction, buffer);
        if (!result) result = err;
    }
    return result;
}

// ---- The source list --------------------------------------------------------------------

VYStatus DisposeDataSource(VYAtomContainer list, VYAtomID id, SInt16 index) {
    if (!list) return kErrParam;
    // The lookup by index also writes the found atom's ID into id. The removal of the name and
    // target atoms below depends on it.
    VYAtom atom = index ? VYFindChildByIndex(list, kParentAtomIsContainer, kWiredDataSourceAtom, index, &id)
                        : VYFindChildByID(list, kParentAtomIsContainer, kWiredDataSourceAtom, id, nullptr);
    if (!atom) return kErrAtomNotFound;
    VYStatus err = kErrNone;
    VYDataSource s = SourceOf(list, atom, &err);
    if (err) return err;
    // The source goes before its atom. If disposing fails, the entry stays in the list with its
    // pointer, so it can still be found.
    if (VYStatus e = VYDataSourceDispose(s)) return e;
    VYRemoveAtom(list, atom);
    // Either atom may be absent: an exchange without an event reply has neither, and a failed
    // AddReplyTarget may have left just the name.
    for (OSType t : {kWiredListNameAtom, kWiredTargetAtom})
        if (VYAtom a = VYFindChildByID(list, kParentAtomIsContainer, t, id, nullptr)) VYRemoveAtom(list, a);
    return kErrNone;
}

VYStatus TaskDataSources(StdPlayerInstance* r, Boolean* allDone) {
    // Set to false first, so that the early return after a reply that closed the controller or
    // replaced the list never tells the caller to dispose of the container.
    if (allDone) *allDone = false;
    VYAtomContainer list = r ? r->dataSources : nullptr;
    if (!list) {
        if (allDone) *allDone = true;
        return kErrNone;
    }
    VYStatus status = kErrNone;
    // The count is taken once, so sources appended by a reply during this pass wait for the next
    // one.
    SInt16 count = VYCountChildrenOfType(list, kParentAtomIsContainer, kWiredDataSourceAtom);
    for (SInt16 i = 1; i <= count; ++i) {
        // The container is locked just for the lookup. It must be unlocked before the source is
        // tasked, because a reply's actions can start another exchange and insert atoms.
        VYLockContainer(list);
        const VYAtom atom = VYFindChildByIndex(list, kParentAtomIsContainer, kWiredDataSourceAtom, i, nullptr);
        VYStatus err = atom ? kErrNone : kErrAtomNotFound;
        VYDataSource s = atom ? SourceOf(list, atom, &err) : nullptr;
        VYUnlockContainer(list);
        if (err) {
            status = err;
            break;
        }
        Boolean done = false;
        err = VYDataSourceTask(s, &done);
        // A reply's actions may have closed the controller or thrown the list away.
        if (!StdPlayerValid(r) || r->dataSources != list) return err;
        // A finished source is removed even if its task returned an error, such as a reply without
        // a track. Removal shifts the later entries down: after disposing of number 2 of 3, i
        // falls to 1 and count to 2, and the next round takes the former third entry as number 2.
        if (done) {
            if (VYStatus e = DisposeDataSource(list, 0, i)) {
                status = e;
                break;
            }
            --i;
            --count;
        } else if (err) {
            status = err;
            break;
        }
    }
    // Counted afresh, because replies may have added sources that the loop did not visit.
    if (allDone) *allDone = VYCountChildrenOfType(list, kParentAtomIsContainer, kWiredDataSourceAtom) == 0;
    return status;
}

VYStatus DisposeSourceList(VYAtomContainer list) {
    if (!list) return kErrNone;
    // Entry 1 is taken each time, since the rest move down after every removal. An error leaves
    // the remaining entries and the container to the caller.
    while (VYCountChildrenOfType(list, kParentAtomIsContainer, kWiredDataSourceAtom) > 0)
        if (VYStatus err = DisposeDataSource(list, 0, 1)) return err;
    return VYDisposeAtomContainer(list);
}

void WiredListsIdle(StdPlayerInstance* r) {
    if (!r || !r->dataSources) return;
    Boolean allDone = false;
    TaskDataSources(r, &allDone);
    // StdPlayerValid must come first: after a reply that closed the controller, the fields of r
    // may no longer be read.
    if (StdPlayerValid(r) && allDone && r->dataSources) {
        VYDisposeAtomContainer(r->dataSources);
        r->dataSources = nullptr;
    }
}

void WiredListsClosing(StdPlayerInstance* r) {
    if (!r || !r->dataSources) return;
    VYAtomContainer list = r->dataSources;
    // The field is cleared before the sources are disposed of. A completion callback that still
    // ran would then find no list and return at once.
    r->dataSources = nullptr;
    if (DisposeSourceList(list) != kErrNone) {
        // Whatever could not be disposed stays with the list's atoms; the container itself goes.
        VYDisposeAtomContainer(list);
    }
}

// ---- The actions ------------------------------------------------------------------------

namespace wired_lists {

VYStatus LoadXMLFromURL(const WiredFamilyCall& call, const ListTarget& t) {
    StdPlayerInstance* r = call.r;
    OwnedHandle url;
    OwnedElement element;
    if (VYStatus err = FetchText(call, 1, &url)) return err;
    if (VYStatus err = fetchElementRef(r, t.root, call.container, call.action, 2, &element.e)) return err;
    VYSecurityPolicy policy = nullptr;
    if (r->movie && VYGetMovieSecurityPolicy(r->movie, &policy) != kErrNone) policy = nullptr;
    // The URL as the movie gave it is judged too: a relative one that climbs out of the movie's
    // folder must not pass because the anchor made it absolute.
    if (policy) {
        // The policy may return the URL in resolved form, which is then what gets judged; if it
        // returns none, the URL itself is judged. A refusal ends the load before any source is
        // made.
        Handle inFolder = nullptr;
        VYStatus err = VYSecurityPolicyResolveDataRef(policy, url.h, kURLDataRef, &inFolder);
        if (!err) err = VYSecurityPolicyCanUseDataRef(policy, inFolder ? inFolder : url.h, kURLDataRef);
        DisposeHandle(inFolder);
        if (err) {
            VYReleaseSecurityPolicy(policy);
            return err;
        }
    }
    OwnedHandle resolved;
    if (VYStatus err = ResolveAgainstAnchor(t.movie, url.h, &resolved)) {
        VYReleaseSecurityPolicy(policy);
        return err;
    }
    VYDataSource s = nullptr;
    // The element reference is the source's user data, so it must outlive the source. It does,
    // because the loop below finishes and the source is disposed of before this function returns.
    if (VYStatus err = VYDataSourceNewWithFlags(&s, 1, 0, kURLDataRef, resolved.h ? resolved.h : url.h, element.e,
                                                loadDataSourceCallBackDataDone, nullptr, kVYDataSourceWholeData)) {
        VYReleaseSecurityPolicy(policy);
        return err;
    }
    VYStatus status = kErrNone;
    if (policy) {
        // The source gets the policy as well, so the absolute URL is subject to it too. If setting
        // it fails, status keeps the loop from starting and the source is disposed of untasked.
        status = VYDataSourceSetProperty(s, kVYDataSourcePropertyClassContext, kVYDataSourcePropertySecurityPolicy,
                                         sizeof policy, &policy);
        VYReleaseSecurityPolicy(policy);
    }
    const UInt32 start = TickCount();
    // Two bounds apply. The stall deadline moves on whenever bytes arrive, while the limit for the
    // whole load is measured from start and never moves.
    UInt32 deadline = start + kWiredLoadStallTicks;
    UInt32 lastProgress = 0;
    while (!status) {
        Boolean done = false;
        status = VYDataSourceTask(s, &done);
        if (status) {
            // A source that fails after announcing more than the permitted size is reported as
            // kErrListLoadStalled, the same error as the other limits give.
            if (VYDataSourceGetExpectedSize(s) > kWiredLoadMaxBytes) status = kErrListLoadStalled;
            break;
        }
        if (done) break;
        const UInt32 progress = VYDataSourceGetProgress(s);
        const UInt32 now = TickCount();
        // A source that trickles a byte now and then still ends: the whole load has a bound too.
        if (progress > kWiredLoadMaxBytes || now - start > kWiredLoadTotalTicks) {
            status = kErrListLoadStalled;
        } else if (progress != lastProgress) {
            deadline = now + kWiredLoadStallTicks;
            lastProgress = progress;
        } else if (static_cast<SInt32>(now - deadline) > 0) {
            status = kErrListLoadStalled;
        } else {
            Delay(1, nullptr);  // nothing new: give the source a tick rather than spin
        }
    }
    VYDataSourceDispose(s);
    return status;
}

VYStatus ExchangeByQuery(const WiredFamilyCall& call, const ListTarget& t) {
    StdPlayerInstance* r = call.r;
    OwnedHandle url;
    if (VYStatus err = FetchText(call, 1, &url)) return err;
    // FetchText leaves at least the zero, so a size of 1 means an empty URL. That counts as
    // nothing to do, not as an error.
    if (GetHandleSize(url.h) < 2) return kErrNone;
    OwnedElement element;
    if (VYStatus err = fetchElementRef(r, t.root, call.container, call.action, 2, &element.e)) return err;
    OwnedHandle encoded;
    if (VYStatus err = EncodedListOf(element.e, &encoded)) return err;
    OwnedHandle name;
    // Operand 2 is used twice: above as the path of the element to send, here as plain text. The
    // text becomes the list name in the reply event.
    if (VYStatus err = FetchText(call, 2, &name)) return err;
    // The zero has to go before anything is appended, or the text would end there for every reader
    // that stops at a zero. It is put back once the URL is complete.
    DropZero(url.h);
    if (VYStatus err = Append(url.h, "?vylist=")) return err;
    if (VYStatus err = Append(url.h, *encoded.h, GetHandleSize(encoded.h))) return err;
    const char zero = 0;
    if (VYStatus err = Append(url.h, &zero, 1)) return err;
    // The result is not used: the exchange goes ahead even if the application did not take the
    // URL. If the application closed the controller, the action ends quietly.
    PostUrlToApplication(r, url.h);
    if (!StdPlayerValid(r)) return kErrNone;
    VYAtomID id = 0;
    if (VYStatus err = AddSource(r, url.h, exchangeDataSourceCallBackDataDone, exchangeDataSourceCallBackAllDataDone,
                                 &id))
        return err;
    // Without its name and target the reply could not be delivered, so the queued source is taken
    // back by ID, along with any atom already added for it.
    if (VYStatus err = AddReplyTarget(call, id, name)) {
        DisposeDataSource(r->dataSources, id, 0);
        return err;
    }
    return kErrNone;
}

VYStatus ExchangeWithForm(const WiredFamilyCall& call, const ListTarget& t) {
    StdPlayerInstance* r = call.r;
    OwnedHandle url, query;
    if (VYStatus err = FetchText(call, 1, &url)) return err;
    if (VYStatus err = FetchText(call, 2, &query)) return err;
    if (GetHandleSize(url.h) < 2) return kErrNone;
    DropZero(url.h);
    // As with the URL, a size below 2 means an empty text, and then no question mark is added for
    // it.
    if (GetHandleSize(query.h) >= 2) {
        if (!Contains(url.h, '?'))
            if (VYStatus err = Append(url.h, "?")) return err;
        DropZero(query.h);
        if (VYStatus err = Append(url.h, *query.h, GetHandleSize(query.h))) return err;
    }
    SInt32 flags = 0;
    if (VYStatus err = FetchLong(call, 3, &flags)) return err;
    OwnedHandle data(NewHandle(0));
    if (!data.h) return kErrMemFull;
    if (flags & (kWiredExchangeSendXML | kWiredExchangeSendForm)) {
        OwnedElement element;
        if (VYStatus err = fetchElementRef(r, t.root, call.container, call.action, 4, &element.e)) return err;
        // If both send flags are set, the XML form wins and the name and value pairs are not
        // built.
        if (flags & kWiredExchangeSendXML) {
            OwnedHandle encoded;
            if (VYStatus err = EncodedListOf(element.e, &encoded)) return err;
            if (VYStatus err = Append(data.h, "vylist=")) return err;
            if (VYStatus err = Append(data.h, *encoded.h, GetHandleSize(encoded.h))) return err;
        } else {
            if (!element.e) return kErrParam;
            UInt32 count = 0;
            if (VYStatus err = VYListCountChildElements(element.e, &count)) return err;
            OwnedElement child;
            if (VYStatus err = VYListElementRefNew(VYListElementRefGetList(element.e), &child.e, 0)) return err;
            // Sends one name=value pair for each child that has no children of its own; a child
            // with children is skipped. Children a holding 1 and b holding 2 give "a=1&b=2".
            for (UInt32 i = 1; i <= count; ++i) {
                if (VYStatus err = VYListFindElementByIndex(element.e, i, child.e)) return err;
                UInt32 grand = 0;
                if (VYStatus err = VYListCountChildElements(child.e, &grand)) return err;
                if (grand) continue;
                UInt32 nameLength = 0, size = 0;
                OSType type = 0;
                // The first call only asks for the length, so its result is not needed. The second
                // fills a buffer with room for the zero, and the name is then cut to its real
                // length.
                VYListGetElementName(child.e, nullptr, 0, &nameLength);
                std::string name(nameLength + 1, '\0');
                if (VYStatus err = VYListGetElementName(child.e, name.data(), nameLength + 1, &nameLength)) return err;
                name.resize(nameLength);
                if (VYStatus err = VYListGetElementTypeAndSize(child.e, &type, &size)) return err;
                std::string value(size, '\0');
                if (size)
                    if (VYStatus err = VYListCopyElementDataToPtr(child.e, size, value.data(), &size)) return err;
                // String values are stored with their zero. Cutting at the first one keeps it from
                // being encoded into the URL.
                value.resize(strnlen(value.data(), size));
                OwnedHandle nameIn, valueIn, nameOut, valueOut;
                if (PtrToHand(name.data(), &nameIn.h, static_cast<Size>(name.size())) ||
                    PtrToHand(value.data(), &valueIn.h, static_cast<Size>(value.size())))
                    return kErrMemFull;
                if (VYStatus err = encodeURLHandle(nameIn.h, &nameOut.h, true)) return err;
                if (VYStatus err = encodeURLHandle(valueIn.h, &valueOut.h, true)) return err;
                // The separator depends on what has been written, not on i, so skipped children
                // leave no stray "&" at the front.
                if (GetHandleSize(data.h))
                    if (VYStatus err = Append(data.h, "&")) return err;
                if (VYStatus err = Append(data.h, *nameOut.h, GetHandleSize(nameOut.h))) return err;
                if (VYStatus err = Append(data.h, "=")) return err;
                if (VYStatus err = Append(data.h, *valueOut.h, GetHandleSize(valueOut.h))) return err;
            }
        }
    }
    if (GetHandleSize(data.h) > 0) {
        // The data follows whatever query is already there. URL "p" with query "q=5" and data
        // "a=1" becomes "p?q=5&a=1"; without the query it becomes "p?a=1".
        if (VYStatus err = Append(url.h, Contains(url.h, '?') ? "&" : "?")) return err;
        if (VYStatus err = Append(url.h, *data.h, GetHandleSize(data.h))) return err;
    }
    const char zero = 0;
    if (VYStatus err = Append(url.h, &zero, 1)) return err;
    if (flags & kWiredExchangePostURL) {
        PostUrlToApplication(r, url.h);
        if (!StdPlayerValid(r)) return kErrNone;
    }
    const bool asEvent = flags & kWiredExchangeReplyAsEvent;
    VYAtomID id = 0;
    // Only a reply wanted as an event gets the completion callback. Otherwise the request is still
    // made, but the received data is dropped with the source when it is done.
    if (VYStatus err = AddSource(r, url.h, asEvent ? nullptr : exchangeDataSourceCallBackDataDone,
                                 asEvent ? exchangeDataSourceCallBackAllDataDone : nullptr, &id))
        return err;
    if (asEvent) {
        OwnedHandle name;
        // Operand 4, the path of the element when data was sent, is read here as text and names
        // the list in the reply. A failure takes back the source queued just above.
        VYStatus err = FetchText(call, 4, &name);
        if (!err) err = AddReplyTarget(call, id, name);
        if (err) {
            DisposeDataSource(r->dataSources, id, 0);
            return err;
        }
    }
    return kErrNone;
}

}  // namespace wired_lists
