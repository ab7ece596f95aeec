// The login dialog and its password files, in a private folder with a path file
// of its own; every message is answered by the prompter.

#include "LoginForm.h"
#include "PasswordStore.h"
#include "Prompter.h"
#include "StartupFiles.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEvent>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

const char* const kCaption = "Password Protected Kalvo5 Application";
const QString kGood = QStringLiteral("Secret12");

QByteArray FileBytes(const QString& name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes a password file as a sound one is kept: readable by its owner only.
void WriteBytes(const QString& name, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(name).absolutePath());
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
}

// A line of the older form, made here as its program made it.
QByteArray OldFormLine(const QByteArray& salt, const QString& user, const QString& password)
{
    return salt + QCryptographicHash::hash(salt + user.toLatin1() + password.toLatin1(), QCryptographicHash::Sha1)
                      .toHex()
                      .toUpper();
}

unsigned ModeOf(const QString& name)
{
    struct stat st {};
    return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_mode & 0777u : 0u;
}

QStringList AllEntries(const QString& folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

class LoginFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The executable's folder holds the path file; the users' folder lies beside it.
        exe = root.filePath("exe");
        users = root.filePath("users/");
        QDir().mkpath(exe);
        QDir().mkpath(users);
        WriteBytes(exe + "/Kalvo_cfg_path.cfg", users.toUtf8() + "\r\n");
        SetExeFolder(exe);
    }
    void TearDown() override { SetExeFolder({}); }

    QString UserFile(const QString& user) const { return users + user + "/kalvo.kpw"; }
    QString AdminFile() const { return UserFile("ADM"); }
    QStringList Args(const QString& user) const { return {"kalvo5", "-DUSER=" + user}; }
    // The texts of the messages shown so far, then forgotten.
    QStringList TakeMessages()
    {
        QStringList out;
        for (const auto& m : prompter.Messages)
            out << m.Text;
        prompter.ClearRecords();
        return out;
    }

    QTemporaryDir root;
    QString exe, users;
    TAnsweringPrompter prompter;
    TPrompterScope scope{&prompter};
};

} // namespace

TEST(PasswordRules, Cases)
{
    const QString diff = "Different Passwords, please enter again\n";
    const QString len = "The Password must be at least 8 characters long\n";
    const QString lower = "At least 1 character in the password must be Lowercase (a-z)\n";
    const QString upper = "At least 1 character in the password must be Uppercase (A-Z)\n";
    const QString digit = "At least 1 character in the password must be a Digit (0-9)\n";
    const struct {
        QString Password, Repetition, Message;
    } cases[] = {
        {"Abcdefg1", "Abcdefg1", ""},
        {"abcdefghijk", "abcdefghijk", upper + digit},
        {"Abc1", "Abc1", len},
        {"ABCDEFG1", "ABCDEFG1", lower},
        {"Abcdefgh", "Abcdefgh", digit},
        {"Abcdefg1", "Abcdefg2", diff},
        {"", "", len + lower + upper + digit},
        // letters outside a-z and digits outside 0-9 do not count
        {"ÄÖÜäöüß١٢", "ÄÖÜäöüß١٢", lower + upper + digit},
        {"Ünïcødé9x", "Ünïcødé9x", upper},
        {"Ünïcødé9X", "Ünïcødé9X", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PasswordRuleMessage(c.Password, c.Repetition), c.Message) << c.Password.toStdString();
}

TEST(PasswordStore, LinesAndForms)
{
    // two writes of one password: two lines, both accepted, neither holding the password
    const QByteArray a = MakePasswordLine("anna", kGood), b = MakePasswordLine("anna", kGood);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith("$argon2id$"));
    EXPECT_FALSE(a.contains(kGood.toUtf8()));
    for (const QByteArray& line : {a, b}) {
        EXPECT_EQ(CheckPasswordLine(line, "anna", kGood).Result, PCMatch);
        EXPECT_EQ(CheckPasswordLine(line, "anna", "Secret13").Result, PCMismatch);
        // the user name is part of what is stored: another user's line does not let one in
        EXPECT_EQ(CheckPasswordLine(line, "bert", kGood).Result, PCMismatch);
    }
    // user name and password are not simply run together
    EXPECT_EQ(CheckPasswordLine(MakePasswordLine("ann", "aSecret12"), "anna", kGood).Result, PCMismatch);

    const QByteArray old = OldFormLine("0A1B20C3D4", "anna", kGood);
    ASSERT_EQ(old.size(), 50);
    const TPasswordCheckResult oldCheck = CheckPasswordLine(old, "anna", kGood);
    EXPECT_EQ(oldCheck.Result, PCMatch);
    EXPECT_TRUE(oldCheck.OldForm);
    EXPECT_EQ(CheckPasswordLine(old, "anna", "Secret13").Result, PCMismatch);

    for (const QByteArray& damaged : {QByteArray(), QByteArray("garbage"), old.toLower(), old.left(49),
                                      QByteArray("$argon2id$v=19$m=65536,t=2,p=1$broken"), QByteArray(300, 'A')})
        EXPECT_EQ(CheckPasswordLine(damaged, "anna", kGood).Result, PCDamaged) << damaged.toStdString();
}

