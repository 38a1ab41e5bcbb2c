/* HlvAcc: the services library of the player (libhlvacc.so, loaded as "HlvAcc.dll" and
 * called by name): disk space, file dialogs, file types, registry blocks, file search and tests,
 * printing, CD-drive settings, restart, clipboard file lists, list-view texts, sounds, window
 * helpers, string positions, the engine's recorder list and the packet-writing application.
 *
 * Conventions: integers are 32-bit signed; texts are ANSI (UTF-8), NUL-terminated; a null text
 * counts as the empty text. Paths are Windows paths (drive letters, backslashes); paths chosen
 * in a dialog or taken from the clipboard come back in their Z: form. Buffers belong to the
 * caller and must hold the sizes named below; nothing is written past them. No function
 * allocates memory for the caller to free. Errors are result values; no exception leaves the
 * library. Every function runs on the caller's thread, meant to be the user-interface thread;
 * the process-wide state of ShellGetFolder, AllineaConExplorer and FindThisMDIWindow is not
 * locked.
 *
 * Windows: an HlvWindow is a widget of the calling process (a QWidget pointer; for the
 * list-view helpers a QAbstractItemView); handles the process does not own are refused. An
 * HlvBusWindow is a window of the message bus, which reaches other programs.
 *
 * Settings read here (all REG_SZ):
 *   HKLM\Software\Vexa\Printing  "LPT1:", "LPT2:", ...  device of the port (default /dev/lp0
 *                                for LPT1:, /dev/lp1 for LPT2:, ...)
 *   HKLM\Software\Vexa\Rwpak     "WindowClass"  class of the packet-writing application's main
 *                                window (default HLVACC_RWPAK_WINDOW_CLASS) */
#ifndef HLVACC_HLVACC_H
#define HLVACC_HLVACC_H

#include <stdint.h>

#define HLVACC_API __attribute__((visibility("default")))

