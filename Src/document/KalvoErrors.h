#pragma once
// The one exception family of the program. Every error that the model raises
// derives from EKalvoError, so callers can catch one type and show Message().

#include <QString>
#include <stdexcept>

class EKalvoError : public std::runtime_error {
public:
    explicit EKalvoError(const QString& message);
    // The text for the user, as given.
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// A text that is not a number of the expected form.
class EConvertError : public EKalvoError {
public:
    using EKalvoError::EKalvoError;
};

// Misuse of the XML layer (writing through a removed element, a missing root, ...).
class EXMLError : public EKalvoError {
public:
    using EKalvoError::EKalvoError;
};

// A document that is not well-formed; names the file (or "<text>") and the line.
class EXMLParseError : public EXMLError {
public:
    EXMLParseError(const QString& fileName, int line, const QString& description);
    QString FileName() const { return FFileName; }
    int Line() const { return FLine; }
    QString Description() const { return FDescription; }

private:
    QString FFileName;
    int FLine;
    QString FDescription;
};

// A file that cannot be read or written.
class EFileError : public EKalvoError {
public:
    using EKalvoError::EKalvoError;
};

// Raises an error of e's kind (EConvertError, EXMLError, EFileError, else
// EKalvoError) whose text is "<place>, step <step>: " followed by e's text, so
// that a failure inside a longer computation says where it happened.
[[noreturn]] void RaiseInStep(const EKalvoError& e, const QString& place, const QString& step);

// Runs f; an EKalvoError out of it is raised again through RaiseInStep. Other
// errors pass unchanged.
template <class F>
void RunStep(const QString& place, const QString& step, F&& f)
{
    try {
        f();
    } catch (const EKalvoError& e) {
        RaiseInStep(e, place, step);
    }
}
