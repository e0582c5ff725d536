// Status codes. Every bare number lives here once; code everywhere else uses the names.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/types.h"

// General host codes.
inline constexpr OSErr noErr = 0;
inline constexpr OSErr kErrQueueFull = -1;                        // queue element or list full
inline constexpr OSErr kErrQueueElementNotFound = kErrQueueFull;  // same code: element not in the queue
inline constexpr OSErr kErrNeededObjectMissing = kErrQueueFull;   // same code: a needed object is missing
inline constexpr OSErr kErrUnimplemented = -4;                    // routine not present
inline constexpr OSErr kErrRead = -19;                            // data could not be read
inline constexpr OSErr kErrIO = -36;                              // I/O failure
inline constexpr OSErr kErrBadName = -37;                         // bad file name
inline constexpr OSErr kErrFileNotOpen = -38;
inline constexpr OSErr kErrNotOpen = -28;             // not open (a file size set with no write file)
inline constexpr OSErr kErrEOF = -39;                 // end of file (short read)
inline constexpr OSErr kErrPosition = -40;            // position before start of file
inline constexpr OSErr kErrMemFullOpeningFile = -41;  // memory full while opening a file handler
inline constexpr OSErr kErrTooManyFiles = -42;        // too many files open
inline constexpr OSErr kErrFileNotFound = -43;
inline constexpr OSErr kErrVolumeLocked = -44;  // write-protected volume
inline constexpr OSErr kErrFileLocked = -45;
inline constexpr OSErr kErrFileBusy = -47;
inline constexpr OSErr kErrDuplicateName = -48;  // file already exists
inline constexpr OSErr kErrParam = -50;
inline constexpr OSErr kErrReferenceNumber = -51;  // bad file reference number
inline constexpr OSErr kErrWritePermission = -61;  // file not open for writing
inline constexpr OSErr kErrPermission = -54;       // permission denied
inline constexpr OSErr kErrDirNotFound = -120;
inline constexpr OSErr kErrNotADirectory =
    -1302;  // not a plain file: a folder or device where a file was expected
inline constexpr OSErr kErrUserCanceled = -128;
inline constexpr OSErr kErrMemFull = -108;    // out of memory
inline constexpr OSErr kErrNilHandle = -109;  // null master pointer
inline constexpr OSErr kErrMemWZ = -111;      // disposed or foreign block
inline constexpr OSErr kErrMemPurged = -112;  // block was purged
inline constexpr OSErr kErrMemLocked = -117;  // block is locked and cannot move
inline constexpr OSErr kErrResNotFound = -192;
inline constexpr OSErr kErrResFNotFound = -193;  // resource file not found
inline constexpr OSErr kErrAddResFailed = -194;
inline constexpr OSErr kErrMapRead = -199;  // resource map unreadable
inline constexpr OSErr kErrDiskFull = -34;
inline constexpr OSErr kErrFileSystemInternal = -1309;
inline constexpr OSErr kErrDifferentVolumes = -1303;  // objects on different volumes
inline constexpr OSErr kErrFSRefsDifferent = -1420;   // two references name different objects
inline constexpr OSErr kErrNeedsForkCall = -1310;     // a size or position above what a classic call holds
inline constexpr OSErr kErrNSV = -35;                 // no such volume
inline constexpr OSErr kErrAliasNotResolved = -1410;  // alias cannot be resolved
inline constexpr OSErr kErrInvalidURL = -2199;
inline constexpr OSErr kErrPropertySizeMismatch = -210;
inline constexpr OSErr kErrFeatureUnsupported = -666;
inline constexpr OSErr kErrMuted = -64;
inline constexpr OSErr kErrDeviceHog = -227;
inline constexpr OSErr kErrSIUnsupportedInfo = -231;
inline constexpr OSErr kErrFormatUnsupported = -206;
inline constexpr OSErr kErrBadSampleDescription = -208;   // description too short or its size wrong
inline constexpr OSErr kErrGestaltUndefSelector = -5551;  // no such attribute selector
inline constexpr OSErr kErrObjectDeleted = -29295;        // semaphore destroyed during the wait
inline constexpr OSErr kErrTimeout = -29296;              // wait ended by its time-out

