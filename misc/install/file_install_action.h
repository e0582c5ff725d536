// Install actions ('inac'): the steps that put one entry of an installer archive in place.
//
// The file install action ('inac' 'file') reads the entry's parameter atom from the archive, writes
// the file it describes (its data and resource forks, stored or through a data decompressor) into the
// temporary-items folder, swaps it into its destination folder, sends the file it replaces to the
// trash, sets the file's dates and information flags, and afterwards can run the initialisation
// routines the installed file names. The component install action ('inac' 'thng') is built on it
// and, after a successful install, registers the components of the installed file.
//
// Archive layout (big-endian; an atom is a 32-bit size counting its 8-byte header, a type, data): the
// 'file' atom's children are 'fnam' and 'unam' (0 to 63 bytes), 'ftyp' 'fcrt' 'fmdt' 'fflg' 'comp'
// 'vers' 'loca' 'iprc' 'uprc' 'unap' (exactly 4), 'dfrk' and 'rfrk' (fork payloads: the fork's bytes,
// or with a 'comp' subtype a 32-bit decompressed size and the compressed stream); others are skipped.
// Every child must lie inside the 'file' atom and the 'file' atom inside the archive; a file name must
// be a safe name (no '/', NUL, "." or "..").
#pragma once

#include "host/components/components.h"
#include "host/core/fourcc.h"
#include "host/files/file_manager.h"

namespace misc {

inline constexpr OSType kVYInstallActionType = FourCC("inac");
inline constexpr OSType kVYFileInstallActionSubType = FourCC("file");
inline constexpr OSType kVYThingInstallActionSubType = FourCC("vycm");
inline constexpr UInt32 kVYInstallActionVersion = 0x00010008;
inline constexpr UInt32 kVYInstallFailedBit = 0x2;
inline constexpr UInt16 kVYHasBeenInitedFlag = 0x0100;
inline constexpr OSType kVYInstallInfoFileSpec = FourCC("ifsp");
inline constexpr OSType kVYInstallInfoNativePath = FourCC("exnp");
inline constexpr OSType kVYInitRecordType = FourCC("nini");
inline constexpr UInt32 kVYInitAtPostInstall = 0x8;
inline constexpr size_t kVYInstallCopyChunk = 32768;
inline constexpr size_t kVYInstallOutputChunk = 98304;

struct FileInstallGlobals {
    ComponentInstance self;
    ComponentInstance target;
    SInt16 sourceFile;
    SInt32 parameterOffset;
    SInt32 parameterSize;
    SInt32 dataForkOffset;
    SInt32 resourceForkOffset;
    Str63 fileName;
    Str63 secondName;
    OSType fileType;
    UInt32 date;
    OSType creator;
    UInt32 fileFlags;
    OSType codecSubType;
    UInt32 version;
    OSType folderType;
    UInt32 runInit;
    UInt32 uprc;
    UInt32 unap;
    UInt8 failed;
    UInt8 created;
    UInt8 redirected;
    UInt8 outputMade;
    FSSpec output;
    FSSpec destination;
};

struct ThingInstallGlobals {
    ComponentInstance self;
    ComponentInstance target;
    ComponentInstance base;
};

extern const ComponentRegistration kFileInstallActionRegistration;
extern const ComponentRegistration kThingInstallActionRegistration;
VYStatus FileInstallAction_ComponentDispatch(ComponentParameters* params, void* storage);
VYStatus ThingInstallAction_ComponentDispatch(ComponentParameters* params, void* storage);

}  // namespace misc
