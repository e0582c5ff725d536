// Status codes. Every bare number lives here once; code everywhere else uses the names.
#pragma once

#include "host/core/fourcc.h"
#include "host/core/types.h"

// General host codes.
inline constexpr VYStatus kErrNone = 0;
inline constexpr VYStatus kErrQueueFull = -1;                        // queue element or list full
inline constexpr VYStatus kErrQueueElementNotFound = kErrQueueFull;  // same code: element not in the queue
inline constexpr VYStatus kErrNeededObjectMissing = kErrQueueFull;   // same code: a needed object is missing
inline constexpr VYStatus kErrUnimplemented = -4;                    // routine not present
inline constexpr VYStatus kErrRead = -19;                            // data could not be read
inline constexpr VYStatus kErrIO = -36;                              // I/O failure
inline constexpr VYStatus kErrBadName = -37;                         // bad file name
inline constexpr VYStatus kErrFileNotOpen = -38;
inline constexpr VYStatus kErrNotOpen = -28;             // not open (a file size set with no write file)
inline constexpr VYStatus kErrEOF = -39;                 // end of file (short read)
inline constexpr VYStatus kErrPosition = -40;            // position before start of file
inline constexpr VYStatus kErrMemFullOpeningFile = -41;  // memory full while opening a file handler
inline constexpr VYStatus kErrTooManyFiles = -42;        // too many files open
inline constexpr VYStatus kErrFileNotFound = -43;
inline constexpr VYStatus kErrVolumeLocked = -44;  // write-protected volume
inline constexpr VYStatus kErrFileLocked = -45;
inline constexpr VYStatus kErrFileBusy = -47;
inline constexpr VYStatus kErrDuplicateName = -48;  // file already exists
inline constexpr VYStatus kErrParam = -50;
inline constexpr VYStatus kErrReferenceNumber = -51;  // bad file reference number
inline constexpr VYStatus kErrWritePermission = -61;  // file not open for writing
inline constexpr VYStatus kErrPermission = -54;       // permission denied
inline constexpr VYStatus kErrDirNotFound = -120;
inline constexpr VYStatus kErrNotADirectory =
    -1302;  // not a plain file: a folder or device where a file was expected
inline constexpr VYStatus kErrUserCanceled = -128;
inline constexpr VYStatus kErrMemFull = -108;    // out of memory
inline constexpr VYStatus kErrNilHandle = -109;  // null master pointer
inline constexpr VYStatus kErrMemWZ = -111;      // disposed or foreign block
inline constexpr VYStatus kErrMemPurged = -112;  // block was purged
inline constexpr VYStatus kErrMemLocked = -117;  // block is locked and cannot move
inline constexpr VYStatus kErrResNotFound = -192;
inline constexpr VYStatus kErrResFNotFound = -193;  // resource file not found
inline constexpr VYStatus kErrAddResFailed = -194;
inline constexpr VYStatus kErrMapRead = -199;  // resource map unreadable
inline constexpr VYStatus kErrDiskFull = -34;
inline constexpr VYStatus kErrFileSystemInternal = -1309;
inline constexpr VYStatus kErrDifferentVolumes = -1303;  // objects on different volumes
inline constexpr VYStatus kErrFSRefsDifferent = -1420;   // two references name different objects
inline constexpr VYStatus kErrNeedsForkCall = -1310;     // a size or position above what a classic call holds
inline constexpr VYStatus kErrNSV = -35;                 // no such volume
inline constexpr VYStatus kErrAliasNotResolved = -1410;  // alias cannot be resolved
inline constexpr VYStatus kErrInvalidURL = -2199;
inline constexpr VYStatus kErrPropertySizeMismatch = -210;
inline constexpr VYStatus kErrFeatureUnsupported = -666;
inline constexpr VYStatus kErrMuted = -64;
inline constexpr VYStatus kErrDeviceHog = -227;
inline constexpr VYStatus kErrSIUnsupportedInfo = -231;
inline constexpr VYStatus kErrFormatUnsupported = -206;
inline constexpr VYStatus kErrBadSampleDescription = -208;   // description too short or its size wrong
inline constexpr VYStatus kErrGestaltUndefSelector = -5551;  // no such attribute selector
inline constexpr VYStatus kErrObjectDeleted = -29295;        // semaphore destroyed during the wait
inline constexpr VYStatus kErrTimeout = -29296;              // wait ended by its time-out

