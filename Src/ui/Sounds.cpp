// The window's sounds: short WAVE resources played without waiting.

#include "MainForm.h"

#include <QFile>
#include <QLoggingCategory>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#include <QUrl>

// Plays short sounds by name. PlaySound asks SoundEffect for the effect, which loads it from the
// resources at first use and keeps it in SoundTable under its upper-case name, so later plays
// reuse it.
Q_LOGGING_CATEGORY(lcKalvoSounds, "kalvo.sounds")

void TKalvoForm::InitializeSounds()
{
    // Registers the resource collection by hand, which Qt needs when it is linked in from a static
    // library.
    Q_INIT_RESOURCE(sounds);
    for (const QString& key : SoundTable.Keys()) {
        delete static_cast<QSoundEffect*>(SoundTable.GetObject(key));
        SoundTable.DeleteKey(key);
    }
}

QSoundEffect* TKalvoForm::SoundEffect(const QString& name)
{
    // "ding" becomes the key DING and the resource ":/sounds/DING"; resource names are
    // case-sensitive.
    const QString key = name.toUpper();
    auto* effect = static_cast<QSoundEffect*>(SoundTable.GetObject(key));
    // A sound that failed to load is sought again.
    if (effect && effect->status() == QSoundEffect::Error) {
        // Leaves the table before deleteLater, so no later call finds a dying effect.
        SoundTable.DeleteKey(key);
        effect->deleteLater();
        effect = nullptr;
    }
    if (effect) {
        qCInfo(lcKalvoSounds, "play %s cached", qPrintable(key));
        return effect;
    }
    const QString resource = QStringLiteral(":/sounds/") + key;
    if (key.isEmpty() || !QFile::exists(resource)) {
        qCInfo(lcKalvoSounds, "no sound %s", qPrintable(key));
        return nullptr;
    }
    effect = new QSoundEffect(this);
    effect->setSource(QUrl(QStringLiteral("qrc") + resource));
    SoundTable.SetObject(key, effect);
    qCInfo(lcKalvoSounds, "play %s loaded", qPrintable(key));
    return effect;
}

void TKalvoForm::PlaySound(const QString& name)
{
    QSoundEffect* effect = SoundEffect(name);
    // Without an audio device the program stays silent.
    if (effect && !QMediaDevices::audioOutputs().isEmpty())
        effect->play();
}

void TKalvoForm::PlayDigitizerSound()
{
    // The end of the sequence wins over a landmark that can be skipped.
    if (PS->EndOfSequence)
        PlaySound(QStringLiteral("finish"));
    else if (PS->CanSkip())
        PlaySound(QStringLiteral("whoosh"));
    else
        PlaySound(QStringLiteral("ding"));
}
