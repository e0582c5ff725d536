// The session's save dialog (selector 2).
#include "export/session/session_internal.h"
#include "host/core/status.h"

namespace exse {

VYStatus VYMES_DoUserDialog(VYMESInstance* g) {
    if (!g) return kErrParam;
    return kErrUnimplemented;
}

}  // namespace exse
