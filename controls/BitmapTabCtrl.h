#pragma once
// The tab bar of the syntax view: each tab drawn as an image chosen by the
// bar's mode, the tab index and whether the tab is current.

#include <QTabBar>
#include <cstdint>

class CBitmapTabCtrl : public QTabBar {
public:
    explicit CBitmapTabCtrl(QWidget* parent = nullptr);

    // Stores the mode (0..3); the caller re-inserts its tabs.
    void SetMode(int mode) { m_nMode = static_cast<std::int16_t>(mode); }
    int Mode() const { return m_nMode; }
    // The label of a tab in a mode; empty where the tab is not drawn.
    static QString Label(int mode, int tab);

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize tabSizeHint(int index) const override;

private:
    std::int16_t m_nMode = 0;
};
