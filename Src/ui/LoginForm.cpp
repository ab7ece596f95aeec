#include "LoginForm.h"

#include "CommandLine.h"
#include "KalvoErrors.h"
#include "Prompter.h"
#include "StartupFiles.h"
#include "StringLib.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

const QString kCaption = QStringLiteral("Password Protected Kalvo5 Application");
const QString kPasswordFile = QStringLiteral("kalvo.kpw");

// The reveal picture: an open eye.
QPixmap EyePicture()
{
    QPixmap pixmap(24, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath lids;
    lids.moveTo(1, 8);
    lids.quadTo(12, -3, 23, 8);
    lids.quadTo(12, 19, 1, 8);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(Qt::white);
    p.drawPath(lids);
    p.setBrush(QColor(40, 90, 160));
    p.drawEllipse(QPointF(12, 8), 4, 4);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(12, 8), 1.6, 1.6);
    return pixmap;
}

void SetFieldColour(QLineEdit* edit, const QColor& colour)
{
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, colour);
    palette.setColor(QPalette::Disabled, QPalette::Base, colour);
    // The name given on the command line is shown, not greyed out of sight.
    palette.setColor(QPalette::Disabled, QPalette::Text, palette.color(QPalette::Active, QPalette::Text));
    edit->setPalette(palette);
}

// A focus change the user made (not a box opening or the window going to the back).
bool UserLeftField(const QEvent* event)
{
    const Qt::FocusReason reason = static_cast<const QFocusEvent*>(event)->reason();
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

} // namespace

TMyLoginForm::TMyLoginForm(const QStringList& arguments, QWidget* parent) : QDialog(parent), FArguments(arguments)
{
    BuildControls();
    FormCreate();
}

TMyLoginForm::~TMyLoginForm() = default;

bool TMyLoginForm::Execute()
{
    return Execute(QCoreApplication::arguments());
}

bool TMyLoginForm::Execute(const QStringList& arguments)
{
    TMyLoginForm form(arguments);
    if (form.CloseRequested())
        return false;
    return form.exec() == QDialog::Accepted;
}

void TMyLoginForm::BuildControls()
{
    setWindowTitle(QStringLiteral("Kalvo5 Login"));
    setAutoFillBackground(true);
    QPalette silver = palette();
    silver.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(silver);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(24, 20, 24, 16);
    grid->setHorizontalSpacing(12);
    auto addRow = [&](int row, QLabel*& label, const QString& caption, QLineEdit*& edit, const QString& name) {
        label = new QLabel(caption, this);
        edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->installEventFilter(this);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
    };
    addRow(0, UsernameLabel, QStringLiteral("Username"), UsernameEdit, QStringLiteral("UsernameEdit"));
    addRow(1, PasswordLabel, QStringLiteral("Password"), PasswordEdit, QStringLiteral("PasswordEdit"));
    addRow(2, RepeatPasswordLabel, QStringLiteral("Repeat Password"), RepeatPasswordEdit,
           QStringLiteral("RepeatPasswordEdit"));
    addRow(3, AdminPasswordLabel, QStringLiteral("Administrator Password"), AdminPasswordEdit,
           QStringLiteral("AdminPasswordEdit"));
    for (QLineEdit* e : {PasswordEdit, RepeatPasswordEdit, AdminPasswordEdit})
        e->setEchoMode(QLineEdit::Password);
    UsernameEdit->setEnabled(false);
    QFont bold = UsernameEdit->font();
    bold.setBold(true);
    UsernameEdit->setFont(bold);
    SetFieldColour(UsernameEdit, QColor(211, 211, 211));

    RevealImageControl = new QLabel(this);
    RevealImageControl->setObjectName(QStringLiteral("RevealImageControl"));
    RevealImageControl->setPixmap(EyePicture());
    RevealImageControl->setToolTip(QStringLiteral("Point here to see the password"));
    RevealImageControl->installEventFilter(this);
    grid->addWidget(RevealImageControl, 1, 2);

    CreateNewPassword = new QPushButton(QStringLiteral("Change Password"), this);
    CreateNewPassword->setObjectName(QStringLiteral("CreateNewPassword"));
    LoginButton = new QPushButton(QStringLiteral("Login"), this);
    LoginButton->setObjectName(QStringLiteral("LoginButton"));
    // Enter moves between the fields; only a click presses a button.
    for (QPushButton* b : {CreateNewPassword, LoginButton})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CreateNewPassword);
    buttons->addWidget(LoginButton);
    grid->setRowStretch(4, 1);
    grid->addLayout(buttons, 5, 0, 1, 3);
    connect(CreateNewPassword, &QPushButton::clicked, this, [this] {
        try {
            CreateNewPasswordClick();
        } catch (const EKalvoError& e) {
            ShowError(e.Message());
        }
    });
    connect(LoginButton, &QPushButton::clicked, this, [this] {
        try {
            LoginButtonClick();
        } catch (const EKalvoError& e) {
            ShowError(e.Message());
        }
    });
    resize(470, 230);
}

