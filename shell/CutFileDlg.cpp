/*
 * Checks a typed byte range and copies it on a worker thread into a temporary file that is renamed
 * to the target at the end. OnStart parses the numbers, opens both files on the GUI thread, locks
 * the controls and hands Copy to the background task. While the copy runs, a timer reads its
 * atomic byte count for the display. OnCopyEnded runs back on the GUI thread, frees the copy
 * object and unlocks the dialog. A CTsFileCut needs a successful Open before each Copy, and every
 * failure goes through Fail, which closes the files and removes the temporary one.
 */
#include "shell/CutFileDlg.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "controls/TextProgressCtrl.h"
#include "controls/UiServices.h"
#include "controls/DialogWidgets.h"

namespace {

const QColor kCutBack(82, 86, 107);
const QColor kCutEdit(214, 220, 226);
// The dialog's "M" is 1000 * 1024 bytes, the same size as kCutChunkBytes: 2,560,000 bytes show as
// 2.500.
constexpr double kMegabyte = 1024000.0;
const char* const kTsFilter = "TS Files (*.ts)|*.ts|All files(*.*)|*.*||";

bool WriteChunk(std::FILE* file, const std::uint8_t* data, std::size_t size) {
    return std::fwrite(data, 1, size, file) == size;
}

// One writer shared by all copies, built on first use. Setting an empty writer restores
// WriteChunk.
CTsFileCut::ChunkWriter& ChunkWriterInUse() {
    static CTsFileCut::ChunkWriter writer = WriteChunk;
    return writer;
}

QString U8(const char* text) { return QString::fromUtf8(text); }

QLineEdit* MakeEdit(QWidget* parent, const char* id) { return MakeDialogEdit(parent, QString(), id, kCutEdit); }

}  // namespace

// --- CTsFileCut ---

void CTsFileCut::SetChunkWriter(ChunkWriter writer) { ChunkWriterInUse() = writer ? std::move(writer) : WriteChunk; }

CTsFileCut::~CTsFileCut() { CloseAndRemove(); }

// May be called at any time and repeatedly: each handle is nulled and the name cleared once dealt
// with. After a successful Copy nothing is left for it to do.
void CTsFileCut::CloseAndRemove() {
    if (m_source)
        std::fclose(m_source);
    m_source = nullptr;
    if (m_target)
        std::fclose(m_target);
    m_target = nullptr;
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

// `error` arrives by value, so the closing and unlinking here cannot change the errno that is
// reported.
CutResult CTsFileCut::Fail(CutResult result, int error) {
    m_error = error;
    CloseAndRemove();
    return result;
}

CutResult CTsFileCut::Open(const std::string& source, const std::string& target) {
    // Drops whatever an earlier Open left, so that the object can be used again.
    CloseAndRemove();
    m_error = 0;
    m_copied = 0;
    m_cancel = false;
    m_source = std::fopen(source.c_str(), "rb");
    if (!m_source)
        return Fail(CUT_SOURCE_OPEN_FAILED, errno);
    namespace fs = std::filesystem;
    const fs::path targetPath(target);
    std::error_code ec;
    // Refuses an empty path, one ending in "/" and an existing folder. The error_code overload
    // keeps is_directory from throwing.
    if (target.empty() || !targetPath.has_filename() || fs::is_directory(targetPath, ec))
        return Fail(CUT_TARGET_OPEN_FAILED, EISDIR);
    // A bare file name has an empty parent path; the current folder stands in for it.
    const fs::path folder = targetPath.has_parent_path() ? targetPath.parent_path() : fs::path(".");
    // A name of our own beside the target, new on the disk (O_EXCL): the
    // rename at the end stays inside one file system.
    const std::string stem = (folder / ("." + targetPath.filename().string())).string();
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // For "/v/a.ts" the first try is "/v/.a.ts.cut-PID-0.tmp", with the process id for PID.
        // Only a name already taken (EEXIST) leads to the next number.
        m_temporary = stem + ".cut-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) + ".tmp";
        fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        // No file was created here, so the name must go before Fail, which would otherwise unlink
        // a file belonging to someone else.
        m_temporary.clear();
        return Fail(CUT_TARGET_OPEN_FAILED, error);
    }
    m_target = ::fdopen(fd, "wb");
    if (!m_target) {
        // Saved first, because close may overwrite errno. Fail then unlinks the temporary file,
        // which does exist by now.
        const int error = errno;
        ::close(fd);
        return Fail(CUT_TARGET_OPEN_FAILED, error);
    }
    m_targetPath = target;
    return CUT_DONE;
}

