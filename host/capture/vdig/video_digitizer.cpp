/*
 * Offers video devices as 'vdig' components and answers the component calls from the device behind
 * each one. Registration ties a component to a device in two maps under one lock; opening an
 * instance looks the device up there and keeps a shared reference in its own globals, which the
 * dispatch table then hands to the handlers. Frames read from the device go one of two ways: drawn
 * into a pixel map, or handed out as bytes that stay held until the client gives the buffer back.
 * The asynchronous calls merely record a request, and the matching done call, polled by the
 * client, reads the frame and does the work. Settings and a log of the calls gather in a state
 * record that other code can reach through the instance.
 */
#include "host/capture/vdig/video_digitizer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "host/atoms/atom_container.h"
#include "host/audio/audio_device.h"
#include "host/bedrock/bkbase.h"
#include "host/bedrock/bkstring.h"
#include "host/components/component_kit.h"
#include "host/components/dispatch.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/videodigitizer_glue.h"
#include "host/graphics/graphics.h"
#include "host/graphics/pixel_formats.h"
#include "host/icm/codec_lookup.h"
#include "host/icm/compress_image.h"
#include "host/icm/decompression_sequence.h"
#include "host/icm/image_description.h"
#include "host/memory/memory.h"

namespace {

constexpr OSType kDigitizerType = FourCC("vdig");
// The layout PutEntry fills: codec at 0, type at 4, the name twice as counted text in 64-byte
// fields at 8 and 72, format flags at 136 and compression flags at 140. The last four bytes stay
// zero.
constexpr size_t kCompressionEntrySize = 148;
constexpr int32_t kOutputCompress = 0x8000000;
// Bits of the profile's output flags that VD_PreflightDestination weighs: free shrinking, free
// stretching, and the two fixed reductions to a half and to a quarter of each side.
constexpr uint32_t kOutputShrink = 0x100, kOutputStretch = 0x80, kOutputQuarter = 0x2000, kOutputSixteenth = 0x4000;

// Guards the two maps below. A std::mutex cannot be taken twice by one thread, so nothing run
// while it is held may come back into VD_Open, Register, Unregister or the lookups at the end of
// the file.
std::mutex gLock;
// From component to device, for VD_Open. A static inside a function is built on first use, so
// registration does not depend on the order in which other files' statics are set up.
std::map<Component, std::shared_ptr<VYVideoDevice>>& Devices() {
    static std::map<Component, std::shared_ptr<VYVideoDevice>> devices;
    return devices;
}
// From a device's uid to its component; Register refuses a uid that is already here. An entry is
// added together with its partner in Devices(), but Unregister takes this one out first.
std::map<std::string, Component>& ByUID() {
    static std::map<std::string, Component> byUID;
    return byUID;
}

// What one open instance owns, made in VD_Open and deleted in VD_Close. The device is shared with
// the maps and with other instances; the regions, the auxiliary record and the compressed buffers
// belong to this instance alone.
struct DigitizerGlobals {
    std::shared_ptr<VYVideoDevice> device;
    // Settings and logs that VYVideoDigitizerStateOf exposes by pointer, so the pointer is good
    // only until this instance closes. Its function members can answer or refuse some calls in
    // place of the code here.
    VYVideoDigitizerState state;
    // The auxiliary buffer (profile's size), made on first use, and its pixel map record.
    std::vector<uint8_t> aux;
    // Its baseAddr points into aux, so aux must not be resized or reassigned while this record
    // exists. Disposing of the handle frees the record, and the pixels go with the vector.
    PixMapHandle auxPixMap = nullptr;
    // Asynchronous grabs: the buffers of VDSetupBuffers and the grabs started, oldest first.
    std::vector<VdigBufferRec> buffers;
    // A copy of the list's matrix, or identity when the list has none, so the client's matrix need
    // not outlive VD_SetupBuffers.
    MatrixRecord buffersMatrix{};
    RgnHandle buffersMask = nullptr;  // a copy of the list's mask, in the buffers' coordinates
    // Holds indices into buffers. Whatever replaces or clears buffers must clear this queue too,
    // because VD_Done indexes with these values without checking them again.
    std::deque<int16_t> pendingGrabs;
    // Requests made by VD_CompressOneFrameAsync and not yet answered. They carry no data of their
    // own, so a count is enough: each delivered frame, or failed read, in VD_CompressDone uses up
    // one.
    int32_t pendingCompressions = 0;
    // Compressed frames handed out, until they are given back.
    std::vector<VYVideoFrame> held;
    // Frames this digitizer compressed itself (through the installed compressor of the type it was
    // set to), each handed out until given back, and the quality asked.
    std::vector<std::unique_ptr<std::vector<uint8_t>>> coded;
    // Holds until VD_SetCompression replaces it; CompressFrame passes it both when asking for the
    // largest size and when compressing.
    CodecQ spatialQuality = 0x200;
    // The play-through mask (a copy), in the destination's coordinates: frames played through show
    // only inside it.
    RgnHandle playThruMask = nullptr;
    // Each input's phase-locked loop filter type as last set (-1: the input has none).
    std::vector<int16_t> pllFilterTypes;
};

// Declared ahead because FrameRect uses it before its definition.
const VYVideoMode* CurrentMode(const DigitizerGlobals* g);

// Starts the device's stream on the first grab.
VYStatus EnsureStreaming(DigitizerGlobals* g) {
    // The question goes to the device, so a stream that is already running is left as it is. Grabs
    // and compressions call this first, and once started the stream runs on until VD_Close stops
    // it.
    if (g->device->Streaming()) return kErrNone;
    return g->device->StartStream(VYVideoStreamOptions{});
}

// Draws a delivered frame into dest of dst: rows copied when the formats and sizes agree, else
// through CopyBits for drawn formats, else decompressed by the codec of the frame's format.
VYStatus DrawFrame(const VYVideoFrame& f, PixMapHandle dst, const Rect& dest) {
    if (dst == nullptr || *dst == nullptr) return kErrParam;
    const int32_t w = f.mode.width, h = f.mode.height;
    // The later narrowing of w and h to int16_t for the rectangles and the image description rests
    // on this limit.
    if (w <= 0 || h <= 0 || w > kGWorldMaxSide || h > kGWorldMaxSide) return kErrParam;
    const OSType format = f.mode.format;
    PixMap& d = **dst;
    const int16_t bits = VYGetPixelSize(format);
    Rect inside{};
    // Rows can be copied directly only if nothing has to be converted, scaled or clipped: same
    // pixel format, same size, and dest wholly within the pixel map's bounds, which holds when the
    // intersection equals dest itself. Any other case falls through to the drawing paths below.
    if (f.rowBytes > 0 && d.pixelFormat == format && bits > 0 && dest.right - dest.left == w &&
        dest.bottom - dest.top == h && SectRect(&dest, &d.bounds, &inside) && EqualRect(&inside, &dest)) {
        // Bytes of picture in one row, rounded up: 640 pixels of 16 bits are 1280 bytes. The
        // frame's and the destination's rows may both be longer because of padding, which is why
        // each side steps by its own row bytes and only this length is copied.
        const size_t rowLength = (size_t(w) * bits + 7) / 8;
        const int32_t dstRowBytes = VYGetPixMapPtrRowBytes(&d);
        // The row length must fit in both kinds of row, and the frame must really hold h rows,
        // since its row bytes and size come from the device. Without this the copy could run past
        // either buffer.
        if (rowLength > size_t(f.rowBytes) || size_t(f.rowBytes) * h > f.size || rowLength > size_t(dstRowBytes))
            return kErrParam;
        // Byte offset of dest's left edge within a destination row, counted from the bounds' left
        // edge and not from zero: bounds starting at 100 and dest at 110 with 16-bit pixels give
        // 20 bytes.
        const size_t left = size_t(dest.left - d.bounds.left) * bits / 8;
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(d.baseAddr + size_t(dest.top - d.bounds.top + y) * dstRowBytes + left,
                        f.data + size_t(y) * f.rowBytes, rowLength);
        return kErrNone;
    }
    const Rect source{0, 0, static_cast<int16_t>(h), static_cast<int16_t>(w)};
    // Both formats need a depth known to the drawing layer. Compressed frames, and pixel formats
    // it does not know, go on to the codec path instead.
    if (f.rowBytes > 0 && PixelFormatDepth(format) != 0 && PixelFormatDepth(d.pixelFormat) != 0) {
        GWorldPtr world = nullptr;
        if (VYStatus err = VYNewGWorldFromPtr(&world, format, &source, nullptr, nullptr, 0,
                                              reinterpret_cast<Ptr>(const_cast<uint8_t*>(f.data)), f.rowBytes))
            return err;
        CopyBits(GetGWorldPixMap(world), dst, &source, &dest, kSrcCopyMode, nullptr);
        // CopyBits returns no status, so its outcome is fetched here at once, ahead of
        // DisposeGWorld, which could replace it.
        const VYStatus err = PWError();
        DisposeGWorld(world);
        return err;
    }
    // Describes the frame as a single image so that the codec found by its format can decode it.
    // Resolution is 16.16 fixed point, 72 << 16 being 72 dpi, and the data size is capped at the
    // largest int32_t.
    ImageDescriptionFields fields{};
    fields.idSize = static_cast<int32_t>(kImageDescriptionFixedSize);
    fields.cType = format;
    fields.width = static_cast<int16_t>(w);
    fields.height = static_cast<int16_t>(h);
    fields.hRes = fields.vRes = 72 << 16;
    fields.dataSize = static_cast<int32_t>(std::min<size_t>(f.size, 0x7FFFFFFF));
    fields.frameCount = 1;
    fields.depth = 24;
    fields.clutID = -1;
    ImageDescriptionHandle desc = nullptr;
    if (VYStatus err = NewImageDescription(fields, &desc)) return err;
    const VYStatus err = DecompressImage(reinterpret_cast<Ptr>(const_cast<uint8_t*>(f.data)), desc, dst, &source,
                                         &dest, kSrcCopyMode, nullptr);
    // The description is needed only for this one call, so it goes whether or not decoding worked.
    DisposeHandle(reinterpret_cast<Handle>(desc));
    return err;
}

// Turns a pixel map's pixels round, left to right and or top to bottom, in place (formats of whole-byte
// pixels this layer draws; others are left as they are).
void Mirror(PixMapHandle pm, bool horizontal, bool vertical) {
    PixMap& p = **pm;
    const int bytes = PixelFormatDepth(p.pixelFormat) / 8;
    // Swapping works on whole bytes, so a format of unknown depth or of a depth such as 1 or 4
    // bits is left untouched.
    if (bytes <= 0 || PixelFormatDepth(p.pixelFormat) % 8 != 0) return;
    const int32_t rowBytes = VYGetPixMapPtrRowBytes(&p);
    const int w = p.bounds.right - p.bounds.left, h = p.bounds.bottom - p.bounds.top;
    auto* base = reinterpret_cast<uint8_t*>(p.baseAddr);
    if (horizontal)
        for (int y = 0; y < h; ++y) {
            uint8_t* row = base + size_t(y) * rowBytes;
            // Each pixel of the left half changes places with its partner counted from the right:
            // with w = 5, pixels 0 and 4 swap, then 1 and 3, and pixel 2 stays. Going past the
            // middle would undo the swaps.
            for (int x = 0; x < w / 2; ++x)
                std::swap_ranges(row + size_t(x) * bytes, row + size_t(x + 1) * bytes, row + size_t(w - 1 - x) * bytes);
        }
    // Whole rows change places from the outside in, and the middle row of an odd height stays.
    // Just the w pixels of a row are swapped, so padding at its end is not touched.
    if (vertical)
        for (int y = 0; y < h / 2; ++y)
            std::swap_ranges(base + size_t(y) * rowBytes, base + size_t(y) * rowBytes + size_t(w) * bytes,
                             base + size_t(h - 1 - y) * rowBytes);
}

// The next frame drawn into dest of dst, noted for buffer; kErrNotAvailableYet when none is ready.
VYStatus GrabInto(DigitizerGlobals* g, PixMapHandle dst, const Rect& dest, int16_t buffer) {
    // Starts the stream if need be, reads one frame, draws it and gives it back. A status from
    // ReadFrame, kErrNotAvailableYet among them, goes straight to the caller, and VD_Done relies
    // on that to tell waiting from finished.
    if (VYStatus err = EnsureStreaming(g)) return err;
    VYVideoFrame f;
    if (VYStatus err = g->device->ReadFrame(&f)) return err;
    const VYStatus err = DrawFrame(f, dst, dest);
    // Given back before the drawing status is looked at, so a frame that failed to draw does not
    // stay out of the device. After this line only the index kept in f is used, not its data.
    g->device->ReleaseFrame(f);
    // Only drawn frames are logged. The buffer number says who asked: -1 for VD_GrabOneFrame, an
    // index for an asynchronous grab, and -2 in the entries VD_CompressDone adds.
    if (err == kErrNone) g->state.grabs.push_back({buffer, f.index});
    return err;
}

// The next frame into dest of dst as a matrix placed it: a matrix that mirrors (a negative scale) turns
// the picture round within dest; a mask (may be null) limits what is drawn. Masked or mirrored, the frame
// is drawn beside (and turned round there), then only the mask's part of it into the destination.
VYStatus GrabPlaced(DigitizerGlobals* g, PixMapHandle dst, const Rect& dest, const MatrixRecord* m, RgnHandle mask,
                    int16_t buffer) {
    // A negative horizontal or vertical scale on the matrix's diagonal means mirroring. The size
    // and place were already worked out by the caller in dest, so only the two signs matter here.
    const bool mirrorH = m && m->matrix[0][0] < 0, mirrorV = m && m->matrix[1][1] < 0;
    if (mask == nullptr && !mirrorH && !mirrorV) return GrabInto(g, dst, dest, buffer);
    if (dst == nullptr || *dst == nullptr) return kErrParam;
    GWorldPtr beside = nullptr;
    // The side world takes dest as its bounds, so it shares the destination's coordinates. That
    // lets the same rectangle serve as source and target of CopyBits, and lets the mask apply
    // without being moved.
    if (VYStatus err = VYNewGWorld(&beside, (**dst).pixelFormat, &dest, nullptr, nullptr, 0)) return err;
    VYStatus err = GrabInto(g, GetGWorldPixMap(beside), dest, buffer);
    if (err == kErrNone) {
        // Turned round before the masked copy: the mask is in the destination's coordinates and
        // must cut the picture as it will finally appear.
        Mirror(GetGWorldPixMap(beside), mirrorH, mirrorV);
        CopyBits(GetGWorldPixMap(beside), dst, &dest, &dest, kSrcCopyMode, mask);
        err = PWError();
    }
    DisposeGWorld(beside);
    return err;
}

// The rectangle a frame of the current mode lands on, by a matrix, at a top-left.
Rect FrameRect(const DigitizerGlobals* g, const MatrixRecord* m, Point at) {
    // Without a current mode the rectangle starts out empty.
    const VYVideoMode* mode = CurrentMode(g);
    Rect r{0, 0, static_cast<int16_t>(mode ? std::min(mode->height, 32767) : 0),
           static_cast<int16_t>(mode ? std::min(mode->width, 32767) : 0)};
    if (m) TransformRect(m, &r, nullptr);
    // The matrix decides the size, but its translation is dropped: the result is shifted so that
    // its top-left is the given point. A 640 x 480 mode halved by a matrix that also moves it by
    // 100, placed at h 10 and v 20, covers 10 to 330 across and 20 to 260 down.
    OffsetRect(&r, static_cast<int16_t>(at.h - r.left), static_cast<int16_t>(at.v - r.top));
    return r;
}

// Handlers call this before they check their arguments, so refused calls appear in the log as
// well.
void Note(DigitizerGlobals* g, int16_t selector) { g->state.calls.push_back(selector); }

// Writes a counted string: a length byte, then the characters, with no terminating zero. Longer
// text is cut by bytes. The caller's buffer needs most + 1 bytes, and most must not exceed 255,
// the largest count a byte holds.
void PutCounted(const std::string& text, StringPtr out, size_t most) {
    const size_t n = std::min(text.size(), most);
    out[0] = static_cast<uint8_t>(n);
    std::memcpy(out + 1, text.data(), n);
}

// Null when the device's current index lies outside its list, so callers must check. The pointer
// leads into the device's own list of modes and is meant for use within the call, not for keeping.
const VYVideoMode* CurrentMode(const DigitizerGlobals* g) {
    const auto& modes = g->device->Info().modes;
    const int m = g->device->CurrentMode();
    if (m < 0 || m >= static_cast<int>(modes.size())) return nullptr;
    return &modes[m];
}

int32_t InputCurrentFlags(const DigitizerGlobals* g) {
    const auto& inputs = g->device->Info().inputs;
    const int i = g->device->CurrentInput();
    if (i < 0 || i >= static_cast<int>(inputs.size())) return 0;
    // Live is reported first and separately from the standard. In what follows a chosen standard
    // wins over the input's list; NTSC has no bit of its own and shows as neither PAL nor SECAM.
    // With nothing chosen, an input listing both NTSC and PAL gets neither bit, while one listing
    // PAL alone gets PAL.
    int32_t flags = inputs[i].live ? kVYDigiCurrentLive : 0;
    // The standard chosen, else the one an input of a single standard has.
    const uint32_t standard = g->device->CurrentStandard();
    if (standard == kVYVideoStandardSECAM) flags |= kVYDigiInputSECAM;
    else if (standard == kVYVideoStandardPAL) flags |= kVYDigiInputPAL;
    else if (standard != 0) return flags;
    else if (inputs[i].standards & kVYVideoStandardSECAM) flags |= kVYDigiInputSECAM;
    else if (!(inputs[i].standards & kVYVideoStandardNTSC) && (inputs[i].standards & kVYVideoStandardPAL))
        flags |= kVYDigiInputPAL;
    return flags;
}

VYStatus VD_Open(DigitizerGlobals*, ComponentInstance self) {
    std::shared_ptr<VYVideoDevice> device;
    {
        // The lock covers the lookup only. The shared_ptr taken out under it keeps the device
        // alive even if Unregister runs right afterwards.
        std::lock_guard hold(gLock);
        auto it = Devices().find(GetComponentOfInstance(self));
        if (it != Devices().end()) device = it->second;
    }
    // A component that stays listed after its device has gone ends up here, and the open fails.
    if (!device) return kErrNoComponent;
    auto* g = new (std::nothrow) DigitizerGlobals;
    if (g == nullptr) return kErrMemFull;
    g->device = std::move(device);
    // One entry per input, in input order, so the current input's number indexes it directly. A
    // profile value other than 0 or 1 becomes -1, which PLLFilterOf treats as no filter.
    for (const VYVideoInput& in : g->device->Info().inputs)
        g->pllFilterTypes.push_back(in.pllFilterType == 0 || in.pllFilterType == 1 ? in.pllFilterType : int16_t(-1));
    SetComponentInstanceStorage(self, g);
    return kErrNone;
}

// Accepts a null g, since an open that failed never set the storage. It undoes what the handlers
// built up: the handle and regions first, then the device's frames and stream, then the globals,
// whose vectors free the auxiliary pixels and compressed buffers.
VYStatus VD_Close(DigitizerGlobals* g, ComponentInstance) {
    if (g && g->auxPixMap) DisposeHandle(reinterpret_cast<Handle>(g->auxPixMap));
    if (g && g->playThruMask) DisposeRgn(g->playThruMask);
    if (g && g->buffersMask) DisposeRgn(g->buffersMask);
    if (g) {
        // Frames the client never gave back are returned before the stream is stopped, while the
        // device is still in g.
        for (const VYVideoFrame& f : g->held) g->device->ReleaseFrame(f);
        g->device->StopStream();
    }
    delete g;
    return kErrNone;
}

VYStatus VD_Version(DigitizerGlobals* g) {
    // Works without globals too. The major number is at least 1 and sits in the high half, with 1
    // in the low half: a major of 3 gives 0x00030001. Register builds the component's version the
    // same way, so the two must be changed together.
    const int16_t major = g ? std::max<int16_t>(g->device->Info().profile.majorVersion, 1) : 1;
    return static_cast<VYStatus>(static_cast<uint32_t>(major) << 16 | 1);
}

VYStatus VD_GetActiveSrcRect(DigitizerGlobals* g, int16_t inputStd, Rect* rect) {
    Note(g, kVDGetActiveSrcRectSelect);
    // The standard is checked for range but does not alter the answer: the rectangle is the
    // current mode's full size, with each side held to what an int16_t can carry.
    if (rect == nullptr || inputStd < 0 || inputStd > 2) return kErrParam;
    const VYVideoMode* mode = CurrentMode(g);
    if (mode == nullptr) return kErrNotAvailableYet;
    *rect = Rect{0, 0, static_cast<int16_t>(std::min(mode->height, 32767)),
                 static_cast<int16_t>(std::min(mode->width, 32767))};
    return kErrNone;
}

VYStatus VD_SetDigitizerRect(DigitizerGlobals* g, Rect* rect) {
    Note(g, kVDSetDigitizerRectSelect);
    if (rect == nullptr) return kErrParam;
    g->state.digitizerRect = *rect;
    return kErrNone;
}

VYStatus VD_GetDigitizerRect(DigitizerGlobals* g, Rect* rect) {
    Note(g, kVDGetDigitizerRectSelect);
    if (rect == nullptr) return kErrParam;
    *rect = g->state.digitizerRect;
    return kErrNone;
}

// The destination is held to the profile's minimum and maximum destination sizes (a maximum of 0 is
// none): a rectangle outside them keeps its top-left and takes the nearest size within them
// (kErrDigitizerDestinationShrunk or ...Grown by its area). Within them, a scale the profile cannot make
// itself (shrinking without 0x100, stretching without 0x80, other than the quarter or sixteenth sizes
// of 0x2000 and 0x4000) is made by copying the frames: kErrDigitizerDestinationNeedsScaling, the
// rectangle as it was.
VYStatus VD_PreflightDestination(DigitizerGlobals* g, Rect* src, PixMapHandle dst, Rect* dest, MatrixRecord* m) {
    Note(g, kVDPreflightDestinationSelect);
    if (src == nullptr) return kErrParam;
    // A function set in the state takes over the whole decision, and none of the rules below apply
    // then.
    if (g->state.preflight) return g->state.preflight(*src, dst, dest, m);
    // A matrix destination is played as given.
    if (dest == nullptr) return m ? kErrNone : kErrParam;
    const VYVideoProfile& p = g->device->Info().profile;
    const int32_t sw = int32_t(src->right) - src->left, sh = int32_t(src->bottom) - src->top;
    const int32_t oldW = int32_t(dest->right) - dest->left, oldH = int32_t(dest->bottom) - dest->top;
    if (sw <= 0 || sh <= 0 || oldW <= 0 || oldH <= 0) return kErrParam;
    // The minimum is applied before the maximum, so the maximum wins if a profile gives limits
    // that contradict each other.
    int32_t w = std::max<int32_t>(oldW, p.minDestWidth), h = std::max<int32_t>(oldH, p.minDestHeight);
    if (p.maxDestWidth > 0) w = std::min<int32_t>(w, p.maxDestWidth);
    if (p.maxDestHeight > 0) h = std::min<int32_t>(h, p.maxDestHeight);
    // Worked example: a destination of 800 x 600 under a maximum of 640 x 480 keeps its top-left
    // and becomes 640 x 480.
    if (w != oldW || h != oldH) {
        dest->right = static_cast<int16_t>(std::clamp<int32_t>(dest->left + w, -32768, 32767));
        dest->bottom = static_cast<int16_t>(std::clamp<int32_t>(dest->top + h, -32768, 32767));
        // When one side grew and the other shrank, the area decides, and an equal area counts as
        // grown. In the example above 307200 is less than 480000, so it was shrunk. The product is
        // taken in 64 bits because the sides may be large.
        return int64_t(w) * h < int64_t(oldW) * oldH ? kErrDigitizerDestinationShrunk : kErrDigitizerDestinationGrown;
    }
    const uint32_t flags = p.outputFlags;
    // Both can be true at once, for instance when a destination is wider but lower than the
    // source.
    const bool smaller = w < sw || h < sh, larger = w > sw || h > sh;
    bool made = true;
    if (larger && !(flags & kOutputStretch)) made = false;
    // Lacking free shrinking, just the exact reductions count: from 640 x 480, 320 x 240 with the
    // 0x2000 bit or 160 x 120 with 0x4000. This assignment replaces the result of the stretch
    // test, which is why it asks for !larger again; otherwise a refused stretch could be turned
    // back into true.
    if (smaller && !(flags & kOutputShrink))
        made = !larger && (((flags & kOutputQuarter) && w * 2 == sw && h * 2 == sh) ||
                           ((flags & kOutputSixteenth) && w * 4 == sw && h * 4 == sh));
    return made ? kErrNone : kErrDigitizerDestinationNeedsScaling;
}

VYStatus VD_SetPlayThruDestination(DigitizerGlobals* g, PixMapHandle dst, Rect* dest, MatrixRecord* m, RgnHandle mask) {
    Note(g, kVDSetPlayThruDestinationSelect);
    if (dst == nullptr || (dest == nullptr && m == nullptr)) return kErrParam;
    if (g->state.playThru) {
        // The state's function is asked before anything is stored, so a refusal leaves the former
        // destination in force.
        if (VYStatus err = g->state.playThru(dst, dest, m)) return err;
    }
    VYVideoDigitizerState& s = g->state;
    // The pixel map is kept as a handle, not copied, so it must stay valid until another
    // destination is set or the instance closes. The rectangle and the matrix are copied.
    s.playThruPixMap = dst;
    // When both are given, VD_GrabOneFrame places by the rectangle and does not consult the
    // matrix.
    s.playThruHasRect = dest != nullptr;
    s.playThruRect = dest ? *dest : Rect{};
    s.playThruHasMatrix = m != nullptr;
    if (m) s.playThruMatrix = *m;
    else SetIdentityMatrix(&s.playThruMatrix);
    s.playThruMasked = mask != nullptr;
    // The previous copy goes before a new one is made, and a null mask simply removes it. Copying
    // lets the client dispose of its own region after this call.
    if (g->playThruMask) DisposeRgn(g->playThruMask);
    g->playThruMask = nullptr;
    if (mask != nullptr && (g->playThruMask = NewRgn()) != nullptr) CopyRgn(mask, g->playThruMask);
    return kErrNone;
}

// The auxiliary buffer: the profile's bytes as rows of the shaped width in the shaped format.
VYStatus VD_GetMaxAuxBuffer(DigitizerGlobals* g, PixMapHandle* pm, Rect* r) {
    Note(g, kVDGetMaxAuxBufferSelect);
    const VYVideoProfile& p = g->device->Info().profile;
    if (p.auxBufferSize <= 0) return kErrNotAvailableYet;
    // Built once and then kept: later calls return the same record, so a width or format changed
    // in the state afterwards has no effect on this instance.
    if (g->auxPixMap == nullptr) {
        const VYVideoMode* mode = CurrentMode(g);
        // The width comes from the first source that has one: the width asked in the state, the
        // profile's widest destination, then the current mode.
        int32_t width = g->state.auxWidth > 0 ? g->state.auxWidth : p.maxDestWidth > 0 ? p.maxDestWidth : mode ? mode->width : 0;
        const int16_t bits = PixelFormatDepth(g->state.auxPixelFormat);
        if (width <= 0 || width > kGWorldMaxSide || bits == 0) return kErrParam;
        // Rows are padded to a multiple of four bytes. A width of 641 at 16 bits is 10256 bits,
        // which rounds up to 321 groups of 32 bits, or 1284 bytes.
        const int64_t rowBytes = (int64_t(width) * bits + 31) / 32 * 4;
        // The height follows from the buffer's size: 614400 bytes at 1280 a row make 480 rows.
        // Bytes left over that do not fill a row are not used.
        const int64_t rows = std::min<int64_t>(p.auxBufferSize / rowBytes, kGWorldMaxSide);
        if (rows <= 0) return kErrNotAvailableYet;
        g->aux.assign(static_cast<size_t>(rowBytes * rows), 0);
        auto h = reinterpret_cast<PixMapHandle>(NewHandleClear(sizeof(PixMap)));
        if (h == nullptr) return kErrMemFull;
        PixMap& x = **h;
        x.baseAddr = reinterpret_cast<Ptr>(g->aux.data());
        x.rowBytes = static_cast<int32_t>(rowBytes);
        x.bounds = Rect{0, 0, static_cast<int16_t>(rows), static_cast<int16_t>(width)};
        x.hRes = x.vRes = 72 << 16;
        // Depths above 8 bits are described as direct colour with three components, 5 bits each at
        // 16 and 8 bits each at 32; depths up to 8 are indexed with a single component.
        x.pixelType = bits > 8 && bits < 33 ? 16 : 0;
        x.pixelSize = bits;
        x.cmpCount = bits > 8 ? 3 : 1;
        x.cmpSize = bits == 32 ? 8 : bits == 16 ? 5 : bits;
        x.pixelFormat = g->state.auxPixelFormat;
        // Stored only once the record is complete, so a failure above leaves it null and the next
        // call tries again.
        g->auxPixMap = h;
    }
    // The client gets the instance's own handle, which VD_Close disposes of. It must not dispose
    // of it itself or use it after closing.
    if (pm) *pm = g->auxPixMap;
    if (r) *r = (*g->auxPixMap)->bounds;
    return kErrNone;
}

VYStatus VD_GetDMADepths(DigitizerGlobals* g, int32_t* depths, int32_t* preferred) {
    Note(g, kVDGetDMADepthsSelect);
    const VYVideoDigitizerState& s = g->state;
    if (s.dmaDepthsError) return s.dmaDepthsError;
    // A negative dmaDepths in the state means none was set; the answer is then the low six bits of
    // the profile's output flags.
    if (depths) *depths = s.dmaDepths >= 0 ? s.dmaDepths : static_cast<int32_t>(g->device->Info().profile.outputFlags & 0x3F);
    if (preferred) *preferred = s.preferredDMADepth;
    return kErrNone;
}

VYStatus VD_UseThisCLUT(DigitizerGlobals* g, CTabHandle table) {
    Note(g, kVDUseThisCLUTSelect);
    g->state.clut = table;
    return kErrNone;
}

VYStatus VD_ReleaseCompressBuffer(DigitizerGlobals* g, Ptr buffer) {
    Note(g, kVDReleaseCompressBufferSelect);
    g->state.releasedBuffers.push_back(buffer);
    // Buffers are recognised by address alone. Those compressed here are searched first, and
    // erasing the entry frees the memory. An address found in neither list is noted in the state
    // and answered with kErrNone.
    for (auto it = g->coded.begin(); it != g->coded.end(); ++it)
        if (reinterpret_cast<Ptr>((*it)->data()) == buffer) {
            g->coded.erase(it);
            return kErrNone;
        }
    // Bytes the device itself delivered go back to the device before the entry that describes them
    // is erased.
    for (auto it = g->held.begin(); it != g->held.end(); ++it)
        if (reinterpret_cast<Ptr>(const_cast<uint8_t*>(it->data)) == buffer) {
            g->device->ReleaseFrame(*it);
            g->held.erase(it);
            return kErrNone;
        }
    return kErrNone;
}

VYStatus VD_GrabOneFrame(DigitizerGlobals* g) {
    Note(g, kVDGrabOneFrameSelect);
    const VYVideoDigitizerState& s = g->state;
    if (s.playThruPixMap == nullptr) return kErrNotAvailableYet;
    // A matrix places the frame where it maps the source, its translation included.
    Rect dest = s.playThruRect;
    // A rectangle fixes the place, and the frame is scaled into it. Without one, the full frame is
    // sent through the play-through matrix, and the matrix is passed on so that GrabPlaced can see
    // a negative scale.
    if (!s.playThruHasRect) {
        const VYVideoMode* mode = CurrentMode(g);
        dest = Rect{0, 0, static_cast<int16_t>(mode ? std::min(mode->height, 32767) : 0),
                    static_cast<int16_t>(mode ? std::min(mode->width, 32767) : 0)};
        TransformRect(&s.playThruMatrix, &dest, nullptr);
    }
    return GrabPlaced(g, s.playThruPixMap, dest, s.playThruHasRect ? nullptr : &s.playThruMatrix, g->playThruMask, -1);
}

VYStatus VD_SetupBuffers(DigitizerGlobals* g, VdigBufferRecListHandle list) {
    Note(g, kVDSetupBuffersSelect);
    if (list == nullptr || *list == nullptr) return kErrParam;
    const int16_t count = (**list).count;
    const long size = GetHandleSize(reinterpret_cast<Handle>(list));
    const long head = static_cast<long>(offsetof(VdigBufferRecList, list));
    // The count is the client's word, so it is held against the handle's real size: the records
    // must fit in what remains after the header. Dividing the size instead of multiplying the
    // count keeps the test free of overflow.
    if (count <= 0 || count > 64 || size < head || count > (size - head) / static_cast<long>(sizeof(VdigBufferRec)))
        return kErrParam;
    // The records are copied, so the list may go after this call. The pixel maps they name are
    // still the client's and must stay valid until the grabs are done or the buffers are released.
    g->buffers.assign((**list).list, (**list).list + count);
    if ((**list).matrix) g->buffersMatrix = *(**list).matrix;
    else SetIdentityMatrix(&g->buffersMatrix);
    if (g->buffersMask) DisposeRgn(g->buffersMask);
    g->buffersMask = nullptr;
    if ((**list).mask != nullptr && (g->buffersMask = NewRgn()) != nullptr) CopyRgn((**list).mask, g->buffersMask);
    // Grabs waiting on the former list are dropped, because their indices would now point at other
    // buffers.
    g->pendingGrabs.clear();
    g->state.setupBufferCount = count;
    return kErrNone;
}

VYStatus VD_GrabOneFrameAsync(DigitizerGlobals* g, int16_t buffer) {
    Note(g, kVDGrabOneFrameAsyncSelect);
    if (buffer < 0 || buffer >= static_cast<int>(g->buffers.size())) return kErrParam;
    // The stream is started before the grab is queued, so a failure leaves nothing pending. No
    // frame is read here; that happens in VD_Done, and a client that never polls gets no picture.
    // The same buffer may be queued more than once.
    if (VYStatus err = EnsureStreaming(g)) return err;
    g->pendingGrabs.push_back(buffer);
    return kErrNone;
}

// Grabs end in the order they were started, each with the next frame the device delivers.
VYStatus VD_Done(DigitizerGlobals* g, int16_t buffer) {
    Note(g, kVDDoneSelect);
    // Answers 1 for done and 0 for still waiting. A buffer with no grab pending counts as done,
    // whether it has finished or was never started.
    if (std::find(g->pendingGrabs.begin(), g->pendingGrabs.end(), buffer) == g->pendingGrabs.end()) return 1;
    // Frames must go to the grabs in their starting order, so the ones ahead of the buffer asked
    // about are served first. With 0, 1 and 2 waiting and 1 asked for, one frame goes into 0, the
    // next into 1, and 2 stays queued.
    while (!g->pendingGrabs.empty()) {
        const int16_t next = g->pendingGrabs.front();
        const VdigBufferRec& b = g->buffers[next];
        const VYStatus err =
            GrabPlaced(g, b.dest, FrameRect(g, &g->buffersMatrix, b.location), &g->buffersMatrix, g->buffersMask, next);
        // Without a frame the grab stays at the front, and the next poll carries on from there.
        // Grabs already finished in this loop remain finished.
        if (err == kErrNotAvailableYet) return 0;
        // Any other status ends this grab, an error included, so one that cannot be drawn does not
        // block those behind it.
        g->pendingGrabs.pop_front();
        if (next == buffer) return 1;
    }
    return 1;
}

VYStatus VD_ReleaseAsyncBuffers(DigitizerGlobals* g) {
    Note(g, kVDReleaseAsyncBuffersSelect);
    // Buffers and pending grabs are cleared together to keep the queue's indices valid. The stream
    // is left running, so a later grab need not start it again.
    g->buffers.clear();
    if (g->buffersMask) DisposeRgn(g->buffersMask);
    g->buffersMask = nullptr;
    g->pendingGrabs.clear();
    g->state.setupBufferCount = 0;
    return kErrNone;
}

VYStatus VD_CompressOneFrameAsync(DigitizerGlobals* g) {
    Note(g, kVDCompressOneFrameAsyncSelect);
    if (VYStatus err = EnsureStreaming(g)) return err;
    // Counted only after the stream is known to run. The frame is read, and if necessary
    // compressed, in VD_CompressDone.
    ++g->pendingCompressions;
    return kErrNone;
}

// Compresses a frame's pixels to the type set in the state. The result lives in a buffer kept in
// g->coded until VD_ReleaseCompressBuffer or VD_Close; out and outSize are written on success
// alone. The device's frame remains the caller's to give back.
VYStatus CompressFrame(DigitizerGlobals* g, const VYVideoFrame& f, Ptr* out, size_t* outSize) {
    const Rect bounds{0, 0, static_cast<int16_t>(f.mode.height), static_cast<int16_t>(f.mode.width)};
    // The codec will read every row through the world made below, so the size must be one a world
    // can have and the rows must lie within the frame's bytes.
    if (!VYWorldHolds(f.mode.width, f.mode.height) || size_t(f.rowBytes) * f.mode.height > f.size) return kErrParam;
    GWorldPtr world = nullptr;
    if (VYStatus err = VYNewGWorldFromPtr(&world, f.mode.format, &bounds, nullptr, nullptr, 0,
                                          reinterpret_cast<Ptr>(const_cast<uint8_t*>(f.data)), f.rowBytes))
        return err;
    PixMapHandle pm = GetGWorldPixMap(world);
    // A depth of 0, as when none was set, is taken as 24.
    const int16_t depth = g->state.compressionDepth ? g->state.compressionDepth : 24;
    int32_t most = 0;
    // The compressor is asked first for the most bytes it could need at this quality, and the
    // buffer is made that large, because the real size is known only afterwards.
    VYStatus err = GetMaxCompressionSize(pm, &bounds, depth, g->spatialQuality, g->state.compressionType, nullptr, &most);
    auto bytes = std::make_unique<std::vector<uint8_t>>();
    ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(kImageDescriptionFixedSize));
    if (err == kErrNone && (most <= 0 || desc == nullptr)) err = kErrMemFull;
    if (err == kErrNone) {
        bytes->resize(static_cast<size_t>(most));
        err = FCompressImage(pm, &bounds, depth, g->spatialQuality, g->state.compressionType, nullptr, nullptr, 0, most,
                             nullptr, nullptr, desc, reinterpret_cast<Ptr>(bytes->data()));
    }
    ImageDescriptionFields fields{};
    if (err == kErrNone) err = GetImageDescriptionFields(desc, &fields);
    if (err == kErrNone) {
        // Cut down to the size the compressor recorded in the description, held between 0 and the
        // bytes allocated so that a wrong size cannot reach past the buffer.
        bytes->resize(static_cast<size_t>(std::clamp<int32_t>(fields.dataSize, 0, most)));
        *out = reinterpret_cast<Ptr>(bytes->data());
        *outSize = bytes->size();
        // The vector is held through a unique_ptr, so moving it here, or a later growth of coded,
        // does not move its bytes; the address just given out stays good and can be matched on
        // release.
        g->coded.push_back(std::move(bytes));
    }
    DisposeHandle(reinterpret_cast<Handle>(desc));
    DisposeGWorld(world);
    return err;
}

