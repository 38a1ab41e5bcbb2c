// The library as a whole: its version block, and every export checked against its type in the
// public header.
#include <type_traits>

#include "platform/fs/version_block.h"
#include "services/include/hlvacc/hlvacc.h"

// Expanded once, at file scope and outside any namespace.
VEXA_EMBED_VERSION_BLOCK();

// Compares the type of a pointer to each export with the header's Hlv<name> typedef. A changed
// parameter or return type then stops the build instead of reaching callers, and the message names
// the export.
#define HLVACC_CHECK(name) \
    static_assert(std::is_same_v<decltype(&name), Hlv##name>, #name " differs from its typedef")
// Each name listed must already be declared by the included header with a matching typedef, or
// compilation fails.
HLVACC_CHECK(VolumeFreeKB);
HLVACC_CHECK(GetFilenameForOpenOrSave);
HLVACC_CHECK(ShellGetFolder);
HLVACC_CHECK(ExtensionReg);
HLVACC_CHECK(ReadRegBlock);
HLVACC_CHECK(WriteRegBlock);
HLVACC_CHECK(ReadFileInfo);
HLVACC_CHECK(FFirst);
HLVACC_CHECK(FNext);
HLVACC_CHECK(FEnd);
HLVACC_CHECK(GetWinTempPath);
HLVACC_CHECK(IsFileReadable);
HLVACC_CHECK(IsFileExisting);
HLVACC_CHECK(MatchFiles);
HLVACC_CHECK(CheckFileName);
HLVACC_CHECK(GetProgamFilesFolder);
HLVACC_CHECK(DumpFileToPrinter);
HLVACC_CHECK(DriveSetting9598);
HLVACC_CHECK(DriveSettingNT);
HLVACC_CHECK(ItsNT);
HLVACC_CHECK(NTRestart);
HLVACC_CHECK(GetHDrop);
HLVACC_CHECK(InvokeShellProperties);
HLVACC_CHECK(GetLVItemText);
HLVACC_CHECK(SetLVItemText);
HLVACC_CHECK(RemoveLVFocus);
HLVACC_CHECK(SoundATune);
HLVACC_CHECK(FindThisMDIWindow);
HLVACC_CHECK(AllineaConExplorer);
HLVACC_CHECK(GoEvents);
HLVACC_CHECK(MySleep);
HLVACC_CHECK(InStrBackS);
HLVACC_CHECK(IsLastBackS);
HLVACC_CHECK(InStrDot);
HLVACC_CHECK(GetXvDrives);
HLVACC_CHECK(EnableRwpak);
