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
    // XVMAS_ERR_MEMORY when no thread can be started or memory ran short.
    int request(uint32_t count, uint8_t* buffer, uint32_t* delivered);
    // The same, appending the blocks to the file fd at its position. Where the kernel can, it
    // copies file data itself; XVMAS_ERR_WRITE when fd cannot be written.
    int requestToFile(uint32_t count, int fd, uint32_t* delivered);
    // Ends a running thread; the next request produces the image again from its first block.
    void rewind();

  private:
    struct Stop {};  // unwinds the thread when the image is done, stopped or abandoned
    struct Run {
        uint8_t* blocks;  // the first whole block (subheader included with XA)
        uint32_t count;   // contiguous blocks available
    };

    int handOut(uint32_t count, uint8_t* buffer, int fd, uint32_t* delivered);
    void run();
    void produce();
    void produceStructure();
    void producePathTable(bool joliet, bool bigEndian);
    void produceDirectories(bool joliet);
    void produceDirectory(const Directory& directory, bool joliet);
    void produceFiles();
    // Produces a file's blocks from fd (none: unreadable), `bytes` of data and zeros after.
    void produceFileData(int fd, const Record& record, uint64_t bytes, uint32_t blocks);
    // Lets the kernel copy whole blocks of file data to the request's file; answers the
    // blocks copied and leaves the rest to reading.
    uint32_t copyFileBlocks(int fd, uint64_t bytes, uint32_t blocks, bool* readable);

    // The sink: room for up to `wanted` blocks in the current request (waiting for the next
    // request when this one is full), then commit() of the blocks written there.
    Run take(uint32_t wanted);
    uint8_t* dataOf(const Run& run, uint32_t block) const;
    // Spreads `count` blocks of data read contiguously at run.blocks to their XA places.
    void spread(const Run& run, uint32_t count) const;
    void commit(uint32_t count, uint8_t submode, uint8_t lastSubmode);
    void advance(uint32_t count);
    void putBlock(const uint8_t* data, uint8_t submode);
    bool toFile() const { return targetFd_ >= 0; }
    void flush();
    void handOver();
    void finish(int result);
    [[noreturn]] void fail(int result);

    Context& context_;
    sync::Event requested_{false};
    sync::Event done_{false};
    std::unique_ptr<sync::Thread> thread_;
    // Request fields, written by the caller before it signals and read back after done.
    uint8_t* buffer_ = nullptr;  // the caller's buffer, unless the blocks go to targetFd_
    int targetFd_ = -1;          // the file the blocks are appended to, or -1
    uint32_t wanted_ = 0;
    uint32_t delivered_ = 0;
    // Generator state.
    std::unique_ptr<uint8_t[]> staging_;  // blocks on their way to targetFd_
    uint32_t staged_ = 0;
    bool kernelCopies_ = true;
    uint32_t produced_ = 0;
    bool finished_ = false;
    bool quit_ = false;
    int result_ = 0;
    uint8_t block_[kDataBytes];
};

}  // namespace vexa::xvmas
