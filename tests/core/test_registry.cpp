/*
 * Checks the class table built at start-up: each registered stream class in order, with its
 * upper-case and exact-case identifiers, and that a lookup by an exact-case identifier returns the
 * class.
 */
#include "tests/core/CoreTestSupport.h"

// The start-up registration: classes, their order and the identifiers that streams carry.
TEST(ZetypesRegistry, ClassesInRegistrationOrderWithTheirIdentifiers)
{
    struct Entry {
        std::string name;
        uint32_t upper, exact;
    };
    // TQelPersistent's two identifiers are computed by the same functions the registry uses, so
    // only its name and position are pinned here.
    const Entry expected[] = {
        {"TzeBase", 0x5F6ADD44, 0x0FA0B5FC},
        {"TzeAbstractBase", 0x476D6F01, 0x144661FA},
        {"TQelPersistent", QelUpperNameID("TQelPersistent"), QelNameID("TQelPersistent")},
        {"TzeScan", 0x5B6D908B, 0x0BA7F833},
        {"TzeManualScan", 0x2DD98346, 0x578466B8},
        {"TzeScanList", 0xB8B8DEEC, 0xEA630EBB},
        {"TzePersonalScanner", 0xC7105009, 0xDA195A2F},
        {"TzePersonalScannerList", 0x0D6FEEC8, 0xA1C20EE6},
        {"TzeProjektBuchung", 0x257D1B49, 0x537665D3},
        {"TzeProjektBuchungslist", 0x4A8BBEE9, 0xD8B9A5D6},
    };
    const auto& classes = StreamClasses();
    // The size check comes first, so the loop below never indexes past expected.
    ASSERT_EQ(classes.size(), std::size(expected));
    for (size_t i = 0; i < classes.size(); ++i) {
        EXPECT_EQ(classes[i]->Name, expected[i].name);
        EXPECT_EQ(classes[i]->UpperClassID, expected[i].upper) << expected[i].name;
        EXPECT_EQ(classes[i]->ClassID, expected[i].exact) << expected[i].name;
    }
    // An exact-case identifier reads the class too.
    EXPECT_EQ(FindClassByID(0x537665D3), &TzeProjektBuchung::StaticClass());
}
