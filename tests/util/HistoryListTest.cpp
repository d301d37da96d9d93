// History lists stored in the profile, as the pages use them.
#include <gtest/gtest.h>
#include <QSettings>
#include <QTemporaryDir>

#include "util/HistoryList.h"
#include "util/Registry.h"

namespace {

// Both native and INI user-scope settings paths point into a fresh temporary folder, so the tests
// never read or write the real user profile.
class History : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
    }
    // The keys are sorted as text, so Entry10 would come before Entry2. The tests that use this
    // store fewer than ten entries.
    QStringList Stored(const QString& section) {
        auto profile = OpenProfile();
        profile->beginGroup(section);
        QStringList keys = profile->childKeys();
        keys.sort();
        QStringList out;
        for (const QString& k : keys) out << k + "=" + profile->value(k).toString();
        return out;
    }
    // Writes Entry1..EntryN, numbered from 1 like a saved history.
    void Store(const QString& section, const QStringList& entries) {
        auto profile = OpenProfile();
        profile->beginGroup(section);
        for (int i = 0; i < entries.size(); ++i)
            profile->setValue(QStringLiteral("Entry%1").arg(i + 1), entries[i]);
    }
    QTemporaryDir m_dir;
};

// Add puts the new entry first and drops a case-insensitive match. It keeps eight: adding "i" to
// a-h drops "h", while adding "E" removes "e" instead, so "h" stays.
TEST(HistoryAdd, Table) {
    const QStringList eight = {"a", "b", "c", "d", "e", "f", "g", "h"};
    struct Case {
        QStringList before;
        QString added;
        QStringList after;
    };
    const Case cases[] = {
        {{"c:\\files\\site1", "x"}, "C:\\Files\\Site1", {"C:\\Files\\Site1", "x"}},
        {eight, "i", {"i", "a", "b", "c", "d", "e", "f", "g"}},
        {eight, "E", {"E", "a", "b", "c", "d", "f", "g", "h"}},
        {{}, "first", {"first"}},
        // Only ASCII letters fold, as in the C library.
        {{"\u00e9t\u00e9"}, "\u00c9T\u00c9", {"\u00c9T\u00c9", "\u00e9t\u00e9"}},
    };
    for (const auto& c : cases) {
        CHistoryList list;
        list.m_list = c.before;
        list.Add(c.added);
        EXPECT_EQ(list.Entries(), c.after) << c.added.toStdString();
    }
}

TEST_F(History, SaveReplacesTheSectionAndLoadReadsItBack) {
    // Six older entries are stored first, so the check shows that Entry4..Entry6 are removed by
    // the save, not left behind.
    Store("CompressHist", {"1", "2", "3", "4", "5", "6"});
    CHistoryList list;
    list.m_list = {"net1", "/srv/q/net2", "net3"};
    list.SaveToRegistry("CompressHist");
    EXPECT_EQ(Stored("CompressHist"), (QStringList{"Entry1=net1", "Entry2=/srv/q/net2", "Entry3=net3"}));
    CHistoryList other;
    other.LoadFromRegistry("CompressHist");
    EXPECT_EQ(other.Entries(), list.Entries());
    EXPECT_EQ(Stored("XifHist"), QStringList());  // other lists untouched
}

// The empty second entry is not written, yet "c" keeps its number 3. Loading stops at the missing
// Entry2, so only "a" comes back.
TEST_F(History, EmptyEntryUsesItsNumberAndHidesTheRestOnLoad) {
    CHistoryList list;
    list.m_list = {"a", "", "c"};
    list.SaveToRegistry("AppImageHist");
    EXPECT_EQ(Stored("AppImageHist"), (QStringList{"Entry1=a", "Entry3=c"}));
    list.LoadFromRegistry("AppImageHist");
    EXPECT_EQ(list.Entries(), QStringList{"a"});
}

// With no argument, the "Recent File List" section is read. All ten entries load even though Add
// keeps eight. A missing section loads as empty.
TEST_F(History, LoadHasNoLimitAndDefaultSectionIsUsed) {
    QStringList ten;
    for (int i = 1; i <= 10; ++i) ten << QString::number(i);
    Store("Recent File List", ten);
    CHistoryList list;
    list.LoadFromRegistry();
    EXPECT_EQ(list.Entries(), ten);
    list.LoadFromRegistry("NoSuchSection");
    EXPECT_TRUE(list.Entries().isEmpty());
}

// FillCombo replaces the existing items rather than appending to them.
TEST(HistoryCombo, FillAndReadKeepOrder) {
    CHistoryList list;
    list.ReadFromCombo({"z", "a", "m"});
    QStringList items = {"old"};
    list.FillCombo(items);
    EXPECT_EQ(items, (QStringList{"z", "a", "m"}));
}

// A combo box refilled from folders can offer more names than a history
// keeps: the list takes the first m_nMaxSize, and a save stores only those.
TEST_F(History, ReadFromComboKeepsAtMostTheMaximum) {
    struct Case {
        int items;
        int kept;
    };
    // 7 and 8 offered names are kept whole; 12 are cut to the first 8, both in memory and after a
    // save and load.
    for (const Case& c : {Case{7, 7}, Case{8, 8}, Case{12, 8}}) {
        SCOPED_TRACE(c.items);
        QStringList offered;
        for (int i = 1; i <= c.items; ++i) offered << QStringLiteral("file%1").arg(i);
        CHistoryList list;
        list.ReadFromCombo(offered);
        EXPECT_EQ(list.Entries(), offered.mid(0, c.kept));
        list.SaveToRegistry("XifHist");
        CHistoryList stored;
        stored.LoadFromRegistry("XifHist");
        EXPECT_EQ(stored.Entries(), offered.mid(0, c.kept));
    }
}

// The profile key path ends in a backslash. Clearing it removes the key's own values but keeps the
// CompressHist group beneath it. Elsewhere than Windows, a key outside the profile is refused.
TEST_F(History, ClearRegistryKeyKeepsSubKeysAndRefusesOtherKeys) {
    QString key;
    BuildProfileKeyPath(key);
    EXPECT_EQ(key, "Software\\Quillane\\Vaquor Setup Utility\\");
    {
        auto profile = OpenProfile();
        profile->setValue("Main Option", 1);
        profile->setValue("CompressHist/Entry1", "x");
    }
    EXPECT_TRUE(ClearRegistryKey(RegistryRoot::CurrentUser, key));
    auto profile = OpenProfile();
    EXPECT_FALSE(profile->contains("Main Option"));
    EXPECT_EQ(profile->value("CompressHist/Entry1").toString(), "x");
#ifndef Q_OS_WIN
    EXPECT_FALSE(ClearRegistryKey(RegistryRoot::CurrentUser, "Software\\Elsewhere"));
#endif
}

}  // namespace
