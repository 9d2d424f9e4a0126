#include "gis/photo_source.h"

#include "gis/jpeg_tiles.h"
#include "gis/layer.h"
#include "gis/photo_copy_cache.h"
#include "gis/photo_file_check.h"
#include "gis/photo_file_pool.h"
#include "gis/photo_gdal_read.h"
#include "gis/photo_resample.h"
#include "gis/photo_style.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <optional>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace gisphoto {

namespace {

std::atomic<qint64> decodeCount{0};
std::atomic<qint64> copyHitCount{0};
std::atomic<qint64> cancelCount{0};

// The reason kept for a photo whose data GDAL or the tile decoder refused.
QString unreadable() {
    return QStringLiteral("画像のデータが壊れているため読み込めません");
}

bool cancelled(const std::atomic<bool>* cancel) {
    if (cancel && cancel->load()) {
        ++cancelCount;
        return true;
    }
    return false;
}

// The JPEG codec of TIFF files passes libjpeg's warnings on as warnings
// ("JPEGLib:Corrupt JPEG data: bad Huffman code"): past such data libjpeg
// goes on decoding garbage, so it is a failed read, as it is for a JPEG file.
// Bytes left over after the last block (some writers pad their tiles) and a
// bad ICC profile leave the pixels sound.
bool corruptJpegData(const char* msg) {
    const QByteArrayView text(msg ? msg : "");
    return (text.contains("Corrupt JPEG data") && !text.contains("ICC") &&
            !text.contains("extraneous bytes")) ||
           text.contains("Premature end of JPEG file");
}

} // namespace

QuietGdal::QuietGdal() {
    CPLPushErrorHandlerEx(
        [](CPLErr err, CPLErrorNum num, const char* msg) { handler(err, num, msg); }, this);
}

QuietGdal::~QuietGdal() {
    CPLPopErrorHandler();
}

void QuietGdal::handler(int err, CPLErrorNum, const char* msg) {
    auto* self = static_cast<QuietGdal*>(CPLGetErrorHandlerUserData());
    if (!self || (err < CE_Failure && !corruptJpegData(msg)))
        return;
    self->m_failed = true;
    if (self->m_first.isEmpty())
        self->m_first = QString::fromUtf8(msg ? msg : "");
}

void useRasterCacheBudget() {
    static std::once_flag once;
    std::call_once(once, [] { GDALSetCacheMax64(RasterCacheBytes); });
}

PixelStyle PixelStyle::of(const TGIS_ParamsPixel& pixel) {
    return {pixel.Red, pixel.Green, pixel.Blue, pixel.TransparentZones};
}

Stats stats() {
    return {decodeCount.load(), copyHitCount.load(), cancelCount.load(),
            filePool().count(), copyCache().bytes(), decodeMemoryStats().Waits};
}

void dropKeptCopies() {
    copyCache().clear();
}

QThreadPool& decoders() {
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        // The viewers are gone by then and have stopped their decoding: the
        // reads still running end at their next strip.
        qAddPostRoutine([] { decoders().waitForDone(); });
        return created;
    }();
    return *pool;
}

void startDecode(std::function<void()> work) {
    decoders().start([work = std::move(work)] {
#ifdef Q_OS_LINUX
        // Decoders yield the processor to the user-interface thread, so that
        // a busy machine delays photos rather than the user's input.
        thread_local const bool yielding = setpriority(PRIO_PROCESS, gettid(), 5) == 0;
        (void)yielding;
#endif
        try {
            work();
        } catch (const std::exception& error) {
            qWarning("photo decoding stopped: %s", error.what());
        } catch (...) {
            qWarning("photo decoding stopped by an unknown exception");
        }
    });
}

Source::Source(const QString& path, GDALDatasetH dataset, const double geoTransform[6])
    : m_path(QFile::encodeName(path)), m_width(GDALGetRasterXSize(dataset)),
      m_height(GDALGetRasterYSize(dataset)), m_dataset(dataset) {
    std::copy(geoTransform, geoTransform + 6, m_gt);
    init(dataset);
    filePool().touch(this);
}

Source::Source(const QString& path, GDALDatasetH dataset, const double geoTransform[6],
               FileAdmission& admission)
    : m_path(QFile::encodeName(path)), m_width(GDALGetRasterXSize(dataset)),
      m_height(GDALGetRasterYSize(dataset)), m_dataset(dataset) {
    std::copy(geoTransform, geoTransform + 6, m_gt);
    init(dataset);
    admission.settle(this);
}

