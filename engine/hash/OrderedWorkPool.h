// SPDX-License-Identifier: MIT
#pragma once

// A fixed set of worker threads that run jobs ahead of the thread that hands
// them over; that thread takes them back in the order it handed them over.
// At most `capacity` jobs are held at once, so memory and any resource a job
// holds stay bounded however many jobs pass through. Each worker has a state
// of its own (a buffer, say) that no other thread touches.
//
// Only the thread that made the pool may call its members. A Job must offer
// cancel(), callable from that thread while a worker runs the job: after it,
// the run should end soon. A discarded job is never handed back. The
// destructor discards every job and joins the workers.
//
// In batch mode a worker runs several jobs together (files hashed in the
// lanes of one MD5 kernel, say): it takes the oldest waiting jobs, up to the
// batch's size, marks each one done as soon as it ends, so that the oldest is
// never held up by a longer neighbour, and takes more waiting jobs into the
// room that frees. A job that throws fails every job its batch holds.
//
// A worker the system cannot start is done without: the pool goes on with
// the workers it got. When not even the first could start, the thread that
// waits for the oldest job runs it, with the first worker's state: the same
// code, only not ahead.

#include "engine/hash/ThreadStarter.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace mff {

template <typename Job, typename WorkerState> class OrderedWorkPool
{
public:
    using Run = std::function<void(WorkerState&, Job&)>;

private:
    struct Slot;

public:
    // The jobs one worker runs together, in batch mode.
    class Batch
    {
    public:
        // The oldest job no worker has started, now this batch's; null when
        // none is waiting or the batch holds as many as it may.
        Job* take();
        // The job has ended: it may be taken back at once, and the batch
        // does not touch it again.
        void done(Job& job);

    private:
        friend class OrderedWorkPool;
        Batch(OrderedWorkPool& pool, std::size_t size, std::size_t takeAtMost)
            : m_pool(pool), m_size(size), m_left(takeAtMost)
        {}
        // Marks every job still held done, with the failure when there is one.
        void endAll(std::exception_ptr failure);

        OrderedWorkPool& m_pool;
        const std::size_t m_size;
        std::size_t m_left;
        std::vector<Slot*> m_held;
    };
    // Runs jobs while batch.take() gives them, and ends each with
    // batch.done(); returns once it holds none and none is waiting.
    using BatchRun = std::function<void(WorkerState&, Batch&)>;

    // One worker per state, as far as the system gives threads.
    OrderedWorkPool(std::vector<std::unique_ptr<WorkerState>> states, std::size_t capacity, Run run,
                    const ThreadStarter& start = startThread)
        : m_run(std::move(run)), m_capacity(capacity > 0 ? capacity : 1), m_states(std::move(states))
    {
        startWorkers(start);
    }

    // Batch mode: each worker runs up to batchSize jobs together.
    OrderedWorkPool(std::vector<std::unique_ptr<WorkerState>> states, std::size_t capacity, std::size_t batchSize,
                    BatchRun run, const ThreadStarter& start = startThread)
        : m_batchRun(std::move(run)), m_batchSize(batchSize > 0 ? batchSize : 1),
          m_capacity(capacity > 0 ? capacity : 1), m_states(std::move(states))
    {
        startWorkers(start);
    }

    ~OrderedWorkPool()
    {
        discardAll();
        stopWorkers();
    }

    OrderedWorkPool(const OrderedWorkPool&) = delete;
    OrderedWorkPool& operator=(const OrderedWorkPool&) = delete;

    // The workers started; 0 when none could be, and the jobs run in place.
    std::size_t workers() const { return m_threads.size(); }
    std::size_t capacity() const { return m_capacity; }
    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_slots.size();
    }
    bool empty() const { return size() == 0; }
    bool full() const { return size() >= m_capacity; }

    // The caller makes room first: a full pool refuses the job.
    bool submit(std::unique_ptr<Job> job)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_slots.size() >= m_capacity)
                return false;
            m_slots.push_back(std::make_unique<Slot>(std::move(job)));
        }
        m_workReady.notify_one();
        return true;
    }

    // The oldest job, whether done or not; null when there is none. While it
    // is not done, only what the job shares safely (atomics) may be read.
    Job* oldest()
    {
        std::lock_guard lock(m_mutex);
        return m_slots.empty() ? nullptr : m_slots.front()->job.get();
    }

    // Waits up to `timeout` for the oldest job to be done; true when it is.
    bool waitOldest(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        runOldestInPlace(lock);
        return m_jobDone.wait_for(lock, timeout,
                                  [this] { return !m_slots.empty() && m_slots.front()->state == State::Done; });
    }

    // Takes the oldest job back once it is done, waiting as long as that
    // takes; null when there is none. What the job threw is thrown here.
    std::unique_ptr<Job> takeOldest()
    {
        std::unique_lock lock(m_mutex);
        if (m_slots.empty())
            return nullptr;
        runOldestInPlace(lock);
        m_jobDone.wait(lock, [this] { return m_slots.front()->state == State::Done; });
        std::unique_ptr<Slot> slot = popFront();
        lock.unlock();
        if (slot->failure)
            std::rethrow_exception(slot->failure);
        return std::move(slot->job);
    }

    // Drops the oldest job; one under way is told to stop, and waited for.
    void discardOldest()
    {
        std::unique_lock lock(m_mutex);
        if (m_slots.empty())
            return;
        Slot& front = *m_slots.front();
        if (front.state == State::Running)
            front.job->cancel();
        m_jobDone.wait(lock, [&front] { return front.state != State::Running; });
        const std::unique_ptr<Slot> dropped = popFront();
        lock.unlock();
    }

    // Drops every job; those under way are told to stop, and waited for.
    void discardAll()
    {
        std::unique_lock lock(m_mutex);
        // Jobs start in order: the ones not started yet are all at the back.
        m_slots.resize(m_nextToStart);
        for (auto& slot : m_slots)
            if (slot->state == State::Running)
                slot->job->cancel();
        m_jobDone.wait(lock, [this] {
            for (auto& slot : m_slots)
                if (slot->state == State::Running)
                    return false;
            return true;
        });
        std::deque<std::unique_ptr<Slot>> dropped;
        dropped.swap(m_slots);
        m_nextToStart = 0;
        lock.unlock();
    }

