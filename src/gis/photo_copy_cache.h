#pragma once

#include <QImage>
#include <map>
#include <mutex>
#include <utility>

namespace gisphoto {

class Source;

// Downsampled copies of whole photos (RGBA8888), by file and reduction
// factor, the least recently used dropped beyond CopyBudgetBytes.
class CopyCache {
public:
    // The coarsest copy at most `factor` times reduced, with its factor in
    // `found`; null when there is none.
    QImage find(const Source* source, int factor, int& found);
    void insert(const Source* source, int factor, const QImage& image);
    // The most detailed copy of the photo, whatever its factor.
    QImage finest(const Source* source);
    void clear();
    // Drops every copy of the photo.
    void forget(const Source* source);
    // Memory held by the copies now.
    qint64 bytes();

private:
    struct Entry {
        QImage image;
        quint64 lastUse = 0;
    };
    std::mutex m_mutex;
    std::map<std::pair<const Source*, int>, Entry> m_copies;
    qint64 m_bytes = 0;
    quint64 m_clock = 0;
};

// The program's cache; like the file pool it lives until the process ends.
CopyCache& copyCache();

} // namespace gisphoto
