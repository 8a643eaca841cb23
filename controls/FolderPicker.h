#pragma once
// Chooses a folder: opens the folder dialog on a start folder and gives the
// chosen folder's path. Lives on the caller's stack for one browse.

#include <QString>

class QWidget;

class CFolderPicker {
public:
    CFolderPicker(QWidget* owner, const QString& root, const QString& title);

    // Each takes effect only while no dialog is open.
    void SetOwner(QWidget* owner);
    void SetRoot(const QString& root);
    void SetTitle(const QString& title);
    void SetFlags(unsigned flags);

    // True when a folder was chosen; the result then holds its path.
    bool DoModal();
    QString GetPath() const { return m_strPath; }
    bool IsOpen() const { return m_bOpen; }

    QString m_strStartFolder;
    QString m_strResult;

private:
    QWidget* m_pOwner;   // not owned
    QString m_strRoot;
    QString m_strTitle;
    unsigned m_nFlags = 5;
    QString m_strPath;
    bool m_bOpen = false;
};
