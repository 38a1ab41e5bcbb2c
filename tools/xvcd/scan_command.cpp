// `xvcd scan`: every unit of the engine's unit table, one line each, through the exports.
#include <cstdio>

#include "engine/include/xv/xv.h"
#include "platform/module/module.h"
#include "tools/common/command.h"

namespace vexa::tools {
namespace {

// Looks an export up by ordinal and casts its address to the expected function type. The type must
// match the export for the call to be valid.
template <typename Fn>
Fn resolve(module::Handle library, int32_t ordinal) {
    return reinterpret_cast<Fn>(module::byOrdinal(library, ordinal));
}

// Only a low byte in A–Z counts as a drive letter; otherwise '-' is printed.
char letterOf(int32_t address) {
    const char letter = char(address & 0xFF);
    return letter >= 'A' && letter <= 'Z' ? letter : '-';
}

int listUnits(module::Handle xv) {
    const int32_t count = resolve<XvScanUnitsProc>(xv, XV_ORD_SCAN_UNITS)();
    // A negative count is an engine error code.
    if (count < 0) return fail("the units cannot be scanned", count, "XV_ERR_IO");
    auto type = resolve<XvGetUnitTypeProc>(xv, XV_ORD_GET_UNIT_TYPE);
    auto bus = resolve<XvGetUnitBusProc>(xv, XV_ORD_GET_UNIT_BUS);
    auto family = resolve<XvGetUnitFamilyProc>(xv, XV_ORD_GET_UNIT_FAMILY);
    auto unitClass = resolve<XvGetUnitClassProc>(xv, XV_ORD_GET_UNIT_CLASS);
    auto address = resolve<XvGetUnitAddressProc>(xv, XV_ORD_GET_UNIT_ADDRESS);
    auto name = resolve<XvGetUnitNameProc>(xv, XV_ORD_GET_UNIT_NAME);
    for (int32_t unit = 0; unit < count; ++unit) {
        // Zeroed so the name prints as empty if the export writes nothing.
        char text[64] = {};
        name(unit, text);
        std::printf("unit %d letter %c type %d bus %d family %d class %d name \"%s\"\n", unit,
                    letterOf(address(unit)), type(unit), bus(unit), family(unit), unitClass(unit),
                    text);
    }
    return 0;
}

int scan(const Args& args) {
    Args rest = args;
    const bool aspi = takeFlag(rest, "--aspi");
    if (!rest.empty()) return fail("unexpected argument " + rest.front());
    module::Handle xv = module::load("XV.DLL");
    if (!xv) return fail("XV.DLL cannot be loaded");
    auto init = resolve<XvInitProc>(xv, XV_ORD_INIT);
    const int32_t opened = init(aspi ? XV_TRANSPORT_ASPI : XV_TRANSPORT_HELPER);
    // Units are listed only when a transport opened.
    int exitCode = opened < 0 ? fail("no transport could be opened", opened, "XV_ERR_NO_TRANSPORT")
                              : listUnits(xv);
    // The engine is shut down only if init succeeded, but the library is unloaded either way.
    if (opened >= 0) resolve<XvExitProc>(xv, XV_ORD_EXIT)();
    module::unload(xv);
    return exitCode;
}

Registration registration("xvcd", "scan", "[--aspi]", scan);

}  // namespace
}  // namespace vexa::tools
