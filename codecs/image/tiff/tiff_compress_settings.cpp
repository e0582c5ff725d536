// The TIFF compressor's settings: the settings atom container ('tife', 'tifc', 'iccp', 'meta', 'exif',
// 'titi' with 'tith', 'jpti' with 'jpth' under the root 'sean'), their text, and the settings dialog.
#include <cstring>

#include "codecs/common/codec_settings.h"
#include "codecs/image/tiff/tiff_compress_routines.h"
#include "codecs/image/tiff/tiff_format.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/dialogs.h"
#include "host/files/resources.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

namespace {

// A container whose root atom has another type is refused with kErrParam by extractTIFFSettings
// before any atom is looked up.
constexpr OSType kSettingsRoot = FourCC("sean");
// RequestSettings answers its dialog at most this many rounds; a responder that never ends it cancels.
constexpr int kMostRounds = 10000;

// Looks only at direct children of the root, and only at ID 1, the ID TIFF_CGetSettings writes its
// atoms with. Callers take a zero result as "setting not present".
VYAtom Find(Handle settings, OSType type) {
    return VYFindChildByID(settings, kParentAtomIsContainer, type, 1, nullptr);
}

// The atom's data in a new handle, or none for empty data.
VYStatus CopyData(Handle settings, VYAtom atom, Handle* out) {
    *out = nullptr;
    int32_t size = 0;
    Ptr data = nullptr;
    if (VYStatus err = VYGetAtomDataPtr(settings, atom, &size, &data)) return err;
    // Empty data is a success with a null handle. Callers use this to clear a setting: an empty
    // 'iccp' atom leaves the instance without a profile.
    if (size <= 0) return kErrNone;
    Handle copy = NewHandle(size);
    if (!copy) return MemErrorOr(kErrMemFull);
    // The copy is still owned here, so it is disposed of on failure; *out is set only once the
    // data is complete, and the caller then owns the handle.
    if (VYStatus err = VYCopyAtomDataToHandle(settings, atom, copy)) {
        DisposeHandle(copy);
        return err;
    }
    *out = copy;
    return kErrNone;
}

// Appends the length-prefixed string to the text with the substitute (length-prefixed, or none) in place
// of its first "^0" from the second character on, then a carriage return.
VYStatus substituteAndAppend(const unsigned char* string, const unsigned char* substitute, Handle text) {
    // Large enough without a check: a string holds at most 255 characters and so does the
    // substitute, which replaces two, so with the return the most is 253 + 255 + 1 = 509 bytes.
    unsigned char out[256 + 256];
    size_t n = 0;
    const size_t length = string[0];
    // With no substitute the replacement counts as done already, so a "^0" in the string is copied
    // as it stands.
    bool replaced = !substitute;
    for (size_t i = 0; i < length;) {
        // string[0] is the length, so character i lies at string[1 + i]. For "Use ^0" the length
        // is 6 and the match comes at i = 4, where i + 1 < 6 keeps the look at the '0' inside the
        // string.
        if (!replaced && i >= 1 && i + 1 < length && string[1 + i] == '^' && string[2 + i] == '0') {
            std::memcpy(out + n, substitute + 1, substitute[0]);
            n += substitute[0];
            i += 2;
            replaced = true;
            continue;
        }
        out[n++] = string[1 + i++];
    }
    out[n++] = 13;
    return PtrAndHand(out, text, static_cast<Size>(n));
}

// The window's reference constant carries the caller's own filter, stored there by
// TIFF_CRequestSettings before the first ModalDialog. The standard filter goes first, so the
// caller's filter sees just the events that one did not handle; without a caller's filter these go
// back to ModalDialog as unhandled.
Boolean compressTIFFFilterProc(DialogRef dialog, EventRecord* event, SInt16* itemHit) {
    const auto callers = reinterpret_cast<ModalFilterProcPtr>(GetWRefCon(GetDialogWindow(dialog)));
    if (VYStdDialogFilterProc(dialog, event, itemHit, 0)) return true;
    return callers ? callers(dialog, event, itemHit) : false;
}

// Item 3 is the little-endian checkbox and item 5 the compression pop-up, whose values count from
// 1: 2 is PackBits, and 1 is shown for any other compression. An item that yields no control is
// skipped.
void SetControls(DialogRef dialog, uint32_t littleEndian, uint32_t compression) {
    VYControlHandle control = nullptr;
    if (GetDialogItemAsControl(dialog, 3, &control) == kErrNone)
        SetControlValue(control, static_cast<SInt16>(littleEndian ? 1 : 0));
    if (GetDialogItemAsControl(dialog, 5, &control) == kErrNone)
        SetControlValue(control, static_cast<SInt16>(compression == kTIFFCompressionPackBits ? 2 : 1));
}

}  // namespace

