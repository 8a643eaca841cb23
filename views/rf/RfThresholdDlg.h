#pragma once
// The RF view's modeless dialog for its three alarm thresholds (SNR in dB,
// BER in units of 1e-8, MER in dB). OK (or Enter) stores the entries through
// the view's callback, each out-of-range entry replaced by its fall-back,
// and hides the dialog; Escape does nothing.

#include <QDialog>
#include <QLineEdit>
#include <cstdint>
#include <functional>

class CAlarmThresholdDlg : public QDialog {
public:
    using Apply = std::function<void(float snr, std::uint32_t ber, std::int32_t mer)>;
    CAlarmThresholdDlg(float snr, std::uint32_t ber, std::int32_t mer, Apply apply, QWidget* owner);

    void OnOkButton();
    QLineEdit* SnrEdit() const { return m_snr; }
    QLineEdit* BerEdit() const { return m_ber; }
    QLineEdit* MerEdit() const { return m_mer; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Apply m_apply;
    QLineEdit* m_snr;   // owned by the dialog (Qt parent)
    QLineEdit* m_ber;
    QLineEdit* m_mer;
};
