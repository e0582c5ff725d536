// Thumbnails of the preview components. The image-file preview of a 4000 x 3000 JPEG (the whole image
// decoded through the graphics importer, drawn at thumbnail size, the picture made) beside
// ImageMagick's `convert F -thumbnail 80x80 out.pict` on the same file, both in processor time, in
// alternating rounds (neither side is given a JPEG size hint). The picture preview's thumbnail of a
// 1920 x 1080 PackBits picture file, per call.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/support/bench_support.h"
#include "bundle/bundle.h"
#include "host/core/fourcc.h"
#include "host/core/status.h"
#include "host/files/file_manager.h"
#include "host/interfaces/preview_glue.h"
#include "host/memory/memory.h"
#include "misc/preview/preview_components.h"

namespace {

FSSpec SpecOf(const std::string& path) {
    FSRef ref{};
    FSSpec spec{};
    FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr);
    FSMakeFSSpecFromRef(&ref, &spec);
    return spec;
}

// The processor time (user and system, the children's) of one run of a shell command line.
bool MakePreview(OSType subType, const FSSpec& spec) {
    ComponentInstance ci = nullptr;
    if (OpenADefaultComponent(kPreviewComponentType, subType, &ci) != kErrNone) return false;
    OSType type = 0;
    Handle made = nullptr;
    const bool ok = PreviewMakePreview(ci, &type, &made, &spec, nullptr) == kErrNone && made;
    DisposeHandle(made);
    CloseComponent(ci);
    return ok;
}

void BM_ImagePreviewBesideImageMagick(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string jpeg = BenchScratchPath("thumbnail", "big.jpg");
    const std::string out = BenchScratchPath("thumbnail", "im.pict");
    if (std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=s=4000x3000 -frames:v 1 -q:v 3 '" + jpeg + "'").c_str()))
        return state.SkipWithError("ffmpeg could not make the JPEG");
    const FSSpec spec = SpecOf(jpeg);
    const std::string convert = "convert '" + jpeg + "' -thumbnail 80x80 'pict:" + out + "'";
    for (auto _ : state) {
        const PairedTimes t = TimePairs(
            BenchRounds(5),
            [&] {
                const double t0 = ProcessCpuSeconds();
                return MakePreview(FourCC("JPEG"), spec) ? ProcessCpuSeconds() - t0 : -1;
            },
            [&] { return ChildCpuSeconds(convert); });
        if (!t.ok) return state.SkipWithError("a side failed");
        ReportPairs(state, t, "imagemagick", 4000.0 * 3000.0);
    }
    unlink(jpeg.c_str());
    unlink(out.c_str());
}
BENCHMARK(BM_ImagePreviewBesideImageMagick)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PicturePreviewOfPackBitsPicture(benchmark::State& state) {
    if (VistrelInitialize() != kErrNone) return state.SkipWithError("no bundle");
    const std::string pict = BenchScratchPath("thumbnail", "hd.pict");
    if (std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080 -frames:v 1 -f image2pipe -c:v ppm - | "
                     "convert - 'pict:" + pict + "'").c_str()))
        return state.SkipWithError("could not make the picture");
    const FSSpec spec = SpecOf(pict);
    for (auto _ : state)
        if (!MakePreview(misc::kVYPicturePreviewSubType, spec)) return state.SkipWithError("make failed");
    unlink(pict.c_str());
}
BENCHMARK(BM_PicturePreviewOfPackBitsPicture)->Unit(benchmark::kMillisecond);

}  // namespace
