#pragma once

// Reading a file of the shapefile set a window at a time; not part of the public API.

#include <QFile>
#include <QString>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace shp {

// Reads a file through a window of a few megabytes that moves along with the reading, so
// that the process never holds the whole file (as a mapping would, in its resident size) and
// a file another program cuts short meanwhile is a failed read, never a signal. Reading is
// quick when it goes front to back; each jump outside the window reads a new window.
class FileWindow {
public:
    explicit FileWindow(const QString& path);
    bool ok() const { return m_ok; }
    // The size the file had when it was opened.
    qint64 size() const { return m_size; }
    // The bytes offset..offset+length-1, valid until the next call; nullptr when the file
    // does not hold them all (also when it has become shorter since it was opened).
    const uint8_t* at(qint64 offset, qint64 length);

private:
    static constexpr qint64 Chunk = qint64(4) << 20;
    QFile m_file;
    bool m_ok = false;
    qint64 m_size = 0;
    qint64 m_start = 0;
    std::vector<uint8_t> m_buffer;
};

inline int32_t bigEndian32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

inline int32_t littleEndian32(const uint8_t* p) {
    return int32_t(uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

inline double littleEndianDouble(const uint8_t* p) {
    static_assert(std::endian::native == std::endian::little);
    double v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

} // namespace shp
