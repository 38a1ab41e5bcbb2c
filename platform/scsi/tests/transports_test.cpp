// Both transports over the virtual recorders of the system root, as the engine finds them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "platform/aspi/wnaspi32.h"
#include "platform/helper/tests/helper_client.h"
#include "platform/module/module.h"
#include "platform/scsi/bus.h"
#include "platform/scsi/vdrive/vdrive.h"
#include "platform/scsi/vdrive/vdrive_backend.h"
#include "platform/testing/testing.h"

namespace vexa {
namespace {

using Bytes = std::vector<uint8_t>;

struct Identity {
    std::string vendor, product;
    uint8_t deviceType;
};

Identity identityOf(const Bytes& inquiry) {
    return {std::string(inquiry.begin() + 8, inquiry.begin() + 16),
            std::string(inquiry.begin() + 16, inquiry.begin() + 32), uint8_t(inquiry[0] & 0x1F)};
}

std::string senseText() {
    const auto& s = helper::testing::lastSense;
    char text[16];
    std::snprintf(text, sizeof text, "%X/%02X/%02X", s[2] & 0x0F, s[12], s[13]);
    return text;
}

class Transports : public ::testing::Test {
  protected:
    void SetUp() override {
        addUnit("E", 'E', scsi::Bus::kAtapi, "CD-RW ATAPI");
        addUnit("", 0, scsi::Bus::kScsi, "CD-R SCSI");
        // A backend of this test's root (a backend keeps its units for the life of the process).
        scsi::HostBus::instance().setBackends({vdrive::makeBackend()});
    }

    void addUnit(const std::string& id, char letter, scsi::Bus bus, const std::string& product) {
        vdrive::UnitConfig config;
        config.id = id;
        config.letter = letter;
        config.bus = bus;
        config.product = product;
        config.readyDelayMs = 0;
        std::string added;
        ASSERT_TRUE(vdrive::addUnit(config, &added).ok());
        ASSERT_TRUE(vdrive::insertBlank(added, vdrive::Media::kCdr74).ok());
    }

    // (adapter, target) -> identity, as each transport's scan finds the units.
    using Found = std::map<std::pair<int, int>, Identity>;

    Found scanThroughHelper(helper::Device device) {
        namespace en = helper::enumeration;
        Bytes answer(en::kAnswerSize);
        EXPECT_TRUE(helper::control(device, helper::kCodesNt.enumerate, nullptr, 0, answer.data(),
                                    uint32_t(answer.size()), nullptr, nullptr));
        Found found;
        for (uint32_t i = 0; i < helper::testing::getLe32(answer.data()); ++i) {
            const uint8_t* r = &answer[4 + i * en::kRecordSize];
            EXPECT_EQ(r[en::kIdentifiable], 'U');
            Bytes inquiry(36);
            EXPECT_EQ(helper::testing::runCommand(device, r[en::kAdapter], r[en::kTarget],
                                                  {0x12, 0, 0, 0, 36, 0}, 1, inquiry.data(), 36),
                      helper::kRecordGood);
            found[{r[en::kAdapter], r[en::kTarget]}] = identityOf(inquiry);
            letters_[{r[en::kAdapter], r[en::kTarget]}] = char(r[en::kLetter]);
            buses_[{r[en::kAdapter], r[en::kTarget]}] = char(r[en::kBus]);
        }
        return found;
    }

    Found scanThroughAspi(SendASPI32CommandFn send, uint32_t supportInfo) {
        Found found;
        for (uint8_t adapter = 0; adapter < (supportInfo & 0xFF); ++adapter) {
            AspiAdapterInquiry ha{};
            ha.header.command = SC_HA_INQUIRY;
            ha.header.adapter = adapter;
            EXPECT_EQ(send(&ha), uint32_t(SS_COMP));
            for (uint8_t target = 0; target < 8; ++target) {
                if (target == ha.adapterId) continue;
                Bytes inquiry(36);
                sync::Event done(true);
                AspiExecute r{};
                r.header.command = SC_EXEC_SCSI_CMD;
                r.header.adapter = adapter;
                r.header.flags = SRB_EVENT_NOTIFY | SRB_DIR_IN;
                r.target = target;
                r.buffer = inquiry.data();
                r.bufferLength = 36;
                r.senseLength = SENSE_LEN;
                r.cdbLength = 6;
                const uint8_t cdb[] = {0x12, 0, 0, 0, 36, 0};
                std::memcpy(r.cdb, cdb, sizeof cdb);
                r.postEvent = &done;
                send(&r);
                EXPECT_TRUE(done.wait(3000));
                if (r.header.status == SS_COMP) found[{adapter, target}] = identityOf(inquiry);
            }
        }
        return found;
    }

