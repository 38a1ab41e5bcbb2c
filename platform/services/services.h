// The service control manager for kernel driver services, kept where the system keeps them:
// one key per service under HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services with the
// values "Type", "Start", "ErrorControl" (REG_DWORD), "ImagePath", "DisplayName" and "Group"
// (REG_SZ). Drivers do not run on this platform: a service is never active, and stopping it
// succeeds at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa::services {

constexpr const char* kServicesKey = "System\\CurrentControlSet\\Services";

// Win32 result codes.
enum : uint32_t {
    kErrorSuccess = 0,
    kErrorInvalidParameter = 87,
    kErrorServiceDoesNotExist = 1060,
    kErrorServiceExists = 1073,
    kErrorRegistry = 1009,  // the registry could not be read or written
};

// Service types, start types and error controls as the manager numbers them.
enum : uint32_t {
    kKernelDriver = 0x1,
    kFileSystemDriver = 0x2,
    kDriverTypes = kKernelDriver | kFileSystemDriver,
    kBootStart = 0,
    kSystemStart = 1,
    kAutoStart = 2,
    kDemandStart = 3,
    kErrorControlNormal = 1,
};

struct ServiceConfig {
    std::string name;
    std::string displayName;
    uint32_t type = kKernelDriver;
    uint32_t start = kDemandStart;
    uint32_t errorControl = kErrorControlNormal;
    std::string binaryPath;
    std::string loadOrderGroup;
};

// Names of the driver services (of types within `types`), in the registry's order.
std::vector<std::string> enumServices(uint32_t types = kDriverTypes);
// Creates a service; kErrorServiceExists when one of that name (any case) is there.
uint32_t createService(const ServiceConfig& config);
std::optional<ServiceConfig> queryService(const std::string& name);
uint32_t stopService(const std::string& name);
// Deletes the service's key and everything below it.
uint32_t deleteService(const std::string& name);

}  // namespace vexa::services
