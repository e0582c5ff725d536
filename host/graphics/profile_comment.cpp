// The profile comment, written where pictures are recorded.
#include "host/graphics/profile_comment.h"

#include <algorithm>
#include <cstring>

#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/memory/memory.h"

VYStatus NCMUseProfileComment(CMProfileRef profile, uint32_t) {
    if (profile == nullptr) return kErrParam;
    // Comments hold at most 32,767 bytes: a larger profile goes in pieces of the same kind, in order.
    constexpr size_t kPiece = 32000;
    CGrafPtr port = nullptr;
    GetPort(&port);
    QDCommentProcPtr proc = nullptr;
    if (port != nullptr)
        if (CQDProcsPtr procs = GetPortGrafProcs(port)) proc = procs->commentProc;
    int32_t size = 0;
    const uint8_t* bytes = VYCMProfileBytes(profile, &size);
    const size_t total = static_cast<size_t>(size);
    for (size_t at = 0; at < total; at += kPiece) {
        const size_t n = std::min(kPiece, total - at);
        VYRecordComment(kVYCMProfileCommentKind, bytes + at, static_cast<int32_t>(n));
        if (proc != nullptr) {
            Handle h = NewHandle(static_cast<Size>(n));
            if (h == nullptr) return MemErrorOr(kErrMemFull);
            std::memcpy(*h, bytes + at, n);
            proc(kVYCMProfileCommentKind, static_cast<int16_t>(n), h);
            DisposeHandle(h);
        }
    }
    return kErrNone;
}
