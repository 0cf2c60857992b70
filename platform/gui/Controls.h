#pragma once
// The small control layer the edit controls and forms rest on: Qt widgets
// with the behaviour of the Windows controls that the program was written
// for. TWinControlT adds to a Qt widget
//   - a colour value (TColor) and "parent colour",
//   - window-style bits built by CreateParams and applied by RecreateWnd,
//   - the dialog code that decides which keys the control keeps,
//   - key-down, key-press, enter/exit and focus hooks with the events
//     OnKeyDown, OnKeyPress, OnEnter, OnExit and OnChange.
// Popup windows (a combo's list, a calendar) do not take the focus on
// Windows: focus changes to and from a popup are not treated as focus loss.

#include "platform/Exceptions.h"
#include "platform/gui/Application.h"
#include "platform/gui/Colors.h"
#include "platform/gui/Keys.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QSlider>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A typecast to a class the object is not of.
LUMTREK_DECLARE_EXCEPTION(EInvalidCast, Exception)

// ---- Window styles and dialog codes --------------------------------------

inline constexpr uint32_t ES_LEFT = 0x0000;
inline constexpr uint32_t ES_CENTER = 0x0001;
inline constexpr uint32_t ES_RIGHT = 0x0002;
inline constexpr uint32_t ES_MULTILINE = 0x0004;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr uint32_t WS_EX_WINDOWEDGE = 0x00000100;

inline constexpr uint32_t DLGC_WANTARROWS = 0x0001;
inline constexpr uint32_t DLGC_WANTTAB = 0x0002;
inline constexpr uint32_t DLGC_WANTALLKEYS = 0x0004;
inline constexpr uint32_t DLGC_WANTCHARS = 0x0080;

