// The hex view: colour marks, nibble editing, caret movement, clipboard
// formats, the right-click menu's conditions, and edits at the data end that
// must never reach past the buffer.

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "controls/HexView.h"
#include "controls/Look.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"

namespace {

// Drives a CHexView with synthetic key events and checks the bytes, caret, selection, painted
// pixels, clipboard and accessible texts that result. Key uses sendEvent, which delivers at once,
// so a test can look at the view on the next line; Type builds on it for characters. Pixel tests
// grab the viewport and find a cell from the character width and line height. The clipboard is
// shared by the process, and the menu test works through the global engine pointer, which it
// clears again.
void Key(CHexView& view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&view, &press);
}
// The key code is 0, so the view can tell the character only from the event's text.
void Type(CHexView& view, char c) { Key(view, 0, Qt::NoModifier, QString(QChar(c))); }

// Takes ints so that character literals and values such as 0xAF can stand in one list without
// narrowing errors.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// Several tests pass a temporary vector that is gone after this call, so they rely on the view
// holding its own bytes.
void Load(CHexView& view, const std::vector<std::uint8_t>& bytes) { view.SetData(bytes.data(), bytes.size()); }

// The colours painted in the hex column's cell of `column` on `row` of the viewport.
std::set<QRgb> CellColours(CHexView& view, int row, int column) {
    const QImage image = view.viewport()->grab().toImage();
    const int w = view.CharWidth(), h = view.LineHeight();
    std::set<QRgb> colours;
    // A row starts with 5 characters for the address, and a byte takes 3: two digits and a blank.
    // Column 4 thus covers the characters 17 and 18. The blank is left out, and the bounds keep
    // pixel() inside the image.
    for (int y = row * h; y < (row + 1) * h && y < image.height(); ++y)
        for (int x = 5 * w + 3 * w * column; x < 5 * w + 3 * w * column + 2 * w && x < image.width(); ++x)
            colours.insert(image.pixel(x, y) & 0xFFFFFF);
    return colours;
}

}  // namespace

TEST(HexView, MarksColourTheirStretchesAlsoAfterScrolling) {
    CHexView view;
    view.SetOptions(1, 1, 1, 0);
    view.resize(520, 80);   // fewer rows than the packet has
    std::vector<std::uint8_t> packet(188, 0x88);
    Load(view, packet);
    // These values hold red in the low byte, the reverse of QRgb, so 0x000000FF is red and
    // 0x00FF0000 is blue.
    const std::uint32_t a = 0x000000FF, b = 0x00FF0000;
    // A mark gives the end of a stretch, not its start: the mark at 4 colours the bytes 0 to 3,
    // and the one at 188 colours 4 to 187.
    ASSERT_EQ(view.AddColorMark(4, a), 0);
    ASSERT_EQ(view.AddColorMark(188, b), 0);
    for (int i : {0, 3})
        EXPECT_EQ(look::ToColorRef(view.ByteColor(i)), a) << i;
    for (int i : {4, 100, 187})
        EXPECT_EQ(look::ToColorRef(view.ByteColor(i)), b) << i;
    view.show();
    QApplication::processEvents();
    // The alpha bits are masked off as in CellColours, or the lookups would not match.
    const QRgb red = qRgb(255, 0, 0) & 0xFFFFFF, blue = qRgb(0, 0, 255) & 0xFFFFFF;
    EXPECT_TRUE(CellColours(view, 0, 0).count(red));
    EXPECT_TRUE(CellColours(view, 0, 4).count(blue));
    EXPECT_FALSE(CellColours(view, 0, 4).count(red));
    for (int i = 0; i < view.LinesPerPage(); ++i)   // the caret walks down until the view scrolls a row
        Key(view, Qt::Key_Down);
    // Top() counts bytes: one row of 20 has been scrolled away. The caret started on row 0, so
    // LinesPerPage() steps take it just one row below the page.
    EXPECT_EQ(view.Top(), 20);
    EXPECT_TRUE(CellColours(view, 0, 0).count(blue)) << "byte 20 is past the first mark";
    EXPECT_FALSE(CellColours(view, 0, 0).count(red));
}

