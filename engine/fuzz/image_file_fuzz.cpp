// An engine image file comes from outside: any bytes must load or be refused with -20/-21,
// without reading past the file or allocating by the sizes it gives.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/include/xv/xv.h"
#include "engine/src/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexa::xv;
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("xv_image_fuzz." + std::to_string(getpid()));
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    static Session session;
    std::vector<image::TrackData> tracks;
    const int32_t r = image::readLayout(file, session, &tracks);
    if (r != XV_OK && r != XV_ERR_SOURCE && r != XV_ERR_IMAGE_END) __builtin_trap();
    for (const auto& t : tracks) {
        if (t.offset > size || t.bytes > size - t.offset) __builtin_trap();
    }
    if (session.cdText.size() > image::kMaxCdTextBytes) __builtin_trap();
    return 0;
}
