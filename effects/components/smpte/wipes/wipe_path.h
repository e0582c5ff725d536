// The generators' path under construction: contours of points formed in 64 bits, clamped to the 32-bit
// range as they are added, and written out as the codec's big-endian path block only when the whole
// block fits the buffer it is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/core/types.h"

inline constexpr int32_t kVYWipeMaxContours = 8;
inline constexpr int32_t kVYWipeMaxPoints = 64;

class WipePath {
  public:
    // Starts a new contour (a contour of no points stays in the path).
    void Contour();
    // Adds a point to the current contour (off-curve: a quadratic control point).
    void Add(int64_t x, int64_t y, bool offCurve = false);
    // Writes the block; answers its size, or 0 when it does not fit `bytes` (or the path overflowed).
    size_t Write(uint8_t* path, size_t bytes) const;
    size_t Bytes() const;
    int32_t Contours() const { return contours_; }

  private:
    int32_t contours_ = 0;
    int32_t points_ = 0;
    bool overflow_ = false;
    int32_t start_[kVYWipeMaxContours + 1] = {};
    Fixed x_[kVYWipeMaxPoints] = {}, y_[kVYWipeMaxPoints] = {};
    bool off_[kVYWipeMaxPoints] = {};
};

// A 64-bit value clamped to the 32-bit range.
inline int32_t WipeClamp(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}
