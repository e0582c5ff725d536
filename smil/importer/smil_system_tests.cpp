// The system tests that decide which containers take part in a presentation: bitrate, language,
// screen size, screen depth and MIME type, in that order, each result kept in its container.
#include <cstring>

#include "host/graphics/graphics.h"
#include "host/memory/memory.h"
#include "smil/importer/smil_parser.h"

namespace smil {

namespace {

// Null means there is nothing to test: a switch, an element of another kind or a container without
// a body. ContainerPassesSystemAttributeTests takes null as a pass.
const SMILSystemAttributes* SystemAttributesOf(const SMILContainer* c) {
    if (!c->body.any) return nullptr;
    if (c->element == kSMILElementPar) return &c->body.par->system;
    if (c->element == kSMILElementSeq) return &c->body.seq->system;
    if (IsSMILMediaElement(c->element)) return &c->body.mediaObject->system;
    return nullptr;
}

// An absent attribute is no condition; those present must all hold, and the first that fails
// settles the result.
bool Passes(const SMILBuildContext* context, const SMILSystemAttributes& s) {
    if (s.systemBitrate && *s.systemBitrate > context->availableBitrate) return false;
    if (s.systemLanguage) {
        const char* user = context->userLanguage ? context->userLanguage : "";
        // Equal texts or equal first two characters pass, case included: "en-us" passes for a user
        // of "en-gb". Without a user language only an empty attribute passes.
        if (std::strcmp(s.systemLanguage, user) != 0 && std::strncmp(s.systemLanguage, user, 2) != 0) return false;
    }
    if (s.screenSize || s.systemScreenDepth) {
        GDHandle device = GetMainDevice();
        if (!device) return false;
        // For "640X480" the pair holds 480, tested against the bottom edge, then 640, tested
        // against the right edge.
        if (s.screenSize && ((*device)->gdRect.bottom < s.screenSize[0] || (*device)->gdRect.right < s.screenSize[1]))
            return false;
        if (s.systemScreenDepth && *s.systemScreenDepth > (*(*device)->gdPMap)->pixelSize) return false;
    }
    if (s.systemMIMETypeSupported) {
        // Within the handle, whatever its last entry ends with.
        const Handle h = context->supportedMIMETypes;
        const Size size = h && *h ? GetHandleSize(h) : 0;
        bool found = false;
        // The walk ends at an empty entry, at a match or at the handle's end, and the memchr keeps
        // strcmp from running past an entry that has no terminator.
        for (Size at = 0; at < size && (*h)[at] && !found;) {
            const void* end = std::memchr(*h + at, 0, static_cast<size_t>(size - at));
            if (!end) break;
            found = std::strcmp(*h + at, s.systemMIMETypeSupported) == 0;
            at = static_cast<const char*>(end) - *h + 1;
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace

Boolean MIMETypeSupported(const char* list, const char* type) {
    if (!list || !type) return false;
    // Steps over each string and its zero, so the list must end with an empty string.
    for (const char* p = list; *p; p += std::strlen(p) + 1)
        if (std::strcmp(p, type) == 0) return true;
    return false;
}

Boolean ContainerPassesSystemAttributeTests(const SMILBuildContext* context, SMILContainer* container) {
    // The first result stands: a later call with another context does not test again.
    if (container->systemTest != kSMILTestNotEvaluated) return container->systemTest == kSMILTestPasses;
    const SMILSystemAttributes* s = SystemAttributesOf(container);
    const bool pass = !s || Passes(context, *s);
    container->systemTest = pass ? kSMILTestPasses : kSMILTestFails;
    return pass;
}

SInt32 SelectSwitchChild(const SMILBuildContext* context, SMILSwitch* switchElement) {
    // Only a success is kept here, but the children keep their own results, so asking again after
    // -1 repeats no test.
    if (switchElement->selectedChild >= 0) return switchElement->selectedChild;
    for (SInt32 i = 0; i < switchElement->childCount; ++i) {
        if (ContainerPassesSystemAttributeTests(context, &switchElement->children[i])) {
            switchElement->selectedChild = i;
            return i;
        }
    }
    return -1;
}

}  // namespace smil
