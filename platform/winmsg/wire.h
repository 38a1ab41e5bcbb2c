// The packets the bus exchanges, one per datagram of a sequenced-packet socket.
//
// Every packet starts with "VXWM", the format version and its kind; numbers are little-endian.
//   request:    window u32, msg u32, wParam i32, lParam kind u8 (0 integer, 1 text),
//               then the integer i32, or the text length u32 and its bytes
//   reply:      error u32, result i32
//   list reply: count u32, then per window: serial u32, placement u8, visible u8,
//               class length u16, class, caption length u16, caption
// Decoders accept exactly what the encoders write and nothing else, so a packet that decodes
// re-encodes to the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/winmsg/winmsg.h"

namespace vexa::winmsg::wire {

enum class Kind : uint8_t {
    Send = 1,
    Post = 2,
    Show = 3,      // message.wParam holds the show command
    Activate = 4,  // bring to the foreground
    List = 5,      // asks for the process's windows
    Reply = 0x81,
    ListReply = 0x82,
};

struct Request {
    Kind kind = Kind::Send;
    uint32_t window = 0;  // the window's serial within its process
    Message message;
};

struct Reply {
    uint32_t error = kErrorSuccess;
    int32_t result = 0;
};

struct ListEntry {
    uint32_t serial = 0;
    WindowState state;
    std::string className;
    std::string caption;
};

// Largest packet either side sends or accepts.
constexpr size_t kMaxPacket = 128 * 1024;

using Bytes = std::vector<uint8_t>;

Bytes encode(const Request& request);
Bytes encode(const Reply& reply);
// Writes as many entries as fit into kMaxPacket.
Bytes encode(const std::vector<ListEntry>& entries);

std::optional<Request> decodeRequest(const uint8_t* data, size_t size);
std::optional<Reply> decodeReply(const uint8_t* data, size_t size);
std::optional<std::vector<ListEntry>> decodeList(const uint8_t* data, size_t size);

}  // namespace vexa::winmsg::wire
