// SPDX-License-Identifier: MIT
#pragma once

// What the window is busy with, one thing at a time. While a search, an
// export, the confirmation of a deletion, a rebuild of the list or a
// deletion is under way, what would start another one or change what it
// works on is refused or waits; the window gives the refused controls their
// disabled look.

#include <functional>

namespace mff {

class BusyState
{
public:
    enum class Task
    {
        None,
        Search,
        Export,
        Confirmation,
        Rebuild,
        Deletion,
    };

    Task task() const { return m_task; }
    bool busy() const { return m_task != Task::None; }

    // False, and nothing changes, while busy with anything.
    bool enter(Task task)
    {
        if (busy() || task == Task::None)
            return false;
        set(task);
        return true;
    }
    // The task under way goes on as another (a confirmation becomes the
    // deletion it confirmed).
    void switchTo(Task task)
    {
        if (busy() && task != Task::None)
            set(task);
    }
    void leave() { set(Task::None); }

    // Runs whenever the task changes.
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

    // A task for the length of a scope, entered only when nothing else was
    // under way: test the scope before going on.
    class Scope
    {
    public:
        Scope(BusyState& state, Task task) : m_state(state), m_entered(state.enter(task)) {}
        ~Scope()
        {
            if (m_entered)
                m_state.leave();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        explicit operator bool() const { return m_entered; }

    private:
        BusyState& m_state;
        bool m_entered;
    };

private:
    void set(Task task)
    {
        if (task == m_task)
            return;
        m_task = task;
        if (m_onChange)
            m_onChange();
    }

    Task m_task = Task::None;
    std::function<void()> m_onChange;
};

} // namespace mff
