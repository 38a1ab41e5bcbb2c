/*
 * Tests how HostBus, a shared instance fed by fake backends, spreads units over adapters per bus
 * type, gives them addresses, reports CD letters and keeps addresses across rescans. Each test
 * first calls setBackends on the one instance, and addresses are only seen to change after
 * rescan().
 */
#include "platform/scsi/bus.h"

#include <gtest/gtest.h>

#include "platform/scsi/tests/fake_unit.h"

namespace vexa::scsi {
namespace {

using testing::FakeBackend;

TEST(HostBus, SeparatesBusesSevenUnitsToAnAdapter) {
    auto first = std::make_shared<FakeBackend>();
    auto second = std::make_shared<FakeBackend>();
    // First backend: five ATAPI units with letters D to H, then one SCSI unit J; the second adds
    // four ATAPI units without letters.
    for (int i = 0; i < 5; ++i) first->add(Bus::kAtapi, char('D' + i));
    first->add(Bus::kScsi, 'J');
    for (int i = 0; i < 4; ++i) second->add(Bus::kAtapi, 0);
    HostBus& bus = HostBus::instance();
    bus.setBackends({first, second});

    const auto adapters = bus.adapters();
    ASSERT_EQ(adapters.size(), 3u);
    // Identifiers are 16 characters, padded with spaces.
    const std::pair<Bus, const char*> expectedAdapters[] = {
        {Bus::kAtapi, "VEXA ATAPI      "},
        {Bus::kAtapi, "VEXA ATAPI      "},
        {Bus::kScsi, "VEXA SCSI       "},
    };
    for (size_t i = 0; i < adapters.size(); ++i) {
        EXPECT_EQ(adapters[i].bus, expectedAdapters[i].first);
        EXPECT_EQ(adapters[i].identifier, expectedAdapters[i].second);
        EXPECT_EQ(adapters[i].identifier.size(), 16u);
    }

    const auto units = bus.units();
    ASSERT_EQ(units.size(), 10u);
    struct Expected {
        uint8_t adapter, target;
        char letter;
    };
    // The nine ATAPI units from both backends fill targets 0 to 6 of adapter 0 and then adapter 1;
    // the SCSI adapter comes after all ATAPI ones.
    const Expected expected[] = {
        {0, 0, 'D'}, {0, 1, 'E'}, {0, 2, 'F'}, {0, 3, 'G'}, {0, 4, 'H'},
        {0, 5, 0},   {0, 6, 0},   {1, 0, 0},   {1, 1, 0},   {2, 0, 'J'},
    };
    for (size_t i = 0; i < units.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(units[i].address, (Address{expected[i].adapter, expected[i].target, 0}));
        EXPECT_EQ(units[i].info.letter, expected[i].letter);
        EXPECT_EQ(bus.find(units[i].address), units[i].info.unit);
    }
    // Letters in address order, with units lacking a letter left out.
    EXPECT_EQ(bus.cdRomLetters(), "DEFGHJ");
    // The adapter's own target, a nonzero LUN and an adapter past the last one reach no unit.
    EXPECT_EQ(bus.find({0, kAdapterOwnId, 0}), nullptr);
    EXPECT_EQ(bus.find({0, 0, 1}), nullptr);
    EXPECT_EQ(bus.find({3, 0, 0}), nullptr);
}

TEST(HostBus, EmptyBusStillHasOneAdapterPerBus) {
    HostBus& bus = HostBus::instance();
    bus.setBackends({});
    EXPECT_TRUE(bus.units().empty());
    // Even with no backends there is one ATAPI and one SCSI adapter.
    ASSERT_EQ(bus.adapters().size(), 2u);
    EXPECT_EQ(bus.adapters()[0].bus, Bus::kAtapi);
    EXPECT_EQ(bus.adapters()[1].bus, Bus::kScsi);
}

TEST(HostBus, RescanFindsUnitsAddedLater) {
    auto backend = std::make_shared<FakeBackend>();
    HostBus& bus = HostBus::instance();
    // A null backend is accepted next to a real one.
    bus.setBackends({backend, nullptr});
    EXPECT_TRUE(bus.units().empty());
    auto unit = backend->add(Bus::kScsi, 'E');
    EXPECT_TRUE(bus.units().empty()) << "the bus keeps its last scan";
    bus.rescan();
    ASSERT_EQ(bus.units().size(), 1u);
    EXPECT_EQ(bus.find({1, 0, 0}), unit);
}

TEST(HostBus, AddressesStayWithTheirUnitsAndAreNeverGivenAgain) {
    auto backend = std::make_shared<FakeBackend>();
    std::vector<std::shared_ptr<testing::FakeUnit>> units;
    for (int i = 0; i < 3; ++i) units.push_back(backend->add(Bus::kAtapi, char('D' + i)));
    HostBus& bus = HostBus::instance();
    bus.setBackends({backend});
    const Address first{0, 0, 0}, removed{0, 1, 0}, last{0, 2, 0};
    ASSERT_EQ(bus.find(removed), units[1]);

    {
        std::lock_guard lock(backend->mutex);
        // The middle unit is removed straight from the fake's list, under its lock.
        backend->list.erase(backend->list.begin() + 1);
    }
    bus.rescan();
    EXPECT_EQ(bus.find(first), units[0]);
    EXPECT_EQ(bus.find(last), units[2]) << "the unit after the removed one keeps its address";
    EXPECT_EQ(bus.find(removed), nullptr) << "the removed unit's address reaches no drive";

    auto added = backend->add(Bus::kAtapi, 'G');
    bus.rescan();
    EXPECT_EQ(bus.find(removed), nullptr) << "nor one added later";
    const auto now = bus.units();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_EQ(now.back().info.unit, added);
    // The new unit gets target 3, not the freed target 1.
    EXPECT_EQ(now.back().address, (Address{0, 3, 0}));
}

}  // namespace
}  // namespace vexa::scsi
