#include "ShownProbe.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

ShownProbe::ShownProbe() {
    bool ok = false;
    const int fd = qEnvironmentVariableIntValue("SHOWN_PROBE_FD", &ok);
    if (ok && fd >= 0) {
        fd_ = fd;
        QCoreApplication::instance()->installEventFilter(this);
    }
}

bool ShownProbe::eventFilter(QObject* watched, QEvent* event) {
    if (!seen_ && event->type() == QEvent::Expose && watched->isWindowType() &&
        static_cast<QWindow*>(watched)->isExposed()) {
        seen_ = true;
        // Queued, so the line goes out after the window has handled this expose and painted.
        QMetaObject::invokeMethod(this, &ShownProbe::report, Qt::QueuedConnection);
    }
    return false;
}

void ShownProbe::report() {
    static constexpr char kLine[] = "shown\n";
    // The reader kills us once it has the line; nothing useful can be done if the write fails.
    [[maybe_unused]] const ssize_t written = ::write(fd_, kLine, sizeof kLine - 1);
    ::close(fd_);
    fd_ = -1;
}
