#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace platform {

// The text of an ini file as its list of lines, each line kept as the bytes it
// has in the file. Only the line of a key whose value changes, and the lines
// that are added, are made anew; every other line, whatever it holds (broken
// section lines, lines without "=", NUL bytes, bytes of another encoding),
// goes back to the file byte for byte in its place. docs/ini-file-format.md
// gives the rules for reading such lines and for choosing the encoding.
class IniDocument {
public:
    // The document of a file's whole contents; empty bytes for a missing file.
    explicit IniDocument(const QByteArray& bytes);

    // The file's contents: the input unchanged unless setValue changed it.
    QByteArray bytes() const;

    // The value of the first line of key in section (sections of the same
    // name count as one, in file order), as decodeIniValue gives it; nothing
    // when no section of that name holds the key.
    std::optional<QString> value(const QString& section, const QString& key) const;

    // Stores value under key in section: in the first line of that key, or in
    // a new line at the end of the first section of that name, or in a new
    // section at the end of the file. Storing the value that the key already
    // reads leaves the document as it is. Returns whether it changed.
    bool setValue(const QString& section, const QString& key, const QString& value);

private:
    enum class Form {
        Utf8,     // and lines of other encodings among UTF-8 ones
        ShiftJis, // a whole file in CP932, rewritten in UTF-8 once it changes
        Utf16LE,
        Utf16BE,
    };
    enum class Kind { Blank, Comment, Section, Key, Other };
    struct Line {
        QByteArray raw; // the line's bytes in the file, without its end
        QByteArray end; // the line end's bytes; empty for a last line without one
        QString text;   // what the bytes say
        Kind kind = Kind::Other;
        QString name;          // of a section or key
        qsizetype valueAt = 0; // for a key: where its value starts in text
    };

    void readUtf16(const QByteArray& body, bool littleEndian);
    void readEightBit(const QByteArray& body, bool markedUtf8);
    static void classify(Line& line);
    QByteArray encode(const QString& text) const;
    QByteArray lineEnd() const;
    // Index of the first line of key in section.
    std::optional<std::size_t> findKey(const QString& section, const QString& key) const;
    // Where a new key of section goes: after the section's last line that is
    // neither blank nor a comment (comments there belong to what follows).
    std::optional<std::size_t> insertionPoint(const QString& section) const;
    void insertLine(std::size_t at, const QString& text);
    void leaveShiftJis();

    Form m_form = Form::Utf8;
    QByteArray m_bom;
    QByteArray m_tail; // a last odd byte of a UTF-16 file
    std::vector<Line> m_lines;
};

// Whether two section or key names are the same: ASCII letters are matched
// without regard to case, every other character exactly.
bool sameIniName(const QString& a, const QString& b);

// The form in which a value is stored after "key=", chosen so that the
// reader gives back exactly value.
QString encodeIniValue(const QString& value);

// The value meant by the stored text after "key=" (blanks around it ignored),
// reading both our own forms and the plain or quoted values of the Windows
// program.
QString decodeIniValue(const QString& stored);

} // namespace platform