TEST(HexView, ANarrowViewScrollsSidewaysToItsLastCharacters) {
    CHexView view;
    view.SetOptions(1, 1, 1, 0);
    std::vector<std::uint8_t> packet(188, 0x41);   // 'A' in the character column
    Load(view, packet);
    view.resize(view.sizeHint().width(), 120);
    view.show();
    QApplication::processEvents();
    // 5 address characters, 3 for each of the 20 bytes and 20 in the character column make 85
    // character widths.
    const int row = view.CharWidth() * (5 + 3 * CHexView::kBytesPerRow + CHexView::kBytesPerRow);
    EXPECT_GE(view.viewport()->width(), row) << "the view asks for a whole row";
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);

    view.resize(400, 120);
    QApplication::processEvents();
    // The scroll range has to be exactly the part of the row that does not fit; less would hide
    // the last characters.
    ASSERT_EQ(view.horizontalScrollBar()->maximum(), row - view.viewport()->width());
    auto inked = [&view](int fromX) {   // painted pixels of the first row from fromX on
        const QImage image = view.viewport()->grab().toImage();
        int n = 0;
        for (int y = 0; y < view.LineHeight(); ++y)
            for (int x = fromX; x < image.width(); ++x)
                n += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
        return n;
    };
    // Once scrolled to the end, the last 20 character widths of the viewport hold the character
    // column.
    const int rightPart = view.viewport()->width() - view.CharWidth() * CHexView::kBytesPerRow;
    // Taken before scrolling, to show that the scroll bar moves the picture and not just its own
    // value.
    const QImage before = view.viewport()->grab().toImage();
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_NE(view.viewport()->grab().toImage(), before);
    EXPECT_GT(inked(rightPart), 0) << "the characters are in sight";
}

TEST(HexView, RefusedColourMarks) {
    CHexView view;
    std::vector<std::uint8_t> data(40, 0);
    Load(view, data);
    EXPECT_EQ(view.AddColorMark(-1, 1), -1);
    EXPECT_EQ(view.AddColorMark(41, 1), -1);
    EXPECT_EQ(view.AddColorMark(40, 1), 0) << "an offset equal to the length is accepted";
    EXPECT_EQ(view.AddColorMark(40, 2), -1) << "a duplicate";
    // The mark at 40 is already there, so these 19 bring the count to the limit of 20.
    for (int i = 1; i < 20; ++i)
        EXPECT_EQ(view.AddColorMark(i, 3), 0) << i;
    EXPECT_EQ(view.MarkCount(), 20);
    // Offset 30 is inside the data and not yet marked, so the full table is the one reason left to
    // refuse it.
    EXPECT_EQ(view.AddColorMark(30, 4), -1) << "a 21st mark";
    view.ClearColorMarks();
    EXPECT_EQ(view.MarkCount(), 0);
    // Without marks a byte falls back to black.
    EXPECT_EQ(view.ByteColor(0), QColor(Qt::black));
}

TEST(HexView, NibbleEditingAndCaretSteps) {
    CHexView view;
    Load(view, Bytes({0x12, 0x34, 0x56}));
    EXPECT_EQ(view.Mode(), CHexView::EDIT_HIGH_NIBBLE);
    Type(view, 'A');
    EXPECT_EQ(view.Data(), Bytes({0x12, 0x34, 0x56})) << "upper-case digits are ignored";
    // The first digit replaces the high half, 0x12 to 0xA2, and the caret stays on the byte. The
    // second replaces the low half, giving 0xAF, and moves on to the next byte.
    Type(view, 'a');
    EXPECT_EQ(view.Data()[0], 0xA2);
    EXPECT_EQ(view.Mode(), CHexView::EDIT_LOW_NIBBLE);
    EXPECT_EQ(view.Caret(), 0);
    Type(view, 'f');
    EXPECT_EQ(view.Data()[0], 0xAF);
    EXPECT_EQ(view.Caret(), 1);
    EXPECT_EQ(view.Mode(), CHexView::EDIT_HIGH_NIBBLE);

    Key(view, Qt::Key_Right);   // low nibble of the same byte
    EXPECT_EQ(view.Caret(), 1);
    EXPECT_EQ(view.Mode(), CHexView::EDIT_LOW_NIBBLE);
    Key(view, Qt::Key_Right);   // high nibble of the next
    EXPECT_EQ(view.Caret(), 2);
    EXPECT_EQ(view.Mode(), CHexView::EDIT_HIGH_NIBBLE);
    Key(view, Qt::Key_Left);    // low nibble of the previous
    EXPECT_EQ(view.Caret(), 1);
    EXPECT_EQ(view.Mode(), CHexView::EDIT_LOW_NIBBLE);

    // Tab leaves the hex digits for the character column, where one key replaces a whole byte and,
    // unlike in hex mode, upper-case letters count.
    Key(view, Qt::Key_Tab);
    EXPECT_EQ(view.Mode(), CHexView::EDIT_CHARS);
    Type(view, 'Z');
    EXPECT_EQ(view.Data()[1], 'Z');
    EXPECT_EQ(view.Caret(), 2);
    // Y lands in byte 2 and the caret has nowhere to go, so X overwrites it and the data keeps its
    // three bytes.
    Type(view, 'Y');   // the last byte
    Type(view, 'X');   // the caret stays on the last byte: nothing is written past it
    EXPECT_EQ(view.Data(), Bytes({0xAF, 'Z', 'X'}));
    EXPECT_EQ(view.Caret(), 2);
}

