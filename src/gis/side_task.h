#pragma once

// Work handed to a thread of its own when one can be started; not part of the public API.

#include <future>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

namespace gistask {

// Starts f on a thread of its own. When no thread can be started (the process or its user is
// at a limit), f runs instead on the thread that asks for its result, at get() or wait(); a
// result never asked for is then never worked out, so f must be work that may be left out or
// work whose result is asked for. f is moved once and never copied: what it holds is there
// for whichever thread runs it (std::async's own fallback may run a moved-from f).
template <typename F> std::future<std::invoke_result_t<F&>> startAside(F f) {
    const auto task = std::make_shared<F>(std::move(f));
    auto run = [task] { return (*task)(); };
    try {
        return std::async(std::launch::async, run);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, run);
    }
}

} // namespace gistask
