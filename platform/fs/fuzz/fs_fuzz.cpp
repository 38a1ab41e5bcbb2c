// Windows paths, search patterns and version-block scanning on arbitrary input: the first
// line is a path, the second a pattern; the whole input is also scanned as a file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fs/fs.h"

namespace {

std::filesystem::path scratch;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/vexa-fuzz-XXXXXX";
    if (!mkdtemp(folder)) std::abort();
    scratch = folder;
    setenv("VEXA_ROOT", folder, 1);
    std::filesystem::create_directories(scratch / "drive_c" / "Windows");
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t cut = input.find('\n');
    std::string path = input.substr(0, cut);
    std::string pattern = cut == std::string::npos ? "*" : input.substr(cut + 1);

    uint32_t error = 0;
    if (std::optional<std::filesystem::path> host = vexa::fs::toHost(path, &error)) {
        vexa::fs::toWindows(*host);
    } else if (error == vexa::fs::kErrorSuccess) {
        std::abort();  // a refusal always says why
    }
    vexa::fs::wildcardMatch(pattern, path);

    std::filesystem::path file = scratch / "input.bin";
    std::ofstream(file, std::ios::binary).write(input.data(), std::streamsize(input.size()));
    vexa::fs::readVersionBlock(file);
    return 0;
}