VYStatus extractTIFFSettings(Handle settings, uint32_t* littleEndian, uint32_t* compression, Handle* profile,
                          UserData* metadata, uint32_t* metadataSize, uint32_t* exifEnabled,
                          Handle* thumbnail, TIFFThumbnailInfo* thumbnailInfo, Handle* jpegThumbnail,
                          uint32_t* jpegThumbnailKind) {
    // No settings is not an error: the arguments keep the values the caller put in them, as they
    // also do for each atom that is absent.
    if (!settings || GetHandleSize(settings) == 0) return kErrNone;
    // Bytes 16 to 19 are the root atom's type: a handle of fewer than 20 bytes cannot name it.
    if (GetHandleSize(settings) < 20 ||
        LoadBE32(reinterpret_cast<const uint8_t*>(*settings) + 16) != kSettingsRoot)
        return kErrParam;
    // Validation comes before the first Find, so the lookups below work on a container whose
    // structure has been checked.
    if (VYStatus err = VYValidateAtomContainer(settings)) return err;
    if (littleEndian) {
        uint8_t v = 0;
        const VYAtom atom = Find(settings, FourCC("tife"));
        // An unreadable atom or a value above 1 is passed over and the caller's byte order stays.
        // The compression below is treated the same way, while errors in the later atoms end the
        // call.
        if (atom && VYCopyAtomDataToPtr(settings, atom, false, 1, &v, nullptr) == kErrNone && v <= 1)
            *littleEndian = v;
    }
    if (compression) {
        uint8_t v[4];
        const VYAtom atom = Find(settings, FourCC("tifc"));
        if (atom && VYCopyAtomDataToPtr(settings, atom, false, 4, v, nullptr) == kErrNone) {
            const uint32_t c = LoadBE32(v);
            if (c == kTIFFCompressionNone || c == kTIFFCompressionPackBits) *compression = c;
        }
    }
    if (profile) {
        if (const VYAtom atom = Find(settings, FourCC("iccp"))) {
            Handle copy = nullptr;
            // The new profile is copied before the old one is disposed of, so a failed copy leaves
            // the caller's profile intact.
            if (VYStatus err = CopyData(settings, atom, &copy)) return err;
            if (*profile) DisposeHandle(*profile);
            *profile = copy;
        }
    }
    if (metadata) {
        if (const VYAtom atom = Find(settings, FourCC("meta"))) {
            int32_t size = 0;
            Ptr data = nullptr;
            if (VYStatus err = VYGetAtomDataPtr(settings, atom, &size, &data)) return err;
            if (metadataSize) *metadataSize = static_cast<uint32_t>(size);
            Handle temp = NewHandle(size);
            if (!temp) return MemErrorOr(kErrMemFull);
            VYStatus err = size > 0 ? VYCopyAtomDataToHandle(settings, atom, temp) : kErrNone;
            UserData list = nullptr;
            if (err == kErrNone) err = NewUserDataFromHandle(temp, &list);
            // The user data list has been built from the handle by now, or has failed, so the
            // temporary goes in both cases before the error is looked at.
            DisposeHandle(temp);
            if (err) return err;
            if (*metadata) DisposeUserData(*metadata);
            *metadata = list;
        }
    }
    if (exifEnabled) {
        if (const VYAtom atom = Find(settings, FourCC("exif"))) {
            uint8_t v = 0;
            if (VYStatus err = VYCopyAtomDataToPtr(settings, atom, false, 1, &v, nullptr)) return err;
            *exifEnabled = v;
        }
    }
    if (thumbnail && thumbnailInfo) {
        const VYAtom info = Find(settings, FourCC("titi"));
        const VYAtom pixels = Find(settings, FourCC("tith"));
        // A description without pixels, or pixels without a description, is ignored and the
        // present thumbnail stays.
        if (info && pixels) {
            uint8_t v[20];
            if (VYStatus err = VYCopyAtomDataToPtr(settings, info, false, 20, v, nullptr)) return err;
            // The 20 bytes are five big-endian longs in the order of the structure's fields.
            TIFFThumbnailInfo t{LoadBE32(v), LoadBE32(v + 4), LoadBE32(v + 8), LoadBE32(v + 12),
                                LoadBE32(v + 16)};
            if (t.version != 1 || t.depth != 24) return kErrParam;
            // The size is needed for the bounds test: a thumbnail 160 wide and 120 high needs row
            // bytes of at least 480, and with 480 at least 57600 bytes of pixels. The products are
            // taken in 64 bits because a large width or height would wrap in 32 and pass.
            int32_t size = 0;
            Ptr data = nullptr;
            if (VYStatus err = VYGetAtomDataPtr(settings, pixels, &size, &data)) return err;
            // The thumbnail's strip must lie in its bytes: rows of at least width x 3 bytes, height of them.
            if (uint64_t{t.rowBytes} < uint64_t{t.width} * 3 ||
                static_cast<uint64_t>(size) < uint64_t{t.height} * t.rowBytes)
                return kErrParam;
            Handle copy = nullptr;
            if (VYStatus err = CopyData(settings, pixels, &copy)) return err;
            *thumbnailInfo = t;
            if (*thumbnail) DisposeHandle(*thumbnail);
            *thumbnail = copy;
        }
    }
    if (jpegThumbnail && jpegThumbnailKind) {
        const VYAtom kind = Find(settings, FourCC("jpti"));
        const VYAtom bytes = Find(settings, FourCC("jpth"));
        if (kind && bytes) {
            uint8_t v[4];
            if (VYStatus err = VYCopyAtomDataToPtr(settings, kind, false, 4, v, nullptr)) return err;
            // 1 is the one kind accepted; another value fails the call before the bytes are
            // copied.
            if (LoadBE32(v) != 1) return kErrParam;
            Handle copy = nullptr;
            if (VYStatus err = CopyData(settings, bytes, &copy)) return err;
            *jpegThumbnailKind = 1;
            if (*jpegThumbnail) DisposeHandle(*jpegThumbnail);
            *jpegThumbnail = copy;
        }
    }
    return kErrNone;
}