// Component manager.
inline constexpr OSErr kErrBadComponentSelector = static_cast<OSErr>(0x80008002);
inline constexpr OSErr kErrBadComponentInstance = static_cast<OSErr>(0x80008001);
inline constexpr OSErr kErrNoComponent = -3000;       // no component matches or instance invalid
inline constexpr OSErr kErrMissingComponent = -1856;  // a required component is missing

// Movie toolbox.
inline constexpr OSErr kErrCouldNotResolveDataRef =
    -2000;                                              // data reference unusable (also: overlong MIME type)
inline constexpr OSErr kErrBadPublicMovieAtom = -2002;  // malformed atom
inline constexpr OSErr kErrCantFindHandler = -2003;     // handler component or data handler not found
inline constexpr OSErr kErrCantOpenHandler = -2004;     // handler not opened (also: no clock to delegate to)
inline constexpr OSErr kErrNoDataHandler = -2007;
inline constexpr OSErr kErrInvalidDataRef = -2012;      // a null data reference
inline constexpr OSErr kErrInvalidDataHandler = -2013;  // a null data handler
// An in-memory ('hndl', 'ptr ') data reference read from a movie file: refused as the
// movie's security policy refuses it.
inline constexpr OSErr kErrInMemoryDataRefFromFile = kErrPermission;
inline constexpr OSErr kErrInvalidMedia = -2008;  // also: parameter or expression of the wrong kind
inline constexpr OSErr kErrInvalidTrack = -2009;
inline constexpr OSErr kErrInvalidMovie = -2010;           // also: movie target not found
inline constexpr OSErr kErrInvalidSampleTable = -2011;     // no sample table
inline constexpr OSErr kErrInvalidDuration = -2014;        // a time range of duration 0
inline constexpr OSErr kErrInvalidTime = -2015;            // time outside the media
inline constexpr OSErr kErrMediaTypesDontMatch = -2018;    // track of the wrong media kind
inline constexpr OSErr kErrUserDataItemNotFound = -2026;   // movie without user data
inline constexpr OSErr kErrMaxSizeToGrowTooSmall = -2027;  // buffer too small
inline constexpr OSErr kErrTrackNotInMovie = -2030;        // track target not found
inline constexpr OSErr kErrTimeNotInTrack = -2031;         // time outside the track
inline constexpr OSErr kErrBadEditIndex = -2033;
inline constexpr OSErr kErrDataNotOpenForWrite = -2043;      // flush, put or append without a write file
inline constexpr OSErr kErrDataAlreadyOpenForWrite = -2044;  // opened for writing twice
inline constexpr OSErr kErrDataAlreadyClosed = -2045;        // closing a write file that is not open
inline constexpr OSErr kErrEndOfDataReached = -2046;         // output beyond its maximum size
inline constexpr OSErr kErrDataNoDataRef = -2047;            // no data reference to open
inline constexpr OSErr kErrNoMovieFound = -2048;             // no movie atom in the file
inline constexpr OSErr kErrInvalidDataRefContainer = -2049;  // no data-reference container
inline constexpr OSErr kErrBadDataRefIndex = -2050;
inline constexpr OSErr kErrNoDefaultDataRef = -2051;  // no data reference
inline constexpr OSErr kErrCantReuseSamples = -2052;  // samples had to be reused and were not found
inline constexpr OSErr kErrReadGivenUp = -2149;       // a scheduled read was given up; it may be made again
inline constexpr OSErr kErrNoSampleDescription = -2041;        // no sample description given
inline constexpr OSErr kErrPropertyNotifyUnsupported = -2053;  // listener on a property that notifies no one
inline constexpr OSErr kErrSampleReferenceCount = -2034;  // one sample reference asked, another count given
inline constexpr OSErr kErrSampleNumberOutOfRange = -2037;
inline constexpr OSErr kErrChunkNumberOutOfRange = -2038;
inline constexpr OSErr kErrNoChunkCache = -2040;  // the media handler has no chunk cache
inline constexpr OSErr kErrBadSampleDescriptionIndex = -2039;
inline constexpr OSErr kErrSoundManagerMissing = -2056;     // no sound manager, or one too old
inline constexpr OSErr kErrSoundComponentRegister = -2070;  // registering a sound component failed
inline constexpr OSErr kErrExpressionKind = -2098;
inline constexpr OSErr kErrAtomNotFound = -2101;
inline constexpr OSErr kErrBadMetaDataRecordIndex = -2180;  // no sample-metadata key at that index
inline constexpr OSErr kErrNoMetaDataAssociation = -2182;   // no association for that key or sample
inline constexpr OSErr kErrNegativeAtomIndex = -2104;
inline constexpr OSErr kErrSpriteIDInUse = -2105;
inline constexpr OSErr kErrMalformedAtom = -2106;
inline constexpr OSErr kErrValueTooLargeFor32 = -2125;  // value above 32 bits in a 32-bit call
inline constexpr OSErr kErrTextEditConsumed = -2129;
inline constexpr OSErr kErrLinksOff = -2157;
inline constexpr OSErr kErrNoTextBeforeOffset = -2160;
inline constexpr OSErr kErrMediaLocked = -2163;  // edit of a locked media
inline constexpr OSErr kErrUnsupportedPublicInfo = -2164;
inline constexpr OSErr kErrNoStereoLayout = -2166;
inline constexpr OSErr kErrInvalidChannelLayout = -2184;  // also: property value of the wrong size
inline constexpr OSErr kErrPropertyReadOnly = -2191;
inline constexpr OSErr kErrPropertyNotGettable = -2194;
inline constexpr OSErr kErrPropertyNotSupported = -2195;
inline constexpr OSErr kErrNotAvailableYet = -2200;
inline constexpr OSErr kErrStateForbids = -2209;
inline constexpr OSErr kErrListLoadStalled = -5408;

