#include "views/rf/RfThresholdDlg.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "controls/Look.h"
#include "views/rf/RfMeasurements.h"

CAlarmThresholdDlg::CAlarmThresholdDlg(float snr, std::uint32_t ber, std::int32_t mer, Apply apply, QWidget* owner)
    : QDialog(owner), m_apply(std::move(apply)) {
    setObjectName(QStringLiteral("608"));
    setWindowTitle(QString::fromUtf8("设置报警门限"));
    setModal(false);
    setFont(look::UiFont(12));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, look::kPromptBack);
    pal.setColor(QPalette::Base, look::kPromptEdit);
    setPalette(pal);

    auto* grid = new QGridLayout(this);
    const struct {
        int label;
        const char* text;
        int edit;
        int unit;
        const char* unitText;
        QString value;
    } rows[] = {
        {1341, "SNR门限：", 1344, 1350, "dB", QString::fromStdString(FormatSnrThreshold(snr))},
        {1342, "BER门限：", 1345, 1351, "e-8", QString::number(ber)},
        {1343, "MER门限：", 1346, 1352, "dB", QString::number(mer)},
    };
    QLineEdit* edits[3] = {};
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(QString::fromUtf8(rows[i].text), this);
        label->setObjectName(QString::number(rows[i].label));
        auto* edit = new QLineEdit(rows[i].value, this);
        edit->setObjectName(QString::number(rows[i].edit));
        edit->setAccessibleName(QString::fromUtf8(rows[i].text));
        auto* unit = new QLabel(QString::fromUtf8(rows[i].unitText), this);
        unit->setObjectName(QString::number(rows[i].unit));
        grid->addWidget(label, i, 0);
        grid->addWidget(edit, i, 1);
        grid->addWidget(unit, i, 2);
        edits[i] = edit;
    }
    m_snr = edits[0];
    m_ber = edits[1];
    m_mer = edits[2];
    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    ok->setObjectName(QStringLiteral("1349"));
    ok->setAutoDefault(false);
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
    cancel->setObjectName(QStringLiteral("2"));
    cancel->setAutoDefault(false);
    grid->addWidget(ok, 3, 1);
    grid->addWidget(cancel, 3, 2);
    connect(ok, &QPushButton::clicked, this, [this] { OnOkButton(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::hide);
}

void CAlarmThresholdDlg::OnOkButton() {
    const float snr = ParseSnrThreshold(m_snr->text().toStdString());
    const std::uint32_t ber = ParseBerThreshold(m_ber->text().toStdString());
    const std::int32_t mer = ParseMerThreshold(m_mer->text().toStdString());
    if (m_apply)
        m_apply(snr, ber, mer);
    accept();
}

void CAlarmThresholdDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        return;
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOkButton();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CAlarmThresholdDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, look::BackgroundPixmap(width(), height(), look::kPromptBack));
}
