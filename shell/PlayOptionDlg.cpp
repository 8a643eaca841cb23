#include "shell/PlayOptionDlg.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "controls/ColorSlider.h"
#include "controls/DialogWidgets.h"
#include "controls/Look.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "core/TsAnalyzer.h"
#include "shell/DeviceConnect.h"
#include "shell/MainFrame.h"
#include "controls/UserInput.h"

namespace {

const QColor kPlayBack(82, 86, 107);
constexpr int kSliderMax = 10000;
constexpr int kAutoRateLimitMb = 13;

// The size of a file, or -1 when it cannot be found.
std::int64_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : static_cast<std::int64_t>(size);
}

}  // namespace

// The first division drops the fraction of a percent: position 2575 gives 25, and 25% of 8000000
// bytes is 2000000. Multiplying by the size before dividing by 100 keeps small files from losing
// precision.
std::int64_t PlayoutStartOffset(int sliderPosition, std::int64_t fileSize) {
    const std::int64_t percent = sliderPosition / 100;
    return percent * fileSize / 100;
}

CPlayOptionDlg::CPlayOptionDlg(CMainFrame& frame, CAnalyzerEngine& engine)
    : CShellDialog(&frame, kPlayBack, Qt::white), m_frame(frame), m_engine(engine) {
    setObjectName(QStringLiteral("317"));
    setWindowTitle(QString::fromUtf8("文件播发选项"));
    setWindowFlag(Qt::Window);
    CTsAnalyzer& file = m_engine.Analyzer(1);
    // The ring stays with the analyser, so a second dialog finds it and skips this. It is stored
    // only when its memory was allocated, and starts as stopped so that OnProgressSlider sees no
    // running playout.
    if (!file.pPlayoutRing) {
        auto ring = std::make_unique<RING_BUFFER_>(0, LIVE_SLOT_SIZE);
        if (ring->Allocate(400, false)) {
            ring->bStop = 1;
            file.pPlayoutRing = std::move(ring);
        }
    }

    m_path = new QLineEdit(QString::fromUtf8("(请选择文件)"), this);
    m_path->setObjectName(QStringLiteral("1213"));
    m_browse = MakeDialogButton(this, "浏览", "1214");
    m_size = new QLineEdit(this);
    m_size->setObjectName(QStringLiteral("1226"));
    m_size->setReadOnly(true);
    m_rate = new QLineEdit(QString::fromUtf8("请设置"), this);
    m_rate->setObjectName(QStringLiteral("1224"));
    m_autoRate = MakeDialogButton(this, "自动获取速率", "1243");
    m_start = MakeDialogButton(this, "启动", "1215");
    m_stop = MakeDialogButton(this, "停止", "1222");
    // Start opens up after a file was chosen or a rate measurement came back; Stop opens up once a
    // playout has really started.
    m_start->setEnabled(false);
    m_stop->setEnabled(false);
    m_slider = new CColorSlider(this);
    m_slider->setObjectName(QStringLiteral("1275"));
    m_slider->setOrientation(Qt::Horizontal);
    m_slider->setRange(0, kSliderMax);
    m_slider->setValue(0);
    m_slider->SetSelection(25, 75);
    m_slider->SetThumbColor(0x00FF0000);       // RGB(0, 0, 255)
    m_slider->SetSelectionColor(0x00FFC4C4);   // RGB(196, 196, 255)
    m_slider->SetChannelColor(0x00FFC4C4);
    m_slider->setMinimumHeight(24);
    m_progressText = new QLabel(this);
    m_progressText->setObjectName(QStringLiteral("1241"));

    QPalette editPalette = m_path->palette();
    editPalette.setColor(QPalette::Base, look::kPromptEdit);
    editPalette.setColor(QPalette::Text, Qt::black);
    for (QLineEdit* edit : {m_path, m_size, m_rate})
        edit->setPalette(editPalette);

    auto label = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };
    auto* form = new QGridLayout;
    form->addWidget(label("文件:"), 0, 0);
    form->addWidget(m_path, 0, 1);
    form->addWidget(m_browse, 0, 2);
    form->addWidget(label("文件大小(M):"), 1, 0);
    form->addWidget(m_size, 1, 1);
    form->addWidget(label("播发码率(Mbps):"), 2, 0);
    form->addWidget(m_rate, 2, 1);
    form->addWidget(m_autoRate, 2, 2);
    auto* run = new QHBoxLayout;
    run->addWidget(m_progressText, 1);
    run->addWidget(m_start);
    run->addWidget(m_stop);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_slider);
    layout->addLayout(run);
    resize(460, sizeHint().height());

    connect(m_browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_autoRate, &QPushButton::clicked, this, [this] { OnAutoRate(); });
    connect(m_start, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { OnStop(); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { OnProgressSlider(); });
}

