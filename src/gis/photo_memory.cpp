#include "gis/photo_memory.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace gisphoto {

namespace {

struct Budget {
    std::mutex mutex;
    std::condition_variable freed;
    qint64 held = 0, most = 0, waits = 0; // guarded by mutex
};

// Lives until the process ends, as the decoder threads may.
Budget& budget() {
    static Budget* held = new Budget;
    return *held;
}

} // namespace

QString tooLargeForBudget() {
    return QStringLiteral("画像が大きすぎるため、読み込みに使えるメモリ（%1 MB）に収まりません")
        .arg(DecodeBudgetBytes >> 20);
}

DecodeReservation::DecodeReservation(qint64 bytes, const std::atomic<bool>* cancel) {
    bytes = std::max<qint64>(bytes, 0);
    if (bytes > DecodeBudgetBytes)
        throw DecodeTooLarge();
    Budget& b = budget();
    std::unique_lock lock(b.mutex);
    if (b.held + bytes > DecodeBudgetBytes)
        ++b.waits;
    // A cancel sets no signal of its own: the flag is looked at now and then.
    while (b.held + bytes > DecodeBudgetBytes) {
        if (cancel && cancel->load())
            return;
        b.freed.wait_for(lock, std::chrono::milliseconds(20));
    }
    b.held += bytes;
    b.most = std::max(b.most, b.held);
    m_bytes = bytes;
}

DecodeReservation::~DecodeReservation() {
    if (m_bytes < 0)
        return;
    Budget& b = budget();
    {
        std::lock_guard lock(b.mutex);
        b.held -= m_bytes;
    }
    b.freed.notify_all();
}

DecodeMemoryStats decodeMemoryStats() {
    Budget& b = budget();
    std::lock_guard lock(b.mutex);
    return {b.held, b.most, b.waits};
}

} // namespace gisphoto
