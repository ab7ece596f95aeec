#include "PasswordStore.h"

#include "InputLimits.h"
#include "KalvoErrors.h"
#include "SaveFile.h"
#include "StringLib.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>
#include <sodium.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

constexpr int kOldSaltLength = 10;
constexpr int kOldLineLength = 50;
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerFolder = kOwnerFile | QFileDevice::ExeOwner;

void StartSodium()
{
    if (sodium_init() < 0)
        throw EKalvoError(QStringLiteral("The password library cannot be started."));
}

// Bytes that hold a password: wiped before they are freed.
class TSecretBytes {
public:
    explicit TSecretBytes(QByteArray bytes) : FBytes(std::move(bytes)) {}
    ~TSecretBytes() { sodium_memzero(FBytes.data(), size_t(FBytes.size())); }
    TSecretBytes(const TSecretBytes&) = delete;
    TSecretBytes& operator=(const TSecretBytes&) = delete;
    const char* Data() const { return FBytes.constData(); }
    unsigned long long Size() const { return static_cast<unsigned long long>(FBytes.size()); }

private:
    QByteArray FBytes;
};

// The hashed text of the new form: the user name and the password joined by a NUL,
// which no user name holds, so that no two pairs give the same text.
QByteArray NewFormText(const QString& user, const QString& password)
{
    QByteArray text = user.toUtf8();
    text.append('\0');
    text.append(password.toUtf8());
    return text;
}

bool IsUpperHex(const QByteArray& text)
{
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

bool IsOldFormLine(const QByteArray& line)
{
    return line.size() == kOldLineLength && IsUpperHex(line);
}

// The older form digests salt, user name and password in the 8-bit code page its
// program used.
TPasswordCheckResult CheckOldForm(const QByteArray& line, const QString& user, const QString& password)
{
    const QByteArray salt = line.left(kOldSaltLength);
    const QByteArray stored = line.mid(kOldSaltLength);
    const TSecretBytes text(salt + ToAnsi(user) + ToAnsi(password));
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(text.Data(), qsizetype(text.Size())), QCryptographicHash::Sha1)
            .toHex()
            .toUpper();
    const bool same = digest.size() == stored.size() &&
                      sodium_memcmp(digest.constData(), stored.constData(), size_t(digest.size())) == 0;
    return {same ? PCMatch : PCMismatch, same};
}

TPasswordCheckResult CheckNewForm(const QByteArray& line, const QString& user, const QString& password)
{
    if (line.size() >= crypto_pwhash_STRBYTES)
        return {PCDamaged, false};
    char stored[crypto_pwhash_STRBYTES] = {};
    std::memcpy(stored, line.constData(), size_t(line.size()));
    // A string libsodium cannot decode is damage, not a wrong password; so is one
    // of other costs than the program's own, which could make one check take
    // gigabytes or never end.
    if (crypto_pwhash_str_needs_rehash(stored, crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {PCDamaged, false};
    // The parallelism is not among what libsodium compares; the program writes one lane.
    const QByteArray own = QByteArray("$argon2id$v=19$m=") +
                           QByteArray::number(qulonglong(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024)) + ",t=" +
                           QByteArray::number(qulonglong(crypto_pwhash_OPSLIMIT_INTERACTIVE)) + ",p=1$";
    if (!line.startsWith(own))
        return {PCDamaged, false};
    const TSecretBytes text(NewFormText(user, password));
    const bool same = crypto_pwhash_str_verify(stored, text.Data(), text.Size()) == 0;
    return {same ? PCMatch : PCMismatch, false};
}

// Makes the missing folders of the path, the last (the user's own) readable by its owner only.
void MakeFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return;
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(parent) || !QDir().mkdir(folder, kOwnerFolder))
        throw EFileError(QStringLiteral("The folder \"%1\" cannot be made.").arg(folder));
}

} // namespace