// A frame the device delivers goes out as it is (the compressed formats' own bytes, a pixel
// format's rows), or compressed here to the type it was set to.
VYStatus VD_CompressDone(DigitizerGlobals* g, uint8_t* queued, Ptr* data, int32_t* size, uint8_t* similarity,
                         TimeRecord* t) {
    Note(g, kVDCompressDoneSelect);
    // Cleared first, so that on the early returns the client reads that no frame is ready. Having
    // no request pending, or no frame yet, is not an error.
    if (queued) *queued = 0;
    if (g->pendingCompressions == 0) return kErrNone;
    VYVideoFrame f;
    const VYStatus err = g->device->ReadFrame(&f);
    // The request stays counted and a later poll tries again, whereas any other failure below uses
    // it up so that the client does not wait for ever.
    if (err == kErrNotAvailableYet) return kErrNone;
    if (err != kErrNone) {
        --g->pendingCompressions;
        return err;
    }
    --g->pendingCompressions;
    // Unless it is compressed below, the frame goes out as the device's own memory, not a copy.
    // That is why it is put in held and returned to the device only when the client gives the
    // buffer back.
    Ptr out = reinterpret_cast<Ptr>(const_cast<uint8_t*>(f.data));
    size_t outSize = f.size;
    const OSType type = g->state.compressionType;
    // Compressing here needs compression on, a type set that differs from the frame's own format,
    // and real pixel rows. Frames that are already compressed have no row bytes and pass through
    // whatever type is set.
    if (g->state.compressionOn && type != 0 && type != f.mode.format && f.rowBytes > 0) {
        // Compressed here, from the frame's pixels, by the installed compressor of the type.
        const VYStatus coded = CompressFrame(g, f, &out, &outSize);
        // The compressed bytes are in a buffer of their own by now, so the device's frame can go
        // back at once, also when compressing failed.
        g->device->ReleaseFrame(f);
        if (coded != kErrNone) return coded;
    } else {
        g->held.push_back(f);
    }
    g->state.grabs.push_back({-2, f.index});
    // This frame and those still waiting behind it (2 or more: further frames wait).
    if (queued) *queued = static_cast<uint8_t>(std::min<int64_t>(1 + std::max<int32_t>(g->device->Counts().queued, 0), 255));
    if (data) *data = out;
    if (size) *size = static_cast<int32_t>(std::min<size_t>(outSize, 0x7FFFFFFF));
    if (similarity) *similarity = 0;
    if (t) {
        *t = TimeRecord{};
        // Splits the 64-bit device time into the record's two halves: 0x100000005 gives hi 1 and
        // lo 5. The scale is the frame's own, and the record names no time base.
        t->value.hi = static_cast<int32_t>(f.deviceTime >> 32);
        t->value.lo = static_cast<uint32_t>(f.deviceTime);
        t->scale = static_cast<VYTimeScale>(f.timeScale);
    }
    return kErrNone;
}

