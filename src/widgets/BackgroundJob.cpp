#include "widgets/BackgroundJob.h"

#include <QEventLoop>
#include <utility>

namespace widgets {

BackgroundJob::BackgroundJob(std::function<void()> work, QObject* parent)
    : QObject(parent), work_(std::move(work)) {
    connect(this, &BackgroundJob::finished, this, [this] { ended_ = true; });
}

BackgroundJob::~BackgroundJob() {
    if (thread_.joinable()) thread_.join();
}

void BackgroundJob::start() {
    thread_ = std::thread([this] {
        try {
            work_();
        } catch (...) {
            error_ = std::current_exception();
        }
        QMetaObject::invokeMethod(
            this, [this] { emit finished(); }, Qt::QueuedConnection);
    });
}

void BackgroundJob::join() {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void BackgroundJob::runUntilFinished() {
    QEventLoop loop;
    connect(this, &BackgroundJob::finished, &loop, &QEventLoop::quit);
    if (!thread_.joinable()) start();
    // A quit of the whole application also ends this loop early; the work is then waited for
    // without events, since what it produces is still to be applied.
    if (!ended_) loop.exec();
    join();
}

}  // namespace widgets
