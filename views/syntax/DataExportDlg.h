#pragma once
// The range dialog of the syntax view's section export: the first and last
// unit (1-based) and the target file. The owner sets start, end and total,
// runs it modally and on OK reads start, end and path back.

#include <QLineEdit>
#include <QString>

#include "controls/ShellDialog.h"

class CDataExportDlg : public CShellDialog {
public:
    explicit CDataExportDlg(QWidget* owner = nullptr);

    int nStart = 1;
    int nEnd = 1;
    int nTotal = 1;
    QString strPath;

    // Shows the owner's values in the edits (done when the dialog opens).
    void LoadFields();
    // Checks the edits; on success stores them and closes with OK.
    void OnExport();
    void OnBrowse();

    // A path chosen in the file dialog, with ".dat" when it has no extension.
    static QString WithDefaultExtension(const QString& path);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_pStart;
    QLineEdit* m_pEnd;
    QLineEdit* m_pTotal;
    QLineEdit* m_pPath;
};
