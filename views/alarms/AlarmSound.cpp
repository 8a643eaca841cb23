/*
 * Plays alarm sounds through one QSoundEffect made at the first real play; a listener, once set,
 * takes each sound instead, so no audio object is made.
 */
#include "views/alarms/AlarmSound.h"

#include <QApplication>
#include <QSoundEffect>
#include <QUrl>

namespace {
std::function<void(const QString&)> g_listener;
}

CAlarmSound::CAlarmSound() = default;
CAlarmSound::~CAlarmSound() = default;

void CAlarmSound::SetListener(std::function<void(const QString&)> listener) { g_listener = std::move(listener); }

bool CAlarmSound::Play(const QString& file) {
    if (g_listener) {
        g_listener(file);
        return true;
    }
    // A burst of alarms neither restarts nor queues the sound: the later ones are dropped here and
    // the caller gets false.
    if (m_effect && m_effect->isPlaying())
        return false;
    if (!m_effect)
        m_effect = std::make_unique<QSoundEffect>();
    const QUrl url = QUrl::fromLocalFile(file);
    if (m_effect->source() != url)
        m_effect->setSource(url);
    m_effect->play();
    return true;
}

void CAlarmSound::Beep(bool question) {
    if (g_listener) {
        g_listener(question ? QStringLiteral("question") : QStringLiteral("beep"));
        return;
    }
    QApplication::beep();
}
