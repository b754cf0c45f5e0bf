// SPDX-License-Identifier: MIT
// The ordered worker pool: jobs come back in the order they were handed over
// whatever order they finish in, the pool never holds more than its capacity,
// and discarded jobs are stopped, never handed back, and waited for. In batch
// mode a worker runs several jobs at once, each handed back as soon as it
// ends, and takes waiting jobs into the room that frees.
#include "engine/hash/OrderedWorkPool.h"
#include "tests/support/FailingThreadStarter.h"

#include <QTest>
#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>

using namespace mff;

namespace {

struct Job
{
    int number = 0;
    // Microseconds the job takes, or -1: runs until cancelled.
    int durationUs = 0;
    bool throws = false;
    std::atomic<bool> started{false};
    std::atomic<bool> cancelled{false};
    // Set by a batch as the job comes to its end.
    std::atomic<bool> finished{false};
    // Written by the worker, read once the job is back.
    int result = -1;
    int ranOnWorker = -1;
    // Counts the runs that came to their end, when set.
    std::atomic<int>* ended = nullptr;

    void cancel() { cancelled = true; }
};

// Each worker's own state: a plain counter, so that two threads touching the
// same state would show under the thread sanitizer.
struct Worker
{
    int id = 0;
    int jobsRun = 0;
};

using Pool = OrderedWorkPool<Job, Worker>;

std::vector<std::unique_ptr<Worker>> workers(int count)
{
    std::vector<std::unique_ptr<Worker>> list;
    for (int i = 0; i < count; ++i) {
        list.push_back(std::make_unique<Worker>());
        list.back()->id = i;
    }
    return list;
}

void runJob(Worker& worker, Job& job)
{
    job.started = true;
    ++worker.jobsRun;
    job.ranOnWorker = worker.id;
    if (job.throws)
        throw std::runtime_error("job failed");
    if (job.durationUs < 0) {
        while (!job.cancelled)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (job.ended)
            ++*job.ended;
        return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(job.durationUs));
    job.result = job.number * 2;
}

// The jobs of a batch advance together in ticks of 100 µs, as files do in
// the lanes of one kernel; each ends on its own tick.
void runBatch(Worker& worker, Pool::Batch& batch)
{
    std::vector<Job*> held;
    for (;;) {
        while (Job* job = batch.take()) {
            job->started = true;
            ++worker.jobsRun;
            job->ranOnWorker = worker.id;
            if (job->throws)
                throw std::runtime_error("job failed");
            held.push_back(job);
        }
        if (held.empty())
            return;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        std::erase_if(held, [&batch](Job* job) {
            if (job->durationUs < 0) {
                if (!job->cancelled)
                    return false;
                if (job->ended)
                    ++*job->ended;
            } else if ((job->durationUs -= 100) > 0) {
                return false;
            } else {
                job->result = job->number * 2;
            }
            job->finished = true;
            batch.done(*job);
            return true;
        });
    }
}

std::unique_ptr<Job> makeJob(int number, int durationUs)
{
    auto job = std::make_unique<Job>();
    job->number = number;
    job->durationUs = durationUs;
    return job;
}

void waitUntilStarted(const Job& job)
{
    for (int i = 0; i < 5000 && !job.started; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QVERIFY(job.started);
}

} // namespace

class TestOrderedWorkPool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void jobsComeBackInSubmissionOrder();
    void discardedJobsAreStoppedAndNeverHandedBack();
    void destructorStopsAndJoinsJobsUnderWay();
    void failureOfAJobIsThrownWhereItIsTaken();
    void threadsTheSystemRefusesAreDoneWithout_data();
    void threadsTheSystemRefusesAreDoneWithout();
    void batchesHandBackInOrder();
    void batchHandsEachJobBackAsItEnds();
    void batchDiscardsStopJobsUnderWay();
    void batchFailureFailsItsJobs();
    void batchWithoutWorkersRunsTheOldestAlone();
};

