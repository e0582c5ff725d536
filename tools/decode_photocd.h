// vistrel decode FILE.pcd --size WxH [--scale S] [--depth 32|16|8|40] --out PATH: one resolution of a
// Photo CD image pack (or a bare image) drawn through the image compression manager.
#pragma once

#include <string>
#include <vector>

// Whether the arguments ask for a Photo CD decode (a .pcd file, or --size).
bool VistrelIsPhotoCDDecode(const std::vector<std::string>& args);
// Runs it; the command's exit status.
int VistrelDecodePhotoCD(const std::vector<std::string>& args);
