/*
 * Shows a block of bytes as rows of decimal address, hex pairs and characters, and lets the user
 * select, edit, copy and paste them. The view works on its own copy of the bytes; the top row, the
 * caret and the selection are byte offsets into it. After an edit that changes the length,
 * ClampState brings those offsets back into range and Changed marks the layout stale, repaints and
 * refreshes the screen reader's text. The layout is computed at the next paint, resize or caret
 * check, and supplies the grid that painting and scrolling use.
 */
#include "controls/HexView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <algorithm>
#include <cctype>
#include <cmath>

#include "controls/GlyphMenu.h"
#include "controls/Look.h"
#include "controls/TextsAccessible.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"

namespace {

// Copy and Paste must agree on this name: it carries the raw bytes, next to a text form that other
// programs can read.
const char* const kBinaryFormat = "BinaryData";
constexpr std::uint32_t kAddressColor = 0x007BDA7D;
constexpr std::uint32_t kAfterSelectionHexColor = 0x000AD7DA;

// The mask lets a caller pass a whole byte for its low digit: 0x4F gives 'F', and 0x4F >> 4 gives
// '4'.
char HexDigit(int v) { return "0123456789ABCDEF"[v & 0xF]; }
// The parameter is unsigned because isprint is undefined for the negative values a plain char can
// hold. Each byte yields exactly one character, which keeps the column on its grid.
char Printable(std::uint8_t b) { return std::isprint(b) ? static_cast<char>(b) : '.'; }

// The bytes from `from` to `to` as "XX " each, and as characters.
void AppendBytes(const std::uint8_t* from, const std::uint8_t* to, QString& hex, QString& chars) {
    for (const std::uint8_t* p = from; p < to; ++p) {
        hex += QChar(HexDigit(*p >> 4));
        hex += QChar(HexDigit(*p));
        hex += QChar(' ');
        chars += QChar(Printable(*p));
    }
}

// The viewport, which gives screen readers the rows shown.
class CHexViewport : public QWidget, public IAccessibleTexts {
public:
    explicit CHexViewport(CHexView* view) : QWidget(view), m_view(view) {}
    // Asked of the view at each call, so nothing here has to be kept in step with scrolling or
    // edits.
    QStringList AccessibleTexts() const override { return m_view->VisibleRowTexts(); }
    QAccessible::Role AccessibleRole() const override { return QAccessible::Pane; }

private:
    // Not owned; the view is this widget's parent.
    CHexView* m_view;
};

}  // namespace

CHexView::CHexView(QWidget* parent) : QAbstractScrollArea(parent) {
    // Comes before the viewport calls below, so that the attributes land on the widget that stays
    // in use.
    setViewport(new CHexViewport(this));
    m_font = QFont(QStringLiteral("Courier New"));
    m_font.setStyleHint(QFont::TypeWriter);
    m_font.setFixedPitch(true);
    m_font.setPixelSize(12);
    // Crisp glyphs in exactly the mark colours, as the classic control drew them.
    m_font.setStyleStrategy(QFont::NoAntialias);
    // Rows are drawn a colour stretch at a time on a grid of whole pixels:
    // a fractional advance would let long stretches drift off the grid.
    const qreal advance = QFontMetricsF(m_font).horizontalAdvance(QChar('0'));
    // Rounds the advance up to whole pixels: 7.2 gets 0.8 of extra spacing and becomes 8. RowWidth
    // and UpdateLayout take the same ceiling, so text and cell positions agree.
    if (advance != std::ceil(advance))
        m_font.setLetterSpacing(QFont::AbsoluteSpacing, std::ceil(advance) - advance);
    setFont(m_font);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);   // a narrow view scrolls rather than cutting a row
    // Qt no longer erases the background, so paintEvent has to cover the whole viewport itself.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QString::fromUtf8("原始数据"));
    InstallTextsAccessibility();
    ClearColorMarks();
}

