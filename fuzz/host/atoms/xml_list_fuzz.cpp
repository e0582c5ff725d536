// XML text arrives from movies and from the network: read whatever comes into a list and
// walk what was built.
#include <cstdint>

#include "host/atoms/xml_list.h"

namespace {

void Walk(VYListRef list, VYListElementRef parent, int depth) {
    UInt32 count = 0;
    if (depth > 300 || VYListCountChildElements(parent, &count)) return;
    VYListElementRef child = nullptr;
    if (VYListElementRefNew(list, &child, 0)) return;
    for (UInt32 i = 1; i <= count; ++i) {
        if (VYListFindElementByIndex(parent, i, child)) break;
        char name[32];
        VYListGetElementPathName(child, name, sizeof name, nullptr);
        Walk(list, child, depth + 1);
    }
    VYListElementRefDispose(child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VYListRef list = nullptr;
    VYListElementRef root = nullptr;
    if (VYListNew(&list, 0, 0, &root)) return 0;
    if (VYListReadFromXML(static_cast<UInt32>(size), reinterpret_cast<const char*>(data), root, 1) == 0)
        Walk(list, root, 0);
    VYListElementRefDispose(root);
    VYListDispose(list);
    return 0;
}
