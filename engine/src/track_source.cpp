/*
 * Supplies a track's blocks while it is recorded. openTrackSource first hands mastered data, image
 * files and discs to their own openers. Otherwise it takes the source name kept for the track,
 * counted from firstTrackToWrite, and opens audio tracks (mode 0) through the wave library and
 * every other mode as a plain file. The caller then calls fill again and again for the next
 * blocks. A FileSource keeps a read position and a remaining byte budget across those calls, and
 * fails once a fill would need more than the budget.
 */
#include "engine/src/track_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "engine/include/xv/xv.h"
#include "engine/src/image_exports.h"
#include "engine/src/mastered.h"
#include "engine/src/track_read.h"
#include "engine/src/wave_library.h"
#include "platform/fs/fs.h"

namespace vexa::xv {
namespace {

constexpr size_t kReadAheadTarget = 1241856;
constexpr size_t kBlocksPerFill = 16;

class AudioSource : public TrackSource {
  public:
    AudioSource(const WaveLibrary& wave, XvWaveStream* stream) : wave_(wave), stream_(stream) {}
    ~AudioSource() override { wave_.close(stream_); }

    int32_t fill(uint8_t* out, int32_t blocks, uint32_t* bytes) override {
        int32_t read = 0, ended = 0;
        // Only a negative result from the wave library counts as failure; *bytes is set from
        // `blocks`, not from `read`.
        if (wave_.read(stream_, blocks, &read, out, &ended) < 0) return XV_ERR_SOURCE;
        *bytes = uint32_t(blocks) * kAudioBlockBytes;
        return XV_OK;
    }

  private:
    const WaveLibrary& wave_;
    XvWaveStream* stream_;
};

// A file of blocks of `fileBlock` bytes, each stored as its first `nodeBlock` bytes.
class FileSource : public TrackSource {
  public:
    FileSource(int fd, uint32_t fileBlock, uint32_t nodeBlock, uint64_t trackBytes)
        : fd_(fd), fileBlock_(fileBlock), nodeBlock_(nodeBlock), left_(trackBytes) {
        // The size is a whole number of 16-block fills no larger than kReadAheadTarget. For
        // 2048-byte blocks, 1241856 / 32768 = 37, giving 2048 × 37 × 16 = 1212416 bytes; for
        // 2352-byte blocks, 37632 × 33 = 1241856 bytes exactly.
        const size_t size =
            fileBlock * (kReadAheadTarget / (fileBlock * kBlocksPerFill)) * kBlocksPerFill;
        try {
            buffer_.resize(size);
        } catch (const std::bad_alloc&) {
            buffer_.clear();  // read straight into the node instead
        }
    }
    ~FileSource() override { ::close(fd_); }

    int32_t fill(uint8_t* out, int32_t blocks, uint32_t* bytes) override {
        const size_t need = size_t(blocks) * fileBlock_;
        const uint8_t* from = nullptr;
        if (buffer_.empty()) {
            direct_.resize(need);
            if (!readFully(direct_.data(), need)) return XV_ERR_SOURCE;
            from = direct_.data();
        } else {
            // refill runs only when the buffered bytes fall short. The second test fails when the
            // remaining budget or the buffer's size could not cover the need, for example near the
            // track's end.
            if (end_ - at_ < need && !refill()) return XV_ERR_SOURCE;
            if (end_ - at_ < need) return XV_ERR_SOURCE;
            from = &buffer_[at_];
            at_ += need;
        }
        // Each block keeps only its first nodeBlock_ bytes, so blocks pack tighter when nodeBlock_
        // is smaller: with 2336 and 2332, block i moves from offset i × 2336 to i × 2332.
        for (int32_t i = 0; i < blocks; ++i)
            std::memmove(out + size_t(i) * nodeBlock_, from + size_t(i) * fileBlock_, nodeBlock_);
        *bytes = uint32_t(blocks) * nodeBlock_;
        return XV_OK;
    }

  private:
    bool refill() {
        // Unread bytes move to the front first, so the free space is one run after end_.
        std::memmove(buffer_.data(), &buffer_[at_], end_ - at_);
        end_ -= at_, at_ = 0;
        // A refill reads no more than fits and no more than the track has left, so the file is
        // never read past trackBytes.
        const size_t want = size_t(std::min<uint64_t>(buffer_.size() - end_, left_));
        if (!readFully(&buffer_[end_], want)) return false;
        end_ += want;
        return true;
    }

    bool readFully(uint8_t* into, size_t size) {
        // left_ is the track's remaining byte budget; asking for more fails without reading
        // anything.
        if (size > left_) return false;
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::read(fd_, into + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            // A read of 0 is end of file before `size` was reached: the source ended early.
            if (n <= 0) return false;
            done += size_t(n);
        }
        left_ -= size;
        return true;
    }

    int fd_;
    uint32_t fileBlock_, nodeBlock_;
    uint64_t left_;
    std::vector<uint8_t> buffer_, direct_;
    size_t at_ = 0, end_ = 0;
};

}  // namespace

std::unique_ptr<TrackSource> makeFileSource(int fd, uint32_t fileBlock, uint32_t nodeBlock,
                                            uint64_t trackBytes) {
    return std::make_unique<FileSource>(fd, fileBlock, nodeBlock, trackBytes);
}

int32_t openTrackSource(const Session& s, int32_t index, uint32_t nodeBlockBytes,
                        std::unique_ptr<TrackSource>* out) {
    if (recordsMasteredData(s)) return openMasteredSource(s, nodeBlockBytes, out);
    if (recordsImageFile(s)) return openImageTrackSource(s, index, nodeBlockBytes, out);
    if (recordsDisc(s)) return openDiscTrackSource(s, index, nodeBlockBytes, out);
    // Names start at firstTrackToWrite. An index below it wraps to a huge size_t and is rejected
    // by the size test.
    const size_t name = size_t(index - s.firstTrackToWrite);
    if (name >= s.sourceNames.size()) return XV_ERR_OPEN_SOURCE;
    const std::string& path = s.sourceNames[name];
    const Track& t = s.tracks[size_t(index)];
    if (t.mode == 0) {
        const WaveLibrary* wave = waveLibrary();
        XvWaveStream* stream = nullptr;
        if (!wave || wave->open(&stream, path.c_str()) != XVWAVE_OPENED) return XV_ERR_SOURCE;
        *out = std::make_unique<AudioSource>(*wave, stream);
        return XV_OK;
    }
    const auto host = fs::toHost(path);
    const int fd = host ? ::open(host->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    if (fd < 0) return XV_ERR_OPEN_SOURCE;
    const uint32_t fileBlock = trackBlockBytes(t);
    *out = std::make_unique<FileSource>(fd, fileBlock, std::min(nodeBlockBytes, fileBlock),
                                        uint64_t(std::max(t.length, 0)) * fileBlock);
    return XV_OK;
}

}  // namespace vexa::xv
