/*
 * Draws a caption button from one picture cut into three equal-width faces, choosing normal, hover
 * or pressed from its state. Hover is kept in its own flag, and each change of hover or picture
 * repaints.
 */
#include "skin/CaptionButton.h"

#include <QMouseEvent>
#include <QPainter>

namespace skin {

CaptionButton::CaptionButton(const QString& objectName, const QPixmap& faces, QWidget* parent)
    : QAbstractButton(parent), faces_(faces) {
    setObjectName(objectName);
    // Caption buttons act on the window; they must not take the focus from its controls.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    resize(sizeHint());
}

void CaptionButton::setFaces(const QPixmap& faces) {
    faces_ = faces;
    update();
}

QSize CaptionButton::sizeHint() const { return QSize(faces_.width() / 3, faces_.height()); }

void CaptionButton::paintEvent(QPaintEvent*) {
    // Pressed wins over hover: a 60-pixel-wide picture gives w = 20, so a held button draws the
    // slice from x 40 to 60.
    const int face = isDown() ? 2 : (hovered_ ? 1 : 0);
    const int w = faces_.width() / 3;
    QPainter p(this);
    p.drawPixmap(rect(), faces_, QRect(face * w, 0, w, faces_.height()));
}

void CaptionButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CaptionButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// A left double click becomes the signal and stops here.
void CaptionButton::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
        event->accept();
        return;
    }
    QAbstractButton::mouseDoubleClickEvent(event);
}

}  // namespace skin
