// One unit of the unit table: what the scan found and what identification decided.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace vexa::xv {

constexpr size_t kSpeedListSize = 64;
using SpeedList = std::array<int32_t, kSpeedListSize>;  // zero-terminated

constexpr int32_t kBusAtapi = 25;
constexpr int32_t kBusScsi = 26;
constexpr uint8_t kNoLetter = ' ';

// Peripheral device type of CD-class units (identity data byte 0, low five bits).
constexpr int32_t kCdDeviceType = 5;

constexpr int32_t kFirstClass = 4;  // class flags stand for recorder classes 4..10
constexpr int32_t kReaderClass = 4;

// Address: host adapter (bits 24-31), target (16-23), LUN (8-15), drive letter (0-7).
constexpr uint32_t packAddress(uint8_t adapter, uint8_t target, uint8_t lun, uint8_t letter) {
    return uint32_t(adapter) << 24 | uint32_t(target) << 16 | uint32_t(lun) << 8 | letter;
}
constexpr uint8_t addressAdapter(uint32_t a) {
    return uint8_t(a >> 24);
}
constexpr uint8_t addressTarget(uint32_t a) {
    return uint8_t(a >> 16);
}
constexpr uint8_t addressLun(uint32_t a) {
    return uint8_t(a >> 8);
}
constexpr uint8_t addressLetter(uint32_t a) {
    return uint8_t(a);
}

// The unit's audio read opcode. A unit that refuses vendor READ CD-DA falls back to READ(10)
// for good: the change is seen by every session and worker thread at once.
class AudioReadOpcode {
  public:
    AudioReadOpcode(uint8_t opcode = 0) : opcode_(opcode) {}
    AudioReadOpcode(const AudioReadOpcode& other) : opcode_(other.load()) {}
    AudioReadOpcode& operator=(const AudioReadOpcode& other) {
        opcode_.store(other.load(), std::memory_order_relaxed);
        return *this;
    }
    operator uint8_t() const { return load(); }
    uint8_t load() const { return opcode_.load(std::memory_order_relaxed); }
    // Replaces `from` by `to`; false when another thread changed it first.
    bool replace(uint8_t from, uint8_t to) { return opcode_.compare_exchange_strong(from, to); }

  private:
    std::atomic<uint8_t> opcode_;
};

struct Unit {
    std::string name;  // at most 30 characters
    int32_t family = 0;
    std::array<bool, 7> classFlags{};  // classes 4..10
    int32_t tableFlag = 0;
    bool cdTextRead = false;
    bool cdTextWrite = false;
    SpeedList readSpeeds{};
    SpeedList writeSpeeds{};
    SpeedList rewriteSpeeds{};
    bool unidentified = true;
    uint32_t address = 0;
    int32_t bus = kBusScsi;
    int32_t deviceType = 0;
    int32_t loadingCode = 0;
    AudioReadOpcode audioReadOpcode;
    int32_t quirks = 0;

    bool hasClass(int32_t c) const { return classFlags[size_t(c - kFirstClass)]; }
    void setClass(int32_t c) { classFlags[size_t(c - kFirstClass)] = true; }
};

}  // namespace vexa::xv