void Source::init(GDALDatasetH dataset) {
    m_palette = BandLayout(dataset).palette != nullptr;
    // GDAL's block of every band, and its interleaving, for kinds of file
    // the header check does not know.
    GDALRasterBandH first = GDALGetRasterBand(dataset, 1);
    int blockW = 0, blockH = 0;
    GDALGetBlockSize(first, &blockW, &blockH);
    m_decoderBytes = static_cast<qint64>(
        std::min(2.0 * blockW * blockH * GDALGetRasterCount(dataset) *
                     std::max(1, GDALGetDataTypeSizeBytes(GDALGetRasterDataType(first))),
                 double(DecodeBudgetBytes) + 1));
    // Overviews kept beside the photo (.ovr) are one more file; without them
    // GDAL opens JPEG's reduced decodings as files of their own.
    GDALDriverH driver = GDALGetDatasetDriver(dataset);
    if (QFile::exists(QFile::decodeName(m_path) + QStringLiteral(".ovr")))
        ++m_descriptors;
    else if (driver && qstrcmp(GDALGetDriverShortName(driver), "JPEG") == 0)
        m_descriptors += GDALGetOverviewCount(GDALGetRasterBand(dataset, 1));
}

Source::~Source() {
    filePool().forget(this);
    copyCache().forget(this);
    if (m_dataset)
        GDALClose(m_dataset);
}

TGIS_Extent Source::extent() const {
    return {m_gt[0], m_gt[3] + m_height * m_gt[5], m_gt[0] + m_width * m_gt[1], m_gt[3]};
}

GDALDatasetH Source::acquire() {
    if (!checkHeader())
        return nullptr;
    if (m_dataset) {
        filePool().touch(this);
        return m_dataset;
    }
    // Room for the photo, made before anything is opened.
    FileAdmission admission(m_descriptors, this);
    QuietGdal quiet;
    m_dataset = GDALOpenEx(m_path.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr,
                           nullptr);
    // A file replaced by one of another size no longer fits the placement read at opening.
    if (m_dataset &&
        (GDALGetRasterXSize(m_dataset) != m_width || GDALGetRasterYSize(m_dataset) != m_height)) {
        GDALClose(m_dataset);
        m_dataset = nullptr;
    }
    if (!m_dataset) {
        fail(QStringLiteral("画像ファイルを開けません"));
        return nullptr;
    }
    admission.settle(this);
    return m_dataset;
}

namespace {

// What tells a file from the same file changed or replaced: its size, inode
// and change times. Empty when it cannot be read.
QByteArray fileIdentity(const QByteArray& path) {
    VSIStatBufL stat;
    if (VSIStatL(path.constData(), &stat) != 0)
        return {};
    return QByteArray::number(qint64(stat.st_size)) + ' ' +
           QByteArray::number(quint64(stat.st_ino)) + ' ' +
           QByteArray::number(qint64(stat.st_mtim.tv_sec)) + '.' +
           QByteArray::number(qint64(stat.st_mtim.tv_nsec)) + ' ' +
           QByteArray::number(qint64(stat.st_ctim.tv_sec)) + '.' +
           QByteArray::number(qint64(stat.st_ctim.tv_nsec));
}

} // namespace

bool Source::checkHeader() {
    // A file changed or replaced by another program since it was checked is
    // checked again, and read afresh.
    const QByteArray identity = fileIdentity(m_path);
    if (m_checked && identity == m_checkedIdentity)
        return true;
    if (m_checked) {
        // Nor are the copies kept of what it held shown again.
        closeFile();
        copyCache().forget(this);
    }
    m_checked = true;
    m_checkedIdentity = identity;
    // The check reads through a descriptor of its own, for a moment.
    FileAdmission admission(1, this);
    const PhotoDemand demand = checkPhotoFile(m_path);
    if (!demand.problem.isEmpty()) {
        fail(demand.problem);
        return false;
    }
    m_decoderBytes = std::max<qint64>(
        m_decoderBytes, qint64(std::min<uint64_t>(demand.decoderBytes, DecodeBudgetBytes + 1)));
    m_holdsWholeImage = demand.holdsWholeImage;
    if (m_decoderBytes > DecodeBudgetBytes) {
        fail(tooLargeForBudget());
        return false;
    }
    return true;
}

void Source::fail(const QString& why) {
    std::lock_guard lock(m_failureMutex);
    if (m_failure.isEmpty())
        m_failure = why;
}

