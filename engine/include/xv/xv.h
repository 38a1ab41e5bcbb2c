/* Xv: the recording engine.
 *
 * libxv.so (loaded as "XV.DLL") exports by ordinal only: its one dynamic symbol is
 * `OrdinalTable` (struct OrdinalEntry, platform/module/module.h). Hosts resolve the ordinals
 * below and call through the typed pointers. Integers are 32-bit; texts are ANSI (UTF-8),
 * NUL-terminated; buffers belong to the caller. A result of 0 or more is success or a state.
 *
 * "unit" is an index into the unit table built by XvScanUnits; "session" is a handle from
 * XvNewSession. Out-pointers may be null unless a comment says otherwise.
 */
#ifndef XV_XV_H
#define XV_XV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Ordinals. */
enum {
    XV_ORD_INIT = 10,
    XV_ORD_EXIT = 20,
    XV_ORD_SCAN_UNITS = 30,
    XV_ORD_GET_UNIT = 40,
    XV_ORD_NEW_SESSION = 50,
    XV_ORD_FREE_SESSION = 60,
    XV_ORD_COPY_SESSION = 70,
    XV_ORD_GET_UNIT_NAME = 80,
    XV_ORD_GET_UNIT_TYPE = 90,
    XV_ORD_GET_UNIT_BUS = 100,
    XV_ORD_GET_UNIT_ADDRESS = 110,
    XV_ORD_GET_READ_SPEEDS = 120,
    XV_ORD_GET_WRITE_SPEEDS = 130,
    XV_ORD_GET_REWRITE_SPEEDS = 140,
    XV_ORD_LOCK_MEDIUM = 150,
    XV_ORD_TEST_UNIT_READY = 160,
    XV_ORD_LOAD_EJECT = 170,
    XV_ORD_READ_IMAGE_LAYOUT = 180,
    XV_ORD_READ_DISC_LAYOUT = 190,
    XV_ORD_GET_TRACK_INFO = 200,
    XV_ORD_DISC_TO_IMAGE = 210,
    XV_ORD_WRITE_IMAGE = 220,
    XV_ORD_COPY_DISC = 221,
    XV_ORD_OPEN_TRACK_READ = 230,
    XV_ORD_READ_BLOCKS = 240,
    XV_ORD_CLOSE_TRACK_READ = 250,
    XV_ORD_GET_PROGRESS = 260,
    XV_ORD_GET_UNIT_PROGRESS = 270,
    XV_ORD_GET_LAST_SENSE = 280,
    XV_ORD_CLAIM_UNIT = 290,
    XV_ORD_WRITE_ISO_IMAGE = 300,
    XV_ORD_BEGIN_TRACK_LIST = 310,
    XV_ORD_ADD_TRACK = 320,
    XV_ORD_WRITE_TRACK_LIST = 330,
    XV_ORD_GET_UNIT_CLASS = 350,
    XV_ORD_READ_BLOCKS_C2 = 380,
    XV_ORD_GET_UNIT_FAMILY = 390,
    XV_ORD_CLASSIFY_SENSE = 400,
    XV_ORD_SEND_COMMAND = 410,
    XV_ORD_WRITE_MASTERED = 420,
    XV_ORD_ERASE_DISC = 430,
    XV_ORD_EXTRACT_WAVE = 440,
    XV_ORD_EXTRACT_RAW = 450,
    XV_ORD_MASTER_TO_ISO = 460,
    XV_ORD_MASTER_TO_IMAGE = 470,
    XV_ORD_IMPORT_SESSION = 480,
    XV_ORD_GET_CD_TEXT_SUPPORT = 490,
    XV_ORD_READ_CD_TEXT = 500,
    XV_ORD_GET_CD_TEXT = 510,
    XV_ORD_SET_CD_TEXT = 520,
    XV_ORD_SET_MESSAGE_HOOK = 530, /* beyond the original table: see XvSetMessageHookProc */
};

