// Movies' frames and still image files as vistrel decode draws them, for the commands that take them
// further: vistrel encode and the visual-context paths of vistrel decode.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/core/types.h"
#include "host/visual/visual_context.h"
#include "tools/file_bytes.h"
#include "tools/tool_options.h"

// vistrel decode FILE --image-queue --png DIR: every frame pushed through an image queue into a visual
// context and each pull's image written as DIR/frame_NNNN.png; the command's exit status.
int VistrelDecodeThroughImageQueue(const std::string& file, const std::string& dir);
// vistrel decode FILE --visual-context pixelbuffer|opengl (--framemd5 | --png DIR): the same through a
// pixel-buffer or an OpenGL-texture context (its textures read back in the tool's own OpenGL context),
// each image listed as a framemd5 line of argb or written as a PNG file; the command's exit status.
// Visual units placed in front of the context: the deinterlacer (frames taken as interlaced, top field
// first) and then the adjustment unit.
struct VistrelVisualUnits {
    bool adjust = false;
    float hue = 0, saturation = 1, brightness = 0, contrast = 1;  // hue in units of pi
    int deinterlace = 0;                                          // 0 none, 1 the first field, 2 both blended
};
// The units in front of a context: each opened, given its output and asked for its input, which the next
// one outward (or the producer) feeds; closed, last first, with the chain.
class VistrelVisualUnitChain {
  public:
    VistrelVisualUnitChain() = default;
    ~VistrelVisualUnitChain();
    VistrelVisualUnitChain(const VistrelVisualUnitChain&) = delete;
    VistrelVisualUnitChain& operator=(const VistrelVisualUnitChain&) = delete;
    // *front receives the context the producer feeds (the context itself without units).
    VYStatus Build(VYVisualContextRef context, const VistrelVisualUnits& units, VYVisualContextRef* front);

  private:
    struct Unit {
        ComponentInstance unit;
        VYVisualContextRef input;
    };
    VYStatus Add(OSType subType, VYVisualContextRef* front);
    std::vector<Unit> units_;
};
// Marks a frame as interlaced for the deinterlacer: two fields, the top one first.
void VistrelMarkInterlaced(FWImageBufferRef frame);
// The rows of the commands that draw through a visual context, and their reading into units (a usage
// error recorded in args).
inline const ToolOption kVisualAdjustOption{
    "adjust", "SETTINGS",
    "with --visual-context: the adjustment unit's hue=H,saturation=S,brightness=B,contrast=C (any of them)"};
inline const ToolOption kVisualDeinterlaceOption{
    "deinterlace", "first|blend", "with --visual-context: the deinterlacer in front of the context"};
void VistrelReadUnitOptions(ToolArgs& args, VistrelVisualUnits* units);
// Reads "hue=H,saturation=S,brightness=B,contrast=C" (any of them, in any order) into units.
bool VistrelParseAdjust(const std::string& text, VistrelVisualUnits* units);
int VistrelDecodeThroughVisualContext(const std::string& file, const std::string& kind, bool framemd5,
                                      const std::string& dir, const VistrelVisualUnits& units = {});

// A still image file's first image drawn as vistrel decode draws it: packed 32-bit ARGB rows at the
// block's start. kErrParam when the file is not a still image; *why says what else failed.
VYStatus VistrelDrawStillFile(const std::string& path, ToolBlock* argb, int* width, int* height, std::string* why);

// Registers an access key (the host's store) of a type for the rest of the run: `--key NAME=VALUE`.
VYStatus VistrelRegisterAccessKey(const std::string& name, const std::string& value);
