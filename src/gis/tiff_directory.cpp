#include "gis/tiff_directory.h"

#include <cstring>
#include <vector>

namespace gisphoto {

QByteArray tiffJpegTables(VSILFILE* file) {
    unsigned char head[8];
    if (VSIFReadL(head, 1, 8, file) != 8)
        return {};
    const bool little = head[0] == 'I';
    const auto u16 = [little](const unsigned char* p) {
        return little ? unsigned(p[0] | p[1] << 8) : unsigned(p[1] | p[0] << 8);
    };
    const auto u32 = [little, &u16](const unsigned char* p) {
        return little ? u16(p) | u16(p + 2) << 16 : u16(p + 2) | u16(p) << 16;
    };
    if (u16(head + 2) != 42 || VSIFSeekL(file, u32(head + 4), SEEK_SET) != 0)
        return {};
    unsigned char count[2];
    if (VSIFReadL(count, 1, 2, file) != 2)
        return {};
    std::vector<unsigned char> entries(size_t(u16(count)) * 12);
    if (VSIFReadL(entries.data(), 1, entries.size(), file) != entries.size())
        return {};
    for (size_t i = 0; i < entries.size(); i += 12) {
        const unsigned char* e = entries.data() + i;
        const unsigned length = u32(e + 4);
        if (u16(e) != 347 || u16(e + 2) != 7 || length < 4 || length > (1u << 20))
            continue;
        QByteArray tables(static_cast<qsizetype>(length), Qt::Uninitialized);
        if (length <= 4)
            std::memcpy(tables.data(), e + 8, length);
        else if (VSIFSeekL(file, u32(e + 8), SEEK_SET) != 0 ||
                 VSIFReadL(tables.data(), 1, length, file) != length)
            return {};
        return tables;
    }
    return {};
}

} // namespace gisphoto