/* Results and states. */
enum {
    XV_OK = 1,
    XV_READY = 17,
    XV_UNIT_READING = 18,
    XV_UNIT_QUEUED = 21,
    XV_NOT_READY = 70,
    XV_BECOMING_READY = 71,
    XV_STARTED = 78,
    XV_RUNNING = 80,
    XV_ABORTED = 81,
    XV_MEDIUM_CHANGED = 82,
    XV_FILE_WRITE_FAILED = 234,
    XV_IMPORTED = 1001,
    XV_ZERO_FILLED = 10001,

    XV_ERR_NO_TRANSPORT = -1,
    XV_ERR_SEQUENCE = -2,
    XV_ERR_TRANSPORT = -3,
    XV_ERR_INDEX = -4,
    XV_ERR_NO_MEMORY = -5,
    XV_ERR_BAD_UNIT = -6,
    XV_ERR_IO = -8,
    XV_ERR_TIMEOUT = -9,
    XV_ERR_COMMAND = -10,
    XV_ERR_TOO_MANY_SESSIONS = -11,
    XV_ERR_BAD_SESSION = -12,
    XV_ERR_LAYOUT = -13,
    XV_ERR_BAD_TRACK = -14,
    XV_ERR_OPEN_SOURCE = -15,
    XV_ERR_THREAD = -16,
    XV_ERR_SESSION_BUSY = -17,
    XV_ERR_VERIFY = -18,
    XV_ERR_RUNNING = -19,
    XV_ERR_SOURCE = -20,
    XV_ERR_IMAGE_END = -21,
    XV_ERR_OUTPUT = -22,
    XV_ERR_UNIT_DROPPED = -24,
    XV_ERR_UNDERRUN = -25,
    XV_ERR_MEDIUM = -26,
    XV_ERR_WRITE = -27,
    XV_ERR_NO_CDTEXT = -28,
    XV_ERR_CLOSE = -69,
};

/* Transports (argument of XvInit and its success results). */
enum { XV_TRANSPORT_HELPER = 2, XV_TRANSPORT_ASPI = 3 };

/* Buses (XvGetUnitBus). */
enum { XV_BUS_ATAPI = 25, XV_BUS_SCSI = 26 };

/* Unit types (XvGetUnitType). */
enum {
    XV_TYPE_READER = 4,
    XV_TYPE_CDR_RECORDER = 5,
    XV_TYPE_CDRW_RECORDER = 6,
    XV_TYPE_CLASS_10 = 10,
    XV_TYPE_CHANGER = 11,
    XV_TYPE_UNIDENTIFIED_ATAPI = 12,
    XV_TYPE_UNIDENTIFIED_SCSI = 13,
    XV_TYPE_DISK = 14,
    XV_TYPE_WORM = 15,
    XV_TYPE_OTHER = 16,
};

/* XvGetUnitClass. */
enum { XV_CLASS_LISTED = 23, XV_CLASS_UNLISTED = 24 };

/* Loading codes. */
enum { XV_LOADING_TRAY = 50, XV_LOADING_CADDY = 60, XV_LOADING_OTHER = 69 };

/* XvGetCdTextSupport. */
enum {
    XV_CDTEXT_NONE = 1,
    XV_CDTEXT_READ = 83,
    XV_CDTEXT_WRITE = 84,
    XV_CDTEXT_BOTH = 85,
};
/* XvGetCdText writes at most this many bytes, NUL included, into each of its buffers. */
enum { XV_CDTEXT_LIST_BYTES = 16384 };

/* XvLoadEject actions (bits). */
enum {
    XV_ACTION_EJECT = 0x01,
    XV_ACTION_LOAD = 0x02,
    XV_ACTION_START = 0x10,
    XV_ACTION_STOP = 0x20,
};
#define XV_ACTION_IMMEDIATE 0x80000000u

/* Session flags (recording exports). */
enum {
    XV_FLAG_TEST = 0x01,
    XV_FLAG_MULTISESSION = 0x04,
    XV_FLAG_CLOSE_DISC = 0x08,
    XV_FLAG_TAO = 0x10,
    XV_FLAG_DAO = 0x20,
    XV_FLAG_LEAVE_OPEN = 0x40,
    XV_FLAG_COMPARE = 0x80,
    XV_FLAG_REUSE_FIXUP = 0x100,
    XV_FLAG_ZERO_UNREADABLE = 0x200,
    XV_SOURCE_IMAGE_FILE = 0x08000000,
    XV_SOURCE_DISC = 0x10000000,
    XV_SOURCE_PLAIN_IMAGE = 0x20000000,
    XV_SOURCE_FILE_LIST = 0x40000000,
};
#define XV_SOURCE_MASTERING 0x80000000u

