// What the list actions and the data exchange share inside the lists unit.
#pragma once

#include "controller/wired/lists/wired_lists.h"
#include "host/atoms/xml_list.h"
#include "host/memory/memory.h"

namespace wired_lists {

// Owners that release what they hold on every path.
struct OwnedHandle {
    Handle h = nullptr;
    OwnedHandle() = default;
    explicit OwnedHandle(Handle x) : h(x) {}
    ~OwnedHandle() { DisposeHandle(h); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    Handle release() {
        Handle x = h;
        h = nullptr;
        return x;
    }
};
struct OwnedElement {
    VYListElementRef e = nullptr;
    OwnedElement() = default;
    explicit OwnedElement(VYListElementRef x) : e(x) {}
    ~OwnedElement() { VYListElementRefDispose(e); }
    OwnedElement(const OwnedElement&) = delete;
    OwnedElement& operator=(const OwnedElement&) = delete;
};
struct OwnedAttribute {
    VYListAttributeRef a = nullptr;
    ~OwnedAttribute() { VYListAttributeRefDispose(a); }
};

// The action's list: the root element and the movie the target resolved to.
struct ListTarget {
    VYListElementRef root = nullptr;
    Movie movie = nullptr;
};

VYStatus FetchLong(const WiredFamilyCall& call, SInt32 index, SInt32* out);
// Text (zero-terminated; the size counts the zero) into a new handle.
VYStatus FetchText(const WiredFamilyCall& call, SInt32 index, OwnedHandle* out);

// 0x3405, 0x3406, 0x3407 (wired_data_exchange.cpp).
VYStatus LoadXMLFromURL(const WiredFamilyCall& call, const ListTarget& t);
VYStatus ExchangeByQuery(const WiredFamilyCall& call, const ListTarget& t);
VYStatus ExchangeWithForm(const WiredFamilyCall& call, const ListTarget& t);

}  // namespace wired_lists
