#pragma once

#include <QObject>

// Writes one line "shown" to the file descriptor named by SHOWN_PROBE_FD once the first top-level
// window has been exposed and its expose event handled (so its first frame has been painted and
// handed to the platform). The process that started the program reads the line as "on screen".
class ShownProbe : public QObject {
    Q_OBJECT

public:
    ShownProbe();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void report();

    int fd_ = -1;
    bool seen_ = false;
};