// Component manager.
inline constexpr VYStatus kErrBadComponentSelector = static_cast<VYStatus>(0x80008002);
inline constexpr VYStatus kErrBadComponentInstance = static_cast<VYStatus>(0x80008001);
inline constexpr VYStatus kErrNoComponent = -3000;       // no component matches or instance invalid
inline constexpr VYStatus kErrMissingComponent = -1856;  // a required component is missing

// Movie toolbox.
inline constexpr VYStatus kErrCouldNotResolveDataRef =
    -2000;                                              // data reference unusable (also: overlong MIME type)
inline constexpr VYStatus kErrBadPublicMovieAtom = -2002;  // malformed atom
inline constexpr VYStatus kErrCantFindHandler = -2003;     // handler component or data handler not found
inline constexpr VYStatus kErrCantOpenHandler = -2004;     // handler not opened (also: no clock to delegate to)
inline constexpr VYStatus kErrNoDataHandler = -2007;
inline constexpr VYStatus kErrInvalidDataRef = -2012;      // a null data reference
inline constexpr VYStatus kErrInvalidDataHandler = -2013;  // a null data handler
inline constexpr VYStatus kErrProgressProcAborted = -2019;  // a movie operation's progress procedure cancelled it
// An in-memory ('hndl', 'ptr ') data reference read from a movie file: refused as the
// movie's security policy refuses it.
inline constexpr VYStatus kErrInMemoryDataRefFromFile = kErrPermission;
inline constexpr VYStatus kErrInvalidMedia = -2008;  // also: parameter or expression of the wrong kind
inline constexpr VYStatus kErrInvalidTrack = -2009;
inline constexpr VYStatus kErrInvalidMovie = -2010;           // also: movie target not found
inline constexpr VYStatus kErrInvalidSampleTable = -2011;     // no sample table
inline constexpr VYStatus kErrInvalidDuration = -2014;        // a time range of duration 0
inline constexpr VYStatus kErrInvalidTime = -2015;            // time outside the media
inline constexpr VYStatus kErrNoSampleAtStart = -2017;        // no sample where the range starts
inline constexpr VYStatus kErrMediaTypesDontMatch = -2018;    // track of the wrong media kind
inline constexpr VYStatus kErrUserDataItemNotFound = -2026;   // movie without user data
inline constexpr VYStatus kErrMaxSizeToGrowTooSmall = -2027;  // buffer too small
inline constexpr VYStatus kErrTrackNotInMovie = -2030;        // track target not found
inline constexpr VYStatus kErrTimeNotInTrack = -2031;         // time outside the track
inline constexpr VYStatus kErrBadEditIndex = -2033;
inline constexpr VYStatus kErrDataNotOpenForWrite = -2043;      // flush, put or append without a write file
inline constexpr VYStatus kErrDataAlreadyOpenForWrite = -2044;  // opened for writing twice
inline constexpr VYStatus kErrDataAlreadyClosed = -2045;        // closing a write file that is not open
inline constexpr VYStatus kErrEndOfDataReached = -2046;         // output beyond its maximum size
inline constexpr VYStatus kErrDataNoDataRef = -2047;            // no data reference to open
inline constexpr VYStatus kErrNoMovieFound = -2048;             // no movie atom in the file
inline constexpr VYStatus kErrInvalidDataRefContainer = -2049;  // no data-reference container
inline constexpr VYStatus kErrBadDataRefIndex = -2050;
inline constexpr VYStatus kErrNoDefaultDataRef = -2051;  // no data reference
inline constexpr VYStatus kErrCantReuseSamples = -2052;  // samples had to be reused and were not found
inline constexpr VYStatus kErrReadGivenUp = -2149;       // a scheduled read was given up; it may be made again
inline constexpr VYStatus kErrNoSampleDescription = -2041;        // no sample description given
inline constexpr VYStatus kErrPropertyNotifyUnsupported = -2053;  // listener on a property that notifies no one
inline constexpr VYStatus kErrSampleReferenceCount = -2034;  // one sample reference asked, another count given
inline constexpr VYStatus kErrSampleNumberOutOfRange = -2037;
inline constexpr VYStatus kErrChunkNumberOutOfRange = -2038;
inline constexpr VYStatus kErrNoChunkCache = -2040;  // the media handler has no chunk cache
inline constexpr VYStatus kErrBadSampleDescriptionIndex = -2039;
inline constexpr VYStatus kErrSoundManagerMissing = -2056;     // no sound manager, or one too old
inline constexpr VYStatus kErrSoundComponentRegister = -2070;  // registering a sound component failed
inline constexpr VYStatus kErrExpressionKind = -2098;
inline constexpr VYStatus kErrAtomNotFound = -2101;
inline constexpr VYStatus kErrBadMetaDataRecordIndex = -2180;  // no sample-metadata key at that index
inline constexpr VYStatus kErrNoMetaDataAssociation = -2182;   // no association for that key or sample
inline constexpr VYStatus kErrNegativeAtomIndex = -2104;
inline constexpr VYStatus kErrSpriteIDInUse = -2105;
inline constexpr VYStatus kErrMalformedAtom = -2106;
inline constexpr VYStatus kErrValueTooLargeFor32 = -2125;  // value above 32 bits in a 32-bit call
inline constexpr VYStatus kErrTextEditConsumed = -2129;
inline constexpr VYStatus kErrLinksOff = -2157;
inline constexpr VYStatus kErrXMLMalformed = -2158;  // malformed construct
inline constexpr VYStatus kErrNotSMIL = -2159;       // not a SMIL document
inline constexpr VYStatus kErrNoTextBeforeOffset = -2160;
inline constexpr VYStatus kErrMediaLocked = -2163;  // edit of a locked media
inline constexpr VYStatus kErrUnsupportedPublicInfo = -2164;
inline constexpr VYStatus kErrNoStereoLayout = -2166;
inline constexpr VYStatus kErrInvalidChannelLayout = -2184;  // also: property value of the wrong size
inline constexpr VYStatus kErrPropertyReadOnly = -2191;
inline constexpr VYStatus kErrPropertyNotGettable = -2194;
inline constexpr VYStatus kErrPropertyNotSupported = -2195;
inline constexpr VYStatus kErrNotAvailableYet = -2200;
inline constexpr VYStatus kErrStateForbids = -2209;
inline constexpr VYStatus kErrListLoadStalled = -5408;

