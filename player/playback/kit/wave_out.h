// The kit's wave output: plays what its file reader hands out, through the equalizer, on the
// sound device of platform/audio, and feeds the displays what is heard. One thread per start
// does the reading, shaping and analysis; the window's thread only sets and polls.
//
// State bits: 1 closed, 2 open, 4 playing (kept while paused), 8 paused. The "stopped" signal
// comes (queued to the object's thread) when the output ends by itself or by stop().
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "player/playback/kit/audio_file.h"

namespace lumetra::kit {

class Analyser;
class EQ;

class WaveOut : public QObject {
    Q_OBJECT
  public:
    enum State : uint32_t { kClosed = 1, kOpen = 2, kPlaying = 4, kPaused = 8 };
    static constexpr uint32_t kDefaultBufferSize = 4096;
    static constexpr uint32_t kDefaultBufferCount = 50;

    explicit WaveOut(QObject* parent = nullptr);
    ~WaveOut() override;

    // The wiring: the reader it plays, the equalizer that shapes it, the displays it feeds.
    void connectSource(AudioFile* source) { source_ = source; }
    void connectEqualizer(EQ* eq) { eq_ = eq; }
    void addAnalyser(Analyser* analyser) { analysers_.push_back(analyser); }

    // Set once, before the first open: the device holds size × count bytes ahead.
    void setBuffers(uint32_t size, uint32_t count);
    uint32_t bufferSize() const { return bufferSize_; }
    uint32_t bufferCount() const { return bufferCount_; }

    // Opens the device in the reader's format; false (still closed) when it cannot.
    bool open();
    // Starts playing; the error is the reader's when its first sound cannot be read.
    KitError start();
    void pause();
    void restart();
    // Ends playing (the thread is joined); the output stays open.
    void stop();
    void close();
    // What follows a close: nothing is held any more.
    void release();

    uint32_t state() const { return state_; }
    QString tag() const { return tag_; }
    void setTag(const QString& tag) { tag_ = tag; }

  signals:
    void stopped();

  private:
    void run(std::vector<int16_t> first, long firstFrames);
    void process(int16_t* samples, long frames);
    void join();
    void finished();

    AudioFile* source_ = nullptr;
    EQ* eq_ = nullptr;
    std::vector<Analyser*> analysers_;
    uint32_t bufferSize_ = kDefaultBufferSize;
    uint32_t bufferCount_ = kDefaultBufferCount;
    AudioFormat format_;
    std::optional<vexa::audio::Output> device_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool quit_ = false;
    bool paused_ = false;
    std::atomic<uint32_t> state_{kClosed};
    QString tag_;
    std::vector<float> shaped_;
};

}  // namespace lumetra::kit
