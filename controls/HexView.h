#pragma once
// The byte viewer and editor of the syntax views: offset, hexadecimal and
// character columns, 20 bytes a row, up to 20 coloured stretches that the
// owner sets to show the structure of a packet, a caret for nibble- or
// character-wise editing, a keyboard selection, and clipboard exchange as
// raw bytes ("BinaryData") and as text. It keeps its own copy of the bytes;
// edits change only that copy. Caret and selection are kept inside the data,
// so no edit ever addresses a byte past its end.
//
// The bytes also reach the accessibility tree: every row shown is a text of
// its own (offset, bytes, characters), a child of the viewport (the scroll
// area's own interface keeps the view), and all rows together are the
// accessible description.

#include <QAbstractScrollArea>
#include <QFont>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>


class CHexView : public QAbstractScrollArea {
public:
    static constexpr int kBytesPerRow = 20;
    static constexpr int kMaxColorMarks = 20;
    enum EditMode { EDIT_ADDRESS = 0, EDIT_CHARS = 1, EDIT_HIGH_NIBBLE = 2, EDIT_LOW_NIBBLE = 3 };
    // Standard edit command numbers.
    enum Command {
        ID_EDIT_CLEAR = 57632,
        ID_EDIT_COPY = 57634,
        ID_EDIT_CUT = 57635,
        ID_EDIT_PASTE = 57637,
        ID_EDIT_SELECT_ALL = 57642,
        ID_EDIT_UNDO = 57643,
    };
    static constexpr int ID_SECTION_EXPORT = 32869;

    explicit CHexView(QWidget* parent = nullptr);

    void SetOptions(int showAddress, int showHex, int showChars, int wideAddress);
    void SetData(const std::uint8_t* data, std::size_t size);
    // -1 (nothing stored) for an offset below 0 or beyond the length, a 21st
    // mark or an offset already marked; else 0.
    int AddColorMark(int endOffset, std::uint32_t colorRef);
    void ClearColorMarks();
    // The owner's section export in the right-click menu.
    void SetMenuEnabled(bool enabled) { m_bMenuEnabled = enabled; }
    bool MenuEnabled() const { return m_bMenuEnabled; }
    // Called for the menu's "导出" (command 32869).
    void SetSectionExportHandler(std::function<void()> handler) { m_onSectionExport = std::move(handler); }
    // Whether the right-click menu is offered now: marks, the owner's flag,
    // and no analysis running on the current source.
    bool CanOfferMenu() const;

    // The edit commands.
    void OnCommand(int command);
    void Copy();
    void Cut();
    void Paste();
    void SelectAll();
    void DeleteSelection();

    const std::vector<std::uint8_t>& Data() const { return m_data; }
    int Caret() const { return m_nCaret; }
    int Mode() const { return m_nEditMode; }
    int Top() const { return m_nTop; }
    int SelectionStart() const { return m_nSelStart; }
    int SelectionEnd() const { return m_nSelEnd; }
    int MarkCount() const { return m_nMarks; }
    int LinesPerPage() const { return m_nLinesPerPage; }
    // Pixels of a whole row (offset, bytes and characters as shown); the
    // view asks for that width and scrolls sideways when it gets less.
    int RowWidth() const;
    QSize sizeHint() const override;
    // The character grid measured by the layout step.
    int CharWidth() const { return m_nCharWidth; }
    int LineHeight() const { return m_nLineHeight; }
    // The colour the marks give the byte at `offset` (black without a mark).
    QColor ByteColor(int offset) const;
    // The rows as text: "0000 47 40 11 ...  G@." one a line.
    QString RowsText() const;
    // The rows shown now (whole rows from the top one), one text each, as
    // a screen reader reads them.
    QStringList VisibleRowTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

private:
    void UpdateLayout();
    void MoveCaret(int dx, int dy);
    void ScrollToLine(int line, bool moveCaret);
    void EnsureCaretVisible();
    void TypeCharacter(char32_t ch);
    void DeleteBytes(int start, int end);
    void InsertBytes(int at, const std::uint8_t* bytes, int count);
    void ClampState();
    bool HasSelection() const { return m_nSelStart >= 0 && m_nSelEnd >= 0 && m_nSelStart != m_nSelEnd; }
    void OrderedSelection(int& start, int& end) const;
    void Changed();
    QString RowText(int start) const;
    void TellScreenReader();
    int Length() const { return static_cast<int>(m_data.size()); }
    int MaxTop() const;

    std::vector<std::uint8_t> m_data;
    int m_nTop = 0;
    int m_nCaret = 0;
    int m_nEditMode = EDIT_ADDRESS;
    int m_nSelStart = -1;
    int m_nSelEnd = -1;
    int m_nLinesPerPage = 1;
    bool m_bShowAddress = true, m_bShowHex = true, m_bShowChars = true, m_bWideAddress = true;
    bool m_bHalfPage = false;
    bool m_bUpdateLayout = true;
    bool m_bCaretShown = false;
    QFont m_font;
    int m_nLineHeight = 12;
    int m_nCharWidth = 7;
    int m_nHexOrigin = 0;
    int m_nCharOrigin = 0;
    std::array<std::uint32_t, kMaxColorMarks> m_markColor{};
    std::array<int, kMaxColorMarks> m_markEnd{};
    int m_nMarks = 0;
    bool m_bMenuEnabled = false;
    bool m_bScrollingFromCaret = false;
    std::function<void()> m_onSectionExport;
};
