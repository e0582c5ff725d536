// The dialog's preview of every registered transition (two sources or more) frame for frame against
// `vistrel effect` run as a program: the preview's 120 frames, with the effect's percentage going from 0
// to 1 over them, equal the tool's frames at progress i / 120 over the same source pictures (the preview's
// own sample pictures as it scaled them into the preview rectangle, written out as PNG files) and the same
// parameter set, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bundle/bundle.h"
#include "common/dialogitems/parameter_description.h"
#include "effects/dialog/parameter_dialog.h"
#include "effects/dialog/previews.h"
#include "host/atoms/atom_container.h"
#include "host/components/components.h"
#include "host/core/endian.h"
#include "host/core/fourcc.h"
#include "host/core/md5.h"
#include "host/core/status.h"
#include "host/graphics/graphics.h"
#include "host/interfaces/imagecodec_glue.h"
#include "host/memory/memory.h"
#include "host/settings/settings.h"
#include "tests/support/png_image.h"
#include "tests/support/requirements.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tool_run.h"

namespace {

std::string FourChars(OSType t) {
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char(t >> (24 - 8 * i));
    return s;
}

// A parameter set with the percentage going from 0 to 1.0 over the effect.
VYAtomContainer PercentageTween() {
    VYAtomContainer c = nullptr;
    VYNewAtomContainer(&c);
    VYAtom pcnt = 0;
    VYInsertChild(c, 0, FourCC("pcnt"), 1, 0, 0, nullptr, &pcnt);
    uint8_t type[4], ends[8];
    StoreBE32(type, kVYParamDataFixed);
    StoreBE32(ends, 0);
    StoreBE32(ends + 4, 0x10000);
    VYInsertChild(c, pcnt, kVYParamTweenTypeAtom, 1, 0, 4, type, nullptr);
    VYInsertChild(c, pcnt, kVYParamDataAtom, 1, 0, 8, ends, nullptr);
    return c;
}

bool WriteContainer(const std::string& path, VYAtomContainer c) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(*c), GetHandleSize(c));
    return bool(out);
}

struct Transition {
    OSType subType;
    int32_t sources;
};

std::vector<Transition> RegisteredTransitions() {
    std::vector<Transition> out;
    ComponentDescription want{kImageDecompressorComponentType, 0, 0, 0, 0};
    for (Component comp = FindNextComponent(nullptr, &want); comp; comp = FindNextComponent(comp, &want)) {
        ComponentDescription d{};
        if (GetComponentInfo(comp, &d, nullptr, nullptr, nullptr) != kErrNone) continue;
        ComponentInstance inst = OpenComponent(comp);
        if (!inst) continue;
        VYAtomContainer list = nullptr;
        UInt32 sources = 0;
        if (CallComponentCanDo(inst, kImageCodecGetParameterListSelect) == 1 &&
            ImageCodecGetParameterList(inst, &list) == kErrNone && list &&
            VYReadParamWord(list, kVYParamSourcesAtom, &sources) == kErrNone && sources >= 2)
            out.push_back({d.componentSubType, static_cast<int32_t>(sources)});
        VYDisposeAtomContainer(list);
        CloseComponent(inst);
    }
    return out;
}

