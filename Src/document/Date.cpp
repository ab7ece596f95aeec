#include "Date.h"

#include <QLocale>
#include <cmath>

namespace {

std::function<QDate()>& Clock()
{
    static std::function<QDate()> clock;
    return clock;
}

const qint64 kDateBase = QDate(1899, 12, 30).toJulianDay();
const QString kStoredFormat = QStringLiteral("yyyy-mm-dd");
constexpr int kStoredWindow = 70;

bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// The order in which a format names day, month and year, decided by the first
// of those letters it holds: m gives month-day-year, y year-month-day, anything
// else day-month-year.
enum class TDateOrder { DMY, MDY, YMD };

TDateOrder OrderOf(const QString& format)
{
    for (QChar c : format) {
        const QChar l = c.toLower();
        if (l == QLatin1Char('m'))
            return TDateOrder::MDY;
        if (l == QLatin1Char('y'))
            return TDateOrder::YMD;
        if (l == QLatin1Char('d'))
            return TDateOrder::DMY;
    }
    return TDateOrder::DMY;
}

class TDateScanner {
public:
    explicit TDateScanner(const QString& text) : FText(text) {}

    void SkipBlanks()
    {
        while (FPos < FText.size() && IsBlank(FText[FPos]))
            ++FPos;
    }
    // One to four digits after optional blanks.
    bool Number(int& value, int& digits)
    {
        SkipBlanks();
        value = 0;
        digits = 0;
        while (FPos < FText.size() && digits < 4 && FText[FPos].isDigit() && FText[FPos].unicode() < 128) {
            value = value * 10 + (FText[FPos].unicode() - '0');
            ++digits;
            ++FPos;
        }
        return digits > 0;
    }
    bool Char(QChar c)
    {
        SkipBlanks();
        if (FPos < FText.size() && FText[FPos] == c) {
            ++FPos;
            return true;
        }
        return false;
    }
    bool AtEnd()
    {
        SkipBlanks();
        return FPos == FText.size();
    }

private:
    const QString& FText;
    qsizetype FPos = 0;
};

// A year written with one or two digits, placed by the century window.
int WindowedYear(int year, int window)
{
    const int base = DateToday().year() - window;
    year += base / 100 * 100;
    if (window > 0 && year < base)
        year += 100;
    return year;
}

// Reads three numbers, separated by separator, in the order that format names
// them; blanks may surround every part. The date value, or -1.
double ParseDate(const QString& text, const QString& format, QChar separator, int window,
                 bool* twoDigitYear = nullptr)
{
    TDateScanner s(text);
    int n[3];
    int digits[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !s.Char(separator))
            return -1;
        if (!s.Number(n[i], digits[i]))
            return -1;
    }
    if (!s.AtEnd())
        return -1;
    int y, m, d, yearDigits;
    switch (OrderOf(format)) {
    case TDateOrder::YMD:
        y = n[0], m = n[1], d = n[2], yearDigits = digits[0];
        break;
    case TDateOrder::MDY:
        m = n[0], d = n[1], y = n[2], yearDigits = digits[2];
        break;
    default:
        d = n[0], m = n[1], y = n[2], yearDigits = digits[2];
        break;
    }
    if (yearDigits <= 2)
        y = WindowedYear(y, window);
    if (twoDigitYear)
        *twoDigitYear = yearDigits <= 2;
    return EncodeDate(y, m, d);
}

QString Padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

