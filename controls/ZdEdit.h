#pragma once
// The Zd family of edit controls: a focus colour, a warning colour while a
// required control is empty, an underlined look without a border, text
// alignment, first-letter capitals and the Return/Escape rules. Members:
//   TZdCustomEdit / TZdEdit              single-line edit
//   TZdCustomButtonEdit / TZdButtonEdit  the edit with a button at its right edge
//   TZdCustomComboEdit / TZdComboEdit    combo box
//   TZdCustomDateEdit / TZdDateEdit      date edit with a calendar popup
//   TZdCustomTimeEdit / TZdTimeEdit      masked time edit with an up-down button
//   TZdCustomNumEdit / TZdNumEdit        number edit that evaluates expressions
// Every member is freed through its Release (a deferred call), since the cell
// editors may still be on the call stack when they are done with.
//
// With ksReturn or ksEscape in Keys the key is consumed and nothing else is
// sent: the notification the original sends is the null message, which no
// control answers.

#include "platform/gui/Controls.h"
#include "platform/gui/Deferred.h"
#include "platform/gui/MaskEdit.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>

class TZdCustomNumEdit;

enum TEditStyle { esUnderline, esCtl2D, esCtl3D };
enum TKeySet { ksReturn, ksEscape };
// A set of TKeySet: bit 0 ksReturn, bit 1 ksEscape.
using TKeySets = uint32_t;
constexpr TKeySets KeySetOf(TKeySet k) { return 1u << k; }

enum TGlyphStyle {
    gsCustom,
    gsDefault,
    gsCheck,
    gsDate,
    gsDirectory,
    gsDropDown,
    gsEllipsis,
    gsFile,
    gsHelp,
    gsHome,
    gsMail,
    gsOpen,
    gsSave,
    gsSearch,
    gsTime,
};

inline constexpr TColor DefaultRequiredColor = 0x0000FFFF;

// The rules every member shares: focus and required colours, alignment, keys.
template <class Base> class TZdColorRules : public Base {
public:
    template <class... Args> explicit TZdColorRules(Args&&... args) : Base(std::forward<Args>(args)...)
    {
        FOldColor = this->Color();
        this->resize(101, 21);
    }

    TAlignment Alignment() const { return FAlignment; }
    void SetAlignment(TAlignment value)
    {
        if (value == FAlignment)
            return;
        FAlignment = value;
        this->RecreateWnd();
    }
    TColor FocusedColor() const { return FFocusedColor; }
    void SetFocusedColor(TColor value)
    {
        if (value == FFocusedColor)
            return;
        FFocusedColor = value;
        this->update();
        if (this->hasFocus())
            this->SetColor(value);
    }
    TColor RequiredColor() const { return FRequiredColor; }
    void SetRequiredColor(TColor value)
    {
        if (value == FRequiredColor)
            return;
        FRequiredColor = value;
        if (this->Text().empty() && FRequired)
            this->SetColor(value);
    }
    bool Required() const { return FRequired; }
    void SetRequired(bool value)
    {
        if (value == FRequired)
            return;
        FRequired = value;
        if (value) {
            if (this->Text().empty() && this->Color() != FRequiredColor)
                this->SetColor(FRequiredColor);
        } else if (this->ParentColor()) {
            this->ParentColorChanged();
        } else if (this->Color() != clWindow) {
            this->SetColor(FOldColor);
        }
    }
    TKeySets Keys() const { return FKeys; }
    void SetKeys(TKeySets value) { FKeys = value; }
    // The colour to return to when the focus leaves.
    TColor OldColor() const { return FOldColor; }

    // Frees the control once the current event has returned.
    void Release()
    {
        QPointer<QWidget> self(this);
        QueueAsyncCall([self]() { delete self.data(); });
    }

protected:
    void FocusGained() override
    {
        Base::FocusGained();
        ApplyFocusColor(true);
    }
    void FocusLost() override
    {
        Base::FocusLost();
        ApplyFocusColor(false);
    }
    // Focus gained: remember the colour (unless it is the warning colour) and
    // show FocusedColor. Focus lost: the warning colour for a required empty
    // control, else the remembered colour (and, underlined, the parent's).
    void ApplyFocusColor(bool focused)
    {
        if (focused) {
            if (this->Color() != FRequiredColor)
                FOldColor = this->Color();
            if (this->Color() != FFocusedColor)
                this->SetColor(FFocusedColor);
            return;
        }
        if (FRequired && this->Text().empty()) {
            if (this->Color() != FRequiredColor)
                this->SetColor(FRequiredColor);
            return;
        }
        this->SetColor(FOldColor);
        if (Underlined())
            this->SetParentColor(true);
    }
    virtual bool Underlined() const { return false; }
    // Escape with ksEscape in Keys, and Return always, are consumed.
    void ApplyKeyRules(char32_t& key) const
    {
        if ((FKeys & KeySetOf(ksEscape)) && key == 27)
            key = 0;
        if (key == 13)
            key = 0;
    }
    // On every text change of the date and time edits: the warning colour
    // for an empty required control, else the remembered colour.
    void ApplyRequiredOnTextChange()
    {
        if (!FRequired)
            return;
        if (this->Text().empty()) {
            if (this->Color() != FRequiredColor)
                this->SetColor(FRequiredColor);
        } else {
            this->SetColor(FOldColor);
        }
    }

private:
    TAlignment FAlignment = taLeftJustify;
    TColor FOldColor = clWindow;
    TColor FFocusedColor = clWindow;
    TKeySets FKeys = 0;
    bool FRequired = false;
    TColor FRequiredColor = DefaultRequiredColor;
};

