#include "widgets/TextField.h"

#include <QMouseEvent>

namespace widgets {

TextField::TextField(QWidget* parent) : QLineEdit(parent) {}

void TextField::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        leftPressed_ = true;
    }
    QLineEdit::mousePressEvent(event);
}

void TextField::mouseDoubleClickEvent(QMouseEvent* event) {
    // The double click's press is not a new click: its release must not fire a second one.
    leftPressed_ = false;
    QLineEdit::mouseDoubleClickEvent(event);
}

void TextField::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const bool wasPressed = leftPressed_;
    leftPressed_ = false;
    if (wasPressed && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

}  // namespace widgets