struct TCreateParams {
    uint32_t Style = 0;
    uint32_t ExStyle = 0;
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TBevelStyle { bsLowered, bsRaised };
enum TBorderStyle { bsNone, bsSingle };

using TNotifyEvent = std::function<void(QObject* Sender)>;
using TKeyEvent = std::function<void(QObject* Sender, Word& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(QObject* Sender, char32_t& Key)>;
using TMouseEvent = std::function<void(QObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(QObject* Sender, TShiftState Shift, int X, int Y)>;

// ---- Helpers ---------------------------------------------------------------

QString ToQString(const std::string& utf8);
std::string FromQString(const QString& text);
// Characters (code points) of a Qt string, and positions between the two counts.
int CodePointCount(const QString& text);
int CodePointsToUnits(const QString& text, int codePoints);
int UnitsToCodePoints(const QString& text, int units);

// The colour value a control shows; a widget without one of our colours
// counts as clBtnFace, the colour of a form.
TColor ControlColor(const QWidget* widget);
// Records a widget's colour for its children's "parent colour".
void SetControlColorValue(QWidget* widget, TColor color);
// The widget whose colour a child of parent takes: the scroll area for its viewport.
const QWidget* ColorParentOf(const QWidget* child);

// Places control on parent's client area (a scroll area's viewport) or
// detaches it (nullptr). Qt hides a re-parented widget; visibility is kept.
void SetParentControl(QWidget* control, QWidget* parent);

// A bitmap of the program's resources by name ("DATEGLYPH"); null when missing.
QPixmap LoadBitmapResource(const std::string& name);
inline constexpr int OBM_COMBO = 32738;
// A predefined system bitmap (OBM_COMBO: the combo-box arrow of the style).
QPixmap LoadSystemBitmap(int id);

// ---- TWinControlT -----------------------------------------------------------

template <class Base> class TWinControlT : public Base {
public:
    template <class... Args> explicit TWinControlT(Args&&... args) : Base(std::forward<Args>(args)...)
    {
        SetControlColorValue(this, FColor);
    }

    TNotifyEvent OnChange;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyPressEvent OnKeyPress;

    // Colour: a new colour ends ParentColor; ParentColor takes the parent's colour.
    TColor Color() const { return FColor; }
    void SetColor(TColor value)
    {
        if (value != FColor) {
            FColor = value;
            FParentColor = false;
            applyColor();
        }
    }
    bool ParentColor() const { return FParentColor; }
    void SetParentColor(bool value)
    {
        if (value != FParentColor) {
            FParentColor = value;
            ParentColorChanged();
        }
    }
    // The parent's colour changed (or the parent): take it when ParentColor is set.
    void ParentColorChanged()
    {
        if (!FParentColor)
            return;
        const TColor c = this->parentWidget() ? ControlColor(ColorParentOf(this)) : clBtnFace;
        if (c != FColor) {
            FColor = c;
            applyColor();
        }
    }

    void SetFocus() { this->setFocus(Qt::OtherFocusReason); }
    void Show() { this->setVisible(true); }
    void Hide() { this->setVisible(false); }
    // The control's own flag, whether or not its parent is shown.
    bool Visible() const { return !this->isHidden(); }
    void SetVisible(bool v) { this->setVisible(v); }
    QRect BoundsRect() const { return this->geometry(); }
    void SetBoundsRect(const QRect& r) { SetBounds(r.left(), r.top(), r.width(), r.height()); }
    virtual void SetBounds(int left, int top, int width, int height) { this->setGeometry(left, top, width, height); }
    int Width() const { return this->width(); }
    int Height() const { return this->height(); }
    void SetWidth(int w) { SetBounds(this->x(), this->y(), w, this->height()); }
    void SetHeight(int h) { SetBounds(this->x(), this->y(), this->width(), h); }

    // The style bits of the window, built on first use and by RecreateWnd.
    uint32_t WindowStyle()
    {
        if (!FCreated)
            RecreateWnd();
        return FParams.Style;
    }
    uint32_t WindowExStyle()
    {
        if (!FCreated)
            RecreateWnd();
        return FParams.ExStyle;
    }
    void RecreateWnd()
    {
        TCreateParams p;
        CreateParams(p);
        FParams = p;
        FCreated = true;
        ApplyCreateParams(p);
    }

protected:
    virtual void CreateParams(TCreateParams& params) { params.Style = WS_CHILD | WS_TABSTOP; }
    virtual void ApplyCreateParams(const TCreateParams&) {}
    virtual uint32_t GetDlgCode() const { return DLGC_WANTARROWS | DLGC_WANTCHARS; }

    // Key-down: raises OnKeyDown; Key := 0 consumes the key.
    virtual void KeyDown(Word& key, TShiftState shift)
    {
        if (OnKeyDown)
            OnKeyDown(this, key, shift);
    }
    // A typed character: raises OnKeyPress; Key := 0 drops it.
    virtual void KeyPress(char32_t& key)
    {
        if (OnKeyPress)
            OnKeyPress(this, key);
    }
    // Text changed, by the user or by the program.
    virtual void Change()
    {
        if (OnChange)
            OnChange(this);
    }
    // The focus arrives from another control of the window / leaves to one.
    virtual void DoEnter()
    {
        if (OnEnter)
            OnEnter(this);
    }
    virtual void DoExit()
    {
        if (OnExit)
            OnExit(this);
    }
    // After the widget's own focus handling, also when the window is (de)activated.
    virtual void FocusGained() {}
    virtual void FocusLost() {}
    virtual void ColorChanged() {}

    // True while a focus arrival was caused by a left-button press on the control.
    bool LeftButtonFocus() const { return FMouseFocus && (QGuiApplication::mouseButtons() & Qt::LeftButton); }

    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && (GetDlgCode() & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) &&
                !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                keyPressEvent(k);
                return true;
            }
        }
        if (e->type() == QEvent::ParentChange)
            ParentColorChanged();
        if (e->type() == QEvent::Polish && !FCreated)
            RecreateWnd();
        return Base::event(e);
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        GuardedCall([&]() { dispatchKey(e); });
    }
    // The widget's own key handling.
    virtual void HandleKey(QKeyEvent* e) { Base::keyPressEvent(e); }

