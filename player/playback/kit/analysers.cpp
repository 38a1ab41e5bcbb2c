/*
 * Draws a spectrum and a scope from interleaved float samples, which feed mixes to mono. The
 * Display base repaints on a 40 ms timer, and only when fresh_ was raised since the last tick.
 * Spectrum keeps a ring of kLength mono samples; every kHop frames it runs a Hann-windowed real
 * FFT and stores each bin's level in dB, floored at kFloorDb. Painting groups those bins into
 * columns drawn in one of five styles. Scope keeps the newest kPoints mono samples and draws them
 * as a line. lock_ guards the levels and the trace that painting reads.
 */
#include "player/playback/kit/analysers.h"

#include <fftw3.h>

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace lumetra::kit {
namespace {

const QColor kBackground(0x0a, 0x14, 0x18);
const QColor kAccent(0x41, 0xd3, 0xe6);
const QColor kAccentDim(0x41, 0xd3, 0xe6, 90);
constexpr int kFrameMs = 40;
constexpr size_t kHop = 1024;  // frames between two transforms (about 43 a second)
// Levels below -72 dB are clamped to it, and columnLevels maps -72..0 dB onto 0..1.
constexpr float kFloorDb = -72.0f;

// FFTW's planner is not thread-safe: plans are made under one lock.
std::mutex& plannerLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

Display::Display(QWidget* parent) : QWidget(parent), frames_(new QTimer(this)) {
    frames_->setInterval(kFrameMs);
    connect(frames_, &QTimer::timeout, this, [this] {
        // exchange both reads and clears the flag, so a tick repaints at most once for any number
        // of new results.
        if (fresh_.exchange(false)) update();
    });
    frames_->start();
}

void Display::setEnabledDisplay(bool enabled) {
    enabled_ = enabled;
    // Disabling clears the data, so enabling again shows no stale levels.
    if (!enabled) reset();
    update();
}

void Display::mouseReleaseEvent(QMouseEvent* event) {
    // A click counts only if the button is released inside the widget.
    if (rect().contains(event->position().toPoint())) emit clicked();
}

void Display::paintBackground(QPainter& painter) const {
    painter.fillRect(rect(), kBackground);
}

struct Spectrum::Plan {
    float* in;
    fftwf_complex* out;
    fftwf_plan plan;
};

Spectrum::Spectrum(QWidget* parent) : Display(parent), plan_(new Plan) {
    // The buffers and the plan are made under the planner lock. The Hann window is computed once,
    // and the levels start at the floor.
    std::lock_guard lock(plannerLock());
    plan_->in = fftwf_alloc_real(kLength);
    plan_->out = fftwf_alloc_complex(kBins + 1);
    plan_->plan = fftwf_plan_dft_r2c_1d(int(kLength), plan_->in, plan_->out, FFTW_ESTIMATE);
    for (size_t i = 0; i < kLength; ++i) {
        window_[i] = float(0.5 - 0.5 * std::cos(2 * M_PI * double(i) / kLength));  // Hann
    }
    levels_.fill(kFloorDb);
}

Spectrum::~Spectrum() {
    std::lock_guard lock(plannerLock());
    fftwf_destroy_plan(plan_->plan);
    fftwf_free(plan_->in);
    fftwf_free(plan_->out);
    delete plan_;
}

void Spectrum::setStyle(int style, int secondNumber, bool flag) {
    // The style is clamped to 0..4 because it indexes kColumnWidth. The peaks are cleared, so the
    // next paint resizes them.
    style_ = std::clamp(style, 0, 4);
    secondNumber_ = secondNumber;
    flag_ = flag;
    peaks_.clear();
    update();
}

void Spectrum::reset() {
    std::lock_guard lock(lock_);
    markFresh();
    levels_.fill(kFloorDb);
    ring_.fill(0);
    // With written_ back at 0, no transform runs until the ring has filled again.
    written_ = sinceLast_ = 0;
    peaks_.clear();
}

void Spectrum::feed(const float* samples, size_t frames, uint16_t channels, uint32_t) {
    if (!enabled_ || channels == 0) return;
    for (size_t i = 0; i < frames; ++i) {
        float mono = 0;
        for (uint16_t c = 0; c < channels; ++c) mono += samples[i * channels + c];
        ring_[written_++ % kLength] = mono / float(channels);
        // A transform runs once at least kHop frames have passed since the last one and the ring
        // has been filled once. After that it runs on every 1024th frame.
        if (++sinceLast_ >= kHop && written_ >= kLength) transform();
    }
}

void Spectrum::transform() {
    sinceLast_ = 0;
    for (size_t i = 0; i < kLength; ++i) {
        // Starting at written_ reads the oldest sample first, so the window is applied in time
        // order.
        plan_->in[i] = ring_[(written_ + i) % kLength] * window_[i];
    }
    fftwf_execute(plan_->plan);
    std::array<float, kBins> levels;
    // A full-scale sine in the Hann window gives kLength / 4 at its bin.
    constexpr float kFullScale = kLength / 4.0f;
    for (size_t k = 0; k < kBins; ++k) {
        // Dividing by kFullScale makes a full-scale sine read 0 dB. The 1e-9 lower bound keeps
        // log10 finite before the floor is applied.
        const float magnitude = std::hypot(plan_->out[k][0], plan_->out[k][1]) / kFullScale;
        levels[k] = std::max(kFloorDb, 20.0f * std::log10(std::max(magnitude, 1e-9f)));
    }
    // The levels are computed outside the lock; only the copy and the fresh mark are taken under
    // it.
    std::lock_guard lock(lock_);
    levels_ = levels;
    markFresh();
}

std::vector<float> Spectrum::magnitudes() const {
    std::lock_guard lock(lock_);
    return {levels_.begin(), levels_.end()};
}

size_t Spectrum::peakBin() const {
    std::lock_guard lock(lock_);
    // When levels tie, the lowest bin wins.
    return size_t(std::max_element(levels_.begin(), levels_.end()) - levels_.begin());
}

// Each column's level from 0 to 1: the loudest bin of its share of the axis.
std::vector<float> Spectrum::columnLevels(int columns) const {
    const std::vector<float> bins = magnitudes();
    std::vector<float> result(size_t(columns), 0.0f);
    for (int c = 0; c < columns; ++c) {
        // flag_ selects logarithmic bounds, kBins^(c/columns) to kBins^((c+1)/columns); otherwise
        // the bounds are linear starting at bin 1, so bin 0 is skipped. For example, with 256 bins
        // and 4 columns, the logarithmic columns start at 1, 4, 16 and 64. Both bounds are
        // inclusive, so neighbouring columns share their boundary bin.
        const double from = flag_ ? std::pow(double(kBins), double(c) / columns)
                                  : 1 + double(c) * (kBins - 1) / columns;
        const double to = flag_ ? std::pow(double(kBins), double(c + 1) / columns)
                                : 1 + double(c + 1) * (kBins - 1) / columns;
        float level = kFloorDb;
        for (size_t k = size_t(from); k <= size_t(to) && k < kBins; ++k)
            level = std::max(level, bins[k]);
        // A level of -72 dB gives 0, and 0 dB gives 1.
        result[size_t(c)] = (level - kFloorDb) / -kFloorDb;
    }
    return result;
}

void Spectrum::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintBackground(painter);
    if (!enabled_) return;
    constexpr int kColumnWidth[] = {2, 4, 4, 4, 1};
    // The pitch is the column width plus a 1-pixel gap, except for style 4's area. For example,
    // style 1 gives 5 px, so a 100 px wide widget shows 20 columns.
    const int pitch = kColumnWidth[style_] + (style_ == 4 ? 0 : 1);
    const int columns = std::max(1, width() / pitch);
    const std::vector<float> levels = columnLevels(columns);
    // The peaks are reallocated whenever the column count changes with the width or the style.
    if (peaks_.size() != levels.size()) peaks_.assign(levels.size(), 0.0f);
    const int h = height();
    QPolygonF area;
    area << QPointF(0, h);
    for (int c = 0; c < columns; ++c) {
        const float level = levels[size_t(c)];
        float& peak = peaks_[size_t(c)];
        // A peak falls by 0.02 on each paint unless the level rises above it.
        peak = std::max(level, peak - 0.02f);
        const int top = h - int(level * h);
        const int x = c * pitch;
        switch (style_) {
            case 0:
                painter.fillRect(x, top, 1, h - top, kAccent);
                break;
            case 3:
                // Style 3 stacks 2-pixel segments every 3 pixels, from the bottom up to the level.
                for (int y = h - 2; y >= top; y -= 3)
                    painter.fillRect(x, y, kColumnWidth[3], 2, kAccent);
                break;
            case 4:
                area << QPointF(x, top);
                break;
            default:
                painter.fillRect(x, top, kColumnWidth[style_], h - top, kAccent);
                break;
        }
        // Peak marks appear in style 2, and in style 3 when secondNumber_ is 1.
        if ((style_ == 2 || (style_ == 3 && secondNumber_ == 1)) && peak > 0) {
            painter.fillRect(x, h - int(peak * h) - 1, kColumnWidth[style_], 1, Qt::white);
        }
    }
    if (style_ == 4) {
        // The area starts at the bottom-left corner and is closed at the bottom-right corner
        // before it is filled.
        area << QPointF(width(), h);
        painter.setPen(kAccent);
        painter.setBrush(kAccentDim);
        painter.drawPolygon(area);
    }
}

Scope::Scope(QWidget* parent) : Display(parent) {}

void Scope::reset() {
    std::lock_guard lock(lock_);
    markFresh();
    trace_.fill(0);
}

void Scope::feed(const float* samples, size_t frames, uint16_t channels, uint32_t) {
    if (!enabled_ || channels == 0) return;
    // Only the last kPoints frames of a large block are used. The trace shifts left by take, and
    // the new mono samples fill its end.
    const size_t take = std::min(frames, kPoints);
    const float* from = samples + (frames - take) * channels;
    std::lock_guard lock(lock_);
    std::move(trace_.begin() + take, trace_.end(), trace_.begin());
    for (size_t i = 0; i < take; ++i) {
        float mono = 0;
        for (uint16_t c = 0; c < channels; ++c) mono += from[i * channels + c];
        trace_[kPoints - take + i] = mono / float(channels);
    }
    markFresh();
}

std::vector<float> Scope::trace() const {
    std::lock_guard lock(lock_);
    return {trace_.begin(), trace_.end()};
}

void Scope::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintBackground(painter);
    if (!enabled_) return;
    const std::vector<float> points = trace();
    // The width is clamped to 1..kPoints, and the newest w points are drawn from left to right.
    const int w = std::clamp(width(), 1, int(points.size()));
    const double middle = height() / 2.0;
    QPolygonF line;
    for (int x = 0; x < w; ++x) {
        const float value = points[points.size() - size_t(w) + size_t(x) % points.size()];
        // Values are clamped to ±1, so +1 reaches the top and -1 the bottom.
        line << QPointF(x, middle - std::clamp(value, -1.0f, 1.0f) * middle);
    }
    painter.setPen(kAccent);
    painter.drawPolyline(line);
}

}  // namespace lumetra::kit
