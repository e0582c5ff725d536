// libFuzzer target for the parameter resource conversion of the base effect component: any bytes as an
// effect's 'atms' resource (the dialog's override handle can be any caller's).
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/parameter_resource_fuzz -max_total_time=60 fuzz/corpus/parameter_resource
// (fuzz/corpus/parameter_resource/ holds the seeds, made by fuzz/make_effects_corpus.py.)
//
// Every input must give a status without a crash, leak or out-of-bounds access; a container comes back
// only with status 0.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "effects/base/parameter_resource.h"
#include "host/atoms/atom_container.h"
#include "host/core/status.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VYAtomContainer c = nullptr;
    const VYStatus err = ConvertParameterResource(data, size, &c);
    if ((err == kErrNone) != (c != nullptr)) std::abort();
    if (c != nullptr && VYValidateAtomContainer(c) != kErrNone) std::abort();
    VYDisposeAtomContainer(c);
    return 0;
}
