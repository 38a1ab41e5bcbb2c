// The setup-file loader over arbitrary files: the input's first part as the script, the rest
// as item data, put together as a valid setup file and then damaged at a chosen byte; and the
// raw input itself as a setup file.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "installer/src/builder.h"
#include "installer/src/setup.h"
#include "platform/testing/testing.h"

namespace {

void load(const std::filesystem::path& file, const std::vector<uint8_t>& data) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    std::string error;
    vexa::installer::loadSetup(file, &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vexa::installer;
    static vexa::testing::TempRoot root(vexa::testing::TempRoot::kInitialised);
    static const auto file = root.path() / ("fuzz-" + std::to_string(getpid()) + ".bin");
    load(file, std::vector<uint8_t>(data, data + size));
    size_t split = size ? data[0] % (size + 1) : 0;
    std::string script(reinterpret_cast<const char*>(data), split);
    std::vector<uint8_t> item(data + split, data + size);
    std::string error;
    auto setup = assembleSetup({'M', 'Z'}, script, {item, item}, &error);
    if (!setup) return 0;
    load(file, *setup);
    if (size > 1) (*setup)[data[1] % setup->size()] ^= uint8_t(data[size - 1] | 1);
    load(file, *setup);
    return 0;
}
