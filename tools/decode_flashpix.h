// vistrel decode FILE.fpx [--index N] [--scale F] [--depth 32|40] --out PATH: image N of a FlashPix file
// drawn by the FlashPix graphics importer through the FlashPix decompressor.
#pragma once

class ToolArgs;

// Runs it from the decode command's arguments; the command's exit status.
int VistrelDecodeFlashPix(ToolArgs& args);
