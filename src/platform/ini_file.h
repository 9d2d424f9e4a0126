#pragma once

#include <QString>

namespace platform {

// An ini file worked on the way the Windows private-profile functions do:
// every read and every write goes to the file at once, nothing is cached
// between calls, so two objects on the same path always agree. Section and
// key names are matched without regard to ASCII letter case. Files are
// written in UTF-8 without a byte-order mark; files in UTF-16 (with a BOM) or
// Shift_JIS (CP932), as the Windows program left them, are read too and are
// rewritten in UTF-8 at the first write. docs/ini-file-format.md describes the
// text form, including how values with blanks, quotes or line breaks are kept.
class TIniFile {
public:
    // fileName: the full path of the file; the file need not exist.
    explicit TIniFile(const QString& fileName);

    // The full path given to the constructor.
    QString FileName() const { return m_fileName; }

    // The value of key in section, exactly as it was written; an empty text
    // when the key is present with an empty value. defaultValue when the file,
    // the section or the key is missing or the file cannot be read.
    QString ReadString(const QString& section, const QString& key,
                       const QString& defaultValue) const;

    // The value as a 32-bit whole number: decimal with an optional sign, or
    // hexadecimal after "$" or "0x" (up to 8 digits, taken as two's
    // complement). defaultValue when missing, empty or not such a number.
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;

    // Read as ReadInteger: any number other than 0 is true. defaultValue when
    // missing, empty or not a number (a word such as "true" is not a number).
    bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

    // Stores value under key in section and saves the file at once. An
    // existing key keeps its place, a new key goes to the end of its section,
    // a new section to the end of the file. Any text reads back unchanged.
    // Raises platform::Error "<path> に書き込めません" when the file cannot be
    // read back in full or cannot be written; the file on disk is then left
    // as it was.
    void WriteString(const QString& section, const QString& key, const QString& value);

    // Writes the number in decimal, with a minus sign when negative; as WriteString.
    void WriteInteger(const QString& section, const QString& key, int value);

    // Writes "1" for true and "0" for false; as WriteString.
    void WriteBool(const QString& section, const QString& key, bool value);

private:
    QString m_fileName;
};

// The text of an ini file's bytes: UTF-16 after its byte-order mark, UTF-8
// when the bytes are valid UTF-8 (a UTF-8 mark is dropped), else Shift_JIS
// (CP932), undecodable bytes becoming U+FFFD.
QString decodeIniText(const QByteArray& bytes);

// The form in which a value is stored after "key=", chosen so that the
// reader gives back exactly value.
QString encodeIniValue(const QString& value);

// The value meant by the stored text after "key=" (blanks around it ignored),
// reading both our own forms and the plain or quoted values of the Windows
// program.
QString decodeIniValue(const QString& stored);

} // namespace platform
