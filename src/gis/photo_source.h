#pragma once

#include "gis/photo_memory.h"
#include "gis/types.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThreadPool;
struct TGIS_ParamsPixel;
typedef void* GDALDatasetH; // as gdal.h declares it
typedef int CPLErrorNum;

// A raster's share of a map picture: the pixels that fall on the raster and
// where their top-left corner goes. A null image draws nothing.
struct TGIS_PixelPart {
    QImage Image; // ARGB32_Premultiplied
    QPoint Offset;
};

namespace gisphoto {

// File descriptors of photos open at once in the whole program, whatever the
// number of layers: the least recently used idle photo is closed beyond this.
constexpr int MaxOpenFiles = 64;
// Memory for the downsampled copies of decoded photos, for the whole program.
constexpr qint64 CopyBudgetBytes = 256LL << 20;
// A copy larger than this (pixels) is not made: at such detail the view shows
// a small part of the photo, which is read as a window instead.
constexpr qint64 MaxCopyPixels = 4LL << 20;
// GDAL's block cache for raster reads, set once for the program.
constexpr qint64 RasterCacheBytes = 128LL << 20;
// File descriptors a photo may hold while it is being opened: the photo, a
// world file read beside it, JPEG's three reduced decodings and its Exif
// thumbnail. The pool makes this much room before a layer opens its photo.
constexpr int OpeningDescriptors = 5;

// The colour adjustments of a raster layer taken apart from the layer, so
// that a worker thread can apply them while the layer changes.
struct PixelStyle {
    int Red = 0, Green = 0, Blue = 0;
    QStringList Zones;

    static PixelStyle of(const TGIS_ParamsPixel& pixel);
    bool operator==(const PixelStyle&) const = default;
};

// Silences GDAL on this thread while it lives and keeps its first failure.
class QuietGdal {
public:
    QuietGdal();
    ~QuietGdal();
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
    QString first() const { return m_first; }
    // True once GDAL reported a failure (not a warning) on this thread.
    bool failed() const { return m_failed; }

private:
    static void handler(int err, CPLErrorNum num, const char* msg);
    QString m_first;
    bool m_failed = false;
};

// Sets GDAL's block cache to RasterCacheBytes (once; later calls do nothing).
void useRasterCacheBudget();

// Figures for benchmarks and tests, counted since the program started.
struct Stats {
    qint64 Decodes = 0;     // photos decoded from their file (windows and copies)
    qint64 CopyHits = 0;    // parts drawn from a kept copy without reading the file
    qint64 Cancelled = 0;   // decodes stopped because their view was left
    int OpenFiles = 0;      // file descriptors held by open photos now
    qint64 CopyBytes = 0;   // memory held by copies now
    qint64 BudgetWaits = 0; // decodes that waited for others' share of DecodeBudgetBytes
};
Stats stats();
// Forgets every kept copy, so that a benchmark starts each run from the files.
void dropKeptCopies();

// The pool that decodes photos for the viewers: as many threads as cores.
QThreadPool& decoders();
// Runs work on the decoder pool, at a priority below the user-interface
// thread. An exception escaping `work` is caught and logged: it never ends
// the program (Source::render itself throws none).
void startDecode(std::function<void()> work);

// For tests only: called on the decoding thread after each strip of blocks a
// photo decode has read, with the number of strips read so far in that
// decode; a test holds the decoder here. An empty function removes it.
void setStripHook(std::function<void(int strips)> hook);

class FileAdmission;

// One raster file: its placement and an on-demand file handle. Thread-safe:
// reads of one file are serialised, reads of different files run in parallel.
// The handle is closed when the file leaves the view or when too many files
// are open, and reopened at the next read.
class Source {
public:
    // Takes an opened dataset; width, height and the geotransform are the dataset's.
    Source(const QString& path, GDALDatasetH dataset, const double geoTransform[6]);
    // The same, for a dataset opened under the pool's admission: the photo
    // takes over the room made for it.
    Source(const QString& path, GDALDatasetH dataset, const double geoTransform[6],
           FileAdmission& admission);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }
    // File descriptors the photo holds while open (JPEG's reduced decodings count).
    int descriptors() const { return m_descriptors; }
    const double* geoTransform() const { return m_gt; }
    TGIS_Extent extent() const;

