#include "gis/photo_scheduler.h"

#include "gis/layer_pixel.h"
#include "gis/map_painter.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <unordered_set>

namespace gisphoto {
namespace {

std::atomic<qint64> queuedCount{0};
std::atomic<qint64> droppedCount{0};
std::atomic<qint64> failedCount{0};

// One decode waiting for a decoder thread.
struct Task {
    double distance = 0; // from the view's centre to the photo's, in map units
    quint64 order = 0;   // among equal distances, the first asked is taken first
    std::shared_ptr<std::atomic<bool>> cancel;
    std::function<void()> work;
};

// A lane's tasks are kept with the nearest last, where the next one is taken.
bool takenAfter(const Task& a, const Task& b) {
    return a.distance != b.distance ? a.distance > b.distance : a.order > b.order;
}

// The decodes of all schedulers, one lane each. The runners on the decoder
// threads take one task from each lane with work in turn; at most one runner
// per decoder thread, each taking tasks until the queue is empty, so that a
// task left waiting is one that can still be taken out when its view is left.
class DecodeQueue {
public:
    quint64 newLane() { return m_nextLane.fetch_add(1); }

    void push(quint64 lane, std::vector<Task> tasks) {
        if (tasks.empty())
            return;
        const auto count = static_cast<qint64>(tasks.size());
        int start = 0;
        {
            std::lock_guard lock(m_mutex);
            auto [entry, added] = m_lanes.try_emplace(lane);
            std::vector<Task>& waiting = entry->second;
            for (Task& task : tasks) {
                task.order = m_nextOrder++;
                waiting.push_back(std::move(task));
            }
            std::sort(waiting.begin(), waiting.end(), takenAfter);
            if (added)
                m_turn.push_back(lane);
            m_waiting += count;
            const qint64 threads = std::max(1, decoders().maxThreadCount());
            start = static_cast<int>(
                std::clamp<qint64>(std::min<qint64>(threads - m_runners, m_waiting), 0, threads));
            m_runners += start;
        }
        queuedCount += count;
        for (int i = 0; i < start; ++i)
            startDecode([this] { run(); });
    }

    // Takes out the lane's task with that cancel flag, if it is still waiting.
    void drop(quint64 lane, const std::atomic<bool>* cancel) {
        std::lock_guard lock(m_mutex);
        const auto entry = m_lanes.find(lane);
        if (entry == m_lanes.end())
            return;
        const auto removed = static_cast<qint64>(std::erase_if(
            entry->second, [cancel](const Task& task) { return task.cancel.get() == cancel; }));
        m_waiting -= removed;
        droppedCount += removed;
        if (entry->second.empty())
            forget(entry);
    }

    // Takes out every task of the lane still waiting.
    void dropLane(quint64 lane) {
        std::lock_guard lock(m_mutex);
        const auto entry = m_lanes.find(lane);
        if (entry == m_lanes.end())
            return;
        const auto removed = static_cast<qint64>(entry->second.size());
        m_waiting -= removed;
        droppedCount += removed;
        forget(entry);
    }

private:
    using Lanes = std::map<quint64, std::vector<Task>>;

    // With m_mutex held.
    void forget(Lanes::iterator entry) {
        std::erase(m_turn, entry->first);
        m_lanes.erase(entry);
    }

    void run() {
        for (;;) {
            Task task;
            {
                std::lock_guard lock(m_mutex);
                if (m_turn.empty()) {
                    --m_runners;
                    return;
                }
                const quint64 lane = m_turn.front();
                m_turn.pop_front();
                const auto entry = m_lanes.find(lane);
                task = std::move(entry->second.back());
                entry->second.pop_back();
                --m_waiting;
                if (entry->second.empty())
                    m_lanes.erase(entry);
                else
                    m_turn.push_back(lane);
            }
            // A task catches its decoder's failures itself; whatever else
            // escapes must not end the runner, which the other lanes wait for.
            try {
                task.work();
            } catch (...) {
                ++failedCount;
            }
        }
    }

    std::atomic<quint64> m_nextLane{1};
    std::mutex m_mutex;
    Lanes m_lanes;              // lanes with tasks waiting
    std::deque<quint64> m_turn; // the same lanes, the next to be served first
    qint64 m_waiting = 0;
    int m_runners = 0;
    quint64 m_nextOrder = 0;
};

// Lives until the process ends, as the decoder pool does: its runners may
// still be on their threads while static objects are destroyed.
DecodeQueue& queue() {
    static DecodeQueue* decodeQueue = new DecodeQueue;
    return *decodeQueue;
}

} // namespace

QueueStats queueStats() {
    return {queuedCount.load(), droppedCount.load(), failedCount.load()};
}

struct Scheduler::Inbox {
    std::mutex mutex;
    Scheduler* owner = nullptr;