// 64-bit sample tables.
inline constexpr VYStatus kErrDisplayOffsetsIn32BitCall = -9461;
inline constexpr VYStatus kErrDisplayTimeTaken = -9462;       // a new sample would show when another does
inline constexpr VYStatus kErrDisplayTimeOutOfOrder = -9463;  // a new sample would show too early
inline constexpr VYStatus kErrValueDoesNotFit32 = -9464;
inline constexpr VYStatus kErrNoSyncTable = -9466;
inline constexpr VYStatus kErrSubStatusPositive = -9471;  // a call below answered with a positive status
inline constexpr VYStatus kErrChunkTooLarge = -9473;      // chunk size plus its header passes 32 bits
inline constexpr VYStatus kErrReadCancelled = -9468;
inline constexpr VYStatus kErrNoInputYet = -9450;
inline constexpr VYStatus kErrVisualContextOfOtherGraph = -9459;
// Same code: the context's OpenGL cannot serve it (no accelerated display, an unfit pixel format).
inline constexpr VYStatus kErrVisualContextCannotDraw = kErrVisualContextOfOtherGraph;
inline constexpr VYStatus kErrVisualContextOptionsCopy = -4960;  // the pixel-buffer options could not be copied
inline constexpr VYStatus kErrImageNotMade = kErrVisualContextOptionsCopy;  // pixels could not be made an image
inline constexpr VYStatus kErrNoSessionVisualContext =
    -9458;  // the handler draws into a port, not a visual context

