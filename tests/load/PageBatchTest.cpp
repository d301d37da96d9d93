// The batch page offscreen: the Sarvik ID rules, Add, the service pin armed
// only while the page is active, Delete by button and key, discovery and
// winking on the simulated field, and Next.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "LoadPagesSite.h"
#include "load/BatchRules.h"
#include "load/ui/CPageBatch.h"
#include "ovx/faults.h"
#include "util/Wait.h"
#include "vqfield/client.h"
#include "vqfield/field.h"

namespace {

// The one refusal text for an ID already listed, raised by a typed Add and by a received service
// pin alike; the typed Add shows it under the caption "Service Pin Received" with no icon.
const char* const kDuplicate = "This device is already in the batch load list.";

// Each row pairs a list already held and one ID with what the typed check and the received check
// each return for them, so a single row shows where the two rules part.
struct IdCase {
    const char* name;
    QStringList listed;
    QString typed;
    SarvikIdCheck typedCheck;     // typed in and Add pressed
    SarvikIdCheck receivedCheck;  // received by service pin
};

class SarvikIdRules : public ::testing::TestWithParam<IdCase> {};

// Both checks get the same list and ID. The typed check refuses empty text and any length other
// than 12 before it looks for duplicates, while the received check returns Ok for every row but
// the exact duplicate.
TEST_P(SarvikIdRules, LengthOnlyThenExactDuplicates) {
    EXPECT_EQ(CheckTypedSarvikId(GetParam().listed, GetParam().typed), GetParam().typedCheck);
    EXPECT_EQ(CheckReceivedSarvikId(GetParam().listed, GetParam().typed), GetParam().receivedCheck);
}

// Held in lower case so that the upper-case row, equal but for case, proves the duplicate match is
// case-sensitive.
const QStringList kListed{QStringLiteral("04a1b2c3d401")};

// Length is the only shape rule: "ZZZZZZZZZZZZ" passes though its letters are not hex digits, and
// the 11- and 13-character rows fail only when typed. The name lambda turns each row's name into
// the test's suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, SarvikIdRules,
    ::testing::Values(
        IdCase{"empty", kListed, QString(), SarvikIdCheck::Empty, SarvikIdCheck::Ok},
        IdCase{"eleven", {}, QStringLiteral("04A1B2C3D40"), SarvikIdCheck::WrongLength, SarvikIdCheck::Ok},
        IdCase{
            "thirteen", {}, QStringLiteral("04A1B2C3D4011"), SarvikIdCheck::WrongLength, SarvikIdCheck::Ok},
        IdCase{"twelveZ", kListed, QStringLiteral("ZZZZZZZZZZZZ"), SarvikIdCheck::Ok, SarvikIdCheck::Ok},
        IdCase{"upperBesideLower", kListed, QStringLiteral("04A1B2C3D401"), SarvikIdCheck::Ok,
               SarvikIdCheck::Ok},
        IdCase{"same", kListed, QStringLiteral("04a1b2c3d401"), SarvikIdCheck::Duplicate,
               SarvikIdCheck::Duplicate}),
    [](const auto& info) { return std::string(info.param.name); });

// SetUp routes the page's waits into the recording waiter so a wink's delays can be read back from
// waiter.waits; TearDown unhooks it before the fixture, and the waiter with it, is destroyed.
class PageBatch : public ::testing::Test, public LoadPagesSite {
protected:
    void SetUp() override { SetWaiter(&waiter); }
    void TearDown() override { SetWaiter(nullptr); }
    // With openLoadSide the load side is opened first, so showing the page runs discovery on the
    // simulated field and lists its units. A failed ASSERT returns from this helper only, leaving
    // page null.
    void Start(bool openLoadSide = false) {
        if (openLoadSide) {
            ASSERT_TRUE(OpenLoadSide());
        }
        LoadPagesSite::Start(kPageBatch);
        ASSERT_EQ(w->CurrentPageId(), kPageBatch);
        page = w->m_pageBatch;
    }
    // Goes the user's way, text and then the button, so the page's own checks and message boxes
    // run.
    void Add(const QString& id) {
        page->m_editSarvikId->setText(id);
        page->m_btnAdd->click();
    }
    // Hands the event straight to the context's handler; whether it reaches the list depends on
    // whether capture is armed at that moment.
    void Pin(const char* sarvikId) {
        ovx::ServicePinEvent e;
        e.sarvikId = sarvikId;
        e.programId = "900001013C8A0400";
        context.OnServicePinEvent(e);
    }

    RecordingWaiter waiter;
    CPageBatch* page = nullptr;
};

