#pragma once
// What the eleven analysis views share: the background drawn behind their
// controls, the pointer to the frame, the identifier formatting that follows
// the decimal-display option, and a tally of the operations the dispatcher
// and the mode controller called (the frame's tests read it).
//
// Views never own model objects; they read the engine's analyser of the
// current source during the synchronous engine events only.

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

class IFrameOps;

class CAnalysisView : public QWidget {
public:
    CAnalysisView(QWidget* parent, int tab, const QColor& background);

    int Tab() const { return m_nTab; }
    // Builds the view's controls once the frame exists.
    virtual void OnInitialUpdate(IFrameOps* frame);

    // How often an operation was called, and the value of its last call.
    int CallCount(const std::string& operation) const;
    std::intptr_t LastValue(const std::string& operation) const;
    // How many operations were called in all.
    int TotalCalls() const { return m_nCalls; }
    void ClearCalls();
    // Told of every operation of every view, in order (tests record the call
    // order with it); none by default.
    static void SetObserver(std::function<void(const char*)> observer);

    // "%d" in decimal display, else the given hexadecimal format.
    static QString FormatId(unsigned value, const char* hexFormat = "0x%x");

protected:
    void Note(const char* operation, std::intptr_t value = 0);
    void paintEvent(QPaintEvent* event) override;

    IFrameOps* m_pFrame = nullptr;   // not owned
    QColor m_background;

private:
    int m_nTab;
    QPixmap m_backdrop;   // one column, at least 645 high, made in the initial update, grown with the view
    bool m_bInitialised = false;
    // Each operation's name is a literal of its view: the tally keeps the
    // literal (a long analysis makes millions of calls), one entry each.
    struct Tally {
        int count = 0;
        std::intptr_t value = 0;
        long long last = 0;   // m_nCalls at the last call
    };
    std::unordered_map<const char*, Tally> m_tally;
    long long m_nCalls = 0;
};