QString Source::failure() const {
    std::lock_guard lock(m_failureMutex);
    return m_failure;
}

bool Source::failed() const {
    std::lock_guard lock(m_failureMutex);
    return !m_failure.isEmpty();
}

bool Source::tryClose() {
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    if (m_dataset)
        GDALClose(m_dataset);
    m_dataset = nullptr;
    return true;
}

void Source::releaseFile() {
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (lock.owns_lock())
        closeFile();
}

void Source::closeFile() {
    if (!m_dataset)
        return;
    GDALClose(m_dataset);
    m_dataset = nullptr;
    filePool().forget(this);
}

FileAdmission Source::readingAdmission() {
    // GDAL reads the folder beside the photo, or a world file, while the
    // photo is open: a file more for a moment, at its first read.
    return FileAdmission(1, this);
}

GDALDatasetH Source::startRead(const std::atomic<bool>* cancel) {
    if (cancelled(cancel))
        return nullptr;
    GDALDatasetH ds = acquire();
    if (ds)
        ++decodeCount;
    return ds;
}

QImage Source::copyFor(int factor, const std::atomic<bool>* cancel, bool mayRead) {
    int found = 0;
    QImage copy = copyCache().find(this, factor, found);
    if (!copy.isNull()) {
        ++copyHitCount;
        return copy;
    }
    if (!mayRead)
        return {};
    std::lock_guard lock(m_mutex);
    // Another view may have made it while this one waited for the file.
    copy = copyCache().find(this, factor, found);
    if (!copy.isNull()) {
        ++copyHitCount;
        return copy;
    }
    const FileAdmission reading = readingAdmission();
    GDALDatasetH ds = startRead(cancel);
    if (!ds)
        return {};
    std::optional<JpegTiles> tiles;
    if (JpegTiles::reduces(factor))
        tiles = JpegTiles::of(ds, m_path);
    if (tiles) {
        // The tiles are read through a descriptor of their own: the pool
        // keeps counting the file while GDAL's is closed.
        GDALClose(m_dataset);
        m_dataset = nullptr;
        try {
            copy = tiles->decodeCopy(factor, cancel);
        } catch (...) {
            filePool().forget(this);
            throw;
        }
        filePool().forget(this);
        // A file the tile reader cannot decode is read through GDAL after all.
        if (copy.isNull() && !(cancel && cancel->load()) && (ds = acquire()))
            copy = decodeCopy(ds, factor, m_decoderBytes, cancel);
    } else {
        copy = decodeCopy(ds, factor, m_decoderBytes, cancel);
    }
    // The copy serves the next views at this scale: the file is not needed
    // until the view asks for more detail.
    closeFile();
    if (copy.isNull()) {
        if (!cancelled(cancel))
            fail(unreadable());
        return {};
    }
    copyCache().insert(this, factor, copy);
    return copy;
}

TGIS_PixelPart Source::render(const TGIS_Extent& area, const QSize& pixels, const PixelStyle& style,
                              const std::atomic<bool>* cancel) {
    bool needsRead = false;
    return guarded([&] { return draw(area, pixels, style, cancel, Mode::Read, needsRead); });
}

TGIS_PixelPart Source::renderPreview(const TGIS_Extent& area, const QSize& pixels,
                                     const PixelStyle& style) {
    bool needsRead = false;
    return guarded([&] { return draw(area, pixels, style, nullptr, Mode::Preview, needsRead); });
}

bool Source::renderKept(const TGIS_Extent& area, const QSize& pixels, const PixelStyle& style,
                        TGIS_PixelPart& part) {
    bool needsRead = false;
    part = guarded([&] { return draw(area, pixels, style, nullptr, Mode::Kept, needsRead); });
    return !needsRead;
}

TGIS_PixelPart Source::guarded(const std::function<TGIS_PixelPart()>& drawing) {
    try {
        return drawing();
    } catch (const std::bad_alloc&) {
        fail(QStringLiteral("メモリが足りないため画像を読み込めません"));
    } catch (const DecodeTooLarge&) {
        fail(tooLargeForBudget());
    } catch (...) {
        fail(unreadable());
    }
    return {};
}

