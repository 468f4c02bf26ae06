#pragma once

#include <QObject>
#include <exception>
#include <functional>
#include <thread>

namespace widgets {

// One piece of work on a thread of its own, so that the thread that starts it stays free to
// paint. The work must not touch widgets; whatever it produces is applied once it has ended.
class BackgroundJob : public QObject {
    Q_OBJECT
public:
    explicit BackgroundJob(std::function<void()> work, QObject* parent = nullptr);
    // Waits for the work to end.
    ~BackgroundJob() override;
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Starts the work; once only.
    void start();

    // Blocks until the work has ended, handling no events meanwhile, then rethrows what escaped
    // the work, if anything did.
    void join();

    // Runs an event loop until the work has ended (the window paints and timers fire; the caller
    // keeps user input away), then joins. Starts the work first if it has not been started.
    void runUntilFinished();

signals:
    // The work has ended. Always emitted on the thread this job lives on, through its event loop.
    void finished();

private:
    std::function<void()> work_;
    std::thread thread_;
    std::exception_ptr error_;
    bool ended_ = false;
};

}  // namespace widgets
