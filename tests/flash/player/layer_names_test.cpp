// Level numbers of target names, lenient and strict.
#include <gtest/gtest.h>

#include "flash/player/layer_names.h"

namespace flash {
namespace {

TEST(LayerNumber, TargetNames) {
    struct Case {
        const char* name;
        // Expected results for a second argument of 0 and of 1; -1 means no level number. With
        // "_level2/a", 0 refuses the trailing path and 1 still yields 2, while a bare "_level"
        // gives -1 and 0.
        int strict, lenient;
    } cases[] = {
        {"_level2/", 2, 2},  {"_level2/a", -1, 2}, {"_level2", 2, 2},    {"_flash3", 3, 3},   {"_LEVEL7", 7, 7},
        {"_level", -1, 0},   {"_level-1", -1, -1}, {"_level2.5", 2, 2},  {"_level2.5.1", -1, 2},
        {"_level12x", -1, 12}, {"level2", -1, -1}, {"_root", -1, -1},   {"", -1, -1},        {"_level2//", -1, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LayerNumber(c.name, 0), c.strict) << c.name;
        EXPECT_EQ(LayerNumber(c.name, 1), c.lenient) << c.name;
    }
    EXPECT_EQ(LayerNumber(nullptr, 1), -1);
}

}  // namespace
}  // namespace flash
