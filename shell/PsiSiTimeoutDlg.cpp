/*
 * Edits a table of section time-outs, one text field per type. The constructor fills the fields
 * from the current table, OnDvbDefaults overwrites their text, and OnOK parses them into a new
 * table for the callback. Names, values and fields share one order, counted from 0 in the arrays,
 * while TypeName and Edit take types from 1.
 */
#include "shell/PsiSiTimeoutDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <cstdlib>

#include "controls/Look.h"

namespace {
const char* const kNames[kTimeoutTypeCount] = {"PAT",     "CAT",        "PMT",        "TSDT",        "NIT(act)",
                                               "NIT(other)", "SDT(act)", "SDT(other)", "BAT",       "RST",
                                               "TDT",     "TOT",        "DIT",        "SIT",         "EIT(act-PF)",
                                               "EIT(other-PF)", "EIT(in8Day)", "Eit(out8Day)"};
}

const char* CPsiSiTimeoutDlg::TypeName(int type) {
    return type >= 1 && type <= kTimeoutTypeCount ? kNames[type - 1] : "";
}

const TimeoutTable& CPsiSiTimeoutDlg::DvbValues() {
    // In the order of kNames: PAT, CAT and PMT get half a second, and RST, DIT and SIT have no
    // threshold.
    static const TimeoutTable values = {0.5f, 0.5f, 0.5f, 10, 10, 10, 2, 10, 10, -1, 30, 30, -1, -1, 2, 10, 10, 30};
    return values;
}

// Reading stops at the first character that is not part of a number: "12abc" gives 12 and "abc"
// gives 0. "599.5" is kept, while "-5", "600" and "1e3" all become -1.
float CPsiSiTimeoutDlg::ParseTimeout(const QString& text) {
    const QByteArray bytes = text.left(9).toLatin1();
    const float value = std::strtof(bytes.constData(), nullptr);
    return value < 0 || value >= 600 ? -1.0f : value;
}

QString CPsiSiTimeoutDlg::FormatTimeout(float value, bool dvbStyle) {
    if (!dvbStyle && value < 0)
        return QStringLiteral("-1.0");
    return QString::asprintf("%.02f", static_cast<double>(value));
}

CPsiSiTimeoutDlg::CPsiSiTimeoutDlg(const TimeoutTable& current, std::function<void(const TimeoutTable&)> apply,
                                   QWidget* owner)
    : CShellDialog(owner, look::kPromptBack), m_apply(std::move(apply)) {
    setObjectName(QStringLiteral("312"));
    setWindowTitle(QString::fromUtf8("设置PSI/SI超时阀值"));
    setModal(false);
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < kTimeoutTypeCount; ++i) {
        auto* label = new QLabel(QString::asprintf("%s:", kNames[i]), this);
        // Labels take 1169 to 1186 and edits 1187 to 1204. The two ranges touch, so a longer table
        // would give duplicate names.
        label->setObjectName(QString::number(1169 + i));
        auto* edit = new QLineEdit(FormatTimeout(current[static_cast<std::size_t>(i)], false), this);
        edit->setObjectName(QString::number(1187 + i));
        m_edits[static_cast<std::size_t>(i)] = edit;
        // Nine types to a column pair: index 10 (TDT) goes to row 1, with its label in column 2
        // and its edit in column 3.
        const int column = (i / 9) * 2;
        grid->addWidget(label, i % 9, column);
        grid->addWidget(edit, i % 9, column + 1);
    }
    grid->addWidget(new QLabel(QString::fromUtf8("单位:秒"), this), 9, 0, 1, 2);
    grid->addWidget(new QLabel(QString::fromUtf8("负数表示无阀值"), this), 9, 2, 1, 2);
    auto* dvb = new QPushButton(QString::fromUtf8("DVB标准值"), this);
    dvb->setObjectName(QStringLiteral("1206"));
    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    ok->setObjectName(QStringLiteral("1"));
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
    cancel->setObjectName(QStringLiteral("2"));
    grid->addWidget(dvb, 10, 0, 1, 2);
    grid->addWidget(ok, 10, 2);
    grid->addWidget(cancel, 10, 3);
    connect(dvb, &QPushButton::clicked, this, [this] { OnDvbDefaults(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Never refuses: a field that is out of range is passed on as no threshold. The callback gets the
// complete table before the dialog closes, and Cancel leaves it uncalled.
void CPsiSiTimeoutDlg::OnOK() {
    TimeoutTable values{};
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = ParseTimeout(m_edits[i]->text());
    if (m_apply)
        m_apply(values);
    accept();
}

// Changes just the texts; nothing takes effect until OK.
void CPsiSiTimeoutDlg::OnDvbDefaults() {
    const TimeoutTable& dvb = DvbValues();
    for (std::size_t i = 0; i < dvb.size(); ++i)
        m_edits[i]->setText(FormatTimeout(dvb[i], true));
}