// Image compression.
inline constexpr VYStatus kErrCodecUnsupportedSampling = -8960;
inline constexpr VYStatus kErrNoCodec = -8961;  // no codec of that type is registered
inline constexpr VYStatus kErrCodecUnimplemented = -8962;
inline constexpr VYStatus kErrCodecAborted = -8966;
inline constexpr VYStatus kErrCodecProgressAbort = -8967;
inline constexpr VYStatus kErrCodecOffscreen = -8968;
inline constexpr VYStatus kErrCodecBadData = -8969;
inline constexpr VYStatus kErrCodecBadColorSpace = -8970;
inline constexpr VYStatus kErrCodecBadSetting = -8971;
inline constexpr VYStatus kErrCodecNothingToBlit = -8972;
inline constexpr VYStatus kErrCodecCantWhen = -8974;
inline constexpr VYStatus kErrCodecCantQueue = -8975;
inline constexpr VYStatus kErrCodecNothingToDraw = -8976;  // the projective engine: the source misses the clip
inline constexpr VYStatus kErrCodecNoMemoryNow = -8977;
inline constexpr VYStatus kErrCodecDisabled = -8978;
inline constexpr VYStatus kErrCodecFlushRequested = -8979;      // the host asks the codec to flush its queue
inline constexpr VYStatus kErrCodecPixelsNotLockedYet = -8981;  // ICMSequenceLockBits: a frame may still go on
inline constexpr VYStatus kErrCodecImageBufferOffscreen =
    -8988;  // the codec would need an offscreen image buffer
inline constexpr VYStatus kErrCodecDroppedFrame = -8989;
inline constexpr VYStatus kErrCodecBandEnded = -8995;

// H.264 library (beside kErrCodecBadData, kErrFeatureUnsupported for valid features it
// does not support, and kErrParam for a full parameter-set table).
inline constexpr VYStatus kErrH264Invalid = -1;  // invalid or unsupported stream content or sample layout
inline constexpr VYStatus kErrH264NoIntraPicture = -100;  // a P or B picture before any I picture
inline constexpr VYStatus kErrH264MbBeyondTable = -88;    // a macroblock address beyond the frame's motion store

// Video outputs.
inline constexpr VYStatus kErrVideoOutputInUse = -2090;  // the device has another client, or output has begun

// Sequence grabber.
inline constexpr VYStatus kErrSGNoDevice = -9400;
inline constexpr VYStatus kErrSGMaxRecordTime = -9401;
inline constexpr VYStatus kErrSGWrongMode = -9402;
inline constexpr VYStatus kErrSGNoMemoryOutput = -9403;
inline constexpr VYStatus kErrSGDiskFull = -9404;
inline constexpr VYStatus kErrSGNoChannel = -9405;
inline constexpr VYStatus kErrSGChannelNotListed = -9406;
inline constexpr VYStatus kErrSGNotYet = -9407;
inline constexpr VYStatus kErrSGDeviceCannot = -9408;
inline constexpr VYStatus kErrSGNoSampleDescription = -9409;

// Movie controller.
inline constexpr VYStatus kErrMissingTable = -9987;
inline constexpr VYStatus kErrEditingNotAllowed = -9995;
inline constexpr VYStatus kErrControllerBoundsHeight = -9996;

// 2-D graphics.
inline constexpr VYStatus kErrRegionOverflow = -147;  // region too complex, or its stored form is damaged
inline constexpr VYStatus kErrColorDepth = -157;      // pixel depth or format not drawn here

// Fonts and text.
inline constexpr VYStatus kErrFontNotFound = -8796;
inline constexpr VYStatus kErrFontInvalid = -8795;
// An encoding the text converter does not have, or one a reader refuses.
inline constexpr VYStatus kErrTextUnsupportedEncoding = -8738;
// A collection has no item of the tag and ID asked for.
inline constexpr VYStatus kErrCollectionItemNotFound = -5752;
// A scrap holds no flavour of the type asked for.
inline constexpr VYStatus kErrNoScrapFlavor = -102;

