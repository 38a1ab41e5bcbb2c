// Sessions: the object every operation works in, made and freed by the host, and the start
// rule shared by every operation that runs on a worker thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/src/transport.h"
#include "platform/sync/sync.h"

namespace vexa::xv {

constexpr size_t kMaxSessions = 64;
constexpr size_t kSessionUnits = 48;
constexpr size_t kTrackRecords = 100;
constexpr int32_t kModeNoTrack = 69;  // lead-out marker or invisible track
constexpr int32_t kStandardPregap = 150;
constexpr size_t kWorkerStackBytes = 64536;

struct Track {
    int32_t status = 0;  // 3 still to be written, 4 handled, 0 read from a disc
    int32_t session = 0;
    int32_t start = 0;
    int32_t length = 0;
    int32_t mode = 0;  // 0 audio, 1 data mode 1, 2 data mode 2, 69 no track
    bool copyPermitted = false;
    bool preEmphasis = false;
    std::array<char, 14> isrc{};
    int32_t trackFlags = 0;
};

struct DiscLayout {
    int32_t discKind = 0;
    int32_t mediaType = 0;
    int32_t discStatus = 0;
    bool erasable = false;
    bool writtenTrackAtOnce = false;
    int32_t endBlock = 0;
    int32_t freeBlocks = 0;
    int32_t nextWritable = 0;
    int32_t carried1 = 0;
    int32_t carried2 = 0;
    int32_t trackCount = 0;
    int32_t leadInLength = 0;
};

// A unit's part of an operation. State and counter are written by workers and read by the host.
struct UnitSlot {
    std::atomic<int32_t> state{0};
    std::atomic<int32_t> blocksDone{0};
    CommandSlot command;

    UnitSlot() = default;
    UnitSlot(const UnitSlot& other) { *this = other; }
    UnitSlot& operator=(const UnitSlot& other);
};

struct ReadRange {
    int32_t start = 0;
    int32_t count = 0;
    int32_t readMode = 0;
};

// The operation part of a session: owned by the worker while the state is 80.
struct Operation {
    std::unique_ptr<sync::Thread> thread;
    std::atomic<int32_t> state{0};
    std::atomic<bool> abortRequested{false};
    bool perUnitProgress = false;
    int32_t sourceUnit = -1;
    uint32_t flags = 0;
    uint32_t speed = 0;
    std::vector<int32_t> recorders;
    std::string fileName;
    std::atomic<int32_t> totalBlocks{0};
    int32_t nodes = 0;
    void* mastering = nullptr;
    std::array<std::string, 4> masteringTexts;  // label, publisher, preparer, application
    ReadRange readRange;

    // Copies everything but the thread handle and the mastering handle.
    void copyFrom(const Operation& other);
};

struct Session {
    int32_t handle = 0;
    DiscLayout layout;
    std::array<Track, kTrackRecords> tracks{};
    std::array<int32_t, kTrackRecords> pregaps{};
    std::array<char, 14> catalogueNumber{};
    int32_t firstTrackToWrite = 0;
    int32_t discSession = 0;
    std::vector<std::string> sourceNames;
    void* decoderStream = nullptr;
    std::array<UnitSlot, kSessionUnits> units;
    Operation operation;
    std::vector<uint8_t> cdText;
    bool trackListBegun = false;  // XvBeginTrackList has composed a list not yet started

    bool holdsOperation() const { return operation.thread != nullptr; }
    // Copies the whole state of `other` except what only one session may hold: its operation's
    // thread handle, its decoder stream and its mastering handle (the copy has none).
    void copyFrom(const Session& other);
};

using ThreadStarter =
    std::function<std::unique_ptr<sync::Thread>(std::function<void()>, size_t stackBytes)>;

// What a worker operation needs besides its body.
struct WorkerPlan {
    std::span<const int32_t> units;  // units whose state is set once the thread runs
    int32_t unitState = 0;           // 21 for recordings, 18 for reading workers
    bool perUnitProgress = false;    // recordings and blanking
    std::function<void(Session&)> recordArguments;
    std::function<int32_t(Session&)> body;  // answers the final operation state
};

// Clears the per-operation fields: unit slots, total, state, recorder list, source unit, the
// abort request and the mastering handle.
void resetOperation(Session& session);

// Starts a worker: -19 while the session holds a thread; otherwise resets the operation part,
// records the arguments, sets state 80 and starts the thread (-16 and state 17 when it cannot
// be created), sets the units' states and answers 78.
int32_t startWorker(Session& session, WorkerPlan plan, const ThreadStarter& starter);
int32_t startWorker(Session& session, WorkerPlan plan);
// The same without the reset, for operations composed beforehand (a track list): the
// operation fields the composing exports filled stay as they are.
int32_t launchWorker(Session& session, WorkerPlan plan, const ThreadStarter& starter);
int32_t launchWorker(Session& session, WorkerPlan plan);

// Progress as the host polls it; see the export of the same name.
int32_t getProgress(Session& session, bool abort, int32_t* done, int32_t* total);

}  // namespace vexa::xv
