// SPDX-License-Identifier: MIT
#include "engine/index/IndexLookups.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace mff {

// Carries one look-up from begin to end or drop: its inputs and what the probe found, owned
// meanwhile by m_done or by the pool.
struct IndexLookups::Job
{
    std::string signature;
    RecordedFile current;
    std::int64_t size = 0;
    IndexProbe probed;

    // An index file is made or read in one go.
    void cancel() {}
};

struct IndexLookups::Prober
{
    SignatureIndex& index;
};

IndexLookups::IndexLookups(SignatureIndex& index, bool ahead, const ThreadStarter& start) : m_index(index)
{
    if (!ahead)
        return;
    std::vector<std::unique_ptr<Prober>> probers;
    probers.push_back(std::make_unique<Prober>(Prober{index}));
    // One job at a time: the next begins only once this one has ended.
    m_pool = std::make_unique<OrderedWorkPool<Job, Prober>>(
        std::move(probers), 1,
        [](Prober& prober, Job& job) { job.probed = prober.index.probe(job.signature, job.current); }, start);
    // Should the starter give no thread, the pool goes, so threaded() is false and begin probes on
    // the calling thread.
    if (m_pool->workers() == 0)
        m_pool.reset();
}

IndexLookups::~IndexLookups() = default;

void IndexLookups::begin(const std::string& signature, const RecordedFile& current, std::int64_t size)
{
    if (m_underWay)
        throw std::logic_error("An index look-up began before the one under way ended");
    auto job = std::make_unique<Job>();
    job->signature = signature;
    job->current = current;
    job->size = size;
    m_underWay = true;
    // When beginLookup returns false, the job is kept without a probe and its outcome is left to
    // end or drop.
    if (m_index.beginLookup(signature, job->probed)) {
        if (m_pool) {
            m_pool->submit(std::move(job));
            return;
        }
        job->probed = m_index.probe(signature, current);
    }
    m_done = std::move(job);
}

std::unique_ptr<IndexLookups::Job> IndexLookups::take()
{
    // Cleared first, so the next begin is allowed even if endLookup then throws.
    m_underWay = false;
    // With no pool and nothing done, the result is null: end then returns false and drop does
    // nothing.
    if (m_done || !m_pool)
        return std::move(m_done);
    return m_pool->takeOldest();
}

bool IndexLookups::end()
{
    const std::unique_ptr<Job> job = take();
    return job && m_index.endLookup(job->signature, job->current, job->size, job->probed);
}

void IndexLookups::drop()
{
    if (const std::unique_ptr<Job> job = take())
        m_index.dropLookup(job->probed);
}

} // namespace mff
