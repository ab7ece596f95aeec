#pragma once
// What the data-set tests share: small patients made from the demo's text, the
// window opened on one of them, and readers of the data-set list and commands.

#include "UiFixture.h"

#include "Simulations.h"
#include "Stages.h"
#include "ValueListEditorExt.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QTest>

class DataSetFixture : public UiFixture {
protected:
    // The demo patient's text.
    QByteArray DemoText() const
    {
        QFile f(demo);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    // Replaces the first from (which must be there) by to.
    static void Replace(QByteArray& text, const QByteArray& from, const QByteArray& to)
    {
        const qsizetype at = text.indexOf(from);
        if (at < 0) {
            ADD_FAILURE() << "not in the patient: " << from.toStdString();
            return;
        }
        text.replace(at, from.size(), to);
    }

    // The element block of stage no, from its opening line to the line after its end tag.
    static QByteArray StageBlock(const QByteArray& text, int no)
    {
        const QByteArray head = "    <Stage>\n      <No>" + QByteArray::number(no) + "</No>";
        const qsizetype from = text.indexOf(head);
        const qsizetype to = text.indexOf("    </Stage>\n", from);
        if (from < 0 || to < 0) {
            ADD_FAILURE() << "no stage " << no;
            return {};
        }
        return text.mid(from, to + 13 - from);
    }

    // The block of an analysis inside a stage block, with its indented lines.
    static QByteArray AnalysisBlock(const QByteArray& stage, const QByteArray& name)
    {
        const qsizetype from = stage.indexOf("      <" + name + ">");
        const QByteArray end = "      </" + name + ">\n";
        const qsizetype to = stage.indexOf(end, from);
        if (from < 0 || to < 0) {
            ADD_FAILURE() << "no " << name.toStdString();
            return {};
        }
        return stage.mid(from, to + end.size() - from);
    }

    // Inserts, after stage after, copies of stage 2 numbered as numbers say (types as types say).
    static void AddStageCopies(QByteArray& text, int after, const QList<int>& numbers, const QByteArray& type = "TA")
    {
        const QByteArray two = StageBlock(text, 2);
        const QByteArray anchor = StageBlock(text, after);
        QByteArray copies;
        for (int n : numbers) {
            QByteArray copy = two;
            Replace(copy, "<No>2</No>", "<No>" + QByteArray::number(n) + "</No>");
            Replace(copy, "<Type>TA</Type>", "<Type>" + type + "</Type>");
            copies += copy;
        }
        Replace(text, anchor, anchor + copies);
    }

    // Writes a patient into the working folder and returns its path.
    QString WritePatient(const QString& name, const QByteArray& text)
    {
        const QString path = work.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        return path;
    }

    // The window opened on the patient file.
    std::unique_ptr<TKalvoForm> Open(const QString& file)
    {
        auto form = std::make_unique<TKalvoForm>(QStringList {"kalvo5", file});
        EXPECT_FALSE(form->StartFailed()) << form->StartError().toStdString();
        return form;
    }

    // The window shown and active, so that the commands' keys reach it.
    // A busy machine can take longer than the default five seconds to activate it.
    static void ShowActive(TKalvoForm& form)
    {
        form.resize(1280, 1000);
        form.show();
        form.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&form, 30000));
    }

    static QStringList ComboItems(const QComboBox* combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }

    // The colour of the closed list, read from its pixels left of the text.
    static QColor ComboColor(QComboBox* combo)
    {
        const QImage image = combo->grab().toImage();
        return image.pixelColor(3, image.height() / 2);
    }

    // The identifiers of the data sets shown, stages first.
    static QStringList Shown(const IXMLPatientPtr& patient)
    {
        QStringList ids;
        for (const IXMLStagePtr& s : patient->Stages()->ChildrenAs<IXMLStage>())
            if (s->Visible())
                ids << s->Identifier();
        for (const IXMLSimulationPtr& s : patient->Simulations()->ChildrenAs<IXMLSimulation>())
            if (s->Visible())
                ids << s->Identifier();
        return ids;
    }

    // The identifier of the current data set; empty when none is current.
    static QString Current(const IXMLPatientPtr& patient)
    {
        if (const IXMLSimulationPtr sim = patient->Simulations()->Current())
            return sim->Identifier();
        if (const IXMLStagePtr stage = patient->Stages()->Current())
            return stage->Identifier();
        return {};
    }

    // The names of the shown data-set commands, and of those checked.
    static QStringList ShownCommands(const TKalvoForm& form, bool checkedOnly)
    {
        QStringList names;
        for (const char* kind : {"Stage", "Simulation"})
            for (int n = 1; n <= 9; ++n) {
                const QAction* a = form.Action(QStringLiteral("%1%2Action").arg(kind).arg(n));
                if (a->isVisible() && (!checkedOnly || a->isChecked()))
                    names << a->objectName();
            }
        return names;
    }
};