CPlayOptionDlg::~CPlayOptionDlg() = default;

bool CPlayOptionDlg::TaskBusy() const { return m_frame.DeviceTaskBusy(); }

void CPlayOptionDlg::Message(const char* text, const char* caption, unsigned flags) {
    ShowMessageBox(this, QString::fromUtf8(text), QString::fromUtf8(caption), flags);
}

// Replaces the analyser's file name, so it is refused while that analyser is active or a device
// task runs.
void CPlayOptionDlg::OnBrowse() {
    CTsAnalyzer& file = m_engine.Analyzer(1);
    if (file.bActive.load() || TaskBusy())
        return;
    const QString chosen = Ui().openFile(this, QString::fromUtf8("播发文件"), QString(),
                                         QString::fromUtf8("TS Files (*.ts)|*.ts|All files(*.*)|*.*||"));
    if (chosen.isEmpty())
        return;
    m_autoRate->setEnabled(true);
    m_start->setEnabled(true);
    file.strFile = chosen.toStdString();
    m_path->setText(chosen);
    const std::int64_t size = FileSize(file.strFile);
    if (size < 0) {
        Message("无法打开文件!", "提示", MB_ICONEXCLAMATION);
        return;
    }
    // The size is shown in units of 1024000 bytes: 10240000 bytes read as 10.000.
    m_size->setText(QString::asprintf("%.3f", static_cast<double>(size) / 1024000.0));
}

void CPlayOptionDlg::OnAutoRate() {
    if (TaskBusy())
        return;
    CTsAnalyzer& file = m_engine.Analyzer(1);
    g_nCurSource = 1;
    file.Reset();
    const std::string path = m_path->text().toStdString();
    // The path comes from the edit, which can be typed in, and so is checked here again.
    if (!IsAbsoluteFilePath(path)) {
        Message("文件名错误.", "提示", MB_ICONEXCLAMATION);
        return;
    }
    m_autoRate->setEnabled(false);
    file.strFile = path;
    const std::int64_t size = FileSize(path);
    if (size < 0) {
        Message("无法打开文件!", "提示", MB_ICONEXCLAMATION);
        m_autoRate->setEnabled(true);
        return;
    }
    if (size < kAutoRateMinFileBytes) {
        Message("文件太小,无法计算!", "提示", MB_ICONEXCLAMATION);
        m_autoRate->setEnabled(true);
        return;
    }
    // Set before the task starts, on the GUI thread, so that OnBrowse already refuses to change
    // the file.
    file.bBusy = 1;
    file.bActive = 1;
    file.bPaused = 0;
    file.bDone = 0;
    m_start->setEnabled(false);
    QPointer<CPlayOptionDlg> self(this);
    // The completion reaches the analyser directly and the dialog through a guarded pointer: the
    // flags must be cleared even when the dialog was destroyed during the measurement.
    m_frame.RunDeviceTask([&file] { file.AnalyzeFile(kAutoRateLimitMb); },
                          [self, &file] {
                              file.bActive = 0;
                              file.bBusy = 0;
                              if (self)
                                  self->RateMeasured();
                          });
}

void CPlayOptionDlg::RateMeasured() {
    const CTsAnalyzer& file = m_engine.Analyzer(1);
    // The average of the analysed part: a variable-rate file played out at
    // the rate of its last PCRs would run too fast or too slow.
    const std::int32_t bitrate = file.AverageBitrate();
    if (bitrate > 2) {
        const double rate = bitrate * 1e-6 * file.nPacketSize / 188.0;
        if (rate > 0)
            m_rate->setText(QString::asprintf("%f", rate));
    } else {
        Message("文件异常,无法计算速率.", "提示", MB_ICONEXCLAMATION);
    }
    m_autoRate->setEnabled(true);
    m_start->setEnabled(true);
}

