// SPDX-License-Identifier: MIT
// How a run shares out the descriptors the process may hold, and how the
// POSIX side tells and raises that limit.

#include "engine/fs/DescriptorBudget.h"
#include "platform/posix/DescriptorLimit.h"

#include <QTest>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace mff;

class TestDescriptorBudget : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shares_data();
    void shares();
    void leasesNeverExceedThePool();
    void inUseCountsOpenDescriptors();
    void softLimitIsRaisedToTheHardOne();
};

void TestDescriptorBudget::shares_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("inUse");
    QTest::addColumn<int>("folders");
    QTest::addColumn<int>("readAhead");
    QTest::addColumn<int>("releaseThreads");
    // Beside the three in use, the index takes four and the walk two.
    QTest::newRow("no limit known") << 0 << 3 << 64 << 256 << 4;
    // At limit 8 the walk's least does not fit, so the bound check at the end of shares() is
    // skipped for this row.
    QTest::newRow("less than the walk's least") << 8 << 3 << 1 << 0 << 1;
    QTest::newRow("more in use than the limit") << 5 << 10 << 1 << 0 << 1;
    QTest::newRow("the least: files read in turn") << 9 << 3 << 1 << 0 << 1;
    QTest::newRow("one file ahead") << 10 << 3 << 1 << 1 << 2;
    QTest::newRow("a quarter more folders") << 16 << 3 << 2 << 6 << 4;
    QTest::newRow("the window's many descriptors") << 64 << 30 << 8 << 21 << 4;
    QTest::newRow("folders capped") << 1024 << 3 << 64 << 952 << 4;
    QTest::newRow("files capped") << (1 << 20) << 20 << 64 << 1024 << 4;
}

void TestDescriptorBudget::shares()
{
    QFETCH(int, limit);
    QFETCH(int, inUse);
    QFETCH(int, folders);
    QFETCH(int, readAhead);
    QFETCH(int, releaseThreads);
    const DescriptorBudget budget(static_cast<std::size_t>(limit), static_cast<std::size_t>(inUse));
    QCOMPARE(budget.folderWindow(), static_cast<std::size_t>(folders));
    QCOMPARE(budget.readAheadFiles(), static_cast<std::size_t>(readAhead));
    // With only one thread offered, every row expects one release thread, whatever the limit.
    QCOMPARE(budget.releaseThreads(4), static_cast<unsigned>(releaseThreads));
    QCOMPARE(budget.releaseThreads(1), 1u);
    // What each part may hold stays within the limit, once it leaves the
    // walk its least.
    const std::size_t held = static_cast<std::size_t>(inUse) + DescriptorBudget::kIndexDescriptors +
                             budget.folderWindow() + 1 + budget.readAheadFiles();
    const std::size_t least =
        static_cast<std::size_t>(inUse) + DescriptorBudget::kIndexDescriptors + DescriptorBudget::kWalkLeast;
    if (limit > 0 && static_cast<std::size_t>(limit) >= least)
        QVERIFY(held <= static_cast<std::size_t>(limit));
}

void TestDescriptorBudget::leasesNeverExceedThePool()
{
    // Three descriptors above the walk's least become a read-ahead pool of three leases, which the
    // end of the test drains to confirm.
    DescriptorBudget budget(3 + DescriptorBudget::kIndexDescriptors + DescriptorBudget::kWalkLeast + 3, 3);
    QCOMPARE(budget.readAheadFiles(), std::size_t{3});
    // Taken on one thread and given back on another, as a worker closes the
    // file the searching thread opened.
    std::atomic<int> holding{0};
    std::atomic<int> most{0};
    std::atomic<int> refused{0};
    std::atomic<int> stillHeld{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 300; ++i) {
                DescriptorLease lease = budget.take();
                if (!lease) {
                    ++refused;
                    continue;
                }
                const int now = ++holding;
                // Raises `most` to `now` without a lock. A failed compare_exchange_weak reloads
                // `seen`, and the loop ends once `seen` is at least `now`.
                for (int seen = most.load(); seen < now && !most.compare_exchange_weak(seen, now);) {
                }
                // A lease that has been moved from must test empty. Otherwise one descriptor would
                // count twice, and `stillHeld` records it.
                DescriptorLease moved = std::move(lease);
                if (lease)
                    ++stillHeld;
                // `holding` drops before the lease goes back. A new take can only succeed after
                // that release, so `most` stays within the pool if the budget keeps its count.
                --holding;
                // The join makes sure the lease is back before the next take on this thread.
                std::thread([given = std::move(moved)]() mutable { given.reset(); }).join();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    QVERIFY(most.load() <= 3);
    QCOMPARE(stillHeld.load(), 0);
    QCOMPARE(budget.taken(), std::size_t{0});
    std::vector<DescriptorLease> all;
    // Takes until a lease comes back empty. The pool must yield exactly three, and returning one
    // must make the next take succeed.
    while (DescriptorLease lease = budget.take())
        all.push_back(std::move(lease));
    QCOMPARE(all.size(), std::size_t{3});
    all.pop_back();
    QVERIFY(budget.take());
}

void TestDescriptorBudget::inUseCountsOpenDescriptors()
{
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const DescriptorUse before = CurrentDescriptorUse();
    // An unlimited soft limit is reported as 0, the same "no limit known" case as the first row of
    // shares().
    QCOMPARE(before.limit, limit.rlim_cur == RLIM_INFINITY ? std::size_t{0} : static_cast<std::size_t>(limit.rlim_cur));
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    const DescriptorUse after = CurrentDescriptorUse();
    // Closed only after the second count, so the difference is exactly this one descriptor.
    close(fd);
    QCOMPARE(after.inUse, before.inUse + 1);
}

void TestDescriptorBudget::softLimitIsRaisedToTheHardOne()
{
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &saved), 0);
    // A finite hard limit of 64 or less leaves no room above the lowered soft limit, so a rise
    // could not be seen.
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max <= 64)
        QSKIP("the hard limit leaves nothing to raise");
    rlimit lowered = saved;
    lowered.rlim_cur = 64;
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const bool raised = RaiseDescriptorLimit();
    rlimit now{};
    getrlimit(RLIMIT_NOFILE, &now);
    // The saved limits are put back before any check. A failing check returns at once and would
    // otherwise leave the process at 64.
    setrlimit(RLIMIT_NOFILE, &saved);
    QVERIFY(raised);
    const rlim_t most = static_cast<rlim_t>(kMostDescriptors);
    // The soft limit goes up to the hard one but no higher than kMostDescriptors. When the hard
    // limit is unlimited, it goes to kMostDescriptors itself.
    QCOMPARE(now.rlim_cur, saved.rlim_max == RLIM_INFINITY ? most : std::min(saved.rlim_max, most));
    QCOMPARE(now.rlim_max, saved.rlim_max);
}

QTEST_GUILESS_MAIN(TestDescriptorBudget)
#include "TestDescriptorBudget.moc"
