// The kit's displays: the spectrum (FFT of 512 points through FFTW) and the oscilloscope. The
// output's thread feeds them what is heard and does the analysis; the widgets only draw the
// latest result, on a timer of their own, in the skin's look (dark display, cyan marks).
#pragma once

#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class QTimer;

namespace lumetra::kit {

// What the output hands its listeners: interleaved samples scaled to ±1.
class Analyser {
  public:
    virtual ~Analyser() = default;
    virtual void feed(const float* samples, size_t frames, uint16_t channels,
                      uint32_t sampleRate) = 0;
};

// Behaviour shared by both displays: Enabled, Visible and Move are the widget's own; a reset
// clears what they show; a click raises clicked().
class Display : public QWidget, public Analyser {
    Q_OBJECT
  public:
    explicit Display(QWidget* parent);
    void setEnabledDisplay(bool enabled);
    bool displayEnabled() const { return enabled_; }
    virtual void reset() = 0;

  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(class QMouseEvent* event) override;
    void paintBackground(class QPainter& painter) const;
    // The output's thread marks new results; the widget repaints only then.
    void markFresh() { fresh_ = true; }
    std::atomic<bool> enabled_{true};
    std::atomic<bool> fresh_{false};
    QTimer* frames_;
};

class Spectrum : public Display {
    Q_OBJECT
  public:
    static constexpr size_t kLength = 512;
    static constexpr size_t kBins = kLength / 2;

    explicit Spectrum(QWidget* parent = nullptr);
    ~Spectrum() override;

    // Display style 0 (lines), 1 (bars), 2 (bars with peaks), 3 (segmented bars), 4 (filled
    // curve); the second number 1 keeps falling peak marks, the flag spreads the bins over a
    // logarithmic frequency axis.
    void setStyle(int style, int secondNumber, bool flag);
    int style() const { return style_; }
    void reset() override;
    void feed(const float* samples, size_t frames, uint16_t channels, uint32_t sampleRate) override;

    // The latest magnitudes (dB against full scale) of bins 0..kBins-1, and the bin with the
    // greatest magnitude; bin k covers k × rate / 512 Hz.
    std::vector<float> magnitudes() const;
    size_t peakBin() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void transform();
    std::vector<float> columnLevels(int columns) const;

    // Analysis (output thread).
    struct Plan;
    Plan* plan_;
    std::array<float, kLength> window_{};
    std::array<float, kLength> ring_{};
    size_t written_ = 0;
    size_t sinceLast_ = 0;
    // Shared result.
    mutable std::mutex lock_;
    std::array<float, kBins> levels_{};
    // Drawing (window thread).
    int style_ = 3;
    int secondNumber_ = 1;
    bool flag_ = true;
    std::vector<float> peaks_;
};

class Scope : public Display {
    Q_OBJECT
  public:
    explicit Scope(QWidget* parent = nullptr);
    void reset() override;
    void feed(const float* samples, size_t frames, uint16_t channels, uint32_t sampleRate) override;
    std::vector<float> trace() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    static constexpr size_t kPoints = 512;
    mutable std::mutex lock_;
    std::array<float, kPoints> trace_{};
};

}  // namespace lumetra::kit
