#pragma once

#include <list>
#include <mutex>

namespace gisphoto {

class Source;

// Files with an open handle, the most recently read first, and the file
// descriptors they hold together. A file is admitted before it is opened:
// room is made for it first, so that the count holds at every moment.
class FilePool {
public:
    // Counts `source` as just read (it holds its descriptors), and closes the
    // least recently used idle files beyond MaxOpenFiles.
    void touch(Source* source);
    // Stops counting `source` (its handle was closed).
    void forget(Source* source);
    // File descriptors held or promised now.
    int count();

private:
    friend class FileAdmission;
    bool remove(Source* source);
    // Closes idle files other than `keep`, least recently used first, while
    // `more` descriptors would not fit. Busy files are passed over: the pool
    // runs over the bound only by the reads running at this moment.
    void makeRoom(int more, const Source* keep);

    std::mutex m_mutex;
    std::list<Source*> m_open;
    int m_descriptors = 0;
};

// The program's pool; it lives until the process ends, since decoder threads
// may still use it while static objects are destroyed.
FilePool& filePool();

// Room in the pool for a file about to be opened, held while it lives: idle
// files are closed first, and the descriptors are counted from then on.
// settle() hands the room to the opened photo, which is counted instead.
class FileAdmission {
public:
    // `keep` (the photo asking, if it is one) is never closed to make room.
    explicit FileAdmission(int descriptors, const Source* keep = nullptr);
    ~FileAdmission();
    FileAdmission(const FileAdmission&) = delete;
    FileAdmission& operator=(const FileAdmission&) = delete;

    // Counts `source`'s own descriptors in place of the room.
    void settle(Source* source);

private:
    int m_descriptors;
};

} // namespace gisphoto
