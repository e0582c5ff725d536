// `vistrel record --list-devices` run as a program, over virtual cameras added for the run.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/tool_run.h"

namespace {

const std::string kData = std::string(VISTREL_TEST_DATA) + "/capture/";

TEST(RecordTool, ListsEveryDeviceWithItsInputsModesControlsAndFeatures) {
    ToolRun run = RunVistrel("record --list-devices --virtual-camera " +
                             ShellQuoted("pattern:1280x720@30000/1001,format=2vuy,profile=iidc,inputs=2,sound=a:1") +
                             " --virtual-camera " + ShellQuoted("dv:" + kData + "ntsc.dv"));
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string& out = run.out;
    for (const char* line : {
             "virtual:1 \"Pattern camera 1\"\n",
             "  digitizer: subtype 'iidc' maker 'brnk'",
             "  input 1: \"Pattern 2\" format 1 standards NTSC,PAL live\n",
             "  mode: '2vuy' 1280x720 at 30000/1001 frames a second\n",
             "  control: contrast 0x8000 default 0x8000\n",
             "  feature: 'mech' 'focu' \"Focus\" raw 0-1000 value 500",
             "  sound input: a:1\n",
             "virtual:2 \"ntsc.dv\"\n",
             "  input 0: \"ntsc.dv\" format 0 standards NTSC\n",  // a file: not live
             "  mode: 'dvc ' 720x480 at 30000/1001 frames a second\n",
             "2 video devices\n",
         })
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    EXPECT_LT(out.find("virtual:1 "), out.find("virtual:2 "));
}

TEST(RecordTool, RefusesBadCamerasAndMissingOptions) {
    ToolRun none = RunVistrel("record --list-devices");
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "0 video devices\n");  // no camera on this machine, none added
    ToolRun bad = RunVistrel("record --list-devices --virtual-camera " + ShellQuoted("dv:" + kData + "stream.mjpeg"), true);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("(codec bad data)"), std::string::npos) << bad.out;
    EXPECT_EQ(RunVistrel("record", true).status, 2);
}

}  // namespace