// Writes the byte order, the compression and, if there is one, the profile; metadata, Exif switch
// and thumbnails are not written. Each step runs only while err is clear, and HandOverSettings
// receives the container together with the final status.
VYStatus TIFF_CGetSettings(TIFFCompressorGlobals* g, Handle settings) {
    if (!settings) return kErrParam;
    VYAtomContainer container = nullptr;
    VYStatus err = VYNewAtomContainer(&container);
    if (err == kErrNone) {
        const uint8_t little = g->bigEndian == 0 ? 1 : 0;
        err = VYInsertChild(container, kParentAtomIsContainer, FourCC("tife"), 1, 0, 1, &little, nullptr);
    }
    if (err == kErrNone) {
        uint8_t v[4];
        // Stored big-endian, as extractTIFFSettings reads it: 32773 becomes the bytes 00 00 80 05.
        StoreBE32(v, g->compressionSetting);
        err = VYInsertChild(container, kParentAtomIsContainer, FourCC("tifc"), 1, 0, 4, v, nullptr);
    }
    if (err == kErrNone && g->colorProfile)
        err = InsertHandleSetting(container, FourCC("iccp"), g->colorProfile);
    return HandOverSettings(container, settings, err);
}

// Scalars start from the instance's present values, so a setting the container lacks is written
// back unchanged. The metadata and thumbnail handles start as null, so extraction never disposes
// of the instance's own.
VYStatus TIFF_CSetSettings(TIFFCompressorGlobals* g, Handle settings) {
    if (!settings || GetHandleSize(settings) == 0) return kErrNone;
    uint32_t littleEndian = g->bigEndian == 0 ? 1 : 0;
    uint32_t compression = g->compressionSetting;
    uint32_t exif = g->exifEnabled;
    UserData metadata = nullptr;
    uint32_t metadataSize = g->metadataSize;
    Handle thumbnail = nullptr, jpegThumbnail = nullptr;
    TIFFThumbnailInfo info = g->thumbnailInfo;
    uint32_t jpegKind = g->jpegThumbnailKind;
    const VYStatus err = extractTIFFSettings(settings, &littleEndian, &compression, &g->colorProfile, &metadata,
                                          &metadataSize, &exif, &thumbnail, &info, &jpegThumbnail, &jpegKind);
    if (err != kErrNone) {
        // Until they are stored in the instance these copies belong to this routine, and
        // extraction may have filled some before it failed.
        if (metadata) DisposeUserData(metadata);
        if (thumbnail) DisposeHandle(thumbnail);
        if (jpegThumbnail) DisposeHandle(jpegThumbnail);
        return err;
    }
    // Whether each was read: its atom present (a thumbnail's with its pixels).
    const bool hasThumbnail = Find(settings, FourCC("titi")) && Find(settings, FourCC("tith"));
    const bool hasJpeg = Find(settings, FourCC("jpti")) && Find(settings, FourCC("jpth"));
    g->bigEndian = littleEndian ? 0 : 1;
    g->compressionSetting = compression;
    g->exifEnabled = exif;
    // A list exists only if the 'meta' atom was read, so null here means the instance keeps its
    // metadata and size.
    if (metadata) {
        if (g->metadata) DisposeUserData(g->metadata);
        g->metadata = metadata;
        g->metadataSize = metadataSize;
    }
    // The atoms decide, not the handle: present but empty pixels give a null handle, which must
    // still replace the old thumbnail.
    if (hasThumbnail) {
        if (g->thumbnail) DisposeHandle(g->thumbnail);
        g->thumbnail = thumbnail;
        g->thumbnailInfo = info;
    }
    if (hasJpeg) {
        if (g->jpegThumbnail) DisposeHandle(g->jpegThumbnail);
        g->jpegThumbnail = jpegThumbnail;
        g->jpegThumbnailKind = jpegKind;
    }
    return kErrNone;
}