// Only marks the layout stale: the new columns show at the next paint, and no repaint is requested
// here.
void CHexView::SetOptions(int showAddress, int showHex, int showChars, int wideAddress) {
    m_bShowAddress = showAddress != 0;
    m_bShowHex = showHex != 0;
    m_bShowChars = showChars != 0;
    m_bWideAddress = wideAddress != 0;
    m_bUpdateLayout = true;
}

// Copies the bytes, so the caller's buffer may go away afterwards, but it must not point into
// m_data. A null pointer gives an empty view whatever the size. The caret and the top go back to
// the start; a selection is only clamped and colour marks stay, so a caller with new stretches
// clears the marks itself.
void CHexView::SetData(const std::uint8_t* data, std::size_t size) {
    m_data.assign(data, data + (data ? size : 0));
    m_nCaret = 0;
    m_nEditMode = EDIT_HIGH_NIBBLE;
    m_nTop = 0;
    ClampState();
    Changed();
}

// A mark colours the bytes from the previous mark's end up to, but not including, its own end, so
// marks are added in rising order. Returns 0 when added and -1 when the offset lies outside the
// present data, the table is full or a mark already ends there. As the check uses the present
// length, the data has to be set before its marks.
int CHexView::AddColorMark(int endOffset, std::uint32_t colorRef) {
    if (endOffset < 0 || endOffset > Length() || m_nMarks >= kMaxColorMarks)
        return -1;
    for (int i = 0; i < m_nMarks; ++i)
        if (m_markEnd[static_cast<std::size_t>(i)] == endOffset)
            return -1;
    m_markEnd[static_cast<std::size_t>(m_nMarks)] = endOffset;
    m_markColor[static_cast<std::size_t>(m_nMarks)] = colorRef;
    ++m_nMarks;
    viewport()->update();
    return 0;
}

void CHexView::ClearColorMarks() {
    m_markColor.fill(0);
    m_markEnd.fill(-1);
    m_nMarks = 0;
    viewport()->update();
}

// Walks the marks in the order they were added. With ends 4 and 188, bytes 0 to 3 take the first
// colour, 4 to 187 the second, and from 188 on the text is black.
QColor CHexView::ByteColor(int offset) const {
    int from = 0;
    for (int i = 0; i < m_nMarks; ++i) {
        const int end = m_markEnd[static_cast<std::size_t>(i)];
        if (offset >= from && offset < end)
            return look::FromColorRef(m_markColor[static_cast<std::size_t>(i)]);
        from = end;
    }
    return Qt::black;
}

// Needs at least one colour mark and the menu switched on, and refuses while the analyzer of the
// current source is active. Any source number other than 0 selects analyzer 1.
bool CHexView::CanOfferMenu() const {
    if (m_nMarks == 0 || !m_bMenuEnabled)
        return false;
    if (g_pEngine && g_pEngine->Analyzer(g_nCurSource.load() ? 1 : 0).bActive.load())
        return false;
    return true;
}

// Holds the address, hex and characters even when a column is switched off on screen. `start` must
// lie within the data. The hex part of a short last row is padded to full width, so its characters
// line up with the rows above.
QString CHexView::RowText(int start) const {
    const int end = std::min(Length(), start + kBytesPerRow);
    QString hex, chars;
    AppendBytes(m_data.data() + start, m_data.data() + end, hex, chars);
    return QString::asprintf(m_bWideAddress ? "%08d " : "%04d ", start) + hex.leftJustified(3 * kBytesPerRow) + chars;
}

QString CHexView::RowsText() const {
    QString text;
    for (int start = 0; start < Length(); start += kBytesPerRow)
        text += RowText(start) + QChar('\n');
    return text;
}

QStringList CHexView::VisibleRowTexts() const {
    // Measured here rather than taken from the layout step, which runs only
    // when the view paints: a hidden view is read with the rows it would show.
    const int lineHeight = std::max(1, QFontMetrics(m_font).height());
    const int rows = viewport()->height() / lineHeight;
    // MaxTop can have shrunk since the last layout, so the top is clamped again here without
    // changing the view's state.
    const int top = std::clamp(m_nTop, 0, MaxTop());
    QStringList texts;
    for (int row = 0; row < rows && top + row * kBytesPerRow < Length(); ++row)
        texts << RowText(top + row * kBytesPerRow);
    return texts;
}

