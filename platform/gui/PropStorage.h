#pragma once
// Form state kept in an XML file beside the program: the form's position and
// size, the page shown by a tab widget and the column layout of list views,
// each named in the list of properties to keep.
//
// Names are separated by ";": "Left", "Top", "Width", "Height" are the form's
// own (its client area on the screen, inside any frame); "X.ActivePage" is the current page of the tab widget X (stored by the
// page's object name); "X.Header" is the header of the list view X (column
// positions and widths, sort column and direction). Controls are found by
// object name among the form's children.

#include <QObject>

#include <string>
#include <vector>

class QWidget;

class TPropStorage : public QObject {
public:
    // Watches form and restores when it is first shown; the form calls Save
    // when it closes and when it is destroyed.
    TPropStorage(QWidget* form, std::string fileName, std::string storedValues);
    ~TPropStorage() override;

    const std::string& FileName() const { return FFileName; }
    const std::string& StoredValues() const { return FStoredValues; }
    std::vector<std::string> StoredNames() const;

    // Applies what the file holds for the listed properties; a missing or
    // unreadable file, an unknown control or a value out of range changes
    // nothing (of that property).
    void Restore();
    // Writes the listed properties as they are now. A form that was never
    // shown has nothing new to keep: the file stays as it is.
    void Save();
    bool Restored() const { return FRestored; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* FForm;
    std::string FFileName;
    std::string FStoredValues;
    bool FRestored = false;
};
