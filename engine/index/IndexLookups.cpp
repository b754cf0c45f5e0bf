// SPDX-License-Identifier: MIT
#include "engine/index/IndexLookups.h"

#include <stdexcept>
#include <system_error>
#include <utility>

namespace mff {

IndexLookups::IndexLookups(SignatureIndex& index, bool ahead, const ThreadStarter& start) : m_index(index)
{
    if (!ahead)
        return;
    try {
        m_thread = start([this] { work(); });
    } catch (const std::system_error&) {
        // The look-ups are done in turn.
    }
}

IndexLookups::~IndexLookups()
{
    if (!m_thread.joinable())
        return;
    if (m_step.load(std::memory_order_relaxed) == Handed)
        waitProbed();
    m_step.store(Closing, std::memory_order_release);
    m_step.notify_one();
    m_thread.join();
}

void IndexLookups::work()
{
    for (;;) {
        int step = m_step.load(std::memory_order_acquire);
        while (step != Handed && step != Closing) {
            m_step.wait(step, std::memory_order_acquire);
            step = m_step.load(std::memory_order_acquire);
        }
        if (step == Closing)
            return;
        try {
            m_probed = m_index.probe(m_signature, m_current);
        } catch (...) {
            m_failure = std::current_exception();
        }
        m_step.store(Probed, std::memory_order_release);
        m_step.notify_one();
    }
}

void IndexLookups::waitProbed()
{
    for (int step = m_step.load(std::memory_order_acquire); step != Probed;
         step = m_step.load(std::memory_order_acquire))
        m_step.wait(step, std::memory_order_acquire);
}

void IndexLookups::begin(const std::string& signature, const RecordedFile& current, std::int64_t size)
{
    if (m_underWay)
        throw std::logic_error("An index look-up began before the one under way ended");
    m_signature = signature;
    m_current = current;
    m_size = size;
    m_failure = nullptr;
    m_underWay = true;
    if (!m_index.beginLookup(signature, m_probed))
        return;
    if (!m_thread.joinable()) {
        m_probed = m_index.probe(signature, current);
        return;
    }
    m_step.store(Handed, std::memory_order_release);
    m_step.notify_one();
}

void IndexLookups::takeBack()
{
    m_underWay = false;
    if (m_step.load(std::memory_order_relaxed) == Idle)
        return;
    waitProbed();
    m_step.store(Idle, std::memory_order_relaxed);
}

bool IndexLookups::end()
{
    if (!m_underWay)
        return false;
    takeBack();
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
    return m_index.endLookup(m_signature, m_current, m_size, m_probed);
}

void IndexLookups::drop()
{
    if (!m_underWay)
        return;
    takeBack();
    m_failure = nullptr;
    m_index.dropLookup(m_probed);
}

} // namespace mff