void TMyLoginForm::FormCreate()
{
    GetUsername();
}

void TMyLoginForm::GetUsername()
{
    UserLoginName.clear();
    NewUser = false;
    SetRepeatVisible(false);
    SetAdminVisible(false);
    const QString given = ParseCommandLine(FArguments).User;
    if (!given.isEmpty() && SetUser(given))
        UsernameEdit->setText(given);
    // Without a usable name from the command line the user types one.
    if (UserLoginName.isEmpty()) {
        UsernameEdit->setEnabled(true);
        SetFieldColour(UsernameEdit, Qt::white);
    }
    UsersCfgFolders = PathFileUsersFolder(GetExeFolder());
    if (UsersCfgFolders.isEmpty()) {
        Prompter().ShowMessage(MKError, QStringLiteral("Missing Configuration Path File"), {}, QStringLiteral("Kalvo5"));
        FCloseRequested = true;
        return;
    }
    AdminPasswordName = UsersCfgFolders + AdminUserName + QLatin1Char('/') + kPasswordFile;
    if (!UserLoginName.isEmpty())
        SetUser(UserLoginName);
    CreateNewPassword->setVisible(true);
    if (UserLoginName.isEmpty()) {
        UsernameLabel->setText(QStringLiteral("Enter Username"));
        NoNameUser = true;
    } else if (!QFileInfo::exists(UserPasswordName)) {
        ShowNewUserControls();
    }
}

bool TMyLoginForm::SetUser(const QString& name)
{
    if (!IsPlainPathComponent(name)) {
        Message(QStringLiteral("The user name \"%1\" cannot be used: a user name is one plain folder name, without "
                               "\"/\", \"\\\", \"..\" or control characters.")
                    .arg(name));
        return false;
    }
    UserLoginName = name;
    if (!UsersCfgFolders.isEmpty()) {
        UserLoginPath = UsersCfgFolders + name + QLatin1Char('/');
        UserPasswordName = UserLoginPath + kPasswordFile;
    }
    return true;
}

void TMyLoginForm::ShowNewUserControls()
{
    NewUser = true;
    CreateNewPassword->setVisible(false);
    SetRepeatVisible(true);
    SetAdminVisible(true);
    UsernameLabel->setText(QStringLiteral("New User"));
    PasswordLabel->setText(QStringLiteral("Enter Password"));
    LoginButton->setText(QStringLiteral("Create New User"));
}

void TMyLoginForm::SetRepeatVisible(bool on)
{
    RepeatPasswordLabel->setVisible(on);
    RepeatPasswordEdit->setVisible(on);
}

void TMyLoginForm::SetAdminVisible(bool on)
{
    AdminPasswordLabel->setVisible(on);
    AdminPasswordEdit->setVisible(on);
}

void TMyLoginForm::Message(const QString& text)
{
    Prompter().ShowMessage(MKInformation, text, {}, kCaption);
}

void TMyLoginForm::ReadUsername()
{
    const QString text = UsernameEdit->text();
    if (text.isEmpty() || UsersCfgFolders.isEmpty())
        return;
    if (!SetUser(text) || !QFileInfo::exists(UserPasswordName)) {
        const bool plain = UserLoginName == text;
        UserLoginName.clear();
        UserPasswordName.clear();
        UsernameEdit->clear();
        UsernameEdit->setFocus();
        if (plain)
            Message(QStringLiteral("User not existing"));
    }
}

void TMyLoginForm::WriteUserPassword()
{
    WritePasswordFile(UserPasswordName, UserLoginName, PasswordEdit->text());
}

void TMyLoginForm::WriteAdminPassword()
{
    WritePasswordFile(AdminPasswordName, AdminUserName, PasswordEdit->text());
}

bool TMyLoginForm::CheckPassword(const QString& fileName, const QString& user, const QString& password)
{
    const TPasswordCheckResult check = fileName.isEmpty() ? TPasswordCheckResult{} : CheckPasswordFile(fileName, user, password);
    FLastCheck = check.Result;
    if (check.Result == PCMatch && check.OldForm) {
        try {
            WritePasswordFile(fileName, user, password);
        } catch (const EKalvoError& e) {
            // The login stands; the file keeps its older form until a later login can write it.
            Prompter().ShowMessage(MKWarning, e.Message(), {}, kCaption);
        }
    }
    return check.Result == PCMatch;
}

bool TMyLoginForm::CheckUserPassword()
{
    return CheckPassword(UserPasswordName, UserLoginName, PasswordEdit->text());
}

bool TMyLoginForm::CheckAdminPassword()
{
    return CheckPassword(AdminPasswordName, AdminUserName, AdminPasswordEdit->text());
}

bool TMyLoginForm::CheckTypedPassword()
{
    if (UserLoginName != AdminUserName)
        return CheckUserPassword();
    // The administrator logs in against the administrator's file, through its field.
    AdminPasswordEdit->setText(PasswordEdit->text());
    const bool ok = CheckAdminPassword();
    AdminPasswordEdit->clear();
    return ok;
}

