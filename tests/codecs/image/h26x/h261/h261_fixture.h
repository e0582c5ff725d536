// An H.261 component's shared tables and one instance, as the components build them.
#pragma once

#include <gtest/gtest.h>

#include "codecs/image/h26x/h261/h261_state.h"

// Builds the shared tables for a role, then one QCIF or CIF instance on top of them, and releases
// them in reverse order. The object must stay where it was built, because storage points at its
// own shared member.
struct H261Instance {
    H261Instance(int32_t role, int32_t isCIF) {
        EXPECT_EQ(H261_InitSharedTables(&shared, role), kErrNone);
        storage.sharedGlobals = &shared;
        EXPECT_EQ(H261_InitInstanceGlobals(&storage, isCIF ? 352 : 176, isCIF ? 288 : 144, isCIF), kErrNone);
    }
    ~H261Instance() {
        EXPECT_EQ(H261_KillInstanceGlobals(&storage.instanceGlobals), kErrNone);
        EXPECT_EQ(H261_KillSharedTables(&shared), kErrNone);
    }
    H261InstanceGlobals* g() { return storage.instanceGlobals; }

    H261SharedTables shared{};
    H261ComponentStorage storage{};
};