#ifdef __cplusplus
extern "C" {
#endif

typedef void* HlvWindow;
typedef uint64_t HlvBusWindow;

/* Buffer sizes, in bytes with the terminating NUL. */
#define HLVACC_FILE_BUFFER_SIZE 4096  /* GetFilenameForOpenOrSave */
#define HLVACC_FOLDER_SIZE 512        /* ShellGetFolder */
#define HLVACC_NAME_SIZE 260          /* FFirst, FNext: each name buffer */
#define HLVACC_TEMP_PATH_SIZE 128     /* GetWinTempPath */
#define HLVACC_PROGRAM_FILES_SIZE 130 /* GetProgamFilesFolder */
#define HLVACC_AUTORUN_SIZE 4         /* DriveSettingNT */
#define HLVACC_HDROP_SIZE 4098        /* GetHDrop */
#define HLVACC_LV_TEXT_SIZE 1024      /* GetLVItemText */
#define HLVACC_XV_DRIVES_SIZE 16384   /* GetXvDrives */
#define HLVACC_REG_BLOCK_MAX 100000   /* largest block ReadRegBlock reads */

/* Class under which the player registers its main window on the message bus. */
#define HLVACC_MDI_WINDOW_CLASS "LumetraMDIForm"
/* Default class of the packet-writing application's main window. */
#define HLVACC_RWPAK_WINDOW_CLASS "RwpakMainWClass"
/* Class of the file-explorer window AllineaConExplorer tiles. */
#define HLVACC_EXPLORER_WINDOW_CLASS "ExploreWClass"

/* How a bus window takes part in AllineaConExplorer's tiling. Coordinates travel as
 * MAKELONG(x, y) pairs of signed 16-bit halves: HLVACC_WM_GETPOS and HLVACC_WM_GETSIZE answer
 * the window's top-left corner and its size; WM_MOVE (lParam = corner) and WM_SIZE (lParam =
 * size) ask it to move and resize. */
#define HLVACC_WM_MOVE 0x0003
#define HLVACC_WM_SIZE 0x0005
#define HLVACC_WM_GETPOS 0x8100
#define HLVACC_WM_GETSIZE 0x8101

/* Disk: free KB of the volume, 1000000000 for a network path, -69 on failure. */
HLVACC_API int VolumeFreeKB(const char* path);
typedef int (*HlvVolumeFreeKB)(const char* path);

/* Dialogs. kind 1 open, 2 open several, 5 save, 6 save without the overwrite question. The
 * filter is "Text|*.ext|..." followed by a NUL and a pattern "*.def" naming the default
 * extension. Answers 0 (cancel, unknown kind), 1, or the number of files chosen; kind 2 writes
 * each path followed by CR LF. */
HLVACC_API int GetFilenameForOpenOrSave(HlvWindow owner, int kind, const char* title,
                                        const char* filter, char* fileBuffer);
typedef int (*HlvGetFilenameForOpenOrSave)(HlvWindow, int, const char*, const char*, char*);
HLVACC_API int ShellGetFolder(HlvWindow owner, const char* title, char* buffer);
typedef int (*HlvShellGetFolder)(HlvWindow, const char*, char*);

/* File types: keys under HKEY_CLASSES_ROOT; 0 on success. */
HLVACC_API int ExtensionReg(const char* extension, const char* typeName, const char* description,
                            const char* openCommand, const char* icon);
typedef int (*HlvExtensionReg)(const char*, const char*, const char*, const char*, const char*);

/* Registry blocks under HKEY_CURRENT_USER. Read: -1 unreadable, 0 size differs, 1 copied. */
HLVACC_API int ReadRegBlock(const char* subKey, const char* valueName, void* destination,
                            int expectedSize);
typedef int (*HlvReadRegBlock)(const char*, const char*, void*, int);
HLVACC_API int WriteRegBlock(const char* subKey, const char* valueName, const void* data, int size);
typedef int (*HlvWriteRegBlock)(const char*, const char*, const void*, int);

/* Files. */
HLVACC_API int ReadFileInfo(const char* path, int* major, int* minor, int* third, int* fourth);
typedef int (*HlvReadFileInfo)(const char*, int*, int*, int*, int*);
HLVACC_API int FFirst(const char* pattern, char* longName, char* shortName, int* kind, int* sizeKB);
typedef int (*HlvFFirst)(const char*, char*, char*, int*, int*);
HLVACC_API int FNext(int search, char* longName, char* shortName, int* kind, int* sizeKB);
typedef int (*HlvFNext)(int, char*, char*, int*, int*);
HLVACC_API int FEnd(int search);
typedef int (*HlvFEnd)(int);
HLVACC_API int GetWinTempPath(char* buffer);
typedef int (*HlvGetWinTempPath)(char*);
HLVACC_API int IsFileReadable(const char* path);
typedef int (*HlvIsFileReadable)(const char*);
HLVACC_API int IsFileExisting(const char* path);
typedef int (*HlvIsFileExisting)(const char*);
/* 0 identical; n the first differing byte; -1/-2 read error; -3 sizes; -4/-5 cannot open. */
HLVACC_API int MatchFiles(const char* firstPath, const char* secondPath);
typedef int (*HlvMatchFiles)(const char*, const char*);
HLVACC_API int CheckFileName(int rule, int attributes, const char* name);
typedef int (*HlvCheckFileName)(int, int, const char*);
HLVACC_API int GetProgamFilesFolder(char* buffer);
typedef int (*HlvGetProgamFilesFolder)(char*);

/* Printing: 1 when the whole file reached the port, else 0. */
HLVACC_API int DumpFileToPrinter(const char* path, int port);
typedef int (*HlvDumpFileToPrinter)(const char*, int);

/* CD-drive settings. The three ints are read when set is 0 and written otherwise. */
HLVACC_API int DriveSetting9598(const char* driveLetter, int set, int* disconnect,
                                int* syncDataTransfer, int* autoInsertNotification);
typedef int (*HlvDriveSetting9598)(const char*, int, int*, int*, int*);
HLVACC_API int DriveSettingNT(int set, unsigned char* autorun);
typedef int (*HlvDriveSettingNT)(int, unsigned char*);

/* System. NTRestart answers 1 when the restart was started, 0 when it was refused or failed. */
HLVACC_API int ItsNT(void);
typedef int (*HlvItsNT)(void);
HLVACC_API int NTRestart(void);
typedef int (*HlvNTRestart)(void);

/* Clipboard and shell. */
HLVACC_API int GetHDrop(HlvWindow window, char* buffer);
typedef int (*HlvGetHDrop)(HlvWindow, char*);
HLVACC_API int InvokeShellProperties(const char* path);
typedef int (*HlvInvokeShellProperties)(const char*);

/* List views. */
HLVACC_API int GetLVItemText(HlvWindow listView, int item, int subItem, char* buffer);
typedef int (*HlvGetLVItemText)(HlvWindow, int, int, char*);
HLVACC_API int SetLVItemText(HlvWindow listView, int item, int subItem, const char* text);
typedef int (*HlvSetLVItemText)(HlvWindow, int, int, const char*);
HLVACC_API int RemoveLVFocus(HlvWindow listView);
typedef int (*HlvRemoveLVFocus)(HlvWindow);

/* Sounds: the library's tunes 1012 and 1014; 0 stops. */
HLVACC_API int SoundATune(int resource);
typedef int (*HlvSoundATune)(int);

/* Windows. */
HLVACC_API HlvBusWindow FindThisMDIWindow(const char* titlePrefix);
typedef HlvBusWindow (*HlvFindThisMDIWindow)(const char*);
HLVACC_API int AllineaConExplorer(HlvWindow ownWindow, int mode);
typedef int (*HlvAllineaConExplorer)(HlvWindow, int);
HLVACC_API void GoEvents(int milliseconds);
typedef void (*HlvGoEvents)(int);
HLVACC_API void MySleep(int milliseconds);
typedef void (*HlvMySleep)(int);

/* String positions, 1-based in bytes; 0 when none. */
HLVACC_API int InStrBackS(int start, const char* text);
typedef int (*HlvInStrBackS)(int, const char*);
HLVACC_API int IsLastBackS(const char* text);
typedef int (*HlvIsLastBackS)(const char*);
HLVACC_API int InStrDot(const char* text);
typedef int (*HlvInStrDot)(const char*);

/* The engine's recorder list: lines "vendor,product,family (S|A)" CR LF. -1 when the file
 * cannot be opened, 1 when it holds no table, 0 after listing. */
HLVACC_API int GetXvDrives(char* buffer, const char* enginePath);
typedef int (*HlvGetXvDrives)(char*, const char*);

/* Packet writing: the answer of the application's window, -1 when it is not running. */
HLVACC_API int EnableRwpak(int command);
typedef int (*HlvEnableRwpak)(int);

#ifdef __cplusplus
}
#endif

#endif
