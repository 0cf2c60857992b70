#include "app/Vazerirurezid_mainU.h"

#include <QTabWidget>
#include <gtest/gtest.h>

TEST(MainForm, HasItsSixPages)
{
    TVazerirurezid_Mainform form;
    ASSERT_NE(form.PageControl1, nullptr);
    EXPECT_EQ(form.PageControl1->count(), 6);
}
