#pragma once
// The fixed colours, metrics and fonts of the program's look, and the icons
// it draws itself. Everything a screenshot depends on comes from here, so
// that the window looks the same on every machine whatever its theme.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <cstdint>

namespace look {

// A COLORREF as the design gives it (0x00BBGGRR).
inline QColor FromColorRef(std::uint32_t ref) {
    return QColor(static_cast<int>(ref & 0xFF), static_cast<int>((ref >> 8) & 0xFF), static_cast<int>((ref >> 16) & 0xFF));
}
inline std::uint32_t ToColorRef(const QColor& c) {
    return static_cast<std::uint32_t>(c.red()) | static_cast<std::uint32_t>(c.green()) << 8 |
           static_cast<std::uint32_t>(c.blue()) << 16;
}

// The system colours that the controls name, fixed to the classic scheme.
inline constexpr std::uint32_t kHighlight = 0x00C56A31;     // COLOR_HIGHLIGHT
inline constexpr std::uint32_t kWindow = 0x00FFFFFF;        // COLOR_WINDOW
inline constexpr std::uint32_t kBtnFace = 0x00C8D0D4;       // COLOR_BTNFACE
inline constexpr std::uint32_t kBtnShadow = 0x00808080;     // COLOR_BTNSHADOW
inline constexpr std::uint32_t k3dDkShadow = 0x00404040;    // COLOR_3DDKSHADOW
inline constexpr std::uint32_t kBtnHighlight = 0x00FFFFFF;  // COLOR_BTNHIGHLIGHT
inline constexpr std::uint32_t kWindowFrame = 0x00000000;   // COLOR_WINDOWFRAME

// Lists and headers.
inline constexpr std::uint32_t kStripeOddRow = 0x00F8EDEA;
inline constexpr std::uint32_t kStripeEvenRow = 0x00FCF9F8;
inline constexpr std::uint32_t kHeaderFace = 0x00E1B6A9;
inline constexpr std::uint32_t kHeaderEdge = 0x00FCF9F8;

// Tab strips and the slider.
inline constexpr std::uint32_t kViewTabBack = 0x006F5955;
inline constexpr std::uint32_t kBitmapTabBackMode3 = 0x0083706C;
inline constexpr std::uint32_t kBitmapTabBack = 0x00715D59;
inline constexpr std::uint32_t kSliderBack = 0x006B5652;

// Dialog and view backgrounds (RGB).
inline const QColor kPromptBack{204, 208, 216};
inline const QColor kPromptEdit{214, 220, 226};
inline const QColor kAboutBack{99, 102, 123};
inline const QColor kAboutLink{228, 27, 32};
inline const QColor kPidsViewBack{204, 208, 216};
inline const QColor kLogViewBack{214, 219, 226};
inline const QColor kWarnViewBack{221, 226, 232};
inline const QColor kEpgViewBack{222, 227, 233};
inline const QColor kNeutralViewBack{214, 219, 226};
inline const QColor kFrameBack{82, 88, 108};

// The basic information view's charts (RGB).
inline const QColor kChartCanvasBack{206, 208, 216};
inline const QColor kChartAxis{0, 0, 128};
inline const QColor kChartProgramBar{71, 88, 148};
inline const QColor kChartStreamBar{95, 114, 177};
// Category history series: null, audio/video/data, ECM/EMM, PSI/SI.
inline const QColor kHistorySeries[4] = {{225, 230, 240}, {174, 184, 206}, {95, 114, 177}, {38, 46, 62}};

// Row icons of the alarm, log and PCR lists.
inline const QColor kAlarmGreen{40, 170, 60};
inline const QColor kAlarmRed{220, 40, 40};
inline const QColor kAlarmOrange{240, 144, 32};
inline const QColor kAlarmMagenta{200, 60, 170};
inline const QColor kAlarmYellow{225, 190, 20};
inline const QColor kAlarmGrey{170, 170, 170};
inline const QColor kAlarmGroup{48, 80, 180};

// PCR histograms and graphs.
inline const QColor kPcrTick{90, 90, 90};
inline const QColor kPcrLimit{240, 144, 32};
inline const QColor kPcrBar{48, 80, 180};
inline const QColor kPcrBarText{0, 64, 128};
inline const QColor kPcrGrid{62, 165, 249};
inline const QColor kPcrGraphLimit{240, 90, 40};
inline const QColor kPcrMarker{215, 55, 205};
inline const QColor kPcrTrace{150, 0, 0};

// Metrics of the frame.
inline constexpr int kViewTopMargin = 60;
inline constexpr int kViewBottomMargin = 52;
inline constexpr int kViewBackgroundWidth = 1016;
inline constexpr int kViewBackgroundHeight = 645;
inline constexpr int kViewTabWidth = 90;
inline constexpr int kViewTabHeight = 35;

// Menus (system colours of the classic scheme and the menu metrics).
inline constexpr std::uint32_t kMenu = 0x00C8D0D4;           // COLOR_MENU
inline constexpr std::uint32_t kMenuText = 0x00000000;       // COLOR_MENUTEXT
inline constexpr std::uint32_t kGrayText = 0x00808080;       // COLOR_GRAYTEXT
inline constexpr std::uint32_t kHighlightText = 0x00FFFFFF;  // COLOR_HIGHLIGHTTEXT
inline constexpr int kMenuHeight = 19;                       // SM_CYMENU
inline constexpr int kMenuCheckWidth = 13;                   // SM_CXMENUCHECK
inline constexpr int kMenuFontPixels = 12;

// Moves each of red, green and blue towards 255 (Lighten) or 0 (Darken) by
// the fraction x; a fraction outside (0, 1] leaves the colour as it is.
QColor Lighten(const QColor& c, double x);
QColor Darken(const QColor& c, double x);

// The bars' gradients (start and finish) and the menu highlight.
inline constexpr std::uint32_t kMenuBarStart = 0x00A89794;
inline constexpr std::uint32_t kMenuBarFinish = 0x00EFEDEC;
inline constexpr std::uint32_t kToolBarFill = 0x00725C58;
inline constexpr std::uint32_t kStatusBarStart = 0x00B0A4A0;
inline constexpr std::uint32_t kStatusBarFinish = 0x00EFEDEC;
inline constexpr std::uint32_t kPopupMenuStart = 0x00B0A4A0;
inline constexpr std::uint32_t kPopupMenuFinish = 0x00EFEDEC;
inline constexpr std::uint32_t kDialogBarStart = 0x00725C58;
inline constexpr std::uint32_t kDialogBarFinish = 0x00968583;
inline constexpr std::uint32_t kGripperStart = 0x00FFFFFF;
inline constexpr std::uint32_t kGripperFinish = 0x00629F00;
inline constexpr std::uint32_t kSeparatorStart = 0x00D2AF71;
inline constexpr std::uint32_t kSeparatorFinish = 0x00FFFFFF;
inline constexpr std::uint32_t kDockCaptionStart = 0x00371919;
inline constexpr std::uint32_t kDockCaptionFinish = 0x00629F6E;
inline constexpr std::uint32_t kMenuItemHighlight = 0x00D2B9B1;
inline constexpr std::uint32_t kToolBarText = 0x00FFFFFF;
inline constexpr int kPopupItemHeight = 23;   // menu buttons 23 x 23 with 16 x 17 images
inline constexpr int kPopupImageColumn = 26;

// The caption strip that the frame draws itself.
inline constexpr int kCaptionHeight = 19;        // SM_CYCAPTION
inline constexpr int kCaptionButtonHeight = 18;  // SM_CYSIZE
inline constexpr int kSizingBorder = 4;          // SM_CXSIZEFRAME
inline constexpr int kCaptionTextLeft = 250;
inline constexpr int kCaptionFontPixels = 16;
inline const QColor kCaptionTop{58, 78, 128};
inline const QColor kCaptionBottom{24, 34, 66};
inline const QColor kCaptionButtonFace{66, 86, 138};
inline const QColor kCaptionButtonHot{104, 132, 196};
inline const QColor kCaptionCloseHot{214, 62, 52};
inline const QColor kCaptionButtonPressed{30, 40, 78};

// The face that carries the Chinese texts.
QString UiFontFamily();
QFont UiFont(int pixelSize = 12);

// Icons drawn by the program.
enum class Glyph {
    Connect, Realtime, FileAnalysis, Tune, Stop, Pause, Resume, Record, Playout, StopAv, ClearErrors, Export, About,
    Help, Exit, Options, View,
    StateAnalysing0, StateAnalysing1, StateAnalysing2, StateAnalysing3, StateNotConnected, StateConnected,
    StateStopped, StateFile, StateNoInput, StateInput, StateRecording, StatePlayout, StateDecoding, StatePaused,
    StateTuning, StateTuned,
};
QPixmap GlyphPixmap(Glyph glyph, int size, bool disabled = false);
QIcon GlyphIcon(Glyph glyph);

// A background in the program's style (gradient with a light band).
QPixmap BackgroundPixmap(int width, int height, const QColor& base);

}  // namespace look
