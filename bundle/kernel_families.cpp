/*
 * Flattens the kernel families of the codecs and the sound code into plain records of names and
 * feature masks, so that tools can list them without knowing the kernel table types. Each family
 * comes from its own accessor function and passes through one template, which copies its name, its
 * variants and its current choice. The feature queries at the end only forward to the shared
 * processor code.
 */
#include "bundle/kernel_families.h"

#include "audio/purevoice/core/search_kernels.h"
#include "codecs/base/raw/row_kernels.h"
#include "codecs/base/transfer/blitter_copy.h"
#include "codecs/base/transfer/yuv410_upsample.h"
#include "codecs/base/transfer/yuv_planar_walk.h"
#include "codecs/base/transfer/yuv_rgb_walk.h"
#include "codecs/common/byte_swap.h"
#include "codecs/h264/dsp/deblock_kernels.h"
#include "codecs/h264/dsp/dequant_kernels.h"
#include "codecs/h264/dsp/forward_transform.h"
#include "codecs/h264/dsp/inter_pred.h"
#include "codecs/h264/dsp/intra_pred.h"
#include "codecs/h264/dsp/inverse_transform.h"
#include "codecs/h264/dsp/sad_kernels.h"
#include "codecs/h264/dsp/ssd_kernels.h"
#include "codecs/h264/dsp/yuv_to_2vuy.h"
#include "codecs/h264/encoder/analysis/flatness_kernels.h"
#include "codecs/image/dv/dv_kernels.h"
#include "codecs/image/h26x/core/h26x_color_kernels.h"
#include "codecs/image/h26x/core/h26x_mc.h"
#include "codecs/image/h26x/h263/h263_filters.h"
#include "codecs/image/h26x/h263/h263_motion.h"
#include "codecs/image/photocd/photocd_row_kernels.h"
#include "codecs/image/pixfmt/cmyk/cmyk_codec.h"
#include "codecs/image/pixfmt/deep/sixteen_deep_codec.h"
#include "codecs/image/pixfmt/r408/r408_codec.h"
#include "codecs/image/pixfmt/rgb2vuy/rgb_to_yuv_codec.h"
#include "codecs/image/png/png_row_kernels.h"
#include "codecs/image/tiff/tiff_row_kernels.h"
#include "codecs/image/tiff/tiff_write_kernels.h"
#include "codecs/jpeg/jpeg_encode_kernels.h"
#include "codecs/jpeg/jpeg_kernels.h"

namespace {

// Table differs from family to family, and the template drops it: only names and needs are copied,
// so families of unrelated kernel signatures fit in one vector. The variants keep the order of the
// family's own table.
template <typename Table>
VistrelKernelFamilyFacts FactsOf(const KernelFamily<Table>& family) {
    VistrelKernelFamilyFacts facts;
    facts.name = family.name();
    for (const KernelVariant<Table>& v : family.variants())
        facts.variants.push_back({v.name, v.needs});
    // Asking for the choice makes it if the family has not chosen yet, so a report can be what
    // settles it.
    facts.chosen = family.Chosen().name;
    return facts;
}

}  // namespace

// The list is written by hand, and its order is the order of the report. A family left out here
// still works for its codec but goes unseen by whatever reads this registry. Each call builds the
// records anew and asks every listed family for its choice.
std::vector<VistrelKernelFamilyFacts> VistrelKernelFamilies() {
    return {
        // Shared groundwork and the transfer codecs.
        FactsOf(ByteSwapFamily()),
        FactsOf(raw::RawRowFamily()),
        FactsOf(blit::SpanKernelFamily()),
        FactsOf(YUVWalkFamily()),
        FactsOf(YUVPlanarWalkFamily()),
        FactsOf(YUV410UpsampleFamily()),
        // The image codecs.
        FactsOf(JPEGDecodeKernelFamily()),
        FactsOf(JPEGEncodeKernelFamily()),
        FactsOf(PNGRowFamily()),
        FactsOf(TIFFRowFamily()),
        FactsOf(TIFFWriteRowFamily()),
        FactsOf(PhotoCDRowFamily()),
        FactsOf(DVDecodeKernelFamily()),
        FactsOf(DVEncodeKernelFamily()),
        FactsOf(CMYKKernelFamily()),
        FactsOf(R408KernelFamily()),
        FactsOf(RGBToYUVKernelFamily()),
        FactsOf(SixteenDeepKernelFamily()),
        FactsOf(H26xMotionFamily()),
        FactsOf(H26xColorFamily()),
        FactsOf(H263FilterFamily()),
        FactsOf(H263SearchFamily()),
        // H.264.
        FactsOf(h264::IntraPredFamily()),
        FactsOf(h264::InterPredFamily()),
        FactsOf(h264::InverseTransformFamily()),
        FactsOf(h264::DequantFamily()),
        FactsOf(h264::DeblockFamily()),
        FactsOf(h264::ForwardKernelFamily()),
        FactsOf(h264::SadKernelFamily()),
        FactsOf(h264::SsdKernelFamily()),
        FactsOf(h264::FlatnessKernelFamily()),
        FactsOf(h264::Yuv420To2vuyFamily()),
        // Sound.
        FactsOf(purevoice::SearchKernelFamily()),
    };
}

uint32_t VistrelKernelFeatures() {
    return CodecKernelFeatures();
}

// Takes any mask, not just the current one: a variant's needs can be passed to name what it
// requires, or the result of VistrelKernelFeatures to name what may be used now.
std::string VistrelKernelFeatureNames(uint32_t features) {
    return CPUFeatureNames(features);
}