    void focusInEvent(QFocusEvent* e) override
    {
        FMouseFocus = e->reason() == Qt::MouseFocusReason;
        Base::focusInEvent(e);
        if (e->reason() == Qt::PopupFocusReason)
            return;
        GuardedCall([&]() {
            if (e->reason() != Qt::ActiveWindowFocusReason)
                DoEnter();
            FocusGained();
        });
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        Base::focusOutEvent(e);
        if (e->reason() == Qt::PopupFocusReason)
            return;
        GuardedCall([&]() {
            FocusLost();
            if (e->reason() != Qt::ActiveWindowFocusReason)
                DoExit();
        });
    }

private:
    void dispatchKey(QKeyEvent* e)
    {
        QPointer<QWidget> alive(this);
        Word key = VirtualKeyOf(*e);
        if (key != 0) {
            KeyDown(key, ShiftStateOf(*e));
            if (!alive)
                return;
            if (key == 0) {
                e->accept();
                return;
            }
        }
        const QString text = e->text();
        const bool chord = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
        if (!text.isEmpty() && !chord) {
            QString out;
            bool changed = false;
            for (char32_t c : text.toUcs4()) {
                char32_t k = c;
                KeyPress(k);
                if (!alive)
                    return;
                if (k != c)
                    changed = true;
                if (k != 0)
                    out += QString::fromUcs4(&k, 1);
            }
            if (out.isEmpty()) {
                e->accept();
                return;
            }
            if (changed) {
                QKeyEvent other(e->type(), e->key(), e->modifiers(), out, e->isAutoRepeat(), static_cast<ushort>(e->count()));
                HandleKey(&other);
                e->accept();
                return;
            }
        }
        HandleKey(e);
        if (wantsKey(*e))
            e->accept();
        else
            e->ignore();
    }
    bool wantsKey(const QKeyEvent& e) const
    {
        const uint32_t dlg = GetDlgCode();
        if (dlg & DLGC_WANTALLKEYS)
            return true;
        switch (e.key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            return dlg & DLGC_WANTARROWS;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return dlg & DLGC_WANTTAB;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            return false;
        default:
            // Windows hands every other key to the focused control only.
            return true;
        }
    }
    void applyColor()
    {
        SetControlColorValue(this, FColor);
        QPalette pal = this->palette();
        const QColor c = ToQColor(FColor);
        pal.setColor(QPalette::Base, c);
        pal.setColor(QPalette::Window, c);
        pal.setColor(QPalette::Button, c);
        this->setPalette(pal);
        ColorChanged();
        // Children that take this colour follow it.
        for (QObject* child : this->children())
            if (auto* w = qobject_cast<QWidget*>(child))
                notifyParentColor(w);
        this->update();
    }
    static void notifyParentColor(QWidget* w);

    TColor FColor = clWindow;
    bool FParentColor = false;
    bool FCreated = false;
    bool FMouseFocus = false;
    TCreateParams FParams;
};

// Sends the "parent colour changed" notification to a widget of this layer.
void NotifyParentColorChanged(QWidget* widget);
template <class Base> void TWinControlT<Base>::notifyParentColor(QWidget* w) { NotifyParentColorChanged(w); }

// Registered by each instantiation so that NotifyParentColorChanged finds it.
class TParentColorClient {
public:
    virtual ~TParentColorClient() = default;
    virtual void ParentColorNotify() = 0;
};

// ---- Edit ----------------------------------------------------------------

// Single-line edit (the LCL's TCustomEdit).
class TCustomEdit : public TWinControlT<QLineEdit>, public TParentColorClient {
public:
    explicit TCustomEdit(QWidget* parent = nullptr);

    virtual std::string Text() const { return FromQString(text()); }
    virtual void SetText(const std::string& value);
    // Selection and caret in characters.
    int SelStart() const;
    int SelLength() const;
    void SetSelStart(int value);
    void SetSelLength(int value);
    void SelectAll() { selectAll(); }
    int TextLength() const { return CodePointCount(text()); }

    bool AutoSelect() const { return FAutoSelect; }
    void SetAutoSelect(bool v) { FAutoSelect = v; }
    bool ReadOnly() const { return isReadOnly(); }
    void SetReadOnly(bool v) { setReadOnly(v); }
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int v);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TBorderStyle v);

    void ParentColorNotify() override { ParentColorChanged(); }

