#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

namespace widgets {

// One modal message box, as the program asks for it.
struct MessageBoxRequest {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Every message box of the program goes through here, so tests can record and answer them
// instead of racing a real modal box.
class MessageBoxes {
public:
    using Handler = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;

    // An empty handler restores the real boxes.
    static void setHandler(Handler handler);
    // Shows the box (owned by the application, not by a window) and returns the answer.
    static QMessageBox::StandardButton ask(const MessageBoxRequest& request);

    // The error box for an error that escaped a handler: its message, one OK button, the stop
    // icon, the executable's name as title. A message without a final full stop gets one.
    static void showError(const QString& message);
    // The same for an exception's what(), which holds file-system bytes or code page 936.
    static void showError(const char* what);
};

}  // namespace widgets