TEST_F(LoginFormTest, FileIsOwnerOnly)
{
    WritePasswordFile(UserFile("anna"), "anna", kGood);
    const QByteArray bytes = FileBytes(UserFile("anna"));
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count('\n'), 1);
    EXPECT_EQ(ModeOf(UserFile("anna")), 0600u);
    EXPECT_EQ(ModeOf(users + "anna"), 0700u);
    EXPECT_EQ(CheckPasswordFile(UserFile("anna"), "anna", kGood).Result, PCMatch);
    EXPECT_EQ(CheckPasswordFile(UserFile("nobody"), "nobody", kGood).Result, PCMissing);
    // a second write replaces the line and keeps the rights
    WritePasswordFile(UserFile("anna"), "anna", "Other123");
    EXPECT_EQ(CheckPasswordFile(UserFile("anna"), "anna", "Other123").Result, PCMatch);
    EXPECT_EQ(ModeOf(UserFile("anna")), 0600u);
    // a file that cannot be made says which
    try {
        WritePasswordFile(UserFile("anna") + "/below", "anna", kGood);
        ADD_FAILURE() << "no error";
    } catch (const EFileError& e) {
        EXPECT_TRUE(e.Message().contains("kalvo.kpw")) << e.Message().toStdString();
    }
}

TEST_F(LoginFormTest, UserNameFromCommandLine)
{
    WritePasswordFile(UserFile("anna"), "anna", kGood);
    {
        TMyLoginForm f({"kalvo5", "-Duser=anna", "-Dx", "Demo.k4xd"});
        EXPECT_EQ(f.UserLoginName, "anna");
        EXPECT_EQ(f.UsernameEdit->text(), "anna");
        EXPECT_FALSE(f.UsernameEdit->isEnabled());
        EXPECT_FALSE(f.NewUser);
        EXPECT_EQ(f.UserPasswordName, UserFile("anna"));
        EXPECT_EQ(f.AdminPasswordName, AdminFile());
        EXPECT_TRUE(f.RepeatPasswordEdit->isHidden());
        EXPECT_TRUE(f.AdminPasswordEdit->isHidden());
    }
    {
        // "-Dx" has no "=": no user; the name is typed
        TMyLoginForm f({"kalvo5", "-Dx"});
        EXPECT_EQ(f.UserLoginName, "");
        EXPECT_TRUE(f.UsernameEdit->isEnabled());
        EXPECT_TRUE(f.NoNameUser);
        EXPECT_EQ(f.UsernameLabel->text(), "Enter Username");
    }
    {
        // a user without file is a new user
        TMyLoginForm f(Args("bert"));
        EXPECT_TRUE(f.NewUser);
        EXPECT_EQ(f.UsernameLabel->text(), "New User");
        EXPECT_EQ(f.PasswordLabel->text(), "Enter Password");
        EXPECT_EQ(f.LoginButton->text(), "Create New User");
        EXPECT_TRUE(f.CreateNewPassword->isHidden());
        EXPECT_FALSE(f.RepeatPasswordEdit->isHidden());
        EXPECT_FALSE(f.AdminPasswordEdit->isHidden());
    }
    EXPECT_TRUE(TakeMessages().isEmpty());
}

