// Message boxes answered with real keys: Return takes the default button,
// Escape the escape button, Alt and the underlined letter its button.
#include "platform/gui/Dialogs.h"
#include "tests/common/XTestSupport.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

namespace {

// Answers the box that comes up with the keys given.
int AnswerWithKeys(TMsgDlgButtons buttons, const TButtonCaptions& captions, TMsgDlgBtn defaultButton,
                   const char* keysym, Qt::KeyboardModifiers mods)
{
    QTimer::singleShot(0, [keysym, mods]() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // The window manager activates the box; the keys go to it then.
        for (int i = 0; i < 100 && QApplication::activeWindow() != box; ++i)
            xtest::Settle(20);
        ASSERT_EQ(QApplication::activeWindow(), box);
        xtest::Tap(keysym, mods);
    });
    return MessageDlg("Frage", mtWarning, buttons, captions, defaultButton);
}

} // namespace

TEST(MessageBoxKeys, ReturnEscapeAndTheUnderlinedLetterAnswer)
{
    xtest::SetLayout("de");
    // A window of the program is active, as at the start or the close.
    QWidget window;
    window.resize(300, 200);
    ASSERT_TRUE(xtest::ShowActive(&window));
    const TButtonCaptions takeOver{{mbYes, "&Übernehmen"}, {mbNo, "&Nur anzeigen"}};
    const TButtonCaptions saveFailed{{mbRetry, "Wiederholen"}, {mbAbort, "Ohne Speichern beenden"}};
    struct Case {
        const char* name;
        TMsgDlgButtons buttons;
        const TButtonCaptions* captions;
        TMsgDlgBtn defaultButton;
        const char* keysym;
        Qt::KeyboardModifiers mods;
        int result;
    };
    const Case cases[] = {
        {"take over: Return", {mbYes, mbNo}, &takeOver, mbNo, "Return", Qt::NoModifier, mrNo},
        {"take over: Escape", {mbYes, mbNo}, &takeOver, mbNo, "Escape", Qt::NoModifier, mrNo},
        {"take over: Alt+Ü", {mbYes, mbNo}, &takeOver, mbNo, "udiaeresis", Qt::AltModifier, mrYes},
        {"save failed: Return", {mbRetry, mbAbort, mbCancel}, &saveFailed, mbRetry, "Return", Qt::NoModifier, mrRetry},
        {"save failed: Escape", {mbRetry, mbAbort, mbCancel}, &saveFailed, mbRetry, "Escape", Qt::NoModifier, mrCancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnswerWithKeys(c.buttons, *c.captions, c.defaultButton, c.keysym, c.mods), c.result);
    }
}
