// SPDX-License-Identifier: MIT
#pragma once

#include "engine/hash/ThreadStarter.h"

#include <memory>
#include <system_error>

namespace mff::test {

// Starts the first `working` threads it is asked for and refuses every later
// one, as std::thread does when the process or the user is out of threads.
inline ThreadStarter threadsFailingAfter(unsigned working)
{
    auto asked = std::make_shared<unsigned>(0);
    return [asked, working](std::function<void()> body) {
        if ((*asked)++ >= working)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread left");
        return std::thread(std::move(body));
    };
}

} // namespace mff::test
