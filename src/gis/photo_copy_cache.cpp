/*
 * Keeps downsampled photo copies in one map ordered by source and then factor, so each photo's
 * copies lie together from least to most reduced. A shared clock stamps every find and insert, and
 * insert evicts the lowest stamps until the bytes fit the budget. One mutex guards map, byte count
 * and clock.
 */
#include "gis/photo_copy_cache.h"

#include "gis/photo_source.h"

#include <algorithm>

namespace gisphoto {

QImage CopyCache::find(const Source* source, int factor, int& found) {
    std::lock_guard lock(m_mutex);
    // Backing off upper_bound gives the largest key not above the request: with copies at 1, 4 and
    // 16, asking for 8 lands on 16 and steps back to 4.
    auto it = m_copies.upper_bound({source, factor});
    if (it == m_copies.begin())
        return {};
    --it;
    // Asking below the finest factor steps onto another source's key or the start; both give null.
    if (it->first.first != source)
        return {};
    it->second.lastUse = ++m_clock;
    found = it->first.second;
    return it->second.image;
}

void CopyCache::insert(const Source* source, int factor, const QImage& image) {
    std::lock_guard lock(m_mutex);
    // A new key holds a null image of zero bytes, so the subtraction only matters when a copy is
    // replaced.
    auto& entry = m_copies[{source, factor}];
    m_bytes -= entry.image.sizeInBytes();
    entry.image = image;
    entry.lastUse = ++m_clock;
    m_bytes += image.sizeInBytes();
    // The copy just inserted can itself be evicted when it alone exceeds the budget.
    while (m_bytes > CopyBudgetBytes && !m_copies.empty()) {
        auto oldest = std::min_element(m_copies.begin(), m_copies.end(), [](auto& a, auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        m_bytes -= oldest->second.image.sizeInBytes();
        m_copies.erase(oldest);
    }
}

QImage CopyCache::finest(const Source* source) {
    std::lock_guard lock(m_mutex);
    const auto it = m_copies.lower_bound({source, 0});
    return it != m_copies.end() && it->first.first == source ? it->second.image : QImage();
}

void CopyCache::clear() {
    std::lock_guard lock(m_mutex);
    m_copies.clear();
    m_bytes = 0;
}

void CopyCache::forget(const Source* source) {
    std::lock_guard lock(m_mutex);
    auto it = m_copies.lower_bound({source, 0});
    while (it != m_copies.end() && it->first.first == source) {
        m_bytes -= it->second.image.sizeInBytes();
        it = m_copies.erase(it);
    }
}

qint64 CopyCache::bytes() {
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

CopyCache& copyCache() {
    // Never deleted, so the cache stays usable until the process ends.
    static CopyCache* cache = new CopyCache;
    return *cache;
}

} // namespace gisphoto