private:
    enum class State
    {
        Waiting,
        Running,
        Done,
    };

    struct Slot
    {
        explicit Slot(std::unique_ptr<Job> j) : job(std::move(j)) {}
        std::unique_ptr<Job> job;
        State state = State::Waiting;
        std::exception_ptr failure;
    };

    void startWorkers(const ThreadStarter& start)
    {
        try {
            m_threads.reserve(m_states.size());
            for (auto& state : m_states) {
                try {
                    m_threads.push_back(start([this, s = state.get()] { work(*s); }));
                } catch (const std::system_error&) {
                    break;
                }
            }
        } catch (...) {
            stopWorkers();
            throw;
        }
        // With no worker, the first state stays for the jobs run in place.
        m_states.resize(std::max<std::size_t>(m_threads.size(), std::min<std::size_t>(m_states.size(), 1)));
    }

    // Without the lock.
    void runBatch(WorkerState& state, std::size_t takeAtMost)
    {
        Batch batch(*this, m_batchSize, takeAtMost);
        try {
            m_batchRun(state, batch);
        } catch (...) {
            batch.endAll(std::current_exception());
        }
        // A run that returned holding jobs is done with them all the same.
        batch.endAll(nullptr);
    }

    // With the lock held.
    std::unique_ptr<Slot> popFront()
    {
        std::unique_ptr<Slot> slot = std::move(m_slots.front());
        m_slots.pop_front();
        if (m_nextToStart > 0)
            --m_nextToStart;
        return slot;
    }

    // Without a worker, the oldest job is run here, on the thread that waits
    // for it. With the lock held; it is let go while the job runs.
    void runOldestInPlace(std::unique_lock<std::mutex>& lock)
    {
        if (!m_threads.empty() || m_states.empty() || m_slots.empty() || m_slots.front()->state != State::Waiting)
            return;
        if (m_batchRun) {
            // The oldest alone: the jobs after it wait for their turn.
            lock.unlock();
            runBatch(*m_states.front(), 1);
            lock.lock();
            return;
        }
        Slot* slot = m_slots.front().get();
        ++m_nextToStart;
        slot->state = State::Running;
        lock.unlock();
        try {
            m_run(*m_states.front(), *slot->job);
        } catch (...) {
            slot->failure = std::current_exception();
        }
        lock.lock();
        slot->state = State::Done;
    }

    void work(WorkerState& state)
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_workReady.wait(lock, [this] { return m_stopping || m_nextToStart < m_slots.size(); });
            if (m_stopping)
                return;
            if (m_batchRun) {
                lock.unlock();
                runBatch(state, SIZE_MAX);
                lock.lock();
                continue;
            }
            Slot* slot = m_slots[m_nextToStart++].get();
            slot->state = State::Running;
            lock.unlock();
            try {
                m_run(state, *slot->job);
            } catch (...) {
                slot->failure = std::current_exception();
            }
            lock.lock();
            slot->state = State::Done;
            m_jobDone.notify_all();
        }
    }

    void stopWorkers()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_workReady.notify_all();
        for (std::thread& thread : m_threads)
            if (thread.joinable())
                thread.join();
        m_threads.clear();
    }

    Run m_run;
    BatchRun m_batchRun;
    std::size_t m_batchSize = 1;
    const std::size_t m_capacity;
    std::vector<std::unique_ptr<WorkerState>> m_states;
    std::vector<std::thread> m_threads;

    mutable std::mutex m_mutex;
    std::condition_variable m_workReady;
    std::condition_variable m_jobDone;
    std::deque<std::unique_ptr<Slot>> m_slots;
    // Slots before this index have been started by a worker.
    std::size_t m_nextToStart = 0;
    bool m_stopping = false;
};

template <typename Job, typename WorkerState> Job* OrderedWorkPool<Job, WorkerState>::Batch::take()
{
    if (m_held.size() >= m_size || m_left == 0)
        return nullptr;
    std::lock_guard lock(m_pool.m_mutex);
    if (m_pool.m_nextToStart >= m_pool.m_slots.size())
        return nullptr;
    Slot* slot = m_pool.m_slots[m_pool.m_nextToStart++].get();
    slot->state = State::Running;
    m_held.push_back(slot);
    --m_left;
    return slot->job.get();
}

template <typename Job, typename WorkerState> void OrderedWorkPool<Job, WorkerState>::Batch::done(Job& job)
{
    const auto held =
        std::find_if(m_held.begin(), m_held.end(), [&job](Slot* slot) { return slot->job.get() == &job; });
    if (held == m_held.end())
        return;
    Slot* slot = *held;
    m_held.erase(held);
    std::lock_guard lock(m_pool.m_mutex);
    slot->state = State::Done;
    m_pool.m_jobDone.notify_all();
}

template <typename Job, typename WorkerState>
void OrderedWorkPool<Job, WorkerState>::Batch::endAll(std::exception_ptr failure)
{
    if (m_held.empty())
        return;
    std::lock_guard lock(m_pool.m_mutex);
    for (Slot* slot : m_held) {
        if (failure)
            slot->failure = failure;
        slot->state = State::Done;
    }
    m_held.clear();
    m_pool.m_jobDone.notify_all();
}

} // namespace mff
