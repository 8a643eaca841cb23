// The enable and check rules of the commands in the main states of the frame.

#include <QAction>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <set>

#include "FrameFixture.h"
#include "views/alarms/WarnView.h"

namespace {

// The commands whose rules depend on the state.
const int kRuled[] = {32775, 32770, 32769, 32764, 32767, 32766, 32765, 32763, 32762, 32777, 32778, 32786, 32796,
                      32813, 32794, 32795, 32825, 32829, 32827, 32870, 32822, 32830, 32859, 32826, 32791, 32828};

// `set` puts a fresh engine and its file analyzer into the state. A command of kRuled missing from
// `enabled` or `checked` is expected to be disabled or unchecked, so a new rule means going
// through each row.
struct StateRow {
    const char* name;
    std::function<void(CAnalyzerEngine&, CTsAnalyzer& file)> set;
    std::set<int> enabled;
    std::set<int> checked;
};

const std::vector<StateRow>& Rows() {
    // Neighbouring rows isolate one rule: pausing a file analysis swaps 32777 for 32778 and
    // changes nothing else. 32763 and 32813 stand in no row, so they must be disabled in all of
    // these states.
    static const std::vector<StateRow> rows = {
        {"idle, no device", [](CAnalyzerEngine&, CTsAnalyzer&) {},
         {32775, 32765, 32829, 32827, 32822, 32830, 32859, 32791, 32828}, {}},
        {"idle, connected", [](CAnalyzerEngine& e, CTsAnalyzer&) { e.bConnected = 1; },
         {32770, 32769, 32764, 32767, 32766, 32765, 32796, 32825, 32827, 32822, 32830, 32859, 32826, 32791, 32828}, {}},
        {"file analysis running",
         [](CAnalyzerEngine& e, CTsAnalyzer& f) {
             e.nMode = MODE_FILE_ANALYSIS;
             f.bActive = 1;
             f.bBusy = 1;
         },
         {32775, 32777, 32829, 32791, 32828}, {}},
        {"file analysis paused",
         [](CAnalyzerEngine& e, CTsAnalyzer& f) {
             e.nMode = MODE_FILE_ANALYSIS;
             f.bActive = 1;
             f.bBusy = 1;
             // A pause leaves bActive and bBusy at 1; only with both back at 0, as in the next
             // row, does 32765 become available again.
             f.bPaused = 1;
         },
         {32775, 32778, 32829, 32791, 32828}, {}},
        {"file analysis finished", [](CAnalyzerEngine& e, CTsAnalyzer&) { e.nMode = MODE_FILE_ANALYSIS; },
         {32775, 32765, 32794, 32795, 32829, 32827, 32830, 32791, 32828}, {}},
        {"disconnecting", [](CAnalyzerEngine& e, CTsAnalyzer&) { e.nMode = MODE_DISCONNECTED; },
         {32775, 32794, 32795, 32829, 32791, 32828}, {}},
        {"ASI analysis running",
         [](CAnalyzerEngine& e, CTsAnalyzer&) {
             e.bConnected = 1;
             e.nMode = MODE_ASI_ANALYSIS;
             e.nRunState = RUN_STATE_RUNNING;
             // Source 0 is the live input. This is the one row in which 32786 is enabled.
             g_nCurSource = 0;
         },
         {32777, 32786, 32762, 32767, 32796, 32794, 32795, 32791, 32828}, {}},
        {"ASI analysis paused, capture writing",
         [](CAnalyzerEngine& e, CTsAnalyzer&) {
             e.bConnected = 1;
             e.nMode = MODE_ASI_ANALYSIS;
             e.nRunState = RUN_STATE_PAUSED;
             e.byCaptureState = 2;
             g_nCurSource = 0;
         },
         {32778, 32796, 32794, 32795, 32791, 32828}, {}},
        {"idle with alarm sound and decimal display",
         [](CAnalyzerEngine& e, CTsAnalyzer&) {
             e.bAlarmSound = 1;
             e.bDecimal = 1;
         },
         {32775, 32765, 32829, 32827, 32822, 32830, 32859, 32791, 32828, 32870}, {32828, 32859}},
    };
    return rows;
}

}  // namespace

