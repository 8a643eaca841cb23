#pragma once
// The frame's strip of the eleven view tabs, drawn in the program's colours.
// It refuses the three offline-only views (syntax analysis and the two
// carousel views) while a device mode runs.

#include <QStringList>
#include <QTabBar>

// What the strip asks of its owner (the main frame).
class IViewSwitcher {
public:
    virtual ~IViewSwitcher() = default;
    virtual void SwitchView(int tab) = 0;
};

class CViewTabCtrl : public QTabBar {
public:
    explicit CViewTabCtrl(QWidget* parent = nullptr);

    void SetOwner(IViewSwitcher* owner) { m_pOwner = owner; }
    int LastTab() const { return m_nLastTab; }
    // Makes a tab current without a change notification.
    void SelectQuietly(int tab);
    // The tab texts of the design, in tab order.
    static const QStringList& TabTexts();
    static bool IsOfflineOnly(int tab) { return tab == 7 || tab == 9 || tab == 10; }

protected:
    void paintEvent(QPaintEvent* event) override;
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }

private:
    void OnSelChange(int tab);

    IViewSwitcher* m_pOwner = nullptr;   // not owned
    std::int16_t m_nLastTab = 0;
};
