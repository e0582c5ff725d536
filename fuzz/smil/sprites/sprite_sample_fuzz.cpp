// Sprite samples and pictures from elsewhere through the sprite authoring library. The first byte picks
// the road: even, the rest is a sample's atom container whose shared images are read, regrouped and have
// their groups set; odd, the rest is a picture whose first compressed image is extracted and which is
// recompressed with a transparent colour and a mask (pictures of at most 256 x 256 pixels: the
// recompression's worlds are the picture's size).
#include <cstring>

#include "bundle/bundle.h"
#include "host/atoms/atom_container.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pictures.h"
#include "host/memory/memory.h"
#include "smil/sprites/sprite_builders.h"

namespace {

void SampleRoad(const uint8_t* data, size_t size) {
    VYAtomContainer sample = nullptr;
    if (VYNewAtomContainerFromBytes(data, size, &sample) != kErrNone) return;
    const VYAtom shared = VYFindChildByID(sample, kParentAtomIsContainer, FourCC("dflt"), 1, nullptr);
    Handle desc = NewHandle(0);
    for (SInt16 i = 0; i < 4 && desc; ++i) {
        const VYAtom images = VYFindChildByID(sample, shared, FourCC("imct"), 1, nullptr);
        (void)GetImageDescription(sample, images, i, desc);
        SInt32 group = 0;
        (void)GetImageGroupID(sample, images, i, &group);
    }
    (void)AssignImageGroupIDsToKeyFrame(sample);
    (void)SetImageGroupID(sample, VYFindChildByID(sample, shared, FourCC("imct"), 1, nullptr), 1, 9);
    if (desc) DisposeHandle(desc);
    VYDisposeAtomContainer(sample);
}

void PictureRoad(const uint8_t* data, size_t size) {
    if (size < kPictureHeaderSize) return;
    Handle h = nullptr;
    if (PtrToHand(data, &h, static_cast<Size>(size)) != kErrNone) return;
    auto picture = reinterpret_cast<PicHandle>(h);
    Handle extracted = nullptr;
    ImageDescriptionHandle desc = nullptr;
    (void)ExtractCompressData(picture, &extracted, &desc);
    if (extracted) DisposeHandle(extracted);
    if (desc) DisposeHandle(desc);
    Rect frame{};
    if (VYGetPictureFrame(picture, &frame) && frame.right - frame.left <= 256 && frame.bottom - frame.top <= 256) {
        const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
        RgnHandle mask = NewRgn();
        if (mask) SetRectRgn(mask, 0, 0, 8, 8);
        Handle out = nullptr;
        ImageDescriptionHandle outDesc = nullptr;
        if (RecompressPictureWithTransparency(picture, &white, mask, &outDesc, &out) == kErrNone) {
            DisposeHandle(out);
            DisposeHandle(outDesc);
        }
        if (mask) DisposeRgn(mask);
    }
    DisposeHandle(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = VistrelInitialize() == kErrNone;
    if (!ready || size < 1) return 0;
    if (data[0] % 2 == 0)
        SampleRoad(data + 1, size - 1);
    else
        PictureRoad(data + 1, size - 1);
    return 0;
}
