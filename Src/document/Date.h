#pragma once
// Date elements ("BirthDate", the "Date" of stages and analyses, ...) and the
// person-number element "CPR" (ddmmyy-nnnn), whose date is the birth date.
//
// Date values are days since 30 December 1899 as a double (the fraction, the
// time of day, stays 0 here); -1 stands for no valid date. Two-digit years fall
// into the hundred years that begin window years before the current year.

#include "XMLNode.h"

#include <QDate>
#include <functional>

// Today's date as the program sees it: the system clock unless another was set.
QDate DateToday();
// Replaces the clock that DateToday asks (tests fix "today" with it); an empty
// function restores the system clock.
void SetDateClock(std::function<QDate()> clock);

// The date value of a calendar day; -1 when it is not a valid day of the years 1 to 9999.
double EncodeDate(int year, int month, int day);
// The calendar day of a date value (its fraction dropped); false, leaving the
// outputs alone, when the value is not finite or lies outside the years 1 to 9999.
bool DecodeDate(double value, int& year, int& month, int& day);

class IXMLDate : public virtual IXMLNode {
public:
    // Whether the element's text is not empty.
    virtual bool GetValid() const = 0;
    // The date of the text "yyyy-mm-dd"; -1 when the text is empty or not a date.
    virtual double GetDate() const = 0;
    // Writes the date as "yyyy-mm-dd" (the fraction dropped); -1 or a value that
    // is no date empties the text.
    virtual void SetDate(double value) = 0;
    // The date (GetDate) in format, "/" standing for separator ("dd/mm/yyyy");
    // empty when the element is empty or holds no date.
    virtual QString GetDateString(const QString& format, QChar separator,
                                  int twoDigitYearCenturyWindow) const = 0;
    // Stores a typed date read in format's order of day, month and year as
    // "yyyy-mm-dd" and returns true; a text of blanks and separators only empties
    // the element and returns true; a text that is no date empties it and returns false.
    virtual bool SetDateString(const QString& date, const QString& format, QChar separator,
                               int twoDigitYearCenturyWindow) = 0;
};
using IXMLDatePtr = std::shared_ptr<IXMLDate>;

class IXMLCPR : public virtual IXMLDate {
public:
    // The four serial digits after the "-"; -1 when the number is empty, the
    // blank template, at most 5 characters long or has no whole number there.
    virtual int GetCode() const = 0;
};
using IXMLCPRPtr = std::shared_ptr<IXMLCPR>;

// Whether the text is the person number's blank template "      -    " (six blanks,
// "-", four blanks), which the input mask leaves when nothing is typed: no number.
bool IsBlankCPRTemplate(const QString& text);

class TXMLDate : public TXMLNode, public virtual IXMLDate {
public:
    bool GetValid() const override;
    double GetDate() const override;
    void SetDate(double value) override;
    QString GetDateString(const QString& format, QChar separator, int twoDigitYearCenturyWindow) const override;
    bool SetDateString(const QString& date, const QString& format, QChar separator,
                       int twoDigitYearCenturyWindow) override;
};

class TXMLCPR : public TXMLDate, public virtual IXMLCPR {
public:
    // The birth date of the first six digits (ddmmyy); never later than today:
    // a two-digit year that the window would put after today belongs to the
    // century before. -1 when the number is empty, the blank template, at most
    // 5 characters long or holds no date there.
    double GetDate() const override;
    int GetCode() const override;

private:
    // Whether the text stands for no number at all.
    bool IsBlank() const;
};
