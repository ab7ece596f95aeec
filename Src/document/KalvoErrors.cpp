#include "KalvoErrors.h"

EKalvoError::EKalvoError(const QString& message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

EXMLParseError::EXMLParseError(const QString& fileName, int line, const QString& description)
    : EXMLError(QStringLiteral("%1, line %2: %3").arg(fileName).arg(line).arg(description)),
      FFileName(fileName), FLine(line), FDescription(description)
{
}

void RaiseInStep(const EKalvoError& e, const QString& place, const QString& step)
{
    const QString text = QStringLiteral("%1, step %2: %3").arg(place, step, e.Message());
    if (dynamic_cast<const EConvertError*>(&e))
        throw EConvertError(text);
    if (dynamic_cast<const EXMLError*>(&e))
        throw EXMLError(text);
    if (dynamic_cast<const EFileError*>(&e))
        throw EFileError(text);
    throw EKalvoError(text);
}