// Music architecture (16-bit codes in the 0x8000F7xx band).
inline constexpr VYStatus kErrTuneHeaderNotes = static_cast<VYStatus>(0x8000F7D9);
inline constexpr VYStatus kErrTunePlayerFull = static_cast<VYStatus>(0x8000F7DA);
inline constexpr VYStatus kErrNoDeviceOrPart = static_cast<VYStatus>(0x8000F7DB);
inline constexpr VYStatus kErrBadNoteChannel = static_cast<VYStatus>(0x8000F7DC);
inline constexpr VYStatus kErrDeviceUnavailable = static_cast<VYStatus>(0x8000F7DD);
inline constexpr VYStatus kErrNoToneOrInstrument = static_cast<VYStatus>(0x8000F7E1);
inline constexpr VYStatus kErrKnobValueRange = static_cast<VYStatus>(0x8000F7E2);
inline constexpr VYStatus kErrBadKnob = static_cast<VYStatus>(0x8000F7E3);
inline constexpr VYStatus kErrPartWithoutInstrument = static_cast<VYStatus>(0x8000F7E5);
inline constexpr VYStatus kErrNoMusicDevice = static_cast<VYStatus>(0x8000F7E8);

// Audio units (four-character codes); their other failures use the common codes above
// (kErrPropertyNotSupported, kErrPropertySizeMismatch, kErrPropertyReadOnly, kErrStateForbids, kErrParam).
inline constexpr VYStatus kErrAudioUnitInvalidScope = FourCC("scp?");      // no such scope on this unit
inline constexpr VYStatus kErrAudioUnitInvalidElement = FourCC("elm?");    // no such element in the scope
inline constexpr VYStatus kErrAudioUnitInvalidParameter = FourCC("prm?");  // no such parameter there
inline constexpr VYStatus kErrAudioUnitTooManyFrames = FourCC("frm#");     // more frames than the slice maximum
inline constexpr VYStatus kErrAudioUnitFormatNotSupported = FourCC("fmt?");  // stream format not taken
inline constexpr VYStatus kErrAudioUnitNoConnection = FourCC("con?");        // input without a render callback

// The MPEG audio decoder kit (host/audio/mpga/): the class of a status is in its top two
// bits: 00 success, 01 information (a frame was written), 10 warning (no frame), 11 error.
inline constexpr VYStatus kMpgaInfoCrcError = 0x41010001;    // the frame's CRC did not match: concealed
inline constexpr VYStatus kMpgaInfoNoMainData = 0x41010002;  // main data before what was fed: concealed
inline constexpr VYStatus kMpgaSyncSearched = static_cast<VYStatus>(0x81010001);  // searched all input, no frame
inline constexpr VYStatus kMpgaSyncLost = static_cast<VYStatus>(0x81010002);      // the next header did not agree
inline constexpr VYStatus kMpgaSyncNeedData = static_cast<VYStatus>(0x81010003);  // a frame is not wholly in yet
inline constexpr VYStatus kMpgaSyncEof = static_cast<VYStatus>(0x81010004);      // input ended, no whole frame left
inline constexpr VYStatus kMpgaErrNotReady = static_cast<VYStatus>(0xC1010001);  // no input area or no decoder
inline constexpr VYStatus kMpgaErrDecode = static_cast<VYStatus>(0xC1010002);    // the frame could not be decoded
inline constexpr VYStatus kMpgaErrBufferTooSmall =
    static_cast<VYStatus>(0xC1010003);  // output too small: nothing taken
// Its C interface (mp3dec*).
inline constexpr VYStatus kMp3decErrNullArgument = static_cast<VYStatus>(0xC0000001);   // a result address is null
inline constexpr VYStatus kMp3decErrOutOfMemory = static_cast<VYStatus>(0xC0000002);    // no memory for a decoder
inline constexpr VYStatus kMp3decErrInvalidHandle = static_cast<VYStatus>(0xC0000003);  // closed or not a decoder

// Sound media handler's audio preparation.
inline constexpr VYStatus kErrAudioPrepBehind = -3259;  // a preparation pass ran out of time with its audio low

// Result codes with meaning other than failure.
inline constexpr VYStatus kStatusPending = 1;  // asynchronous request still in flight
inline constexpr VYStatus kStatusNewSequenceNeeded = 1234;
inline constexpr VYStatus kErrChunkCallNotProvided = -12345678;  // chunk-cache calls kept only as names

// A readable name for a status, for messages ("-2002 (malformed atom)").
const char* StatusName(VYStatus err);
