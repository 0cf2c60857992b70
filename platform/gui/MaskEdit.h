#pragma once
// The masked edit and the two edits built on it: a time edit with an up-down
// button and a date edit with a calendar popup.
//
// Masks are written as "mask;saveLiterals;blank": 0 digit, 9 digit or blank,
// # digit, sign or blank, L letter, l letter or blank, A letter or digit,
// a the same or blank, C any character, c any or blank; ":" and "/" are the
// time and date separators of the format settings; "\" takes the next
// character as it stands; "!" shows a field's optional positions as leading
// blanks; ">" and "<" are accepted and ignored; every other character stands
// as a literal. The editable positions are typed over; literals cannot be
// changed. Typing the literal that ends a field blanks the rest of the field
// and moves the caret into the next one ("7:30" in "!90:00:00" gives
// " 7:30:  "); typed right after the caret was carried over that literal, it
// changes nothing ("07:30" gives "07:30:  ").

#include "platform/Exceptions.h"
#include "platform/gui/Controls.h"

#include <string>
#include <vector>

using TDateTime = double;

class QCalendarWidget;

LUMTREK_DECLARE_EXCEPTION(EDBEditError, Exception)

class TCustomMaskEdit : public TCustomEdit {
public:
    explicit TCustomMaskEdit(QWidget* parent = nullptr);

    std::string EditMask() const { return FEditMask; }
    void SetEditMask(const std::string& mask);
    bool IsMasked() const { return !FPositions.empty(); }

    // The whole text as shown, literals and blanks included.
    std::string EditText() const { return FromQString(text()); }
    void SetEditText(const std::string& value);
    // With a mask: empty when every editable position is blank, else the text
    // with literals (or without them when the mask does not save them).
    std::string Text() const override;
    void SetText(const std::string& value) override;

    // Raises EDBEditError when a required position is blank or a character
    // does not fit its position.
    virtual void ValidateEdit();
    // Back to the text the edit had when it last received the focus.
    virtual void Reset();
    // True when no required position is blank.
    bool IsComplete() const;

protected:
    void HandleKey(QKeyEvent* e) override;
    void Change() override;
    void DoEnter() override;
    void mousePressEvent(QMouseEvent* e) override;

    // The text fitted into the mask: characters taken in order into the
    // editable positions, literals kept.
    QString Fit(const QString& input) const;

private:
    struct TMaskPos {
        bool Literal = false;
        QChar Char;         // the literal
        char Class = 'c';   // the character class of an editable position
        bool Required = false;
    };
    bool fits(int pos, QChar c) const;
    bool isShaped(const QString& t) const;
    void setShaped(const QString& t, int cursor, int selLength = 0);
    void typeChar(QChar c);
    // Moves the characters typed into the field that ends at fieldEnd to its end.
    void alignField(QString& t, int fieldEnd) const;
    void blankRange(int from, int to, int cursor);

    std::string FEditMask;
    std::vector<TMaskPos> FPositions;
    bool FSaveLiterals = true;
    QChar FBlank = QLatin1Char(' ');
    bool FLeadingBlanks = false;
    // The caret position after typing carried it over literals; -1 otherwise.
    int FSkippedTo = -1;
    QString FOldValue;
    int FFormatting = 0;
};

// A masked time field "hh:nn:ss" with an up-down button that steps the
// part the caret stands in; Up and Down step the same way.
class TTimeEdit : public TCustomMaskEdit {
public:
    explicit TTimeEdit(QWidget* parent = nullptr);

    // The time of the text, blank parts read as 0 ("7:30" is 07:30:00); 0 for
    // an empty entry and for a text that is no time.
    TDateTime Time() const;
    // The text with every part padded with "0" to two digits; empty for an
    // empty entry.
    std::string CompletedText() const;
    void SetTime(TDateTime value);
    bool ButtonOnlyWhenFocused() const { return FButtonOnlyWhenFocused; }
    void SetButtonOnlyWhenFocused(bool value);
    TUpDown* Button() const { return FButton; }
    // One step of the part at the caret, wrapping within the day.
    void Step(int delta);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void KeyDown(Word& key, TShiftState shift) override;
    void FocusGained() override;
    void FocusLost() override;

private:
    void updateButton();

    TUpDown* FButton;
    bool FButtonOnlyWhenFocused = true;
};

// A masked date field "dd.mm.yyyy" with a calendar popup, opened by its
// button, Alt+Down or F4; in the calendar the arrows move, Return takes the
// date and Escape closes it.
class TDateEdit : public TCustomMaskEdit {
public:
    explicit TDateEdit(QWidget* parent = nullptr);
    ~TDateEdit() override;

    // The date of the text; for an empty text today when DefaultToday is
    // set, else 0; for a text that is no date, the last valid date.
    TDateTime Date() const;
    void SetDate(TDateTime value);
    bool DefaultToday() const { return FDefaultToday; }
    void SetDefaultToday(bool v) { FDefaultToday = v; }
    TSpeedButton* Button() const { return FButton; }
    bool CalendarShown() const;
    void ShowCalendar();
    void HideCalendar();
    QCalendarWidget* Calendar() const { return FCalendar; }
    // Shows the edit as one without the focus (no caret, no selection), for
    // an owner that holds back the edit's own handling of the focus loss e.
    void ShowFocusLost(QFocusEvent* e);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void KeyDown(Word& key, TShiftState shift) override;
    void Change() override;

private:
    TSpeedButton* FButton;
    QWidget* FPopup;
    QCalendarWidget* FCalendar;
    TDateTime FLastDate = 0;
    bool FDefaultToday = false;
};
