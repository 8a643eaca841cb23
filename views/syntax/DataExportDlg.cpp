#include "views/syntax/DataExportDlg.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "controls/Look.h"
#include "controls/UiServices.h"

namespace {

// Text that is not a number counts as 0.
int NumberOf(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

CDataExportDlg::CDataExportDlg(QWidget* owner) : CShellDialog(owner, look::kPromptBack) {
    setObjectName(QStringLiteral("589"));
    setWindowTitle(QString::fromUtf8("数据导出"));
    auto* grid = new QGridLayout(this);
    auto edit = [this](int id, bool readOnly) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::number(id));
        e->setReadOnly(readOnly);
        return e;
    };
    m_pStart = edit(1331, false);
    m_pEnd = edit(1332, false);
    m_pTotal = edit(1333, true);
    m_pPath = edit(1334, false);
    m_pPath->setMinimumWidth(260);
    const char* const labels[] = {"起始编号：", "结束编号：", "总计：", "导出路径："};
    QLineEdit* const edits[] = {m_pStart, m_pEnd, m_pTotal, m_pPath};
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(QString::fromUtf8(labels[i]), this);
        label->setBuddy(edits[i]);
        grid->addWidget(label, i, 0);
        grid->addWidget(edits[i], i, 1);
    }
    auto* browse = new QPushButton(QString::fromUtf8("浏览"), this);
    browse->setObjectName(QStringLiteral("1335"));
    auto* ok = new QPushButton(QString::fromUtf8("导出"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    grid->addWidget(browse, 3, 2);
    grid->addWidget(ok, 4, 1, 1, 2, Qt::AlignRight);
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnExport(); });
}

void CDataExportDlg::showEvent(QShowEvent* event) {
    LoadFields();
    CShellDialog::showEvent(event);
}

void CDataExportDlg::LoadFields() {
    m_pStart->setText(QString::number(nStart));
    m_pEnd->setText(QString::number(nEnd));
    m_pTotal->setText(QString::number(nTotal));
    m_pPath->setText(strPath);
}

QString CDataExportDlg::WithDefaultExtension(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QStringLiteral(".dat");
}

void CDataExportDlg::OnBrowse() {
    const QString path = Ui().saveFile(this, QString::fromUtf8("数据导出"), m_pPath->text(),
                                       QStringLiteral("Data Files (*.dat)|*.dat|All files(*.*)|*.*||"));
    if (!path.isEmpty())
        m_pPath->setText(WithDefaultExtension(path));
}

void CDataExportDlg::OnExport() {
    const unsigned error = MB_OK | MB_ICONEXCLAMATION;
    const int start = NumberOf(m_pStart->text());
    if (start < 1 || start > nEnd) {
        ShowMessageBox(this, QString::fromUtf8("数值越界!"), QString::fromUtf8("错误"), error);
        return;
    }
    const int end = NumberOf(m_pEnd->text());
    if (end < start || end > nEnd) {
        ShowMessageBox(this, QString::fromUtf8("数值越界!"), QString::fromUtf8("错误"), error);
        return;
    }
    // The path must name a folder: a separator after its first character.
    const QString path = m_pPath->text();
    if (path.indexOf(QChar('/'), 1) < 0) {
        ShowMessageBox(this, QString::fromUtf8("路径错误!"), QString::fromUtf8("错误"), error);
        return;
    }
    nStart = start;
    nEnd = end;
    strPath = path;
    accept();
}
