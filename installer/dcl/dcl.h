// The PKWARE Data Compression Library's "implode" format: compression and expansion through
// read and write callbacks.
//
// Stream layout: a header byte for the literal mode (0 binary: literals as 8 raw bits; 1 ASCII:
// literals through a fixed code), a header byte for the dictionary (4, 5, 6 for 1024, 2048,
// 4096 bytes), then codes packed from the least significant bit up: a 0 bit and a literal, or a
// 1 bit, a length code with its extra bits and a distance code with its low bits. Length 519
// ends the stream; the last byte is padded with zero bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace vexa::dcl {

enum class LiteralMode : uint8_t { kBinary = 0, kAscii = 1 };

// Results, 0 for success as in the library's contract.
enum Result : int {
    kOk = 0,
    kBadDictionarySize = 1,  // implode: not 1024, 2048 or 4096; explode: a bad header byte
    kBadLiteralMode = 2,     // a literal mode other than 0 or 1
    kBadData = 3,            // explode: a code the format does not have, a distance before
                             // the start of the data
    kInputEnded = 4,         // explode: the read callback answered 0 before the end code
                             // (a truncated stream, or the caller stopping the operation)
    kOutputLimit = 5,        // explode: the data expands beyond the caller's limit
    kWriteFailed = 6,        // the write callback refused the data
};
const char* resultName(int result);

// Fills up to `size` bytes of `buffer` and answers how many; 0 is the end of the input, and
// during explode stops the operation.
using ReadCallback = std::function<size_t(uint8_t* buffer, size_t size)>;
// Takes `size` bytes; false stops the operation with kWriteFailed.
using WriteCallback = std::function<bool(const uint8_t* data, size_t size)>;

// Compresses everything the read callback gives until it answers 0. Matches are chosen by a
// shortest-encoding parse over a longest-match search, so the output is as small as this
// format allows for the match candidates found.
int implode(const ReadCallback& read, const WriteCallback& write, LiteralMode mode,
            uint32_t dictionarySize);

constexpr uint64_t kNoLimit = UINT64_MAX;
// Expands one stream. Output beyond `outputLimit` bytes is refused (kOutputLimit) before it is
// written. Input after the end code is not read beyond the callback's last buffer.
int explode(const ReadCallback& read, const WriteCallback& write, uint64_t outputLimit = kNoLimit);

// The same over whole buffers.
std::vector<uint8_t> implodeBuffer(const uint8_t* data, size_t size,
                                   LiteralMode mode = LiteralMode::kBinary,
                                   uint32_t dictionarySize = 4096);
int explodeBuffer(const uint8_t* data, size_t size, std::vector<uint8_t>* out,
                  uint64_t outputLimit = kNoLimit);

}  // namespace vexa::dcl
