/*
 * Loads the decoder library at most once and resolves its four entry points by ordinal; a missing
 * library or entry leaves an all-null table.
 */
#include "engine/src/wave_library.h"

#include "platform/module/module.h"

namespace vexa::xv {
namespace {

template <typename Fn>
Fn resolve(module::Handle library, int32_t ordinal) {
    return reinterpret_cast<Fn>(module::byOrdinal(library, ordinal));
}

WaveLibrary loadWaveLibrary() {
    module::Handle library = module::load("XVWAVE.DLL");
    if (!library) return {};
    WaveLibrary w{resolve<XvWaveGetFileInfoProc>(library, XVWAVE_ORD_GET_FILE_INFO),
                  resolve<XvWaveOpenProc>(library, XVWAVE_ORD_OPEN),
                  resolve<XvWaveReadProc>(library, XVWAVE_ORD_READ),
                  resolve<XvWaveCloseProc>(library, XVWAVE_ORD_CLOSE)};
    if (!w.getFileInfo || !w.open || !w.read || !w.close) return {};
    return w;  // the library stays loaded for the life of the engine
}

}  // namespace

const WaveLibrary* waveLibrary() {
    // A function-local static, so the load runs once even when several threads call, and a failure
    // is not retried; a null first pointer marks the discarded table.
    static const WaveLibrary library = loadWaveLibrary();
    return library.getFileInfo ? &library : nullptr;
}

}  // namespace vexa::xv
