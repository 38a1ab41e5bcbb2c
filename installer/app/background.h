// The installer's background window: class `VUVe`, caption the banner, over the whole screen,
// painted in the BackColor hue from full intensity at the edges to none at the middle, with the
// banner drawn twice (grey shadow, white text). It is the window a second start finds.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "platform/winmsg/winmsg.h"

namespace vexa::installer {

constexpr const char* kWindowClass = "VUVe";

// The colour of a BackColor letter; black for letters without one.
QColor backColor(char letter);
// Pixel height of the banner font: the largest from 72 down to 26 in steps of 2 at which the
// banner fits `width` less 110 pixels (26 when none fits).
int bannerHeight(const QString& banner, const QString& face, int width);

class BackgroundWindow : public QWidget {
  public:
    BackgroundWindow(const std::string& banner, const std::string& fontFace, char color);
    ~BackgroundWindow() override;
    // Enters the window on the message bus; false when that fails.
    bool registerClass();
    // What a foreground request from a second start does.
    void setActivate(std::function<void()> activate) { activate_ = std::move(activate); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString banner_, face_;
    QColor color_;
    winmsg::WindowId window_ = 0;
    std::function<void()> activate_;
};

}  // namespace vexa::installer
