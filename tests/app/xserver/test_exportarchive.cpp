// An export onto the file of the last export, chosen in the real save dialog
// with Return: the earlier file is kept in the archive before it is replaced.

#include "tests/app/AppTestSupport.h"
#include "tests/common/TestSupport.h"
#include "tests/common/XTestSupport.h"

#include "app/Vazerirurezid_mainU.h"
#include "core/zetypes.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

bool WaitUntil(const std::function<bool()>& done)
{
    return apptest::WaitUntil(done, 20000, [] { xtest::Settle(20); });
}

class ExportArchive : public apptest::AppTest {};

TEST_F(ExportArchive, AnExportOntoTheLastFileKeepsTheEarlierOneInTheArchive)
{
    const std::string file = Folder + "lohn.csv";
    const std::string earlier = "02032026;17;471114;;08:00;12:00;;;0;;001;Scannerzeit;;;;;\r\n";
    testsupport::WriteFileText(file, earlier);
    WritePayroll();
    WriteIni(BasicIni({"LastExportName=" + file}));
    apptest::BookingSpec b;
    b.Personalnummer = 17;
    b.ProjectCode = "P4711/14";
    b.Start = EncodeDateTime(2026, 3, 3, 8, 0, 0, 0);
    b.Ende = EncodeDateTime(2026, 3, 3, 12, 0, 0, 0);
    apptest::WriteScanList(ScanListPath(), {}, {b});

    auto& form = CreateMainForm();
    ASSERT_TRUE(WaitForDocuments());
    form.PageControl1->setCurrentWidget(form.TabSheet3);
    ASSERT_TRUE(xtest::ShowActive(&form));
    xtest::SetLayout("de");
    // The program's own dialogs from here on, answered with keys.
    Dialogs.reset();

    // The dialog runs its own event loop: it is worked from there. It
    // proposes the last file; Return takes it, without a question.
    bool answered = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || QApplication::activeWindow() != dialog)
            return;
        poll.stop();
        xtest::Settle(200);
        xtest::Tap("Return");
        answered = true;
    });
    poll.start();
    xtest::Click(form.btnExport);
    ASSERT_TRUE(WaitUntil([&] { return answered; })) << "no save dialog";
    ASSERT_TRUE(WaitUntil([] { return BookingList->Booking(0)->ExportedAt != 0; })) << "nothing exported";
    ASSERT_TRUE(WaitUntil([] { return QApplication::activeModalWidget() == nullptr; }));

    EXPECT_EQ(testsupport::ReadFileText(file), "03032026;17;471114;;08:00;12:00;;;0;;001;Scannerzeit;;;;;\r\n");
    std::vector<std::string> copies;
    for (const TSearchEntry& day : FindFiles(Folder + "Archiv/*"))
        if ((day.Attr & faDirectory) && day.Name != "." && day.Name != "..")
            for (const TSearchEntry& f : FindFiles(Folder + "Archiv/" + day.Name + "/*"))
                if (!(f.Attr & faDirectory) && f.Name != "Scanlist.bin")
                    copies.push_back(Folder + "Archiv/" + day.Name + "/" + f.Name);
    // Beside the copy of Scanlist.bin that the save after the export makes.
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ExtractFileName(copies[0]), "lohn.csv");
    EXPECT_EQ(testsupport::ReadFileText(copies[0]), earlier);
}

} // namespace