void CHexView::TellScreenReader() { AnnounceAccessibleTexts(viewport()); }

// Layout and scrolling.

int CHexView::MaxTop() const {
    // Counts a partly filled last row as a row. The result is a byte offset, not a row number: if
    // a row held 16 bytes, 100 bytes would make 7 rows, and with 5 lines on a page the top could
    // go no further than row 2, offset 32.
    const int rows = (Length() + kBytesPerRow - 1) / kBytesPerRow;
    return std::max(0, rows - m_nLinesPerPage) * kBytesPerRow;
}

// Measures the font itself rather than using m_nCharWidth, so sizeHint works before the first
// layout. The cell counts (9 or 5 for the address, 3 for each hex byte, 1 for each character) must
// match the column origins in UpdateLayout.
int CHexView::RowWidth() const {
    const int w = std::max(1, static_cast<int>(std::ceil(QFontMetricsF(m_font).horizontalAdvance(QChar('0')))));
    return ((m_bShowAddress ? (m_bWideAddress ? 9 : 5) : 0) + (m_bShowHex ? 3 * kBytesPerRow : 0) +
            (m_bShowChars ? kBytesPerRow : 0)) * w;
}

// Leaves room for the vertical scroll bar, so that a full row fits beside it.
QSize CHexView::sizeHint() const {
    return QSize(RowWidth() + 2 * frameWidth() + verticalScrollBar()->sizeHint().width(),
                 QAbstractScrollArea::sizeHint().height());
}

// Recomputes all that depends on font, columns, viewport size and data length. The lines per page
// must be known before MaxTop is used for the scroll range and the top offset.
void CHexView::UpdateLayout() {
    const QFontMetrics metrics(m_font);
    m_nCharWidth = std::max(1, static_cast<int>(std::ceil(QFontMetricsF(m_font).horizontalAdvance(QChar('0')))));
    m_nLineHeight = std::max(1, metrics.height());
    m_nHexOrigin = m_bShowAddress ? (m_bWideAddress ? 9 : 5) * m_nCharWidth : 0;
    m_nCharOrigin = m_nHexOrigin + (m_bShowHex ? 3 * m_nCharWidth * kBytesPerRow : 0);
    {
        QScrollBar* across = horizontalScrollBar();
        const QSignalBlocker blockAcross(across);
        across->setRange(0, std::max(0, RowWidth() - viewport()->width()));
        across->setPageStep(std::max(1, viewport()->width()));
        across->setSingleStep(m_nCharWidth);
    }
    m_nLinesPerPage = std::max(1, viewport()->height() / m_nLineHeight);
    m_bHalfPage = Length() % kBytesPerRow != 0;
    m_bUpdateLayout = false;

    QScrollBar* bar = verticalScrollBar();
    // Without the block, a change of range or value would reach scrollContentsBy, which would
    // carry the caret along although the user did not scroll.
    const QSignalBlocker block(bar);
    bar->setRange(0, MaxTop() / kBytesPerRow);
    bar->setPageStep(m_nLinesPerPage);
    bar->setSingleStep(1);
    m_nTop = std::min(m_nTop, MaxTop());
    bar->setValue(m_nTop / kBytesPerRow);
}

void CHexView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateLayout();
    TellScreenReader();
}

void CHexView::scrollContentsBy(int, int) {
    // The bar counts rows while m_nTop counts bytes. A sideways scroll also ends up here with
    // `moved` at 0: it only repaints, and paintEvent applies the horizontal shift.
    const int newTop = std::clamp(verticalScrollBar()->value() * kBytesPerRow, 0, MaxTop());
    const int moved = newTop - m_nTop;
    m_nTop = newTop;
    // A scroll from the bar carries the caret along.
    if (!m_bScrollingFromCaret && Length() > 0)
        m_nCaret = std::clamp(m_nCaret + moved, 0, Length() - 1);
    viewport()->update();
    if (moved != 0)
        TellScreenReader();
}

