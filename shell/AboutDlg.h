#pragma once
// The About box: product and version lines, a web link, and the build text
// that a click in the top of the box reveals.

#include <QLabel>
#include <QLineEdit>

#include "controls/ShellDialog.h"

class CAboutDlg : public CShellDialog {
public:
    explicit CAboutDlg(QWidget* parent);

    QString BuildText() const { return m_build->text(); }
    // The click handling of the box (client coordinates).
    void OnLeftClick(const QPoint& point);
    static const char* LinkAddress();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QLabel* m_link;       // owned by the dialog (Qt parent)
    QLineEdit* m_build;
};