protected:
    void DoEnter() override;
    void ApplyCreateParams(const TCreateParams& params) override;
    void CreateParams(TCreateParams& params) override;

private:
    bool FAutoSelect = true;
    int FMaxLength = 0;
    TBorderStyle FBorderStyle = bsSingle;
};

// ---- Combo box ----------------------------------------------------------------

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

// A combo box (the LCL's TCustomComboBox). OnChange runs when the user picks
// another item or edits the text, not when the program sets them.
class TCustomComboBox : public TWinControlT<QComboBox>, public TParentColorClient {
public:
    explicit TCustomComboBox(QWidget* parent = nullptr);

    // Items, one a line: lines separated by CR LF, LF or CR; no item for a final break.
    std::string ItemsText() const;
    void SetItemsText(const std::string& text);
    std::vector<std::string> Items() const;
    // Index of the first item equal to text ignoring case, -1 for none.
    int IndexOf(const std::string& text) const;
    int ItemIndex() const { return currentIndex(); }
    void SetItemIndex(int index);
    TComboBoxStyle Style() const { return FStyle; }
    void SetStyle(TComboBoxStyle style);
    // The chosen item's text (drop-down list), or the edit text.
    std::string Text() const;
    void SetText(const std::string& value);
    // True while the list is shown; a list that the application closes on
    // its own (another application activated) counts as closed.
    bool DroppedDown() const;
    void SetDroppedDown(bool value);
    int DropDownCount() const { return maxVisibleItems(); }
    void SetDropDownCount(int n) { setMaxVisibleItems(n); }
    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);

    // Selection of the edit part (empty for a drop-down list), in characters.
    int SelStart() const;
    int SelLength() const;
    void SelectAll();

    void showPopup() override;
    void hidePopup() override;

    void ParentColorNotify() override { ParentColorChanged(); }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    void userChange();
    void updateSimpleLook();

    TComboBoxStyle FStyle = csDropDown;
    bool FDroppedDown = false;
    bool FSorted = false;
    int FProgrammatic = 0;
};

// ---- Buttons, panels, up-down, track bar -----------------------------------------

enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

// A flat or raised button that never takes the focus (the LCL's TSpeedButton).
class TSpeedButton : public QToolButton {
public:
    explicit TSpeedButton(QWidget* parent = nullptr);

    TNotifyEvent OnClick;
    TMouseEvent OnMouseDown;
    TMouseMoveEvent OnMouseMove;
    TMouseEvent OnMouseUp;

    const QPixmap& Glyph() const { return FGlyph; }
    void SetGlyph(const QPixmap& glyph);
    int NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(int n);
    bool Flat() const { return autoRaise(); }
    void SetFlat(bool v) { setAutoRaise(v); }
    bool Down() const { return FDown; }
    void SetDown(bool v);
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int v) { FGroupIndex = v; }
    bool Transparent() const { return FTransparent; }
    void SetTransparent(bool v) { FTransparent = v; }
    std::string Caption() const { return FromQString(text()); }
    void SetCaption(const std::string& c) { setText(ToQString(c)); }
    TButtonLayout Layout() const { return FLayout; }
    void SetLayout(TButtonLayout l);
    // Runs OnClick as a click does.
    void Click();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void updateIcon();

    QPixmap FGlyph;
    int FNumGlyphs = 1;
    bool FDown = false;
    int FGroupIndex = 0;
    bool FTransparent = true;
    TButtonLayout FLayout = blGlyphLeft;
};

enum TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };

// A plain container with a colour and a bevel (the LCL's TPanel).
class TPanel : public TWinControlT<QFrame>, public TParentColorClient {
public:
    explicit TPanel(QWidget* parent = nullptr);
    TPanelBevel BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TPanelBevel v);
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int v);
    void ParentColorNotify() override { ParentColorChanged(); }

protected:
    void ColorChanged() override;

