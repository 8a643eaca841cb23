/*
 * Lists the indicators of four groups in one flat list and edits their enabled states. Three free
 * functions translate between list rows and (row, item) pairs, and everything else relies on them.
 * A toggle writes straight into the caller's set through State, then ShowIndicator redraws that
 * row from the set, so the set is the only record of the states. OK runs the submit callback and
 * then closes the dialog.
 */
#include "views/alarms/AlarmConfigDlg.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/StripeListCtrl.h"
#include "controls/DialogWidgets.h"
#include "views/common/ListIcons.h"

namespace {

const QColor kAlarmConfigBack(112, 115, 134);
const char* const kGroupHeaders[ALARM_ROWS] = {"---Tr101290第1级---", "---Tr101290第2级---", "---Tr101290第3级---",
                                               "---其他重要事件---"};
constexpr int kStateEnabled = 0;
constexpr int kStateDisabled = 1;

QString U8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

// Sums the groups before this one, each a header plus its indicators: the headers stand at rows 0,
// 7, 15 and 27. Group 4, one past the last, gives 38, the row count, which AlarmConfigGroup uses
// as its upper bound.
int AlarmConfigHeaderRow(int group) {
    int row = 0;
    for (int g = 0; g < group && g < ALARM_ROWS; ++g)
        row += 1 + kAlarmRowSizes[static_cast<std::size_t>(g)];
    return row;
}

int AlarmConfigGroup(int listRow) {
    if (listRow < 0 || listRow >= kAlarmConfigRows)
        return -1;
    // The first group whose successor starts below the row owns it: row 7 is not below 7 but is
    // below 15, so it belongs to group 1.
    for (int group = 0; group < ALARM_ROWS; ++group)
        if (listRow < AlarmConfigHeaderRow(group + 1))
            return group;
    return -1;
}

AlarmIndicator AlarmConfigIndicator(int listRow) {
    const int group = AlarmConfigGroup(listRow);
    if (group < 0 || listRow == AlarmConfigHeaderRow(group))
        return {};
    // The extra 1 skips the header: row 9 in group 1 gives item 9 - 7 - 1 = 1.
    return {group, listRow - AlarmConfigHeaderRow(group) - 1};
}

CAlarmConfigDlg::CAlarmConfigDlg(AlarmCustomSet& customSet, std::function<void()> onSubmit, QWidget* owner)
    : CShellDialog(owner, kAlarmConfigBack), m_customSet(customSet), m_onSubmit(std::move(onSubmit)) {
    setObjectName(QStringLiteral("309"));
    setWindowTitle(U8("报警配置定义"));

    m_list = new CStripeListCtrl(this);
    m_list->setObjectName(QStringLiteral("1168"));
    m_list->setAccessibleName(U8("报警配置定义"));
    m_list->SetColumns({QString(), U8("错误名"), U8("是否启用")}, {20, 155, 66});
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setIconSize(QSize(16, 16));
    QStandardItemModel* items = m_list->Items();
    items->setHorizontalHeaderItem(0, new QStandardItem());
    // SetColumns has to come first, since the model returns null for a column that has no header
    // item.
    items->horizontalHeaderItem(2)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    static const std::vector<QIcon> icons = AlarmListIcons();
    for (int row = 0; row < kAlarmConfigRows; ++row) {
        auto* icon = new QStandardItem;
        auto* name = new QStandardItem;
        auto* state = new QStandardItem;
        state->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The row must be in the model before ShowIndicator runs, because that looks its items up
        // by row number.
        items->appendRow({icon, name, state});
        const AlarmIndicator indicator = AlarmConfigIndicator(row);
        if (indicator.row < 0) {
            icon->setIcon(icons[ALARM_ICON_GROUP]);
            name->setText(U8(kGroupHeaders[AlarmConfigGroup(row)]));
        } else {
            name->setText(U8(AlarmItemName(indicator.row, indicator.item)));
            ShowIndicator(row);
        }
    }
    m_list->setMinimumSize(20 + 155 + 66 + 28, 420);

    auto* ok = MakeDialogButton(this, "确 定", QStringLiteral("1"));
    auto* cancel = MakeDialogButton(this, "取 消", QStringLiteral("2"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addLayout(DialogButtonRow({ok, cancel}));
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] { OnDoubleClicked(); });
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Maps an indicator to its slot in the flat set, with ALARM_MAX_ITEMS slots per row whatever the
// group's real size. The indicator must be a real one: the -1 pair of a header would index outside
// the set.
std::uint8_t& CAlarmConfigDlg::State(const AlarmIndicator& indicator) {
    return m_customSet[static_cast<std::size_t>(indicator.row * ALARM_MAX_ITEMS + indicator.item)];
}

void CAlarmConfigDlg::ShowIndicator(int listRow) {
    static const std::vector<QIcon> icons = AlarmListIcons();
    // A state the dialog does not set (2 or more) shows as not enabled: only
    // state 0 enables an indicator when the set is submitted.
    const bool enabled = State(AlarmConfigIndicator(listRow)) == kStateEnabled;
    QStandardItemModel* items = m_list->Items();
    items->item(listRow, 0)->setIcon(icons[enabled ? ALARM_ICON_ENABLED : ALARM_ICON_DISABLED]);
    items->item(listRow, 2)->setText(enabled ? U8("启用") : U8("禁止"));
}

// The row must lie in the list; the model has no item to read for another one.
QString CAlarmConfigDlg::RowName(int listRow) const { return m_list->Items()->item(listRow, 1)->text(); }
QString CAlarmConfigDlg::RowState(int listRow) const { return m_list->Items()->item(listRow, 2)->text(); }

void CAlarmConfigDlg::OnDoubleClicked() {
    const QModelIndex current = m_list->selectionModel()->currentIndex();
    if (current.isValid())
        ToggleRow(current.row());
}

// Flips one indicator, or sets a whole group to the opposite of its first indicator. Toggling a
// header over states 0, 1, 1 therefore gives 1, 1, 1, and toggling it again gives 0, 0, 0. States
// of 2 or more are left untouched, and a group whose first state is such a value does not change
// at all.
void CAlarmConfigDlg::ToggleRow(int listRow) {
    const int group = AlarmConfigGroup(listRow);
    if (group < 0)
        return;
    const AlarmIndicator indicator = AlarmConfigIndicator(listRow);
    if (indicator.row >= 0) {
        std::uint8_t& state = State(indicator);
        if (state > kStateDisabled)
            return;
        state = static_cast<std::uint8_t>(1 - state);
        ShowIndicator(listRow);
        return;
    }
    const int header = AlarmConfigHeaderRow(group);
    // A copy, not a reference: the loop overwrites item 0 on its first pass, and the target for
    // the remaining items must not change with it.
    const std::uint8_t first = State({group, 0});
    if (first > kStateDisabled)
        return;
    for (int item = 0; item < kAlarmRowSizes[static_cast<std::size_t>(group)]; ++item) {
        std::uint8_t& state = State({group, item});
        if (state > kStateDisabled)
            continue;
        state = static_cast<std::uint8_t>(1 - first);
        ShowIndicator(header + 1 + item);
    }
}

void CAlarmConfigDlg::OnOK() {
    // The callback may be empty, and calling an empty std::function would throw.
    if (m_onSubmit)
        m_onSubmit();
    accept();
}

void CAlarmConfigDlg::keyPressEvent(QKeyEvent* event) {
    // QDialog would reject on Escape; swallowing the key here keeps the dialog open.
    if (event->key() == Qt::Key_Escape)
        return;
    CShellDialog::keyPressEvent(event);
}
