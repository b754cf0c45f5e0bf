// SPDX-License-Identifier: MIT
#include "ui/RunRelay.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>
#include <utility>
#include <vector>

namespace mff {

namespace {

// Steps taken off the queue under one lock.
constexpr std::size_t kBatch = 256;

// Maps the Overall bar to slot 0 and every other bar to slot 1, the two entries of
// m_lastPositions.
std::size_t barSlot(ProgressBarId bar)
{
    return bar == ProgressBarId::Overall ? 0 : 1;
}

} // namespace

ReportQueue::ReportQueue(QObject* parent) : QObject(parent)
{
    // Single shot: the first report into an empty queue starts one wait of kGatherMs (10 ms),
    // after which drainSlice runs the whole gathered lot.
    m_gathering.setSingleShot(true);
    m_gathering.setInterval(kGatherMs);
    connect(&m_gathering, &QTimer::timeout, this, &ReportQueue::drainSlice);
}

void ReportQueue::gather()
{
    // A running timer is not restarted, so a steady stream of reports cannot keep pushing the
    // drain back.
    if (!m_gathering.isActive())
        m_gathering.start();
}

ReportQueue::~ReportQueue()
{
    // Closing releases any reporting thread still blocked in post, which then returns without
    // queuing its step.
    close();
}

bool ReportQueue::onOwnThread() const
{
    return QThread::currentThread() == thread();
}

void ReportQueue::post(Step step)
{
    // On the window's thread nothing is queued; inside a running drainSlice (m_draining) the step
    // runs at once, even though steps taken after it in the current slice are still waiting.
    if (onOwnThread()) {
        // What the search reported before comes first; a step run from a
        // step already running goes at once.
        if (!m_draining)
            drain();
        step();
        return;
    }
    std::unique_lock lock(m_mutex);
    // Blocks a reporting thread while 4096 steps are held; drainSlice and close wake it with
    // notify_all.
    m_roomLeft.wait(lock, [this] { return m_closed || m_steps.size() < kCapacity; });
    if (m_closed)
        return;
    m_steps.push_back(std::move(step));
    // One wake-up per gathering: however many posts arrive while the flag is set, only the first
    // queues gather, and the Draining guard clears the flag once the queue is empty.
    if (!m_wakeUpPosted) {
        m_wakeUpPosted = true;
        QMetaObject::invokeMethod(this, &ReportQueue::gather, Qt::QueuedConnection);
    }
}

void ReportQueue::drain()
{
    // The lock is held only for the emptiness check, so steps run by drainSlice can post and lock
    // again.
    while (true) {
        {
            const std::lock_guard lock(m_mutex);
            if (m_steps.empty())
                return;
        }
        drainSlice();
    }
}

void ReportQueue::drainSlice()
{
    QElapsedTimer slice;
    slice.start();
    // A step that throws leaves the rest for the next turn of the event
    // loop, where the error has been dealt with.
    struct Draining
    {
        ReportQueue& queue;
        explicit Draining(ReportQueue& q) : queue(q) { queue.m_draining = true; }
        ~Draining()
        {
            queue.m_draining = false;
            const std::lock_guard lock(queue.m_mutex);
            if (queue.m_steps.empty() || queue.m_closed) {
                queue.m_wakeUpPosted = false;
                return;
            }
            queue.m_wakeUpPosted = true;
            QMetaObject::invokeMethod(&queue, &ReportQueue::drainSlice, Qt::QueuedConnection);
        }
    } draining(*this);

    std::vector<Step> batch;
    batch.reserve(kBatch);
    // A batch of up to 256 always runs to its end, even past kSliceMs (20 ms); only then is the
    // elapsed time checked.
    do {
        batch.clear();
        {
            const std::lock_guard lock(m_mutex);
            while (!m_steps.empty() && batch.size() < kBatch) {
                batch.push_back(std::move(m_steps.front()));
                m_steps.pop_front();
            }
        }
        if (batch.empty())
            return;
        // Room is signalled before the batch runs, so reporting threads fill the queue again while
        // the steps execute outside the lock.
        m_roomLeft.notify_all();
        for (Step& step : batch)
            step();
    } while (slice.elapsed() < kSliceMs);
}

void ReportQueue::close()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        // Steps already held are dropped along with later posts.
        m_steps.clear();
    }
    m_roomLeft.notify_all();
}

void QueuedActivityView::appendLogRow(const LogRow& row)
{
    m_queue.post([this, row] { m_target.appendLogRow(row); });
}

void QueuedActivityView::setPanelText(int panel, const std::string& text)
{
    m_queue.post([this, panel, text] { m_target.setPanelText(panel, text); });
}

void QueuedActivityView::setProgressPosition(ProgressBarId bar, int position)
{
    // exchange stores the new position and compares it with the old one in a single step:
    // positions 40 then 40 queue only one step for that bar.
    if (m_lastPositions[barSlot(bar)].exchange(position) == position)
        return;
    m_queue.post([this, bar, position] { m_target.setProgressPosition(bar, position); });
}

void QueuedActivityView::setProgressVisible(bool visible)
{
    m_queue.post([this, visible] { m_target.setProgressVisible(visible); });
}

void QueuedRecorder::clearResults()
{
    // Reset at once on the calling thread, before the queued clearResults reaches the results, so
    // rootHasChild already answers false.
    m_recorded = false;
    m_queue.post([this] { m_target.clearResults(); });
}

void QueuedRecorder::EnsureRootNode()
{
    m_queue.post([this] { m_target.EnsureRootNode(); });
}

void QueuedRecorder::RecordDuplicate(const std::string& signature, const RecordedFile& current,
                                     const RecordedFile& first, std::int64_t currentFileSize)
{
    m_recorded = true;
    m_queue.post([this, signature, current, first, currentFileSize] {
        m_target.RecordDuplicate(signature, current, first, currentFileSize);
    });
}

void QueuedRecorder::RecordListedFolder(const ListedFolder& folder)
{
    m_queue.post([this, folder] { m_target.RecordListedFolder(folder); });
}

void QueuedRecorder::recordingEnded()
{
    m_queue.post([this] { m_target.recordingEnded(); });
}

} // namespace mff
