#include "tests/app/AppTestSupport.h"

#include <QTabWidget>
#include <gtest/gtest.h>

using apptest::AppTest;

TEST_F(AppTest, MainFormHasItsSixPages)
{
    PrepareStandardFolder();
    auto& form = CreateMainForm();
    ASSERT_NE(form.PageControl1, nullptr);
    EXPECT_EQ(form.PageControl1->count(), 6);
}