VYStatus VD_GetDigitizerInfo(DigitizerGlobals* g, DigitizerInfo* info) {
    Note(g, kVDGetDigitizerInfoSelect);
    if (info == nullptr) return kErrParam;
    const VYVideoProfile& p = g->device->Info().profile;
    *info = DigitizerInfo{};
    info->vdigType = p.digitizerType;
    info->inputCapabilityFlags = static_cast<int32_t>(p.inputFlags);
    info->outputCapabilityFlags = static_cast<int32_t>(p.outputFlags);
    info->inputCurrentFlags = InputCurrentFlags(g);
    info->minDestHeight = p.minDestHeight;
    info->minDestWidth = p.minDestWidth;
    info->maxDestWidth = p.maxDestWidth;
    info->maxDestHeight = p.maxDestHeight;
    info->blendLevels = p.blendLevels;
    return kErrNone;
}

// The blend digitizer keys on the top byte of 32-bit pixels: the level's top eight bits there.
VYStatus VD_GetMaskandValue(DigitizerGlobals* g, uint16_t level, int32_t* mask, int32_t* value) {
    Note(g, kVDGetMaskandValueSelect);
    if (g->device->Info().profile.digitizerType != 1) return kErrBadComponentSelector;
    if (mask) *mask = static_cast<int32_t>(0xFF000000u);
    // The low byte of the level is dropped and the high byte moves to the top of the pixel: level
    // 0x80FF gives 0x80000000.
    if (value) *value = static_cast<int32_t>(static_cast<uint32_t>(level >> 8) << 24);
    return kErrNone;
}