// `line` is a row number; the bar limits it to its range. setValue calls scrollContentsBy before
// it returns, so the flag only has to hold around that one call.
void CHexView::ScrollToLine(int line, bool moveCaret) {
    m_bScrollingFromCaret = !moveCaret;
    verticalScrollBar()->setValue(std::max(0, line));
    m_bScrollingFromCaret = false;
}

void CHexView::EnsureCaretVisible() {
    // After an edit the lines per page and the bar's range may be out of date, and the bar would
    // cut a scroll to its old range.
    if (m_bUpdateLayout)
        UpdateLayout();
    const int row = m_nCaret / kBytesPerRow;
    const int topRow = m_nTop / kBytesPerRow;
    if (row < topRow)
        ScrollToLine(row, false);
    else if (row >= topRow + m_nLinesPerPage)
        ScrollToLine(row - m_nLinesPerPage + 1, false);
}

// Painting.

void CHexView::paintEvent(QPaintEvent*) {
    if (m_bUpdateLayout)
        UpdateLayout();
    // Everything is drawn off screen and copied in one step, which avoids flicker; the white fill
    // also covers the area below the last row.
    QPixmap buffer(viewport()->size());
    buffer.fill(Qt::white);
    if (!m_data.empty()) {
        QPainter p(&buffer);
        p.setFont(m_font);
        p.translate(-horizontalScrollBar()->value(), 0);
        const int w = m_nCharWidth, h = m_nLineHeight;
        const int ascent = QFontMetrics(m_font).ascent();
        int selStart = -1, selEnd = -1;
        if (HasSelection())
            OrderedSelection(selStart, selEnd);
        // The selection is shown only in the column being edited; the other one keeps its mark
        // colours. In address mode neither flag is set and the plain form is drawn.
        const bool hexSelection = selStart >= 0 && (m_nEditMode == EDIT_HIGH_NIBBLE || m_nEditMode == EDIT_LOW_NIBBLE);
        const bool charSelection = selStart >= 0 && m_nEditMode == EDIT_CHARS;
        const QColor highlight = look::FromColorRef(look::kHighlight);
        auto drawCell = [&](int x, int y, const QString& text, const QColor& pen, const QColor* back) {
            if (back)
                p.fillRect(x, y, w * static_cast<int>(text.size()), h, *back);
            p.setPen(pen);
            p.drawText(x, y + ascent, text);
        };
        // Only rows that fit completely are drawn, the same rule VisibleRowTexts applies.
        for (int row = 0; (row + 1) * h <= buffer.height(); ++row) {
            const int start = m_nTop + row * kBytesPerRow;
            if (start >= Length())
                break;
            const int y = row * h;
            if (m_bShowAddress) {
                const QString address = QString::asprintf(m_bWideAddress ? "%08d " : "%04d ", start);
                // The cut keeps a long address out of the hex column: 10000 still fits, as it
                // takes the cell that otherwise holds the space.
                drawCell(0, y, address.left(m_bWideAddress ? 8 : 5), look::FromColorRef(kAddressColor), nullptr);
            }
            const int end = std::min(Length(), start + kBytesPerRow);
            if (!hexSelection && !charSelection) {
                // Plain form: one text per stretch of one colour.
                for (int i = start; i < end;) {
                    const QColor colour = ByteColor(i);
                    int j = i + 1;
                    while (j < end && ByteColor(j) == colour)
                        ++j;
                    QString hex, chars;
                    AppendBytes(m_data.data() + i, m_data.data() + j, hex, chars);
                    if (m_bShowHex)
                        drawCell(m_nHexOrigin + 3 * w * (i - start), y, hex, colour, nullptr);
                    if (m_bShowChars)
                        drawCell(m_nCharOrigin + w * (i - start), y, chars, colour, nullptr);
                    i = j;
                }
                continue;
            }
            for (int i = start; i < end; ++i) {
                const int column = i - start;
                const std::uint8_t b = m_data[static_cast<std::size_t>(i)];
                const bool selected = i >= selStart && i < selEnd;
                if (m_bShowHex) {
                    const QString cell = QString(QChar(HexDigit(b >> 4))) + QChar(HexDigit(b)) + QChar(' ');
                    const int x = m_nHexOrigin + 3 * w * column;
                    if (!hexSelection)
                        drawCell(x, y, cell, ByteColor(i), nullptr);
                    else if (selected)
                        drawCell(x, y, cell, Qt::white, &highlight);
                    else
                        drawCell(x, y, cell, i < selStart ? QColor(Qt::black) : look::FromColorRef(kAfterSelectionHexColor),
                                 nullptr);
                }
                if (m_bShowChars) {
                    const QString cell(QChar(Printable(b)));
                    const int x = m_nCharOrigin + w * column;
                    if (!charSelection)
                        drawCell(x, y, cell, ByteColor(i), nullptr);
                    else if (selected)
                        drawCell(x, y, cell, Qt::white, &highlight);
                    else
                        drawCell(x, y, cell, Qt::black, nullptr);
                }
            }
        }
        // The caret, as an inverted cell.
        if (hasFocus() && !HasSelection() && m_nCaret >= m_nTop) {
            const int row = (m_nCaret - m_nTop) / kBytesPerRow, column = (m_nCaret - m_nTop) % kBytesPerRow;
            int x = 0, width = w;
            switch (m_nEditMode) {
            case EDIT_ADDRESS: width = (m_bWideAddress ? 8 : 4) * w; break;
            case EDIT_CHARS: x = m_nCharOrigin + w * column; break;
            case EDIT_HIGH_NIBBLE: x = m_nHexOrigin + 3 * w * column; break;
            // The low digit is the second of a byte's three cells: in column 2 the byte takes
            // cells 6 to 8 and the caret stands on 7.
            default: x = m_nHexOrigin + (3 * column + 1) * w; break;
            }
            if ((row + 1) * h <= buffer.height()) {
                // XOR with white inverts the cell, so black on white turns into white on black and
                // the digit stays readable.
                p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
                p.fillRect(x, row * h, width, h, Qt::white);
            }
        }
    }
    QPainter screen(viewport());
    screen.drawPixmap(0, 0, buffer);
}

