// The clock wipes (codes 201-264): hands sweeping around pivots, and points walking around the cell.
#include <cstdint>

#include "effects/components/smpte/wipes/wipe_generator.h"
#include "effects/components/smpte/wipes/wipe_path.h"

size_t FillInClockWipe(Fixed, Fixed, Fixed, Fixed, int32_t, int32_t*, Fixed, uint8_t*, size_t) {
    return 0;
}
