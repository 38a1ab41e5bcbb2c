// Image areas of the skinned window. An image area shows one skin picture (or none, letting the
// background show) and carries a tag, as the window's logic keeps small states in tags.
//
// A push button is an image area with the shared push mechanics: a press shows the pressed face
// and marks the button; while the mouse moves with a button held, the face is pressed inside the
// button and normal outside; a release clears every mark of the window and, inside the button,
// shows the normal face and acts. A push button whose tag is "disabled" ignores the mouse.
#pragma once

#include <QWidget>

#include <optional>

#include "player/skin/skin.h"

namespace lumetra {

class ImageArea : public QWidget {
    Q_OBJECT
  public:
    ImageArea(const QString& name, const QRect& place, QWidget* parent);

    // Shows the skin picture with this number; 0 shows none.
    void setPicture(int skinNumber);
    // Shows one of the skin's unnumbered pictures.
    void setNamedPicture(SkinPicture picture);
    int picture() const { return picture_; }
    void setTag(const QString& tag);
    const QString& tag() const { return tag_; }

  signals:
    void tagChanged(const QString& tag);
    void pressed(Qt::MouseButton button);
    void released(Qt::MouseButton button, bool inside);
    void doubleClicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    int picture_ = 0;
    std::optional<SkinPicture> named_;
    QString tag_;
};

// The faces of a push button by skin number; 0 where the button has no picture for a state.
struct PushFaces {
    int normal;
    int pressed;
    int disabled;
};

class PushButton : public ImageArea {
    Q_OBJECT
  public:
    PushButton(const QString& name, const QRect& place, PushFaces faces, QWidget* parent);

    bool marked() const { return marked_; }
    void clearMark() { marked_ = false; }
    // Normal face and empty tag, or disabled face and the tag "disabled".
    void setAvailable(bool available);
    bool available() const { return tag() != QLatin1String("disabled"); }
    const PushFaces& faces() const { return faces_; }

  signals:
    // The release fell inside the button: perform its action.
    void activated();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    PushFaces faces_;
    bool marked_ = false;
};

// Clears the pressed mark of every push button below the window.
void ClearButtonMarks(QWidget* window);

}  // namespace lumetra