TGIS_PixelPart Source::draw(const TGIS_Extent& area, const QSize& pixels, const PixelStyle& style,
                            const std::atomic<bool>* cancel, Mode mode, bool& needsRead) {
    needsRead = false;
    if (area.IsEmpty() || area.Width() <= 0 || area.Height() <= 0 || pixels.isEmpty() || failed())
        return {};
    const TGIS_Extent whole = extent();
    const TGIS_Extent covered{std::max(area.XMin, whole.XMin), std::max(area.YMin, whole.YMin),
                              std::min(area.XMax, whole.XMax), std::min(area.YMax, whole.YMax)};
    if (covered.IsEmpty() || covered.Width() <= 0 || covered.Height() <= 0)
        return {};

    // Output pixels whose centres fall on the picture.
    const double sx = pixels.width() / area.Width(); // output pixels per map unit
    const double sy = pixels.height() / area.Height();
    const int dx0 = std::max(0, static_cast<int>(std::ceil((covered.XMin - area.XMin) * sx - 0.5)));
    const int dx1 = std::min(pixels.width(),
                             static_cast<int>(std::ceil((covered.XMax - area.XMin) * sx - 0.5)));
    const int dy0 = std::max(0, static_cast<int>(std::ceil((area.YMax - covered.YMax) * sy - 0.5)));
    const int dy1 = std::min(pixels.height(),
                             static_cast<int>(std::ceil((area.YMax - covered.YMin) * sy - 0.5)));
    const int bw = dx1 - dx0, bh = dy1 - dy0;
    if (bw <= 0 || bh <= 0)
        return {};
    // Source window matching those output pixels exactly (fractional picture pixels).
    const double mx0 = area.XMin + dx0 / sx, mx1 = area.XMin + dx1 / sx;
    const double my0 = area.YMax - dy0 / sy, my1 = area.YMax - dy1 / sy;
    const double px0 = std::clamp((mx0 - m_gt[0]) / m_gt[1], 0.0, double(m_width));
    const double px1 = std::clamp((mx1 - m_gt[0]) / m_gt[1], 0.0, double(m_width));
    const double py0 = std::clamp((my0 - m_gt[3]) / m_gt[5], 0.0, double(m_height));
    const double py1 = std::clamp((my1 - m_gt[3]) / m_gt[5], 0.0, double(m_height));

    // Source pixels per output pixel; a copy reduced by `factor` still has at
    // least one pixel per output pixel.
    const double reduction = std::min((px1 - px0) / bw, (py1 - py0) / bh);
    int factor = 1;
    while (factor * 2 <= reduction && factor < (1 << 20))
        factor *= 2;
    const qint64 copyPixels =
        ((qint64(m_width) + factor - 1) / factor) * ((qint64(m_height) + factor - 1) / factor);

    QImage rgba;
    if (mode == Mode::Preview) {
        const QImage copy = copyCache().finest(this);
        if (copy.isNull()) {
            needsRead = true;
            return {};
        }
        const double fx = double(copy.width()) / m_width, fy = double(copy.height()) / m_height;
        rgba = resample(copy, px0 * fx, py0 * fy, px1 * fx, py1 * fy, bw, bh);
    } else if (factor >= 2 && copyPixels <= MaxCopyPixels && !m_palette) {
        // Palette indices cannot be averaged into a copy.
        const bool mayRead = mode == Mode::Read;
        const QImage copy = copyFor(factor, cancel, mayRead);
        if (copy.isNull()) {
            needsRead = !mayRead;
            return {};
        }
        const double fx = double(copy.width()) / m_width, fy = double(copy.height()) / m_height;
        rgba = resample(copy, px0 * fx, py0 * fy, px1 * fx, py1 * fy, bw, bh);
    } else {
        if (mode != Mode::Read) {
            needsRead = true;
            return {};
        }
        std::lock_guard lock(m_mutex);
        const FileAdmission reading = readingAdmission();
        GDALDatasetH ds = startRead(cancel);
        if (!ds)
            return {};
        // GDAL picks overviews (and JPEG's reduced decoding) when the buffer is
        // smaller than the window, so a large picture is never read whole.
        rgba = readRgba(ds, px0, py0, px1, py1, bw, bh,
                        (px1 - px0) > bw * 1.5 ? GRIORA_Average : GRIORA_NearestNeighbour,
                        m_decoderBytes, cancel);
        // libjpeg keeps a whole image's coefficients while the file is open.
        if (m_holdsWholeImage)
            closeFile();
        if (rgba.isNull()) {
            if (!cancelled(cancel))
                fail(unreadable());
            return {};
        }
    }
    if (cancelled(cancel))
        return {};
    return {applyStyle(rgba, style), QPoint(dx0, dy0)};
}

} // namespace gisphoto