// Builds two lines, each ended by a carriage return: string 1 or 2 for big- or little-endian, then
// string 3 with its "^0" replaced by string 4 (no compression) or 5. On success the caller owns
// the handle; on failure it is disposed of and *text is null.
VYStatus TIFF_CGetSettingsAsText(TIFFCompressorGlobals* g, Handle* text) {
    if (!text) return kErrParam;
    Handle h = NewHandle(0);
    if (!h) return MemErrorOr(kErrMemFull);
    *text = h;
    Str255 line{}, name{};
    VYStatus err = GetComponentIndString(g->self, line, kTIFFSettingsID, g->bigEndian ? 1 : 2);
    if (err == kErrNone) err = substituteAndAppend(line, nullptr, h);
    if (err == kErrNone) err = GetComponentIndString(g->self, line, kTIFFSettingsID, 3);
    if (err == kErrNone)
        err = GetComponentIndString(g->self, name, kTIFFSettingsID,
                                    g->compressionSetting == kTIFFCompressionNone ? 4 : 5);
    if (err == kErrNone) err = substituteAndAppend(line, name, h);
    if (err) {
        DisposeHandle(h);
        *text = nullptr;
    }
    return err;
}

// Runs the dialog on local copies, so cancelling changes neither the instance nor the settings
// handle. OK and Cancel both return kErrNone.
VYStatus TIFF_CRequestSettings(TIFFCompressorGlobals* g, Handle settings, Rect*,
                                      ModalFilterProcPtr filterProc) {
    // The current resource file is remembered because the component's file is opened for the
    // dialog and menu; restore puts it back on both ways out.
    const SInt16 saved = CurResFile();
    uint32_t littleEndian = g->bigEndian == 0 ? 1 : 0;
    uint32_t compression = g->compressionSetting;
    (void)extractTIFFSettings(settings, &littleEndian, &compression, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr);
    const SInt16 file = OpenComponentResFile(g->self);
    auto restore = [&] {
        if (file != kResFileNotOpened) CloseComponentResFile(file);
        UseResFile(saved);
    };
    DialogRef dialog = VYGetNewDialog(kTIFFSettingsID, nullptr, reinterpret_cast<WindowRef>(-1), 7);
    if (!dialog) {
        restore();
        return kErrMemFull;
    }
    VYMenuHandle menu = GetMenu(kTIFFCompressionMenuID);
    VYControlHandle popUp = nullptr;
    // Position -1 puts the menu in the menu list without showing it in the menu bar, which is
    // where a pop-up's menu belongs.
    if (menu) InsertMenu(menu, -1);
    if (GetDialogItemAsControl(dialog, 5, &popUp) == kErrNone) {
        SetControlPopupMenuHandle(popUp, menu);
        SetControlPopupMenuID(popUp, kTIFFCompressionMenuID);
    }
    SetWRefCon(GetDialogWindow(dialog), reinterpret_cast<RefConType>(filterProc));
    ShowWindow(GetDialogWindow(dialog));
    SInt16 item = 0;
    for (int round = 0;; ++round) {
        // Set anew each round, so the checkbox follows the local value after a click.
        SetControls(dialog, littleEndian, compression);
        ModalDialog(compressTIFFFilterProc, &item);
        // On the last permitted round anything but OK is turned into Cancel, so the loop ends even
        // if the dialog never reports item 1 or 2.
        if (round + 1 >= kMostRounds && item != 1) item = 2;
        if (item == 1 || item == 2) break;
        if (item == 3) littleEndian = littleEndian ? 0 : 1;
        if (item == 5 && popUp)
            compression = GetControlValue(popUp) == 2 ? kTIFFCompressionPackBits : kTIFFCompressionNone;
    }
    if (item == 1) {
        g->bigEndian = littleEndian ? 0 : 1;
        g->compressionSetting = compression;
        // The instance is updated first because TIFF_CGetSettings writes the container from its
        // fields.
        if (settings) (void)TIFF_CGetSettings(g, settings);
    }
    // The control lets go of the menu before the menu is disposed of, so closing the dialog does
    // not meet a dead menu handle.
    if (popUp) {
        SetControlPopupMenuHandle(popUp, nullptr);
        SetControlPopupMenuID(popUp, 0);
    }
    if (menu) {
        DeleteMenu(kTIFFCompressionMenuID);
        DisposeMenu(menu);
    }
    VYCloseDialog(dialog);
    restore();
    return kErrNone;
}
