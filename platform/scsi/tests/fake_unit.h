// Test support: a unit and a backend of our own for the transports' tests. The unit answers
// INQUIRY with a fixed identity, keeps the data of a WRITE(10) for the next READ(10), and
// fails, times out or blocks on request.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/scsi/backend.h"
#include "platform/sync/sync.h"

namespace vexa::scsi::testing {

class FakeUnit : public Unit {
  public:
    // kBlock: sets `entered`, then answers once `gate` is set.
    enum class Mode { kAnswer, kCheck, kTimeout, kBusy, kBlock };

    explicit FakeUnit(std::string product = "FAKE RECORDER") : product_(std::move(product)) {}

    Result execute(Command& c) override {
        ++commands;
        last = c;
        switch (mode.load()) {
            case Mode::kCheck:
                return Result::check(0x03, 0x0C, 0x09);
            case Mode::kTimeout:
                return Result::timeout();
            case Mode::kBusy: {
                Result r;
                r.status = kStatusBusy;
                return r;
            }
            case Mode::kBlock:
                entered.set();
                gate.wait();
                return Result::good();
            case Mode::kAnswer:
                break;
        }
        switch (c.cdb[0]) {
            case 0x00:
                return Result::good();
            case 0x12:
                return inquiry(c);
            case 0x2A:
                return write(c);
            case 0x28:
                return read(c);
        }
        return Result::check(0x05, 0x20, 0x00);
    }
    bool claim() override { return claimResult && (claims++, true); }
    bool release() override { return releases++, true; }

    std::atomic<Mode> mode{Mode::kAnswer};
    std::atomic<int> commands{0}, claims{0}, releases{0};
    std::atomic<bool> claimResult{true};
    sync::Event entered{true}, gate{true};
    Command last;
    std::vector<uint8_t> store;

  private:
    Result inquiry(Command& c) {
        uint8_t answer[36] = {0x05, 0x80, 0x02, 0x02, 31};
        std::memcpy(answer + 8, "VEXA    ", 8);
        std::memset(answer + 16, ' ', 16);
        std::memcpy(answer + 16, product_.data(), std::min<size_t>(product_.size(), 16));
        std::memcpy(answer + 32, "1.00", 4);
        const uint32_t n = std::min<uint32_t>({c.dataLength, c.cdb[4], 36});
        std::memcpy(c.data, answer, n);
        return Result::good(n);
    }
    Result write(Command& c) {
        store.assign(c.data, c.data + c.dataLength);
        return Result::good(c.dataLength);
    }
    Result read(Command& c) {
        const uint32_t n = std::min<uint32_t>(c.dataLength, uint32_t(store.size()));
        std::memcpy(c.data, store.data(), n);
        return Result::good(n);
    }

    std::string product_;
};

class FakeBackend : public Backend {
  public:
    std::string name() const override { return "fake"; }
    std::vector<UnitInfo> units() override {
        std::lock_guard lock(mutex);
        return list;
    }
    // Adds a unit and answers it.
    std::shared_ptr<FakeUnit> add(Bus bus, char letter, bool identifiable = true) {
        auto unit = std::make_shared<FakeUnit>();
        std::lock_guard lock(mutex);
        list.push_back({"fake" + std::to_string(added++), bus, letter, identifiable, unit});
        return unit;
    }

    std::mutex mutex;
    std::vector<UnitInfo> list;
    int added = 0;  // ids stay unique when units are taken out of the list
};

}  // namespace vexa::scsi::testing
