#include "widgets/MessageBoxes.h"

#include <QCoreApplication>
#include <QStringDecoder>

#include "widgets/Gbk.h"

namespace widgets {

namespace {

MessageBoxes::Handler& handler() {
    static MessageBoxes::Handler instance;
    return instance;
}

}  // namespace

void MessageBoxes::setHandler(Handler h) { handler() = std::move(h); }

QMessageBox::StandardButton MessageBoxes::ask(const MessageBoxRequest& request) {
    if (handler()) {
        return handler()(request);
    }
    QMessageBox box(request.icon, request.title, request.text, request.buttons);
    // Texts can carry a file path or a value from Config.ini: never read them as markup.
    box.setTextFormat(Qt::PlainText);
    if (request.defaultButton != QMessageBox::NoButton) {
        box.setDefaultButton(request.defaultButton);
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MessageBoxes::showError(const QString& message) {
    QString text = message;
    if (!text.endsWith(QLatin1Char('.'))) {
        text += QLatin1Char('.');
    }
    ask({QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Ok,
         QMessageBox::Ok});
}

void MessageBoxes::showError(const char* what) {
    // Paths in messages are file-system bytes (UTF-8 here); the core's own texts are code page
    // 936. Whatever is not valid UTF-8 is taken as the latter.
    const QByteArray bytes(what ? what : "");
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString message = utf8.decode(bytes);
    if (utf8.hasError()) {
        message = fromGbk(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    }
    showError(message);
}

}  // namespace widgets
