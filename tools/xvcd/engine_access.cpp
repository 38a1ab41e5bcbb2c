/*
 * Opens the XV.DLL engine for the xvcd commands and turns unit names into engine unit numbers.
 * open loads the library, starts a transport and scans the units, resolves each comma-separated
 * name, makes a session and then waits for each unit to be ready. The destructor undoes, in
 * reverse, only the steps that succeeded. Engine result codes are named from a table for the
 * failure messages.
 */
#include "tools/xvcd/engine_access.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/fs/fs.h"
#include "tools/common/command.h"

namespace vexa::tools {
namespace {

struct ResultName {
    int32_t code;
    const char* name;
};
// Codes missing from this table print as XV_RESULT.
constexpr ResultName kResultNames[] = {
    {XV_ERR_NO_TRANSPORT, "XV_ERR_NO_TRANSPORT"},
    {XV_ERR_SEQUENCE, "XV_ERR_SEQUENCE"},
    {XV_ERR_TRANSPORT, "XV_ERR_TRANSPORT"},
    {XV_ERR_INDEX, "XV_ERR_INDEX"},
    {XV_ERR_NO_MEMORY, "XV_ERR_NO_MEMORY"},
    {XV_ERR_BAD_UNIT, "XV_ERR_BAD_UNIT"},
    {XV_ERR_IO, "XV_ERR_IO"},
    {XV_ERR_TIMEOUT, "XV_ERR_TIMEOUT"},
    {XV_ERR_COMMAND, "XV_ERR_COMMAND"},
    {XV_ERR_TOO_MANY_SESSIONS, "XV_ERR_TOO_MANY_SESSIONS"},
    {XV_ERR_BAD_SESSION, "XV_ERR_BAD_SESSION"},
    {XV_ERR_LAYOUT, "XV_ERR_LAYOUT"},
    {XV_ERR_BAD_TRACK, "XV_ERR_BAD_TRACK"},
    {XV_ERR_OPEN_SOURCE, "XV_ERR_OPEN_SOURCE"},
    {XV_ERR_THREAD, "XV_ERR_THREAD"},
    {XV_ERR_SESSION_BUSY, "XV_ERR_SESSION_BUSY"},
    {XV_ERR_VERIFY, "XV_ERR_VERIFY"},
    {XV_ERR_RUNNING, "XV_ERR_RUNNING"},
    {XV_ERR_SOURCE, "XV_ERR_SOURCE"},
    {XV_ERR_IMAGE_END, "XV_ERR_IMAGE_END"},
    {XV_ERR_OUTPUT, "XV_ERR_OUTPUT"},
    {XV_ERR_UNIT_DROPPED, "XV_ERR_UNIT_DROPPED"},
    {XV_ERR_UNDERRUN, "XV_ERR_UNDERRUN"},
    {XV_ERR_MEDIUM, "XV_ERR_MEDIUM"},
    {XV_ERR_WRITE, "XV_ERR_WRITE"},
    {XV_ERR_NO_CDTEXT, "XV_ERR_NO_CDTEXT"},
    {XV_ERR_CLOSE, "XV_ERR_CLOSE"},
    {XV_NOT_READY, "XV_NOT_READY"},
    {XV_BECOMING_READY, "XV_BECOMING_READY"},
    {XV_ABORTED, "XV_ABORTED"},
    {XV_MEDIUM_CHANGED, "XV_MEDIUM_CHANGED"},
    {XV_FILE_WRITE_FAILED, "XV_FILE_WRITE_FAILED"},
};

// Readiness is polled every 100 ms for up to 10 s, which is about a hundred repeated tests.
constexpr auto kReadyWait = std::chrono::seconds(10);
constexpr auto kReadyPoll = std::chrono::milliseconds(100);

char letterOf(int32_t address) {
    // The low byte of a unit's address holds its drive letter, which findUnit compares with the
    // name.
    return char(address & 0xFF);
}

// "E", "e:" -> 'E'; 0 when the text is not a drive letter.
char driveLetter(const std::string& name) {
    // For an empty name, name[0] is the terminating null, so c is 0 and the answer is 0.
    const bool shape = name.size() == 1 || (name.size() == 2 && name[1] == ':');
    const char c = char(std::toupper(static_cast<unsigned char>(name[0])));
    return shape && c >= 'A' && c <= 'Z' ? c : 0;
}

}  // namespace

const char* engineResultName(int32_t code) {
    for (const ResultName& r : kResultNames) {
        if (r.code == code) return r.name;
    }
    return "XV_RESULT";
}

int failWithEngine(const std::string& message, int32_t code) {
    return fail(message, code, engineResultName(code));
}

std::string enginePath(const std::string& argument) {
    // Text with a colon second is taken as a drive path already. Anything else is made absolute on
    // the host and converted to a drive path.
    if (argument.size() >= 2 && argument[1] == ':') return argument;
    return fs::toHostDrive(std::filesystem::absolute(argument));
}

EngineAccess::~EngineAccess() {
    // Only a positive session is freed, and the engine is exited only after init succeeded, so a
    // partial open is undone safely.
    if (session_ > 0) proc<XvFreeSessionProc>(XV_ORD_FREE_SESSION)(session_);
    if (opened_) proc<XvExitProc>(XV_ORD_EXIT)();
    if (library_) module::unload(library_);
}

int32_t EngineAccess::findUnit(int32_t count, const std::string& name) {
    const char letter = driveLetter(name);
    auto address = proc<XvGetUnitAddressProc>(XV_ORD_GET_UNIT_ADDRESS);
    int32_t unit = -1;
    // When several units carry the letter, the last one wins.
    for (int32_t u = 0; u < count && letter; ++u) {
        if (letterOf(address(u)) == letter) unit = u;
    }
    // A name that is not a letter may be a unit number of up to five digits, so stoi cannot
    // overflow. For example, "2" with three units gives unit 2.
    if (!letter && !name.empty() && name.find_first_not_of("0123456789") == std::string::npos &&
        name.size() < 6) {
        const int32_t number = std::stoi(name);
        if (number < count) unit = number;
    }
    // The message is printed here, and open turns the -1 into exit code 1. An empty name, as in
    // "E,,F" or "E,", also ends here.
    if (unit < 0) failWithEngine("no unit " + name, XV_ERR_BAD_UNIT);
    return unit;
}

int EngineAccess::waitUntilReady(int32_t unit) {
    auto ready = proc<XvTestUnitReadyProc>(XV_ORD_TEST_UNIT_READY);
    const auto deadline = std::chrono::steady_clock::now() + kReadyWait;
    int32_t state = ready(session_, unit);
    // A unit still loading, or reporting the change of medium once, is asked again.
    while ((state == XV_BECOMING_READY || state == XV_MEDIUM_CHANGED) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kReadyPoll);
        state = ready(session_, unit);
    }
    if (state != XV_READY) return failWithEngine("the unit is not ready", state);
    return 0;
}

