#pragma once

// The shapefiles some layer shows, so that another layer on the same unchanged files shows
// the same store; not part of the public API.

#include "gis/layer_vector.h"

#include <QByteArray>
#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace shp {

// What reading a shapefile's geometry gave, kept for other layers that open the same files
// while they are unchanged: a second window on a file shows the first one's store.
struct FileRead {
    std::shared_ptr<const TGIS_GeometryStore::Core> core;
    QString warning;    // the open warning the reading gave
    int tableUtf8 = -1; // the table's text reads as UTF-8 (1) or not (0); -1 not checked
};

// Identity of the file set as it is on disk now: device, inode, size, modification time and
// change time (nanoseconds) of the .shp, .shx and .dbf; empty when the .shp cannot be looked
// at. A file rewritten or replaced gets another key, also when its modification time was put
// back (the change time cannot be).
QByteArray fileSetKey(const QString& shpPath);

// The reads of files some layer still shows. The stores are held by the layers only: an
// entry lapses with the last layer using it. Safe to use from several threads.
class FileReads {
public:
    static FileReads& instance();
    // The read kept under key, when some layer still shows it.
    std::optional<FileRead> find(const QByteArray& key);
    void keep(const QByteArray& key, const FileRead& read);

private:
    struct Entry {
        std::weak_ptr<const TGIS_GeometryStore::Core> core;
        QString warning;
        int tableUtf8 = -1;
    };
    std::mutex m_mutex;
    std::map<QByteArray, Entry> m_entries;
};

} // namespace shp
