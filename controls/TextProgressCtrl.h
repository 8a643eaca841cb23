#pragma once
// A progress bar with a centred text: the caption when one is set, else the
// percentage; the text changes colour exactly at the bar's edge.

#include <QColor>
#include <QString>
#include <QWidget>

class CTextProgressCtrl : public QWidget {
public:
    explicit CTextProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper) {
        m_nLower = lower;
        m_nUpper = upper;
    }
    // Stores the position, redraws at once and returns the previous one.
    int SetPos(int position);
    int GetPos() const { return m_nPos; }
    void SetWindowText(const QString& text);
    QString GetWindowText() const { return m_strText; }
    // The text that a paint shows ("%.2f%%" of the fraction when no caption).
    QString DisplayText() const;
    // The bar's width in a client of the given width (0 when nothing is drawn).
    int BarWidth(int clientWidth) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nPos = 0;
    int m_nUpper = 100;
    int m_nLower = 0;
    QString m_strText;
    QColor m_barColor;
    QColor m_backColor;
    QColor m_textOnBack;
    QColor m_textOnBar;
};
