#pragma once
// In-place cell editors for the list views. A TVSTEditor owns one hidden
// editor control of each kind and makes edit links; a TVSTEditorLink puts
// the chosen editor over one cell of a virtual string tree, ends or carries
// the edit on Return, Escape and the arrow keys and on focus loss, and hands
// the edited value to the tree as text (the tree raises OnNewText).
//
// Lifetime: the link holds the one counted reference its factory hands out;
// when the tree drops it, the link releases its TVSTEditor through the queue
// of deferred calls, and the editor set then releases its six editors the
// same way. The events the link hooks on its editor hold only a weak
// reference to the link, are ignored once its edit has ended, and are
// unhooked by the link's destructor, so a late event never reaches a freed
// link.

#include "controls/ZdEdit.h"
#include "platform/gui/VirtualTrees.h"

#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStringList;
class TVSTEditorLink;

using TDateTime = double;

// The kind of editor a link uses; every other value is no kind.
enum TEditorKind : int32_t { ekText = 1, ekButton = 2, ekCombo = 3, ekNumber = 4, ekDate = 6, ekTime = 11 };

class TVSTEditor {
public:
    // Creates the six editors hidden and without owner; all callers pass nullptr.
    explicit TVSTEditor(QObject* AOwner = nullptr);
    // Detaches each editor and queues its own deferred release.
    ~TVSTEditor();
    TVSTEditor(const TVSTEditor&) = delete;
    TVSTEditor& operator=(const TVSTEditor&) = delete;

    // The editors; setting one only stores it.
    QPointer<TZdEdit> Editor;
    QPointer<TZdButtonEdit> ButtonEditor;
    QPointer<TZdComboEdit> ComboEditor;
    QPointer<TZdNumEdit> NumEditor;
    QPointer<TZdDateEdit> DateEditor;
    QPointer<TZdTimeEdit> TimeEditor;

    QWidget* Parent() const { return FParent; }
    // Puts every editor on AParent (a tree: its client area).
    void SetParent(QWidget* AParent);
    // Frees this editor set once the current event has returned.
    void Release();

    // Each makes a new link into Link (its one counted reference) and loads
    // the value. One editor set serves one link.
    void CreateTextLink(std::shared_ptr<IVTEditLink>& Link, const std::string& Text);
    // ItemsText: one item a line, lines separated by CR LF. A drop-down list
    // selects the item equal to Text (none when Text is no item); other
    // styles take Text as the edit text.
    void CreateComboLink(std::shared_ptr<IVTEditLink>& Link, const std::string& Text, const std::string& ItemsText,
                         TComboBoxStyle Style);
    void CreateComboLinkFromArray(std::shared_ptr<IVTEditLink>& Link, const std::string& Text,
                                  const std::vector<std::string>& Items, TComboBoxStyle Style);
    void CreateComboLinkFromStrings(std::shared_ptr<IVTEditLink>& Link, const std::string& Text, const TStringList& Items,
                                    TComboBoxStyle Style);
    void CreateDateLink(std::shared_ptr<IVTEditLink>& Link, TDateTime Date);
    void CreateTimeLink(std::shared_ptr<IVTEditLink>& Link, TDateTime Time);

    // The editor control of a kind, nullptr for no kind or a missing editor.
    QWidget* EditorOf(int32_t kind) const;

private:
    std::shared_ptr<TVSTEditorLink> newLink(int32_t kind, std::shared_ptr<IVTEditLink>& Link);

    TVSTEditorLink* FLink = nullptr; // the link made last; not owned, not read back
    QWidget* FParent = nullptr;
};

class TVSTEditorLink : public IVTEditLink, public std::enable_shared_from_this<TVSTEditorLink> {
public:
    TVSTEditorLink() = default;
    // Releases the editor set and unhooks the editor's events.
    ~TVSTEditorLink() override;

    bool BeginEdit() override;
    bool CancelEdit() override;
    bool EndEdit() override;
    bool PrepareEdit(TBaseVirtualTree* Tree, PVirtualNode Node, TColumnIndex Column) override;
    QRect GetBounds() override;
    void ProcessMessage(QEvent* Message) override;
    void SetBounds(const QRect& R) override;

    // The handlers hooked on the editor.
    void EditorChange(QObject* Sender);
    void EditorKeyDown(QObject* Sender, Word& Key, TShiftState Shift);
    // Completes and takes the time editor's text; false when it is no time,
    // after the error box (the edit then writes nothing).
    bool TimeEditorExit(QObject* Sender);
    // Replaces the editor's own handling of focus loss while editing; true
    // when the event is consumed.
    bool EditorWindowProc(QEvent* Message);
    // By column index, skipping columns that are not visible.
    TColumnIndex NextVisibleColumn() const;
    TColumnIndex PreviousVisibleColumn() const;

    TVSTEditor* FOwner = nullptr;
    QPointer<QWidget> FEditor;
    int32_t FKind = 0;
    TCustomVirtualStringTree* FTree = nullptr;
    PVirtualNode FNode = nullptr;
    TColumnIndex FColumn = 0;
    bool FStopping = false;
    bool FModified = false;

private:
    void hookEvents();
    void unhookEvents();
    void installHook();
    void removeHook();
    bool busy() const;

    QPointer<QObject> FHook; // stands for the saved window procedure while editing
};
