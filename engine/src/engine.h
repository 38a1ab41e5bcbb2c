// The engine-wide state: the open transport, the unit table and the session table. These
// tables are not locked; the host builds and frees them from one thread while no worker runs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/src/session.h"
#include "engine/src/transport.h"
#include "engine/src/unit.h"

namespace vexa::xv {

// What the scan needs to know of the system to give units their drive letters.
struct DriveLetterSource {
    std::function<bool()> isWindowsNt;
    // The letters D..Z whose root is a CD-ROM drive, in order.
    std::function<std::string()> cdRomLetters;
    // The letter recorded for the n-th CD-class unit (SYSTEM\DISK, "\DEVICE\CDROM%d").
    std::function<std::optional<char>(int)> recordedLetter;
};
DriveLetterSource systemDriveLetters();

class Engine {
  public:
    static Engine& instance();

    // XvInit with a transport already opened: -2 when one is open or sessions exist.
    int32_t open(std::unique_ptr<Transport> transport);
    int32_t close();  // 1, -2, -3
    // The unit table: -2 without transport, -17 while a session holds an operation.
    int32_t scan(const DriveLetterSource& letters);

    Transport* transport() { return transport_.get(); }
    bool hasUnitTable() const { return units_.has_value(); }
    int32_t unitCount() const { return units_ ? int32_t(units_->size()) : 0; }
    Unit& unit(int32_t index) { return (*units_)[size_t(index)]; }

    // Argument checks: 0 when good, else the result code the export answers.
    int32_t checkUnit(int32_t unit) const;
    int32_t checkSession(int32_t handle) const;
    // Session and unit: -2 without unit table, -12, then -6 (also for units without a slot).
    int32_t checkSessionUnit(int32_t handle, int32_t unit) const;
    Session* session(int32_t handle) const;

    int32_t newSession();  // handle, -2, -11, -5
    int32_t freeSession(int32_t handle);

  private:
    bool holdsOperation() const;  // by any session

    std::unique_ptr<Transport> transport_;
    std::optional<std::vector<Unit>> units_;
    std::array<std::unique_ptr<Session>, kMaxSessions> sessions_;
    int32_t sessionCount_ = 0;
    int32_t nextHandle_ = 1;
};

// Identification of one unit that answered INQUIRY: name, device type, recorder table row or
// reader description from the capabilities page.
void identifyUnit(Unit& unit, const Inquiry& inquiry, Transport& transport);

// Gives CD-class units their drive letters (Windows NT): nothing when the number of CD-class
// units differs from the number of CD-ROM letters. Recorded letters are taken first; the other
// units take the unrecorded letters of the list in order.
void assignDriveLetters(std::vector<Unit>& units, const std::string& cdRomLetters,
                        const std::function<std::optional<char>(int)>& recordedLetter);

}  // namespace vexa::xv