// Editing.

void CHexView::OrderedSelection(int& start, int& end) const {
    start = std::min(m_nSelStart, m_nSelEnd);
    end = std::max(m_nSelStart, m_nSelEnd);
}

// Restores the rules after any change of length: the caret is on an existing byte, or 0 when there
// is none, and the selection lies within the data or both its ends are -1. An empty selection
// counts as none.
void CHexView::ClampState() {
    const int length = Length();
    m_nCaret = length == 0 ? 0 : std::clamp(m_nCaret, 0, length - 1);
    if (m_nSelStart >= 0 || m_nSelEnd >= 0) {
        m_nSelStart = std::clamp(m_nSelStart, 0, length);
        m_nSelEnd = std::clamp(m_nSelEnd, 0, length);
        if (m_nSelStart == m_nSelEnd)
            m_nSelStart = m_nSelEnd = -1;
    }
    // Allows the last row as the top, a wider limit than MaxTop, since the lines per page may be
    // stale here; UpdateLayout tightens it. With no data the division gives 0.
    m_nTop = std::clamp(m_nTop, 0, std::max(0, (length - 1) / kBytesPerRow * kBytesPerRow));
}

void CHexView::Changed() {
    m_bUpdateLayout = true;
    // The whole dump is built anew at each change, so the cost of a single typed digit grows with
    // the size of the data.
    setAccessibleDescription(RowsText());
    viewport()->update();
    TellScreenReader();
}

void CHexView::DeleteBytes(int start, int end) {
    start = std::clamp(start, 0, Length());
    // Clamped against the new start, so a reversed range removes nothing. The selection is dropped
    // because its offsets no longer fit the bytes.
    end = std::clamp(end, start, Length());
    m_data.erase(m_data.begin() + start, m_data.begin() + end);
    m_nSelStart = m_nSelEnd = -1;
    ClampState();
    Changed();
}

