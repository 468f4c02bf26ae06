/*
 * A push button that is not auto-default and clicks once on an unmodified Return or Enter.
 */
#include "widgets/Button.h"

#include <QKeyEvent>

namespace widgets {

Button::Button(QWidget* parent) : QPushButton(parent) { setAutoDefault(false); }

void Button::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter carries `KeypadModifier`, which is stripped so it counts as plain Enter.
    // Auto-repeats are ignored, so holding the key clicks once.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && modifiers == Qt::NoModifier && !event->isAutoRepeat()) {
        event->accept();
        click();
        return;
    }
    QPushButton::keyPressEvent(event);
}

}  // namespace widgets
