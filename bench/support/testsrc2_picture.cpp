/*
 * Has ffmpeg draw one test frame, keeps its pixels for the program's life, and records them as a
 * picture by drawing them between opening and closing it. Testsrc2Picture builds a new picture at
 * each call from the same cached pixels.
 */
#include "bench/support/testsrc2_picture.h"

#include <string>

#include "bench/support/bench_support.h"
#include "host/graphics/graphics.h"

const std::vector<unsigned char>& Testsrc2Pixels() {
    static const std::vector<unsigned char> pixels = [] {
        const std::string bytes = RunForOutput(
            "ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=640x480:rate=25 -frames:v 1 -pix_fmt argb -f rawvideo -");
        // A complete frame is 640 x 480 x 4 = 1228800 bytes.
        return std::vector<unsigned char>(bytes.begin(), bytes.end());
    }();
    return pixels;
}

PicHandle Testsrc2Picture() {
    constexpr int kW = kTestsrc2Width, kH = kTestsrc2Height;
    const Rect bounds{0, 0, kH, kW};
    GWorldPtr source = nullptr, target = nullptr;
    VYNewGWorldFromPtr(&source, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0,
                       reinterpret_cast<Ptr>(const_cast<unsigned char*>(Testsrc2Pixels().data())), kW * 4);
    NewGWorld(&target, 32, &bounds, nullptr, nullptr, 0);
    if (!source || !target) return nullptr;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // The current port and device are saved here and put back before the target world is disposed
    // of.
    GetGWorld(&port, &device);
    SetGWorld(target, nullptr);
    const OpenCPicParams params{bounds, 0, 0, -2, 0, 0};
    PicHandle picture = OpenCPicture(&params);
    // Must stand between OpenCPicture and ClosePicture, as that is what puts the drawing into the
    // picture.
    CopyBits(GetGWorldPixMap(source), GetGWorldPixMap(target), &bounds, &bounds, kSrcCopyMode, nullptr);
    ClosePicture();
    SetGWorld(port, device);
    DisposeGWorld(source);
    DisposeGWorld(target);
    return picture;
}
