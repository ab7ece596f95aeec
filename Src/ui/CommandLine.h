#pragma once
// The command line a practice system starts the program with: the patient's
// identity as "-D<KEY>=<value>" parameters and the patient document last.

#include "Maindata.h"

#include <QString>
#include <QStringList>

// What one start's parameters say.
struct TCommandLine {
    QString Filename;                   // the patient document ("\" turned into "/"); empty when none
    QString Identifier, Firstname, Lastname, Birthdate, CPR, Sex, Keywords, User;
    bool IdentifierValid = false, FirstnameValid = false, LastnameValid = false, BirthdateValid = false,
         CPRValid = false, SexValid = false, KeywordsValid = false;
    QString Hint;         // "Command Line Parameters: ..." ; empty without parameters
    QStringList Warnings; // values given but not taken, each said once
    // Whether any identity value was given and taken.
    bool HasIdentity() const
    {
        return IdentifierValid || FirstnameValid || LastnameValid || BirthdateValid || CPRValid || SexValid ||
               KeywordsValid;
    }
};

// Reads arguments as QCoreApplication::arguments() gives them (the program's own
// path first). Keys are compared without regard to case; later parameters overwrite
// earlier ones; a value may hold "=". The last parameter is the document unless it
// has the parameter form. A birth date that is no date is not taken (a warning says so).
TCommandLine ParseCommandLine(const QStringList& arguments);
// Why a value cannot enter a document: it holds a character that XML 1.0 does not
// allow (the value, with such characters shown as "?", the first one's code and
// place); empty when the value may be written.
QString NonXmlValueProblem(const QString& value);
// A birth date of the command line as "yyyy-mm-dd": "yyyy-mm-dd" (or with dots) as it is,
// "dd.mm.yyyy" and "dd-mm-yy" turned round; a two-digit year never lands after today.
// Empty when the text is no calendar date.
QString CommandLineBirthdate(const QString& value);
// The document name with the extension ".k4xd" in place of its own (the file name's,
// not a folder's); a name that names no file and no folder of its own is looked
// for in analyPath (the patients' folder, a native path).
QString CommandLineDocument(const QString& name, const QString& analyPath);

// The check of a person number typed or given for the main data: empty or the blank
// template is taken without a check; else a number that passes the modulus-11 check
// (a serial "000" passes too) is written and, unless its serial is "000", sets "Sex"
// ("Male" for an odd last digit, else "Female"). A number that fails is not written
// and "Invalid CPR: " + value is shown through the prompter; returns false then.
// Nothing is written without main data or without its "CPR" element.
bool CheckPersonNumber(const IXMLMaindataPtr& maindata, const QString& value);
