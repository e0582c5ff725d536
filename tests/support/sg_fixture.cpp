#include "tests/support/sg_fixture.h"

#include <cstdio>
#include <sstream>

#include "bundle/bundle.h"
#include "host/capture/vdig/video_digitizer.h"
#include "host/capture/virtual_camera.h"
#include "host/components/component_kit.h"
#include "host/files/file_manager.h"
#include "host/interfaces/datahandler_types.h"
#include "host/interfaces/sgvideo_glue.h"
#include "host/memory/memory.h"
#include "tests/support/tool_run.h"

Handle SGTestAlias(const std::string& path) {
    AliasHandle alias = nullptr;
    NewAliasMinimalFromFullPath(static_cast<SInt16>(path.size()), path.c_str(), nullptr, nullptr, &alias);
    return reinterpret_cast<Handle>(alias);
}

void SGFixture::SetUp() {
    ASSERT_EQ(VistrelInitialize(), kErrNone);
    // Small figures: pre-extension then stays a few megabytes.
    VYSetVolumeTestFigures({8 << 20, 100 << 20, false, true});
    ASSERT_EQ(OpenADefaultComponent(kSeqGrabComponentType, kSeqGrabComponentType, &grabber), kErrNone);
    ASSERT_EQ(StatusOf(SGInitialize(grabber)), kErrNone);
}

void SGFixture::TearDown() {
    CloseComponent(grabber);
    for (const std::string& uid : cameras) VYRemoveVideoDevice(uid);
    VYResetVolumeTestFigures();
    VYResetMemoryTestHooks();
}

SGChannel SGFixture::AddChannel(SGTestChannelState** state) {
    SGChannel c = nullptr;
    EXPECT_EQ(StatusOf(SGNewChannel(grabber, kSGTestChannelSubType, &c)), kErrNone);
    if (state) *state = c ? RegisteredSGTestChannel::State(c) : nullptr;
    if (c) channels.push_back(c);
    return c;
}

SGChannel SGFixture::AddCameraChannel(const std::string& camera) {
    EXPECT_EQ(VYRegisterVideoDigitizers(), kErrNone);
    std::shared_ptr<VYVideoDevice> device;
    std::string why;
    EXPECT_EQ(VYAddVirtualCamera(camera, &device, &why), kErrNone) << why;
    if (!device) return nullptr;
    cameras.push_back(device->Info().uid);
    SGChannel c = nullptr;
    ComponentInstance digitizer = nullptr;
    EXPECT_EQ(StatusOf(SGNewChannel(grabber, kSGVideoChannelSubType, &c)), kErrNone);
    if (c == nullptr) return nullptr;
    EXPECT_EQ(OpenAComponent(VYVideoDigitizerOfDevice(device->Info().uid), &digitizer), kErrNone);
    EXPECT_EQ(StatusOf(SGSetVideoDigitizerComponent(c, digitizer)), kErrNone);
    return c;
}

VYStatus SGFixture::SetOutput(const std::string& name, int32_t flags) {
    Handle alias = SGTestAlias(dir.Join(name));
    const VYStatus err = StatusOf(SGSetDataRef(grabber, alias, kAliasDataRefType, flags));
    DisposeHandle(alias);
    return err;
}

VYStatus SGFixture::Record(size_t idles) {
    VYStatus first = StatusOf(SGStartRecord(grabber));
    for (size_t i = 0; i < idles && !first; ++i) first = StatusOf(SGIdle(grabber));
    const VYStatus stop = StatusOf(SGStop(grabber));
    return first ? first : stop;
}

std::vector<SGProbePacket> SGProbePackets(const std::string& path, const std::string& extra) {
    const ToolRun run = RunCommand("ffprobe -v error " + extra +
                                   " -show_entries packet=pos,size,duration -of csv=p=0 -select_streams v:0 " +
                                   ShellQuoted(path));
    std::vector<SGProbePacket> out;
    std::istringstream in(run.out);
    std::string line;
    while (std::getline(in, line)) {
        // ffprobe prints the fields in its own order: duration, size, pos.
        long long d = 0, s = 0, pos = 0;
        if (std::sscanf(line.c_str(), "%lld,%lld,%lld", &d, &s, &pos) == 3) out.push_back({pos, s, d});
    }
    return out;
}
