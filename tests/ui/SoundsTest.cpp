/*
 * Tests the sounds by what the form logs and keeps in its sound table, so nothing has to be heard.
 * SoundLog catches the lines of the "kalvo.sounds" category while it lives, and each test that
 * plays something compares those lines with the expected ones. The form has to be started before a
 * recorder is made and a sound is played. The resource test reads the wave files directly and
 * needs no recorder.
 */
#include "UiFixture.h"

#include "Regimen.h"

#include <QFile>
#include <QLoggingCategory>
#include <QSoundEffect>

namespace {

// The sounds' log lines while a recorder lives.
class SoundLog {
public:
    SoundLog()
    {
        // The list is static and outlives each recorder, so it is emptied here; otherwise the
        // second case of a loop would still see the first case's line.
        Lines().clear();
        QLoggingCategory::setFilterRules(QStringLiteral("kalvo.sounds.info=true"));
        FPrevious = qInstallMessageHandler(&SoundLog::Record);
    }
    ~SoundLog()
    {
        qInstallMessageHandler(FPrevious);
        QLoggingCategory::setFilterRules(QString());
    }
    static QStringList& Lines()
    {
        static QStringList lines;
        return lines;
    }

private:
    // A message handler is a plain function pointer without an object, which is why this is static
    // and writes to a static list. Messages of other categories are dropped, not passed on to the
    // previous handler.
    static void Record(QtMsgType, const QMessageLogContext& context, const QString& text)
    {
        if (context.category && QLatin1String(context.category) == QLatin1String("kalvo.sounds"))
            Lines() << text;
    }
    QtMessageHandler FPrevious = nullptr;
};

} // namespace

using Sounds = UiFixture;

TEST_F(Sounds, SixWaveResourcesOfOurOwn)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    for (const char* name : {"DING", "WHOOSH", "FINISH", "CHIMES", "ERROR", "LASER"}) {
        SCOPED_TRACE(name);
        QFile f(QStringLiteral(":/sounds/") + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Twelve bytes cover the RIFF header: the tag at 0, a four-byte size, and the form type
        // "WAVE" at 8.
        const QByteArray head = f.read(12);
        EXPECT_TRUE(head.startsWith("RIFF"));
        EXPECT_EQ(head.mid(8, 4), "WAVE");
        EXPECT_GT(f.size(), 1000);
    }
}

TEST_F(Sounds, MadeOnFirstPlayAndFoundInTheCacheAfterwards)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    EXPECT_EQ(form.SoundTable.Count(), 0);
    SoundLog log;
    form.PlaySound("ding");
    ASSERT_EQ(form.SoundTable.Count(), 1);
    auto* effect = static_cast<QSoundEffect*>(form.SoundTable.GetObject("DING"));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->source(), QUrl("qrc:/sounds/DING"));
    // Names match without regard to case.
    form.PlaySound("Ding");
    EXPECT_EQ(form.SoundTable.Count(), 1);
    EXPECT_EQ(form.SoundTable.GetObject("DING"), effect);
    // A name without a sound plays nothing and is not kept.
    form.PlaySound("bell");
    EXPECT_EQ(form.SoundTable.Count(), 1);
    EXPECT_EQ(log.Lines(), QStringList({"play DING loaded", "play DING cached", "no sound BELL"}));
}

TEST_F(Sounds, TheDigitizerSoundFollowsTheWalk)
{
    TKalvoForm form({"kalvo5", demo});
    ASSERT_FALSE(form.StartFailed()) << form.StartError().toStdString();
    TPatientSelector& ps = *form.PS;
    const IXMLPointSequencePtr lateral =
        form.Definitions.Regimens->GetRegimen("Complete")->GetPointSequence("Lateral");
    ASSERT_NE(lateral, nullptr);
    IXMLPointSequenceGroupPtr skippable;
    for (IXMLPointSequenceGroupPtr g = lateral->GetFirstGroup(); g && !skippable; g = lateral->GetNextGroup(g))
        if (g->GetAttribute("Attr") == "Skip")
            skippable = g;
    ASSERT_NE(skippable, nullptr);
    struct Case {
        const char* what;
        bool endOfSequence;
        bool atFirstOfSkippable;
        const char* sound;
    };
    // The first case sets both conditions, which shows that the end of the sequence wins over the
    // skippable group.
    const Case cases[] = {
        {"end of the sequence", true, true, "FINISH"},
        {"first point of a group that may be skipped", false, true, "WHOOSH"},
        {"any other point", false, false, "DING"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ps.EndOfSequence = c.endOfSequence;
        ps.Group = skippable;
        // The third case takes the second point of the same group, so only the position within the
        // group differs from the second case.
        ps.Point = c.atFirstOfSkippable ? skippable->GetFirst() : skippable->GetNext(skippable->GetFirst());
        SoundLog log;
        form.PlayDigitizerSound();
        ASSERT_EQ(log.Lines().size(), 1);
        // Only the start is compared, because the line ends in "loaded" or "cached" depending on
        // what was played before.
        EXPECT_TRUE(log.Lines()[0].startsWith(QStringLiteral("play ") + c.sound)) << log.Lines()[0].toStdString();
    }
    ps.Group.reset();
    ps.Point.reset();
    ps.EndOfSequence = false;
}
