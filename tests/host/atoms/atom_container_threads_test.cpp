// Atom containers read from several threads at once: each thread's finds answer from the atoms it
// located itself, while another thread keeps changing containers of its own (every change counts
// for all), and every answer stays the one a walk from the root gives.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/atoms/atom_container.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"

namespace {

TEST(AtomContainerThreads, FindsStayRightWhileOtherContainersChange) {
    VYAtomContainer shared = nullptr;
    ASSERT_EQ(kErrNone, VYNewAtomContainer(&shared));
    std::vector<VYAtom> parents, leaves;
    for (VYAtomID i = 1; i <= 12; ++i) {
        VYAtom p = 0, l = 0;
        ASSERT_EQ(kErrNone, VYInsertChild(shared, kParentAtomIsContainer, FourCC("prnt"), i, 0, 0, nullptr, &p));
        ASSERT_EQ(kErrNone, VYInsertChild(shared, p, FourCC("leaf"), 1, 0, 4, &i, &l));
        parents.push_back(VYFindChildByID(shared, kParentAtomIsContainer, FourCC("prnt"), i, nullptr));
    }
    for (VYAtom p : parents)
        leaves.push_back(VYFindChildByIndex(shared, p, FourCC("leaf"), 1, nullptr));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::thread changer([&] {
        VYAtomContainer mine = nullptr;
        VYNewAtomContainer(&mine);
        while (!stop.load()) {
            VYAtom a = 0;
            VYInsertChild(mine, kParentAtomIsContainer, FourCC("tmp "), 0, 0, 0, nullptr, &a);
            VYRemoveAtom(mine, a);
        }
        VYDisposeAtomContainer(mine);
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int round = 0; round < 2000; ++round)
                for (size_t i = 0; i < parents.size(); ++i) {
                    if (VYFindChildByIndex(shared, parents[i], FourCC("leaf"), 1, nullptr) != leaves[i]) ++wrong;
                    VYAtomID id = 0;
                    if (VYGetAtomTypeAndID(shared, leaves[i], nullptr, &id) != kErrNone || id != 1) ++wrong;
                }
        });
    for (std::thread& r : readers)
        r.join();
    stop.store(true);
    changer.join();
    EXPECT_EQ(0, wrong.load());
    VYDisposeAtomContainer(shared);
}

}  // namespace
