#pragma once
// The alarm sounds: a sound file played without waiting, never cutting off
// one still playing; the system beep where a row has no sound. The audio
// device is opened only when a sound is first played, so a window without
// sound (and the tests) never needs one.

#include <QString>
#include <functional>
#include <memory>

class QSoundEffect;

class CAlarmSound {
public:
    CAlarmSound();
    ~CAlarmSound();

    // False when the file was not played (one is still playing).
    bool Play(const QString& file);
    void Beep(bool question);

    // Tests hear the sounds here instead: (file, or "beep" / "question").
    static void SetListener(std::function<void(const QString&)> listener);

private:
    std::unique_ptr<QSoundEffect> m_effect;
};
