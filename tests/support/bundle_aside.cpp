/*
 * Takes the bundle's own registrations out of the component search for one scope and puts them
 * back at its end. The constructor matches what the search finds against the bundle's table and
 * remembers the table entries, from which the destructor registers anew.
 */
#include "tests/support/bundle_aside.h"

#include <gtest/gtest.h>

#include "bundle/bundle.h"
#include "host/core/status.h"

namespace vistrel::test {

BundleComponentsAside::BundleComponentsAside(const ComponentDescription& looking, Component keep) {
    std::vector<Component> found;
    for (Component c = FindNextComponent(nullptr, &looking); c != nullptr; c = FindNextComponent(c, &looking))
        if (c != keep) found.push_back(c);
    // Unregistering waits until the search is over, because each search step continues from the
    // component found before it.
    for (Component c : found) {
        ComponentDescription d{};
        if (GetComponentInfo(c, &d, nullptr, nullptr, nullptr) != kErrNone) continue;
        for (const ComponentRegistration& r : VistrelBundleComponents()) {
            const ComponentDescription& b = r.description;
            if (b.componentType != d.componentType || b.componentSubType != d.componentSubType ||
                b.componentManufacturer != d.componentManufacturer || b.componentFlags != d.componentFlags)
                continue;
            EXPECT_EQ(UnregisterComponent(c), kErrNone);
            aside.push_back(&r);
            break;
        }
    }
}

BundleComponentsAside::~BundleComponentsAside() {
    for (const ComponentRegistration* r : aside) EXPECT_NE(RegisterComponentWithEntry(*r), nullptr);
}

}  // namespace vistrel::test
