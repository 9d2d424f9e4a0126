/*
 * Serves byte ranges of a file opened once from a buffer that is refilled only when a request
 * leaves it, so reading front to back costs one read per window.
 */
#include "gis/file_window.h"

#include <algorithm>

namespace shp {

FileWindow::FileWindow(const QString& path) : m_file(path) {
    m_ok = m_file.open(QIODevice::ReadOnly);
    m_size = m_ok ? m_file.size() : 0;
}

const uint8_t* FileWindow::at(qint64 offset, qint64 length) {
    // The bound is written as m_size - length so that offset + length cannot overflow.
    if (offset < 0 || length < 0 || offset > m_size - length)
        return nullptr;
    if (offset < m_start || offset + length > m_start + qint64(m_buffer.size())) {
        const qint64 want = std::min(m_size - offset, std::max<qint64>(length, Chunk));
        m_buffer.resize(size_t(want));
        if (!m_file.seek(offset) ||
            m_file.read(reinterpret_cast<char*>(m_buffer.data()), want) != want) {
            m_buffer.clear();
            m_start = 0;
            return nullptr;
        }
        m_start = offset;
    }
    return m_buffer.data() + (offset - m_start);
}

} // namespace shp