// Writes the day in format: d, dd, ddd, dddd; m, mm, mmm, mmmm; yy, yyyy
// (letters in either case; y and yy give two digits, three or more four);
// "/" is the separator; text in quotes is copied. False for an unknown letter run.
bool FormatDate(const QDate& date, const QString& format, QChar separator, QString& out)
{
    const QLocale c = QLocale::c();
    out.clear();
    for (qsizetype i = 0; i < format.size();) {
        const QChar ch = format[i];
        const QChar l = ch.toLower();
        if (ch == QLatin1Char('"') || ch == QLatin1Char('\'')) {
            const qsizetype end = format.indexOf(ch, i + 1);
            if (end < 0)
                return false;
            out += format.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        if (ch == QLatin1Char('/')) {
            out += separator;
            ++i;
            continue;
        }
        if (l != QLatin1Char('d') && l != QLatin1Char('m') && l != QLatin1Char('y')) {
            out += ch;
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run].toLower() == l)
            ++run;
        i += run;
        if (l == QLatin1Char('y')) {
            out += run <= 2 ? Padded(date.year() % 100, 2) : Padded(date.year(), 4);
        } else if (l == QLatin1Char('m')) {
            if (run > 4)
                return false;
            out += run == 1   ? QString::number(date.month())
                   : run == 2 ? Padded(date.month(), 2)
                   : c.monthName(date.month(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        } else {
            if (run > 4)
                return false;
            out += run == 1   ? QString::number(date.day())
                   : run == 2 ? Padded(date.day(), 2)
                   : c.dayName(date.dayOfWeek(), run == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
        }
    }
    return true;
}

QDate ToQDate(double value)
{
    int y, m, d;
    return DecodeDate(value, y, m, d) ? QDate(y, m, d) : QDate();
}

} // namespace

QDate DateToday()
{
    return Clock() ? Clock()() : QDate::currentDate();
}

void SetDateClock(std::function<QDate()> clock)
{
    Clock() = std::move(clock);
}

double EncodeDate(int year, int month, int day)
{
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return -1;
    return double(QDate(year, month, day).toJulianDay() - kDateBase);
}

bool DecodeDate(double value, int& year, int& month, int& day)
{
    if (!std::isfinite(value) || std::fabs(value) > 1e8)
        return false;
    const QDate date = QDate::fromJulianDay(kDateBase + qint64(std::trunc(value)));
    if (!date.isValid() || date.year() < 1 || date.year() > 9999)
        return false;
    year = date.year();
    month = date.month();
    day = date.day();
    return true;
}

// ---------------------------------------------------------------------------
// TXMLDate

bool TXMLDate::GetValid() const
{
    return !Text().isEmpty();
}

double TXMLDate::GetDate() const
{
    const QString text = Text();
    return text.isEmpty() ? -1 : ParseDate(text, kStoredFormat, QLatin1Char('-'), kStoredWindow);
}

void TXMLDate::SetDate(double value)
{
    // -1 is "no date": written as a day it would read back as 29 December 1899.
    const QDate date = std::trunc(value) == -1 ? QDate() : ToQDate(value);
    if (!date.isValid()) {
        SetText(QString());
        return;
    }
    QString text;
    FormatDate(date, kStoredFormat, QLatin1Char('-'), text);
    SetText(text);
}

QString TXMLDate::GetDateString(const QString& format, QChar separator, int) const
{
    if (Text().isEmpty())
        return {};
    const double value = GetDate();
    if (value == -1)
        return {};
    QString out;
    return FormatDate(ToQDate(value), format, separator, out) ? out : QString();
}

bool TXMLDate::SetDateString(const QString& date, const QString& format, QChar separator,
                             int twoDigitYearCenturyWindow)
{
    bool blank = true;
    for (QChar c : date)
        if (c != QLatin1Char(' ') && c != separator)
            blank = false;
    if (blank) {
        SetText(QString());
        return true;
    }
    const double value = ParseDate(date, format, separator, twoDigitYearCenturyWindow);
    SetDate(value);
    return value != -1;
}

// ---------------------------------------------------------------------------
// TXMLCPR

bool IsBlankCPRTemplate(const QString& text)
{
    return text == QLatin1String("      -    ");
}

bool TXMLCPR::IsBlank() const
{
    const QString text = Text();
    return text.size() <= 5 || IsBlankCPRTemplate(text);
}

double TXMLCPR::GetDate() const
{
    if (IsBlank())
        return -1;
    const QString text = Text();
    const QString digits = text.mid(0, 2) + QLatin1Char('-') + text.mid(2, 2) + QLatin1Char('-') + text.mid(4, 2);
    bool twoDigitYear = false;
    const double value = ParseDate(digits, QStringLiteral("ddmmyy"), QLatin1Char('-'), kStoredWindow, &twoDigitYear);
    if (value == -1 || !twoDigitYear)
        return value;
    // A birth date cannot lie ahead: the window reaches 30 years into the future,
    // where a person number's two-digit year belongs to the century before.
    const QDate born = ToQDate(value);
    if (born > DateToday()) {
        const double earlier = EncodeDate(born.year() - 100, born.month(), born.day());
        if (earlier != -1)
            return earlier;
    }
    return value;
}

int TXMLCPR::GetCode() const
{
    if (IsBlank())
        return -1;
    bool ok = false;
    const int code = Text().mid(7, 4).toInt(&ok, 10);
    return ok ? code : -1;
}