CutResult CTsFileCut::Copy(std::int64_t offset, std::int64_t length) {
    if (!m_source || !m_target)
        return Fail(CUT_TARGET_OPEN_FAILED, EBADF);
    if (::fseeko(m_source, static_cast<off_t>(offset), SEEK_SET) != 0)
        return Fail(CUT_READ_FAILED, errno);
    const ChunkWriter write = ChunkWriterInUse();
    std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kCutChunkBytes));
    std::int64_t copied = 0;
    while (copied < length) {
        // Looked at once per chunk, so a cancel takes effect after the chunk in hand.
        if (m_cancel.load())
            return Fail(CUT_CANCELLED, 0);
        // The last chunk is the remainder: 2,500,000 bytes go as 1,024,000, 1,024,000 and 452,000.
        // A length of 0 skips the loop and yields an empty target.
        const auto wanted = static_cast<std::size_t>(std::min(kCutChunkBytes, length - copied));
        const std::size_t got = std::fread(chunk.data(), 1, wanted, m_source);
        // Cleared so that a writer failing without setting errno reports 0 and not a stale code;
        // the message then gives no system reason.
        errno = 0;
        if (got > 0 && !write(m_target, chunk.data(), got))
            return Fail(CUT_WRITE_FAILED, errno);
        copied += static_cast<std::int64_t>(got);
        m_copied = copied;
        // A short read is either an error or the end of the source. The end is no failure:
        // 1,000,000 bytes asked for at offset 2,500,000 of a 3,000,000 byte file give 500,000 and
        // CUT_DONE.
        if (got < wanted) {
            if (std::ferror(m_source))
                return Fail(CUT_READ_FAILED, EIO);
            break;   // the source ended before the range did
        }
    }
    // Only what reached the disk counts as written.
    if (std::fflush(m_target) != 0 || ::fsync(::fileno(m_target)) != 0)
        return Fail(CUT_WRITE_FAILED, errno);
    const int closed = std::fclose(m_target);
    // The stream is gone even when fclose fails, so the pointer is nulled before the check; Fail
    // would otherwise close it twice.
    m_target = nullptr;
    if (closed != 0)
        return Fail(CUT_WRITE_FAILED, errno);
    // Replaces an existing target in one step. It comes after the flush and close, so the target's
    // name never stands for a half-written file.
    if (std::rename(m_temporary.c_str(), m_targetPath.c_str()) != 0)
        return Fail(CUT_WRITE_FAILED, errno);
    m_temporary.clear();
    std::fclose(m_source);
    m_source = nullptr;
    return CUT_DONE;
}

std::string CutTargetWithExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    // Only a dot after the last slash belongs to the file name: "/a.b/clip" becomes
    // "/a.b/clip.ts", while "/a/clip.mpg" stays.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ".ts";
    return path;
}

bool ParseCutNumber(const std::string& text, std::int64_t& value) {
    std::int64_t parsed = 0;
    const char* first = text.data() + NumberStart(text);
    // Text after the digits is ignored ("12x" gives 12). Empty text or a number beyond 64 bits
    // fails and leaves `value` untouched.
    if (std::from_chars(first, text.data() + text.size(), parsed).ec != std::errc())
        return false;
    value = parsed;
    return true;
}

// --- CCutTsFileDlg ---