TEST(HexView, CopyOffersBinaryDataAndText) {
    CHexView view;
    Load(view, Bytes({0x47, 0x00, 0x41, 0x0A}));
    Key(view, Qt::Key_Right, Qt::ShiftModifier);   // hex mode: the selection takes the caret's byte
    Key(view, Qt::Key_Right, Qt::ShiftModifier);
    Key(view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view.SelectionStart(), 0);
    // The end is exclusive: bytes 0 and 1 are selected, as the two copied bytes below show.
    EXPECT_EQ(view.SelectionEnd(), 2);
    view.Copy();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    // The explicit length is needed because the second byte is 0 and would end a C string.
    EXPECT_EQ(mime->data("BinaryData"), QByteArray("\x47\x00", 2));
    EXPECT_EQ(mime->text(), QStringLiteral("47 00 "));

    Load(view, Bytes({0x41, 0x0A}));
    Key(view, Qt::Key_Tab);   // character column
    view.SelectAll();
    view.Copy();
    // From the character column the text shows what is displayed, so 0x0A becomes a dot, while the
    // binary format keeps the true byte.
    EXPECT_EQ(QApplication::clipboard()->mimeData()->text(), QStringLiteral("A."));
    EXPECT_EQ(QApplication::clipboard()->mimeData()->data("BinaryData"), QByteArray("\x41\x0A", 2));
}

TEST(HexView, PasteInsertsBinaryDataOrTheWholeTextBlock) {
    CHexView view;
    Load(view, Bytes({1, 2, 3}));
    // The clipboard takes ownership in setMimeData, so the object is not deleted here.
    auto* binary = new QMimeData;
    binary->setData("BinaryData", QByteArray("\x09\x08", 2));
    // Offered beside the binary data to show that the binary format wins.
    binary->setText("ignored");
    QApplication::clipboard()->setMimeData(binary);
    // The caret is on the high nibble of byte 0, so the bytes go in before it.
    view.Paste();
    EXPECT_EQ(view.Data(), Bytes({9, 8, 1, 2, 3}));

    QApplication::clipboard()->setText("AB");
    Key(view, Qt::Key_Right);   // low nibble: the insertion follows the caret's byte
    view.Paste();
    EXPECT_EQ(view.Data(), Bytes({9, 'A', 'B', 0, 8, 1, 2, 3})) << "the text's terminating NUL comes along";

    // With everything selected, a paste that removed the selection before looking at the clipboard
    // would empty the view. The 8 bytes, 5 and the 3 pasted, have to survive.
    view.SelectAll();
    QApplication::clipboard()->setMimeData(new QMimeData);
    view.Paste();   // nothing usable offered
    EXPECT_EQ(view.Data().size(), 8u);
}