// Edit style, line style, first-letter capitals and the underline, shared by
// the edit and the combo.
template <class Base> class TZdStyled : public TZdColorRules<Base> {
public:
    template <class... Args> explicit TZdStyled(Args&&... args) : TZdColorRules<Base>(std::forward<Args>(args)...) {}

    TEditStyle EditStyle() const { return FEditStyle; }
    virtual void SetEditStyle(TEditStyle value)
    {
        if (value == FEditStyle)
            return;
        FEditStyle = value;
        if (value == esUnderline) {
            ApplyBorder(false);
            this->SetParentColor(true);
        } else {
            ApplyBorder(true);
            this->SetParentColor(false);
            this->SetColor(this->OldColor());
        }
        this->update();
    }
    // Only an underlined control takes a new line style.
    TBevelStyle LineStyle() const { return FLineStyle; }
    void SetLineStyle(TBevelStyle value)
    {
        if (FEditStyle != esUnderline || value == FLineStyle)
            return;
        FLineStyle = value;
        this->update();
    }
    bool FirstCharUpperCase() const { return FFirstCharUpperCase; }
    void SetFirstCharUpperCase(bool value) { FFirstCharUpperCase = value; }
    // Made on the first underline paint.
    bool HasCanvas() const { return FCanvas != nullptr; }

protected:
    bool Underlined() const override { return FEditStyle == esUnderline; }
    virtual void ApplyBorder(bool) {}
    uint32_t GetDlgCode() const override { return Base::GetDlgCode() | DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTALLKEYS; }
    // A lower-case letter a..z typed into an empty control arrives as its capital.
    void FirstCapital(char32_t& key) const
    {
        if (FFirstCharUpperCase && this->Text().empty() && key >= U'a' && key <= U'z')
            key = key - U'a' + U'A';
    }
    void paintEvent(QPaintEvent* e) override
    {
        Base::paintEvent(e);
        if (FEditStyle == esUnderline)
            DrawUnderline();
    }
    // Two lines along the bottom of the client area, light over dark when raised.
    void DrawUnderline()
    {
        if (!FCanvas)
            FCanvas = std::make_unique<TControlCanvas>(this);
        FCanvas->Begin();
        const int w = FCanvas->Width();
        const int h = FCanvas->Height();
        const TColor first = FLineStyle == bsRaised ? clBtnHighlight : clBtnShadow;
        const TColor second = FLineStyle == bsRaised ? clBtnShadow : clBtnHighlight;
        FCanvas->Pen.Color = first;
        FCanvas->MoveTo(0, h - 2);
        FCanvas->LineTo(w, h - 2);
        FCanvas->Pen.Color = second;
        FCanvas->MoveTo(0, h - 1);
        FCanvas->LineTo(w, h - 1);
        FCanvas->End();
    }

private:
    TEditStyle FEditStyle = esCtl3D;
    TBevelStyle FLineStyle = bsRaised;
    bool FFirstCharUpperCase = false;
    std::unique_ptr<TControlCanvas> FCanvas;
};