// 64-bit sample tables.
inline constexpr OSErr kErrDisplayOffsetsIn32BitCall = -9461;
inline constexpr OSErr kErrDisplayTimeTaken = -9462;       // a new sample would show when another does
inline constexpr OSErr kErrDisplayTimeOutOfOrder = -9463;  // a new sample would show too early
inline constexpr OSErr kErrValueDoesNotFit32 = -9464;
inline constexpr OSErr kErrNoSyncTable = -9466;
inline constexpr OSErr kErrSubStatusPositive = -9471;  // a call below answered with a positive status
inline constexpr OSErr kErrChunkTooLarge = -9473;      // chunk size plus its header passes 32 bits
inline constexpr OSErr kErrReadCancelled = -9468;
inline constexpr OSErr kErrNoInputYet = -9450;
inline constexpr OSErr kErrVisualContextOfOtherGraph = -9459;
// Same code: the context's OpenGL cannot serve it (no accelerated display, an unfit pixel format).
inline constexpr OSErr kErrVisualContextCannotDraw = kErrVisualContextOfOtherGraph;
inline constexpr OSErr kErrVisualContextOptionsCopy = -4960;  // the pixel-buffer options could not be copied
inline constexpr OSErr kErrNoSessionVisualContext =
    -9458;  // the handler draws into a port, not a visual context

