// The path codec's fixed-point functions, against exact 64-bit arithmetic.
#include <gtest/gtest.h>

#include <cstdint>

#include "effects/framework/fixed_math.h"

TEST(CurveFixedMath, ProductsAndQuotients) {
    EXPECT_EQ(CurveFixedMultiply(0x18000, 0x28000), 0x3C000);   // 1.5 * 2.5
    EXPECT_EQ(CurveFixedMultiply(-0x18000, 0x28000), -0x3C000);
    EXPECT_EQ(CurveFixedDivide(0x30000, 0x20000), 0x18000);
    EXPECT_EQ(CurveFixedDivide(-0x10000, 0x30000), -0x5555);    // truncates toward zero
    EXPECT_EQ(CurveMultiplyDivide(2000000000, 3, 4), 1500000000);  // the product needs 64 bits
    EXPECT_EQ(CurveMultiplyDivide(7, -3, 2), -10);
    EXPECT_EQ(CurveFractMultiply(1000, 0x20000000), 500);            // times 0.5
    EXPECT_EQ(CurveFractMultiply(0x40000000, 0x40000000), 0x40000000);
    // Quotients that do not fit, and division by 0, saturate.
    EXPECT_EQ(CurveFixedDivide(0x7FFF0000, 1), 0x7FFFFFFF);
    EXPECT_EQ(CurveMultiplyDivide(-5, 1, 0), static_cast<int32_t>(0x80000000));
}

TEST(CurveFixedMath, VectorMultiplyDivideAlternatesForANegativeCount) {
    const int32_t a[] = {3, 99, 5, 99, 7, 99};
    const int32_t b[] = {11, 13, 17};
    // Steps in elements: a every second element, b every one.
    EXPECT_EQ(CurveVectorMultiplyDivide(3, a, 2, b, 1, 1), 3 * 11 + 5 * 13 + 7 * 17);
    EXPECT_EQ(CurveVectorMultiplyDivide(-3, a, 2, b, 1, 1), 3 * 11 - 5 * 13 + 7 * 17);
    EXPECT_EQ(CurveVectorMultiplyDivide(-3, a, 2, b, 1, 3), (3 * 11 - 5 * 13 + 7 * 17) / 3);
    // The sum is kept in 64 bits.
    const int32_t big[] = {0x40000000, 0x40000000};
    EXPECT_EQ(CurveVectorMultiplyDivide(2, big, 1, big, 1, 0x40000000), 0x7FFFFFFF);
    EXPECT_EQ(CurveVectorMultiplyDivide(-2, big, 1, big, 1, 0x40000000), 0);
    EXPECT_EQ(CurveVectorMultiplyDivide(0, a, 1, b, 1, 1), 0);
}