TEST_F(LoginFormTest, LoginAndUpgrade)
{
    WritePasswordFile(UserFile("anna"), "anna", kGood);
    TMyLoginForm f(Args("anna"));
    f.PasswordEdit->setText("Secret13");
    f.LoginButton->click();
    EXPECT_EQ(TakeMessages(), QStringList{"Password authorization failed. Insert valid User password"});
    EXPECT_EQ(f.result(), QDialog::Rejected);
    f.PasswordEdit->setText(kGood);
    f.LoginButton->click();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_TRUE(TakeMessages().isEmpty());

    // an older-form file lets its user in once and is then stored in the new form
    WriteBytes(UserFile("carl"), OldFormLine("12345ABCDE", "carl", kGood) + "\r\n");
    TMyLoginForm g(Args("carl"));
    g.PasswordEdit->setText(kGood);
    g.LoginButton->click();
    EXPECT_EQ(g.result(), QDialog::Accepted);
    const QByteArray rewritten = FileBytes(UserFile("carl"));
    EXPECT_TRUE(rewritten.startsWith("$argon2id$")) << rewritten.toStdString();
    EXPECT_EQ(ModeOf(UserFile("carl")), 0600u);
    EXPECT_EQ(CheckPasswordFile(UserFile("carl"), "carl", kGood).Result, PCMatch);
    // a wrong password leaves an older-form file as it is
    const QByteArray old = OldFormLine("12345ABCDE", "dora", kGood) + "\r\n";
    WriteBytes(UserFile("dora"), old);
    TMyLoginForm h(Args("dora"));
    h.PasswordEdit->setText("Wrong123");
    h.LoginButton->click();
    EXPECT_EQ(h.result(), QDialog::Rejected);
    EXPECT_EQ(FileBytes(UserFile("dora")), old);
}

TEST_F(LoginFormTest, DamagedFilesRefuse)
{
    const QString damaged = "The password file of erik cannot be read; ask the administrator to set a new password.";
    // empty, neither form, a folder in place of the file
    const std::vector<std::function<void()>> makers{
        [&] { WriteBytes(UserFile("erik"), ""); },
        [&] { WriteBytes(UserFile("erik"), "not a password line\r\n"); },
        [&] { WriteBytes(UserFile("erik"), "\r\n" + MakePasswordLine("erik", kGood) + "\r\n"); },
        [&] { QDir().mkpath(UserFile("erik")); },
    };
    for (size_t i = 0; i < makers.size(); ++i) {
        QDir(users + "erik").removeRecursively();
        makers[i]();
        TMyLoginForm f(Args("erik"));
        f.PasswordEdit->setText(kGood);
        f.LoginButton->click();
        EXPECT_EQ(f.result(), QDialog::Rejected) << i;
        EXPECT_EQ(TakeMessages(), QStringList{damaged}) << i;
    }
}

TEST_F(LoginFormTest, AdministratorAndNewUser)
{
    WritePasswordFile(AdminFile(), "ADM", "Admin123");
    {
        // "ADM" logs in against the administrator's file
        TMyLoginForm f(Args("ADM"));
        EXPECT_FALSE(f.NewUser);
        f.PasswordEdit->setText("Admin123");
        f.LoginButton->click();
        EXPECT_EQ(f.result(), QDialog::Accepted);
        EXPECT_EQ(f.AdminPasswordEdit->text(), "");
    }
    {
        TMyLoginForm f(Args("fred"));
        ASSERT_TRUE(f.NewUser);
        f.PasswordEdit->setText("Fredfred1");
        f.RepeatPasswordEdit->setText("Fredfred1");
        f.AdminPasswordEdit->setText("Wrong123");
        f.LoginButton->click();
        EXPECT_EQ(TakeMessages(), QStringList{"Password authorization failed. Insert valid Administrator password"});
        EXPECT_EQ(f.AdminPasswordEdit->text(), "");
        EXPECT_FALSE(QFileInfo::exists(UserFile("fred")));
        // the right administrator password, a password that breaks the rules
        f.AdminPasswordEdit->setText("Admin123");
        f.PasswordEdit->setText("fred");
        f.RepeatPasswordEdit->setText("fred");
        f.LoginButton->click();
        ASSERT_EQ(prompter.Messages.size(), 1u);
        EXPECT_EQ(prompter.Messages[0].Caption, "Please note!");
        EXPECT_EQ(prompter.Messages[0].Kind, MKError);
        prompter.ClearRecords();
        EXPECT_EQ(f.PasswordEdit->text(), "");
        EXPECT_FALSE(QFileInfo::exists(UserFile("fred")));
        f.PasswordEdit->setText("Fredfred1");
        f.RepeatPasswordEdit->setText("Fredfred1");
        f.LoginButton->click();
        EXPECT_EQ(TakeMessages(), QStringList{"New User created"});
        EXPECT_EQ(f.result(), QDialog::Accepted);
        EXPECT_EQ(CheckPasswordFile(UserFile("fred"), "fred", "Fredfred1").Result, PCMatch);
    }
}

