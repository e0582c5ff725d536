// Modifier tracks: the tracks this track feeds (its modifier targets), and the matrix, clip, volume,
// balance, transfer-mode and sound-localization inputs other tracks send to it.
#include <algorithm>
#include <cstring>

#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/track_display.h"
#include "media/generic/generic_routines.h"

namespace generic {

namespace {

// The type of input `id` in an input map: the four bytes of its type atom, 0 when absent.
OSType InputTypeFromMap(VYAtomContainer map, SInt32 id) {
    if (!map) return 0;
    VYAtom input = VYFindChildByID(map, kParentAtomIsContainer, kTrackModifierInput, id, nullptr);
    if (!input) return 0;
    VYAtom type = VYFindChildByID(map, input, kTrackModifierType, 1, nullptr);
    if (!type) return 0;
    // The type is stored most significant byte first and LoadBE32 puts it in host order, so the
    // result compares directly with the kTrackModifierType constants. Bytes 00 00 00 05 give 5 on
    // either kind of host. A failed copy gives 0, just as an absent input or type atom does.
    uint8_t bytes[4];
    if (VYCopyAtomDataToPtr(map, type, false, 4, bytes, nullptr) != kErrNone) return 0;
    return LoadBE32(bytes);
}

// Adds one item at the end of a handle used as a flat array, creating the handle on first use. The
// items are copied as raw bytes, so T must be trivially copyable. The count goes up only after the
// copy, so a failed growth leaves the count and the items already there as they were.
template <class T>
VYStatus Append(Handle* list, SInt32* count, const T& item) {
    if (!*list) {
        *list = NewHandle(0);
        if (!*list) return MemErrorOr(kErrMemFull);
    }
    // The write position comes from the count, not from the handle's present size. With 8-byte
    // items and a count of 3, the item goes to offset 24 and the handle is sized to 32. The block
    // may move while growing, so it is dereferenced only afterwards.
    const Size at = static_cast<Size>(*count) * static_cast<Size>(sizeof(T));
    SetHandleSize(*list, at + static_cast<Size>(sizeof(T)));
    if (VYStatus err = MemError()) return err;
    std::memcpy(**list + at, &item, sizeof(T));
    ++*count;
    return kErrNone;
}

// Limits the value before the narrowing cast, which could otherwise wrap: 300 becomes 127 and -200
// becomes -128.
SInt16 ClampBalance(SInt32 b) {
    return static_cast<SInt16>(std::clamp<SInt32>(b, -128, 127));
}

void GiveBalance(G* g) {
    ++g->balanceNesting;
    MediaSetSoundBalance(g->target, ClampBalance(EffectiveBalance(g)));
    --g->balanceNesting;
}

// Takes over the settings handle. A target that accepts it owns it from then on, and on an error
// it is disposed here, so callers must not use or dispose the handle after this call.
void GiveLocalization(G* g, Handle settings) {
    if (MediaSetSoundLocalizationData(g->target, settings) != kErrNone) DisposeHandle(settings);
}

}  // namespace

// Rebuilds the list of modifier targets from the track's references, then drops the matrix, clip,
// graphics mode, volume and balance that inputs had supplied. A failure while building the list
// does not skip the later resets or the notice to the target; it is only returned at the end.
VYStatus ReferencesChanged(G* g) {
    if (!g->movie) return kErrNone;
    g->modifierTargetCount = 0;
    if (g->modifierTargets) SetHandleSize(g->modifierTargets, 0);
    const UInt8 hadFeeds = g->feedsVideo;
    g->feedsVideo = 0;
    VYStatus err = kErrNone;
    if (!Has(g, kMediaHandlerCapNoModifierSource) && !g->foreignTarget && g->track) {
        // Reference indexes start at 1, and an error from GetTrackIndReferenced is the ordinary
        // end of the list, so it is not stored in err. A referenced track without media still gets
        // an entry, with a null handler and type 0.
        for (SInt32 i = 1;; ++i) {
            Track other = nullptr;
            SInt32 inputIndex = 0;
            if (GetTrackIndReferenced(g->track, kTrackModifierReference, i, &other, &inputIndex) != kErrNone)
                break;
            Media otherMedia = GetTrackMedia(other);
            VYAtomContainer map = nullptr;
            if (otherMedia && (err = GetMediaInputMap(otherMedia, &map)) != kErrNone) break;
            const OSType type = InputTypeFromMap(map, inputIndex);
            VYDisposeAtomContainer(map);
            if (type == kTrackModifierTypeImage) {
                // One image input is enough to give up the whole list when the handler never feeds
                // video. If two entries had been added before it, the count goes from 2 to 0 and
                // the handle is disposed below, with err still kErrNone.
                if (Has(g, kMediaHandlerCapNeverFeedsVideo)) {
                    g->modifierTargetCount = 0;
                    g->feedsVideo = 0;
                    break;
                }
                g->feedsVideo = 1;
            }
            const GenericModifierTarget item{otherMedia ? GetMediaHandler(otherMedia) : nullptr, inputIndex,
                                             type};
            if ((err = Append(&g->modifierTargets, &g->modifierTargetCount, item)) != kErrNone) break;
        }
    }
    // Done only when the flag differs from its value on entry, so a rebuild with the same outcome
    // does not touch the offscreen.
    if (g->feedsVideo != hadFeeds) UpdateOffscreen(g);
    if (g->modifierTargetCount == 0 && g->modifierTargets) {
        DisposeHandle(g->modifierTargets);
        g->modifierTargets = nullptr;
    }
    if (g->track) VYSetTrackPrecompositeFlags(g->track, g->modifierTargets ? 1 : 0, 1);
    g->lastSentSample = 0;
    if (g->hasModifierMatrix || g->hasModifierClip || g->hasModifierGraphicsMode) {
        // Read before the flag is cleared, because the handler's own mode and colour have to be
        // sent back only if an input had replaced them.
        const bool hadMode = g->hasModifierGraphicsMode;
        g->hasModifierMatrix = 0;
        g->hasModifierClip = 0;
        g->hasModifierGraphicsMode = 0;
        g->forceSourceCopy = 0;
        DisposeRgn(g->modifierClip);
        // Must be null once the region is disposed: a later clip input reuses any modifierClip
        // that is not null.
        g->modifierClip = nullptr;
        ++g->modifierSeed;
        if (hadMode) MediaSetGraphicsMode(g->target, static_cast<SInt32>(g->graphicsMode), &g->opColor);
        ReportCompositingChanged(g);
    }
    // 0x100 is the value held while no volume input applies. It is stored before EffectiveVolume
    // is asked, so the target gets a volume worked out after the reset.
    if (g->modifierVolume != 0x100) {
        g->modifierVolume = 0x100;
        MediaGSetVolume(g->target, EffectiveVolume(g));
    }
    if (g->hasModifierBalance) {
        g->hasModifierBalance = 0;
        GiveBalance(g);
    }
    MediaTrackReferencesChanged(g->target);
    return err;
}

VYStatus ReferencesChangedRoutine(G* g) {
    return ReferencesChanged(g);
}

// Applies one input's data according to its type in the input map. Null data means the input is
// withdrawn and the track's own setting applies again. A data pointer of -1 returns at once, with
// no state changed and no completion call.
VYStatus SetNonPrimarySourceData(G* g, SInt32 inputIndex, SInt32, Handle, void* data, SInt32 size,
                                        const MediaSourceDataCompletion* completion, void*, RefConType) {
    if (data == reinterpret_cast<void*>(-1)) return kErrNone;
    VYStatus status = kErrNone;
    OSType type = 0;
    bool cached = false;
    // This pointer looks straight into the handle's block and is used only in the loop below; the
    // Append that follows may move the block.
    const auto* types = g->inputTypes ? reinterpret_cast<const GenericInputType*>(*g->inputTypes) : nullptr;
    for (SInt32 i = 0; types && i < g->inputTypeCount; ++i) {
        if (types[i].inputID == inputIndex) {
            type = types[i].inputType;
            cached = true;
            break;
        }
    }
    // The first data for an input looks its type up in the map and remembers it, including type 0
    // for an input without one. If remembering fails, the input is still handled with the type
    // just found.
    if (!cached) {
        type = InputTypeFromMap(g->inputMap, inputIndex);
        status = Append(&g->inputTypes, &g->inputTypeCount, GenericInputType{inputIndex, type});
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    // An input shorter than its type's data is refused rather than read past.
    auto tooShort = [&](SInt32 need) { return data && size < need; };
    switch (type) {
        case kTrackModifierTypeMatrix:
            if (tooShort(static_cast<SInt32>(sizeof(MatrixRecord)))) {
                status = kErrParam;
            } else if (data) {
                g->hasModifierMatrix = 1;
                // The seed rises with every matrix received, even an equal one, and once when the
                // matrix is withdrawn, so that callers of GetMediaMatrix can notice a change by
                // comparing seeds.
                ++g->modifierSeed;
                std::memcpy(&g->modifierMatrix, bytes, sizeof(MatrixRecord));
                ReportCompositingChanged(g);
            } else if (g->hasModifierMatrix) {
                g->hasModifierMatrix = 0;
                ++g->modifierSeed;
                ReportCompositingChanged(g);
            }
            break;
        case kTrackModifierTypeClip:
            if (data) {
                // Off until the new region has been accepted, so a failed copy does not leave the
                // flag claiming a clip.
                g->hasModifierClip = 0;
                // The bytes are a region in stored form; copying them through a region checks them.
                Handle stored = NewHandle(std::max<SInt32>(size, 0));
                RgnHandle clip = g->modifierClip ? g->modifierClip : NewRgn();
                if (!stored || !clip) {
                    status = kErrMemFull;
                } else {
                    if (size > 0) std::memcpy(*stored, bytes, static_cast<size_t>(size));
                    CopyRgn(stored, clip);
                    status = PWError();
                }
                DisposeHandle(stored);
                // Only a region created in this call needs a decision here: it is kept on success
                // and disposed on failure. A reused one already belongs to the globals and stays
                // there either way.
                if (clip && clip != g->modifierClip) {
                    if (status == kErrNone) {
                        g->modifierClip = clip;
                    } else {
                        DisposeRgn(clip);
                    }
                }
                if (status == kErrNone) {
                    g->hasModifierClip = 1;
                    ReportCompositingChanged(g);
                }
            } else if (g->hasModifierClip) {
                g->hasModifierClip = 0;
                ReportCompositingChanged(g);
                DisposeRgn(g->modifierClip);
                g->modifierClip = nullptr;
            }
            break;
        case kTrackModifierTypeVolume: {
            if (tooShort(2)) {
                status = kErrParam;
                break;
            }
            SInt16 multiplier = 0x100;
            // The two bytes are taken in host order, and copied because the pointer need not be
            // aligned. Without data the multiplier stays 0x100, and a value equal to the current
            // one is not sent to the target again.
            if (data) std::memcpy(&multiplier, bytes, 2);
            if (multiplier != g->modifierVolume) {
                g->modifierVolume = multiplier;
                MediaGSetVolume(g->target, EffectiveVolume(g));
            }
            break;
        }
        case kTrackModifierTypeBalance: {
            if (tooShort(2)) {
                status = kErrParam;
                break;
            }
            bool send = true;
            if (data) {
                SInt16 b = 0;
                std::memcpy(&b, bytes, 2);
                const bool already = g->hasModifierBalance;
                g->modifierBalance = b;
                if (already && b == 0) {
                    send = false;
                } else {
                    g->hasModifierBalance = 1;
                }
            } else if (g->hasModifierBalance) {
                // Withdrawal reaches the target only if an input balance was in force; the flag is
                // cleared first, so the effective balance is worked out without it.
                g->hasModifierBalance = 0;
            } else {
                send = false;
            }
            if (send) GiveBalance(g);
            break;
        }
        case kTrackModifierTypeGraphicsMode:
            // Four bytes of mode and three 2-byte colour parts make 10. They are copied one by one
            // at offsets 0, 4, 6 and 8, so structure padding plays no part.
            if (tooShort(10)) {
                status = kErrParam;
                break;
            }
            ++g->graphicsModeNesting;
            if (data) {
                UInt32 mode = 0;
                RGBColor color{};
                std::memcpy(&mode, bytes, 4);
                std::memcpy(&color.red, bytes + 4, 2);
                std::memcpy(&color.green, bytes + 6, 2);
                std::memcpy(&color.blue, bytes + 8, 2);
                g->hasModifierGraphicsMode = 1;
                MediaSetGraphicsMode(g->target, static_cast<SInt32>(mode), &color);
            } else {
                g->hasModifierGraphicsMode = 0;
                // The input's mode was passed to the target without being stored here in
                // graphicsMode or opColor, which is why those can be sent back now.
                MediaSetGraphicsMode(g->target, static_cast<SInt32>(g->graphicsMode), &g->opColor);
            }
            --g->graphicsModeNesting;
            break;
        case kTrackModifierTypeSoundLocalization: {
            Handle settings = nullptr;
            if (data) {
                settings = NewHandle(std::max<SInt32>(size, 0));
                if (!settings) {
                    status = kErrMemFull;
                } else if (size > 0) {
                    std::memcpy(*settings, bytes, static_cast<size_t>(size));
                }
            } else if (g->track) {
                // With no input data the track's own settings are fetched instead; if it has none,
                // settings stays null and the target is not called.
                status = GetTrackSoundLocalizationSettings(g->track, &settings);
            }
            if (settings) GiveLocalization(g, settings);
            break;
        }
        default:
            break;
    }
    // Reached for refused data and unknown types as well, with the same status the caller gets.
    // Both done flags go out together because whatever is needed from the data has already been
    // copied.
    if (completion && completion->completionProc)
        completion->completionProc(status, kMediaSourceDataDone | kMediaSourceDataDestDone,
                                   completion->completionRefCon);
    return status;
}

VYStatus TrackInputMapChanged(G* g, VYAtomContainer inputMap) {
    g->inputMap = inputMap;
    // Types remembered from the old map must go: input 3 may have been a matrix there and a volume
    // in the new one. Setting the count to 0 makes the next data for each input look its type up
    // again.
    g->inputTypeCount = 0;
    if (g->inputTypes) SetHandleSize(g->inputTypes, 0);
    MediaSetTrackInputMapReference(g->target, inputMap);
    return kErrNone;
}

VYStatus GetMediaMatrix(G* g, SInt32* seed, MatrixRecord* matrix) {
    // Written before the test, so the caller learns the current seed even when there is no matrix
    // and kErrParam is returned.
    if (seed) *seed = g->modifierSeed;
    if (!g->hasModifierMatrix) return kErrParam;
    if (matrix) *matrix = g->modifierMatrix;
    return kErrNone;
}

VYStatus SetSoundLocalization(G* g, Handle settings) {
    if (!settings) return kErrParam;
    const Size size = GetHandleSize(settings);
    Handle copy = NewHandle(size);
    if (!copy) return MemErrorOr(kErrMemFull);
    if (size > 0) std::memcpy(*copy, *settings, static_cast<size_t>(size));
    GiveLocalization(g, copy);
    return kErrNone;
}

}  // namespace generic
