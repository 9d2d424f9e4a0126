#pragma once

#include <list>
#include <mutex>

namespace gisphoto {

class Source;

// Files with an open handle, the most recently read first, and the file
// descriptors they hold together.
class FilePool {
public:
    // Counts `source` as just read, and closes the least recently used idle
    // files beyond MaxOpenFiles.
    void touch(Source* source);
    // Stops counting `source` (its handle was closed).
    void forget(Source* source);
    // File descriptors held now.
    int count();

private:
    bool remove(Source* source);

    std::mutex m_mutex;
    std::list<Source*> m_open;
    int m_descriptors = 0;
};

// The program's pool; it lives until the process ends, since decoder threads
// may still use it while static objects are destroyed.
FilePool& filePool();

} // namespace gisphoto