// ---- Edit ------------------------------------------------------------------------

class TZdCustomEdit : public TZdStyled<TCustomEdit> {
public:
    explicit TZdCustomEdit(QWidget* parent = nullptr);

    // The required rule without the focus; nothing in the program calls it.
    virtual void UpdateRequiredColor();

protected:
    void KeyPress(char32_t& key) override;
    void CreateParams(TCreateParams& params) override;
    void DoEnter() override;
    void ApplyBorder(bool border) override { SetBorderStyle(border ? bsSingle : bsNone); }
};

class TZdEdit : public TZdCustomEdit {
public:
    using TZdCustomEdit::TZdCustomEdit;
};

// ---- Button edit ---------------------------------------------------------------------

class TZdCustomButtonEdit : public TZdCustomEdit {
public:
    explicit TZdCustomButtonEdit(QWidget* parent = nullptr);

    TSpeedButton* Button() const { return FButton; }
    TGlyphStyle GlyphStyle() const { return FGlyphStyle; }
    // Runs also when the value does not change.
    void SetGlyphStyle(TGlyphStyle value);
    const TNotifyEvent& OnButtonClick() const { return FOnButtonClick; }
    void SetOnButtonClick(TNotifyEvent handler);
    // True only while OnButtonClick runs.
    bool ButtonClicking() const { return FButtonClicking; }
    void SetEditStyle(TEditStyle value) override;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void buttonClick();
    void layoutButton();

    TSpeedButton* FButton;
    TNotifyEvent FOnButtonClick;
    TGlyphStyle FGlyphStyle = gsDefault;
    bool FButtonClicking = false;
};

class TZdButtonEdit : public TZdCustomButtonEdit {
public:
    using TZdCustomButtonEdit::TZdCustomButtonEdit;
};

// ---- Combo edit ----------------------------------------------------------------------
// Alignment places the text of the edit part (editable styles); it does not
// change the kind of combo box. Keys is kept but not acted on: Return and
// Escape reach the combo box.

class TZdCustomComboEdit : public TZdStyled<TCustomComboBox> {
public:
    explicit TZdCustomComboEdit(QWidget* parent = nullptr);

    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool v) { FAutoSelect = v; }

protected:
    void KeyPress(char32_t& key) override;
    void DoEnter() override;
    void ApplyCreateParams(const TCreateParams& params) override;

private:
    bool FAutoSelect = true;
};

class TZdComboEdit : public TZdCustomComboEdit {
public:
    using TZdCustomComboEdit::TZdCustomComboEdit;
};

// ---- Date and time edits -----------------------------------------------------------------

// The rules of the date and time edits: the colour rules without the
// underline, the required colour on every text change, the Keys and Return
// rule, alignment bits without the multi-line bit.
template <class Base> class TZdRxRules : public TZdColorRules<Base> {
public:
    template <class... Args> explicit TZdRxRules(Args&&... args) : TZdColorRules<Base>(std::forward<Args>(args)...) {}
    // Has no effect: reads back bsRaised.
    TBevelStyle LineStyle() const { return bsRaised; }
    void SetLineStyle(TBevelStyle) { this->update(); }

protected:
    void KeyPress(char32_t& key) override
    {
        this->ApplyKeyRules(key);
        Base::KeyPress(key);
    }
    void CreateParams(TCreateParams& params) override
    {
        Base::CreateParams(params);
        if (this->Alignment() == taRightJustify)
            params.Style |= ES_RIGHT;
        else if (this->Alignment() == taCenter)
            params.Style |= ES_CENTER;
    }
    void Change() override
    {
        Base::Change();
        this->ApplyRequiredOnTextChange();
    }
};