QByteArray MakePasswordLine(const QString& user, const QString& password)
{
    StartSodium();
    const TSecretBytes text(NewFormText(user, password));
    char out[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str_alg(out, text.Data(), text.Size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw EKalvoError(QStringLiteral("There is not enough memory to store the password."));
    return QByteArray(out);
}

TPasswordCheckResult CheckPasswordLine(const QByteArray& line, const QString& user, const QString& password)
{
    if (line.isEmpty())
        return {PCDamaged, false};
    if (IsOldFormLine(line))
        return CheckOldForm(line, user, password);
    if (sodium_init() < 0)
        return {PCDamaged, false};
    return CheckNewForm(line, user, password);
}

TPasswordCheckResult CheckPasswordFile(const QString& fileName, const QString& user, const QString& password)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(fileName).constData(), &st) != 0)
        return {errno == ENOENT ? PCMissing : PCDamaged, false};
    QFile f;
    try {
        // Regular files only, opened without blocking: a FIFO would hold the login for ever.
        OpenBoundedFile(f, fileName, InputLimits::MaxPasswordFileSize);
    } catch (const EFileError&) {
        return {PCDamaged, false};
    }
    if (::fstat(f.handle(), &st) != 0)
        return {PCDamaged, false};
    // A line others can read can be attacked off line; one they can write, replaced.
    if (st.st_mode & (S_IRWXG | S_IRWXO))
        return {PCUnsafe, false};
    // One line is all a sound file holds; a longer first line is damage, and it is not read on.
    const QByteArray line = f.readLine(crypto_pwhash_STRBYTES + 2);
    QByteArray trimmed = line;
    while (trimmed.endsWith('\n') || trimmed.endsWith('\r'))
        trimmed.chop(1);
    return CheckPasswordLine(trimmed, user, password);
}

void WritePasswordFile(const QString& fileName, const QString& user, const QString& password)
{
    const QByteArray line = MakePasswordLine(user, password) + "\r\n";
    // The line would otherwise go wherever a link under the file's name points.
    RefuseLinkName(fileName);
    MakeFolder(QFileInfo(fileName).absolutePath());
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly))
        throw EFileError(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, f.errorString()));
    // The temporary file is owner-only before the line reaches it; the rename keeps that.
    f.setPermissions(kOwnerFile);
    if (f.write(line) != line.size() || !f.commit())
        throw EFileError(QStringLiteral("Cannot write \"%1\": %2").arg(fileName, f.errorString()));
    QFile::setPermissions(fileName, kOwnerFile);
}

bool PatternMatches(const QString& pattern, const QString& text)
{
    int error = 0;
    PCRE2_SIZE offset = 0;
    const std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.utf16()), PCRE2_SIZE(pattern.size()), PCRE2_UTF, &error,
                      &offset, nullptr),
        &pcre2_code_free);
    if (!code)
        throw EKalvoError(QStringLiteral("The pattern \"%1\" cannot be used.").arg(pattern));
    const std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> match(
        pcre2_match_data_create_from_pattern(code.get(), nullptr), &pcre2_match_data_free);
    // Invalid UTF-16 (a lone surrogate) is no match rather than an error.
    return pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.utf16()), PCRE2_SIZE(text.size()), 0, 0,
                       match.get(), nullptr) >= 0;
}

QString PasswordRuleMessage(const QString& password, const QString& repetition)
{
    QString message;
    if (repetition != password)
        message += QStringLiteral("Different Passwords, please enter again\n");
    if (password.size() < 8)
        message += QStringLiteral("The Password must be at least 8 characters long\n");
    if (!PatternMatches(QStringLiteral("[a-z]"), password))
        message += QStringLiteral("At least 1 character in the password must be Lowercase (a-z)\n");
    if (!PatternMatches(QStringLiteral("[A-Z]"), password))
        message += QStringLiteral("At least 1 character in the password must be Uppercase (A-Z)\n");
    if (!PatternMatches(QStringLiteral("\\d"), password))
        message += QStringLiteral("At least 1 character in the password must be a Digit (0-9)\n");
    return message;
}
