/*
 * Holds the texts, order and grouping of the menu bar and the toolbar as two constant tables, with
 * no behaviour of its own. Entries carry command ids, and an id of 0 marks a separator. Apart from
 * the two pure drop-down buttons, the toolbar uses only ids that also stand in the menu, so a
 * command offered in both places has to be kept in step in both tables.
 */
#include "shell/MenuTable.h"

#include "shell/CommandIds.h"

// Returns the same table on each call, so references into it stay valid while the program runs.
const std::vector<MenuDef>& MainMenuTable() {
    // Built at the first call; the language makes this initialisation thread-safe. The trailing
    // true marks a checkable item, and "&" before a letter sets its keyboard mnemonic.
    static const std::vector<MenuDef> menus = {
        {"文件(&F)",
         {{ID_EXPORT_PAGE, "导出本页面(&E)..."}, {ID_EXPORT_ALL, "导出所有页面(&A)..."}, {0, ""},
          {ID_APP_EXIT, "退出(&X)"}}},
        {"操作(&D)",
         {{ID_CONNECT, "连接设备"}, {ID_CHANGE_DEVICE_IP, "修改设备IP"}, {0, ""},
          {ID_PAUSE, "暂停分析"}, {ID_RESUME, "恢复分析"}, {0, ""},
          {ID_CLEAR_ALL_ERRORS, "清除全部错误"}, {0, ""},
          {ID_CUT_TS_FILE, "截取TS文件"}, {ID_ASI_REALTIME, "ASI实时分析"}, {ID_RF_REALTIME, "RF实时分析"},
          {ID_FILE_ANALYSIS, "文件分析"}, {ID_FILE_ANALYSIS_STOP, "停止"}}},
        {"录播(&R)",
         {{ID_STOP_AV, "停止视音频播放"}, {ID_ASI_RECORD, "ASI录入"}, {ID_RF_RECORD, "RF录入"},
          {ID_FILE_PLAYOUT, "文件播发"}}},
        {"选项(&O)",
         {{ID_OPTION_LOG_SPLIT, "日志分排两类", true}, {0, ""},
          {ID_TIMEOUT_SETTINGS, "PSI/SI超时配置"}, {ID_OPTION_EIT_ACTUAL, "实时仅分析EIT_Actual", true},
          {ID_OPTION_ALARM_SOUND, "报警发声", true}, {ID_ALARM_SOUND_CONFIG, "报警发声配置"},
          {ID_OPTION_CHINA_SI, "中国SI标准字符编码", true}, {ID_OPTION_MPEG2_ONLY, "仅按MPEG-2标准", true},
          {ID_OPTION_DECIMAL, "使用十进制显示", true}, {0, ""},
          {ID_TUNE_STATUS, "调谐状态"}, {0, ""},
          {ID_REWRITE_DEVICE_IP, "改写硬件IP地址..."}}},
        {"查看(&V)",
         {{ID_VIEW_PIDS, "基本信息", true}, {ID_VIEW_WARN, "报警", true}, {ID_VIEW_LOG, "日志", true},
          {ID_VIEW_PCR, "PCR信息", true}, {ID_VIEW_PSISI, "PSI/SI信息", true}, {ID_VIEW_SERVICE, "EPG全览", true},
          {ID_VIEW_EPG, "EPG详情", true}, {ID_VIEW_SYNTAX, "语法分析", true}, {ID_VIEW_CONST, "RF分析", true},
          {ID_VIEW_DCOC, "DC/OC语法分析", true}, {ID_VIEW_DCOC_DATA, "DC/OC数据组成", true}}},
        {"帮助(&H)", {{ID_APP_ABOUT, "关于本产品(&A)..."}, {ID_HELP, "帮助"}}},
    };
    return menus;
}

const std::vector<ToolButtonDef>& ToolbarTable() {
    // The last field tells a plain drop-down from a button with a command: ID_CONNECT has a
    // drop-down and still runs its command, while ID_REALTIME_MENU and ID_RECORD_MENU only open
    // their lists.
    static const std::vector<ToolButtonDef> buttons = {
        {ID_CONNECT, "CONNECT", {{ID_CHANGE_DEVICE_IP, "修改设备IP"}}, true},
        {0, "", {}, true},
        {ID_REALTIME_MENU, "实时分析", {{ID_ASI_REALTIME, "ASI实时分析"}, {ID_RF_REALTIME, "RF实时分析"}}, false},
        {ID_FILE_ANALYSIS, "文件分析", {}, true},
        {ID_TUNE_STATUS, "调谐状态", {}, true},
        {0, "", {}, true},
        {ID_FILE_ANALYSIS_STOP, "停止", {}, true},
        {ID_PAUSE, "暂停分析", {}, true},
        {ID_RESUME, "恢复分析", {}, true},
        {0, "", {}, true},
        {ID_RECORD_MENU, "录入", {{ID_ASI_RECORD, "ASI录入"}, {ID_RF_RECORD, "RF录入"}}, false},
        {ID_FILE_PLAYOUT, "文件播发", {}, true},
        {ID_STOP_AV, "停止视音频播放", {}, true},
        {0, "", {}, true},
        {ID_CLEAR_ALL_ERRORS, "清除全部错误", {}, true},
        {ID_EXPORT_PAGE, "导出本页面", {}, true},
        {0, "", {}, true},
        {ID_APP_ABOUT, "关于本产品", {}, true},
    };
    return buttons;
}
