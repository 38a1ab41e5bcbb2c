// The generator: a thread per handle that writes the image into the caller's buffers, request
// by request. The caller and the thread alternate strictly through two events, so a buffer is
// written only while its caller waits.
#pragma once

#include <cstdint>
#include <memory>

#include "mastering/src/context.h"
#include "platform/sync/sync.h"

namespace vexa::xvmas {

class Generator {
  public:
    explicit Generator(Context& context) : context_(context) {}
    ~Generator() { rewind(); }
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;

    // Writes up to count blocks into buffer (the first request starts the thread): XVMAS_OK,
    // XVMAS_LAST when the image's last block has been delivered, XVMAS_ERR_END after that,
    // XVMAS_ERR_SOURCE when stopped on an unreadable file (and on every later request),
    // XVMAS_ERR_MEMORY when no thread can be started.
    int request(uint32_t count, uint8_t* buffer, uint32_t* delivered);
    // Ends a running thread; the next request produces the image again from its first block.
    void rewind();

  private:
    struct Stop {};  // unwinds the thread when the image is done, stopped or abandoned
    struct Run {
        uint8_t* data;    // the first block's 2048 data bytes in the caller's buffer
        uint32_t blocks;  // contiguous blocks available (always 1 with XA)
    };

    void run();
    void produce();
    void produceStructure();
    void producePathTable(bool joliet, bool bigEndian);
    void produceDirectories(bool joliet);
    void produceDirectory(const Directory& directory, bool joliet);
    void produceFiles();
    // Reads `bytes` from fd into the file's blocks.
    void produceFileData(int fd, const Record& record, uint64_t bytes, uint32_t blocks);

    // The sink: room for up to `wanted` blocks in the current request (waiting for the next
    // request when this one is full), then commit() of the blocks written there.
    Run take(uint32_t wanted);
    void commit(uint32_t blocks, uint8_t submode);
    void putBlock(const uint8_t* data, uint8_t submode);
    void handOver();
    [[noreturn]] void fail(int result);

    Context& context_;
    sync::Event requested_{false};
    sync::Event done_{false};
    std::unique_ptr<sync::Thread> thread_;
    // Request fields, written by the caller before it signals and read back after done.
    uint8_t* buffer_ = nullptr;
    uint32_t wanted_ = 0;
    uint32_t delivered_ = 0;
    // Generator state.
    uint32_t produced_ = 0;
    bool finished_ = false;
    bool quit_ = false;
    int result_ = 0;
    uint8_t staging_[kDataBytes];
};

}  // namespace vexa::xvmas