/* Track flags (XvAddTrack). */
enum {
    XV_TRACK_WAVE = 0x01,
    XV_TRACK_MP3 = 0x02,
    XV_TRACK_WMA = 0x04,
    XV_TRACK_TAO = 0x10,
    XV_TRACK_PRE_EMPHASIS = 0x20,
    XV_TRACK_UNKNOWN_KIND = 69,
    XV_TRACK_MODE2 = 0x100, /* mastered data and plain images: CD-ROM XA */
};

/* Command directions (XvSendCommand). */
enum { XV_DIR_NONE = 0, XV_DIR_IN = 1, XV_DIR_OUT = 2 };

/* The highest speed (speed arguments). */
#define XV_SPEED_HIGHEST 0x80000000u

/* Typed entry points, in ordinal order. */
typedef int32_t (*XvInitProc)(int32_t transport);
typedef int32_t (*XvExitProc)(void);
/* -17 while a session holds an operation (its workers use the unit table). */
typedef int32_t (*XvScanUnitsProc)(void);
typedef int32_t (*XvGetUnitProc)(int32_t index);
typedef int32_t (*XvNewSessionProc)(void);
typedef int32_t (*XvFreeSessionProc)(int32_t session);
/* Copies the whole state of source into target, both idle (-17 otherwise), except what only one
   session may hold: the target gets no decoder stream and no mastering handle (the source keeps
   its own, and whoever owns them closes them once). */
typedef int32_t (*XvCopySessionProc)(int32_t source, int32_t target);
typedef int32_t (*XvGetUnitNameProc)(int32_t unit, char* name); /* at least 31 bytes */
typedef int32_t (*XvGetUnitTypeProc)(int32_t unit);
typedef int32_t (*XvGetUnitBusProc)(int32_t unit);
typedef int32_t (*XvGetUnitAddressProc)(int32_t unit);
/* Speed lists: at least 64 ints, zero-terminated. */
typedef int32_t (*XvGetSpeedsProc)(int32_t unit, int32_t* speeds);
typedef int32_t (*XvLockMediumProc)(int32_t session, int32_t unit, int32_t lock);
typedef int32_t (*XvTestUnitReadyProc)(int32_t session, int32_t unit);
typedef int32_t (*XvLoadEjectProc)(int32_t session, int32_t unit, uint32_t action);
typedef int32_t (*XvReadImageLayoutProc)(int32_t session, const char* imagePath, int32_t* discKind,
                                         int32_t* mediaType, int32_t* trackCount, int32_t* endBlock,
                                         int32_t* freeBlocks, int32_t* carried1, int32_t* carried2);
typedef int32_t (*XvReadDiscLayoutProc)(int32_t session, int32_t unit, int32_t flags,
                                        int32_t* discKind, int32_t* mediaType, int32_t* trackCount,
                                        int32_t* endBlock, int32_t* freeBlocks, int32_t* carried1,
                                        int32_t* carried2, int32_t* leadInStart);
typedef int32_t (*XvGetTrackInfoProc)(int32_t session, int32_t track, int32_t* discSession,
                                      int32_t* mode, int32_t* pregap, int32_t* start,
                                      int32_t* length);
typedef int32_t (*XvDiscToImageProc)(int32_t session, int32_t unit, const char* imagePath,
                                     int32_t flags);
typedef int32_t (*XvWriteImageProc)(int32_t session, int32_t count, const int32_t* units,
                                    const char* imagePath, int32_t speed, int32_t flags,
                                    int32_t nodes);
typedef int32_t (*XvCopyDiscProc)(int32_t session, int32_t sourceUnit, int32_t count,
                                  const int32_t* units, int32_t speed, int32_t flags,
                                  int32_t nodes);
typedef int32_t (*XvOpenTrackReadProc)(int32_t session, int32_t unit, int32_t track, int32_t mode);
typedef int32_t (*XvReadBlocksProc)(int32_t session, int32_t unit, int32_t track, int32_t block,
                                    int32_t count, void* buffer);
