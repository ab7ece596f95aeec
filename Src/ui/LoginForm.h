#pragma once
// The login dialog: a user logs in with the password of the password file in the
// user's folder, a new user is created with the administrator's password, and a
// user can change the password. The users' folder is the one the configuration
// path file beside the executable names. No command shows the dialog.

#include "PasswordStore.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

class TMyLoginForm : public QDialog {
    Q_OBJECT
public:
    // Runs the set-up (FormCreate) for these arguments, as QCoreApplication::arguments()
    // gives them (the program's path first).
    explicit TMyLoginForm(const QStringList& arguments, QWidget* parent = nullptr);
    ~TMyLoginForm() override;

    // Makes the dialog for the program's arguments, shows it modally and frees it;
    // true when it closed with OK. False at once when the set-up asked to close.
    static bool Execute();
    static bool Execute(const QStringList& arguments);

    void FormCreate();
    // The set-up: the user name of the command line and the files it leads to.
    void GetUsername();
    // Stores the text of PasswordEdit as the password of the user (or of "ADM" in
    // the administrator's file). Throws EFileError naming the file when it cannot.
    void WriteUserPassword();
    void WriteAdminPassword();
    // Whether the user's file accepts the user name and the text of PasswordEdit
    // (the administrator's file "ADM" and AdminPasswordEdit); a file of the older form
    // that accepts it is rewritten in the new form. False for a missing or damaged file.
    bool CheckUserPassword();
    bool CheckAdminPassword();
    // The password rules on leaving the repeat field: a broken rule empties both
    // fields and says which.
    void CompareCodeInput();
    // The user name typed, on leaving its field.
    void ReadUsername();
    void LoginButtonClick();
    void CreateNewPasswordClick();
    // While the pointer is over the reveal picture the user's two password fields show their text.
    void SeeCodeInput();
    void HideCodeInput();

    // Whether the set-up asked the dialog to close (no configuration path file).
    bool CloseRequested() const { return FCloseRequested; }
    // What the last password check found.
    EPasswordCheck LastCheck() const { return FLastCheck; }

    QString UserLoginName;
    QString UserPasswordName;
    QString UsersCfgFolders;
    QString UserLoginPath;
    QString AdminPasswordName;
    const QString AdminUserName = QStringLiteral("ADM");
    bool NewUser = false;
    bool NoNameUser = false;

    QLabel* UsernameLabel = nullptr;
    QLabel* PasswordLabel = nullptr;
    QLabel* RepeatPasswordLabel = nullptr;
    QLabel* AdminPasswordLabel = nullptr;
    QLineEdit* UsernameEdit = nullptr;
    QLineEdit* PasswordEdit = nullptr;
    QLineEdit* RepeatPasswordEdit = nullptr;
    QLineEdit* AdminPasswordEdit = nullptr;
    QLabel* RevealImageControl = nullptr;
    QPushButton* CreateNewPassword = nullptr;
    QPushButton* LoginButton = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    // Takes the name as the user's and sets the user's folder and file; a name that
    // is not one plain folder name is refused with a message and nothing is set.
    bool SetUser(const QString& name);
    void ShowNewUserControls();
    void SetRepeatVisible(bool on);
    void SetAdminVisible(bool on);
    // Checks the password of the user against the file; an older-form match is rewritten.
    bool CheckPassword(const QString& fileName, const QString& user, const QString& password);
    // The typed password as the user's: "ADM" against the administrator's file, others against their own.
    bool CheckTypedPassword();
    // The rules for the password and its repetition; a broken rule empties both
    // fields, focuses the password and shows the rules' lines.
    bool PasswordRulesPass();
    // Says why a check failed: the damaged file, else the failed authorization.
    void ReportFailedCheck(const QString& user, const QString& failure);
    // Whether a user name was taken; without one a message asks for it.
    bool HasUserName();
    void Message(const QString& text);

    QStringList FArguments;
    bool FCloseRequested = false;
    // Set once the old password was accepted: the next press of "Change Password" confirms the new one.
    bool FConfirmStep = false;
    EPasswordCheck FLastCheck = PCMissing;
};