int EngineAccess::openEngine(int32_t* unitCount) {
    library_ = module::load("XV.DLL");
    if (!library_) return fail("XV.DLL cannot be loaded");
    auto init = proc<XvInitProc>(XV_ORD_INIT);
    int32_t opened = init(XV_TRANSPORT_HELPER);
    // The helper transport is tried first, and ASPI only when the helper gives a negative result.
    if (opened < 0) opened = init(XV_TRANSPORT_ASPI);
    if (opened < 0) return failWithEngine("no transport could be opened", opened);
    // Set only after a transport opened, so the destructor calls exit only when init succeeded.
    opened_ = true;
    *unitCount = proc<XvScanUnitsProc>(XV_ORD_SCAN_UNITS)();
    if (*unitCount < 0) return failWithEngine("the units cannot be scanned", *unitCount);
    return 0;
}

int EngineAccess::newSession() {
    session_ = proc<XvNewSessionProc>(XV_ORD_NEW_SESSION)();
    if (session_ < 0) return failWithEngine("no session can be made", session_);
    return 0;
}

int EngineAccess::open(const std::string& units) {
    int32_t count = 0;
    if (int e = openEngine(&count)) return e;
    if (units.empty()) return fail("no unit given");
    // The <= bound also visits the empty part after a trailing comma, so that input fails rather
    // than being ignored.
    for (size_t from = 0; from <= units.size();) {
        size_t comma = units.find(',', from);
        if (comma == std::string::npos) comma = units.size();
        const int32_t unit = findUnit(count, units.substr(from, comma - from));
        if (unit < 0) return 1;
        units_.push_back(unit);
        from = comma + 1;
    }
    // The session is made before the readiness tests because waitUntilReady passes session_ to the
    // engine.
    if (int e = newSession()) return e;
    for (int32_t unit : units_) {
        if (int e = waitUntilReady(unit)) return e;
    }
    return 0;
}

// For commands that need no unit, the engine is opened and a session made, but no name is resolved
// and no readiness wait is done.
int EngineAccess::openWithoutUnits() {
    int32_t count = 0;
    if (int e = openEngine(&count)) return e;
    return newSession();
}

}  // namespace vexa::tools