// Image compression.
inline constexpr OSErr kErrCodecUnsupportedSampling = -8960;
inline constexpr OSErr kErrNoCodec = -8961;  // no codec of that type is registered
inline constexpr OSErr kErrCodecUnimplemented = -8962;
inline constexpr OSErr kErrCodecAborted = -8966;
inline constexpr OSErr kErrCodecProgressAbort = -8967;
inline constexpr OSErr kErrCodecOffscreen = -8968;
inline constexpr OSErr kErrCodecBadData = -8969;
inline constexpr OSErr kErrCodecBadColorSpace = -8970;
inline constexpr OSErr kErrCodecBadSetting = -8971;
inline constexpr OSErr kErrCodecNothingToBlit = -8972;
inline constexpr OSErr kErrCodecCantWhen = -8974;
inline constexpr OSErr kErrCodecCantQueue = -8975;
inline constexpr OSErr kErrCodecNothingToDraw = -8976;  // the projective engine: the source misses the clip
inline constexpr OSErr kErrCodecNoMemoryNow = -8977;
inline constexpr OSErr kErrCodecDisabled = -8978;
inline constexpr OSErr kErrCodecFlushRequested = -8979;      // the host asks the codec to flush its queue
inline constexpr OSErr kErrCodecPixelsNotLockedYet = -8981;  // ICMSequenceLockBits: a frame may still go on
inline constexpr OSErr kErrCodecImageBufferOffscreen =
    -8988;  // the codec would need an offscreen image buffer
inline constexpr OSErr kErrCodecDroppedFrame = -8989;
inline constexpr OSErr kErrCodecBandEnded = -8995;

// H.264 library (beside kErrCodecBadData, kErrFeatureUnsupported for valid features it
// does not support, and kErrParam for a full parameter-set table).
inline constexpr OSErr kErrH264Invalid = -1;  // invalid or unsupported stream content or sample layout
inline constexpr OSErr kErrH264NoIntraPicture = -100;  // a P or B picture before any I picture
inline constexpr OSErr kErrH264MbBeyondTable = -88;    // a macroblock address beyond the frame's motion store

// Video outputs.
inline constexpr OSErr kErrVideoOutputInUse = -2090;  // the device has another client, or output has begun

// Sequence grabber.
inline constexpr OSErr kErrSGNoDevice = -9400;
inline constexpr OSErr kErrSGMaxRecordTime = -9401;
inline constexpr OSErr kErrSGWrongMode = -9402;
inline constexpr OSErr kErrSGNoMemoryOutput = -9403;
inline constexpr OSErr kErrSGDiskFull = -9404;
inline constexpr OSErr kErrSGNoChannel = -9405;
inline constexpr OSErr kErrSGChannelNotListed = -9406;
inline constexpr OSErr kErrSGNotYet = -9407;
inline constexpr OSErr kErrSGDeviceCannot = -9408;
inline constexpr OSErr kErrSGNoSampleDescription = -9409;

// Movie controller.
inline constexpr OSErr kErrMissingTable = -9987;
inline constexpr OSErr kErrEditingNotAllowed = -9995;
inline constexpr OSErr kErrControllerBoundsHeight = -9996;

// 2-D graphics.
inline constexpr OSErr kErrRegionOverflow = -147;  // region too complex, or its stored form is damaged
inline constexpr OSErr kErrColorDepth = -157;      // pixel depth or format not drawn here

// Fonts and text.
inline constexpr OSErr kErrFontNotFound = -8796;
inline constexpr OSErr kErrFontInvalid = -8795;
// An encoding the text converter does not have, or one a reader refuses.
inline constexpr OSErr kErrTextUnsupportedEncoding = -8738;
// A collection has no item of the tag and ID asked for.
inline constexpr OSErr kErrCollectionItemNotFound = -5752;
// A scrap holds no flavour of the type asked for.
inline constexpr OSErr kErrNoScrapFlavor = -102;

