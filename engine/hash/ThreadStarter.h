// SPDX-License-Identifier: MIT
#pragma once

// How the engine starts its worker threads. A system out of threads (a
// process or user limit, memory) makes std::thread throw std::system_error;
// whoever starts workers goes on with those it got. Tests pass a starter
// that fails at a chosen thread.

#include <functional>
#include <thread>

namespace mff {

using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

inline std::thread startThread(std::function<void()> body)
{
    return std::thread(std::move(body));
}

} // namespace mff