VYStatus VD_GetKeyColor(DigitizerGlobals* g, int32_t* index) {
    Note(g, kVDGetKeyColorSelect);
    if (g->device->Info().profile.digitizerType != 3) return kErrBadComponentSelector;
    if (index) *index = g->device->Info().profile.keyColorIndex;
    return kErrNone;
}

VYStatus VD_GetCurrentFlags(DigitizerGlobals* g, int32_t* inputFlags, int32_t* outputFlags) {
    Note(g, kVDGetCurrentFlagsSelect);
    if (inputFlags) *inputFlags = InputCurrentFlags(g);
    if (outputFlags) *outputFlags = 0;
    return kErrNone;
}

VYStatus VD_GetNumberOfInputs(DigitizerGlobals* g, int16_t* inputs) {
    Note(g, kVDGetNumberOfInputsSelect);
    if (inputs == nullptr) return kErrParam;
    // The answer is the highest input number, not the count: three inputs give 2. A device with
    // one input and a device with none both give 0.
    const size_t n = g->device->Info().inputs.size();
    *inputs = static_cast<int16_t>(n == 0 ? 0 : std::min<size_t>(n - 1, 32767));
    return kErrNone;
}

VYStatus VD_GetInputFormat(DigitizerGlobals* g, int16_t input, int16_t* format) {
    Note(g, kVDGetInputFormatSelect);
    const auto& inputs = g->device->Info().inputs;
    if (format == nullptr || input < 0 || input >= static_cast<int>(inputs.size())) return kErrParam;
    *format = inputs[input].format;
    return kErrNone;
}

