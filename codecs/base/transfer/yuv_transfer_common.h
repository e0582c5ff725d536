// The routines the YUV transfer codecs (4:1:0, 4:2:0, packed 4:2:2) share: opening over the scaling codec
// and closing, their target and version, their kernels by destination format, the unscaled-width test of a
// kernel request, the check that a plane lies inside its frame, and the size and hand-over of the image
// buffers they make. Each codec's instance record G holds `self`, `scaler` and `target` (and `subtype`
// when one codec serves several) and names its codec information resource as `G::kCodecInfoID`.
#pragma once

#include <cstdint>
#include <span>

#include "codecs/base/transfer/scaling_blit_record.h"
#include "codecs/base/transfer/scaling_codec.h"
#include "codecs/common/codec_info_resource.h"
#include "host/components/component_kit.h"
#include "host/components/components.h"
#include "host/core/status.h"
#include "host/interfaces/component.h"
#include "host/interfaces/component_types.h"
#include "host/interfaces/imagecodec_glue.h"

inline constexpr UInt32 kYUVTransferCodecVersion = 0x00010011;

// Allocates the instance record, makes the codec its own target, reads its subtype (for records that keep
// one) and opens the scaling codec as its base.
template <class G>
VYStatus OpenYUVTransferCodec(ComponentInstance self, G** out) {
    G* g = nullptr;
    if (NewComponentGlobals(self, &g) != kErrNone) return kErrMemFull;
    *out = g;
    if constexpr (requires { g->subtype; }) {
        ComponentDescription cd{};
        if (VYStatus err = GetComponentInfo(self, &cd, nullptr, nullptr, nullptr)) return err;
        g->subtype = cd.componentSubType;
    }
    g->self = g->target = self;
    return OpenBaseComponent(self, kImageDecompressorComponentType, kScalingCodecSubType, &g->scaler);
}

template <class G>
VYStatus CloseYUVTransferCodec(G* g, ComponentInstance self) {
    if (g == nullptr) return kErrNone;
    CloseComponent(g->scaler);
    DisposeComponentGlobals(g, self);
    return kErrNone;
}

template <class G>
VYStatus YUVTransferVersion(G*) {
    return static_cast<VYStatus>(kYUVTransferCodecVersion);
}

template <class G>
VYStatus YUVTransferTarget(G* g, ComponentInstance target) {
    g->target = target != nullptr ? target : g->self;
    return kErrNone;
}

template <class G>
VYStatus YUVTransferCodecInfo(G* g, CodecInfo* info) {
    return GetCodecInfoResource(g->self, G::kCodecInfoID, info);
}

// A codec's kernels per destination format, each scaled and at unscaled width.
struct YUVKernelPair {
    ScalingBlitterProcPtr scaled;
    ScalingBlitterProcPtr unscaled;
};
struct YUVTransferKernels {
    YUVKernelPair rgb16;   // 16: big-endian 5-5-5
    YUVKernelPair argb32;  // 32
    YUVKernelPair to2vuy;
    YUVKernelPair toYUVS;
    YUVKernelPair toYUVU;
    YUVKernelPair toY420;
    YUVKernelPair grey8;   // 40
    YUVKernelPair color8;  // 8
};

// The kernel for `format`, or null for a format the codec does not draw into.
ScalingBlitterProcPtr YUVTransferKernelFor(const YUVTransferKernels& kernels, OSType format, bool unscaled);

// Whether a kernel request draws at the source's width: no horizontal scaling and, into a pixel depth,
// no vertical scaling of a progressive frame either.
bool YUVTransferUnscaledWidth(const ScalingBlitterRequest& request, OSType dstFormat);

// Whether a plane of `rows` rows, each `width` bytes read `rowBytes` apart, lies inside `size` bytes from
// `offset` (an empty plane always does).
bool YUVPlaneWithin(uint64_t offset, uint64_t rowBytes, uint64_t rows, uint64_t width, uint64_t size);

// The size of the image buffer the host asks for: kErrParam without a readable description, or for sides
// of 0 or more than 16384.
VYStatus YUVTransferBufferSize(const CodecDecompressParams* p, int32_t* width, int32_t* height);

// Hands a new image buffer at `base`, rows `rowBytes` apart, to the host's destination pixel map.
void SetYUVTransferBuffer(CodecDecompressParams* p, Ptr base, int32_t rowBytes);

// A transfer codec's registration, as an image decompressor of ours in this folder.
constexpr ComponentRegistration YUVTransferRegistration(OSType subtype, ComponentRoutineProcPtr entry,
                                                        const char* name, const char* info,
                                                        std::span<const ComponentResourceSpec> resources) {
    return ComponentRegistration{
        .description = {kImageDecompressorComponentType, subtype, kVistrelManufacturer, 0, 0},
        .entry = entry,
        .name = name,
        .info = info,
        .version = kYUVTransferCodecVersion,
        .resources = resources,
        .sourceFolder = "codecs/base/transfer",
    };
}
