#pragma once
// The password files of the login: one line per file holding the Argon2id
// string of the user name and the password (libsodium), ended by CR LF and
// readable by its owner only. Files of the older form (10 hexadecimal digits of
// salt and the SHA-1 digest of salt, user name and password) are still accepted,
// so that their users can log in once and get the new form written. Nothing
// here logs, shows or keeps a password or a digest.

#include <QString>

// What checking a password against a password file found.
enum EPasswordCheck {
    PCMatch,    // the password is the user's
    PCMismatch, // the file is sound, the password is not the user's
    PCMissing,  // there is no password file
    PCDamaged,  // the file is empty, unreadable, no regular file, or of neither form or other costs than the program's
    PCUnsafe,   // others than its owner may read or write the file
};

struct TPasswordCheckResult {
    EPasswordCheck Result = PCMissing;
    // The match came from a line of the older form, which should be rewritten.
    bool OldForm = false;
};

// The line (without line break) that stores the password of the user: a fresh
// Argon2id string each call. Throws EKalvoError when libsodium cannot be started
// or runs out of memory.
QByteArray MakePasswordLine(const QString& user, const QString& password);
// Checks the password of the user against one stored line of either form; a
// line of neither form is PCDamaged. Never throws.
TPasswordCheckResult CheckPasswordLine(const QByteArray& line, const QString& user, const QString& password);
// Checks against the first line of the file; a missing file is PCMissing, one that
// cannot be read, is empty or is no regular file (FIFO, device, folder)
// PCDamaged, one that is not owner-only PCUnsafe. Never blocks and never throws.
TPasswordCheckResult CheckPasswordFile(const QString& fileName, const QString& user, const QString& password);
// Writes the user's line to the file through a temporary file renamed over the old
// one, readable and writable by its owner only; a missing folder of the file is
// made readable by its owner only. Throws EFileError naming the file when it cannot
// or when the name is a link.
void WritePasswordFile(const QString& fileName, const QString& user, const QString& password);

// The lines of the password rules that the password and its repetition break,
// each ended by a line break; empty when both are fine.
QString PasswordRuleMessage(const QString& password, const QString& repetition);
// Whether the text holds a match of the PCRE2 pattern (UTF mode). Throws
// EKalvoError naming the pattern when it does not compile.
bool PatternMatches(const QString& pattern, const QString& text);
