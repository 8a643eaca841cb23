#pragma once
// The writer of the text and XML report pages: every page goes through it,
// so the conversion of the program's UTF-8 to the encoding of the files, the
// C locale of the numbers and the XML escaping live in this one place.
// Tests hand it a memory buffer instead of a file.

#include <cstdio>
#include <string>
#include <string_view>

// Replaces, in this order, "&", "<", ">", '"' and "'" by their entities.
// The result has bit 0 set when an ampersand was replaced, bit 1 for "<",
// bit 2 for ">", bit 3 for the double quote and bit 4 for the apostrophe.
int EscapeXmlText(std::string& text);

// UTF-8 to the bytes of a GB2312 file: GBK (code page 936) restricted to the
// GB2312 set, so that any GB2312 reader takes the file. A character outside
// it becomes '?', or with `characterReferences` an XML numeric character
// reference ("&#xD4;" for U+00D4), which loses nothing.
std::string Utf8ToGb2312(std::string_view utf8, bool characterReferences = false);

class CReportWriter {
public:
    enum class Mode { Text, Xml };

    // Writes into an open file (not owned) or appends to a buffer.
    CReportWriter(std::FILE* file, Mode mode) : m_file(file), m_mode(mode) {}
    CReportWriter(std::string& buffer, Mode mode) : m_buffer(&buffer), m_mode(mode) {}

    Mode GetMode() const { return m_mode; }
    // Page text in UTF-8. A text page is written in GB18030 (GB2312 where
    // GB2312 has the characters, and nothing lost elsewhere); an XML page in
    // GB2312 as it declares, any other character as a character reference.
    void Write(std::string_view utf8);
    // printf-style page text; numbers are formatted in the C locale whatever
    // the program's locale is.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Text from the stream (names, titles, codes): in XML mode escaped, with
    // the control characters that XML does not allow turned into '?'.
    void Text(std::string_view utf8);
    // 0, or -1 once a write to the file failed.
    int Error() const { return m_error; }

private:
    std::FILE* m_file = nullptr;
    std::string* m_buffer = nullptr;
    Mode m_mode;
    int m_error = 0;
};