// A null `bytes` inserts `count` zeros; otherwise it must not point into m_data, which the
// insertion moves. The caret keeps its offset, so callers place it themselves.
void CHexView::InsertBytes(int at, const std::uint8_t* bytes, int count) {
    if (count <= 0)
        return;
    at = std::clamp(at, 0, Length());
    if (bytes)
        m_data.insert(m_data.begin() + at, bytes, bytes + count);
    else
        m_data.insert(m_data.begin() + at, static_cast<std::size_t>(count), std::uint8_t{0});
    ClampState();
    Changed();
}

// In the hex column a sideways move goes by digits: right from a high digit reaches the low digit
// of the same byte, and only the next one steps to the following byte. Up and down keep the digit.
// The selection is left to the callers.
void CHexView::MoveCaret(int dx, int dy) {
    if (m_nEditMode == EDIT_ADDRESS || m_data.empty())
        return;
    const int before = m_nCaret;
    int step = dy * kBytesPerRow;
    if (m_nEditMode == EDIT_CHARS) {
        step += dx;
    } else if (dx != 0) {
        const bool high = m_nEditMode == EDIT_HIGH_NIBBLE;
        m_nEditMode = high ? EDIT_LOW_NIBBLE : EDIT_HIGH_NIBBLE;
        if (high && dx < 0)
            step -= 1;
        else if (!high && dx > 0)
            step += 1;
    }
    m_nCaret = before + step;
    // The two ends differ: a step before the start stops at byte 0, while one past the end is
    // taken back. If a row held 16 bytes, Up from 5 would go to 0, but Down from 90 in 100 bytes
    // would stay at 90.
    if (m_nCaret < 0)
        m_nCaret = 0;
    else if (m_nCaret >= Length())
        m_nCaret -= step;
    m_nCaret = std::clamp(m_nCaret, 0, Length() - 1);
    EnsureCaretVisible();
    viewport()->update();
}

// Overwrites in place and never changes the length. Typing 'a' then '5' on the high digit of 0x3C
// gives 0xAC and then 0xA5, after which the caret stands on the next byte.
void CHexView::TypeCharacter(char32_t ch) {
    if (m_data.empty() || m_nCaret >= Length())
        return;
    m_nSelStart = m_nSelEnd = -1;
    std::uint8_t& byte = m_data[static_cast<std::size_t>(m_nCaret)];
    if (m_nEditMode == EDIT_CHARS) {
        if (ch > 0xFF)
            return;
        byte = static_cast<std::uint8_t>(ch);
        Changed();
        MoveCaret(1, 0);
        return;
    }
    if (m_nEditMode == EDIT_ADDRESS)
        return;
    int digit = -1;
    if (ch >= '0' && ch <= '9')
        digit = static_cast<int>(ch - '0');
    else if (ch >= 'a' && ch <= 'f')
        digit = static_cast<int>(ch - 'a' + 10);
    if (digit < 0)
        return;
    if (m_nEditMode == EDIT_HIGH_NIBBLE)
        byte = static_cast<std::uint8_t>((byte & 0x0F) | digit << 4);
    else
        byte = static_cast<std::uint8_t>((byte & 0xF0) | digit);
    Changed();
    MoveCaret(1, 0);
}

void CHexView::OnCommand(int command) {
    switch (command) {
    case ID_EDIT_CLEAR: DeleteSelection(); break;
    case ID_EDIT_COPY: Copy(); break;
    case ID_EDIT_CUT: Cut(); break;
    case ID_EDIT_PASTE: Paste(); break;
    case ID_EDIT_SELECT_ALL: SelectAll(); break;
    default: break;   // undo is accepted and does nothing
    }
}