CCutTsFileDlg::CCutTsFileDlg(QWidget* owner) : CShellDialog(owner, kCutBack, Qt::white), m_task(this) {
    setObjectName(QStringLiteral("323"));
    setWindowTitle(U8("截取TS文件"));
    m_source = MakeEdit(this, "1257");
    m_source->setReadOnly(true);
    m_browseSource = MakeDialogButton(this, "浏览...", "1206");
    m_sourceSize = new QLabel(this);
    m_sourceSize->setObjectName(QStringLiteral("1262"));
    m_target = MakeEdit(this, "1258");
    m_browseTarget = MakeDialogButton(this, "浏览...", "1207");
    m_offset = MakeEdit(this, "1259");
    m_length = MakeEdit(this, "1260");
    // Permits empty text and no sign. Nineteen digits can still exceed 64 bits, and setText
    // bypasses validators, so OnStart checks the values again.
    const QRegularExpression digits(QStringLiteral("^\\d{0,19}$"));
    m_offset->setValidator(new QRegularExpressionValidator(digits, m_offset));
    m_length->setValidator(new QRegularExpressionValidator(digits, m_length));
    m_progress = new CTextProgressCtrl(this);
    m_progress->setObjectName(QStringLiteral("1263"));
    m_progress->SetRange(0, 100);
    m_progress->setMinimumHeight(18);
    m_copied = new QLabel(this);
    m_copied->setObjectName(QStringLiteral("1264"));
    m_start = MakeDialogButton(this, "启 动", "1266");
    m_close = MakeDialogButton(this, "关 闭", "1");
    auto* cancel = MakeDialogButton(this, "", "2");
    cancel->hide();

    auto label = [this](const char* text, QWidget* buddy) { return MakeBuddyLabel(this, text, buddy); };
    auto* form = new QGridLayout;
    form->addWidget(label("源文件:", m_source), 0, 0);
    form->addWidget(m_source, 0, 1);
    form->addWidget(m_browseSource, 0, 2);
    form->addWidget(label("文件大小:", m_sourceSize), 1, 0);
    form->addWidget(m_sourceSize, 1, 1);
    form->addWidget(label("目标文件:", m_target), 2, 0);
    form->addWidget(m_target, 2, 1);
    form->addWidget(m_browseTarget, 2, 2);
    form->addWidget(label("截取起始位置:", m_offset), 3, 0);
    form->addWidget(m_offset, 3, 1);
    form->addWidget(label("截取文件大小:", m_length), 4, 0);
    form->addWidget(m_length, 4, 1);
    form->addWidget(label("进度:", m_progress), 5, 0);
    form->addWidget(m_progress, 5, 1);
    form->addWidget(m_copied, 5, 2);
    form->setColumnMinimumWidth(1, 320);
    form->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(DialogButtonRow({m_start, m_close}));

    connect(m_browseSource, &QPushButton::clicked, this, [this] { OnBrowseSource(); });
    connect(m_browseTarget, &QPushButton::clicked, this, [this] { OnBrowseTarget(); });
    connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(m_close, &QPushButton::clicked, this, [this] { reject(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    m_progressTimer.setInterval(100);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { ShowProgress(); });
    // Paths, rates and sizes show whole: the dialog lays out to them.
    FitEditsToText(this);
}

CCutTsFileDlg::~CCutTsFileDlg() {
    // A copy still running (the program is ending) stops at its next chunk;
    // the task's destructor waits for it and the temporary file goes.
    if (m_cut)
        m_cut->Cancel();
}

void CCutTsFileDlg::OnBrowseSource() {
    const QString chosen = Ui().openFile(this, QString(), m_sourcePath, U8(kTsFilter));
    if (chosen.isEmpty())
        return;
    // Kept even when the file turns out not to exist; the size is then 0, and OnStart reports the
    // source when Open fails.
    m_sourcePath = chosen;
    m_source->setText(chosen);
    const QFileInfo info(chosen);
    if (!info.exists()) {
        m_nSourceSize = 0;
        m_sourceSize->clear();
        ShowMessageBox(this, U8("无法打开文件!"), QString(), MB_OK);
        return;
    }
    m_nSourceSize = info.size();
    m_sourceSize->setText(QString::asprintf("%.3f ", static_cast<double>(m_nSourceSize) / kMegabyte) + U8("M字节"));
}

void CCutTsFileDlg::OnBrowseTarget() {
    const QString chosen = Ui().saveFile(this, QString(), m_target->text(), U8(kTsFilter));
    if (chosen.isEmpty())
        return;
    m_target->setText(QString::fromStdString(CutTargetWithExtension(chosen.toStdString())));
}

void CCutTsFileDlg::Refuse(const char* text) { ShowMessageBox(this, U8(text), U8("错误"), MB_ICONEXCLAMATION); }

void CCutTsFileDlg::OnStart() {
    if (Copying())
        return;
    std::int64_t offset = 0;
    // An offset equal to the source size passes and gives an empty file. Offset and length are
    // each held against the size but not their sum; Copy ends at the end of the source.
    if (!ParseCutNumber(m_offset->text().toStdString(), offset) || offset < 0 || offset > kCutOffsetMax ||
        offset > m_nSourceSize) {
        Refuse("起始位置错误!");
        return;
    }
    std::int64_t length = 0;
    if (!ParseCutNumber(m_length->text().toStdString(), length) || length < 0 || length > m_nSourceSize) {
        Refuse("文件大小错误!");
        return;
    }
    // Held locally until Open succeeds: a refusal returns with the controls still unlocked, and
    // the destructor cleans up.
    auto cut = std::make_unique<CTsFileCut>();
    switch (cut->Open(m_sourcePath.toStdString(), m_target->text().toStdString())) {
    case CUT_SOURCE_OPEN_FAILED: Refuse("无法打开源文件!"); return;
    case CUT_TARGET_OPEN_FAILED: Refuse("无法打开目标文件!"); return;
    default: break;
    }
    m_cut = std::move(cut);
    m_nLength = length;
    Lock(true);
    m_copied->clear();
    m_progressTimer.start();
    CTsFileCut* copy = m_cut.get();
    // Shared by both lambdas, so it outlives this call. The worker writes it and `done` reads it
    // after the thread is joined, so it needs no lock.
    auto result = std::make_shared<CutResult>(CUT_DONE);
    m_task.Start([copy, offset, length, result] { *result = copy->Copy(offset, length); },
                 [this, result] { OnCopyEnded(*result, m_cut ? m_cut->Error() : 0); });
}

void CCutTsFileDlg::ShowProgress() {
    if (!m_cut)
        return;
    const std::int64_t copied = m_cut->Copied();
    m_copied->setText(QString::asprintf("%d MByte", static_cast<int>(copied / kCutChunkBytes)));
    // The test avoids dividing by zero for an empty range. With 1,024,000 of 2,500,000 bytes
    // copied the bar shows 40.
    if (m_nLength > 0)
        m_progress->SetPos(static_cast<int>(copied * 100 / m_nLength));
}

void CCutTsFileDlg::OnCopyEnded(CutResult result, int error) {
    m_progressTimer.stop();
    ShowProgress();
    // Goes after ShowProgress, which does nothing without a copy object. The error code was read
    // by the caller beforehand.
    m_cut.reset();
    Lock(false);
    m_progress->SetPos(0);
    if (result == CUT_DONE) {
        m_copied->setText(U8("完成!"));
        return;
    }
    m_copied->setText(U8("失败!"));
    QString text = U8(result == CUT_READ_FAILED ? "读源文件出错!" : "写目标文件出错!");
    if (error != 0)
        text += QStringLiteral("\n") + QString::fromLocal8Bit(std::strerror(error));
    ShowMessageBox(this, text, U8("错误"), MB_ICONEXCLAMATION);
}

// The source edit is missing here because it is read-only from the start. The hidden button stays
// enabled, but its click ends in reject, which refuses during a copy.
void CCutTsFileDlg::Lock(bool locked) {
    m_target->setReadOnly(locked);
    m_offset->setReadOnly(locked);
    m_length->setReadOnly(locked);
    for (QPushButton* button : {m_browseSource, m_browseTarget, m_start, m_close})
        button->setEnabled(!locked);
}

void CCutTsFileDlg::reject() {
    if (Copying())
        return;
    CShellDialog::reject();
}

void CCutTsFileDlg::closeEvent(QCloseEvent* event) {
    if (Copying()) {
        event->ignore();
        return;
    }
    CShellDialog::closeEvent(event);
}

void CCutTsFileDlg::keyPressEvent(QKeyEvent* event) {
    // Escape is swallowed whether or not a copy runs, so it never closes this dialog.
    if (event->key() == Qt::Key_Escape)
        return;
    CShellDialog::keyPressEvent(event);
}
