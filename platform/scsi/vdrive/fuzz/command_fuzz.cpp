// Random commands and data for a virtual recorder, and random text for the files it reads
// (disc model, unit configuration, cue sheets, CUE images). The first byte picks the target.
// Command input: records of [cdb length][cdb][direction][data length (2 bytes)][data].
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/scsi/vdrive/bytes.h"
#include "platform/scsi/vdrive/cue_sheet.h"
#include "platform/scsi/vdrive/image_io.h"
#include "platform/scsi/vdrive/recorder.h"
#include "platform/scsi/vdrive/vdrive.h"

namespace {

using namespace vexa;

constexpr uint8_t kOpcodes[] = {0x00, 0x01, 0x03, 0x12, 0x15, 0x1A, 0x1B, 0x1E, 0x25, 0x28,
                                0x2A, 0x35, 0x42, 0x43, 0x45, 0x47, 0x4B, 0x4E, 0x51, 0x52,
                                0x54, 0x55, 0x5A, 0x5B, 0x5C, 0x5D, 0xA1, 0xBB, 0xBE, 0xD8};

// Temporary root made once per process. Case 4 writes its cue file and sector store there, and the
// exit handler removes it.
std::filesystem::path g_root;
// One recorder serves every input, so state left by one input's commands carries into the next.
std::shared_ptr<vdrive::Recorder> g_recorder;

// Each pass decodes one record and runs it. A cdb that runs past the input is cut short, and the
// loop stops once fewer than 4 bytes remain, or fewer than 3 remain after the cdb.
void runCommands(const uint8_t* p, size_t size) {
    std::vector<uint8_t> buffer(65536);
    while (size >= 4) {
        scsi::Command c;
        // Length 0 to 16; for example, a first byte of 0x20 gives 32 % 17 = 15 cdb bytes, or fewer
        // if the input ends sooner.
        c.cdbLength = uint8_t(p[0] % 17);
        size_t cdbBytes = std::min<size_t>(c.cdbLength, size - 1);
        std::copy(p + 1, p + 1 + cdbBytes, c.cdb.begin());
        // Most commands get an opcode the recorder knows, so that its handlers are reached.
        if (c.cdb[0] < 0xC0) c.cdb[0] = kOpcodes[c.cdb[0] % std::size(kOpcodes)];
        p += 1 + cdbBytes, size -= 1 + cdbBytes;
        if (size < 3) break;
        c.direction = scsi::Direction(p[0] % 3);
        // The declared length may exceed the bytes left. The buffer is zeroed first and dataLength
        // still reports the declared length; its 16-bit maximum of 65535 fits the 65536-byte
        // buffer.
        uint32_t length = vdrive::be16(p + 1);
        p += 3, size -= 3;
        size_t given = std::min<size_t>(length, size);
        std::fill(buffer.begin(), buffer.end(), 0);
        std::copy(p, p + given, buffer.begin());
        p += given, size -= given;
        c.data = buffer.data();
        c.dataLength = length;
        scsi::Result r = g_recorder->execute(c);
        // Transferring more than the declared length aborts, so the fuzzer records the input.
        if (r.transferred > length) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char pattern[] = "/tmp/vdrive-fuzz-XXXXXX";
    // mkdtemp replaces the XXXXXX in place and returns the new directory's path.
    g_root = mkdtemp(pattern);
    setenv("VEXA_ROOT", g_root.c_str(), 1);
    vdrive::UnitConfig config;
    config.letter = 'E';
    config.readyDelayMs = 0;
    std::string id;
    // addUnit fills id, which insertBlank and the recorder's config then use.
    vdrive::addUnit(config, &id);
    vdrive::insertBlank(id, vdrive::Media::kCdrwHighSpeed);
    config.id = id;
    g_recorder = std::make_shared<vdrive::Recorder>(config);
    // The recorder is reset before its root directory is removed.
    std::atexit([] {
        g_recorder.reset();
        std::filesystem::remove_all(g_root);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t* p = data + 1;
    size_t n = size - 1;
    std::string text(reinterpret_cast<const char*>(p), n);
    // The first byte picks the target; each case gets the remaining bytes, raw or as text.
    switch (data[0] % 5) {
        case 0:
            runCommands(p, n);
            break;
        case 1:
            vdrive::Disc().parse(text);
            break;
        case 2:
            vdrive::UnitConfig().parse(text);
            break;
        case 3:
            vdrive::parseCueSheet(p, n, 1, 1, 0, 360000);
            break;
        case 4: {
            // The temporary stream is flushed and closed at the end of the statement, before
            // pressImage reads the file.
            std::ofstream(g_root / "fuzz.cue", std::ios::binary) << text;
            vdrive::SectorStore store;
            store.open(g_root / "fuzz.sectors");
            vdrive::Disc disc;
            std::string error;
            vdrive::pressImage(g_root / "fuzz.cue", store, &disc, &error);
            // Clearing the store keeps each press starting from an empty store, as pressImage
            // expects.
            store.clear();
            break;
        }
    }
    return 0;
}
