// Bundle components set aside while a test runs, so that the components a test registers are the ones
// found whatever an earlier test of the same process registered.
#pragma once

#include <vector>

#include "host/components/components.h"

namespace vistrel::test {

// The bundle's components that `looking` finds, except `keep`, unregistered while it lives and registered
// again (in their order, after the components registered meanwhile) when it goes: so a test component
// serves a format first whatever was registered before it in the process.
struct BundleComponentsAside {
    BundleComponentsAside(const ComponentDescription& looking, Component keep);
    ~BundleComponentsAside();
    BundleComponentsAside(const BundleComponentsAside&) = delete;
    BundleComponentsAside& operator=(const BundleComponentsAside&) = delete;
    std::vector<const ComponentRegistration*> aside;
};

}  // namespace vistrel::test
