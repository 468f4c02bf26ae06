/*
 * A `QApplication` whose event dispatch catches any exception escaping a handler and shows it in
 * an error box. The event is then reported as unhandled instead of the exception leaving the event
 * loop.
 */
#include "widgets/Application.h"

#include <exception>

#include "widgets/MessageBoxes.h"

namespace widgets {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        MessageBoxes::showError(error.what());
    } catch (...) {
        MessageBoxes::showError(QStringLiteral("Unknown error"));
    }
    return false;
}

}  // namespace widgets