    void deliver(const TGIS_Layer* layer, const std::shared_ptr<std::atomic<bool>>& cancel,
                 const TGIS_PixelPart& part) {
        std::lock_guard lock(mutex);
        if (!owner)
            return;
        QMetaObject::invokeMethod(
            owner,
            [scheduler = owner, layer, cancel, part] { scheduler->arrived(layer, cancel, part); },
            Qt::QueuedConnection);
    }
};

Scheduler::Scheduler(QObject* parent)
    : QObject(parent), m_lane(queue().newLane()), m_inbox(std::make_shared<Inbox>()) {
    m_inbox->owner = this;
}

Scheduler::~Scheduler() {
    {
        std::lock_guard lock(m_inbox->mutex);
        m_inbox->owner = nullptr;
    }
    cancel();
}

void Scheduler::request(const std::vector<TGIS_Layer*>& layers, const TGIS_Extent& visible,
                        const QSize& size, double scale, ReadyPhotos& ready) {
    QElapsedTimer clock;
    clock.start();
    const TGIS_Point centre = visible.Center();
    std::unordered_set<const TGIS_Layer*> drawn;
    std::vector<Task> tasks;
    for (TGIS_Layer* layer : layers) {
        auto* pixel = dynamic_cast<TGIS_LayerPixel*>(layer);
        if (!pixel)
            continue;
        std::shared_ptr<Source> source = pixel->Source();
        if (!source || !layerDrawnAt(*pixel, visible, scale)) {
            // Out of view: the file is reopened when the layer shows again.
            pixel->ReleaseFile();
            continue;
        }
        drawn.insert(pixel);
        PixelStyle style = PixelStyle::of(pixel->Params().Pixel);
        auto held = ready.find(pixel);
        const bool readyFits =
            held != ready.end() && held->second.source == source && held->second.style == style;
        if (readyFits && !held->second.preview)
            continue;
        if (auto pending = m_pending.find(pixel); pending != m_pending.end()) {
            // Being decoded; a stand-in may show meanwhile.
            if (pending->second.source == source && pending->second.style == style)
                continue;
            drop(pending->second);
            m_pending.erase(pending);
        }
        if (!readyFits)
            ready.erase(pixel);
        if (clock.elapsed() < KeptPhotoBudgetMs) {
            TGIS_PixelPart part;
            if (source->renderKept(visible, size, style, part)) {
                ready[pixel] = {source, style, part, false};
                continue;
            }
            // A coarser copy stands in until the photo is decoded for this scale.
            if (!readyFits) {
                part = source->renderPreview(visible, size, style);
                if (!part.Image.isNull())
                    ready[pixel] = {source, style, part, true};
            }
        }
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        m_pending[pixel] = {source, style, cancel};
        const TGIS_Point photoCentre = source->extent().Center();
        Task task;
        task.distance = std::hypot(photoCentre.X - centre.X, photoCentre.Y - centre.Y);
        task.cancel = cancel;
        task.work = [inbox = m_inbox, layer = static_cast<const TGIS_Layer*>(pixel), source, style,
                     cancel, visible, size] {
            TGIS_PixelPart decoded;
            try {
                decoded = source->render(visible, size, style, cancel.get());
            } catch (...) {
                // Handed in as a photo that cannot be shown: the view completes without it.
                ++failedCount;
                decoded = {};
            }
            if (*cancel)
                return;
            inbox->deliver(layer, cancel, decoded);
        };
        tasks.push_back(std::move(task));
    }
    // Layers no longer drawn (removed, hidden, out of scale) give up their photos.
    std::erase_if(ready, [&](const auto& entry) { return !drawn.count(entry.first); });
    for (auto pending = m_pending.begin(); pending != m_pending.end();) {
        if (drawn.count(pending->first)) {
            ++pending;
            continue;
        }
        drop(pending->second);
        pending = m_pending.erase(pending);
    }
    queue().push(m_lane, std::move(tasks));
}

void Scheduler::cancel() {
    for (auto& [layer, pending] : m_pending)
        *pending.cancel = true;
    m_pending.clear();
    queue().dropLane(m_lane);
}

void Scheduler::cancel(const TGIS_Layer* layer) {
    if (const auto pending = m_pending.find(layer); pending != m_pending.end()) {
        drop(pending->second);
        m_pending.erase(pending);
    }
}

void Scheduler::drop(Pending& pending) {
    *pending.cancel = true;
    queue().drop(m_lane, pending.cancel.get());
}

void Scheduler::arrived(const TGIS_Layer* layer, const std::shared_ptr<std::atomic<bool>>& cancel,
                        const TGIS_PixelPart& part) {
    const auto pending = m_pending.find(layer);
    if (pending == m_pending.end() || pending->second.cancel != cancel)
        return;
    const ReadyPhoto photo{pending->second.source, pending->second.style, part, false};
    m_pending.erase(pending);
    emit photoReady(layer, photo);
}

} // namespace gisphoto
