#pragma once
// Sets the address at which the program looks for the device ("设置IP地址:")
// or rewrites the device's own address ("改写设备硬件IP地址:"); the label
// decides the role.

#include <QLabel>
#include <QLineEdit>
#include <cstdint>

#include "controls/ShellDialog.h"

class CAnalyzerEngine;

class CDeviceIpDlg : public CShellDialog {
public:
    CDeviceIpDlg(const QString& label, CAnalyzerEngine& engine, QWidget* owner);

    // True for the connect-address role (a label shorter than 13 GB2312 bytes).
    bool SetsConnectAddress() const { return m_bConnectRole; }
    // The four fields, first in the most significant byte; false when one is not 0..255.
    bool ReadAddress(std::uint32_t& address) const;
    void SetAddressText(const QString& text) { m_address->setText(text); }
    void OnOK();

private:
    CAnalyzerEngine& m_engine;
    QLabel* m_label;       // owned by the dialog (Qt parent)
    QLineEdit* m_address;
    bool m_bConnectRole;
};
