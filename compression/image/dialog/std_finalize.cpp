// FinalizeSettings: the dialog's frame-rate, key-frame and data-rate fields read, checked and committed to
// the working settings before OK is taken (or the panel goes); a rejected field is selected.
#include "compression/image/dialog/std_dialog_internal.h"
#include "host/bedrock/string_numbers.h"
#include "host/dialogs/dialogs.h"
#include "host/interfaces/imagecodec_glue.h"

namespace stdimage {

using namespace dialog;

namespace {

constexpr Fixed kMostFrameRate = 0x2000000;  // 512 frames a second

// The first character of the text that is not a digit, a space or (with a separator allowed) the first
// '.' or ','; -1 when there is none.
int BadCharacter(ConstStringPtr text, bool separator) {
    // Only one separator is let through. In "12.5.1" the first point sets this flag and the second
    // is reported, at index 4. The index counts from 0 after the length byte, which is how the
    // selection in RejectCharacter counts as well.
    bool seen = false;
    for (int k = 0; k < text[0]; ++k) {
        const uint8_t c = text[1 + k];
        if ((c >= '0' && c <= '9') || c == ' ') continue;
        if (separator && (c == '.' || c == ',') && !seen) {
            seen = true;
            continue;
        }
        return k;
    }
    return -1;
}

// A rejected field: an empty one is given "0", and the whole field is selected.
Boolean Reject(DialogRef d, int16_t item, ConstStringPtr text) {
    // The text is the copy the caller read earlier, so its length still tells whether the field
    // was empty. The "0" is written before the selection is made, so that the selection covers it.
    if (text[0] == 0) {
        const unsigned char zero[] = {1, '0'};
        vySetItemText(d, item, zero);
    }
    // An end of 32000 lies beyond the longest text a Str255 can hold, so the whole field is
    // selected whatever its length.
    SelectDialogItemText(d, item, 0, 32000);
    return false;
}

// Selects just the offending character: for "12a" the range is 2 to 3, so typing replaces the
// letter and keeps the digits.
Boolean RejectCharacter(DialogRef d, int16_t item, int at) {
    SelectDialogItemText(d, item, static_cast<SInt16>(at), static_cast<SInt16>(at + 1));
    return false;
}

}  // namespace

// Fields are committed one at a time as they pass. When a later field is rejected the earlier ones
// have already been stored: a bad key frame rate returns false with the new frame rate in
// curTemporal. Callers must take false as "stay in the dialog", not as "nothing changed".
Boolean FinalizeSettings(StdCGlobals* g) {
    DialogRef d = g->dialog;
    if (const SCCodecEntry* e = SelectedEntry(g)) g->curSpatial.codecType = e->codecType;
    // With the motion items absent there is nothing to read, so values left from an earlier use
    // are cleared here rather than carried along.
    if (!g->showMotion) {
        g->curTemporal = SCTemporalSettings{};
        g->curDataRate.dataRate = 0;
        g->curFrameReordering = 0;
        g->curMultiPass[0] = g->curMultiPass[1] = 0;
    } else {
        // Frame rate.
        if (!(g->dialogFlags & kSCDisableFrameRateItem)) {
            const int16_t item = At(g, kItemFrameRate);
            Str255 text{};
            GetItemText(d, item, text);
            // The character check comes before the conversion so that a typing mistake selects one
            // character; a failure found later selects the whole field.
            if (const int bad = BadCharacter(text, true); bad >= 0) return RejectCharacter(d, item, bad);
            Fixed rate = 0;
            const bool valid = ReadDecimal(text, &rate);
            // The unsigned comparison refuses a negative value together with one above 512, since
            // a negative one turns into a very large number. Exactly 512 passes. Length is limited
            // to 8 characters: "29.97003" is accepted, one more digit is not.
            if (!valid || static_cast<uint32_t>(rate) > static_cast<uint32_t>(kMostFrameRate) || text[0] > 8 ||
                (rate == 0 && !(g->dialogFlags & kSCAllowZeroFrameRate)))
                return Reject(d, item, text);
            g->curTemporal.frameRate = rate;
        }
        // Key frames.
        if (!g->keyFramesAvailable || !g->keyFramesOn) {
            // The zeros are stored after AdjustQuality has run, so they stand whatever it works
            // out. A temporal quality of 0 is how the rest of the component recognises that key
            // frames are off.
            AdjustQuality(g);
            g->curFrameReordering = 0;
            g->curTemporal.temporalQuality = 0;
            g->curTemporal.keyFrameRate = 0;
        } else {
            const int16_t item = At(g, kItemKeyFrameRate);
            Str255 text{};
            GetItemText(d, item, text);
            if (const int bad = BadCharacter(text, false); bad >= 0) return RejectCharacter(d, item, bad);
            int32_t number = 0;
            StringToNum(text, &number);
            // Six characters at most, so 999999 is the highest rate that can be entered; spaces
            // count towards the six.
            if (text[0] > 6 || number < 0 || (number == 0 && !(g->dialogFlags & kSCAllowZeroKeyFrameRate)))
                return Reject(d, item, text);
            g->curTemporal.keyFrameRate = number;
            // A quality of 0 would read as "key frames off" the next time the settings are used,
            // so it is raised to 1 when they are on.
            if (g->curTemporal.temporalQuality == 0) g->curTemporal.temporalQuality = 1;
            AdjustQuality(g);
            g->curFrameReordering = g->frameReorderingAvailable && g->frameReorderingOn ? 1 : 0;
        }
        // Data rate.
        if (!g->dataRateAvailable || !g->dataRateOn) {
            g->curDataRateLimits.count = 0;
            g->curDataRate.dataRate = 0;
        } else {
            const int16_t item = At(g, kItemDataRateText);
            Str255 text{};
            GetItemText(d, item, text);
            if (const int bad = BadCharacter(text, true); bad >= 0) return RejectCharacter(d, item, bad);
            Fixed value = 0;
            if (!ReadDecimal(text, &value) || value < 0) return Reject(d, item, text);
            // The value is fixed point with 16 fraction bits and the setting is in bytes.
            // Kilobytes need times 1024 over 65536, a shift by 6; kilobits also divide by 8, a
            // shift by 9. So 100 kilobytes and 800 kilobits both give 102400.
            g->curDataRate.dataRate = value >> ((g->preferenceFlags & kSCShowDataRateAsKilobits) ? 9 : 6);
            if (g->dataRateLimitsChoice <= 3) {
                g->curDataRateLimits.count = 0;
            } else if (g->dataRateLimitsChoice == 4) {
                // One limit repeats the rate just read, paired with 1.0. A choice above 4 matches
                // neither branch and leaves the limits as they were.
                g->curDataRateLimits.count = 1;
                g->curDataRateLimits.entries[0] = {static_cast<uint32_t>(g->curDataRate.dataRate), 1.0f};
            }
        }
        g->curMultiPass[0] = g->multiPassAvailable && g->multiPassOn ? 1 : 0;
        g->curMultiPass[1] = 0;
    }
    // The compressor's own items.
    if (g->codecItemsBase != 0) {
        // Starting from true means a compressor that leaves the value alone does not hold up OK.
        Boolean valid = true;
        ImageCodecDITLValidateInput(g->codecItemsInstance, &valid);
        if (!valid) return false;
        const auto base = static_cast<int16_t>(g->codecItemsBase);
        // The compressor's items are taken out, its settings are read into the handle of its list
        // entry, and the items go back at the same base, so the dialog looks unchanged if it stays
        // open. PushFinalToChannel later sends the selected entry's handle.
        ImageCodecDITLRemove(g->codecItemsInstance, d, base);
        if (SCCodecEntry* e = CodecListEntry(g->codecList, g->codecItemsEntry); e && e->settings)
            ImageCodecGetSettings(g->codecItemsInstance, e->settings);
        ImageCodecDITLInstall(g->codecItemsInstance, d, base);
    }
    return true;
}

}  // namespace stdimage
