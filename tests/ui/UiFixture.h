#pragma once
// What the window tests share: a private users' folder (XDG_DATA_HOME), an
// answering prompter, the fixed files of the source tree and a copy of the demo.

#include "AnalysisRegistry.h"
#include "MainForm.h"
#include "Prompter.h"
#include "StartupFiles.h"
#include "ViewClasses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "GLDriverPin.h"

class UiFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterAnalysisClasses();
        RegisterViewClasses();
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        SetExeFolder(QStringLiteral(KALVO_SOURCE_DIR));
        demo = work.filePath("Demo.k4xd");
        QFile::copy(QStringLiteral(KALVO_SOURCE_DIR "/examples/Demo.k4xd"), demo);
        QFile::setPermissions(demo, QFile::permissions(demo) | QFileDevice::WriteOwner);
    }
    void TearDown() override { SetExeFolder({}); }

    // The window started on file and shown, its first events processed.
    static std::unique_ptr<TKalvoForm> OpenShown(const QString& file)
    {
        auto form = std::make_unique<TKalvoForm>(QStringList{"kalvo5", file});
        EXPECT_FALSE(form->StartFailed()) << form->StartError().toStdString();
        form->show();
        QCoreApplication::processEvents();
        return form;
    }

    // The program itself, built beside the test programs.
    static QString ProgramPath() { return QCoreApplication::applicationDirPath() + "/../kalvo5"; }
    // The environment of the program run unattended on the private home.
    QProcessEnvironment UnattendedEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KALVO_UNATTENDED", "1");
        env.insert("XDG_DATA_HOME", home.path());
        env.insert("ASAN_OPTIONS", "detect_leaks=0");
        return env;
    }

    // The users' folder of the program inside the private home.
    QString UsersFolder() const { return home.filePath("Kalvo/Kalvo5"); }
    // A copy of the shipped System/Kalvo/ under a folder of its own, which becomes the fixed files' folder.
    QString CopySystem(QTemporaryDir& into) const
    {
        const QString target = into.filePath("System/Kalvo");
        QDir().mkpath(target);
        const QDir source(QStringLiteral(KALVO_SOURCE_DIR "/System/Kalvo"));
        for (const QString& f : source.entryList(QDir::Files))
            QFile::copy(source.filePath(f), target + "/" + f);
        return target;
    }

    QTemporaryDir home, work;
    QString demo;
    TAnsweringPrompter prompter;
    TPrompterScope scope{&prompter};
};
