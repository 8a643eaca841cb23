/*
 * Builds a small dialog of fixed size and gives left clicks on it two meanings, judged by position
 * alone. mousePressEvent passes a left click to OnLeftClick, which may fill the build line or open
 * the link, and then lets the base class handle the same event.
 */
#include "shell/AboutDlg.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "controls/Look.h"
#include "controls/UiServices.h"

CAboutDlg::CAboutDlg(QWidget* parent) : CShellDialog(parent, look::kAboutBack, Qt::white) {
    setObjectName(QStringLiteral("100"));
    setWindowTitle(QString::fromUtf8("关于本产品"));
    setFixedSize(420, 260);
    auto* product = new QLabel(AppTitle(), this);
    product->setObjectName(QStringLiteral("1250"));
    product->setFont(look::UiFont(18));
    auto* version = new QLabel(QString::fromUtf8("版本号 4.10C") + " -C", this);
    version->setObjectName(QStringLiteral("1251"));
    m_link = new QLabel(QString::fromLatin1(LinkAddress()), this);
    m_link->setObjectName(QStringLiteral("1279"));
    QPalette linkPalette = m_link->palette();
    linkPalette.setColor(QPalette::WindowText, look::kAboutLink);
    m_link->setPalette(linkPalette);
    m_build = new QLineEdit(this);
    m_build->setObjectName(QStringLiteral("1167"));
    m_build->setReadOnly(true);
    m_build->setFrame(false);
    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    ok->setObjectName(QStringLiteral("1"));
    auto* layout = new QVBoxLayout(this);
    layout->addSpacing(40);
    layout->addWidget(product);
    layout->addWidget(version);
    layout->addWidget(m_link);
    layout->addWidget(m_build);
    layout->addStretch();
    layout->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

const char* CAboutDlg::LinkAddress() { return "http://www.ostrel.example.com/"; }

void CAboutDlg::OnLeftClick(const QPoint& point) {
    // The limit is 30 percent of the height: at the fixed 260 that is 78, so y from 0 to 77 fills
    // the line.
    if (height() * 0.3 > point.y())
        m_build->setText(QStringLiteral("(Build)05120710"));
    // A plain QLabel ignores mouse presses, so Qt hands them on to the dialog in the dialog's
    // coordinates, the same ones geometry() uses. The label's full rectangle counts, not just its
    // letters.
    const QRect link = m_link->geometry();
    if (point.x() >= link.left() && point.x() < link.left() + link.width() && point.y() >= link.top() &&
        point.y() <= link.top() + link.height())
        QDesktopServices::openUrl(QUrl(QString::fromLatin1(LinkAddress())));
}

void CAboutDlg::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        OnLeftClick(event->position().toPoint());
    CShellDialog::mousePressEvent(event);
}