private:
    TPanelBevel FBevelOuter = bvRaised;
    int FBorderWidth = 0;
};

enum TUDBtnType { btNext, btPrev };
using TUDClickEvent = std::function<void(QObject* Sender, TUDBtnType Button)>;

// Two arrow buttons, upper one "next" (the LCL's TUpDown, vertical).
class TUpDown : public QWidget {
public:
    explicit TUpDown(QWidget* parent = nullptr);

    TUDClickEvent OnClick;

    int Min() const { return FMin; }
    void SetMin(int v) { FMin = v; }
    int Max() const { return FMax; }
    void SetMax(int v) { FMax = v; }
    int Position() const { return FPosition; }
    void SetPosition(int v);
    int Increment() const { return FIncrement; }
    void SetIncrement(int v) { FIncrement = v; }
    bool Wrap() const { return FWrap; }
    void SetWrap(bool v) { FWrap = v; }
    // A press of one of the buttons: the position moves, then OnClick.
    void Click(TUDBtnType button);
    QToolButton* UpButton() const { return FUp; }
    QToolButton* DownButton() const { return FDown; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QToolButton* FUp;
    QToolButton* FDown;
    int FMin = 0;
    int FMax = 100;
    int FPosition = 0;
    int FIncrement = 1;
    bool FWrap = false;
};

enum TTrackBarOrientation { trHorizontal, trVertical };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };

// A slider with tick marks (the LCL's TTrackBar).
class TTrackBar : public QSlider {
public:
    explicit TTrackBar(QWidget* parent = nullptr);
    int Min() const { return minimum(); }
    void SetMin(int v) { setMinimum(v); }
    int Max() const { return maximum(); }
    void SetMax(int v) { setMaximum(v); }
    int Position() const { return value(); }
    void SetPosition(int v) { setValue(v); }
    int Frequency() const { return tickInterval(); }
    void SetFrequency(int v) { setTickInterval(v); }
    TTrackBarOrientation Orientation() const { return orientation() == Qt::Vertical ? trVertical : trHorizontal; }
    void SetOrientation(TTrackBarOrientation o);
    TTickMark TickMarks() const { return FTickMarks; }
    void SetTickMarks(TTickMark t);
    bool TabStop() const { return focusPolicy() != Qt::NoFocus; }
    void SetTabStop(bool v) { setFocusPolicy(v ? Qt::StrongFocus : Qt::NoFocus); }
    // The groove in this control's coordinates, and the usable length of the
    // track (the groove less the handle) with its first pixel.
    QRect TrackRect() const;
    void TrackSpan(int& start, int& length) const;

private:
    TTickMark FTickMarks = tmBottomRight;
};

// ---- Canvas ----------------------------------------------------------------------

// Pen, brush and a few drawing operations over a painter, in colour values.
class TCanvas {
public:
    explicit TCanvas(QPainter* painter = nullptr) : FPainter(painter) {}
    QPainter* Painter() const { return FPainter; }
    void SetPainter(QPainter* p) { FPainter = p; }

    struct TPen {
        TColor Color = clBlack;
    } Pen;
    struct TBrush {
        TColor Color = clWhite;
    } Brush;

    void FillRect(const QRect& r);
    void MoveTo(int x, int y)
    {
        FX = x;
        FY = y;
    }
    // A line from the pen position up to, not including, (x, y).
    void LineTo(int x, int y);
    // Rectangle outlined with the pen and filled with the brush.
    void Rectangle(const QRect& r);
    void FrameRect(const QRect& r);

private:
    QPainter* FPainter;
    int FX = 0;
    int FY = 0;
};

// A canvas bound to a control, drawing on it during its paint event.
class TControlCanvas : public TCanvas {
public:
    explicit TControlCanvas(QWidget* control) : FControl(control) {}
    QWidget* Control() const { return FControl; }
    int Width() const { return FControl->width(); }
    int Height() const { return FControl->height(); }
    // Opens a painter on the control; only inside its paint event.
    void Begin();
    void End();

private:
    QWidget* FControl;
    std::unique_ptr<QPainter> FOwnPainter;
};
