// The sequence grabber's records and routines (seqgrab.cpp holds the selector table).
#pragma once

#include <atomic>
#include <cstdint>

#include "host/files/file_manager.h"
#include "host/interfaces/datahandler_glue.h"
#include "host/interfaces/seqgrab_glue.h"
#include "host/interfaces/sgchannel_glue.h"

// One of an output's two asynchronous write blocks. The state is 1 while its write is in flight,
// else the status of its last write; it is stored by the write's completion on the file layer's
// I/O threads and polled by the grabber's thread.
struct SGWriteBlock {
    std::atomic<int16_t> state;
    // Points at the output's bufferA or bufferB. The block does not own it; FreeBlocks disposes of
    // the buffers separately.
    Ptr data;
    // Bytes gathered so far, at most the output's bufferSize.
    int32_t count;
    int64_t offset;
};

// One destination for captured data. Outputs form a chain through nextOutput, and DoWrite moves
// down it as an output reaches its maximum offset or runs out of disk space. For an open output
// without a memory buffer, writePosition equals fileEnd plus the bytes held in currentBlock as
// long as writes succeed, so a change to one of the three needs the matching change to the others.
struct SGOutputRecord {
    FSSpec fileSpec;
    // Null while the output is closed. ChangeOneOutput skips an output whose handler is open, and
    // CloseDataHandler returns at once when it is null.
    ComponentInstance dataHandler;
    Handle dataRef;
    OSType dataRefType;
    // Unit for padding and reserving: 512 unless the data handler prefers another positive size.
    int32_t blockSize;
    // Sticky: once nonzero, DoWrite returns it without writing until ChangeOneOutput reopens the
    // output and clears it.
    int16_t lastWriteError;
    int32_t flags;
    // Offset handed out for the next appended bytes, counting those still waiting in currentBlock.
    int64_t writePosition;
    // Read from the data handler when the output opens, then lowered by a fixed cost for each
    // frame reference. Written bytes are not subtracted here; they add up in bytesConsumed, and
    // the two are compared.
    int64_t freeSpace;
    int64_t bytesConsumed;
    // When set, DoWrite copies into this handle, and the data reaches the file when
    // StopOneChannelData writes it out.
    Handle memoryBuffer;
    Boolean memoryBufferIsTemporary;
    // True from the writing of the placeholder header until CloseDataHandler replaces it with one
    // that holds the real size.
    Boolean headerPending;
    // Fill level of memoryBuffer. For an output without one, DoWrite sets it equal to
    // writePosition after a successful write.
    int64_t memoryUsed;
    int64_t memorySize;
    int64_t preextendedSize;
    // End of the bytes reserved or handed to the data handler, without those still in
    // currentBlock. CloseDataHandler sets the file to this size, which drops space reserved ahead.
    int64_t fileEnd;
    int64_t headerOffset;
    SGWriteBlock* blockA;
    SGWriteBlock* blockB;
    // Block that appends are filling, either blockA or blockB; null when the next append has to
    // choose one.
    SGWriteBlock* currentBlock;
    Ptr bufferA;
    Ptr bufferB;
    // Set when bufferA points into this locked handle. The handle is then what gets disposed of,
    // not the pointer.
    Handle tempHandleA;
    Handle tempHandleB;
    // Size of each of the two buffers, a multiple of blockSize so that a padded block still fits.
    int32_t bufferSize;
    // Cleared when the output opens. An output whose rate is still zero gets no write blocks, so
    // the rate has to be set between ChangeOneOutput and AllocateOneChannelAsyncBuffers.
    int32_t dataRate;
    int32_t deviceIndex;
    SGOutput nextOutput;
    int64_t maximumOffset;
    // Once set, appends and reserves pass this output by, while a fill that names it can still
    // reach bytes reserved earlier.
    Boolean full;
};

// Supplies the output for calls that name a channel but no output.
struct SGChannelEntry {
    SGChannel channel;
    SGOutput output;
};

// The settings dialog's sheet record, kept verbatim from the settings item 'shee'.
inline constexpr Size kSGSheetRecordSize = 12;

