// The exported functions: handle table, argument checks and the calls into the context.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "mastering/include/xvmas/xvmas.h"
#include "mastering/src/context.h"
#include "mastering/src/generator.h"
#include "mastering/src/layout.h"
#include "mastering/src/names.h"
#include "mastering/src/tree.h"
#include "platform/fs/fs.h"

namespace vexa::xvmas {
namespace {

// Handles are small integers naming live contexts; a handle is never reused within a process.
class HandleTable {
  public:
    // Numbers come from next_ under the lock, starting at 1, so concurrent opens get distinct
    // handles.
    int insert(std::shared_ptr<Context> context) {
        std::lock_guard lock(mutex_);
        int handle = next_++;
        contexts_.emplace(handle, std::move(context));
        return handle;
    }
    // Returns a copy of the shared owner, so an export still running keeps its context alive even
    // after XvMas_Close removes the handle.
    std::shared_ptr<Context> find(int handle) {
        std::lock_guard lock(mutex_);
        auto it = contexts_.find(handle);
        return it == contexts_.end() ? nullptr : it->second;
    }
    std::shared_ptr<Context> remove(int handle) {
        std::lock_guard lock(mutex_);
        auto it = contexts_.find(handle);
        if (it == contexts_.end()) return nullptr;
        auto context = std::move(it->second);
        contexts_.erase(it);
        return context;
    }

  private:
    std::mutex mutex_;
    std::map<int, std::shared_ptr<Context>> contexts_;
    int next_ = 1;
};

// A function-local static, built on first use; the language makes that first construction
// thread-safe.
HandleTable& handles() {
    static HandleTable table;
    return table;
}

// A null C string becomes an empty string.
std::string text(const char* value) {
    return value ? value : "";
}

// Each half goes through uint32_t first so that a negative int is not sign-extended into the other
// half. Example: low = -1, high = 1 gives 0x1FFFFFFFF.
uint64_t fileTime(int low, int high) {
    return (uint64_t(uint32_t(high)) << 32) | uint32_t(low);
}

// Runs body inside the one guard of an export: no exception leaves the library. Memory running
// short answers XVMAS_ERR_MEMORY, any other failure `failure`.
template <class Body>
int guarded(int failure, Body body) {
    try {
        // The body's own result code is passed through unchanged.
        return body();
    } catch (const std::bad_alloc&) {
        return XVMAS_ERR_MEMORY;
    } catch (...) {
        return failure;
    }
}

// Runs body with the handle's context; XVMAS_ERR_HANDLE for a handle that is not open.
template <class Body>
int withContext(int handle, int failure, Body body) {
    return guarded(failure, [&] {
        auto context = handles().find(handle);
        return context ? body(*context) : int(XVMAS_ERR_HANDLE);
    });
}

// Hands the next blocks out through request(generator, &delivered), starting the generator
// on the first request after a fix-up.
template <class Request>
int pull(Context& context, int* delivered, Request request) {
    // Before a successful fix-up there is no layout to generate from, so every pull answers end.
    if (!context.fixedUp) return int(XVMAS_ERR_END);
    // XvMas_FakeFixUp only rewinds the generator, so the same object serves every pass.
    if (!context.generator) context.generator = std::make_unique<Generator>(context);
    uint32_t done = 0;
    int result = request(*context.generator, &done);
    // The count is reported even when request returns an error, so a caller sees the blocks that
    // did arrive.
    if (delivered) *delivered = int(done);
    return result;
}

VolumeTexts volumeTexts(const char* label, const char* publisher, const char* preparer,
                        const char* application) {
    return VolumeTexts{text(label), text(publisher), text(preparer), text(application)};
}

}  // namespace
}  // namespace vexa::xvmas

using namespace vexa::xvmas;
namespace fs = vexa::fs;

