/*
 * Keeps registrations of audio processing callbacks, either one in a single slot or one per track
 * in a linked list. Replacing a registration first runs the old one's clean-up callback and frees
 * its layout copies, then stores the new one; a registration without a process callback only
 * removes. Both forms use the same entry type, so the enumeration at the end can walk either.
 * Entries own their layout copies but not the user data, which is merely passed back to the
 * callbacks. There is no locking, so callers must serialise access.
 */
#include "export/utils/audio_inserts.h"

#include <cstdlib>
#include <cstring>

#include "host/core/fourcc.h"

// Allocated with calloc, so a new entry starts with null pointers and can go through Release
// before it was ever filled. In a slot, `next` and `track` stay null.
struct AudioInsertEntry {
    AudioInsertEntry* next;
    Track track;
    void* userData;
    UInt32 inputLayoutSize;
    AudioChannelLayout* inputLayout;
    UInt32 outputLayoutSize;
    AudioChannelLayout* outputLayout;
    VYAudioContextInsertProcessProc process;
    VYAudioContextInsertInitializeProc initialize;
    VYAudioContextInsertCleanupProc cleanup;
};

namespace {

// A copy of `size` bytes of the layout, or null for size 0 (ok false when memory runs out).
AudioChannelLayout* CopyLayout(const AudioChannelLayout* layout, UInt32 size, bool* ok) {
    if (!size || !layout) return nullptr;
    void* p = std::malloc(size);
    if (!p) {
        *ok = false;
        return nullptr;
    }
    std::memcpy(p, layout, size);
    return static_cast<AudioChannelLayout*>(p);
}

// Calls the clean-up once and drops everything the entry holds but its place in the list.
void Release(AudioInsertEntry* e) {
    // Comes first, while the user data is still set; the callback is cleared below, so a second
    // Release of the same entry does not call it again.
    if (e->cleanup) e->cleanup(e->userData);
    std::free(e->inputLayout);
    std::free(e->outputLayout);
    e->inputLayout = e->outputLayout = nullptr;
    e->inputLayoutSize = e->outputLayoutSize = 0;
    e->userData = nullptr;
    e->process = nullptr;
    e->initialize = nullptr;
    e->cleanup = nullptr;
}

// Copies both layouts before it touches the entry, so a failure leaves the entry as it was. It
// does not free what the entry held: callers pass a new or released one.
bool Take(AudioInsertEntry* e, const VYAudioContextInsertRegistryInfo& info) {
    bool ok = true;
    // The reserved fields carry the byte sizes of the two layouts.
    const UInt32 inSize = static_cast<UInt32>(info.reserved1), outSize = static_cast<UInt32>(info.reserved2);
    AudioChannelLayout* in = CopyLayout(info.inputLayout, inSize, &ok);
    AudioChannelLayout* out = CopyLayout(info.outputLayout, outSize, &ok);
    if (!ok) {
        std::free(in);
        std::free(out);
        return false;
    }
    e->userData = info.refCon;
    // A size given without a layout is stored as 0, so size and pointer always agree.
    e->inputLayoutSize = in ? inSize : 0;
    e->inputLayout = in;
    e->outputLayoutSize = out ? outSize : 0;
    e->outputLayout = out;
    e->process = info.process;
    e->initialize = info.initialize;
    e->cleanup = info.cleanup;
    return true;
}

// Leaves the layouts and their sizes at their defaults; getAudioInsertRegistration is the call
// that passes them on. A null entry gives an empty registration.
void Give(const AudioInsertEntry* e, VYAudioContextInsertRegistryInfo* info) {
    *info = VYAudioContextInsertRegistryInfo{};
    if (!e) return;
    info->refCon = e->userData;
    info->process = e->process;
    info->initialize = e->initialize;
    info->cleanup = e->cleanup;
}

bool TakesAudioInserts(Track track) {
    // Stays 0 when the track has no media, which then counts as not being sound.
    OSType type = 0;
    if (Media m = GetTrackMedia(track)) GetMediaHandlerDescription(m, &type, nullptr, nullptr);
    return type == FourCC("soun");
}

// Returns the link that points to the entry, not the entry, so a caller can unlink it without
// knowing its predecessor, even at the head.
AudioInsertEntry** Find(AudioInsertEntry** head, Track track) {
    for (AudioInsertEntry** p = head; *p; p = &(*p)->next)
        if ((*p)->track == track) return p;
    return nullptr;
}

}  // namespace

