#pragma once
// Reading an exported XML file back without the program's own text code:
// iconv decodes the bytes strictly in the charset the file declares, Qt's
// XML reader resolves the entities and character references, and the
// reference toolkit's table dump of a capture gives the texts to expect.

#include <QFile>
#include <QXmlStreamReader>
#include <set>
#include <string>
#include <vector>

#include "StrictDecode.h"
#include "TestData.h"

inline std::string ReadBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The text of every element named `element` (every text of the document
// when empty); `error` gets the reader's complaint, if any.
inline std::vector<std::string> XmlTexts(const std::string& utf8, const QString& element, std::string& error) {
    QXmlStreamReader reader(QString::fromStdString(utf8));
    std::vector<std::string> texts;
    while (!reader.atEnd()) {
        reader.readNext();
        if (element.isEmpty() && reader.isCharacters())
            texts.push_back(reader.text().toString().toStdString());
        else if (!element.isEmpty() && reader.isStartElement() && reader.name() == element)
            texts.push_back(reader.readElementText(QXmlStreamReader::IncludeChildElements).toStdString());
    }
    if (reader.hasError())
        error = reader.errorString().toStdString() + " at line " + std::to_string(reader.lineNumber());
    return texts;
}

// The event names of test-038.ts as the reference toolkit decoded them.
inline std::set<std::string> ReferenceEventNames038() {
    std::string error;
    const std::vector<std::string> names =
        XmlTexts(ReadBytes(QString::fromStdString((TestDataDir() / "ref" / "test-038.xml").string())),
                 QStringLiteral("event_name"), error);
    return std::set<std::string>(names.begin(), names.end());
}

inline bool IsAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}