struct SGGlobals {
    ComponentInstance self;
    int32_t channelCount;
    Handle channelList;  // SGChannelEntry[]
    Boolean previewing;
    Boolean recording;
    uint8_t paused;
    Boolean moviesEntered;
    TimeBase timeBase;
    CGrafPtr port;
    GDHandle device;
    // With kSGOutputDontMakeMovie set here, SGAddExtendedMovieDataCall ends after the data proc
    // and writes nothing.
    int32_t dataOutputFlags;
    Boolean preparedForPreview;
    Boolean preparedForRecord;
    SGDataProcPtr dataProc;
    RefConType dataProcRefCon;
    Handle frameReferences;  // SGExtendedFrameInfo[]
    int32_t frameReferenceCount;
    // Added to frameReferenceCount this gives the array's capacity.
    // SGAddExtendedFrameReferenceCall grows the array when it is zero.
    int32_t freeFrameReferenceSlots;
    uint32_t maximumRecordTime;
    SGOutput mainOutput;
    Movie movie;
    int16_t lastMovieResID;
    Boolean lastMovieResIDValid;
    int32_t grabberFlags;
    // The settings dialog's fields, first part, belong to the dialog.
    Boolean legacyMovieStorage;
    Boolean earlyClient;
    // The settings dialog's fields, second part.
    Handle diskPowerHandle;
    double lastIndexingSuspension;
    Boolean recordingToDisk;
    // Settings: the dialog's positions, one 16-byte item per channel subtype, and its sheet record.
    UserData dialogPositions;
    uint8_t sheetRecord[kSGSheetRecordSize];
    // The settings dialog's fields (dialog/sg_dialog.h), made when first needed.
    struct SGDialogFields* dialogFields;
};

// The result points into the handle's block, so fetch it again after the list has been resized.
inline SGChannelEntry* Entries(SGGlobals* g) {
    return g->channelList ? reinterpret_cast<SGChannelEntry*>(*g->channelList) : nullptr;
}
SGChannelEntry* FindEntry(SGGlobals* g, SGChannel channel);
int32_t ChannelInfo(SGChannel channel, VYStatus* err);
// Simple messages to one channel: 0 close, 1 release, 2 start preview, 3 start record, 4 stop.
VYStatus ChannelMessage(SGChannel channel, int message);
VYStatus AllChannels(SGGlobals* g, int message);

// Outputs (sg_outputs.cpp).
SGOutput NewOutputRecord(Handle dataRef, OSType dataRefType, int32_t flags, VYStatus* err);
VYStatus AllocateMemoryBuffer(SGOutput output);
void DisposeMemoryBuffer(SGOutput output);

// Movie data (sg_moviedata.cpp).
VYStatus ChangeOneOutput(SGGlobals* g, SGOutput first);
VYStatus PrepareToChangeOneOutput(SGOutput first);
VYStatus CloseDataHandler(SGOutput output);
VYStatus AllocateOneChannelAsyncBuffers(SGGlobals* g, SGChannel channel, SGOutput first);
// Reports the first error of the final writes. ReleaseOneDataChannel returns nothing, so errors
// still pending in the blocks are seen only by calling this first.
VYStatus StopOneChannelData(SGOutput first);
void ReleaseOneDataChannel(SGOutput first);
void FreeBlocks(SGOutput output);

VYStatus SGOpen(SGGlobals* g, ComponentInstance self);
VYStatus SGClose(SGGlobals* g, ComponentInstance self);
VYStatus SGVersionCall(SGGlobals* g);
VYStatus SGInitializeCall(SGGlobals* g);
VYStatus SGSetDataOutputCall(SGGlobals* g, const FSSpec* movieFile, int32_t whereFlags);
VYStatus SGGetDataOutputCall(SGGlobals* g, FSSpec* movieFile, int32_t* whereFlags);
VYStatus SGSetGWorldCall(SGGlobals* g, CGrafPtr port, GDHandle device);
VYStatus SGGetGWorldCall(SGGlobals* g, CGrafPtr* port, GDHandle* device);
VYStatus SGNewChannelCall(SGGlobals* g, OSType channelType, SGChannel* channel);
VYStatus SGDisposeChannelCall(SGGlobals* g, SGChannel channel);
VYStatus SGStartPreviewCall(SGGlobals* g);
VYStatus SGStartRecordCall(SGGlobals* g);
VYStatus SGIdleCall(SGGlobals* g);
VYStatus SGStopCall(SGGlobals* g);
VYStatus SGPauseCall(SGGlobals* g, uint8_t pause);
VYStatus SGPrepareCall(SGGlobals* g, Boolean preview, Boolean record);
VYStatus SGReleaseCall(SGGlobals* g);
VYStatus SGGetMovieCall(SGGlobals* g, Movie* movie);
VYStatus SGSetMaximumRecordTimeCall(SGGlobals* g, uint32_t ticks);
VYStatus SGGetMaximumRecordTimeCall(SGGlobals* g, uint32_t* ticks);
VYStatus SGGetStorageSpaceRemainingCall(SGGlobals* g, uint32_t* bytes);
VYStatus SGGetTimeRemainingCall(SGGlobals* g, int32_t* ticksLeft);
VYStatus SGGetLastMovieResIDCall(SGGlobals* g, int16_t* resID);
VYStatus SGSetFlagsCall(SGGlobals* g, int32_t flags);
VYStatus SGGetFlagsCall(SGGlobals* g, int32_t* flags);
VYStatus SGSetDataProcCall(SGGlobals* g, SGDataProcPtr proc, RefConType refCon);
VYStatus SGNewChannelFromComponentCall(SGGlobals* g, SGChannel* channel, Component component);
VYStatus SGGetIndChannelCall(SGGlobals* g, int16_t index, SGChannel* channel, OSType* channelType);
VYStatus SGUpdateCall(SGGlobals* g, RgnHandle region);
VYStatus SGGetPauseCall(SGGlobals* g, uint8_t* paused);
VYStatus SGGetAlignmentProcCall(SGGlobals* g, VYAlignmentProcRecord* record);
VYStatus SGGetModeCall(SGGlobals* g, Boolean* preview, Boolean* record);
VYStatus SGSetDataRefCall(SGGlobals* g, Handle dataRef, OSType dataRefType, int32_t whereFlags);
VYStatus SGGetDataRefCall(SGGlobals* g, Handle* dataRef, OSType* dataRefType, int32_t* whereFlags);
VYStatus SGNewOutputCall(SGGlobals* g, Handle dataRef, OSType dataRefType, int32_t whereFlags,
                         SGOutput* output);
