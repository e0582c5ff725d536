// vistrel decode FILE.pcd --size WxH [--scale S] [--depth 32|16|8|40] --out PATH: one resolution of a
// Photo CD image pack (or a bare image) drawn through the image compression manager.
#pragma once

class ToolArgs;

// Runs it from the decode command's arguments; the command's exit status.
int VistrelDecodePhotoCD(ToolArgs& args);