// Five presses: empty text and 11 characters give the first two boxes, the lower- and upper-case
// IDs are both kept, and the lower-case one again gives the duplicate box, so 3 boxes and 2
// entries. The box keeps the last text typed.
TEST_F(PageBatch, AddKeepsWhatIsTypedAndRefusesWithTheMessages) {
    Start();
    EXPECT_EQ(page->m_count->text(), QStringLiteral("0"));
    EXPECT_FALSE(page->m_btnDelete->isEnabled());
    Add(QString());
    Add(QStringLiteral("04A1B2C3D40"));
    Add(QStringLiteral("abcdefabcdef"));
    Add(QStringLiteral("ABCDEFABCDEF"));
    Add(QStringLiteral("abcdefabcdef"));
    EXPECT_EQ(page->Entries(), (QStringList{QStringLiteral("abcdefabcdef"), QStringLiteral("ABCDEFABCDEF")}));
    EXPECT_EQ(page->m_count->text(), QStringLiteral("2"));
    EXPECT_EQ(page->m_editSarvikId->text(), QStringLiteral("abcdefabcdef"));
    EXPECT_TRUE(page->m_btnDelete->isEnabled() && page->m_btnWink->isEnabled());
    // Asserted before the boxes are indexed below.
    ASSERT_EQ(env.prompter.boxes.size(), 3u);
    EXPECT_EQ(env.prompter.boxes[0].text, QStringLiteral("You must enter the sarvik ID to be added."));
    EXPECT_EQ(env.prompter.boxes[1].text, QStringLiteral("The length of the sarvik ID must be 12."));
    for (int i : {0, 1}) {
        EXPECT_EQ(env.prompter.boxes[i].caption, QStringLiteral("Vaquor Setup Utility"));
        EXPECT_EQ(env.prompter.boxes[i].icon, MsgIcon::Exclamation);
    }
    EXPECT_EQ(env.prompter.boxes[2].text, QString::fromLatin1(kDuplicate));
    EXPECT_EQ(env.prompter.boxes[2].caption, QStringLiteral("Service Pin Received"));
    EXPECT_EQ(env.prompter.boxes[2].icon, MsgIcon::None);
}

// Arming reads the system's mode, 3 here; the change to 5 made during capture is overwritten on
// leaving, which puts back the 3 that was read.
TEST_F(PageBatch, ServicePinsCountOnlyWhileThePageIsActive) {
    ASSERT_TRUE(OpenLoadSide());
    context.m_loadSystem->SetMode(3);
    Start();
    page->m_list->clear();  // what discovery found is not the point here
    ASSERT_TRUE(context.m_servicePinArmed);
    EXPECT_EQ(context.m_savedMode, 3);
    context.m_loadSystem->SetMode(5);  // changed while capturing

    // The second pin of the same unit adds no entry and raises the single duplicate box.
    Pin(kUnit1);
    Pin(kUnit1);
    EXPECT_EQ(page->Entries(), QStringList{QString::fromLatin1(kUnit1)});
    EXPECT_EQ(page->m_count->text(), QStringLiteral("1"));
    EXPECT_EQ(env.prompter.boxes.size(), 1u);
    EXPECT_EQ(env.prompter.boxes.at(0).text, QString::fromLatin1(kDuplicate));

    // Leaving the page (either way) disarms and puts the setting back.
    w->SetActivePage(kPageAppImage);
    // Once disarmed, a pin for another unit neither lists it nor raises a box.
    EXPECT_FALSE(context.m_servicePinArmed);
    EXPECT_EQ(context.m_loadSystem->GetMode(), 3);
    Pin(kUnit2);
    EXPECT_EQ(page->Entries(), QStringList{QString::fromLatin1(kUnit1)});
    EXPECT_EQ(env.prompter.boxes.size(), 1u);
}

TEST_F(PageBatch, APinPressedAtAUnitReachesTheList) {
    Start(true);
    page->m_list->clear();
    // The field started for the fixture under fieldName; an in-process client presses the unit's
    // pin as if at the unit itself.
    auto field = vqfield::FindField(fieldName);
    ASSERT_TRUE(field);
    vqfield::Client admin(vqfield::ConnectInProcess(field));
    admin.PressServicePin(kUnit2);
    // The pin comes from the field's thread; processEvents returns at once
    // when nothing is queued yet, so wait on the clock, not on a loop count.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->m_list->count() > 0; }, 5000))
        << "the pin did not reach the list within 5 s";
    EXPECT_EQ(page->Entries(), QStringList{QString::fromLatin1(kUnit2)});
    EXPECT_EQ(page->m_count->text(), QStringLiteral("1"));
}