VYStatus SGDisposeOutputCall(SGGlobals* g, SGOutput output);
VYStatus SGSetOutputFlagsCall(SGGlobals* g, SGOutput output, int32_t whereFlags);
VYStatus SGSetChannelOutputCall(SGGlobals* g, SGChannel channel, SGOutput output);
VYStatus SGGetDataOutputStorageSpaceRemainingCall(SGGlobals* g, SGOutput output, uint32_t* space);
VYStatus SGSetOutputNextOutputCall(SGGlobals* g, SGOutput output, SGOutput next);
VYStatus SGGetOutputNextOutputCall(SGGlobals* g, SGOutput output, SGOutput* next);
VYStatus SGSetOutputMaximumOffsetCall(SGGlobals* g, SGOutput output, const wide* maxOffset);
VYStatus SGGetOutputMaximumOffsetCall(SGGlobals* g, SGOutput output, wide* maxOffset);
VYStatus SGGetOutputDataReferenceCall(SGGlobals* g, SGOutput output, Handle* dataRef, OSType* dataRefType);
// Appends without calling the data proc and without adding a frame reference.
VYStatus SGWriteExtendedMovieDataCall(SGGlobals* g, SGChannel channel, Ptr data, int32_t size, wide* offset,
                                      SGOutput* output);
VYStatus SGGetStorageSpaceRemaining64Call(SGGlobals* g, wide* bytes);
VYStatus SGGetDataOutputStorageSpaceRemaining64Call(SGGlobals* g, SGOutput output, wide* space);
VYStatus SGWriteMovieDataCall(SGGlobals* g, SGChannel channel, Ptr data, int32_t size, int32_t* offset);
VYStatus SGAddFrameReferenceCall(SGGlobals* g, SGFrameInfo* info);
VYStatus SGGetNextFrameReferenceCall(SGGlobals* g, SGFrameInfo* info, TimeValue* duration, int32_t* index);
VYStatus SGGetTimeBaseCall(SGGlobals* g, TimeBase* timeBase);
VYStatus SGAddMovieDataCall(SGGlobals* g, SGChannel channel, Ptr data, int32_t size, int32_t* offset,
                            int32_t chRefCon, TimeValue time, int16_t writeType);
VYStatus SGAddExtendedFrameReferenceCall(SGGlobals* g, SGExtendedFrameInfo* info);
VYStatus SGGetNextExtendedFrameReferenceCall(SGGlobals* g, SGExtendedFrameInfo* info, TimeValue* duration,
                                             int32_t* index);
VYStatus SGAddExtendedMovieDataCall(SGGlobals* g, SGChannel channel, Ptr data, int32_t size, wide* offset,
                                    int32_t chRefCon, TimeValue time, int16_t writeType,
                                    SGOutput* whichOutput);
VYStatus SGAddOutputDataRefToMediaCall(SGGlobals* g, SGOutput output, Media media, Handle description);
// Settings (sg_settings.cpp).
VYStatus SGSetSettingsCall(SGGlobals* g, UserData settings, int32_t flags);
VYStatus SGGetSettingsCall(SGGlobals* g, UserData* settings, int32_t flags);
VYStatus SGSetChannelSettingsCall(SGGlobals* g, SGChannel channel, UserData settings, int32_t flags);
VYStatus SGGetChannelSettingsCall(SGGlobals* g, SGChannel channel, UserData* settings, int32_t flags);
// Still pictures (sg_grabpict.cpp).
VYStatus SGGrabPictCall(SGGlobals* g, PicHandle* picture, const Rect* bounds, int16_t depth, int32_t flags);
// Device lists (sg_devices.cpp).
VYStatus SGDisposeDeviceListCall(SGGlobals* g, SGDeviceList list);
VYStatus SGSortDeviceListCall(SGGlobals* g, SGDeviceList list);
VYStatus SGAppendDeviceListToMenuCall(SGGlobals* g, SGDeviceList list, VYMenuRecord* menu);
void SGDataDoneProc(Ptr request, RefConType refCon, VYStatus status);