class TZdCustomDateEdit : public TZdRxRules<TDateEdit> {
public:
    explicit TZdCustomDateEdit(QWidget* parent = nullptr) : TZdRxRules<TDateEdit>(parent) {}

protected:
    // The day, the first two characters, is selected before the focus colour.
    void FocusGained() override
    {
        setSelection(0, 2);
        TZdRxRules<TDateEdit>::FocusGained();
    }
};

class TZdDateEdit : public TZdCustomDateEdit {
public:
    using TZdCustomDateEdit::TZdCustomDateEdit;
};

class TZdCustomTimeEdit : public TZdRxRules<TTimeEdit> {
public:
    // The up-down button is always shown.
    explicit TZdCustomTimeEdit(QWidget* parent = nullptr) : TZdRxRules<TTimeEdit>(parent) { SetButtonOnlyWhenFocused(false); }
    void Reset() override { TZdRxRules<TTimeEdit>::Reset(); }
};

class TZdTimeEdit : public TZdCustomTimeEdit {
public:
    using TZdCustomTimeEdit::TZdCustomTimeEdit;
};

// ---- Number edit ------------------------------------------------------------------------

// The gauge bar along the bottom of a number edit.
class TZdNumEditGauge : public QWidget {
public:
    // The owner must be a number edit (EInvalidCast otherwise).
    explicit TZdNumEditGauge(QWidget* owner);

    TColor GaugeBeginColor = clHighlight;
    TColor GaugeEndColor = clHighlight;
    double IncrementGauge = 0;
    double GaugeAroundCenter = 0;

    // The picture of the bar on a client rectangle.
    void DrawBar(TCanvas& canvas, const QRect& r);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void valueFromMouse(int x);

    TZdCustomNumEdit* FEdit;
    bool FCapture = false;
};

// The popup window with the track bar: a tool window without caption or
// frame that stays on top, on the desktop.
class TZdNumEditPopupForm : public TWinControlT<QWidget> {
public:
    explicit TZdNumEditPopupForm(QWidget* owner);
    std::function<void()> OnShow;

protected:
    void CreateParams(TCreateParams& params) override;
    void ApplyCreateParams(const TCreateParams& params) override;
    void showEvent(QShowEvent* e) override;
};

class TZdCustomNumEdit : public TZdCustomEdit {
public:
    explicit TZdCustomNumEdit(QWidget* parent = nullptr);
    ~TZdCustomNumEdit() override;

    // The value as shown: the text evaluated, formatted and evaluated again;
    // parser errors pass to the caller.
    double Value();
    void SetValue(double NewValue);
    double MinValue() const { return FMinValue; }
    void SetMinValue(double value);
    double MaxValue() const { return FMaxValue; }
    void SetMaxValue(double value);
    double Increment() const { return FIncrement; }
    void SetIncrement(double value) { FIncrement = value; }
    int Precision() const { return FPrecision; }
    void SetPrecision(int value);
    const std::string& ValueUnit() const { return FValueUnit; }
    void SetValueUnit(const std::string& value);
    double GaugeMinValue() const { return FGaugeMinValue; }
    void SetGaugeMinValue(double value);
    double GaugeMaxValue() const { return FGaugeMaxValue; }
    void SetGaugeMaxValue(double value);
    int GaugeHeight() const { return FGaugeHeight; }
    void SetGaugeHeight(int value);
    TColor GaugeBeginColor() const;
    void SetGaugeBeginColor(TColor value);
    TColor GaugeEndColor() const;
    void SetGaugeEndColor(TColor value);
    double GaugeAroundCenter() const;
    void SetGaugeAroundCenter(double value);
    double IncrementGauge() const;
    void SetIncrementGauge(double value);
    int TrackBarWidth() const { return FTrackBarWidth; }
    void SetTrackBarWidth(int value);
    TTrackBarOrientation TrackBarOrientation() const { return FTrackBarOrientation; }
    void SetTrackBarOrientation(TTrackBarOrientation value);
    bool TrackBarEnabled() const { return FTrackBarEnabled; }
    void SetTrackBarEnabled(bool value);
    bool EditorEnabled() const { return FEditorEnabled; }
    void SetEditorEnabled(bool value) { FEditorEnabled = value; }
    // True while the popup is shown by the drop button.
    bool DroppedDown() const { return FDroppedDown; }

