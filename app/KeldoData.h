#pragma once
// The payroll package's documents and the thread that loads them.

#include "persistence/qelStreams.h"

#include <QThread>

#include <string>

class TKeldoDoc : public TQelPersistent {
public:
    // Each text is converted from ISO-8859-1 to UTF-8.
    TKeldoDoc(const std::string& docName, const std::string& projectNumber, const std::string& subject,
              const std::string& customer);
    std::string GetText(int column) const;

    std::string DocName;
    std::string ProjectNumber;
    std::string Subject;
    std::string Customer;
};

// Owning list in descending order of DocName (case-insensitive, German).
class TKeldoDocList : public TQelPersistent {
public:
    int AddSorted(TKeldoDoc* doc);
    TKeldoDoc* FindByName(const std::string& name);
};

class TKeldoLoader : public QThread {
    Q_OBJECT
public:
    void SetDataPath(const std::string& path);
    // Asks the thread to end at the next record.
    void Terminate();
};

bool IsAllDigits(const std::string& text);
