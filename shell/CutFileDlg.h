#pragma once
// "截取TS文件": a byte range of a TS file copied into a new file. The copy
// runs on a worker thread in chunks of 1,024,000 bytes while the dialog
// shows the progress; the window keeps painting and the dialog stays locked
// until the copy has ended.
//
// The copy goes to a temporary file in the target's folder, which takes the
// target's name only when every byte is written and flushed: a failed copy
// leaves no partial target behind (and an existing target stays as it was).

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "shell/BackgroundTask.h"
#include "controls/ShellDialog.h"

class CTextProgressCtrl;

inline constexpr std::int64_t kCutChunkBytes = 1024000;
inline constexpr std::int64_t kCutOffsetMax = 2047000000;

enum CutResult : int {
    CUT_DONE = 0,
    CUT_SOURCE_OPEN_FAILED,
    CUT_TARGET_OPEN_FAILED,
    CUT_READ_FAILED,
    CUT_WRITE_FAILED,
    CUT_CANCELLED,
};

// One copy of a byte range. Open on the GUI thread, Copy on the worker; the
// progress (Copied) and Cancel from any thread.
class CTsFileCut {
public:
    // Writes one chunk; false on failure (errno tells why). Tests put a
    // failing one in place of the file write.
    using ChunkWriter = std::function<bool(std::FILE*, const std::uint8_t*, std::size_t)>;
    static void SetChunkWriter(ChunkWriter writer);

    CTsFileCut() = default;
    ~CTsFileCut();
    CTsFileCut(const CTsFileCut&) = delete;
    CTsFileCut& operator=(const CTsFileCut&) = delete;

    // Opens the source and a new temporary file beside the target.
    CutResult Open(const std::string& source, const std::string& target);
    // Copies `length` bytes from `offset` (fewer when the source ends before),
    // then gives the temporary file the target's name; on failure removes it.
    CutResult Copy(std::int64_t offset, std::int64_t length);
    void Cancel() { m_cancel = true; }

    std::int64_t Copied() const { return m_copied.load(); }
    // The errno of the failure, 0 when none was known.
    int Error() const { return m_error; }
    const std::string& TemporaryPath() const { return m_temporary; }

private:
    CutResult Fail(CutResult result, int error);
    void CloseAndRemove();

    std::FILE* m_source = nullptr;
    std::FILE* m_target = nullptr;
    std::string m_targetPath;
    std::string m_temporary;
    std::atomic<std::int64_t> m_copied{0};
    std::atomic<bool> m_cancel{false};
    int m_error = 0;
};

// The target as chosen in the save dialog, with ".ts" when its file name has no dot.
std::string CutTargetWithExtension(const std::string& path);
// A byte count typed into the offset and length edits: a decimal 64-bit
// number, optionally signed; false when there is none.
bool ParseCutNumber(const std::string& text, std::int64_t& value);

class CCutTsFileDlg : public CShellDialog {
public:
    explicit CCutTsFileDlg(QWidget* owner);
    ~CCutTsFileDlg() override;

    void OnBrowseSource();
    void OnBrowseTarget();
    // Checks the input, opens the files and starts the copy.
    void OnStart();
    bool Copying() const { return m_task.Busy(); }

    QLineEdit* SourceEdit() const { return m_source; }
    QLabel* SourceSize() const { return m_sourceSize; }
    QLineEdit* TargetEdit() const { return m_target; }
    QLineEdit* OffsetEdit() const { return m_offset; }
    QLineEdit* LengthEdit() const { return m_length; }
    CTextProgressCtrl* Progress() const { return m_progress; }
    QLabel* CopiedText() const { return m_copied; }
    QPushButton* StartButton() const { return m_start; }
    QPushButton* CloseButton() const { return m_close; }
    std::int64_t SourceBytes() const { return m_nSourceSize; }

    // Closing is refused while a copy runs.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Lock(bool locked);
    void ShowProgress();
    void OnCopyEnded(CutResult result, int error);
    void Refuse(const char* text);

    QString m_sourcePath;
    std::int64_t m_nSourceSize = 0;
    std::int64_t m_nLength = 0;
    std::unique_ptr<CTsFileCut> m_cut;
    // Controls, owned by the dialog (Qt parent).
    QLineEdit* m_source;
    QPushButton* m_browseSource;
    QLabel* m_sourceSize;
    QLineEdit* m_target;
    QPushButton* m_browseTarget;
    QLineEdit* m_offset;
    QLineEdit* m_length;
    CTextProgressCtrl* m_progress;
    QLabel* m_copied;
    QPushButton* m_start;
    QPushButton* m_close;
    QTimer m_progressTimer;
    // Last: destroyed first, so the worker has ended before the copy goes.
    CBackgroundTask m_task;
};
