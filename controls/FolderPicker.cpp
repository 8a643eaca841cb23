/*
 * Asks the user for a folder through Ui().pickFolder. m_bOpen is set around that call, so the
 * setters ignore changes made while it runs.
 */
#include "controls/FolderPicker.h"

#include <QDir>

#include "controls/UiServices.h"

CFolderPicker::CFolderPicker(QWidget* owner, const QString& root, const QString& title)
    : m_pOwner(owner), m_strRoot(root), m_strTitle(title) {}

void CFolderPicker::SetOwner(QWidget* owner) {
    if (!m_bOpen)
        m_pOwner = owner;
}
void CFolderPicker::SetRoot(const QString& root) {
    if (!m_bOpen)
        m_strRoot = root;
}
void CFolderPicker::SetTitle(const QString& title) {
    if (!m_bOpen)
        m_strTitle = title;
}
void CFolderPicker::SetFlags(unsigned flags) {
    if (!m_bOpen)
        m_nFlags = flags;
}

bool CFolderPicker::DoModal() {
    m_bOpen = true;
    // A start folder that does not exist opens at the root (or the home folder).
    QString start = m_strStartFolder;
    // An empty start folder falls back the same way as one that is missing; the root itself is not
    // checked.
    if (start.isEmpty() || !QDir(start).exists())
        start = m_strRoot.isEmpty() ? QDir::homePath() : m_strRoot;
    const QString chosen = Ui().pickFolder(m_pOwner, m_strTitle, start);
    m_bOpen = false;
    // With nothing chosen, the path and result of an earlier call stay as they were.
    if (chosen.isEmpty())
        return false;
    m_strResult.clear();
    m_strPath = QDir::fromNativeSeparators(chosen);
    m_strResult = m_strPath;
    return true;
}
