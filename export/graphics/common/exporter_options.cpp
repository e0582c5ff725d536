// The options the JFIF and TIFF exporters share: thumbnail fit and metadata lists.
#include "export/graphics/common/exporter_options.h"

#include "export/graphics/common/format_exporter.h"
#include "host/components/component_kit.h"
#include "host/core/status.h"
#include "host/memory/memory.h"
#include "host/movies/movies.h"

// Sizes thumbnails and carries user-data lists between memory, flat handles and a settings
// container. The flat handle is the common form: a copy is made by flattening the list and
// building a new one from the bytes, and a restore builds a list from bytes held in an atom.
// Appending goes item by item into a list that already exists. Temporary handles are freed on each
// return path, while lists and handles given out belong to the caller.
VYStatus VYExporterFitThumbnail(SInt32 width, SInt32 height, SInt32 boxWidth, SInt32 boxHeight, SInt32* outWidth,
                                SInt32* outHeight) {
    if (outWidth == nullptr || outHeight == nullptr || width <= 0 || height <= 0) return kErrParam;
    if (boxWidth <= 0) boxWidth = boxHeight;
    if (boxHeight <= 0) boxHeight = boxWidth;
    // With both sides 0 or less, the two lines above leave both so, and testing the width is
    // enough; a box of 0 x 120 is already 120 x 120 here.
    if (boxWidth <= 0) boxWidth = boxHeight = kVYExporterThumbnailDefaultSide;
    if (width <= boxWidth && height <= boxHeight) {
        *outWidth = width;
        *outHeight = height;
        return kErrNone;
    }
    const int64_t w = width, h = height, bw = boxWidth, bh = boxHeight;
    // Compares the scales by cross-multiplying: 4000 x 3000 in 160 x 160 gives 640000 against
    // 480000, so the width is tighter and the height becomes 480000 / 4000 = 120.
    if (bh * w < bw * h) {
        *outWidth = static_cast<SInt32>(bh * w / h);
        *outHeight = boxHeight;
    } else {
        *outWidth = boxWidth;
        *outHeight = static_cast<SInt32>(bw * h / w);
    }
    return kErrNone;
}

VYStatus VYExporterFlattenUserData(UserData list, Handle* flat) {
    *flat = nullptr;
    OwnedHandle h(NewHandle(0));
    if (!h) return MemErrorOr(kErrMemFull);
    if (VYStatus err = PutUserDataIntoHandle(list, h.get())) return err;
    *flat = h.release();
    return kErrNone;
}

VYStatus VYExporterCopyUserData(UserData from, UserData* copy) {
    *copy = nullptr;
    if (from == nullptr) return kErrNone;
    OwnedHandle flat;
    if (VYStatus err = VYExporterFlattenUserData(from, flat.out())) return err;
    return NewUserDataFromHandle(flat.get(), copy);
}

VYStatus VYExporterAppendUserData(UserData from, UserData to) {
    if (to == nullptr) return kErrParam;
    if (from == nullptr) return kErrNone;
    OwnedHandle item(NewHandle(0));
    if (!item) return MemErrorOr(kErrMemFull);
    // Type 0 both starts the walk and ends it.
    for (OSType type = GetNextUserDataType(from, 0); type != 0; type = GetNextUserDataType(from, type)) {
        const SInt32 count = CountUserDataType(from, type);
        for (SInt32 i = 1; i <= count; ++i) {
            if (VYStatus err = GetUserData(from, item.get(), type, i)) return err;
            // A failure here leaves the items added so far in the target list.
            if (VYStatus err = AddUserData(to, item.get(), type)) return err;
        }
    }
    return kErrNone;
}

bool VYExporterRestoreUserData(VYAtomContainer settings, UserData* list) {
    const VYAtom video = VYFindChildByID(settings, kParentAtomIsContainer, kVYSettingsVideoAtom, 1, nullptr);
    if (video == 0) return false;
    const VYAtom meta = VYFindChildByID(settings, video, kVYSettingsMetaDataAtom, 1, nullptr);
    if (meta == 0) return false;
    OwnedHandle flat(NewHandle(0));
    if (!flat || VYCopyAtomDataToHandle(settings, meta, flat.get()) != kErrNone) return false;
    UserData fresh = nullptr;
    if (NewUserDataFromHandle(flat.get(), &fresh) != kErrNone || fresh == nullptr) return false;
    // The old list goes only once its replacement exists, so each earlier return leaves it usable.
    if (*list != nullptr) DisposeUserData(*list);
    *list = fresh;
    return true;
}
