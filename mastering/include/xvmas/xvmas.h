/* XvMas: ISO 9660 images (with optional Joliet tree and CD-ROM XA form) built from a list of
 * folders and files and handed out block by block.
 *
 * Calling order: XvMas_Open; XvMas_Folder / XvMas_File for every entry (the root is the folder
 * "\", folder paths end with a backslash, file paths do not); XvMas_FixUp once; XvMas_GimmiBlock
 * until it answers XVMAS_LAST or XVMAS_ERR_END; XvMas_FakeFixUp to produce the same image again;
 * XvMas_FilesInError; XvMas_Close.
 *
 * Paths are Windows paths in the ANSI code page (UTF-8). Handles are small positive integers;
 * every call with a handle that is not open answers XVMAS_ERR_HANDLE. A handle may be used by
 * one thread at a time. */
#ifndef XVMAS_XVMAS_H
#define XVMAS_XVMAS_H

#define XVMAS_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

/* Results. */
enum {
    XVMAS_OK = 1001,          /* done; from XvMas_GimmiBlock: more blocks to come */
    XVMAS_LAST = 1002,        /* XvMas_GimmiBlock: the last block has been delivered */
    XVMAS_EXISTS = 1003,      /* XvMas_Exist: an entry has this path */
    XVMAS_NOT_FOUND = 1004,   /* XvMas_Exist: no entry has this path */
    XVMAS_ERR_HANDLE = -1002, /* not an open handle, or a null buffer */
    XVMAS_ERR_WRITE = -1005,  /* list or cache file cannot be written, or an entry cannot be
                                 stored in the list (bad path, record too long) */
    XVMAS_ERR_END = -1006,    /* nothing left to deliver */
    XVMAS_ERR_MEMORY = -1007, /* memory is short */
    XVMAS_ERR_SOURCE = -1008  /* stopped on an unreadable source file */
};

/* Open flags. */
enum {
    XVMAS_UPPER_CASE = 0x00001,         /* ISO names upper-cased */
    XVMAS_LONG_NAMES = 0x00002,         /* ISO names neither shortened nor character-replaced */
    XVMAS_JOLIET = 0x00004,             /* add a Joliet tree */
    XVMAS_XA = 0x00100,                 /* mode 2 blocks with subheaders, XA directory records */
    XVMAS_DUPLICATES_BY_DATE = 0x00200, /* duplicate paths kept by date (see XvMas_FixUp) */
    XVMAS_STOP_ON_ERROR = 0x10000       /* unreadable source files stop with XVMAS_ERR_SOURCE */
};

/* Attribute bit of XvMas_File: the data is already on the disc at the block number given as
 * the source text. */
#define XVMAS_ON_DISC ((int)0x80000000u)

/* Size of the buffer XvMas_FilesInError fills. */
#define XVMAS_ERROR_TEXT_SIZE 1024

/* cacheLimit: files smaller than this many bytes are copied into the cache file at fix-up;
 * -1 caches every file. Answers a handle, or XVMAS_ERR_MEMORY. */
XVMAS_API int XvMas_Open(int flags, int cacheLimit, const char* listPath, const char* cachePath);
/* File times are Windows file times (100 ns since 1601, UTC) split in two halves; 0 means
 * now. The list file is written in batches of records: when a batch cannot be written,
 * XVMAS_ERR_WRITE also takes back the entries declared since the batch began, so a tree that
 * meets it must be declared again. */
XVMAS_API int XvMas_Folder(int handle, const char* path, int attributes, int timeLow, int timeHigh);
/* size: bytes, read as an unsigned 32-bit number. */
XVMAS_API int XvMas_File(int handle, const char* path, const char* source, int attributes, int size,
                         int timeLow, int timeHigh);
XVMAS_API int XvMas_Exist(int handle, const char* path);
/* Lays the image out from startBlock on; longMode2 chooses 2336-byte (non-zero) or 2332-byte
 * XA blocks. *totalBlocks receives the image's size, startBlock not included.
 *
 * An entry declared twice under the same path is kept once; so is a file on the disc and a new
 * file whose path differs from it only in case. Of two such entries (equal paths in the order
 * declared), the first goes when it is on the disc, else the second; under
 * XVMAS_DUPLICATES_BY_DATE that holds when the first is older, and otherwise the first goes
 * unless it is on the disc (so of two new entries the older stays). Other names that differ
 * only in case are different entries: both land, folders stay apart, and identifiers that
 * would be equal within a folder take a numbered form. A tree of more than 65535 folders
 * cannot be an ISO 9660 image: XVMAS_ERR_WRITE, with the reason in the error text. */
XVMAS_API int XvMas_FixUp(int handle, const char* label, const char* publisher,
                          const char* preparer, const char* application, int startBlock,
                          int longMode2, int* totalBlocks);
/* New volume texts over the last layout; the next XvMas_GimmiBlock starts again at block 0. */
XVMAS_API int XvMas_FakeFixUp(int handle, const char* label, const char* publisher,
                              const char* preparer, const char* application, int* totalBlocks);
/* Writes up to count blocks (2048 bytes each, or the XA block size) into buffer. */
XVMAS_API int XvMas_GimmiBlock(int handle, int count, void* buffer, int* delivered);
/* As XvMas_GimmiBlock, but appends the blocks to the open file fd at its position instead of
 * filling a buffer; where the kernel can, it copies file data between the files itself.
 * XVMAS_ERR_WRITE when fd cannot be written (the blocks of that request are then lost). */
XVMAS_API int XvMas_GimmiToFile(int handle, int count, int fd, int* delivered);
/* Copies the error text (NUL-terminated, at most XVMAS_ERROR_TEXT_SIZE bytes) into buffer. */
XVMAS_API int XvMas_FilesInError(int handle, char* buffer);
XVMAS_API int XvMas_Close(int handle);

#ifdef __cplusplus
}
#endif

#endif /* XVMAS_XVMAS_H */