// Puts two forms on the clipboard: the exact bytes for Paste, and a text that follows the edited
// column. In the character column unprintable bytes become dots in the text, so only the binary
// form brings them back.
void CHexView::Copy() {
    if (!HasSelection())
        return;
    int start = 0, end = 0;
    OrderedSelection(start, end);
    const QByteArray bytes(reinterpret_cast<const char*>(m_data.data()) + start, end - start);
    QByteArray text;
    for (char c : bytes) {
        const std::uint8_t b = static_cast<std::uint8_t>(c);
        if (m_nEditMode == EDIT_CHARS) {
            text += Printable(b);
        } else {
            text += HexDigit(b >> 4);
            text += HexDigit(b);
            text += ' ';
        }
    }
    auto* mime = new QMimeData;   // the clipboard takes it
    mime->setData(QString::fromLatin1(kBinaryFormat), bytes);
    mime->setText(QString::fromLatin1(text));
    QApplication::clipboard()->setMimeData(mime);
}

void CHexView::Cut() {
    if (!HasSelection())
        return;
    Copy();
    int start = 0, end = 0;
    OrderedSelection(start, end);
    DeleteBytes(start, end);
}

void CHexView::Paste() {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime)
        return;
    QByteArray bytes;
    // The binary form goes first because the text is inserted as characters and not read as hex:
    // the text "47" gives the bytes 0x34, 0x37 and 0x00.
    if (mime->hasFormat(QString::fromLatin1(kBinaryFormat))) {
        bytes = mime->data(QString::fromLatin1(kBinaryFormat));
    } else if (mime->hasText()) {
        // A text block on the clipboard ends with its NUL; it is inserted whole.
        bytes = mime->text().toLatin1();
        bytes.append('\0');
    } else {
        return;
    }
    const int caret = m_nCaret;
    // On the low digit the caret is already inside its byte, so the new bytes go after it. A
    // selection is replaced instead, and its start takes over as the place.
    int at = m_nEditMode == EDIT_LOW_NIBBLE ? caret + 1 : caret;
    if (HasSelection()) {
        int start = 0, end = 0;
        OrderedSelection(start, end);
        DeleteBytes(start, end);
        at = start;
    }
    InsertBytes(at, reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<int>(bytes.size()));
    // DeleteBytes may have pulled the caret back. With 10 bytes, the caret at 9 and bytes 4 to 9
    // replaced by six others, it drops to 3 in between and returns to 9 here; ClampState covers a
    // shorter paste.
    m_nCaret = caret;
    ClampState();
    viewport()->update();
}

void CHexView::SelectAll() {
    m_nSelStart = 0;
    m_nSelEnd = Length();
    // On an empty view both ends are 0, which this turns back into no selection.
    ClampState();
    viewport()->update();
}

void CHexView::DeleteSelection() {
    if (!HasSelection())
        return;
    int start = 0, end = 0;
    OrderedSelection(start, end);
    // Set before the deletion, so that the clamping inside DeleteBytes corrects it when the tail
    // of the data goes.
    m_nCaret = start;
    DeleteBytes(start, end);
}

bool CHexView::focusNextPrevChild(bool) { return false; }   // Tab switches the column

void CHexView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // The caret is drawn only while the view has focus, so a change of focus needs a repaint.
    viewport()->update();
}