    // The raster's part of a picture of map area `area` at `pixels` size, with
    // the style applied. Reduced-resolution decoding and the kept copies are
    // used where they serve the resolution. A set `cancel` stops the read at
    // the next block and gives a null part. A photo that cannot be shown (its
    // header claims more than its file holds or a decode allows, its data
    // cannot be decoded, memory ran out) gives a null part and keeps the
    // reason in failure(); nothing is thrown.
    TGIS_PixelPart render(const TGIS_Extent& area, const QSize& pixels, const PixelStyle& style,
                          const std::atomic<bool>* cancel = nullptr);
    // render() when it needs no file read: the part is made from a kept copy
    // (or nothing is covered). False when the file would have to be read.
    bool renderKept(const TGIS_Extent& area, const QSize& pixels, const PixelStyle& style,
                    TGIS_PixelPart& part);
    // A stand-in while the part is decoded: the part drawn from the most
    // detailed kept copy, however coarse for this view; null when none is kept.
    TGIS_PixelPart renderPreview(const TGIS_Extent& area, const QSize& pixels,
                                 const PixelStyle& style);
    // Closes the file handle unless a read is running; the next read reopens it.
    void releaseFile();
    // Why the photo cannot be shown, in Japanese for the user; empty while it
    // can. Once set, the photo is not read again.
    QString failure() const;

    // Pool use only: closes the handle when no read is running; false when busy.
    bool tryClose();

private:
    // These three with m_mutex held.
    GDALDatasetH acquire();
    void init(GDALDatasetH dataset);
    // False, with the failure kept, when the header claims more than the file
    // holds or its decoding more than the decode budget; checked at the
    // first read, and again when the file has changed since.
    bool checkHeader();
    void fail(const QString& why);
    bool failed() const;
    // Room in the pool for what a read opens beside the photo, held through the read.
    FileAdmission readingAdmission();
    // The open file for a read that is not cancelled, counted as a decode; null otherwise.
    GDALDatasetH startRead(const std::atomic<bool>* cancel);
    void closeFile();
    QImage copyFor(int factor, const std::atomic<bool>* cancel, bool mayRead);
    // Read: whatever it takes; Kept: only from a copy fit for the view;
    // Preview: from any copy.
    enum class Mode { Read, Kept, Preview };
    // The drawing's part; an exception becomes a null part and the photo's failure.
    TGIS_PixelPart guarded(const std::function<TGIS_PixelPart()>& drawing);
    TGIS_PixelPart draw(const TGIS_Extent& area, const QSize& pixels, const PixelStyle& style,
                        const std::atomic<bool>* cancel, Mode mode, bool& needsRead);

    const QByteArray m_path;
    int m_width = 0, m_height = 0;
    double m_gt[6] = {0, 1, 0, 0, 0, -1};
    std::mutex m_mutex;
    bool m_palette = false;
    int m_descriptors = 1;
    // What a decoder of the file holds beside the decode's own buffers: the
    // file's decoded blocks, or a JPEG's coefficients (set by checkHeader).
    qint64 m_decoderBytes = 0;
    bool m_holdsWholeImage = false;   // the file is closed after each read
    GDALDatasetH m_dataset = nullptr; // guarded by m_mutex
    bool m_checked = false;           // header checked against the file; guarded by m_mutex
    QByteArray m_checkedIdentity;     // the file as it was then; guarded by m_mutex
    mutable std::mutex m_failureMutex;
    QString m_failure; // guarded by m_failureMutex
};

} // namespace gisphoto
