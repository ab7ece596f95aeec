/*
 * Turns the program's start parameters into patient values, a document path and warnings, and
 * checks a person number before it enters the main data. ParseCommandLine splits the parameters
 * and takes a value only when its check passes, raising the matching Valid flag; a refused
 * identity value leaves a warning instead of stopping the start. CommandLineDocument then makes a
 * usable path of the file name. CheckPersonNumber works on the open document and reports a bad
 * number to the user at once.
 */
#include "CommandLine.h"

#include "Date.h"
#include "MathLib.h"
#include "Prompter.h"
#include "StringLib.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <iterator>

namespace {

// "-DSEX" without "=" is no parameter, so as the last argument it would be taken for the document.
bool IsParameter(const QString& p)
{
    return p.size() > 2 && p.startsWith(QLatin1String("-D")) && p.contains(QLatin1Char('='));
}

// Only ASCII digits count, as QChar::isDigit would also accept those of other scripts. Empty text
// is not a number.
bool AllDigits(const QString& s)
{
    for (QChar c : s)
        if (c < u'0' || c > u'9')
            return false;
    return !s.isEmpty();
}

// QDate rejects days the calendar lacks: 2023-02-29 gives an empty string, which callers read as
// "no date".
QString IsoDate(int y, int m, int d)
{
    const QDate date(y, m, d);
    return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

} // namespace

QString NonXmlValueProblem(const QString& value)
{
    const qsizetype at = FirstNonXmlCharacter(value);
    if (at < 0)
        return {};
    // The value is shown, but without the characters that would garble the message itself.
    QString shown = value.left(200);
    // Each pass replaces one character by "?", which XML allows, so the search moves on and the
    // loop ends.
    for (qsizetype i = FirstNonXmlCharacter(shown); i >= 0; i = FirstNonXmlCharacter(shown))
        shown[i] = QLatin1Char('?');
    // The code is padded to four hex digits and the position counts from one: for "a", then
    // character 1, then "b", the message says U+0001 at position 2.
    return QStringLiteral("\"%1\" holds the character U+%2 (position %3), which a document cannot hold")
        .arg(shown, QString::number(value[at].unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')))
        .arg(at + 1);
}

QString CommandLineBirthdate(const QString& value)
{
    const QString v = value.trimmed();
    // The year-first form is tried first; "03.02.2001" fails here because its first four
    // characters hold a dot, and falls through to the day-first form.
    if (v.size() == 10 && AllDigits(v.left(4)) && AllDigits(v.mid(5, 2)) && AllDigits(v.mid(8, 2)))
        return IsoDate(v.left(4).toInt(), v.mid(5, 2).toInt(), v.mid(8, 2).toInt());
    if (v.size() == 10 && AllDigits(v.left(2)) && AllDigits(v.mid(3, 2)) && AllDigits(v.mid(6, 4)))
        return IsoDate(v.mid(6, 4).toInt(), v.mid(3, 2).toInt(), v.left(2).toInt());
    if (v.size() == 8 && AllDigits(v.left(2)) && AllDigits(v.mid(3, 2)) && AllDigits(v.mid(6, 2))) {
        const int yy = v.mid(6, 2).toInt(), m = v.mid(3, 2).toInt(), d = v.left(2).toInt();
        // A birth date lies in the past: the century that puts it after today is the wrong one.
        QDate date(2000 + yy, m, d);
        // If today were in 2025, "01-02-30" would first give 2030, lie ahead and become
        // 1930-02-01, while "01-02-20" would stay in 2020. Today's own date is kept.
        if (date.isValid() && date > DateToday())
            date = QDate(1900 + yy, m, d);
        return date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    }
    return {};
}

TCommandLine ParseCommandLine(const QStringList& arguments)
{
    TCommandLine cl;
    const QStringList params = arguments.mid(1);
    if (params.isEmpty())
        return cl;
    cl.Hint = QStringLiteral("Command Line Parameters:");
    // Shown in the status line and, unattended, on the terminal: control
    // characters are written as escapes, never sent as they are.
    for (const QString& p : params)
        cl.Hint += QLatin1Char(' ') + EscapedControlCharacters(p);
    if (!IsParameter(params.last()))
        cl.Filename = NativePath(params.last());
    QString birthdate;
    // A flag of its own, because "-DBIRTHDATE=" gives an empty text that must still be reported as
    // no date.
    bool birthdateGiven = false;
    // The identity values written into the document as they stand.
    const struct {
        const char* key;
        const char* what;
        // The two member pointers let one branch below fill any of these fields together with its
        // flag, so a new plain value needs only a new row.
        QString TCommandLine::*value;
        bool TCommandLine::*valid;
    } plain[] = {
        {"IDENTIFIER", "identifier", &TCommandLine::Identifier, &TCommandLine::IdentifierValid},
        {"FIRSTNAME", "first name", &TCommandLine::Firstname, &TCommandLine::FirstnameValid},
        {"LASTNAME", "last name", &TCommandLine::Lastname, &TCommandLine::LastnameValid},
        {"CPR", "person number", &TCommandLine::CPR, &TCommandLine::CPRValid},
        {"KEYWORDS", "keywords", &TCommandLine::Keywords, &TCommandLine::KeywordsValid},
    };
    for (const QString& p : params) {
        if (!IsParameter(p))
            continue;
        // The first "=" ends the key: "-DKEYWORDS=a=b" gives the key KEYWORDS and the value "a=b".
        const qsizetype eq = p.indexOf(QLatin1Char('='));
        const QString key = p.mid(2, eq - 2).toUpper();
        const QString value = p.mid(eq + 1);
        const auto entry = std::find_if(std::begin(plain), std::end(plain),
                                        [&](const auto& e) { return key == QLatin1String(e.key); });
        if (entry != std::end(plain)) {
            // A character that XML does not allow would make a document that no reader opens again.
            if (const QString problem = NonXmlValueProblem(value); !problem.isEmpty()) {
                cl.Warnings << QStringLiteral("The %1 of the command line %2; it is not written")
                                   .arg(QLatin1String(entry->what), problem);
                // A refused value does not clear an accepted one given earlier for the same key.
                continue;
            }
            // An empty value is taken too, with its flag set, so "given as empty" differs from
            // "not given".
            cl.*(entry->value) = value;
            cl.*(entry->valid) = true;
        } else if (key == QLatin1String("BIRTHDATE")) {
            birthdate = value;
            birthdateGiven = true;
        } else if (key == QLatin1String("SEX")) {
            // Unlike the keys, the value is compared with regard to case, so "male" is refused.
            if (value == QLatin1String("Male") || value == QLatin1String("Female")) {
                cl.Sex = value;
                cl.SexValid = true;
            } else {
                cl.Warnings << QStringLiteral("The sex \"%1\" of the command line is neither \"Male\" nor \"Female\"; "
                                              "it is not written")
                                   .arg(EscapedControlCharacters(value));
            }
        } else if (key == QLatin1String("USER")) {
            cl.User = value;
        }
    }
    // Judged after the loop, so only the last birth date given counts and an earlier bad one
    // causes no warning.
    if (birthdateGiven) {
        cl.Birthdate = CommandLineBirthdate(birthdate);
        cl.BirthdateValid = !cl.Birthdate.isEmpty();
        if (!cl.BirthdateValid)
            cl.Warnings << QStringLiteral("The birth date \"%1\" of the command line is not a date; it is not written")
                               .arg(EscapedControlCharacters(birthdate));
    }
    return cl;
}

QString CommandLineDocument(const QString& name, const QString& analyPath)
{
    if (name.isEmpty())
        return {};
    const QFileInfo info(name);
    QString result = name;
    if (info.suffix().compare(QLatin1String("k4xd"), Qt::CaseInsensitive) != 0) {
        // Only the last extension goes: "scan.old.xml" becomes "scan.old". The dot is sought in
        // the file name alone, so one in a folder's name does no harm.
        const QString base = info.completeSuffix().isEmpty() ? info.fileName()
                                                              : info.fileName().left(info.fileName().lastIndexOf('.'));
        // Without a slash the index is -1 and left(0) is empty, so a bare name gets no folder
        // part.
        const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
        result = name.left(slash + 1) + base + QStringLiteral(".k4xd");
    }
    // A name with a folder of its own stays where it points; a bare name belongs in the patients' folder.
    if (QFileInfo::exists(result) || result.contains(QLatin1Char('/')) || analyPath.isEmpty())
        return result;
    // Reached only by a bare name that does not exist in the current folder; cleanPath removes a
    // doubled slash when analyPath already ends in one.
    return QDir::cleanPath(analyPath + QLatin1Char('/') + result);
}

bool CheckPersonNumber(const IXMLMaindataPtr& maindata, const QString& value)
{
    const IXMLCPRPtr cpr = maindata ? maindata->CPRNode() : nullptr;
    // An empty or blank number overwrites the stored one but leaves "Sex" as it is.
    if (value.isEmpty() || IsBlankCPRTemplate(value)) {
        if (cpr)
            cpr->SetText(value);
        return true;
    }
    if (!IsValidCPR(value, true)) {
        ShowError(QStringLiteral("Invalid CPR: ") + value);
        return false;
    }
    // True means that the number is valid, not that it was written.
    if (!cpr)
        return true;
    // The serial is read at fixed places, three digits from index 7 and the last at index 10, so
    // the value must have eleven characters. With "1235" there, the serial is "123" and the odd 5
    // gives "Male".
    if (value.mid(7, 3) != QLatin1String("000")) {
        const int last = value.at(10).unicode() - u'0';
        // maindata cannot be null here, since cpr was obtained from it.
        if (const IXMLNodePtr sex = maindata->SexNode())
            sex->SetText(last % 2 ? QStringLiteral("Male") : QStringLiteral("Female"));
    }
    cpr->SetText(value);
    return true;
}