TEST(HexView, EditsAtTheDataEndStayInside) {
    CHexView view;
    // 45 bytes make two full rows of 20 and one of 5, so the last byte is not at a row's end.
    std::vector<std::uint8_t> data(45);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i);
    Load(view, data);
    Key(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view.Caret(), 44);
    // The first step can still go to the low nibble of byte 44; further steps right or down have
    // no byte to reach.
    Key(view, Qt::Key_Right);
    Key(view, Qt::Key_Right);
    Key(view, Qt::Key_Down);
    EXPECT_EQ(view.Caret(), 44) << "no step leaves the data";
    Key(view, Qt::Key_Delete);
    EXPECT_EQ(view.Data().size(), 44u);
    EXPECT_EQ(view.Caret(), 43) << "the caret follows the end";
    Type(view, '7');
    // Byte 43 held 0x2B. The digit changed its high half, so the caret must be back on the high
    // nibble after the deletion; on the low one the result would be 0x27.
    EXPECT_EQ(view.Data()[43], 0x7B);

    // A selection to the end, then fewer bytes: nothing addresses the old length.
    Key(view, Qt::Key_Home, Qt::ControlModifier);
    Key(view, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    // The end is exclusive and stops at the caret's byte, so 43 leaves the last byte out.
    EXPECT_EQ(view.SelectionEnd(), 43);
    const std::vector<std::uint8_t> shorter(5, 0xEE);
    Load(view, shorter);
    EXPECT_LE(view.SelectionEnd(), 5);
    // The selection was made over 44 bytes and 5 remain. These calls have to work with the new
    // length, whatever is left of the selection.
    view.Copy();
    view.Cut();
    Key(view, Qt::Key_Insert);
    // Empties the view no matter what the cut and the Insert key left in it.
    view.SelectAll();
    view.DeleteSelection();
    EXPECT_TRUE(view.Data().empty());
    // With no bytes there is no caret position to edit: typing, deleting and jumping to the end
    // must leave the data empty and the caret at 0.
    Type(view, 'a');
    Key(view, Qt::Key_Backspace);
    Key(view, Qt::Key_Delete);
    Key(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_TRUE(view.Data().empty());
    EXPECT_EQ(view.Caret(), 0);
    view.show();
    QApplication::processEvents();   // paints an empty view
}

TEST(HexView, MenuNeedsMarksTheOwnersFlagAndNoAnalysis) {
    CAnalyzerEngine engine;
    // The view takes no engine argument, so the test supplies one through the global pointer, and
    // g_nCurSource picks the analyzer with index 1.
    g_pEngine = &engine;
    g_nCurSource = 1;
    CHexView view;
    std::vector<std::uint8_t> data(188, 0);
    Load(view, data);
    // Set before any mark exists, so the refusal below can come only from the missing mark. The
    // later steps likewise take away one condition at a time.
    view.SetMenuEnabled(true);
    EXPECT_FALSE(view.CanOfferMenu()) << "no colour mark";
    view.AddColorMark(4, 1);
    EXPECT_TRUE(view.CanOfferMenu());
    view.SetMenuEnabled(false);
    EXPECT_FALSE(view.CanOfferMenu());
    view.SetMenuEnabled(true);
    engine.Analyzer(1).bActive = 1;
    EXPECT_FALSE(view.CanOfferMenu()) << "the file is being analysed";
    engine.Analyzer(1).bActive = 0;
    EXPECT_TRUE(view.CanOfferMenu());
    // The engine is a local object, so the global pointer must not outlive this test.
    g_pEngine = nullptr;
}

TEST(HexView, RowsReachTheAccessibilityTreeWithDecimalAddresses) {
    CHexView view;
    view.SetOptions(1, 1, 1, 0);
    // 25 bytes give a full row and one of 5. The second address reads 0020, as a hex address would
    // be 0014.
    std::vector<std::uint8_t> data(25, 0x41);
    data[0] = 0x47;
    Load(view, data);
    // Empty parts are skipped so that a line break at the end does not count as a row.
    const QStringList rows = view.accessibleDescription().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(rows[0].startsWith("0000 47 41 ")) << rows[0].toStdString();
    EXPECT_TRUE(rows[0].endsWith("GAAAAAAAAAAAAAAAAAAA"));
    EXPECT_TRUE(rows[1].startsWith("0020 41 41 41 41 41")) << rows[1].toStdString();
    EXPECT_FALSE(view.accessibleName().isEmpty());
}

namespace {

// The static texts below an accessible, depth first, as a screen reader walks them.
std::vector<std::string> StaticTexts(QAccessibleInterface* top) {
    std::vector<std::string> texts;
    // An explicit stack takes the place of recursion. Null entries are skipped, since child() may
    // return none.
    std::vector<QAccessibleInterface*> stack{top};
    while (!stack.empty()) {
        QAccessibleInterface* at = stack.back();
        stack.pop_back();
        if (!at)
            continue;
        if (at->role() == QAccessible::StaticText)
            texts.push_back(at->text(QAccessible::Name).toStdString());
        // Pushed in reverse, so that the first child is taken off first and the texts come out in
        // reading order.
        for (int i = at->childCount() - 1; i >= 0; --i)
            stack.push_back(at->child(i));
    }
    return texts;
}

}  // namespace

// What a screen reader reads of the view: one text per whole row shown,
// from the top row, with the address, the bytes and the characters.
TEST(HexView, ScreenReadersReadEveryRowShown) {
    struct Case {
        const char* what;
        int bytes;
        // The half line leaves a partly visible row at the bottom, which must not be read.
        int rowsHigh;       // viewport height in lines, plus half a line
        int scrollRows;
        bool wideAddress;
        std::vector<std::string> rows;  // each row text's start
    };
    // Bytes equal their index except byte 0, so a row's first byte proves its address: row 0020
    // starts with 0x14 = 20, row 0060 with 0x3C = 60.
    const Case cases[] = {
        {"all rows fit", 45, 5, 0, false, {"0000 47 01 02 ", "0020 14 15 ", "0040 28 29 2A 2B 2C "}},
        {"a partial row is not read", 200, 3, 0, false, {"0000 47 ", "0020 14 ", "0040 28 "}},
        {"scrolled down two rows", 200, 3, 2, false, {"0040 28 ", "0060 3C ", "0080 50 "}},
        {"wide addresses", 30, 4, 0, true, {"00000000 47 ", "00000020 14 "}},
    };
    for (const Case& c : cases) {
        CHexView view;
        // The fourth option switches the address from 4 digits to 8.
        view.SetOptions(1, 1, 1, c.wideAddress ? 1 : 0);
        std::vector<std::uint8_t> data(static_cast<std::size_t>(c.bytes));
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i);
        data[0] = 0x47;
        Load(view, data);
        const int line = QFontMetrics(view.font()).height();
        // The frame is added on both sides because resize() sets the outer size, while the rows
        // have to fit the viewport inside it.
        view.resize(700, c.rowsHigh * line + line / 2 + 2 * view.frameWidth());
        view.show();
        QApplication::processEvents();
        // The bar counts rows: a value of 2 puts byte 2 * 20 = 40 at the top.
        view.verticalScrollBar()->setValue(c.scrollRows);

        QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(&view);
        ASSERT_NE(readable, nullptr) << c.what;
        EXPECT_EQ(readable->text(QAccessible::Name), QString::fromUtf8("原始数据")) << c.what;
        const std::vector<std::string> read = StaticTexts(readable);
        // Stops the test on a differing count, because the loop below indexes both lists with the
        // same i.
        ASSERT_EQ(read.size(), c.rows.size()) << c.what;
        // rfind with position 0 can match only at the start, so it tests the beginning of the text
        // without searching the rest.
        for (std::size_t i = 0; i < read.size(); ++i)
            EXPECT_EQ(read[i].rfind(c.rows[i], 0), 0u) << c.what << ": " << read[i];
    }
    // The characters end the row: "G" for 0x47, "." for the bytes that do not print.
    CHexView view;
    view.SetOptions(1, 1, 1, 0);
    const std::vector<std::uint8_t> bytes = Bytes({0x47, 0x41, 0x0A, 0x7A});
    Load(view, bytes);
    view.resize(700, 100);
    const std::vector<std::string> rows = StaticTexts(QAccessible::queryAccessibleInterface(&view));
    ASSERT_EQ(rows.size(), 1u);
    // 16 of the 20 cells are empty, and each is filled with 3 blanks, so the characters begin in
    // the same column as in a full row.
    EXPECT_EQ(rows[0], "0000 47 41 0A 7A " + std::string(3 * 16, ' ') + "GA.z");
}

// A row drawn as one stretch and the same row drawn byte by byte (every byte a
// stretch of its own) put every glyph on the same pixels.
TEST(HexView, StretchesStayOnTheCharacterGrid) {
    auto render = [](bool everyByteMarked) {
        CHexView view;
        view.SetOptions(1, 1, 1, 0);
        view.resize(700, 60);
        std::vector<std::uint8_t> data(40);
        // The values run from 0x30 to 0x57, which are printable, so the character column has
        // glyphs to compare too.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(0x30 + i);
        view.SetData(data.data(), data.size());
        if (everyByteMarked)
            for (int i = 1; i <= 40; ++i)
                view.AddColorMark(i, i % 2 ? 0x000000FF : 0x00FF0000);
        else
            view.AddColorMark(40, 0x000000FF);
        QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Records whether a pixel is painted, not its colour, because the two pictures use
        // different mark colours and only the glyph positions have to agree.
        std::vector<bool> ink;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink.push_back((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF);
        return ink;
    };
    EXPECT_EQ(render(false), render(true));
}
