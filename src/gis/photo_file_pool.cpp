/*
 * Counts the file descriptors held by open sources against MaxOpenFiles, with the sources listed
 * most recently used first. When the count would pass the limit, sources are asked to close from
 * the back of the list. A FileAdmission reserves descriptors before files are opened, and settle
 * turns that reservation into the source's list entry.
 */
#include "gis/photo_file_pool.h"

#include "gis/photo_source.h"

#include <algorithm>

namespace gisphoto {

void FilePool::touch(Source* source) {
    std::lock_guard lock(m_mutex);
    // A source already listed keeps its count; only a new one adds its descriptors.
    if (!remove(source))
        m_descriptors += source->descriptors();
    m_open.push_front(source);
    makeRoom(0, source);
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

void FilePool::makeRoom(int more, const Source* keep) {
    // Sources whose tryClose fails, and keep, stay open, so the count can remain over the limit.
    // After erase, the next decrement reaches the element before the erased one.
    for (auto it = m_open.end(); m_descriptors + more > MaxOpenFiles && it != m_open.begin();) {
        --it;
        if (*it != keep && (*it)->tryClose()) {
            m_descriptors -= (*it)->descriptors();
            it = m_open.erase(it);
        }
    }
}

FilePool& filePool() {
    static FilePool* pool = new FilePool;
    return *pool;
}

FileAdmission::FileAdmission(int descriptors, const Source* keep) : m_descriptors(descriptors) {
    FilePool& pool = filePool();
    std::lock_guard lock(pool.m_mutex);
    // The reservation is passed as `more` so that room is made before it is counted.
    pool.makeRoom(m_descriptors, keep);
    pool.m_descriptors += m_descriptors;
}

FileAdmission::~FileAdmission() {
    FilePool& pool = filePool();
    std::lock_guard lock(pool.m_mutex);
    pool.m_descriptors -= m_descriptors;
}

void FileAdmission::settle(Source* source) {
    FilePool& pool = filePool();
    std::lock_guard lock(pool.m_mutex);
    pool.m_descriptors -= m_descriptors;
    // Zeroing the reservation makes the destructor subtract nothing once the source is settled.
    m_descriptors = 0;
    if (!pool.remove(source))
        pool.m_descriptors += source->descriptors();
    pool.m_open.push_front(source);
    pool.makeRoom(0, source);
}

} // namespace gisphoto