VYStatus setNewAudioContextInsert(AudioInsertEntry** slot, const VYAudioContextInsertRegistryInfo* info) {
    if (!slot) return kErrParam;
    // The old registration is gone before the new one is looked at, so after kErrMemFull the slot
    // is empty.
    if (AudioInsertEntry* old = *slot) {
        Release(old);
        std::free(old);
        *slot = nullptr;
    }
    if (!info || !info->process) return kErrNone;
    auto* e = static_cast<AudioInsertEntry*>(std::calloc(1, sizeof(AudioInsertEntry)));
    if (!e) return kErrMemFull;
    if (!Take(e, *info)) {
        std::free(e);
        return kErrMemFull;
    }
    *slot = e;
    return kErrNone;
}

VYStatus getAudioContextInsert(AudioInsertEntry* const* slot, VYAudioContextInsertRegistryInfo* info) {
    if (!slot || !info) return kErrParam;
    Give(*slot, info);
    return kErrNone;
}

VYStatus setNewAudioTrackInsert(AudioInsertEntry** listHead, const AudioTrackInsertInfo* info) {
    if (!listHead) return kErrParam;
    if (!info || !info->track || GetTrackID(info->track) == 0) return kErrInvalidTrack;
    AudioInsertEntry** at = Find(listHead, info->track);
    if (!at) {
        // Removing an insert that was never set is a success.
        if (!info->info.process) return kErrNone;
        // New entries go to the end, so enumeration follows the order of registration.
        at = listHead;
        while (*at) at = &(*at)->next;
        auto* e = static_cast<AudioInsertEntry*>(std::calloc(1, sizeof(AudioInsertEntry)));
        if (!e) return kErrMemFull;
        e->track = info->track;
        *at = e;
    }
    AudioInsertEntry* e = *at;
    // Runs for a new entry too, where it finds only nulls. For an existing one the old clean-up is
    // called before the new registration is checked or stored.
    Release(e);
    if (!info->info.process) {
        *at = e->next;
        std::free(e);
        return kErrNone;
    }
    if (!TakesAudioInserts(info->track)) return kErrPropertyNotSupported;
    return Take(e, info->info) ? kErrNone : kErrMemFull;
}

VYStatus getAudioTrackInsert(AudioInsertEntry* const* listHead, AudioTrackInsertInfo* info) {
    if (!listHead || !info) return kErrParam;
    if (!info->track || GetTrackID(info->track) == 0) return kErrInvalidTrack;
    // The cast only lets the shared Find be used; nothing is changed through the result.
    AudioInsertEntry* const* at = Find(const_cast<AudioInsertEntry**>(listHead), info->track);
    if (!at) return kErrInvalidTrack;
    Give(*at, &info->info);
    return kErrNone;
}

void clearAudioTrackInserts(AudioInsertEntry** listHead) {
    if (!listHead) return;
    // Each round removes the head, either by setting an empty registration for its track or
    // directly, so the loop ends with an empty list.
    while (AudioInsertEntry* first = *listHead) {
        AudioTrackInsertInfo none{};
        none.track = first->track;
        // This call can fail only before it releases the entry, so the direct path below does not
        // repeat a clean-up.
        if (setNewAudioTrackInsert(listHead, &none) != kErrNone) {
            // A track whose ID went away: drop its entry directly.
            Release(first);
            *listHead = first->next;
            std::free(first);
        }
    }
}

// Index 0 is the first entry; a slot holds at most that one. The layouts handed out are the
// entry's own, not copies, and are valid only until the registration is replaced or removed.
bool getAudioInsertRegistration(AudioInsertEntry* const* slotOrHead, UInt32 index, AudioTrackInsertInfo* out) {
    if (!slotOrHead || !out) return false;
    const AudioInsertEntry* e = *slotOrHead;
    for (; e && index; --index) e = e->next;
    if (!e) return false;
    *out = {};
    out->track = e->track;
    out->info.refCon = e->userData;
    out->info.reserved1 = e->inputLayoutSize;
    out->info.inputLayout = e->inputLayout;
    out->info.reserved2 = e->outputLayoutSize;
    out->info.outputLayout = e->outputLayout;
    out->info.process = e->process;
    out->info.initialize = e->initialize;
    // Withheld so that a holder of this copy cannot run the clean-up, which belongs to the entry
    // and is called once on release.
    out->info.cleanup = nullptr;
    return true;
}
