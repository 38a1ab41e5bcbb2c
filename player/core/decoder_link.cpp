/*
 * Looks up the decoder's file-information function once, at the first call, and fills an
 * AudioFileInfo from it; without the library or ordinal the default, unusable answer comes back.
 */
#include "player/core/decoder_link.h"

#include "decoder/include/xvwave/xvwave.h"
#include "platform/module/module.h"

namespace lumetra {

AudioFileInfo XvWaveGetFileInfo(const std::string& path) {
    // The lookup runs once for the program's life, so a failed load is never retried.
    static const auto getFileInfo = [] {
        vexa::module::Handle library = vexa::module::load("XVWAVE.DLL");
        return library ? reinterpret_cast<XvWaveGetFileInfoProc>(
                             vexa::module::byOrdinal(library, 1000))
                       : nullptr;
    }();
    AudioFileInfo info;
    if (!getFileInfo) return info;
    int32_t usable = 0;
    info.kind = getFileInfo(path.c_str(), nullptr, &usable, &info.channels, &info.sampleRate,
                            &info.sectors);
    // The decoder answers usability as an integer, and any nonzero value counts as usable.
    info.usable = usable != 0;
    return info;
}

}  // namespace lumetra