// With the databases closed GetMode throws, yet showing the page still arms capture and takes
// pins, and leaving it disarms without a failure reaching the test.
TEST_F(PageBatch, ASystemThatCannotBeReadStillTakesPinsAndIsLeftSafely) {
    ASSERT_TRUE(OpenLoadSide());
    context.CloseAllDatabases();
    ASSERT_THROW(context.m_loadSystem->GetMode(), ovx::Error);
    Start();
    Pin(kUnit2);
    EXPECT_EQ(page->Entries(), QStringList{QString::fromLatin1(kUnit2)});
    w->SetActivePage(kPageAppImage);
    EXPECT_FALSE(context.m_servicePinArmed);
    Pin(kUnit1);
    EXPECT_EQ(page->Entries(), QStringList{QString::fromLatin1(kUnit2)});
}

TEST_F(PageBatch, DeleteByButtonAndKeyDownToEmptyDisablesTheButtons) {
    Start();
    for (const char* id : {"AAAAAAAAAAAA", "BBBBBBBBBBBB", "CCCCCCCCCCCC", "DDDDDDDDDDDD"})
        Add(QString::fromLatin1(id));
    // Rows 1 and 3 hold B and D, so deleting leaves A and C and the count drops from 4 to 2.
    page->m_list->clearSelection();
    page->m_list->item(1)->setSelected(true);
    page->m_list->item(3)->setSelected(true);
    page->m_btnDelete->click();
    EXPECT_EQ(page->Entries(), (QStringList{QStringLiteral("AAAAAAAAAAAA"), QStringLiteral("CCCCCCCCCCCC")}));
    EXPECT_EQ(page->m_count->text(), QStringLiteral("2"));

    page->m_list->clearSelection();
    // The buttons follow the selection, not the list: two entries remain, but with none selected
    // both are off.
    EXPECT_FALSE(page->m_btnDelete->isEnabled());
    EXPECT_FALSE(page->m_btnWink->isEnabled());
    page->m_list->selectAll();
    EXPECT_TRUE(page->m_btnDelete->isEnabled());
    // The Delete key deletes the selection from elsewhere on the page.
    QTest::keyClick(page->m_list, Qt::Key_Delete);
    EXPECT_TRUE(page->Entries().isEmpty());
    EXPECT_EQ(page->m_count->text(), QStringLiteral("0"));
    EXPECT_FALSE(page->m_btnDelete->isEnabled());
    EXPECT_FALSE(page->m_btnWink->isEnabled());

    // Next with nothing listed stays.
    page->OnWizardNext();
    EXPECT_EQ(w->CurrentPageId(), kPageBatch);
    EXPECT_EQ(env.prompter.boxes.back().text,
              QStringLiteral("Must choose at least one VQ before proceeding."));
    EXPECT_EQ(env.prompter.boxes.back().caption, QStringLiteral("Error"));
    EXPECT_EQ(env.prompter.boxes.back().icon, MsgIcon::Stop);
}

// In the Sarvik ID box the keys edit the ID typed and Enter adds it, as Add
// does, without leaving the page; the list's selection is not touched.
TEST_F(PageBatch, KeysInTheSarvikIdBoxEditTheIdAndEnterAddsIt) {
    Start();
    Add(QStringLiteral("AAAAAAAAAAAA"));
    page->m_list->selectAll();
    QLineEdit* box = page->m_editSarvikId;
    box->setFocus();
    struct Case {
        const char* name;
        const char* typed;
        int cursor;  // where the cursor stands before the keys
        std::vector<Qt::Key> keys;
        const char* text;  // the box afterwards
    };
    // Cursor 10 stands before the X of "04A1B2C3D4X01", so Delete removes it; cursor 11 stands
    // after it, so Backspace does. In the third, Backspace turns "04A1B2C3D4" into "04A1B2C3D",
    // then 4, 0, 2 give "04A1B2C3D402".
    const Case cases[] = {
        {"deleteRemovesTheCharacterAfter", "04A1B2C3D4X01", 10, {Qt::Key_Delete}, "04A1B2C3D401"},
        {"backspaceRemovesTheCharacterBefore", "04A1B2C3D4X01", 11, {Qt::Key_Backspace}, "04A1B2C3D401"},
        {"typedOnAfterEditing",
         "04A1B2C3D4",
         10,
         {Qt::Key_Backspace, Qt::Key_4, Qt::Key_0, Qt::Key_2},
         "04A1B2C3D402"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        box->setText(QString::fromLatin1(c.typed));
        box->setCursorPosition(c.cursor);
        for (Qt::Key k : c.keys) QTest::keyClick(box, k);
        EXPECT_EQ(box->text(), QString::fromLatin1(c.text));
        // Delete in the box edits the text; unlike Delete on the list it leaves the selected entry
        // in place.
        EXPECT_EQ(page->Entries().value(0), QStringLiteral("AAAAAAAAAAAA"));  // the selection stays
    }

    // Enter adds what the box holds; the page stays, and the box keeps its text.
    for (Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
        box->setText(enter == Qt::Key_Return ? QStringLiteral("04A1B2C3D401")
                                             : QStringLiteral("04A1B2C3D402"));
        QTest::keyClick(box, enter);
    }
    // Lets anything queued by the key presses run before the page is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(w->CurrentPageId(), kPageBatch);
    EXPECT_EQ(page->Entries(), (QStringList{QStringLiteral("AAAAAAAAAAAA"), QStringLiteral("04A1B2C3D401"),
                                            QStringLiteral("04A1B2C3D402")}));
    EXPECT_EQ(page->m_count->text(), QStringLiteral("3"));
    EXPECT_EQ(box->text(), QStringLiteral("04A1B2C3D402"));
    // As Add does, a refusal is said and nothing is added.
    box->setText(QStringLiteral("04A1B2C3D40"));
    QTest::keyClick(box, Qt::Key_Return);
    // Only this box is recorded, since every earlier Add in this test was accepted.
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("The length of the sarvik ID must be 12.")});
    EXPECT_EQ(page->Entries().size(), 3);
    EXPECT_EQ(w->CurrentPageId(), kPageBatch);
}

