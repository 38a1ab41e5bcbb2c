/* XvWave: audio files (MP3, WAV, WMA) as streams of CD audio sectors.
 *
 * libxvwave.so (loaded as "XVWAVE.DLL") exports by ordinal only: its one dynamic symbol is
 * `OrdinalTable` (struct OrdinalEntry, platform/module/module.h). Hosts resolve the ordinals
 * below and call through the typed pointers. Texts are ANSI (UTF-8) Windows paths.
 *
 * A CD audio sector is 2352 bytes: 588 stereo frames of two signed 16-bit little-endian
 * samples, left first, 1/75 s at 44100 Hz. Every stream delivers such audio; MP3 files at
 * other rates or in mono are converted to it.
 */
#ifndef XVWAVE_XVWAVE_H
#define XVWAVE_XVWAVE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    XVWAVE_ORD_GET_FILE_INFO = 1000,
    XVWAVE_ORD_OPEN = 1001,
    XVWAVE_ORD_READ = 1002,
    XVWAVE_ORD_CLOSE = 1003,
    XVWAVE_ORD_MP3_TO_WAV = 1004,
};

enum { XVWAVE_SECTOR_BYTES = 2352 };

/* File kinds: the result of XvWaveGetFileInfo. */
enum {
    XVWAVE_KIND_UNREADABLE = -2, /* the file cannot be opened for reading */
    XVWAVE_KIND_NOT_USABLE = 2,  /* no or unknown extension, or WMA without a reader for it */
    XVWAVE_KIND_MP3 = 3,
    XVWAVE_KIND_WAV = 4,
    XVWAVE_KIND_WMA = 5,
};

/* Results of XvWaveOpen (and -4 of XvWaveRead). */
enum {
    XVWAVE_OPENED = 1,
    XVWAVE_ERR_NO_MEMORY = -1,
    XVWAVE_ERR_CANNOT_OPEN = -2,
    XVWAVE_ERR_NOT_USABLE = -4,
};

/* XvWaveRead succeeds with 1 on a WAV stream and 0 on an MP3 or WMA stream; an MP3 stream
 * whose decoder could not be set up returns one of the decoder codes below on every read. */
enum {
    XVWAVE_READ_WAV_OK = 1,
    XVWAVE_READ_OK = 0,
    XVWAVE_MPEG_ERR_NO_MEMORY = -101,
    XVWAVE_MPEG_ERR_INTERNAL = -103,
    XVWAVE_MPEG_ERR_FILE_NOT_FOUND = -201,
    XVWAVE_MPEG_ERR_ACCESS_DENIED = -202,
    XVWAVE_MPEG_ERR_CANNOT_OPEN = -203,
    XVWAVE_MPEG_ERR_READ_FAILED = -204, /* the input stopped moving: unreadable or stuck */
    XVWAVE_MPEG_ERR_BAD_OUTPUT = -301,
    XVWAVE_MPEG_ERR_WRITE_FAILED = -302,
    XVWAVE_MPEG_END_OF_INPUT = -514,
    XVWAVE_MPEG_ERR_INVALID_FRAME = -600,
};

/* Opaque stream, made by XvWaveOpen and freed by XvWaveClose. */
typedef struct XvWaveStream XvWaveStream;

/* 1000: classifies a file and reports its format and length in sectors. Every output may be
 * null. Returns a file kind. `reserved` is never read. An MP3 file is usable only when MPEG
 * audio frames, one after another, fill it outside its tags (ID3v2, ID3v1, APE, Lyrics3),
 * save for a little damage; its length is what its stream delivers. A WAV file's length is
 * its data chunk, or what the file holds of it when the header claims more. */
typedef int32_t (*XvWaveGetFileInfoProc)(const char* path, void* reserved, int32_t* isUsable,
                                         int32_t* channels, int32_t* sampleRate, int32_t* sectors);
/* 1001: opens a stream; *stream is valid (and XvWaveClose due) only when 1 is returned. A null
 * `stream` fails with XVWAVE_ERR_NOT_USABLE. */
typedef int32_t (*XvWaveOpenProc)(XvWaveStream** stream, const char* path);
/* 1002: fills buffer (at least sectors x 2352 bytes) with the next sectors; past the end of
 * the audio it delivers zeros. *sectorsRead is always the count asked for. Every output is
 * required: a null one fails the call with XVWAVE_ERR_NOT_USABLE and nothing is written.
 * Memory running short fails a call with XVWAVE_ERR_NO_MEMORY. */
typedef int32_t (*XvWaveReadProc)(XvWaveStream* stream, int32_t sectors, int32_t* sectorsRead,
                                  void* buffer, int32_t* ended);
/* 1003: stops the stream's producer and frees the stream; always 1. */
typedef int32_t (*XvWaveCloseProc)(XvWaveStream* stream);
/* 1004: writes an MP3 file's audio as a PCM WAV file at the stream's own rate; 1 when the
 * whole file was converted, else a negative decoder code (and no output file is left): a file
 * without audio is XVWAVE_MPEG_ERR_INVALID_FRAME, memory running short NO_MEMORY.
 * outputSetting: 1 mono, 2 stereo, -1 (or anything else) the stream's own channels. */
typedef int32_t (*XvWaveMp3ToWavProc)(const char* mp3Path, const char* wavPath,
                                      int32_t outputSetting);

#ifdef __cplusplus
}
#endif

#endif /* XVWAVE_XVWAVE_H */
