#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

class QThread;
class QWidget;

namespace qv {

class UserPrompts;

// Long work on a thread of its own while a busy dialog stands over the window
// offering Cancel. Cancel cannot stop work mid-way (scrypt at a high factor):
// the work runs on, abandoned, and what it makes is dropped (destroyed, so
// wiped) as soon as either side is done; the work itself, with whatever it
// captured (a passphrase), goes the moment it ends. The threads Cancel left
// are kept here and waited for when this goes: none outlives the window.
class BusyTasks {
public:
    struct Busy {
        QString title;
        QString text;
        int showAfterMs = 0;                 // work done within this shows no dialog
        std::function<void()> onCancel = {}; // e.g. asks the work to end early
    };

    BusyTasks();
    ~BusyTasks();
    BusyTasks(const BusyTasks&) = delete;
    BusyTasks& operator=(const BusyTasks&) = delete;

    // Waits for the work Cancel left running, under a busy dialog saying
    // text; false when that dialog is cancelled too.
    bool finishAbandoned(UserPrompts& prompts, QWidget* over, const QString& title, const QString& text);

    // work()'s result, or nullopt when cancelled. An error escaping work is
    // rethrown here.
    template <class Work>
    std::optional<std::invoke_result_t<Work&>> runWhileBusy(UserPrompts& prompts, QWidget* over, const Busy& busy,
                                                            Work work);

private:
    // Runs body on a new thread under the busy dialog; false when cancelled,
    // after calling abandon.
    bool run(UserPrompts& prompts, QWidget* over, const Busy& busy, std::function<void()> body,
             const std::function<void()>& abandon);

    std::vector<std::unique_ptr<QThread>> abandoned_;
};

template <class Work>
std::optional<std::invoke_result_t<Work&>> BusyTasks::runWhileBusy(UserPrompts& prompts, QWidget* over,
                                                                   const Busy& busy, Work work)
{
    using Result = std::invoke_result_t<Work&>;
    // Shared with the thread, which may go on after Cancel.
    struct Job {
        std::optional<Work> work;
        std::mutex mutex;
        std::optional<Result> result;
        std::exception_ptr error;
        bool abandoned = false;
    };
    auto job = std::make_shared<Job>();
    job->work.emplace(std::move(work));
    const auto body = [job] {
        std::optional<Result> result;
        std::exception_ptr error;
        try {
            result.emplace((*job->work)());
        } catch (...) {
            error = std::current_exception();
        }
        job->work.reset();
        const std::lock_guard lock(job->mutex);
        if (!job->abandoned) {
            job->result = std::move(result);
            job->error = error;
        }
    };
    const auto abandon = [&job] {
        const std::lock_guard lock(job->mutex);
        job->abandoned = true;
        job->result.reset();
    };
    if (!run(prompts, over, busy, body, abandon))
        return std::nullopt;
    if (job->error)
        std::rethrow_exception(job->error);
    return std::move(job->result);
}

} // namespace qv