// The port's pixels as the tool hashes them: ARGB rows packed.
std::string PortHash(GWorldPtr port, int width, int height) {
    PixMapHandle pm = GetGWorldPixMap(port);
    std::vector<uint8_t> packed(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
        std::memcpy(packed.data() + size_t(y) * size_t(width) * 4, (*pm)->baseAddr + ptrdiff_t(y) * (*pm)->rowBytes,
                    size_t(width) * 4);
    return MD5::Hex(packed.data(), packed.size());
}

TEST(PreviewFrames, EveryTransitionsPreviewIsTheToolsFrames) {
    REQUIRE_OR_SKIP(!VistrelToolPath().empty(), "the vistrel tool is not built beside the tests");
    VistrelInitialize();
    VYResetHostSettings();
    const std::vector<Transition> transitions = RegisteredTransitions();
    ASSERT_GE(transitions.size(), 10u);
    ScopedTempDir tmp;
    // The tool takes decimal fractions: i / 120 written with enough digits to round to the same time.
    std::string points;
    for (int i = 0; i < kVYPreviewFrames; ++i) {
        char p[32];
        std::snprintf(p, sizeof p, "%s%.9f", i ? "," : "", i / 120.0);
        points += p;
    }
    size_t animated = 0;
    for (const Transition& t : transitions) {
        const std::string name = FourChars(t.subType);
        SCOPED_TRACE(name);
        ComponentInstance effect = OpenDefaultComponent(kImageDecompressorComponentType, t.subType);
        ASSERT_NE(effect, nullptr);
        VYAtomContainer description = nullptr;
        ASSERT_EQ(ImageCodecGetParameterList(effect, &description), kErrNone);
        // Built as a real effect's dialog, its start and end values shown: a 'pcnt' item takes the tween.
        VYAtomContainer values = PercentageTween();
        VYParameterDialog record = nullptr;
        ASSERT_EQ(ImageCodecCreateStandardParameterDialog(effect, description, values, kVYParamDialogShowOptional,
                                                          nullptr, 0, &record),
                  kErrNone);
        VYAtomContainer parameters = nullptr;
        ASSERT_EQ(VYMakePreviewParameters(record->dialog, record, &parameters), kErrNone);
        const std::string set = tmp.path() + "/" + name + ".set";
        ASSERT_TRUE(WriteContainer(set, parameters));
        const bool tweened = VYFindChildByID(parameters, 0, FourCC("pcnt"), 1, nullptr) != 0 &&
                             VYCountChildrenOfType(parameters, VYFindChildByID(parameters, 0, FourCC("pcnt"), 1, nullptr),
                                                   kVYParamTweenTypeAtom) == 1;
        animated += tweened;

        const Rect bounds{0, 0, 120, 160};
        GWorldPtr port = nullptr;
        ASSERT_EQ(NewGWorld(&port, 32, &bounds, nullptr, nullptr, 0), kErrNone);
        VYParamPreviewRecord* preview = nullptr;
        ASSERT_EQ(CreatePreviewRecord(port, record, &bounds, parameters, false, &preview), kErrNone);
        const int width = preview->previewRect.right - preview->previewRect.left;
        const int height = preview->previewRect.bottom - preview->previewRect.top;
        EXPECT_EQ(width, 160);
        EXPECT_EQ(height, 120);
        // The sources as the preview drew them.
        std::string sources;
        for (int slot = 0; slot < t.sources && slot < kVYPreviewSlots; ++slot) {
            ASSERT_NE(preview->worlds[slot], nullptr) << "slot " << slot;
            const std::string png = tmp.path() + "/" + name + "_src" + std::to_string(slot) + ".png";
            ASSERT_TRUE(vistrel::test::WritePng(png, GetGWorldPixMap(preview->worlds[slot])));
            sources += " --source " + ShellQuoted(png);
        }
        std::vector<std::string> ours;
        for (int i = 0; i < kVYPreviewFrames; ++i) {
            ASSERT_EQ(DrawOnePreview(record, port, preview, true), kErrNone) << "frame " << i;
            ours.push_back(PortHash(port, width, height));
        }
        DisposePreviewRecord(preview);
        DisposeGWorld(port);
        ImageCodecDismissStandardParameterDialog(effect, record);
        VYDisposeAtomContainer(values);
        VYDisposeAtomContainer(description);
        CloseComponent(effect);

        const ToolRun run = RunVistrel("effect " + ShellQuoted(name) + sources + " --parameters " + ShellQuoted(set) +
                                       " --accuracy 512 --at " + points + " --framemd5");
        ASSERT_EQ(run.status, 0) << run.out;
        const std::vector<std::string> theirs = FrameMd5Hashes(run.out);
        ASSERT_EQ(theirs.size(), ours.size());
        int differing = 0, first = -1;
        for (size_t i = 0; i < ours.size(); ++i) {
            if (ours[i] == theirs[i]) continue;
            if (first < 0) first = int(i);
            ++differing;
        }
        EXPECT_EQ(differing, 0) << "first differing frame " << first;
        // A tweened transition moves: its first and last frames differ.
        if (tweened) {
            EXPECT_NE(ours.front(), ours.back());
        }
    }
    // The transitions with a percentage (cross fade, wipes, push, slide, zoom, implode, matte) animate.
    EXPECT_GE(animated, 6u);
}

}  // namespace
