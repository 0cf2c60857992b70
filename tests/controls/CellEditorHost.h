/*
 * Builds a window holding a virtual string tree of three rows and seven columns, plus an edit
 * outside the tree, for the cell-editor tests. Each node's Data points at a Row in `rows`. The
 * tree's callbacks read texts from that Row, allow editing only where the Row and the column
 * permit, make one TVSTEditor per column, and write accepted texts back while logging them in
 * `newTexts`. A focus change onto a node opens its editor. Tests drive it through Open, Key and
 * the focus helpers, and the destructor cancels any open editor before the members go.
 */
#pragma once
// A virtual string tree with one row type and a cell editor for most of its
// columns, as the bookings view builds them, for the cell-editor tests.

#include "controls/VSTEdit.h"
#include "platform/DateTime.h"
#include "tests/gui/GuiTestSupport.h"

#include <QApplication>

#include <string>
#include <vector>

namespace celltest {

// One per tree row; `editable` false makes OnEditing refuse every cell of that row, as for the
// third row "4711".
struct Row {
    std::string name;
    std::string code;
    TDateTime date = 0;
    TDateTime start = 0;
    std::string hidden;
    std::string text;
    bool editable = true;
};

// Columns: 0 staff drop-down, 1 text, 2 date, 3 time, 4 text (hidden),
// 5 text, 6 no editor. Focus changes open the editor of the focused cell,
// as the bookings view does.
struct EditHost {
    std::vector<Row> rows; // outlives the window, whose closing may still ask for texts
    // Each accepted text as "column:text" in the order OnNewText saw them, e.g. "5:Größe"; hidden
    // column 4 is logged even though it is not stored.
    std::vector<std::string> newTexts;
    // Counts every OnCreateEditor call, including a column that gets no link.
    int editorsMade = 0;
    // Declared before `tree` and `outside` so it exists when they are built with it as parent.
    QWidget window;
    TVirtualStringTree* tree = new TVirtualStringTree(&window);
    TZdEdit* outside = new TZdEdit(&window);

    EditHost()
    {
        window.resize(900, 300);
        tree->setGeometry(0, 0, 900, 250);
        outside->move(10, 260);
        tree->SetDefaultText("");
        tree->SetTreeOptions(toFullRowSelect | toMultiSelect | toExtendedFocus);
        tree->Header().SetOptions(tree->Header().Options() | hoVisible);
        const char* titles[] = {"Mitarbeiter", "Projekt", "Datum", "Beginn", "versteckt", "Buchungstext", "Info"};
        for (const char* t : titles) {
            TVirtualTreeColumn& c = tree->Header().Columns().Add();
            c.SetText(t);
            c.SetWidth(120);
        }
        // Column 4 keeps an editor in OnCreateEditor although it is hidden here.
        TVirtualTreeColumn& hiddenColumn = tree->Header().Columns()[4];
        hiddenColumn.SetOptions(hiddenColumn.Options() & ~coVisible);
        // The rows are filled before AddChild takes their addresses; the vector must not grow
        // afterwards or the node pointers would dangle.
        rows = {{"Meier", "P1234/15", EncodeDate(2015, 5, 14), EncodeTime(8, 0, 0, 0), "h", "Größe", true},
                {"Müller", "A0815/14", EncodeDate(2015, 5, 15), EncodeTime(9, 30, 0, 0), "h", "Text", true},
                {"4711", "", EncodeDate(2015, 5, 16), EncodeTime(10, 0, 0, 0), "h", "", false}};
        for (Row& r : rows)
            tree->AddChild(nullptr, &r);

        tree->OnGetText = [](TBaseVirtualTree*, PVirtualNode n, TColumnIndex c, TVSTTextType, std::string& text) {
            const Row& r = *static_cast<Row*>(n->Data);
            switch (c) {
            case 0: text = r.name; break;
            case 1: text = r.code; break;
            case 2: text = DateToStr(r.date); break;
            case 3: text = TimeToStr(r.start); break;
            case 4: text = r.hidden; break;
            case 5: text = r.text; break;
            default: text = "info"; break;
            }
        };
        // Only columns 0 to 5 of editable rows pass, so column 6 and the third row never open an
        // editor.
        tree->OnEditing = [](TBaseVirtualTree*, PVirtualNode n, TColumnIndex c, bool& allowed) {
            allowed = static_cast<Row*>(n->Data)->editable && c <= 5;
        };
        // The editor takes the tree as parent and fills `link` through the Create call for its
        // column; column 6 gets no link and the editor is deleted again.
        tree->OnCreateEditor = [this](TBaseVirtualTree* sender, PVirtualNode n, TColumnIndex c, TEditLinkPtr& link) {
            const Row& r = *static_cast<Row*>(n->Data);
            auto* editor = new TVSTEditor(nullptr);
            editor->SetParent(sender);
            ++editorsMade;
            switch (c) {
            case 0: editor->CreateComboLinkFromArray(link, r.name, {"Meier", "Müller", "Schulz"}, csDropDownList); break;
            case 1: editor->CreateTextLink(link, r.code); break;
            case 2: editor->CreateDateLink(link, r.date); break;
            case 3: editor->CreateTimeLink(link, r.start); break;
            case 4: editor->CreateTextLink(link, r.hidden); break;
            case 5: editor->CreateTextLink(link, r.text); break;
            default: delete editor; break;
            }
        };
        // Columns 2 and 3 parse the text back with StrToDate and StrToTime; column 4 is logged but
        // its Row value stays "h".
        tree->OnNewText = [this](TBaseVirtualTree*, PVirtualNode n, TColumnIndex c, const std::string& t) {
            Row& r = *static_cast<Row*>(n->Data);
            newTexts.push_back(std::to_string(c) + ":" + t);
            switch (c) {
            case 0: r.name = t; break;
            case 1: r.code = t; break;
            case 2: r.date = StrToDate(t); break;
            case 3: r.start = StrToTime(t); break;
            case 5: r.text = t; break;
            default: break;
            }
        };
        // A null node, when focus leaves all nodes, opens nothing.
        tree->OnFocusChanged = [this](TBaseVirtualTree*, PVirtualNode n, TColumnIndex c) {
            if (n)
                tree->EditNode(n, c);
        };
        guitest::ShowActive(window);
        // The tree starts without focus, so the first Open is a real focus change.
        outside->SetFocus();
    }
    ~EditHost()
    {
        // Ends any open editor and runs deferred calls while the tree and the rows still exist.
        tree->CancelEditNode();
        FlushDeferredCalls();
    }
    // Walks from the first node in tree order, so 0 is the first row.
    PVirtualNode Node(int i)
    {
        PVirtualNode n = tree->GetFirst();
        while (i-- > 0)
            n = tree->GetNext(n);
        return n;
    }
    // Opens the editor of a cell the way the user's focus change does.
    void Open(int row, TColumnIndex column)
    {
        tree->SetFocus();
        // The column is set before the node so the OnFocusChanged fired by SetFocusedNode opens
        // the wanted column; if that fired nothing, for example because the node already had
        // focus, EditNode opens it directly.
        tree->SetFocusedColumn(column);
        tree->SetFocusedNode(Node(row));
        if (!tree->IsEditing())
            tree->EditNode(Node(row), column);
    }
    QWidget* Focus() { return QApplication::focusWidget(); }
    // Null when the focus widget is not a T.
    template <class T> T* FocusedEditor() { return dynamic_cast<T*>(Focus()); }
    void Key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { guitest::Key(&window, k, m); }
};

} // namespace celltest