// Checks everything before it changes the engine or a control, so a refused start leaves both as
// they were. The edit's initial text is no number and is refused as a rate out of range.
void CPlayOptionDlg::OnStart() {
    if (TaskBusy())
        return;
    const std::string path = m_path->text().toStdString();
    if (path.size() <= 3) {
        Message("请设置正确的文件名!", "错误", MB_ICONEXCLAMATION);
        return;
    }
    const std::int64_t size = FileSize(path);
    if (size < 0) {
        Message("无法打开文件!", "提示", MB_ICONEXCLAMATION);
        return;
    }
    if (size < kPlayoutMinFileBytes) {
        Message("文件太小(<5MB)!", "错误", MB_ICONEXCLAMATION);
        return;
    }
    bool ok = false;
    const double rate = m_rate->text().toDouble(&ok);
    if (!ok || rate < kPlayoutMinRate || rate > kPlayoutMaxRate) {
        Message("码率越界(0.25Mbps~50Mbps)", "错误", MB_ICONEXCLAMATION);
        return;
    }
    CTsAnalyzer& file = m_engine.Analyzer(1);
    file.strFile = path;
    // Mbps to bit/s; the upper limit of 55 gives 55000000, which fits 32 bits.
    file.nBitrate = static_cast<std::int32_t>(rate * 1000000.0);
    SetIdleControls(false);
    // Stop remains off until the start has succeeded, as the device is still being set up.
    m_stop->setEnabled(false);
    m_engine.nPlayoutStart = PlayoutStartOffset(m_slider->value(), size);
    // Shared by the work, which writes it, and the completion, which reads it afterwards; a local
    // variable would be gone by then. 0 means started, 1 a failure already shown to the user.
    auto result = std::make_shared<int>(-1);
    QPointer<CPlayOptionDlg> self(this);
    m_frame.RunDeviceTask([result] { *result = StartDevicePlayout(); },
                          [self, result] {
                              if (!self)
                                  return;
                              if (*result == 0) {
                                  self->m_stop->setEnabled(true);
                                  return;
                              }
                              // An unreadable file has been reported by the reader already.
                              if (*result != 1)
                                  self->Message("设备未连接,无法播发.", "提示", MB_ICONEXCLAMATION);
                              self->OnPlayoutEnd();
                          });
}

// Only asks for the stop. The other controls stay locked until OnPlayoutEnd is called.
void CPlayOptionDlg::OnStop() {
    if (TaskBusy())
        return;
    m_stop->setEnabled(false);
    m_frame.RunDeviceTask([] { StopDevicePlayout(); });
}

// Leaves the Stop button alone, because its state does not simply mirror the others: during a
// start both sides are disabled.
void CPlayOptionDlg::SetIdleControls(bool idle) {
    m_start->setEnabled(idle);
    m_browse->setEnabled(idle);
    m_autoRate->setEnabled(idle);
    m_path->setReadOnly(!idle);
    m_rate->setReadOnly(!idle);
}

// Position is in hundredths of a percent, as on the slider. Setting the value does not emit
// sliderReleased, so progress never runs OnProgressSlider.
void CPlayOptionDlg::SetProgress(int position, const QString& text) {
    m_slider->setValue(position);
    m_progressText->setText(text);
}

// Also the way back from a failed start. The slider returns to 0, so the next playout begins at
// the start of the file unless it is moved again.
void CPlayOptionDlg::OnPlayoutEnd() {
    SetIdleControls(true);
    m_stop->setEnabled(false);
    m_slider->setValue(0);
    m_progressText->clear();
}

// While the ring runs the slider shows progress, and moving it has no effect on the playout. When
// stopped, the text shows the exact position (2575 as 25.75%), though the playout will start at
// the whole percent.
void CPlayOptionDlg::OnProgressSlider() {
    const RING_BUFFER_* ring = m_engine.Analyzer(1).pPlayoutRing.get();
    if (!ring || ring->bStop.load()) {
        m_progressText->setText(QString::fromUtf8("进度：") +
                                QString::asprintf("%4.2f%%", m_slider->value() * 0.01));
        return;
    }
    Message("文件播发中，无法设置进度!", "提示", MB_OK);
}

// Stops the playout first and leaves the mode afterwards, in the completion. That completion holds
// the frame and not the dialog, which may no longer exist when it runs.
void CPlayOptionDlg::OnClose() {
    if (TaskBusy())
        return;
    hide();
    setResult(QDialog::Rejected);
    CMainFrame* frame = &m_frame;
    m_frame.RunDeviceTask([] { StopDevicePlayout(); }, [frame] { frame->StopMode(); });
}

// The event is ignored so that Qt does not close the window itself; OnClose hides it, or leaves it
// open while a task is busy.
void CPlayOptionDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    OnClose();
}

// Keeps Escape from rejecting the dialog past OnClose, and Enter from pressing a default button.
void CPlayOptionDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    CShellDialog::keyPressEvent(event);
}