// Music architecture (16-bit codes in the 0x8000F7xx band).
inline constexpr OSErr kErrTuneHeaderNotes = static_cast<OSErr>(0x8000F7D9);
inline constexpr OSErr kErrTunePlayerFull = static_cast<OSErr>(0x8000F7DA);
inline constexpr OSErr kErrNoDeviceOrPart = static_cast<OSErr>(0x8000F7DB);
inline constexpr OSErr kErrBadNoteChannel = static_cast<OSErr>(0x8000F7DC);
inline constexpr OSErr kErrDeviceUnavailable = static_cast<OSErr>(0x8000F7DD);
inline constexpr OSErr kErrNoToneOrInstrument = static_cast<OSErr>(0x8000F7E1);
inline constexpr OSErr kErrKnobValueRange = static_cast<OSErr>(0x8000F7E2);
inline constexpr OSErr kErrBadKnob = static_cast<OSErr>(0x8000F7E3);
inline constexpr OSErr kErrPartWithoutInstrument = static_cast<OSErr>(0x8000F7E5);
inline constexpr OSErr kErrNoMusicDevice = static_cast<OSErr>(0x8000F7E8);

// Audio units (four-character codes); their other failures use the common codes above
// (kErrPropertyNotSupported, kErrPropertySizeMismatch, kErrPropertyReadOnly, kErrStateForbids, kErrParam).
inline constexpr OSErr kErrAudioUnitInvalidScope = FourCC("scp?");      // no such scope on this unit
inline constexpr OSErr kErrAudioUnitInvalidElement = FourCC("elm?");    // no such element in the scope
inline constexpr OSErr kErrAudioUnitInvalidParameter = FourCC("prm?");  // no such parameter there
inline constexpr OSErr kErrAudioUnitTooManyFrames = FourCC("frm#");     // more frames than the slice maximum
inline constexpr OSErr kErrAudioUnitFormatNotSupported = FourCC("fmt?");  // stream format not taken
inline constexpr OSErr kErrAudioUnitNoConnection = FourCC("con?");        // input without a render callback

// The MPEG audio decoder kit (host/audio/mpga/): the class of a status is in its top two
// bits: 00 success, 01 information (a frame was written), 10 warning (no frame), 11 error.
inline constexpr OSErr kMpgaInfoCrcError = 0x41010001;    // the frame's CRC did not match: concealed
inline constexpr OSErr kMpgaInfoNoMainData = 0x41010002;  // main data before what was fed: concealed
inline constexpr OSErr kMpgaSyncSearched = static_cast<OSErr>(0x81010001);  // searched all input, no frame
inline constexpr OSErr kMpgaSyncLost = static_cast<OSErr>(0x81010002);      // the next header did not agree
inline constexpr OSErr kMpgaSyncNeedData = static_cast<OSErr>(0x81010003);  // a frame is not wholly in yet
inline constexpr OSErr kMpgaSyncEof = static_cast<OSErr>(0x81010004);      // input ended, no whole frame left
inline constexpr OSErr kMpgaErrNotReady = static_cast<OSErr>(0xC1010001);  // no input area or no decoder
inline constexpr OSErr kMpgaErrDecode = static_cast<OSErr>(0xC1010002);    // the frame could not be decoded
inline constexpr OSErr kMpgaErrBufferTooSmall =
    static_cast<OSErr>(0xC1010003);  // output too small: nothing taken
// Its C interface (mp3dec*).
inline constexpr OSErr kMp3decErrNullArgument = static_cast<OSErr>(0xC0000001);   // a result address is null
inline constexpr OSErr kMp3decErrOutOfMemory = static_cast<OSErr>(0xC0000002);    // no memory for a decoder
inline constexpr OSErr kMp3decErrInvalidHandle = static_cast<OSErr>(0xC0000003);  // closed or not a decoder

// Sound media handler's audio preparation.
inline constexpr OSErr kErrAudioPrepBehind = -3259;  // a preparation pass ran out of time with its audio low

// Result codes with meaning other than failure.
inline constexpr OSErr kStatusPending = 1;  // asynchronous request still in flight
inline constexpr OSErr kStatusNewSequenceNeeded = 1234;
inline constexpr OSErr kErrChunkCallNotProvided = -12345678;  // chunk-cache calls kept only as names

// A readable name for a status, for messages ("-2002 (malformed atom)").
const char* StatusName(OSErr err);
