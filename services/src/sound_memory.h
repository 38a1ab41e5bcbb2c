// A sound file held in memory, for libsndfile's virtual I/O: the build tool encodes the tunes
// into one, the library decodes them from one.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vexa::hlvacc {

// libsndfile calls these callbacks with the SoundMemory passed as user data, so the object must
// outlive the SNDFILE that uses it.
struct SoundMemory {
    std::vector<unsigned char> bytes;
    sf_count_t position = 0;

    static SF_VIRTUAL_IO io() { return {length, seek, read, write, tell}; }

  private:
    static SoundMemory& of(void* m) { return *static_cast<SoundMemory*>(m); }
    static sf_count_t length(void* m) { return sf_count_t(of(m).bytes.size()); }
    static sf_count_t seek(sf_count_t offset, int whence, void* m) {
        // whence picks the base: the start, the current position or the end. SEEK_END with offset
        // -4 on 100 bytes gives 96. A target before the start fails with -1 and leaves position
        // unchanged, while seeking past the end is allowed.
        sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? of(m).position : length(m);
        if (base + offset < 0) return -1;
        return of(m).position = base + offset;
    }
    static sf_count_t read(void* data, sf_count_t count, void* m) {
        SoundMemory& memory = of(m);
        // Copies only what lies between position and the end, so at or past the end it copies
        // nothing and answers 0.
        count = std::clamp<sf_count_t>(length(m) - memory.position, 0, count);
        if (count > 0) std::memcpy(data, memory.bytes.data() + memory.position, size_t(count));
        memory.position += count;
        return count;
    }
    static sf_count_t write(const void* data, sf_count_t count, void* m) {
        SoundMemory& memory = of(m);
        size_t end = size_t(memory.position + count);
        // Writing past the end grows the buffer and zero-fills any gap left by an earlier seek.
        if (memory.bytes.size() < end) memory.bytes.resize(end);
        std::memcpy(memory.bytes.data() + memory.position, data, size_t(count));
        memory.position += count;
        return count;
    }
    static sf_count_t tell(void* m) { return of(m).position; }
};

}  // namespace vexa::hlvacc
