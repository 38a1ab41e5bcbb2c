// vexa drive list | vexa drive map LETTER HOST_PATH
//
// list prints one line per drive, "X: HOST_PATH", in letter order; the letters of CD units
// (the host bus's lettered units) are marked "(CD unit)", after the folder when the letter is
// mapped too. map gives a letter (other than the fixed C: and Z:) a host folder; an empty
// HOST_PATH takes the letter away.
#include <cctype>
#include <cstdio>
#include <map>

#include "platform/fs/fs.h"
#include "platform/scsi/bus.h"
#include "tools/common/command.h"
#include "tools/vexa/vexa_tool.h"

namespace vexa::tools {
namespace {

int list() {
    std::map<char, std::string> drives;
    for (const fs::DriveMapping& drive : fs::driveMap()) drives[drive.letter] = drive.hostPath;
    // CD units hold their letters on the host bus, not in the drive map.
    for (char letter : scsi::HostBus::instance().cdRomLetters()) {
        std::string& text = drives[letter];
        text += text.empty() ? "(CD unit)" : " (CD unit)";
    }
    for (const auto& [letter, text] : drives) std::printf("%c: %s\n", letter, text.c_str());
    return 0;
}

int map(const std::string& letterText, const std::string& hostPath) {
    bool wellFormed =
        (letterText.size() == 1 || (letterText.size() == 2 && letterText[1] == ':')) &&
        std::isalpha(static_cast<unsigned char>(letterText[0]));
    if (!wellFormed)
        return failWin32("'" + letterText + "' is no drive letter", fs::kErrorInvalidDrive);
    char letter = char(std::toupper(static_cast<unsigned char>(letterText[0])));
    if (letter == 'C' || letter == 'Z') {
        return failWin32(std::string("drive ") + letter + ": is fixed", fs::kErrorAccessDenied);
    }
    if (!fs::mapDrive(letter, hostPath)) {
        return failWin32(std::string("cannot map drive ") + letter + ":", fs::kErrorAccessDenied);
    }
    return 0;
}

int driveCommand(const Args& args) {
    if (args.size() == 1 && args[0] == "list") return list();
    if (args.size() == 3 && args[0] == "map") return map(args[1], args[2]);
    return fail("usage: vexa drive list | vexa drive map LETTER HOST_PATH");
}

const Registration registration("vexa", "drive", "list | map LETTER HOST_PATH", driveCommand);

}  // namespace
}  // namespace vexa::tools
