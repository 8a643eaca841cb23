/*
 * Lets the user type an IPv4 address and applies it in one of two ways, fixed at construction by
 * the byte length of the label. In the connect role OK just stores the address in the engine; in
 * the other role it asks for confirmation and queues a command that rewrites the device. Both
 * paths go through ReadAddress first.
 */
#include "shell/DeviceIpDlg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "controls/Look.h"
#include "controls/UiServices.h"
#include "core/AnalyzerEngine.h"
#include "shell/Settings.h"

namespace {
// Byte length of a label in the GB2312 code page: two bytes per Chinese character.
int Gb2312Length(const QString& text) {
    // With the header's labels, "设置IP地址:" gives 11 bytes and "改写设备硬件IP地址:" gives 19, either side
    // of the limit of 13. Rewording a label can therefore switch the dialog's role.
    int bytes = 0;
    for (const QChar c : text)
        bytes += c.unicode() < 0x80 ? 1 : 2;
    return bytes;
}
}  // namespace

CDeviceIpDlg::CDeviceIpDlg(const QString& label, CAnalyzerEngine& engine, QWidget* owner)
    : CShellDialog(owner, look::kPromptBack), m_engine(engine), m_bConnectRole(Gb2312Length(label) < 13) {
    setObjectName(QStringLiteral("320"));
    setWindowTitle(QString::fromUtf8("设备IP地址"));
    m_label = new QLabel(label, this);
    m_label->setObjectName(QStringLiteral("1256"));
    m_address = new QLineEdit(FormatDeviceIp(engine.dwDeviceIp), this);
    m_address->setObjectName(QStringLiteral("1241"));
    m_address->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$")), m_address));
    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    ok->setObjectName(QStringLiteral("1"));
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
    cancel->setObjectName(QStringLiteral("2"));
    auto* row = new QHBoxLayout;
    row->addWidget(m_label);
    row->addWidget(m_address);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool CDeviceIpDlg::ReadAddress(std::uint32_t& address) const {
    const QStringList fields = m_address->text().split('.');
    if (fields.size() != 4)
        return false;
    std::uint32_t value = 0;
    for (const QString& field : fields) {
        bool ok = false;
        const int octet = field.toInt(&ok);
        if (!ok || octet < 0 || octet > 255)
            return false;
        value = value << 8 | static_cast<std::uint32_t>(octet);
    }
    // Written only after all four fields pass, so a failed read leaves the caller's value
    // untouched.
    address = value;
    return true;
}

void CDeviceIpDlg::OnOK() {
    std::uint32_t address = 0;
    if (!ReadAddress(address)) {
        ShowMessageBox(this, QString::fromUtf8("IP地址无效!"), QString::fromUtf8("错误"), MB_ICONEXCLAMATION);
        return;
    }
    if (m_bConnectRole) {
        m_engine.dwDeviceIp = address;
    } else if (address != m_engine.dwDeviceIp &&
               ShowMessageBox(this, QString::fromUtf8("确实要永久改写设备硬件IP地址吗?"), QString::fromUtf8("提示"),
                              MB_YESNO | MB_ICONQUESTION) == IDYES) {
        // The new address is stored before the command is queued, so it is in place whenever the
        // command is carried out. dwDeviceIp keeps the old address.
        m_engine.dwNewDeviceIp = address;
        m_engine.QueueCommand(CMD_SET_DEVICE_IP);
        ShowMessageBox(this, QString::fromUtf8("修改完成.新IP地址将在设备下次开机时启用."), QString::fromUtf8("提示"),
                       MB_ICONINFORMATION);
    }
    // Reached also when the address is unchanged or the user answers No; only an invalid address
    // keeps the dialog open.
    accept();
}