TEST_F(LoginFormTest, ChangePassword)
{
    WritePasswordFile(UserFile("gina"), "gina", kGood);
    TMyLoginForm f(Args("gina"));
    f.PasswordEdit->setText("Wrong123");
    f.CreateNewPassword->click();
    EXPECT_EQ(TakeMessages(), QStringList{"Enter old Password and press Create new Password button"});
    f.PasswordEdit->setText(kGood);
    f.CreateNewPassword->click();
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Caption, "Please note!");
    prompter.ClearRecords();
    EXPECT_EQ(f.PasswordLabel->text(), "Enter new Password");
    EXPECT_EQ(f.RepeatPasswordLabel->text(), "Repeat new Password");
    EXPECT_FALSE(f.RepeatPasswordEdit->isHidden());
    EXPECT_TRUE(f.LoginButton->isHidden());
    EXPECT_EQ(f.CreateNewPassword->text(), "Confirm new Password");
    EXPECT_EQ(f.PasswordEdit->text(), "");
    // the second step checks the rules and the repetition, even without leaving the repeat field
    const struct {
        QString Password, Repetition;
    } refused[] = {{"Newpass12", "Newpass13"}, {"newpass", "newpass"}, {"Newpass12", ""}};
    for (const auto& r : refused) {
        f.PasswordEdit->setText(r.Password);
        f.RepeatPasswordEdit->setText(r.Repetition);
        f.CreateNewPassword->click();
        EXPECT_EQ(TakeMessages().size(), 1) << r.Password.toStdString();
        EXPECT_EQ(f.result(), QDialog::Rejected);
        EXPECT_EQ(CheckPasswordFile(UserFile("gina"), "gina", kGood).Result, PCMatch);
    }
    f.PasswordEdit->setText("Newpass12");
    f.RepeatPasswordEdit->setText("Newpass12");
    f.CreateNewPassword->click();
    EXPECT_EQ(TakeMessages(), QStringList{"New Password created"});
    EXPECT_EQ(f.result(), QDialog::Accepted);
    EXPECT_EQ(CheckPasswordFile(UserFile("gina"), "gina", "Newpass12").Result, PCMatch);
    EXPECT_EQ(CheckPasswordFile(UserFile("gina"), "gina", kGood).Result, PCMismatch);
}

TEST_F(LoginFormTest, UnsafeUserNamesRefused)
{
    const QStringList before = AllEntries(root.path());
    for (const QString& name : {QString(".."), QString("../x"), QString("a/b"), QString("a\\b")}) {
        prompter.ClearRecords();
        {
            TMyLoginForm f(Args(name));
            EXPECT_EQ(f.UserLoginName, "") << name.toStdString();
            EXPECT_TRUE(f.UsernameEdit->isEnabled());
            EXPECT_FALSE(f.NewUser);
            ASSERT_EQ(prompter.Messages.size(), 1u) << name.toStdString();
            EXPECT_TRUE(prompter.Messages[0].Text.contains("plain folder name")) << name.toStdString();
            prompter.ClearRecords();
            f.PasswordEdit->setText(kGood);
            f.LoginButton->click();
            EXPECT_EQ(f.result(), QDialog::Rejected);
        }
        {
            // typed
            TMyLoginForm f({"kalvo5"});
            f.UsernameEdit->setText(name);
            f.ReadUsername();
            EXPECT_EQ(f.UserLoginName, "");
            EXPECT_EQ(f.UsernameEdit->text(), "");
            f.UsernameEdit->setText(name);
            f.PasswordEdit->setText(kGood);
            f.LoginButton->click();
            f.CreateNewPassword->click();
            EXPECT_EQ(f.result(), QDialog::Rejected);
        }
    }
    {
        // an empty name: nothing to log in
        TMyLoginForm f({"kalvo5"});
        f.PasswordEdit->setText(kGood);
        f.LoginButton->click();
        EXPECT_EQ(f.result(), QDialog::Rejected);
        EXPECT_FALSE(TakeMessages().isEmpty());
    }
    EXPECT_EQ(AllEntries(root.path()), before);
    // a typed name that is plain but has no file
    TMyLoginForm f({"kalvo5"});
    f.UsernameEdit->setText("nobody");
    f.ReadUsername();
    EXPECT_EQ(prompter.Messages.back().Text, "User not existing");
    EXPECT_EQ(prompter.Messages.back().Caption, kCaption);
    EXPECT_EQ(f.UsernameEdit->text(), "");
}

