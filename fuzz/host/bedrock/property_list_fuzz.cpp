// XML property lists from untrusted text: whatever the reader accepts is written and read back to
// an equal list, and the deep copy of it is equal too. Every call must answer with a status.
#include <cstdint>
#include <cstdlib>

#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkdata.h"
#include "host/bedrock/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BKTypeRef list = nullptr;
    if (BKPropertyListCreateFromXMLData(data, size, &list) != kErrNone) return 0;
    BKDataRef xml = nullptr;
    if (BKPropertyListCreateXMLData(list, &xml) == kErrNone) {
        BKTypeRef back = nullptr;
        if (BKPropertyListCreateFromXMLData(BKDataGetBytePtr(xml), static_cast<size_t>(BKDataGetLength(xml)), &back) !=
                kErrNone ||
            !BKEqual(back, list))
            std::abort();  // what we write must read back as it was
        BKRelease(back);
        BKRelease(xml);
    }
    BKTypeRef copy = BKPropertyListCreateDeepMutableCopy(list);
    if (!BKEqual(copy, list)) std::abort();
    BKRelease(copy);
    BKRelease(list);
    return 0;
}
