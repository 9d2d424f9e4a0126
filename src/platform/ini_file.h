#pragma once

#include <QString>

#include <vector>

namespace platform {

// An ini file worked on the way the Windows private-profile functions do:
// every read and every write goes to the file at once, nothing is cached
// between calls, so two objects on the same path always agree. Section and
// key names are matched without regard to ASCII letter case. A write changes
// only the line of its key (or adds one); every other line of the file stays
// as it is, byte for byte, whatever it holds. docs/ini-file-format.md
// describes the text form, the encodings read and how odd lines are read.
class TIniFile {
public:
    // fileName: the full path of the file; the file need not exist.
    explicit TIniFile(const QString& fileName);

    // The full path given to the constructor.
    QString FileName() const { return m_fileName; }

    // The value of key in section, exactly as it was written; an empty text
    // when the key is present with an empty value. defaultValue when the file,
    // the section or the key is missing or the file cannot be read. While an
    // update is open, a value written in it is read back.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;

    // The value as a 32-bit whole number: decimal with an optional sign, or
    // hexadecimal after "$" or "0x" (up to 8 digits, taken as two's
    // complement). defaultValue when missing, empty or not such a number.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;

    // Read as ReadInteger: any number other than 0 is true. defaultValue when
    // missing, empty or not a number (a word such as "true" is not a number).
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // Stores value under key in section and saves the file at once, or at
    // EndUpdate while an update is open. An existing key keeps its place, a
    // new key goes to the end of its section, a new section to the end of the
    // file; storing the value a key already has leaves the file untouched.
    // Any text reads back unchanged. Raises platform::Error
    // "<path> に書き込めません" when the file cannot be read back in full or
    // cannot be written; the file on disk is then left as it was.
    void WriteString(const QString& section, const QString& key, const QString& value);

    // Writes the number in decimal, with a minus sign when negative; as WriteString.
    void WriteInteger(const QString& section, const QString& key, int value);

    // Writes "1" for true and "0" for false; as WriteString.
    void WriteBool(const QString& section, const QString& key, bool value);

    // Opens an update: the writes that follow are held until the matching
    // EndUpdate, which saves them together with one read and one write of
    // the file. Updates may nest; the outermost EndUpdate saves.
    void BeginUpdate();
    // Closes the update opened last; the outermost one saves the held writes
    // as WriteString describes, raising platform::Error when they cannot be
    // saved (none of them is then). Writes of an update never closed are
    // dropped with the object.
    void EndUpdate();

private:
    struct HeldWrite {
        QString section;
        QString key;
        QString value;
    };
    void save(const std::vector<HeldWrite>& writes) const;

    QString m_fileName;
    int m_updateDepth = 0;
    std::vector<HeldWrite> m_held;
};

} // namespace platform