void CHexView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void CHexView::keyPressEvent(QKeyEvent* event) {
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int key = event->key();
    // Runs a move and then extends the selection with Shift or drops it without. The first Shift
    // move fixes the start at the old caret. With extendsPastCaret the caret's own byte is
    // included in the hex column: Shift+Right on the high digit of byte 5 leaves the caret on 5
    // but selects 5 up to 6, one whole byte.
    auto moveWithSelection = [&](auto move, bool extendsPastCaret) {
        const int before = m_nCaret;
        move();
        if (shift) {
            if (m_nSelStart < 0)
                m_nSelStart = before;
            const bool hex = m_nEditMode == EDIT_HIGH_NIBBLE || m_nEditMode == EDIT_LOW_NIBBLE;
            m_nSelEnd = m_nCaret + (extendsPastCaret && hex ? 1 : 0);
        } else {
            m_nSelStart = m_nSelEnd = -1;
        }
        ClampState();
        viewport()->update();
    };
    if (ctrl && key == Qt::Key_C) {
        Copy();
        return;
    }
    if (ctrl && key == Qt::Key_X) {
        Cut();
        return;
    }
    if (ctrl && key == Qt::Key_V) {
        if (!m_data.empty())
            Paste();
        return;
    }
    if (ctrl && key == Qt::Key_Z)
        return;
    switch (key) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Relies on the numeric order of the edit modes: those up to EDIT_CHARS lead to the high
        // digit, those above it to the characters.
        m_nEditMode = m_nEditMode <= EDIT_CHARS ? EDIT_HIGH_NIBBLE : EDIT_CHARS;
        viewport()->update();
        return;
    case Qt::Key_Left: moveWithSelection([&] { MoveCaret(-1, 0); }, false); return;
    case Qt::Key_Right: moveWithSelection([&] { MoveCaret(1, 0); }, true); return;
    case Qt::Key_Up: moveWithSelection([&] { MoveCaret(0, -1); }, false); return;
    case Qt::Key_Down: moveWithSelection([&] { MoveCaret(0, 1); }, true); return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        moveWithSelection(
            [&] {
                const int lines = key == Qt::Key_PageUp ? -m_nLinesPerPage : m_nLinesPerPage;
                // The scroll itself carries the caret, by as many rows as the view really moved; a
                // page up from row 3 moves both by 3 rows. MoveCaret(0, 0) then only makes sure
                // that the caret is in view.
                ScrollToLine(m_nTop / kBytesPerRow + lines, true);
                MoveCaret(0, 0);
            },
            false);
        return;
    case Qt::Key_Home:
        moveWithSelection(
            [&] {
                if (ctrl) {
                    // Scrolls without carrying the caret, which is then set directly.
                    ScrollToLine(0, false);
                    m_nCaret = 0;
                } else {
                    m_nCaret -= m_nCaret % kBytesPerRow;
                }
            },
            false);
        return;
    case Qt::Key_End:
        moveWithSelection(
            [&] {
                if (m_data.empty())
                    return;
                if (ctrl) {
                    m_nCaret = Length() - 1;
                    EnsureCaretVisible();
                } else {
                    // The last byte of the caret's row, or of the data when the row is short.
                    m_nCaret = std::min(Length() - 1, m_nCaret - m_nCaret % kBytesPerRow + kBytesPerRow - 1);
                }
            },
            false);
        return;
    case Qt::Key_Insert:
        if (!m_data.empty()) {
            int start = 0, end = 0;
            if (HasSelection())
                OrderedSelection(start, end);
            // Inserts as many zero bytes as are selected, or one without a selection. The caret
            // keeps its offset and so stands on the first new byte.
            InsertBytes(m_nCaret, nullptr, std::max(1, end - start));
        }
        return;
    case Qt::Key_Delete:
        if (HasSelection())
            DeleteSelection();
        else if (!m_data.empty())
            DeleteBytes(m_nCaret, m_nCaret + 1);
        return;
    case Qt::Key_Backspace:
        if (!m_data.empty() && m_nCaret > 0) {
            --m_nCaret;
            DeleteBytes(m_nCaret, m_nCaret + 1);
        }
        return;
    default: break;
    }
    const QString text = event->text();
    // Control characters, such as those from Enter or Escape, go to the base class instead of
    // being typed as bytes.
    if (!text.isEmpty() && !ctrl && text[0].unicode() >= 0x20) {
        TypeCharacter(text[0].unicode());
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void CHexView::contextMenuEvent(QContextMenuEvent* event) {
    if (!CanOfferMenu())
        return;
    GlyphMenu menu(QString::fromUtf8("Section导出"), this);
    QAction* exportAction = menu.addAction(QString::fromUtf8("导出"));
    // The item carries its command number as data, which is where GlyphMenu::CommandOf looks
    // first.
    exportAction->setData(ID_SECTION_EXPORT);
    // exec waits until the menu closes and gives null when nothing was chosen, so a dismissed menu
    // exports nothing; nor does a view whose handler was not set.
    if (menu.exec(event->globalPos()) == exportAction && m_onSectionExport)
        m_onSectionExport();
}
