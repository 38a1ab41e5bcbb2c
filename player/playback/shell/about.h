// frmSplash, the start-up and about picture, and frmCredits, the scrolling credits below it.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace lumetra {

class Splash : public QWidget {
    Q_OBJECT
  public:
    explicit Splash(QWidget* parent = nullptr);
    QLabel* versionLabel() const { return version_; }
    QLabel* transportLabel() const { return transport_; }
    QLabel* loadStatusLabel() const { return loadStatus_; }

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QLabel* version_;
    QLabel* transport_;
    QLabel* loadStatus_;
};

class Credits : public QWidget {
    Q_OBJECT
  public:
    explicit Credits(QWidget* parent = nullptr);
    // Places the window 3 pixels right of and 218 below the splash's top-left corner.
    void placeBelow(const QWidget* splash);
    int offset() const { return offset_; }
    int textHeight() const { return text_.height() / text_.devicePixelRatio(); }
    static QString creditsText();

  public slots:
    // One step of the scroll: draw at the offset, then move the text up a pixel; past its own
    // height the text starts again at the window's bottom edge.
    void scrollStep();

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    QPixmap text_;
    int offset_;
    QTimer timer_;
};

}  // namespace lumetra
