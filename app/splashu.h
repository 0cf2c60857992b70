#pragma once
// The splash window that covers the start-up while the data load.

#include <QWidget>

class QLabel;

class Tsplash : public QWidget {
public:
    explicit Tsplash(QWidget* owner = nullptr);
    void FormShow(QObject* Sender);

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
};

// The splash window while it exists.
extern Tsplash* splash;
