/*
 * Drops user input aimed at one window by installing an application-wide event filter in the
 * constructor and removing it in the destructor. For each event, the filter swallows it when its
 * type is user input and its receiver is the window or one of its descendants, found by walking
 * `QObject` parents.
 */
#include "widgets/InputBlock.h"

#include <QCoreApplication>
#include <QEvent>

namespace widgets {

namespace {

bool isUserInput(const QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
            return true;
        default:
            return false;
    }
}

}  // namespace

InputBlock::InputBlock(QWidget* window) : window_(window) {
    // A filter on the application sees events for every object, pop-ups included.
    QCoreApplication::instance()->installEventFilter(this);
}

InputBlock::~InputBlock() { QCoreApplication::instance()->removeEventFilter(this); }

bool InputBlock::eventFilter(QObject* watched, QEvent* event) {
    // Returning true discards the event instead of delivering it.
    return isUserInput(event) && isInside(watched);
}

bool InputBlock::isInside(QObject* object) const {
    // Parents rather than QWidget::isAncestorOf, which stops at a pop-up's own window.
    for (QObject* o = object; o; o = o->parent()) {
        // Once the window is destroyed `window_` becomes null and never equals a live object, so
        // nothing is blocked.
        if (o == window_) return true;
    }
    return false;
}

}  // namespace widgets
