#include "platform/ini_file.h"

#include "platform/error.h"
#include "platform/ini_file_document.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

namespace platform {
namespace {

QString writeFailure(const QString& path) {
    return QStringLiteral("%1 に書き込めません").arg(path);
}

std::optional<int> parseInteger(const QString& raw) {
    QString text = raw.trimmed();
    bool negative = false;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        negative = text.front() == QLatin1Char('-');
        text.remove(0, 1);
    }
    int base = 10;
    if (text.startsWith(QLatin1Char('$'))) {
        base = 16;
        text.remove(0, 1);
    } else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    }
    if (text.isEmpty() || text.size() > 20)
        return std::nullopt;
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool hexLetter = (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!digit && !(base == 16 && hexLetter))
            return std::nullopt;
    }
    bool ok = false;
    const qulonglong magnitude = text.toULongLong(&ok, base);
    if (!ok)
        return std::nullopt;
    if (base == 16) {
        // Hexadecimal covers the whole 32-bit pattern, as "$FFFFFFFF" = -1.
        if (magnitude > 0xFFFFFFFFull)
            return std::nullopt;
        const qint32 value = static_cast<qint32>(static_cast<quint32>(magnitude));
        return negative ? static_cast<int>(0u - static_cast<quint32>(value)) : value;
    }
    const qlonglong limit = negative ? 2147483648LL : 2147483647LL;
    if (magnitude > static_cast<qulonglong>(limit))
        return std::nullopt;
    return static_cast<int>(negative ? -static_cast<qlonglong>(magnitude)
                                     : static_cast<qlonglong>(magnitude));
}

// The whole file; nothing when it exists but cannot be read in full. A
// missing file is empty.
std::optional<QByteArray> readWhole(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return QByteArray();
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

enum class Replaced { Done, FolderRefused, Failed };

// Writes bytes to a new file in the same folder and renames it over path, so
// the file on disk is either the old one or the new one.
Replaced replaceWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Replaced::FolderRefused;
    // QSaveFile::commit reports success after a short write (disk full,
    // size limit); the explicit flush is what notices it.
    if (file.write(bytes) != bytes.size() || !file.flush() ||
        file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return Replaced::Failed;
    }
    return file.commit() ? Replaced::Done : Replaced::Failed;
}

// Closes a descriptor on every path out of the in-place write.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Writes bytes over the file itself, for a file that may be written in a
// folder that may not (a program installed by an administrator), as the
// Windows profile functions do. Room for the new contents is taken before the
// first byte changes, so a full disk leaves the old file as it was.
bool overwriteInPlace(const QString& path, const QByteArray& bytes) {
    const Descriptor fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC));
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0)
        return false;
    const off_t oldSize = status.st_size;
    const auto newSize = static_cast<off_t>(bytes.size());
    if (newSize > oldSize && ::posix_fallocate(fd.get(), 0, newSize) != 0) {
        (void)::ftruncate(fd.get(), oldSize);
        return false;
    }
    off_t done = 0;
    while (done < newSize) {
        const ssize_t n =
            ::pwrite(fd.get(), bytes.constData() + done, static_cast<size_t>(newSize - done), done);
        if (n <= 0)
            return false;
        done += n;
    }
    return ::ftruncate(fd.get(), newSize) == 0 && ::fsync(fd.get()) == 0;
}

} // namespace

TIniFile::TIniFile(const QString& fileName) : m_fileName(fileName) {}

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
    for (auto held = m_held.rbegin(); held != m_held.rend(); ++held)
        if (sameIniName(held->section, section) && sameIniName(held->key, key))
            return held->value;
    const std::optional<QByteArray> bytes = readWhole(m_fileName);
    if (!bytes)
        return defaultValue;
    return IniDocument(*bytes).value(section, key).value_or(defaultValue);
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
    return parseInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
    if (m_updateDepth > 0)
        m_held.push_back({section, key, value});
    else
        save({{section, key, value}});
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
    WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::BeginUpdate() {
    ++m_updateDepth;
}

void TIniFile::EndUpdate() {
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return;
    const std::vector<HeldWrite> writes = std::move(m_held);
    m_held.clear();
    save(writes);
}

void TIniFile::save(const std::vector<HeldWrite>& writes) const {
    // The update must start from the whole file, or the rewrite would drop
    // what could not be read.
    const std::optional<QByteArray> before = readWhole(m_fileName);
    if (!before)
        throw Error(writeFailure(m_fileName));
    IniDocument document(*before);
    bool changed = false;
    for (const HeldWrite& write : writes)
        changed = document.setValue(write.section, write.key, write.value) || changed;
    if (!changed)
        return;

    const QFileInfo info(m_fileName);
    // A read-only file refuses the write as it does on Windows, even though
    // replacing it through its folder would work here.
    if (info.exists() && !info.isWritable())
        throw Error(writeFailure(m_fileName));
    const QByteArray after = document.bytes();
    const Replaced replaced = replaceWhole(m_fileName, after);
    if (replaced == Replaced::Done)
        return;
    if (replaced == Replaced::FolderRefused && info.exists() && overwriteInPlace(m_fileName, after))
        return;
    throw Error(writeFailure(m_fileName));
}

} // namespace platform