void TestOrderedWorkPool::jobsComeBackInSubmissionOrder()
{
    Pool pool(workers(4), 6, runJob);
    QCOMPARE(pool.workers(), 4u);
    // Durations that make later jobs finish before earlier ones.
    int next = 0;
    int expected = 0;
    unsigned seed = 12345;
    while (expected < 300) {
        while (next < 300 && !pool.full()) {
            seed = seed * 1103515245u + 12345u;
            QVERIFY(pool.submit(makeJob(next++, static_cast<int>((seed >> 16) % 1500))));
        }
        QVERIFY(pool.size() <= pool.capacity());
        // A full pool refuses more.
        if (pool.full())
            QVERIFY(!pool.submit(makeJob(-1, 0)));
        const std::unique_ptr<Job> job = pool.takeOldest();
        QVERIFY(job);
        QCOMPARE(job->number, expected);
        QCOMPARE(job->result, expected * 2);
        ++expected;
    }
    QVERIFY(pool.empty());
    QVERIFY(!pool.takeOldest());
}

void TestOrderedWorkPool::discardedJobsAreStoppedAndNeverHandedBack()
{
    Pool pool(workers(2), 6, runJob);
    std::vector<Job*> jobs;
    for (int i = 0; i < 6; ++i) {
        auto job = makeJob(i, -1);
        jobs.push_back(job.get());
        QVERIFY(pool.submit(std::move(job)));
    }
    waitUntilStarted(*jobs[0]);
    waitUntilStarted(*jobs[1]);
    QVERIFY(!pool.waitOldest(std::chrono::milliseconds(20)));

    // The oldest, under way, is told to stop and waited for; the next one
    // waiting for a worker then starts.
    pool.discardOldest();
    QCOMPARE(pool.size(), 5u);
    QCOMPARE(pool.oldest()->number, 1);
    waitUntilStarted(*jobs[2]);

    // Everything else goes: jobs under way are stopped, the others never run.
    pool.discardAll();
    QVERIFY(pool.empty());
    QVERIFY(!pool.oldest());

    // The pool goes on with new work.
    QVERIFY(pool.submit(makeJob(7, 0)));
    const std::unique_ptr<Job> job = pool.takeOldest();
    QCOMPARE(job->number, 7);
    QCOMPARE(job->result, 14);
}

void TestOrderedWorkPool::destructorStopsAndJoinsJobsUnderWay()
{
    std::atomic<int> ended{0};
    {
        Pool pool(workers(3), 5, runJob);
        std::vector<Job*> jobs;
        for (int i = 0; i < 5; ++i) {
            auto job = makeJob(i, -1);
            job->ended = &ended;
            jobs.push_back(job.get());
            pool.submit(std::move(job));
        }
        for (int i = 0; i < 3; ++i)
            waitUntilStarted(*jobs[static_cast<std::size_t>(i)]);
    }
    // The three jobs under way were stopped and had ended before the pool
    // was gone; the two waiting never ran.
    QCOMPARE(ended.load(), 3);
}

void TestOrderedWorkPool::failureOfAJobIsThrownWhereItIsTaken()
{
    Pool pool(workers(2), 4, runJob);
    pool.submit(makeJob(0, 0));
    auto failing = makeJob(1, 0);
    failing->throws = true;
    pool.submit(std::move(failing));
    pool.submit(makeJob(2, 0));
    QCOMPARE(pool.takeOldest()->number, 0);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, pool.takeOldest());
    QCOMPARE(pool.takeOldest()->number, 2);
}

void TestOrderedWorkPool::threadsTheSystemRefusesAreDoneWithout_data()
{
    QTest::addColumn<unsigned>("started");
    QTest::newRow("none") << 0u;
    QTest::newRow("the first") << 1u;
    QTest::newRow("all but the last") << 3u;
}

void TestOrderedWorkPool::threadsTheSystemRefusesAreDoneWithout()
{
    QFETCH(unsigned, started);
    Pool pool(workers(4), 4, runJob, test::threadsFailingAfter(started));
    QCOMPARE(pool.workers(), std::size_t(started));
    // With none, the jobs run in place, on the first worker's state, when
    // they are waited for.
    const int states = std::max(1, static_cast<int>(started));
    if (started == 0) {
        QVERIFY(pool.submit(makeJob(-1, 0)));
        QVERIFY(!pool.oldest()->started);
        pool.discardOldest();
        auto throwing = makeJob(-2, 0);
        throwing->throws = true;
        QVERIFY(pool.submit(std::move(throwing)));
        QVERIFY(pool.waitOldest(std::chrono::milliseconds(0)));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, pool.takeOldest());
    }
    for (int next = 0, expected = 0; expected < 40; ++expected) {
        while (next < 40 && !pool.full())
            QVERIFY(pool.submit(makeJob(next++, 100)));
        const std::unique_ptr<Job> job = pool.takeOldest();
        QCOMPARE(job->number, expected);
        QCOMPARE(job->result, expected * 2);
        QVERIFY(job->ranOnWorker >= 0 && job->ranOnWorker < states);
    }
}

