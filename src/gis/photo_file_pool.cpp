#include "gis/photo_file_pool.h"

#include "gis/photo_source.h"

#include <algorithm>

namespace gisphoto {

void FilePool::touch(Source* source) {
    std::lock_guard lock(m_mutex);
    if (!remove(source))
        m_descriptors += source->descriptors();
    m_open.push_front(source);
    // Busy files are passed over; the pool can run over the bound by the
    // reads running at this moment, never by idle files.
    for (auto it = m_open.end(); m_descriptors > MaxOpenFiles && it != m_open.begin();) {
        --it;
        if (*it != source && (*it)->tryClose()) {
            m_descriptors -= (*it)->descriptors();
            it = m_open.erase(it);
        }
    }
}

void FilePool::forget(Source* source) {
    std::lock_guard lock(m_mutex);
    if (remove(source))
        m_descriptors -= source->descriptors();
}

int FilePool::count() {
    std::lock_guard lock(m_mutex);
    return m_descriptors;
}

bool FilePool::remove(Source* source) {
    const auto it = std::find(m_open.begin(), m_open.end(), source);
    if (it == m_open.end())
        return false;
    m_open.erase(it);
    return true;
}

FilePool& filePool() {
    static FilePool* pool = new FilePool;
    return *pool;
}

} // namespace gisphoto