void TMyLoginForm::ReportFailedCheck(const QString& user, const QString& failure)
{
    if (FLastCheck == PCDamaged)
        Message(QStringLiteral("The password file of %1 cannot be read; ask the administrator to set a new password.")
                    .arg(user));
    else if (FLastCheck == PCUnsafe)
        Message(QStringLiteral("The password file of %1 may be read or written by others than its owner; ask the "
                               "administrator to set a new password.")
                    .arg(user));
    else
        Message(failure);
}

bool TMyLoginForm::PasswordRulesPass()
{
    const QString message = PasswordRuleMessage(PasswordEdit->text(), RepeatPasswordEdit->text());
    if (message.isEmpty())
        return true;
    PasswordEdit->clear();
    RepeatPasswordEdit->clear();
    PasswordEdit->setFocus();
    Prompter().ShowMessage(MKError, message, {}, QStringLiteral("Please note!"));
    return false;
}

bool TMyLoginForm::HasUserName()
{
    if (!UserLoginName.isEmpty())
        return true;
    Message(QStringLiteral("Enter a user name first."));
    UsernameEdit->setFocus();
    return false;
}

void TMyLoginForm::CompareCodeInput()
{
    PasswordRulesPass();
}

void TMyLoginForm::LoginButtonClick()
{
    // A name typed and not yet taken (the click came before the field was left) is taken now.
    if (UsernameEdit->isEnabled() && UsernameEdit->text() != UserLoginName) {
        ReadUsername();
        if (UserLoginName.isEmpty())
            return;
    }
    if (NewUser) {
        if (!CheckAdminPassword()) {
            AdminPasswordEdit->clear();
            AdminPasswordEdit->setFocus();
            ReportFailedCheck(AdminUserName,
                              QStringLiteral("Password authorization failed. Insert valid Administrator password"));
            return;
        }
        if (!PasswordRulesPass())
            return;
        WriteUserPassword();
        Message(QStringLiteral("New User created"));
        accept();
        return;
    }
    if (!HasUserName())
        return;
    if (CheckTypedPassword()) {
        accept();
        return;
    }
    ReportFailedCheck(UserLoginName, QStringLiteral("Password authorization failed. Insert valid User password"));
}

void TMyLoginForm::CreateNewPasswordClick()
{
    if (!HasUserName())
        return;
    if (FConfirmStep) {
        // The rules and the repetition are checked here too: the repeat field may never have been left.
        if (!PasswordRulesPass())
            return;
        if (UserLoginName == AdminUserName)
            WriteAdminPassword();
        else
            WriteUserPassword();
        Message(QStringLiteral("New Password created"));
        accept();
        return;
    }
    if (!CheckTypedPassword()) {
        PasswordEdit->setFocus();
        if (FLastCheck == PCDamaged || FLastCheck == PCUnsafe)
            ReportFailedCheck(UserLoginName, {});
        else
            Message(QStringLiteral("Enter old Password and press Create new Password button"));
        return;
    }
    Prompter().ShowMessage(MKInformation,
                           QStringLiteral("The Password must be at least 8 characters long and contain the following "
                                          "character categories:\nUppercase characters (A-Z)\nLowercase characters "
                                          "(a-z)\nDigits (0-9)"),
                           {}, QStringLiteral("Please note!"));
    FConfirmStep = true;
    PasswordLabel->setText(QStringLiteral("Enter new Password"));
    PasswordEdit->clear();
    PasswordEdit->setFocus();
    RepeatPasswordLabel->setText(QStringLiteral("Repeat new Password"));
    SetRepeatVisible(true);
    LoginButton->setVisible(false);
    CreateNewPassword->setText(QStringLiteral("Confirm new Password"));
}

void TMyLoginForm::SeeCodeInput()
{
    // The administrator's password stays hidden: it is not the user's to see.
    PasswordEdit->setEchoMode(QLineEdit::Normal);
    RepeatPasswordEdit->setEchoMode(QLineEdit::Normal);
}

void TMyLoginForm::HideCodeInput()
{
    PasswordEdit->setEchoMode(QLineEdit::Password);
    RepeatPasswordEdit->setEchoMode(QLineEdit::Password);
}

bool TMyLoginForm::eventFilter(QObject* watched, QEvent* event)
{
    try {
        if (watched == RevealImageControl) {
            if (event->type() == QEvent::Enter)
                SeeCodeInput();
            else if (event->type() == QEvent::Leave)
                HideCodeInput();
            return QDialog::eventFilter(watched, event);
        }
        if (event->type() == QEvent::KeyPress) {
            // PasswordEditKeyPress: Enter goes to the next field, with Shift to the previous one.
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                focusNextPrevChild(!(key->modifiers() & Qt::ShiftModifier));
                return true;
            }
        } else if (event->type() == QEvent::FocusOut && UserLeftField(event)) {
            if (watched == UsernameEdit)
                ReadUsername();
            else if (watched == RepeatPasswordEdit)
                CompareCodeInput();
        }
    } catch (const EKalvoError& e) {
        ShowError(e.Message());
    }
    return QDialog::eventFilter(watched, event);
}