TEST_F(FrameTest, CommandStatesFollowTheMode) {
    for (const StateRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        // The frame goes before the engine it works on; MakeFrame then builds both anew, so no
        // flag set by one row reaches the next.
        frame.reset();
        engine.reset();
        // This global outlives the frame and the engine, so a 0 left by an ASI row has to be
        // undone by hand.
        g_nCurSource = 1;
        MakeFrame();
        row.set(*engine, engine->Analyzer(1));
        frame->UpdateCommandStates();
        for (int id : kRuled) {
            QAction* action = frame->Action(id);
            ASSERT_NE(action, nullptr) << id;
            EXPECT_EQ(action->isEnabled(), row.enabled.count(id) == 1) << "command " << id;
            // For a command that cannot be checked, an entry in `checked` would go unnoticed.
            if (action->isCheckable()) {
                EXPECT_EQ(action->isChecked(), row.checked.count(id) == 1) << "command " << id;
            }
        }
        // The alarm view's "清除全部错误" runs command 32786 and follows its rule:
        // a file's errors cannot be cleared, so the button does not offer it.
        auto* clearAll = frame->WarnView()->findChild<QPushButton*>(QStringLiteral("1052"));
        ASSERT_NE(clearAll, nullptr);
        EXPECT_EQ(clearAll->isEnabled(), row.enabled.count(32786) == 1);
        // These two hold in each state, which is why they are tested here and not listed in
        // kRuled.
        EXPECT_TRUE(frame->Action(32771)->isChecked());
        EXPECT_TRUE(frame->Action(32861)->isEnabled());
        // The rules are evaluated again whenever the loop goes idle.
        engine->bConnected = engine->bConnected.load() ? 0 : 1;
        // 32775 depends on the connection alone in these rows: "idle, connected" goes from 1 to 0
        // here, so the command must turn from disabled to enabled.
        const bool expected = !engine->bConnected.load();
        QEventLoop loop;
        // UpdateCommandStates is deliberately not called: 30 ms of an otherwise empty event loop
        // must be enough for the change to show.
        QTimer::singleShot(30, &loop, &QEventLoop::quit);
        loop.exec();
        EXPECT_EQ(frame->Action(32775)->isEnabled(), expected);
    }
}

TEST_F(FrameTest, OptionCommandsToggleTheirFlags) {
    struct Row {
        int id;
        std::function<bool()> flag;
    } rows[] = {
        {32828, [this] { return engine->bAlarmSound.load() != 0; }},
        {32822, [this] { return engine->bChinaSiText.load() != 0; }},
        {32830, [this] { return engine->bMpeg2Only.load() != 0; }},
        {32859, [this] { return engine->bDecimal.load() != 0; }},
        {32826, [this] { return engine->bEitActualOnly.load() != 0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        // Each flag starts at 0 in a new engine, and the second command below returns it there, so
        // the rows do not affect each other.
        EXPECT_FALSE(row.flag());
        frame->OnCommand(row.id);
        EXPECT_TRUE(row.flag());
        // The check mark is read with no event loop and no UpdateCommandStates in between, so
        // OnCommand has to refresh the states itself.
        EXPECT_TRUE(frame->Action(row.id)->isChecked());
        frame->OnCommand(row.id);
        EXPECT_FALSE(row.flag());
    }
    // Switching the alarm sound off disables its configuration at once.
    frame->OnCommand(32828);
    // The loop above left the sound off, so the command just run switched it on and the next one
    // switches it off again.
    EXPECT_TRUE(frame->Action(32870)->isEnabled());
    frame->OnCommand(32828);
    EXPECT_FALSE(frame->Action(32870)->isEnabled());
}
