#pragma once

#include "gis/photo_source.h"
#include "gis/types.h"

#include <QObject>
#include <QSize>
#include <atomic>
#include <memory>
#include <unordered_map>
#include <vector>

class TGIS_Layer;

namespace gisphoto {

// Photos drawn from kept copies while a request runs, before the rest goes to
// the decoder threads: beyond this the first picture would wait for them.
constexpr qint64 KeptPhotoBudgetMs = 30;

// A raster layer's photo as a viewer holds it for drawing.
struct ReadyPhoto {
    std::shared_ptr<Source> source;
    PixelStyle style;
    TGIS_PixelPart part;  // null: nothing to draw (not covered, or the photo cannot be shown)
    bool preview = false; // from a copy coarser than the view needs
};
using ReadyPhotos = std::unordered_map<const TGIS_Layer*, ReadyPhoto>;

// Figures of the decode queue shared by all viewers, counted since the program started.
struct QueueStats {
    qint64 Queued = 0;  // decodes put in the queue
    qint64 Dropped = 0; // decodes taken out before they started, their view being left
    qint64 Failed = 0;  // decodes that raised an exception: their photo is not shown
};
QueueStats queueStats();

// Decodes the photos of one viewer's view on the decoder threads (decoders()).
// Every scheduler puts its decodes in one queue shared by the whole program:
// a free decoder thread takes the next decode from the schedulers that have
// work in turn, and within a scheduler the photo nearest to its view's centre
// first, so that two windows opened over the same place fill together.
// Used from the thread it lives on (the user-interface thread).
class Scheduler : public QObject {
    Q_OBJECT
public:
    explicit Scheduler(QObject* parent = nullptr);
    // Stops its decodes; photos decoded afterwards are dropped.
    ~Scheduler() override;

    // Asks for the photos of the raster layers among `layers` drawn at the map
    // area `visible` shown at `size` pixels and scale ratio `scale`. `ready`
    // holds the photos the viewer draws: photos made from kept copies within
    // KeptPhotoBudgetMs go in at once, a coarser copy stands in for a photo
    // still to be decoded, and layers no longer drawn leave it (their file is
    // closed). The rest is decoded and comes by photoReady. A layer whose
    // photo is being decoded with the same source and style is not asked again.
    void request(const std::vector<TGIS_Layer*>& layers, const TGIS_Extent& visible,
                 const QSize& size, double scale, ReadyPhotos& ready);
    // The view was left: decodes waiting leave the queue at once, those
    // running stop at their next block, and none is handed in.
    void cancel();
    // The layer leaves the viewer: its decode stops as cancel() stops all.
    void cancel(const TGIS_Layer* layer);
    // True while a photo asked for has not come in.
    bool busy() const { return !m_pending.empty(); }

signals:
    // A photo asked for came in; the layer has no decode pending any more. A
    // null part is a photo that cannot be shown (read error, failed decode).
    void photoReady(const TGIS_Layer* layer, const gisphoto::ReadyPhoto& photo);

private:
    struct Pending {
        std::shared_ptr<Source> source;
        PixelStyle style;
        std::shared_ptr<std::atomic<bool>> cancel;
    };
    // Where decoder threads hand their photos in: this scheduler while it lives.
    struct Inbox;

    void drop(Pending& pending);
    void arrived(const TGIS_Layer* layer, const std::shared_ptr<std::atomic<bool>>& cancel,
                 const TGIS_PixelPart& part);

    const quint64 m_lane;
    std::shared_ptr<Inbox> m_inbox;
    std::unordered_map<const TGIS_Layer*, Pending> m_pending;
};

} // namespace gisphoto
