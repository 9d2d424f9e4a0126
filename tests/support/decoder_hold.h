#pragma once

// Holds the photo decoder threads, so that a test decides when photos come.

#include "gis/photo_source.h"

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

namespace testsupport {

// Holds every decoder thread on a blocking task until released (at the
// latest when it goes out of scope), so that a test knows that no decode
// starts meanwhile.
class DecoderHold {
public:
    DecoderHold() : m_threads(gisphoto::decoders().maxThreadCount()) {
        for (int i = 0; i < m_threads; ++i)
            gisphoto::decoders().start([gate = m_gate] { gate->acquire(); });
    }
    ~DecoderHold() { releaseAll(); }
    DecoderHold(const DecoderHold&) = delete;
    DecoderHold& operator=(const DecoderHold&) = delete;

    // Lets one held thread go on.
    void releaseOne() {
        if (m_released < m_threads) {
            ++m_released;
            m_gate->release();
        }
    }
    void releaseAll() {
        m_gate->release(m_threads - m_released);
        m_released = m_threads;
    }

private:
    const int m_threads;
    int m_released = 0;
    std::shared_ptr<QSemaphore> m_gate = std::make_shared<QSemaphore>();
};

} // namespace testsupport