    vexa::testing::TempRoot root_;
    std::map<std::pair<int, int>, char> letters_, buses_;
};

TEST_F(Transports, BothFindAndIdentifyTheVirtualRecorders) {
    helper::Device device = helper::open(helper::kDevicePathNt);
    ASSERT_NE(device, nullptr);
    const Found byHelper = scanThroughHelper(device);
    helper::close(device);

    module::Handle aspi = module::load("WNASPI32.DLL");
    ASSERT_NE(aspi, nullptr);
    auto info =
        reinterpret_cast<GetASPI32SupportInfoFn>(module::byName(aspi, "GetASPI32SupportInfo"));
    auto send = reinterpret_cast<SendASPI32CommandFn>(module::byName(aspi, "SendASPI32Command"));
    const Found byAspi = scanThroughAspi(send, info());
    module::unload(aspi);

    ASSERT_EQ(byHelper.size(), 2u);
    EXPECT_EQ(byAspi.size(), byHelper.size());
    const std::pair<int, int> atapi{0, 0}, scsiUnit{1, 0};
    for (const auto* found : {&byHelper, &byAspi}) {
        ASSERT_TRUE(found->count(atapi) && found->count(scsiUnit));
        EXPECT_EQ(found->at(atapi).product, "CD-RW ATAPI     ");
        EXPECT_EQ(found->at(scsiUnit).product, "CD-R SCSI       ");
        for (const auto& [address, identity] : *found) {
            EXPECT_EQ(identity.vendor, "VEXA    ");
            EXPECT_EQ(identity.deviceType, 5);
        }
    }
    EXPECT_EQ(letters_[atapi], 'E');
    EXPECT_EQ(letters_[scsiUnit], 0);
    EXPECT_EQ(buses_[atapi], 'A');
    EXPECT_NE(buses_[scsiUnit], 'A');
}

TEST_F(Transports, AudioWrittenThroughTheHelperReadsBackThroughAspi) {
    helper::Device device = helper::open(helper::kDevicePathNt);
    ASSERT_NE(device, nullptr);
    using helper::testing::runCommand;
    // Settle the unit attention of the new disc, then track at once, audio blocks.
    for (int i = 0; i < 3 && runCommand(device, 0, 0, {0, 0, 0, 0, 0, 0}, 0, nullptr, 0); ++i) {
    }
    Bytes page(256);
    ASSERT_EQ(
        runCommand(device, 0, 0, {0x5A, 0x08, 0x05, 0, 0, 0, 0, 1, 0, 0}, 1, page.data(), 256),
        helper::kRecordGood);
    Bytes select(page.begin(), page.begin() + 8 + 2 + page[9]);
    std::fill(select.begin(), select.begin() + 8, 0);
    select[8 + 2] = uint8_t((select[8 + 2] & 0xE0) | 0x01);  // track at once
    select[8 + 3] = 0;                                       // audio track
    select[8 + 4] = 0;                                       // 2352-byte blocks
    ASSERT_EQ(runCommand(device, 0, 0, {0x55, 0x10, 0, 0, 0, 0, 0, 0, uint8_t(select.size()), 0}, 2,
                         select.data(), uint32_t(select.size())),
              helper::kRecordGood);
    const uint32_t blocks = 64;
    Bytes audio(blocks * 2352);
    for (size_t i = 0; i < audio.size(); ++i) audio[i] = uint8_t(i * 31 + i / 2352);
    for (uint32_t lba = 0; lba < blocks; lba += 16) {
        ASSERT_EQ(runCommand(device, 0, 0, {0x2A, 0, 0, 0, 0, uint8_t(lba), 0, 0, 16, 0}, 2,
                             audio.data() + lba * 2352, 16 * 2352),
                  helper::kRecordGood)
            << lba << " sense " << senseText();
    }
    ASSERT_EQ(runCommand(device, 0, 0, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, nullptr, 0),
              helper::kRecordGood);
    ASSERT_EQ(runCommand(device, 0, 0, {0x5B, 0, 2, 0, 0, 0, 0, 0, 0, 0}, 0, nullptr, 0),
              helper::kRecordGood);
    helper::close(device);

    module::Handle aspi = module::load("WNASPI32.DLL");
    auto send = reinterpret_cast<SendASPI32CommandFn>(module::byName(aspi, "SendASPI32Command"));
    Bytes back(audio.size());
    AspiExecute r{};
    r.header.command = SC_EXEC_SCSI_CMD;
    r.header.flags = SRB_DIR_IN;
    r.buffer = back.data();
    r.bufferLength = uint32_t(back.size());
    r.senseLength = SENSE_LEN;
    r.cdbLength = 12;
    const uint8_t readCd[] = {0xBE, 0, 0, 0, 0, 0, 0, 0, blocks, 0x10, 0, 0};
    std::memcpy(r.cdb, readCd, sizeof readCd);
    EXPECT_EQ(send(&r), uint32_t(SS_COMP)) << "sense " << int(r.senseArea[2]) << "/"
                                           << int(r.senseArea[12]) << "/" << int(r.senseArea[13]);
    EXPECT_TRUE(back == audio);
    module::unload(aspi);
}

}  // namespace
}  // namespace vexa