extern "C" {

int XvMas_Open(int flags, int cacheLimit, const char* listPath, const char* cachePath) {
    return guarded(XVMAS_ERR_MEMORY, [&] {
        // A negative cacheLimit makes caches() answer true for every size.
        auto context = std::make_shared<Context>(uint32_t(flags), cacheLimit);
        // A list file that cannot be created shows as XVMAS_ERR_WRITE on the first entry.
        if (auto host = fs::toHost(text(listPath)); host && listPath) context->list.create(*host);
        // The cache path is kept only when the name converts to a host path; otherwise it stays
        // empty.
        if (auto host = fs::toHost(text(cachePath)); host && cachePath) context->cachePath = *host;
        return handles().insert(std::move(context));
    });
}

int XvMas_Folder(int handle, const char* path, int attributes, int timeLow, int timeHigh) {
    return withContext(handle, XVMAS_ERR_WRITE, [&](Context& context) {
        // Folders carry no source and a size of 0.
        return context.add(text(path), "", uint32_t(attributes), 0, fileTime(timeLow, timeHigh),
                           true);
    });
}

int XvMas_File(int handle, const char* path, const char* source, int attributes, int size,
               int timeLow, int timeHigh) {
    return withContext(handle, XVMAS_ERR_WRITE, [&](Context& context) {
        return context.add(text(path), text(source), uint32_t(attributes), uint32_t(size),
                           fileTime(timeLow, timeHigh), false);
    });
}

int XvMas_Exist(int handle, const char* path) {
    return withContext(handle, XVMAS_NOT_FOUND, [&](Context& context) {
        std::string wanted = text(path);
        // Backslashes become kSeparator before pathExists looks the path up.
        std::replace(wanted.begin(), wanted.end(), '\\', kSeparator);
        return int(pathExists(context, wanted) ? XVMAS_EXISTS : XVMAS_NOT_FOUND);
    });
}

int XvMas_FixUp(int handle, const char* label, const char* publisher, const char* preparer,
                const char* application, int startBlock, int longMode2, int* totalBlocks) {
    return withContext(handle, XVMAS_ERR_WRITE, [&](Context& context) {
        // A negative start block is refused before the volume texts or the layout change.
        if (startBlock < 0) return int(XVMAS_ERR_HANDLE);
        context.texts = volumeTexts(label, publisher, preparer, application);
        int result = fixUp(context, uint32_t(startBlock), longMode2 != 0);
        // The total is written only on success; any failure reports 0.
        if (totalBlocks) *totalBlocks = result == XVMAS_OK ? int(context.layout.total) : 0;
        return result;
    });
}

int XvMas_FakeFixUp(int handle, const char* label, const char* publisher, const char* preparer,
                    const char* application, int* totalBlocks) {
    return withContext(handle, XVMAS_ERR_WRITE, [&](Context& context) {
        context.texts = volumeTexts(label, publisher, preparer, application);
        // Stops any running pass so the next pull starts again from the first block, with the new
        // texts; the layout is not computed again.
        if (context.generator) context.generator->rewind();
        if (totalBlocks) *totalBlocks = context.fixedUp ? int(context.layout.total) : 0;
        return int(XVMAS_OK);
    });
}

int XvMas_GimmiBlock(int handle, int count, void* buffer, int* delivered) {
    return withContext(handle, XVMAS_ERR_SOURCE, [&](Context& context) {
        if (delivered) *delivered = 0;
        // A positive count needs a buffer; a zero or negative count is passed on as 0.
        if (count > 0 && !buffer) return int(XVMAS_ERR_HANDLE);
        return pull(context, delivered, [&](Generator& generator, uint32_t* done) {
            return generator.request(uint32_t(std::max(count, 0)), static_cast<uint8_t*>(buffer),
                                     done);
        });
    });
}

int XvMas_GimmiToFile(int handle, int count, int fd, int* delivered) {
    return withContext(handle, XVMAS_ERR_SOURCE, [&](Context& context) {
        if (delivered) *delivered = 0;
        // A negative descriptor is refused before the generator is touched.
        if (fd < 0) return int(XVMAS_ERR_HANDLE);
        return pull(context, delivered, [&](Generator& generator, uint32_t* done) {
            return generator.requestToFile(uint32_t(std::max(count, 0)), fd, done);
        });
    });
}

int XvMas_FilesInError(int handle, char* buffer) {
    return withContext(handle, XVMAS_ERR_HANDLE, [&](Context& context) {
        if (!buffer) return int(XVMAS_ERR_HANDLE);
        const std::string& errors = context.errors.text();
        // Copies the text with its terminator, so the caller's buffer must hold the whole error
        // text plus one byte.
        std::memcpy(buffer, errors.c_str(), errors.size() + 1);
        return int(XVMAS_OK);
    });
}

int XvMas_Close(int handle) {
    return guarded(XVMAS_ERR_HANDLE, [&] {
        // Drops the table's owner; the context is destroyed once no export still holds a copy.
        auto context = handles().remove(handle);
        return context ? int(XVMAS_OK) : int(XVMAS_ERR_HANDLE);
    });
}

}  // extern "C"