typedef int32_t (*XvCloseTrackReadProc)(int32_t session, int32_t unit, int32_t track, int32_t mode);
typedef int32_t (*XvGetProgressProc)(int32_t session, int32_t abort, int32_t* done, int32_t* total);
typedef int32_t (*XvGetUnitProgressProc)(int32_t session, int32_t unit, int32_t* done,
                                         int32_t* total);
/* cdb: 12 bytes, sense: 14 bytes; either may be null. */
typedef int32_t (*XvGetLastSenseProc)(int32_t session, int32_t unit, uint8_t* cdb, uint8_t* sense);
typedef int32_t (*XvClaimUnitProc)(int32_t unit, int32_t claim);
typedef int32_t (*XvWriteIsoImageProc)(int32_t session, int32_t count, const int32_t* units,
                                       const char* imagePath, int32_t speed, int32_t flags,
                                       int32_t nodes);
typedef int32_t (*XvBeginTrackListProc)(int32_t session, int32_t count, const int32_t* units,
                                        int32_t speed, int32_t flags);
typedef int32_t (*XvAddTrackProc)(int32_t session, const char* path, int32_t trackFlags,
                                  int32_t pregap, const char* isrc);
typedef int32_t (*XvWriteTrackListProc)(int32_t session, int32_t nodes);
typedef int32_t (*XvGetUnitClassProc)(int32_t unit);
typedef int32_t (*XvReadBlocksC2Proc)(int32_t session, int32_t unit, int32_t track, int32_t block,
                                      int32_t count, void* buffer);
typedef int32_t (*XvGetUnitFamilyProc)(int32_t unit);
/* sense: 14 bytes, required. */
typedef int32_t (*XvClassifySenseProc)(int32_t unit, int32_t ignored, const uint8_t* sense);
typedef int32_t (*XvSendCommandProc)(int32_t session, int32_t unit, int32_t cdbLength,
                                     const uint8_t* cdb, int32_t dataLength, void* buffer,
                                     int32_t direction, int32_t timeoutMs);
typedef int32_t (*XvWriteMasteredProc)(int32_t session, int32_t count, const int32_t* units,
                                       void* mastering, int32_t trackFlags, const char* label,
                                       const char* publisher, const char* preparer,
                                       const char* application, int32_t speed, int32_t flags,
                                       int32_t nodes);
typedef int32_t (*XvEraseDiscProc)(int32_t session, int32_t count, const int32_t* units,
                                   int32_t flags);
typedef int32_t (*XvExtractWaveProc)(int32_t session, int32_t unit, int32_t start, int32_t count,
                                     int32_t spare1, int32_t spare2, int32_t readMode,
                                     const char* wavePath, int32_t flags);
typedef int32_t (*XvExtractRawProc)(int32_t session, int32_t unit, int32_t start, int32_t count,
                                    int32_t readMode, const char* path, int32_t flags);
typedef int32_t (*XvMasterToFileProc)(int32_t session, void* mastering, const char* path,
                                      int32_t trackFlags, const char* label, const char* publisher,
                                      const char* preparer, const char* application, int32_t flags);
typedef int32_t (*XvImportSessionProc)(int32_t session, void* mastering, int32_t unit,
                                       int32_t flags, int32_t track);
typedef int32_t (*XvGetCdTextSupportProc)(int32_t unit);
typedef int32_t (*XvReadCdTextProc)(int32_t session, int32_t unit);
typedef int32_t (*XvGetCdTextProc)(int32_t session, int32_t unit, char* titles, char* performers,
                                   char* third);
typedef int32_t (*XvSetCdTextProc)(int32_t session, int32_t unit, const char* titles,
                                   const char* performers, const char* third);
/* A function the engine calls between the steps of long operations that run on the host's
 * thread (pregap measurement in XvReadDiscLayout), so that the host can handle its window
 * messages there. Null removes it. Answers 1. */
typedef void (*XvMessageHook)(void);
typedef int32_t (*XvSetMessageHookProc)(XvMessageHook hook);

#ifdef __cplusplus
}
#endif

#endif