TEST_F(LoginFormTest, RevealKeepsAdministratorHidden)
{
    TMyLoginForm f(Args("hans"));
    ASSERT_TRUE(f.NewUser);
    f.SeeCodeInput();
    EXPECT_EQ(f.PasswordEdit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(f.RepeatPasswordEdit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(f.AdminPasswordEdit->echoMode(), QLineEdit::Password);
    f.HideCodeInput();
    EXPECT_EQ(f.PasswordEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.RepeatPasswordEdit->echoMode(), QLineEdit::Password);
    // the pointer over the picture does the same
    f.show();
    QEvent enter(QEvent::Enter), leave(QEvent::Leave);
    QCoreApplication::sendEvent(f.RevealImageControl, &enter);
    EXPECT_EQ(f.PasswordEdit->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(f.AdminPasswordEdit->echoMode(), QLineEdit::Password);
    QCoreApplication::sendEvent(f.RevealImageControl, &leave);
    EXPECT_EQ(f.PasswordEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f.windowTitle(), "Kalvo5 Login");
}

TEST_F(LoginFormTest, MissingPathFile)
{
    QFile::remove(exe + "/Kalvo_cfg_path.cfg");
    EXPECT_FALSE(TMyLoginForm::Execute(Args("anna")));
    ASSERT_EQ(prompter.Messages.size(), 1u);
    EXPECT_EQ(prompter.Messages[0].Text, "Missing Configuration Path File");
    EXPECT_EQ(prompter.Messages[0].Caption, "Kalvo5");
}

TEST(PasswordStore, LinesOfOtherCostsThanTheProgramsAreRefusedUnchecked)
{
    const QByteArray line = MakePasswordLine("anna", kGood);
    const qsizetype m = line.indexOf("$m="), end = line.indexOf('$', m + 1);
    ASSERT_TRUE(m > 0 && end > m) << line.toStdString();
    const QByteArray own = line.mid(m + 1, end - m - 1);  // "m=...,t=...,p=1"
    // Costs that would take gigabytes or never end, and cheaper ones that weaken the store.
    for (const QByteArray& costs : {QByteArray("m=4194304,t=2,p=1"), QByteArray("m=65536,t=4294967295,p=1"),
                                    QByteArray("m=8,t=1,p=1"), QByteArray("m=65536,t=2,p=4")}) {
        QByteArray foreign = line;
        foreign.replace(own, costs);
        EXPECT_EQ(CheckPasswordLine(foreign, "anna", kGood).Result, PCDamaged) << foreign.toStdString();
    }
    EXPECT_EQ(CheckPasswordLine(line, "anna", kGood).Result, PCMatch);
}

TEST_F(LoginFormTest, PasswordFilesThatAreNoOwnerOnlyRegularFilesAreRefusedWithoutBlocking)
{
    WritePasswordFile(UserFile("anna"), "anna", kGood);
    // Others may read it: refused, and the login says why.
    ASSERT_TRUE(QFile::setPermissions(UserFile("anna"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                            QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                            QFileDevice::ReadOther | QFileDevice::WriteOther));
    EXPECT_EQ(CheckPasswordFile(UserFile("anna"), "anna", kGood).Result, PCUnsafe);
    {
        TMyLoginForm f(Args("anna"));
        f.PasswordEdit->setText(kGood);
        f.LoginButton->click();
        EXPECT_EQ(f.result(), QDialog::Rejected);
        EXPECT_EQ(TakeMessages(), QStringList{"The password file of anna may be read or written by others than its "
                                              "owner; ask the administrator to set a new password."});
    }
    // A FIFO nobody writes to, and a device: neither holds the check.
    QFile::remove(UserFile("anna"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(UserFile("anna")).constData(), 0600), 0);
    EXPECT_EQ(CheckPasswordFile(UserFile("anna"), "anna", kGood).Result, PCDamaged);
    EXPECT_EQ(CheckPasswordFile("/dev/zero", "anna", kGood).Result, PCDamaged);
    // Writing never goes through a link under the file's name.
    QFile::remove(UserFile("anna"));
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim");
    WriteBytes(victim, "victim");
    ASSERT_TRUE(QFile::link(victim, UserFile("anna")));
    EXPECT_THROW(WritePasswordFile(UserFile("anna"), "anna", kGood), EFileError);
    EXPECT_EQ(FileBytes(victim), "victim");
}
