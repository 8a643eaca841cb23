#pragma once
// The choice of the played PIDs ("视音频解码选项") when the basic
// information view finds more than one video or audio stream for a
// playback. Modeless; the owner fills the two lists after creation, and OK
// hands the chosen positions back (-1 where nothing is chosen).

#include <QComboBox>
#include <QKeyEvent>
#include <functional>

#include "controls/ShellDialog.h"

class CDecodeOptionDlg : public CShellDialog {
public:
    // onChosen(videoIndex, audioIndex) runs on OK, before the dialog closes.
    CDecodeOptionDlg(QWidget* owner, std::function<void(int videoIndex, int audioIndex)> onChosen);

    QComboBox* VideoList() const { return m_video; }
    QComboBox* AudioList() const { return m_audio; }
    void OnOK();
    void OnCancel();

protected:
    // Escape does not close this dialog.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QComboBox* m_video;  // owned by the dialog (Qt parent)
    QComboBox* m_audio;
    std::function<void(int, int)> m_onChosen;
};