    // The text's value: 0 for an empty text (and the formatted 0 shown); the
    // last value for a text that cannot be read or lies outside the range.
    double TextToValue();
    std::string FormatValue(double X) const;
    double ClampValue(double X) const;
    // The number part of a text that carries the unit.
    std::string StripUnit(const std::string& Text) const;
    // The parser's value of the text with its blanks removed; raises for an
    // expression the parser cannot read.
    double EvaluateText(const std::string& Text) const;

    // The parts, for tests and the layout.
    TPanel* ButtonPanel() const { return FButtonPanel; }
    TUpDown* UpDown() const { return FUpDown; }
    TSpeedButton* DropButton() const { return FDropButton; }
    TZdNumEditGauge* Gauge() const { return FGauge; }
    TZdNumEditPopupForm* Popup() const { return FPopup; }
    TTrackBar* TrackBar() const { return FTrackBar; }
    void UpDownClick(QObject* Sender, TUDBtnType Button);
    void SetBounds(int left, int top, int width, int height) override;
    void ShowTrackBar();

protected:
    void KeyDown(Word& key, TShiftState shift) override;
    void CreateParams(TCreateParams& params) override;
    void Change() override;
    void DoEnter() override;
    void DoExit() override;
    // Cut and paste reach the edit only while editAllowed(): keys, context
    // menu, the middle-button paste of the X11 selection and drops.
    void HandleKey(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    friend class TZdNumEditGauge;
    bool editAllowed() const { return FEditorEnabled && !isReadOnly(); }
    void updateOrientation();
    void layout(int width, int height);
    void popupShow();
    void dropButtonMouseDown(TMouseButton button, int x, int y);
    void dropButtonMouseMove(int x, int y);
    void dropButtonMouseUp(TMouseButton button);
    void selectAllUnlessMouse();

    TZdNumEditPopupForm* FPopup = nullptr;
    TTrackBar* FTrackBar = nullptr;
    TZdNumEditGauge* FGauge = nullptr;
    double FMinValue = 0;
    double FMaxValue = 100;
    double FGaugeMinValue = 0;
    double FGaugeMaxValue = 0;
    std::string FValueUnit;
    double FIncrement = 1;
    bool FEditorEnabled = false;
    TTrackBarOrientation FTrackBarOrientation = trHorizontal;
    int FPrecision = 2;
    int FGaugeHeight = 3;
    int FTrackBarWidth = 125;
    int FTrackBarBreadth = 0;
    TUpDown* FUpDown = nullptr;
    TSpeedButton* FDropButton = nullptr;
    bool FTrackBarEnabled = false;
    TPanel* FButtonPanel = nullptr;
    QPoint FPopupPos;
    bool FDroppedDown = false;
    double FLastValue = 0;
};

class TZdNumEdit : public TZdCustomNumEdit {
public:
    using TZdCustomNumEdit::TZdCustomNumEdit;
};

// The named glyph bitmaps of the program ("CHECKGLYPH" ...).
QPixmap LoadGlyph(const std::string& name);