VYStatus VD_SetInput(DigitizerGlobals* g, int16_t input) {
    Note(g, kVDSetInputSelect);
    return g->device->SelectInput(input);
}

VYStatus VD_GetInput(DigitizerGlobals* g, int16_t* input) {
    Note(g, kVDGetInputSelect);
    if (input == nullptr) return kErrParam;
    *input = static_cast<int16_t>(g->device->CurrentInput());
    return kErrNone;
}

// 0 NTSC, 1 PAL, 2 SECAM: the device's standard for the current input.
VYStatus VD_SetInputStandard(DigitizerGlobals* g, int16_t standard) {
    Note(g, kVDSetInputStandardSelect);
    if (standard < 0 || standard > 2) return kErrParam;
    // The number becomes a one-bit mask, the form in which the device takes standards: 2 turns
    // into 1u << 2, which is 4.
    return g->device->SelectStandard(1u << standard);
}

// Finds the current input's entry in this instance's list. Null covers both no valid current input
// and an input without the filter, and both callers answer that with kErrFeatureUnsupported.
int16_t* PLLFilterOf(DigitizerGlobals* g) {
    const int i = g->device->CurrentInput();
    if (i < 0 || i >= static_cast<int>(g->pllFilterTypes.size()) || g->pllFilterTypes[size_t(i)] < 0) return nullptr;
    return &g->pllFilterTypes[size_t(i)];
}

VYStatus VD_SetPLLFilterType(DigitizerGlobals* g, int16_t type) {
    Note(g, kVDSetPLLFilterTypeSelect);
    int16_t* pll = PLLFilterOf(g);
    if (pll == nullptr) return kErrFeatureUnsupported;
    if (type != 0 && type != 1) return kErrParam;
    *pll = type;
    return kErrNone;
}

VYStatus VD_GetPLLFilterType(DigitizerGlobals* g, int16_t* type) {
    Note(g, kVDGetPLLFilterTypeSelect);
    if (type == nullptr) return kErrParam;
    const int16_t* pll = PLLFilterOf(g);
    if (pll == nullptr) return kErrFeatureUnsupported;
    *type = *pll;
    return kErrNone;
}

VYStatus VD_GetInputName(DigitizerGlobals* g, int32_t input, StringPtr name) {
    Note(g, kVDGetInputNameSelect);
    const auto& inputs = g->device->Info().inputs;
    if (name == nullptr || input < 0 || input >= static_cast<int32_t>(inputs.size())) return kErrParam;
    // The name is written even when the status says there is none, so the client then finds a
    // valid string of length 0.
    PutCounted(inputs[input].name, name, 255);
    // An input without a name has none to give: the caller names it.
    return inputs[input].name.empty() ? kErrNotAvailableYet : kErrNone;
}

VYStatus VD_SetTimeBase(DigitizerGlobals* g, TimeBase t) {
    Note(g, kVDSetTimeBaseSelect);
    g->state.timeBase = t;
    return kErrNone;
}

VYStatus VD_SetFrameRate(DigitizerGlobals* g, Fixed rate) {
    Note(g, kVDSetFrameRateSelect);
    g->state.frameRate = rate;
    return kErrNone;
}

VYStatus VD_GetDataRate(DigitizerGlobals* g, int32_t* msPerFrame, Fixed* fps, int32_t* bytesPerSecond) {
    Note(g, kVDGetDataRateSelect);
    const VYVideoMode* mode = CurrentMode(g);
    int32_t ms = 0, bytes = 0;
    Fixed rate = 0;
    // Without a usable frame interval all three values stay 0 and the call still succeeds; the
    // test also prevents a division by zero.
    if (mode && mode->interval.numerator && mode->interval.denominator) {
        // The interval is seconds per frame as a fraction. For 1001/30000 this gives 33 ms,
        // rounded down, and a 16.16 rate of 1964115, about 29.97 frames a second.
        ms = static_cast<int32_t>(uint64_t(mode->interval.numerator) * 1000 / mode->interval.denominator);
        rate = static_cast<Fixed>(std::min<uint64_t>(
            (uint64_t(mode->interval.denominator) << 16) / mode->interval.numerator, 0x7FFFFFFF));
        // A DV device delivers frames of a known size; the others report no byte rate.
        const int64_t frameBytes = mode->format == kVYVideoFormatDV ? 120000 : mode->format == kVYVideoFormatDVPAL ? 144000 : 0;
        // For 120000-byte frames at 1001/30000 this is 3596403 bytes a second. The multiplication
        // comes before the division to keep the fraction, in 64 bits because the product can
        // exceed 32.
        bytes = static_cast<int32_t>(std::min<int64_t>(frameBytes * mode->interval.denominator / mode->interval.numerator,
                                                       0x7FFFFFFF));
    }
    if (msPerFrame) *msPerFrame = ms;
    if (fps) *fps = rate;
    if (bytesPerSecond) *bytesPerSecond = bytes;
    return kErrNone;
}

VYStatus VD_SetDataRate(DigitizerGlobals* g, int32_t bytesPerSecond) {
    Note(g, kVDSetDataRateSelect);
    g->state.dataRate = bytesPerSecond;
    return kErrNone;
}

VYStatus VD_SetPreferredPacketSize(DigitizerGlobals* g, int32_t size) {
    Note(g, kVDSetPreferredPacketSizeSelect);
    g->state.preferredPacketSize = size;
    return kErrNone;
}

VYStatus VD_GetDeviceNameAndFlags(DigitizerGlobals* g, StringPtr name, uint32_t* flags) {
    Note(g, kVDGetDeviceNameAndFlagsSelect);
    if (name) PutCounted(g->device->Info().name, name, 255);
    if (flags) *flags = g->device->Info().profile.deviceFlags;
    return kErrNone;
}

// The name a device's sound input is known by: one given as an audio device's UID (a system camera's,
// "alsa:hw:CARD=ID,DEV=0") is that device's name, which its sound input driver and the audio channels
// go by; any other text as it stands.
std::string SoundInputName(const std::string& given) {
    if (given.empty()) return given;
    BKStringRef uid = BKStringCreateWithCString(nullptr, given.c_str(), kBKStringEncodingUTF8);
    if (uid == nullptr) return given;
    SonorelDeviceID device = kSonorelObjectUnknown;
    // The property takes its question and its answer through one record: the input is the address
    // of the string reference, and the output is the device variable, which the call fills in.
    SonorelValueTranslation t{&uid, sizeof uid, &device, sizeof device};
    UInt32 size = sizeof t;
    const VYStatus err = AudioHardwareGetProperty(kSonorelHardwarePropertyDeviceForUID, &size, &t);
    // Released before the result is judged, so the early return below does not leak it.
    BKRelease(uid);
    if (err != kErrNone || device == kSonorelObjectUnknown) return given;
    BKStringRef named = nullptr;
    size = sizeof named;
    if (AudioDeviceGetProperty(device, 0, false, kSonorelDevicePropertyDeviceName, &size, &named) != kErrNone || !named)
        return given;
    char text[256] = {};
    const bool got = BKStringGetCString(named, text, sizeof text, kBKStringEncodingUTF8);
    BKRelease(named);
    // A name that does not fit the 256 bytes, or is empty, falls back to the text given.
    return got && text[0] ? std::string(text) : given;
}

VYStatus VD_GetSoundInputDriver(DigitizerGlobals* g, StringPtr name) {
    Note(g, kVDGetSoundInputDriverSelect);
    if (name == nullptr) return kErrParam;
    const std::string driver = SoundInputName(g->device->Info().soundInput);
    PutCounted(driver, name, 255);
    return driver.empty() ? kErrNotAvailableYet : kErrNone;
}

// The classic adjustments through the device's controls.
template <VYVideoControlKind kind, SInt16 selector>
VYStatus VD_GetControl(DigitizerGlobals* g, uint16_t* value) {
    // Kind and selector are template arguments because the dispatch table needs a separate plain
    // function for each call, and each must log its own selector. The device decides whether the
    // control exists, and its status is returned.
    Note(g, selector);
    if (value == nullptr) return kErrParam;
    return g->device->GetControl(kind, value);
}
template <VYVideoControlKind kind, SInt16 selector>
VYStatus VD_SetControl(DigitizerGlobals* g, uint16_t* value) {
    Note(g, selector);
    if (value == nullptr) return kErrParam;
    return g->device->SetControl(kind, *value);
}

VYStatus VD_GetVideoDefaults(DigitizerGlobals* g, uint16_t* blackLevel, uint16_t* whiteLevel, uint16_t* brightness,
                             uint16_t* hue, uint16_t* saturation, uint16_t* contrast, uint16_t* sharpness) {
    Note(g, kVDGetVideoDefaultsSelect);
    const VYVideoControl* c = g->device->Info().controls;
    // The control list is indexed by the kind's numeric value. A control the device lacks reports
    // 0, and a null pointer just means that value was not asked for.
    const auto put = [&](uint16_t* out, VYVideoControlKind k) {
        if (out) *out = c[static_cast<int>(k)].present ? c[static_cast<int>(k)].defaultValue : 0;
    };
    put(blackLevel, VYVideoControlKind::blackLevel);
    put(whiteLevel, VYVideoControlKind::whiteLevel);
    put(brightness, VYVideoControlKind::brightness);
    put(hue, VYVideoControlKind::hue);
    put(saturation, VYVideoControlKind::saturation);
    put(contrast, VYVideoControlKind::contrast);
    put(sharpness, VYVideoControlKind::sharpness);
    return kErrNone;
}

