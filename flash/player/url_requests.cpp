// The player's queue of URL requests, served after each frame.
#include "flash/core/engine_alloc.h"
#include "flash/core/engine_strings.h"
#include "flash/player/splayer.h"
#include "flash/player/url_security.h"
#include "flash/swf/script_player.h"

namespace flash {

// Moves r into a heap copy at the tail of the queue. Both paths leave r empty, so the caller has
// nothing left to free or release, even when the allocation fails.
void SPlayer::AddURLRequest(URLRequest& r) {
    URLRequest* copy = EngineNew<URLRequest>();
    if (!copy) {
        FreeStr(r.url);
        FreeStr(r.window);
        FreeStr(r.postData);
        if (r.target) r.target->HardRelease();
        r = URLRequest{};
        return;
    }
    *copy = r;
    // The new record becomes the tail, and DoURLRequests walks until it meets null.
    copy->next = nullptr;
    r = URLRequest{};
    if (lastURLRequest) {
        lastURLRequest->next = copy;
    } else {
        firstURLRequest = copy;
    }
    lastURLRequest = copy;
}

void SPlayer::DoURLRequests(int discard) {
    URLRequest* r = firstURLRequest;
    // The list is detached before it is served, so a request added while GetURL runs starts a new
    // queue for the next call.
    firstURLRequest = nullptr;
    lastURLRequest = nullptr;
    const ScriptPlayer* level0 = Level0();
    const char* movieUrl = level0 ? level0->url : nullptr;
    while (r) {
        URLRequest* next = r->next;
        if (!discard && r->url && (r->window || r->target) &&
            FlashSecurity::IsSecureRequest(r->url, movieUrl, (r->flags & kVYURLRequestRestricted) ? 1 : 0)) {
            GetURL(r->url, r->window, r->postData, r->target, static_cast<uint16_t>(r->flags & 0xFFFF));
        } else if (r->target) {
            // Reached when requests are discarded or refused: GetURL did not receive the target,
            // so its reference is dropped here.
            r->target->HardRelease();
        }
        FreeStr(r->url);
        FreeStr(r->window);
        FreeStr(r->postData);
        delete r;
        r = next;
    }
}

}  // namespace flash
