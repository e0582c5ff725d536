// libFuzzer target for what is dropped on the parameter dialog's image items: the first byte chooses what
// the rest of the input is (a file of atoms stored into an atom item, a picture dragged onto a picture
// item, an atom container dragged onto an atom item, a picture drawn from memory, a picture watched for
// one compressed image); the items are then drawn, which draws the stored picture from memory. A dialog of
// its own window is built and dismissed for each input.
//
// Build and run (from the repository root):
//     make fuzz
//     build/asan/fuzz/dialog_drop_fuzz -max_total_time=60 fuzz/corpus/dialog_drop
//
// Every input must give a status without a crash, leak or out-of-bounds access.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/image_items.h"
#include "effects/dialog/parameter_dialog.h"
#include "effects/dialog/parameter_values.h"
#include "effects/dialog/previews.h"
#include "effects/framework/effect_kit.h"
#include "host/atoms/atom_container.h"
#include "host/core/endian.h"
#include "host/core/status.h"
#include "host/dialogs/drag.h"
#include "host/dialogs/windows.h"
#include "host/files/file_manager.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "tests/support/temp_dir.h"

namespace {

// Three places have to agree on this type: the range words of item 2, the flavor dragged in mode 2
// and the type handed to StoreAtomsFromFileIntoAtom in mode 0.
constexpr OSType kAtomFileType = FourCC("tatm");

// Writes one parameter item as four sibling atoms under the container's root (type, behaviour,
// data type, range). All four share `id`, so each call needs an ID of its own. Numbers are stored
// big-endian.
void Add(VYAtomContainer c, VYAtomID id, OSType valueType, const char* name, OSType kind, OSType dataType,
         const std::vector<uint8_t>& range) {
    std::vector<uint8_t> t(kVYParamItemTypeBytes, 0);
    StoreBE32(t.data(), valueType);
    StoreBE32(t.data() + 4, 1);
    StoreBE32(t.data() + 8, kVYParamTypeNotInterpolated);
    // The name is a Pascal string: "Picture" puts 7 in byte 12 and its letters in bytes 13 to 19.
    // The copy has no bound of its own, so a name must fit in kVYParamItemTypeBytes - 13 bytes.
    t[12] = static_cast<uint8_t>(std::strlen(name));
    std::memcpy(t.data() + 13, name, t[12]);
    VYInsertChild(c, 0, kVYParamTypeAtom, id, 0, int32_t(t.size()), t.data(), nullptr);
    // Only the first four bytes carry the kind; the other four stay zero.
    uint8_t b[8] = {};
    StoreBE32(b, kind);
    VYInsertChild(c, 0, kVYParamBehaviourAtom, id, 0, 8, b, nullptr);
    uint8_t d[4];
    StoreBE32(d, dataType);
    VYInsertChild(c, 0, kVYParamDataAtom, id, 0, 4, d, nullptr);
    VYInsertChild(c, 0, kVYParamRangeAtom, id, 0, int32_t(range.size()), range.data(), nullptr);
}

// Packs the words big-endian, four bytes each: {1, kAtomFileType, 0} gives 12 bytes starting 00 00
// 00 01.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words) {
        uint8_t b[4];
        StoreBE32(b, w);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

// Plays a whole drag of one flavor onto the centre of a dialog item. A failing NewDrag is reported
// as kErrMemFull whatever its own status was.
VYStatus Drop(VYParameterDialog r, SInt16 item, FlavorType type, const uint8_t* data, size_t size) {
    DragRef drag = nullptr;
    if (NewDrag(&drag) != kErrNone) return kErrMemFull;
    AddDragItemFlavor(drag, 1, type, data, static_cast<Size>(size), 0);
    Rect box{};
    VYGetDialogItem(r->dialog, item, nullptr, &box, nullptr);
    // Midpoint in window coordinates: top 10 and bottom 50 give v = 30.
    Point at{static_cast<SInt16>((box.top + box.bottom) / 2), static_cast<SInt16>((box.left + box.right) / 2)};
    // LocalToGlobal converts from the current port, so the dialog's window has to be made current
    // first.
    SetPortWindowPort(GetDialogWindow(r->dialog));
    LocalToGlobal(&at);
    // TrackDrag is given no event here, so the window and point it should land on are set
    // beforehand. They are cleared afterwards to keep this target from reaching the next input.
    VYSetDragTarget(GetDialogWindow(r->dialog), &at, 1, nullptr);
    const VYStatus status = TrackDrag(drag, nullptr, nullptr);
    DisposeDrag(drag);
    VYClearDragTarget();
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Runs once per process, on the first input, before any dialog is built.
    static const bool ready = [] {
        VistrelInitialize();
        VYSetGestalt(FourCC("drag"), 1);
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    // A byte of 7 gives mode 2. A one-byte input is valid: the payload is then empty.
    const uint8_t mode = data[0] % 5;
    const uint8_t* payload = data + 1;
    const size_t length = size - 1;

    ComponentInstance base = OpenDefaultComponent(kImageDecompressorComponentType, kBaseEffectSubType);
    if (!base) return 0;
    VYAtomContainer description = nullptr, values = nullptr;
    VYNewAtomContainer(&description);
    VYNewAtomContainer(&values);
    Add(description, 1, FourCC("pict"), "Picture", kVYParamKindImage, kVYParamDataImage, Words({0, 0, 0}));
    // Used twice: as the picture item's default and as the 'PICT' child already stored for the
    // atom item.
    const uint8_t colour[4] = {0, 0xFF, 0, 0xFF};
    VYInsertChild(description, 0, kVYParamDefaultAtom, 1, 0, 4, colour, nullptr);
    Add(description, 2, FourCC("atmi"), "Atoms", kVYParamKindImage, kVYParamDataImage, Words({1, kAtomFileType, 0}));
    VYAtom atoms = 0;
    // Inserted empty because it is a parent; `atoms` receives its position, which the next insert
    // needs.
    VYInsertChild(values, 0, FourCC("atmi"), 1, 0, 0, nullptr, &atoms);
    VYInsertChild(values, atoms, FourCC("PICT"), 1, 0, 4, colour, nullptr);
    VYParameterDialog r = nullptr;
    if (ImageCodecCreateStandardParameterDialog(base, description, values, 0, nullptr, 0, &r) == kErrNone && r) {
        // The results serve as dialog item numbers; the drawing below skips those that are not
        // positive.
        const SInt16 picture = static_cast<SInt16>(VYParamBookkept(r->description, FourCC("atom"), 1));
        const SInt16 atomItem = static_cast<SInt16>(VYParamBookkept(r->description, FourCC("atom"), 2));
        switch (mode) {
            case 0: {
                // The name is fixed, so each mode 0 input reuses the same path.
                const std::string path = ProcessTempDir().Join("drop.tatm");
                if (WriteBinaryFile(path, payload, length)) {
                    FSRef ref{};
                    FSSpec spec{};
                    if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) == kErrNone &&
                        FSMakeFSSpecFromRef(&ref, &spec) == kErrNone)
                        StoreAtomsFromFileIntoAtom(&spec, nullptr, r->dialog, r->description, atomItem, kAtomFileType);
                }
                break;
            }
            case 1: Drop(r, picture, FourCC("PICT"), payload, length); break;
            case 2: Drop(r, atomItem, kAtomFileType, payload, length); break;
            case 3: {
                const Rect bounds{0, 0, 24, 32};
                GWorldPtr world = nullptr;
                if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) == kErrNone) {
                    drawPictureFromPtr(payload, static_cast<Size>(length), &bounds, world);
                    DisposeGWorld(world);
                }
                break;
            }
            // Mode 4. PtrToHand makes a copy owned here, released only after the watch on it is
            // disposed.
            default: {
                Handle h = nullptr;
                if (PtrToHand(payload, &h, static_cast<Size>(length)) == kErrNone) {
                    VYPictureWatch watch;
                    VYWatchPicture(reinterpret_cast<PicHandle>(h), &watch);
                    VYDisposePictureWatch(&watch);
                    DisposeHandle(h);
                }
                break;
            }
        }
        // The branches above may leave another port current.
        SetPortWindowPort(GetDialogWindow(r->dialog));
        if (picture > 0) ImageUserItem(r->dialog, picture);
        if (atomItem > 0) ImageUserItem(r->dialog, atomItem);
        // The dialog was created from `base`, `description` and `values`, so it goes before them.
        ImageCodecDismissStandardParameterDialog(base, r);
    }
    VYDisposeAtomContainer(values);
    VYDisposeAtomContainer(description);
    CloseComponent(base);
    return 0;
}