// The device's identifier and its current input's (input i is the first input's identifier + i).
VYStatus VD_GetUniqueIDs(DigitizerGlobals* g, UInt64* device, UInt64* input) {
    Note(g, kVDGetUniqueIDsSelect);
    const VYVideoDeviceInfo& info = g->device->Info();
    if (device) *device = info.deviceID;
    // An inputID of 0 means the inputs have no identifiers, and 0 is then the answer for any
    // input.
    if (input) *input = info.inputID ? info.inputID + static_cast<UInt64>(g->device->CurrentInput()) : 0;
    return kErrNone;
}

VYStatus VD_SelectUniqueIDs(DigitizerGlobals* g, const UInt64* device, const UInt64* input) {
    Note(g, kVDSelectUniqueIDsSelect);
    const VYVideoDeviceInfo& info = g->device->Info();
    // A null pointer means the client does not care about that part. The device identifier can
    // only be confirmed here, not changed, because an instance is tied to one device.
    if (device && *device != info.deviceID) return kErrParam;
    if (!input) return kErrNone;
    // The test for being below the first identifier must come before the subtraction, which is
    // unsigned and would wrap round. With a first identifier of 100 and three inputs, 102 selects
    // input 2 and 103 is refused.
    if (!info.inputID || *input < info.inputID || *input - info.inputID >= info.inputs.size()) return kErrParam;
    return g->device->SelectInput(static_cast<int>(*input - info.inputID));
}

// ---- Camera features as atom containers ----

constexpr OSType kFeatureAtom = FourCC("feat");
constexpr OSType kFeatureIDAtom = FourCC("t&id");
constexpr OSType kFeatureSettingsAtom = FourCC("fstg");
// The identifying record is type, group, a counted name in 256 bytes at 8, then the type and ID of
// the settings atom at 264 and 268. The settings record is capabilities, two 16-bit raw limits,
// two float limits, state and value. Numbers are big-endian, and reader and writer below share
// these offsets.
constexpr int32_t kFeatureIDSize = 272, kFeatureSettingsSize = 24;

// The bit pattern of the value as a 32-bit float, ready to be stored big-endian: 1.0 gives
// 0x3F800000. Copying the bytes avoids reading a float through an integer pointer.
uint32_t FloatBits(double v) {
    const float f = static_cast<float>(v);
    uint32_t b = 0;
    std::memcpy(&b, &f, 4);
    return b;
}
// The value comes from a client's container, so infinities and NaN are turned into 0. A NaN would
// pass through std::clamp unchanged and reach std::lround.
double BitsFloat(uint32_t b) {
    float f = 0;
    std::memcpy(&f, &b, 4);
    return std::isfinite(f) ? f : 0.0;
}

VYStatus FeatureContainer(const VYVideoDevice& device, OSType group, bool defaults, VYAtomContainer* out) {
    if (!out) return kErrParam;
    *out = nullptr;
    // Built in a local and handed over only at the end, so after a failure the client's container
    // is null, not half filled.
    VYAtomContainer c = nullptr;
    if (VYStatus err = VYNewAtomContainer(&c)) return err;
    VYAtomID id = 0;
    for (const VYVideoFeature& listed : device.Info().features) {
        // A group of 0 lets every listed feature through.
        if (group && listed.group != group) continue;
        VYVideoFeature f = listed;
        // The listed entry is the starting point. Either the device is asked for the feature as it
        // now stands, or the raw default takes the raw value's place.
        if (!defaults) device.GetFeature(listed.type, &f);
        else f.rawValue = f.rawDefault;
        uint8_t tid[kFeatureIDSize]{}, st[kFeatureSettingsSize]{};
        StoreBE32(tid, f.type);
        StoreBE32(tid + 4, f.group);
        tid[8] = static_cast<uint8_t>(std::min<size_t>(f.name.size(), 255));
        std::memcpy(tid + 9, f.name.data(), tid[8]);
        // The 1 stored next is the ID under which the settings atom is inserted further down; the
        // two must stay the same.
        StoreBE32(tid + 264, kFeatureSettingsAtom);
        StoreBE32(tid + 268, 1);
        // The device's capability bits are translated one by one into the container's numbering,
        // so the two sets of constants need not agree.
        const uint32_t caps = (f.capabilities & kVYFeatureOnOff ? 0x2 : 0) | (f.capabilities & kVYFeatureManual ? 0x4 : 0) |
                              (f.capabilities & kVYFeatureAuto ? 0x8 : 0) | (f.capabilities & kVYFeatureOnePush ? 0x10 : 0);
        // A feature that cannot be switched is always reported as on; only one with a switch can
        // be off.
        const bool off = (f.capabilities & kVYFeatureOnOff) && !(f.state & kVYFeatureOnOff);
        const bool absolute = f.state & kVYFeatureAbsolute;
        const uint32_t state = (off ? 0x2 : 0x1) | (f.state & kVYFeatureManual ? 0x4 : 0) |
                               (f.state & kVYFeatureAuto ? 0x8 : 0) | (absolute ? 0x40 : 0);
        const int32_t range = f.rawMaximum - f.rawMinimum;
        // An absolute feature gives its value in its own unit, the others as a fraction of the raw
        // range: raw 60 between 10 and 210 gives 50 / 200 = 0.25. An empty range gives 0 and
        // avoids dividing by zero.
        const double value = absolute ? f.absoluteValue : range > 0 ? double(f.rawValue - f.rawMinimum) / range : 0.0;
        StoreBE32(st, caps);
        StoreBE16(st + 4, static_cast<uint16_t>(std::clamp(f.rawMinimum, 0, 0xFFFF)));
        StoreBE16(st + 6, static_cast<uint16_t>(std::clamp(f.rawMaximum, 0, 0xFFFF)));
        StoreBE32(st + 8, FloatBits(f.absoluteMinimum));
        StoreBE32(st + 12, FloatBits(f.absoluteMaximum));
        StoreBE32(st + 16, state);
        StoreBE32(st + 20, FloatBits(value));
        VYAtom feat = 0;
        // Feature atoms are numbered 1, 2, 3 in the order written, counting only those that passed
        // the group test.
        VYStatus err = VYInsertChild(c, kParentAtomIsContainer, kFeatureAtom, ++id, 0, 0, nullptr, &feat);
        if (!err) err = VYInsertChild(c, feat, kFeatureIDAtom, 1, 0, kFeatureIDSize, tid, nullptr);
        if (!err) err = VYInsertChild(c, feat, kFeatureSettingsAtom, 1, 0, kFeatureSettingsSize, st, nullptr);
        if (err) {
            VYDisposeAtomContainer(c);
            return err;
        }
    }
    *out = c;
    return kErrNone;
}

VYStatus VD_IIDCGetFeatures(DigitizerGlobals* g, VYAtomContainer* c) {
    Note(g, kVDIIDCGetFeaturesSelect);
    return FeatureContainer(*g->device, 0, false, c);
}
VYStatus VD_IIDCGetDefaultFeatures(DigitizerGlobals* g, VYAtomContainer* c) {
    Note(g, kVDIIDCGetDefaultFeaturesSelect);
    return FeatureContainer(*g->device, 0, true, c);
}
VYStatus VD_IIDCGetFeaturesForSpecifier(DigitizerGlobals* g, OSType group, VYAtomContainer* c) {
    Note(g, kVDIIDCGetFeaturesForSpecifierSelect);
    return FeatureContainer(*g->device, group, false, c);
}

VYStatus VD_IIDCSetFeatures(DigitizerGlobals* g, VYAtomContainer c) {
    Note(g, kVDIIDCSetFeaturesSelect);
    if (!c) return kErrParam;
    VYStatus result = kErrNone;
    const int16_t n = VYCountChildrenOfType(c, kParentAtomIsContainer, kFeatureAtom);
    // Atom indices count from 1. An entry that lacks either atom, or whose data cannot be copied
    // at the expected size, is passed over and the rest are still applied.
    for (int16_t i = 1; i <= n; ++i) {
        const VYAtom feat = VYFindChildByIndex(c, kParentAtomIsContainer, kFeatureAtom, i, nullptr);
        const VYAtom tidAtom = feat ? VYFindChildByID(c, feat, kFeatureIDAtom, 1, nullptr) : 0;
        const VYAtom stAtom = feat ? VYFindChildByID(c, feat, kFeatureSettingsAtom, 1, nullptr) : 0;
        uint8_t tid[kFeatureIDSize], st[kFeatureSettingsSize];
        if (!tidAtom || !stAtom || VYCopyAtomDataToPtr(c, tidAtom, false, kFeatureIDSize, tid, nullptr) != kErrNone ||
            VYCopyAtomDataToPtr(c, stAtom, false, kFeatureSettingsSize, st, nullptr) != kErrNone)
            continue;
        VYVideoFeature f;
        // The feature's present state is the base for the changes, so whatever the container
        // leaves unsaid stays. A type the device does not know is skipped.
        if (g->device->GetFeature(LoadBE32(tid), &f) != kErrNone) continue;
        const uint32_t state = LoadBE32(st + 16);
        const double value = BitsFloat(LoadBE32(st + 20));
        uint32_t s = f.state;
        // Off is handled before on, so on wins if a container sets both bits. Manual and automatic
        // below exclude each other, and there automatic wins because it comes second.
        if ((state & 0x2) && (f.capabilities & kVYFeatureOnOff)) s &= ~kVYFeatureOnOff;
        if ((state & 0x1) && (f.capabilities & kVYFeatureOnOff)) s |= kVYFeatureOnOff;
        if (state & 0x4) s = (s | kVYFeatureManual) & ~kVYFeatureAuto;
        if (state & 0x8) s = (s | kVYFeatureAuto) & ~kVYFeatureManual;
        // Unlike the other bits this one is not carried over from the present state: the container
        // has to ask for absolute each time, and the feature has to support it.
        s = (s & ~kVYFeatureAbsolute) | ((state & 0x40) && (f.capabilities & kVYFeatureAbsolute) ? kVYFeatureAbsolute : 0);
        f.state = s & f.capabilities;
        // The way back from FeatureContainer: an absolute value is held to its limits, while a
        // fraction is spread over the raw range, 0.25 between 10 and 210 giving 60. With the 0x10
        // bit set the raw value stays as it was.
        if (s & kVYFeatureAbsolute) f.absoluteValue = std::clamp(value, f.absoluteMinimum, f.absoluteMaximum);
        else if (!(state & 0x10))
            f.rawValue = f.rawMinimum + static_cast<int32_t>(std::lround(std::clamp(value, 0.0, 1.0) *
                                                                          (f.rawMaximum - f.rawMinimum)));
        // A refusal does not stop the loop. The remaining features are still set, and the last
        // error met is what the client gets.
        if (VYStatus err = g->device->SetFeature(f.type, f)) result = err;
    }
    return result;
}

