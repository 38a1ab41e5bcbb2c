// A disc's file-system structures come from outside: the input is a disc of user data blocks
// (block i at offset i × 2048, zeros past the end); importing its tree must end with a code,
// reading only blocks that exist and handing the sink only paths of sane length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/include/xv/xv.h"
#include "engine/src/import_session.h"
#include "mastering/include/xvmas/xvmas.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexa::xv;
    const size_t blocks = size / 2048 + 1;
    const UserDataReader read = [&](int32_t block, int32_t count, uint8_t* out) -> int32_t {
        if (block < 0 || count < 0 || size_t(block) + size_t(count) > blocks + 64)
            return XV_ERR_COMMAND;
        for (int32_t i = 0; i < count; ++i) {
            const size_t from = (size_t(block) + size_t(i)) * 2048;
            const size_t n = from < size ? std::min<size_t>(2048, size - from) : 0;
            if (n) std::memcpy(out + size_t(i) * 2048, data + from, n);
            std::memset(out + size_t(i) * 2048 + n, 0, 2048 - n);
        }
        return XV_OK;
    };
    const ImportSink sink{
        [](const std::string& path, uint64_t) {
            if (path.size() > 8192) __builtin_trap();
            return XVMAS_OK;
        },
        [](const std::string& path, int32_t, uint32_t, bool, uint64_t) {
            if (path.size() > 8192) __builtin_trap();
            return XVMAS_OK;
        },
    };
    for (bool joliet : {false, true}) (void)importTree(read, 0, joliet, sink);
    return 0;
}
