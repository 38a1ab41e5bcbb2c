/*
 * Builds the command results that backends return. Check conditions carry fixed-format sense data
 * with the key's high bits masked off, and time-outs and good results leave the sense empty.
 */
#include "platform/scsi/backend.h"

namespace vexa::scsi {

Sense Sense::make(uint8_t key, uint8_t asc, uint8_t ascq) {
    Sense s;
    s.bytes[0] = 0x70;  // current error, fixed format
    s.bytes[2] = key & 0x0F;
    // Byte 7 counts the bytes after it, 8 through 17, which is how the 18-byte array is sized.
    s.bytes[7] = 10;    // additional sense length: bytes 8-17
    s.bytes[12] = asc;
    s.bytes[13] = ascq;
    return s;
}

Result Result::good(uint32_t transferred) {
    Result r;
    r.transferred = transferred;
    return r;
}

Result Result::check(uint8_t key, uint8_t asc, uint8_t ascq) {
    Result r;
    r.status = kStatusCheckCondition;
    r.sense = Sense::make(key, asc, ascq);
    return r;
}

Result Result::timeout() {
    Result r;
    r.timedOut = true;
    return r;
}

}  // namespace vexa::scsi