VYStatus VD_CaptureStateChanging(DigitizerGlobals* g, uint32_t flags) {
    Note(g, kVDCaptureStateChangingSelect);
    g->state.captureStates.push_back(flags);
    return kErrNone;
}

// Appends one compression entry. The name goes in twice and must have at most 63 characters,
// because each copy shares a 64-byte field with its count byte.
void PutEntry(std::vector<uint8_t>& out, uint32_t codec, OSType type, const char* name, uint32_t formatFlags,
              uint32_t compressFlags) {
    uint8_t e[kCompressionEntrySize] = {};
    StoreBE32(e, codec);
    StoreBE32(e + 4, type);
    const size_t n = std::strlen(name);
    e[8] = static_cast<uint8_t>(n);
    std::memcpy(e + 9, name, n);
    e[72] = static_cast<uint8_t>(n);
    std::memcpy(e + 73, name, n);
    StoreBE32(e + 136, formatFlags);
    StoreBE32(e + 140, compressFlags);
    out.insert(out.end(), e, e + sizeof e);
}

// A DV device delivers its own DV, a Motion-JPEG device its JPEG; a compressing device of pixels has the
// JPEG compressor compress for it (16, 24 and 32 bits, not temporally).
VYStatus VD_GetCompressionTypes(DigitizerGlobals* g, Handle types) {
    Note(g, kVDGetCompressionTypesSelect);
    if (types == nullptr) return kErrParam;
    std::vector<uint8_t> list;
    const VYVideoDeviceInfo& info = g->device->Info();
    // One entry is enough however many DV modes there are, so the first one found supplies the
    // type and ends the search.
    for (const VYVideoMode& m : info.modes)
        if (m.format == kVYVideoFormatDV || m.format == kVYVideoFormatDVPAL) {
            PutEntry(list, 0, m.format, "DV", 0x10 | 0x20 | 0x40, 0);
            break;
        }
    // A Motion-JPEG device delivers its own JPEG too.
    for (const VYVideoMode& m : info.modes)
        if (m.format == kVYVideoFormatJPEG) {
            PutEntry(list, 0, m.format, "Photo - JPEG", 0x10 | 0x20 | 0x40, 0);
            break;
        }
    // A compressing device of pixels has the JPEG compressor compress them (VDSetCompression takes
    // 'jpeg' then); a device of compressed frames delivers only its own, so JPEG is not its to offer,
    // except on the maker's own digitizers ('kvd1'-'kvd4'), whose first 'jpeg' entry every client
    // removes before it reads the list.
    const VYVideoMode* mode = CurrentMode(g);
    const bool compressing = (static_cast<int32_t>(info.profile.outputFlags) & kOutputCompress) != 0;
    const OSType sub = info.profile.subtype;
    const bool makers = info.profile.manufacturer == FourCC("brnk") &&
                        (sub == FourCC("kvd1") || sub == FourCC("kvd2") || sub == FourCC("kvd3") || sub == FourCC("kvd4"));
    const bool pixels = mode && VYGetPixelSize(mode->format) != 0;
    if (compressing && (pixels || makers))
        PutEntry(list, kVYDigiCompressionByCodec, kVYVideoFormatJPEG, "Photo - JPEG", 0x10 | 0x20 | 0x40, 0);
    if (compressing && pixels) {
        // A compressing device of a Y'CbCr or other four-character pixel format also hands out its
        // frames as they are (VDSetCompression takes its own format).
        if (mode->format >= 0x100)
            PutEntry(list, 0, mode->format, FourCCString(mode->format).c_str(), 0x10 | 0x20 | 0x40, 0);
    }
    SetHandleSize(types, static_cast<long>(list.size()));
    // SetHandleSize reports through MemError. Only after it succeeds is *types read for the copy,
    // because resizing may move the block. Whatever the client's handle held before is replaced,
    // and an empty list leaves it at size 0.
    if (VYStatus err = MemError()) return err;
    if (!list.empty()) std::memcpy(*types, list.data(), list.size());
    return kErrNone;
}

// A DV device's pictures are best shown with square pixels: 640 x 480 for 525/60, 768 x 576 for 625/50.
VYStatus VD_GetPreferredImageDimensions(DigitizerGlobals* g, int32_t* width, int32_t* height) {
    Note(g, kVDGetPreferredImageDimensionsSelect);
    if (width == nullptr || height == nullptr) return kErrParam;
    const VYVideoMode* mode = CurrentMode(g);
    *width = *height = 0;
    // For any other mode both stay 0, which tells the client there is no preferred size.
    if (mode && mode->format == kVYVideoFormatDV) *width = 640, *height = 480;
    if (mode && mode->format == kVYVideoFormatDVPAL) *width = 768, *height = 576;
    return kErrNone;
}

VYStatus VD_GetCompressionTime(DigitizerGlobals* g, OSType, int16_t, Rect*, CodecQ*, CodecQ*, uint32_t* time) {
    Note(g, kVDGetCompressionTimeSelect);
    if (time) *time = 0;
    return kErrNone;
}

VYStatus VD_SetDestinationPort(DigitizerGlobals* g, CGrafPtr port) {
    Note(g, kVDSetDestinationPortSelect);
    g->state.destPort = port;
    return kErrNone;
}

VYStatus VD_SetPlayThruOnOff(DigitizerGlobals* g, int16_t state) {
    Note(g, kVDSetPlayThruOnOffSelect);
    g->state.playThruState = state;
    return kErrNone;
}

bool Compressing(const DigitizerGlobals* g) {
    return (static_cast<int32_t>(g->device->Info().profile.outputFlags) & kOutputCompress) != 0;
}

VYStatus VD_SetCompressionOnOff(DigitizerGlobals* g, Boolean on) {
    Note(g, kVDSetCompressionOnOffSelect);
    // Switching off is accepted from any device; switching on needs the compress bit in the
    // profile.
    if (on && !Compressing(g)) return kErrParam;
    g->state.compressionOn = on;
    return kErrNone;
}

// The device delivers its own frames: type 0 or the current mode's format is what it compresses to.
VYStatus VD_SetCompression(DigitizerGlobals* g, OSType type, int16_t depth, Rect*, CodecQ spatial, CodecQ, int32_t) {
    Note(g, kVDSetCompressionSelect);
    if (!Compressing(g)) return kErrParam;
    // Asked before anything is stored. The checks that follow also come ahead of the assignments
    // at the end, so a refused call leaves the former type, depth and quality in force.
    if (g->state.setCompression) {
        if (VYStatus err = g->state.setCompression(type, depth)) return err;
    }
    const VYVideoMode* mode = CurrentMode(g);
    if (mode == nullptr) return kErrNotAvailableYet;
    const OSType own = mode->format;
    // Besides its own format, a device of pixels compresses to JPEG through the installed compressor
    // (its compression records say so).
    const bool jpeg = type == kVYVideoFormatJPEG && VYGetPixelSize(own) != 0;
    // Accepted are 0, the mode's own format, JPEG for a device of pixels, and 'yuv2' where the
    // mode is '2vuy'.
    if (type != 0 && type != own && !jpeg && !(type == FourCC("yuv2") && own == FourCC("2vuy"))) return kErrNoCodec;
    if (jpeg) {
        CompressorComponent found = nullptr;
        // Looked up now so that a missing JPEG compressor is reported when the type is chosen and
        // not with each frame later.
        if (FindCodec(type, nullptr, &found, nullptr) != kErrNone || found == nullptr) return kErrNoCodec;
    }
    g->spatialQuality = spatial;
    // Type 0 is stored as the mode's own format. VD_CompressDone then finds no difference from the
    // frame's format and hands the frame out as it is.
    g->state.compressionType = type ? type : own;
    g->state.compressionDepth = depth;
    return kErrNone;
}

VYStatus VD_GetImageDescription(DigitizerGlobals* g, ImageDescriptionHandle desc) {
    Note(g, kVDGetImageDescriptionSelect);
    if (desc == nullptr) return kErrParam;
    const VYVideoMode* mode = CurrentMode(g);
    if (mode == nullptr) return kErrNotAvailableYet;
    ImageDescriptionFields f{};
    f.idSize = static_cast<int32_t>(kImageDescriptionFixedSize);
    // Describes what VD_CompressDone is set to deliver: the chosen type, or the mode's format
    // while none has been chosen.
    f.cType = g->state.compressionType ? g->state.compressionType : mode->format;
    f.width = static_cast<int16_t>(std::min(mode->width, 32767));
    f.height = static_cast<int16_t>(std::min(mode->height, 32767));
    f.hRes = f.vRes = 72 << 16;
    f.frameCount = 1;
    f.depth = 24;
    f.clutID = -1;
    f.spatialQuality = 0x200;
    ImageDescriptionHandle made = nullptr;
    if (VYStatus err = NewImageDescription(f, &made)) return err;
    const long size = GetHandleSize(reinterpret_cast<Handle>(made));
    // The client's handle is resized to the finished description and filled from it. Both handles
    // are dereferenced only after the resize, which may move memory.
    SetHandleSize(reinterpret_cast<Handle>(desc), size);
    VYStatus err = MemError();
    if (err == kErrNone) std::memcpy(*desc, *made, static_cast<size_t>(size));
    DisposeHandle(reinterpret_cast<Handle>(made));
    return err;
}

VYStatus VD_ResetCompressSequence(DigitizerGlobals* g) {
    Note(g, kVDResetCompressSequenceSelect);
    ++g->state.resets;
    return kErrNone;
}

VYStatus VD_UseSafeBuffers(DigitizerGlobals* g, Boolean safe) {
    Note(g, kVDUseSafeBuffersSelect);
    g->state.safeBuffers = safe;
    return kErrNone;
}

// "HH:MM:SS:FF", or with ';' before the frames for drop-frame counting.
VYStatus VD_GetTimeCode(DigitizerGlobals* g, TimeRecord* at, TimeCodeDef* def, TimeCodeRecord* rec) {
    Note(g, kVDGetTimeCodeSelect);
    const std::string& text = g->device->Info().timecode;
    const VYVideoMode* mode = CurrentMode(g);
    unsigned h = 0, m = 0, sec = 0, f = 0;
    char sep = 0;
    // All five parts must be read, separator included: "01:02:03;04" gives 1, 2, 3, ';' and 4. A
    // zero numerator is turned away here because the next step divides by it.
    if (text.empty() || mode == nullptr || mode->interval.numerator == 0 ||
        std::sscanf(text.c_str(), "%2u:%2u:%2u%c%2u", &h, &m, &sec, &sep, &f) != 5 || (sep != ':' && sep != ';') ||
        m > 59 || sec > 59)
        return kErrNotAvailableYet;
    // Frames a second rounded to the nearest whole number, as the counting uses: for 1001/30000 it
    // is (30000 + 500) / 1001 = 30. The frame part must lie below this, and the rate must fit the
    // definition's one byte.
    const uint32_t fps = (mode->interval.denominator + mode->interval.numerator / 2) / mode->interval.numerator;
    if (f >= fps || fps > 255) return kErrNotAvailableYet;
    if (def) *def = MakeTimeCodeDef(sep == ';' ? kTimeCodeDropFrame : 0, mode->interval.denominator,
                                    mode->interval.numerator, static_cast<UInt8>(fps));
    if (rec) *rec = TimeCodeRecord{static_cast<UInt8>(h), static_cast<UInt8>(m), static_cast<UInt8>(sec), static_cast<UInt8>(f)};
    if (at) {
        *at = TimeRecord{};
        // Only the scale is filled in, from the mode's interval; the time value stays 0.
        at->scale = static_cast<VYTimeScale>(mode->interval.denominator);
    }
    return kErrNone;
}

