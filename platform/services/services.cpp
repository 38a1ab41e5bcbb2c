/*
 * Keeps kernel and file-system driver services as registry keys under kServicesKey in the
 * local-machine hive, one subkey per service name. A key counts as a service only when its Type
 * DWORD reads and shares a bit with the requested types, and every entry point goes through that
 * check. enumServices filters subkeys by it, queryService reads the values back, and createService
 * writes them and removes the key if any write fails. deleteService removes the key, and
 * stopService only confirms that the service exists.
 */
#include "platform/services/services.h"

#include "platform/registry/registry.h"

namespace vexa::services {
namespace {

std::string keyOf(const std::string& name) {
    return std::string(kServicesKey) + "\\" + name;
}

// A missing key, a missing or unreadable Type, or a Type with no bit in `types` (0 included) all
// give false.
bool isDriver(const std::string& name, uint32_t types) {
    uint32_t type = 0;
    return reg::readDword(reg::kLocalMachine, keyOf(name), "Type", &type) == reg::kSuccess &&
           (type & types) != 0;
}

}  // namespace

std::vector<std::string> enumServices(uint32_t types) {
    std::vector<std::string> names;
    reg::Key key;
    if (reg::openKey(reg::kLocalMachine, kServicesKey, &key) != reg::kSuccess) return names;
    std::string name;
    // Enumeration ends at the first index enumKey does not succeed for, so a failure part-way ends
    // the list early.
    for (uint32_t i = 0; reg::enumKey(key, i, &name) == reg::kSuccess; ++i) {
        if (isDriver(name, types)) names.push_back(name);
    }
    reg::closeKey(key);
    return names;
}

std::optional<ServiceConfig> queryService(const std::string& name) {
    // Per-value read results are not checked, so a service missing an optional value such as Group
    // is still returned.
    if (name.empty() || !isDriver(name, kDriverTypes)) return std::nullopt;
    ServiceConfig c;
    c.name = name;
    const std::string key = keyOf(name);
    reg::readDword(reg::kLocalMachine, key, "Type", &c.type);
    reg::readDword(reg::kLocalMachine, key, "Start", &c.start);
    reg::readDword(reg::kLocalMachine, key, "ErrorControl", &c.errorControl);
    reg::readString(reg::kLocalMachine, key, "ImagePath", &c.binaryPath);
    reg::readString(reg::kLocalMachine, key, "DisplayName", &c.displayName);
    reg::readString(reg::kLocalMachine, key, "Group", &c.loadOrderGroup);
    return c;
}

uint32_t createService(const ServiceConfig& c) {
    // A backslash would make the name a nested key path under the services key.
    if (c.name.empty() || c.name.find('\\') != std::string::npos) return kErrorInvalidParameter;
    reg::Key key;
    reg::Disposition disposition;
    // createKey also opens a key that is already there; disposition tells the two apart.
    if (reg::createKey(reg::kLocalMachine, keyOf(c.name), &key, &disposition) != reg::kSuccess) {
        return kErrorRegistry;
    }
    reg::closeKey(key);
    // An existing key without a driver Type is taken over and overwritten rather than refused.
    if (disposition == reg::kOpenedExistingKey && isDriver(c.name, kDriverTypes)) {
        return kErrorServiceExists;
    }
    const std::string k = keyOf(c.name);
    bool ok =
        reg::writeDword(reg::kLocalMachine, k, "Type", c.type) == reg::kSuccess &&
        reg::writeDword(reg::kLocalMachine, k, "Start", c.start) == reg::kSuccess &&
        reg::writeDword(reg::kLocalMachine, k, "ErrorControl", c.errorControl) == reg::kSuccess &&
        reg::writeString(reg::kLocalMachine, k, "ImagePath", c.binaryPath) == reg::kSuccess &&
        reg::writeString(reg::kLocalMachine, k, "DisplayName", c.displayName) == reg::kSuccess;
    // Group is written only when non-empty, so an empty group leaves no Group value at all.
    if (ok && !c.loadOrderGroup.empty()) {
        ok = reg::writeString(reg::kLocalMachine, k, "Group", c.loadOrderGroup) == reg::kSuccess;
    }
    if (!ok) {
        // Removes the key so that no half-written service stays behind.
        reg::deleteKey(reg::kLocalMachine, k);
        return kErrorRegistry;
    }
    return kErrorSuccess;
}

uint32_t stopService(const std::string& name) {
    // No driver ever runs here, so any existing driver service stops at once.
    return queryService(name) ? kErrorSuccess : kErrorServiceDoesNotExist;
}

uint32_t deleteService(const std::string& name) {
    if (!queryService(name)) return kErrorServiceDoesNotExist;
    return reg::deleteKey(reg::kLocalMachine, keyOf(name)) == reg::kSuccess ? kErrorSuccess
                                                                            : kErrorRegistry;
}

}  // namespace vexa::services
