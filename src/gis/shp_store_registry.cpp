/*
 * Builds a key that identifies a .shp/.shx/.dbf set as it is on disk, and keeps a process-wide map
 * from such keys to reads, so that a layer opening unchanged files can share the store another
 * layer still holds. Entries hold their cores only through weak_ptr. find drops an entry whose
 * core is gone; keep sweeps every expired entry before storing. Both run under one mutex.
 */
#include "gis/shp_store_registry.h"

#include "gis/shp_gdal_support.h"

#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace shp {

QByteArray fileSetKey(const QString& shpPath) {
    // The canonical path starts the key; it is empty when the .shp does not exist, and then no key
    // is made.
    QByteArray key = QFileInfo(shpPath).canonicalFilePath().toUtf8();
    if (key.isEmpty())
        return {};
    for (const QString& file : {shpPath, sideFile(shpPath, QStringLiteral(".shx")),
                                sideFile(shpPath, QStringLiteral(".dbf"))}) {
        struct stat st {};
        // A missing .shx or .dbf still yields a key, marked "|-", so that the file appearing later
        // changes the key. Only an unreadable .shp gives no key.
        if (file.isEmpty() || ::stat(QFile::encodeName(file).constData(), &st) != 0) {
            if (file == shpPath)
                return {};
            key += "|-";
            continue;
        }
        auto time = [](const timespec& t) {
            return QByteArray::number(qlonglong(t.tv_sec)) + '.' +
                   QByteArray::number(qlonglong(t.tv_nsec));
        };
        // Each file adds device, inode, size, modification time and change time, separated by ':'.
        // Times are written as seconds '.' nanoseconds.
        key += '|' + QByteArray::number(qulonglong(st.st_dev)) + ':' +
               QByteArray::number(qulonglong(st.st_ino)) + ':' +
               QByteArray::number(qlonglong(st.st_size)) + ':' + time(st.st_mtim) + ':' +
               time(st.st_ctim);
    }
    return key;
}

FileReads& FileReads::instance() {
    static FileReads reads;
    return reads;
}

std::optional<FileRead> FileReads::find(const QByteArray& key) {
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    auto core = it->second.core.lock();
    if (!core) {
        m_entries.erase(it);
        return std::nullopt;
    }
    // A shared_ptr is returned, so the store stays alive for the caller even if the last layer
    // closes meanwhile.
    return FileRead{std::move(core), it->second.warning, it->second.tableUtf8};
}

void FileReads::keep(const QByteArray& key, const FileRead& read) {
    std::lock_guard lock(m_mutex);
    // Sweeping on every keep stops lapsed entries from piling up. A key that is already present is
    // overwritten.
    std::erase_if(m_entries, [](const auto& e) { return e.second.core.expired(); });
    m_entries[key] = Entry{read.core, read.warning, read.tableUtf8};
}

} // namespace shp