void TestOrderedWorkPool::batchesHandBackInOrder()
{
    Pool pool(workers(2), 12, 4, runBatch);
    int next = 0;
    unsigned seed = 99;
    for (int expected = 0; expected < 200; ++expected) {
        while (next < 200 && !pool.full()) {
            seed = seed * 1103515245u + 12345u;
            QVERIFY(pool.submit(makeJob(next++, static_cast<int>((seed >> 16) % 1500))));
        }
        const std::unique_ptr<Job> job = pool.takeOldest();
        QCOMPARE(job->number, expected);
        QCOMPARE(job->result, expected * 2);
    }
    QVERIFY(pool.empty());
}

void TestOrderedWorkPool::batchHandsEachJobBackAsItEnds()
{
    // One worker, two at a time: the short oldest job comes back while the
    // endless one beside it runs on, and the room it leaves takes the next.
    std::atomic<int> ended{0};
    Pool pool(workers(1), 6, 2, runBatch);
    pool.submit(makeJob(0, 300));
    auto endless = makeJob(1, -1);
    endless->ended = &ended;
    Job* second = endless.get();
    pool.submit(std::move(endless));
    std::vector<Job*> later;
    for (int number = 2; number <= 3; ++number) {
        auto job = makeJob(number, 300);
        later.push_back(job.get());
        pool.submit(std::move(job));
    }
    QVERIFY(pool.waitOldest(std::chrono::milliseconds(5000)));
    QCOMPARE(pool.takeOldest()->result, 0);
    for (Job* job : later)
        for (int i = 0; i < 5000 && !job->finished; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (Job* job : later)
        QVERIFY(job->finished);
    QVERIFY(!second->finished);
    pool.discardOldest();
    QCOMPARE(ended.load(), 1);
    QCOMPARE(pool.takeOldest()->result, 4);
    QCOMPARE(pool.takeOldest()->result, 6);
}

void TestOrderedWorkPool::batchDiscardsStopJobsUnderWay()
{
    std::atomic<int> ended{0};
    {
        Pool pool(workers(2), 10, 3, runBatch);
        std::vector<Job*> jobs;
        for (int i = 0; i < 10; ++i) {
            auto job = makeJob(i, -1);
            job->ended = &ended;
            jobs.push_back(job.get());
            pool.submit(std::move(job));
        }
        for (int i = 0; i < 6; ++i)
            waitUntilStarted(*jobs[static_cast<std::size_t>(i)]);
        QVERIFY(!jobs[6]->started);
        pool.discardAll();
        QCOMPARE(ended.load(), 6);
        QVERIFY(pool.submit(makeJob(20, 200)));
        QCOMPARE(pool.takeOldest()->result, 40);
        // What is under way when the pool goes is stopped and waited for.
        for (int i = 0; i < 4; ++i) {
            auto job = makeJob(30 + i, -1);
            job->ended = &ended;
            pool.submit(std::move(job));
        }
        while (!pool.oldest()->started)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QVERIFY(ended.load() >= 7);
}

void TestOrderedWorkPool::batchFailureFailsItsJobs()
{
    // One worker, batches of two: the job that throws fails the one beside
    // it; the pool goes on with the next.
    Pool pool(workers(1), 6, 2, runBatch);
    pool.submit(makeJob(1, 5000));
    auto failing = makeJob(2, 0);
    failing->throws = true;
    pool.submit(std::move(failing));
    pool.submit(makeJob(3, 0));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, pool.takeOldest());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, pool.takeOldest());
    QCOMPARE(pool.takeOldest()->result, 6);
}

void TestOrderedWorkPool::batchWithoutWorkersRunsTheOldestAlone()
{
    Pool pool(workers(2), 4, 4, runBatch, test::threadsFailingAfter(0));
    QCOMPARE(pool.workers(), std::size_t(0));
    for (int i = 0; i < 3; ++i)
        pool.submit(makeJob(i, 100));
    QCOMPARE(pool.takeOldest()->result, 0);
    QVERIFY(!pool.oldest()->started);
    QCOMPARE(pool.takeOldest()->result, 2);
    QCOMPARE(pool.takeOldest()->result, 4);
}

QTEST_GUILESS_MAIN(TestOrderedWorkPool)
#include "TestOrderedWorkPool.moc"