// GetMode fails when capture is armed: the pins still count, and leaving the
// page writes back no setting it never read.
TEST_F(PageBatch, ASettingNeverReadIsNotWrittenBack) {
    ASSERT_TRUE(OpenLoadSide());
    context.m_loadSystem->SetMode(3);
    // The fault makes the read on arming fail: its description is shown in one box, capture is
    // still armed, and with no value read, leaving keeps the 7 set meanwhile.
    ovx::FailCall("System.GetMode", ovx::kErrBadValue, "the setting cannot be read");
    Start();
    EXPECT_TRUE(context.m_servicePinArmed);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_TRUE(Boxes()[0].contains(QStringLiteral("the setting cannot be read")));
    context.m_loadSystem->SetMode(7);  // the object server's own change while capturing
    page->m_list->clear();
    Pin(kUnit1);
    EXPECT_EQ(page->Entries(), QStringList{QString::fromLatin1(kUnit1)});

    w->SetActivePage(kPageAppImage);
    EXPECT_FALSE(context.m_servicePinArmed);
    EXPECT_EQ(context.m_loadSystem->GetMode(), 7);
    EXPECT_EQ(Boxes().size(), 1u);

    // Armed again with a setting that reads, it is put back as it was read.
    w->SetActivePage(kPageBatch);
    // The second arming reads 7, so the 9 set while capturing is replaced by that 7 on leaving.
    context.m_loadSystem->SetMode(9);
    w->SetActivePage(kPageAppImage);
    EXPECT_EQ(context.m_loadSystem->GetMode(), 7);
}

// Discovery lists the field's two units in order, Add appends a third, and Next stores all three
// with the count 3 and logs the count line, the heading and one ID per line, each ended by CRLF,
// with a blank line after.
TEST_F(PageBatch, DiscoveryListsTheUnconfiguredUnitsAndNextStoresTheList) {
    Start(true);
    EXPECT_EQ(page->Entries(), (QStringList{QString::fromLatin1(kUnit1), QString::fromLatin1(kUnit2)}));
    EXPECT_EQ(page->m_count->text(), QStringLiteral("2"));
    EXPECT_TRUE(page->m_btnDelete->isEnabled());
    Add(QStringLiteral("ZZZZZZZZZZZZ"));

    page->OnWizardNext();
    EXPECT_EQ(w->CurrentPageId(), kPageLoad);
    const QStringList expected{QString::fromLatin1(kUnit1), QString::fromLatin1(kUnit2),
                               QStringLiteral("ZZZZZZZZZZZZ")};
    EXPECT_EQ(w->m_choices.sarvikIds, expected);
    EXPECT_EQ(w->m_choices.vqCount, 3);
    const QByteArray lines = "Number of VQs to be batch loaded: 3\r\nTheir sarvik IDs are:\r\n" +
                             expected.join(QStringLiteral("\r\n")).toLatin1() + "\r\n\r\n";
    EXPECT_TRUE(Log().contains(lines)) << Log().toStdString();
}

// With both discovered units selected, Wink waits 1000 ms once per unit; an ID the field does not
// know waits nothing and shows no box.
TEST_F(PageBatch, WinkWinksKnownUnitsAndIgnoresUnknownOnes) {
    Start(true);
    page->m_list->selectAll();
    page->m_btnWink->click();
    EXPECT_EQ(waiter.waits, (std::vector<int>{1000, 1000}));
    waiter.waits.clear();
    context.WinkBySarvikId(QStringLiteral("FFFFFFFFFFFF"));
    EXPECT_TRUE(waiter.waits.empty());
    EXPECT_TRUE(env.prompter.boxes.empty());
}

}  // namespace
