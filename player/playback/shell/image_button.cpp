/*
 * Implements skinned image areas and the push buttons built on them. An area paints either a
 * numbered skin image or a named skin picture; setPicture and setNamedPicture each clear the
 * other, so at most one is set. Push buttons follow press, drag and release through marked_ and
 * switch faces with setPicture. A button emits activated only when a marked press is released
 * inside it, and each release clears the marks of every button in the window.
 */
#include "player/playback/shell/image_button.h"

#include <QMouseEvent>
#include <QPainter>

namespace lumetra {

ImageArea::ImageArea(const QString& name, const QRect& place, QWidget* parent)
    : QWidget(parent) {
    setObjectName(name);
    setGeometry(place);
}

void ImageArea::setPicture(int skinNumber) {
    // An unchanged number skips the repaint, except while a named picture shows, so the number
    // still replaces it.
    if (picture_ == skinNumber && !named_) return;
    picture_ = skinNumber;
    named_.reset();
    update();
}

void ImageArea::setTag(const QString& tag) {
    // tagChanged fires only on a real change of text.
    if (tag_ == tag) return;
    tag_ = tag;
    emit tagChanged(tag);
}

void ImageArea::setNamedPicture(SkinPicture picture) {
    named_ = picture;
    // Zeroing the number keeps the two picture sources exclusive.
    picture_ = 0;
    update();
}

void ImageArea::paintEvent(QPaintEvent*) {
    // With neither set nothing is drawn and the parent's background shows through.
    if (picture_ == 0 && !named_) return;
    QPainter painter(this);
    const qreal density = devicePixelRatioF();
    painter.drawPixmap(0, 0, named_ ? Skin::picture(*named_, density)
                                    : Skin::image(picture_, density));
}

void ImageArea::mousePressEvent(QMouseEvent* event) { emit pressed(event->button()); }

void ImageArea::mouseReleaseEvent(QMouseEvent* event) {
    // Qt's implicit mouse grab delivers the release here even when it lands outside, hence the
    // inside test in the area's own coordinates.
    emit released(event->button(), rect().contains(event->position().toPoint()));
}

void ImageArea::mouseDoubleClickEvent(QMouseEvent*) { emit doubleClicked(); }

PushButton::PushButton(const QString& name, const QRect& place, PushFaces faces, QWidget* parent)
    : ImageArea(name, place, parent), faces_(faces) {
    setPicture(faces.normal);
}

void PushButton::setAvailable(bool available) {
    // The tag changes before the face, so tagChanged listeners see the new availability first.
    setTag(available ? QString() : QStringLiteral("disabled"));
    setPicture(available ? faces_.normal : faces_.disabled);
}

void PushButton::mousePressEvent(QMouseEvent* event) {
    // A disabled button neither marks itself nor emits pressed.
    if (!available()) return;
    marked_ = true;
    setPicture(faces_.pressed);
    ImageArea::mousePressEvent(event);
}

void PushButton::mouseMoveEvent(QMouseEvent* event) {
    // Moves without a held mouse button, or after a press that did not mark this button, change
    // nothing.
    if (!marked_ || event->buttons() == Qt::NoButton) return;
    const bool inside = rect().contains(event->position().toPoint());
    setPicture(inside ? faces_.pressed : faces_.normal);
}

void PushButton::mouseReleaseEvent(QMouseEvent* event) {
    if (!available()) return;
    const bool wasMarked = marked_;
    // The mark is read first because ClearButtonMarks resets this button too.
    ClearButtonMarks(window());
    const bool inside = rect().contains(event->position().toPoint());
    // An unmarked release, such as one whose press began elsewhere, leaves the face alone and
    // emits nothing.
    if (!wasMarked) return;
    setPicture(faces_.normal);
    ImageArea::mouseReleaseEvent(event);
    if (inside) emit activated();
}

void ClearButtonMarks(QWidget* window) {
    // findChildren searches recursively, so buttons inside the panes are reached.
    for (PushButton* button : window->findChildren<PushButton*>()) button->clearMark();
}

}  // namespace lumetra
