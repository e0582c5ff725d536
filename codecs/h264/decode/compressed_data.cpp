/*
 * Keeps a unit table's size and pointer arrays in step: both grow under one capacity and are
 * released together.
 */
#include "codecs/h264/decode/compressed_data.h"

#include <cstring>

#include "codecs/h264/decode/memory.h"
#include "host/core/status.h"

namespace h264 {

// Has to run before the first resize or dispose, since both release whatever pointers they find in
// the table.
void CompressedDataNew(CompressedData* table) {
    std::memset(table, 0, sizeof *table);
}

int CompressedDataResize(CompressedData* table, int n) {
    if (n <= table->nalCapacity) return kErrNone;
    jvtDisposePTR(table->nalSizes);
    jvtDisposePTR(table->nalPointers);
    table->nalSizes = static_cast<uint32_t*>(jvtNewPtrClear(static_cast<UInt32>(n) * sizeof(uint32_t)));
    table->nalPointers = static_cast<uint8_t**>(jvtNewPtrClear(static_cast<UInt32>(n) * sizeof(uint8_t*)));
    if (table->nalSizes == nullptr || table->nalPointers == nullptr) {
        // One of the two allocations may have succeeded, so both are released; capacity 0 makes
        // the next resize for a positive n allocate again.
        jvtDisposePTR(table->nalSizes);
        jvtDisposePTR(table->nalPointers);
        table->nalSizes = nullptr;
        table->nalPointers = nullptr;
        table->nalCapacity = 0;
        table->nalCount = 0;
        return kErrMemFull;
    }
    table->nalCapacity = n;
    return kErrNone;
}

void CompressedDataDispose(CompressedData* table) {
    jvtDisposePTR(table->nalSizes);
    jvtDisposePTR(table->nalPointers);
    table->nalSizes = nullptr;
    table->nalPointers = nullptr;
    table->nalCapacity = 0;
    table->nalCount = 0;
}

}  // namespace h264
