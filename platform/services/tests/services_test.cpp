/*
 * Each test works under a testing::TempRoot held for its whole body. The tests check service
 * creation, lookup by name in any case, the registry value layout, enumeration, stopping and
 * deletion, and that keys lacking a driver Type are ignored.
 */
#include "platform/services/services.h"

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "platform/testing/testing.h"

namespace vexa::services {
namespace {

// A boot-start service whose display name, image path and group are all derived from its name.
ServiceConfig driver(const std::string& name) {
    ServiceConfig c;
    c.name = c.displayName = name;
    c.start = kBootStart;
    c.binaryPath = "C:\\Windows\\System\\drivers\\" + name + ".sys";
    c.loadOrderGroup = "Filter";
    return c;
}

TEST(ServicesTest, CreateQueryEnumerateAndDelete) {
    testing::TempRoot root;
    ASSERT_EQ(createService(driver("XvHelper")), kErrorSuccess);
    // Differs only in case, and the test expects it to count as the same service.
    EXPECT_EQ(createService(driver("xvhelper")), kErrorServiceExists);
    auto config = queryService("XVHELPER");
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->start, kBootStart);
    EXPECT_EQ(config->type, kKernelDriver);
    EXPECT_EQ(config->binaryPath, "C:\\Windows\\System\\drivers\\XvHelper.sys");
    EXPECT_EQ(config->loadOrderGroup, "Filter");
    // Preset to a value no start type uses, so the check below proves the read stored kBootStart.
    uint32_t start = 9;
    EXPECT_EQ(reg::readDword(reg::kLocalMachine, "System\\CurrentControlSet\\Services\\XvHelper",
                             "Start", &start),
              reg::kSuccess);
    EXPECT_EQ(start, kBootStart);
    EXPECT_EQ(enumServices(), std::vector<std::string>{"XvHelper"});
    EXPECT_EQ(stopService("XvHelper"), kErrorSuccess);
    EXPECT_EQ(deleteService("XvHelper"), kErrorSuccess);
    EXPECT_FALSE(queryService("XvHelper").has_value());
    EXPECT_EQ(deleteService("XvHelper"), kErrorServiceDoesNotExist);
}

// The Vxd key exists only because of its subkey and has no Type, so it is neither listed nor
// blocks creation.
TEST(ServicesTest, KeysWithoutADriverTypeAreNotDriverServices) {
    testing::TempRoot root;
    ASSERT_EQ(reg::writeString(reg::kLocalMachine, "System\\CurrentControlSet\\Services\\Vxd\\X",
                               "StaticVxd", "X.vxd"),
              reg::kSuccess);
    EXPECT_TRUE(enumServices().empty());
    EXPECT_EQ(createService(driver("Vxd")), kErrorSuccess);
    // Rejected for its backslash before any key is created.
    EXPECT_EQ(createService(driver("bad\\name")), kErrorInvalidParameter);
}

}  // namespace
}  // namespace vexa::services
