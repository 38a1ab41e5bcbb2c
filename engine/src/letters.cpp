// Drive letters of CD-class units on Windows NT.
#include <algorithm>
#include <cstdio>

#include "engine/src/engine.h"
#include "platform/registry/registry.h"
#include "platform/scsi/bus.h"
#include "platform/system/system.h"

namespace vexa::xv {
namespace {

// Marks a letter in the working list as already recorded for some unit, so the search for free
// letters skips it.
constexpr char kTaken = '#';

// Reads the value named \DEVICE\CDROM<n> under SYSTEM\DISK of the local machine and takes its
// first byte as the letter. It is empty when the key cannot be opened, the query fails or the
// value has no bytes.
std::optional<char> letterFromRegistry(int n) {
    reg::Key key = 0;
    if (reg::openKey(reg::kLocalMachine, "SYSTEM\\DISK", &key) != reg::kSuccess) {
        return std::nullopt;
    }
    char name[32];
    std::snprintf(name, sizeof name, "\\DEVICE\\CDROM%d", n);
    uint8_t value[8] = {};
    uint32_t type = 0, size = sizeof value;
    const reg::Status status = reg::queryValue(key, name, &type, value, &size);
    reg::closeKey(key);
    if (status != reg::kSuccess || size == 0) return std::nullopt;
    return char(value[0]);
}

}  // namespace

DriveLetterSource systemDriveLetters() {
    return DriveLetterSource{
        .isWindowsNt = [] { return system::isNT(); },
        // The CD-ROM drives of the system are the lettered units of the host bus.
        .cdRomLetters = [] { return scsi::HostBus::instance().cdRomLetters(); },
        .recordedLetter = letterFromRegistry,
    };
}

void assignDriveLetters(std::vector<Unit>& units, const std::string& cdRomLetters,
                        const std::function<std::optional<char>(int)>& recordedLetter) {
    std::vector<Unit*> cdUnits;
    for (Unit& u : units) {
        if (u.deviceType == kCdDeviceType) cdUnits.push_back(&u);
    }
    // When the number of CD units differs from the number of letters the system reports, the two
    // cannot be paired, so no address is changed.
    if (cdUnits.size() != cdRomLetters.size()) return;
    std::string list = cdRomLetters;
    std::vector<std::optional<char>> recorded(cdUnits.size());
    for (size_t n = 0; n < cdUnits.size(); ++n) {
        recorded[n] = recordedLetter(int(n));
        if (!recorded[n]) continue;
        // Every copy of a recorded letter is struck from the list, so no unit without a record is
        // given it.
        std::replace(list.begin(), list.end(), *recorded[n], kTaken);
    }
    // `next` persists across units, so free letters are handed out in list order. For example,
    // with "DEF" and unit 1 recorded as 'E', the list becomes "D#F", so unit 0 gets D and unit 2
    // gets F.
    auto next = list.begin();
    for (size_t n = 0; n < cdUnits.size(); ++n) {
        char letter = kNoLetter;
        if (recorded[n]) {
            letter = *recorded[n];
        } else {
            next = std::find_if(next, list.end(), [](char c) { return c != kTaken; });
            if (next != list.end()) letter = *next++;
        }
        // The letter replaces only the address's low byte. A unit gets kNoLetter when the free
        // letters run out.
        cdUnits[n]->address = (cdUnits[n]->address & 0xFFFFFF00u) | uint8_t(letter);
    }
}

}  // namespace vexa::xv