// clang-format off
constexpr SelectorEntry kDigitizerSelectors[] = {
    ROW(ComponentVersion, VD_Version),
    CANDO,
    ROW(ComponentClose, VD_Close),
    ROW(ComponentOpen, VD_Open),
    ROW(VDGetActiveSrcRect, VD_GetActiveSrcRect),
    ROW(VDSetDigitizerRect, VD_SetDigitizerRect),
    ROW(VDGetDigitizerRect, VD_GetDigitizerRect),
    ROW(VDSetPlayThruDestination, VD_SetPlayThruDestination),
    ROW(VDPreflightDestination, VD_PreflightDestination),
    ROW(VDGetMaxAuxBuffer, VD_GetMaxAuxBuffer),
    ROW(VDGetDMADepths, VD_GetDMADepths),
    ROW(VDUseThisCLUT, VD_UseThisCLUT),
    ROW(VDReleaseCompressBuffer, VD_ReleaseCompressBuffer),
    ROW(VDGrabOneFrame, VD_GrabOneFrame),
    ROW(VDSetupBuffers, VD_SetupBuffers),
    ROW(VDGrabOneFrameAsync, VD_GrabOneFrameAsync),
    ROW(VDDone, VD_Done),
    ROW(VDCompressOneFrameAsync, VD_CompressOneFrameAsync),
    ROW(VDCompressDone, VD_CompressDone),
    ROW(VDSetDestinationPort, VD_SetDestinationPort),
    ROW(VDSetPlayThruOnOff, VD_SetPlayThruOnOff),
    ROW(VDSetCompressionOnOff, VD_SetCompressionOnOff),
    ROW(VDSetCompression, VD_SetCompression),
    ROW(VDGetDigitizerInfo, VD_GetDigitizerInfo),
    ROW(VDGetCurrentFlags, VD_GetCurrentFlags),
    ROW(VDGetImageDescription, VD_GetImageDescription),
    ROW(VDResetCompressSequence, VD_ResetCompressSequence),
    ROW(VDUseSafeBuffers, VD_UseSafeBuffers),
    ROW(VDGetTimeCode, VD_GetTimeCode),
    ROW(VDReleaseAsyncBuffers, VD_ReleaseAsyncBuffers),
    ROW(VDSetPLLFilterType, VD_SetPLLFilterType),
    ROW(VDGetPLLFilterType, VD_GetPLLFilterType),
    ROW(VDGetNumberOfInputs, VD_GetNumberOfInputs),
    ROW(VDGetInputFormat, VD_GetInputFormat),
    ROW(VDSetInput, VD_SetInput),
    ROW(VDGetInput, VD_GetInput),
    ROW(VDSetInputStandard, VD_SetInputStandard),
    ROW(VDGetInputName, VD_GetInputName),
    ROW(VDSetTimeBase, VD_SetTimeBase),
    ROW(VDSetFrameRate, VD_SetFrameRate),
    ROW(VDGetDataRate, VD_GetDataRate),
    ROW(VDSetDataRate, VD_SetDataRate),
    ROW(VDGetDeviceNameAndFlags, VD_GetDeviceNameAndFlags),
    ROW(VDCaptureStateChanging, VD_CaptureStateChanging),
    ROW(VDSetPreferredPacketSize, VD_SetPreferredPacketSize),
    ROW(VDGetCompressionTypes, VD_GetCompressionTypes),
    ROW(VDGetCompressionTime, VD_GetCompressionTime),
    ROW(VDGetPreferredImageDimensions, VD_GetPreferredImageDimensions),
    ROW(VDGetSoundInputDriver, VD_GetSoundInputDriver),
    ROW(VDGetUniqueIDs, VD_GetUniqueIDs),
    ROW(VDSelectUniqueIDs, VD_SelectUniqueIDs),
    ROW(VDGetHue, (VD_GetControl<VYVideoControlKind::hue, kVDGetHueSelect>)),
    ROW(VDSetHue, (VD_SetControl<VYVideoControlKind::hue, kVDSetHueSelect>)),
    ROW(VDGetSaturation, (VD_GetControl<VYVideoControlKind::saturation, kVDGetSaturationSelect>)),
    ROW(VDSetSaturation, (VD_SetControl<VYVideoControlKind::saturation, kVDSetSaturationSelect>)),
    ROW(VDGetBrightness, (VD_GetControl<VYVideoControlKind::brightness, kVDGetBrightnessSelect>)),
    ROW(VDSetBrightness, (VD_SetControl<VYVideoControlKind::brightness, kVDSetBrightnessSelect>)),
    ROW(VDGetContrast, (VD_GetControl<VYVideoControlKind::contrast, kVDGetContrastSelect>)),
    ROW(VDSetContrast, (VD_SetControl<VYVideoControlKind::contrast, kVDSetContrastSelect>)),
    ROW(VDGetSharpness, (VD_GetControl<VYVideoControlKind::sharpness, kVDGetSharpnessSelect>)),
    ROW(VDSetSharpness, (VD_SetControl<VYVideoControlKind::sharpness, kVDSetSharpnessSelect>)),
    ROW(VDGetBlackLevelValue, (VD_GetControl<VYVideoControlKind::blackLevel, kVDGetBlackLevelValueSelect>)),
    ROW(VDSetBlackLevelValue, (VD_SetControl<VYVideoControlKind::blackLevel, kVDSetBlackLevelValueSelect>)),
    ROW(VDGetWhiteLevelValue, (VD_GetControl<VYVideoControlKind::whiteLevel, kVDGetWhiteLevelValueSelect>)),
    ROW(VDSetWhiteLevelValue, (VD_SetControl<VYVideoControlKind::whiteLevel, kVDSetWhiteLevelValueSelect>)),
    ROW(VDGetVideoDefaults, VD_GetVideoDefaults),
    ROW(VDGetMaskandValue, VD_GetMaskandValue),
    ROW(VDGetKeyColor, VD_GetKeyColor),
    ROW(VDIIDCGetFeatures, VD_IIDCGetFeatures),
    ROW(VDIIDCSetFeatures, VD_IIDCSetFeatures),
    ROW(VDIIDCGetDefaultFeatures, VD_IIDCGetDefaultFeatures),
    ROW(VDIIDCGetFeaturesForSpecifier, VD_IIDCGetFeaturesForSpecifier),
};
// clang-format on
// The classic and this library's calls from 0; the camera-feature calls from 0x200.
constexpr SelectorRange kDigitizerRanges[] = {{0x77, kSelectorRefuse}, {0, kSelectorRefuse}, {4, kSelectorRefuse}};
// Passed to DispatchFromTable as a template argument, so the table and the arrays it refers to
// must remain compile-time constants.
constexpr SelectorTable kDigitizerTable{kDigitizerSelectors, 4, kDigitizerRanges, 256};

// The single entry point of all the digitizers registered here. Which device a call is for follows
// from the instance's storage, not from the function.
VYStatus DigitizerDispatch(ComponentParameters* p, void* storage) {
    return DispatchFromTable<kDigitizerTable>(p, storage);
}

void Register(const std::shared_ptr<VYVideoDevice>& device) {
    const VYVideoDeviceInfo& info = device->Info();
    // The model is preferred as the component's name. This string must live until the registration
    // call below, because the record holds only a pointer to its characters.
    const std::string name = info.model.empty() ? info.name : info.model;
    const ComponentRegistration r{{kDigitizerType, info.profile.subtype, info.profile.manufacturer, 0, 0},
                                  DigitizerDispatch,
                                  name.c_str(),
                                  "Digitizes a video input device",
                                  static_cast<UInt32>(std::max<int16_t>(info.profile.majorVersion, 1)) << 16 | 1,
                                  {},
                                  {},
                                  "host/capture/vdig"};
    // The device is known before the component can be opened.
    std::lock_guard hold(gLock);
    // A device may be reported twice, by the listener and by the first listing; the second report
    // ends here.
    if (ByUID().count(info.uid)) return;
    Component c = RegisterComponentWithEntry(r);
    if (c == nullptr) return;
    // The lock has been held since before the component was registered, so a VD_Open arriving in
    // between waits for it and then finds this entry.
    Devices()[c] = device;
    ByUID()[info.uid] = c;
}

void Unregister(const std::shared_ptr<VYVideoDevice>& device) {
    Component c = nullptr;
    {
        // The uid goes first, so that lookups stop finding the component and a device returning
        // under the same uid can be registered afresh. The lock is then let go, because
        // UnregisterComponent may run code that needs it.
        std::lock_guard hold(gLock);
        auto it = ByUID().find(device->Info().uid);
        if (it == ByUID().end()) return;
        c = it->second;
        ByUID().erase(it);
    }
    // Open instances keep their device; a component that cannot go while they are open stays listed
    // without a device, and opening it fails.
    UnregisterComponent(c);
    std::lock_guard hold(gLock);
    // Removed last: until this point an open that got hold of the component still finds its
    // device.
    Devices().erase(c);
}

void Follow(const std::shared_ptr<VYVideoDevice>& device, bool added, void*) {
    if (added) Register(device);
    else Unregister(device);
}

}  // namespace

VYStatus VYRegisterVideoDigitizers() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The listener is added before the devices are listed, so one that appears in between is
        // not missed. It may then arrive both ways, which Register's uid test absorbs.
        VYAddVideoDeviceListener(Follow, nullptr);
        for (const auto& device : VYListVideoDevices()) Register(device);
    });
    return kErrNone;
}

// Null for a uid that is not registered, which includes one whose device has been removed.
Component VYVideoDigitizerOfDevice(const std::string& uid) {
    std::lock_guard hold(gLock);
    auto it = ByUID().find(uid);
    return it == ByUID().end() ? nullptr : it->second;
}

VYVideoDigitizerState* VYVideoDigitizerStateOf(ComponentInstance digitizer) {
    {
        std::lock_guard hold(gLock);
        // The storage of an instance may be read as DigitizerGlobals only if its component is one
        // registered here; another component would keep something else there. Once the device has
        // been unregistered the answer is null, even for an instance that is still open.
        if (!Devices().count(GetComponentOfInstance(digitizer))) return nullptr;
    }
    auto* g = static_cast<DigitizerGlobals*>(GetComponentInstanceStorage(digitizer));
    return g ? &g->state : nullptr;
}
