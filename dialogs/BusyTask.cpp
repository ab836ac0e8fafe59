/*
 * Runs work on a new thread and keeps the caller in a modal dialog until the thread finishes or
 * the user cancels. A cancelled thread moves to abandoned_, which finishAbandoned and the
 * destructor wait on.
 */
#include "dialogs/BusyTask.h"

#include "dialogs/BusyDialog.h"
#include "dialogs/UserPrompts.h"

#include <QDeadlineTimer>
#include <QThread>

namespace qv {

BusyTasks::BusyTasks() = default;

BusyTasks::~BusyTasks()
{
    for (const std::unique_ptr<QThread>& thread : abandoned_)
        thread->wait();
}

bool BusyTasks::finishAbandoned(UserPrompts& prompts, QWidget* over, const QString& title, const QString& text)
{
    std::erase_if(abandoned_, [](const std::unique_ptr<QThread>& thread) { return thread->isFinished(); });
    for (const std::unique_ptr<QThread>& previous : abandoned_) {
        BusyDialog waiting(title, text, over);
        QObject::connect(previous.get(), &QThread::finished, &waiting, &QDialog::accept);
        // Checked after connecting, so work that ends in between still closes the dialog.
        if (!previous->isFinished() && prompts.showModal(waiting) != QDialog::Accepted)
            return false;
        previous->wait();
    }
    abandoned_.clear();
    return true;
}

bool BusyTasks::run(UserPrompts& prompts, QWidget* over, const Busy& busy, std::function<void()> body,
                    const std::function<void()>& abandon)
{
    std::erase_if(abandoned_, [](const std::unique_ptr<QThread>& thread) { return thread->isFinished(); });
    std::unique_ptr<QThread> worker(QThread::create(std::move(body)));
    BusyDialog dialog(busy.title, busy.text, over);
    // The signal comes from the worker's thread, so accept is queued and runs in the dialog's
    // event loop.
    QObject::connect(worker.get(), &QThread::finished, &dialog, &QDialog::accept);
    worker->start();
    // Quick work ends before the dialog would show.
    const bool quick = busy.showAfterMs > 0 && worker->wait(QDeadlineTimer(busy.showAfterMs));
    if (!quick && prompts.showModal(dialog) != QDialog::Accepted) {
        if (busy.onCancel)
            busy.onCancel();
        abandon();
        // A running QThread must not be destroyed, so the list takes it over.
        abandoned_.push_back(std::move(worker));
        return false;
    }
    // Once the thread has ended, runWhileBusy can read the job without its mutex.
    worker->wait();
    return true;
}

} // namespace qv
