/*
 * Tests HlvListBox through a subclass that records drags and beeps instead of handing them to the
 * desktop. The fixture sizes the list to exactly five rows of its font's line spacing, and the
 * tests rely on that for their pixel coordinates. The tests cover the order of meta-object
 * members, rows and the current row with their Scroll signals, scrolling and visible-row
 * arithmetic, text fitting, keyboard navigation, timed row drags, drag-over and drop reports with
 * their indicator, property persistence, and painting.
 */
#include "controls/include/hlvcontrols/listbox.h"

#include <gtest/gtest.h>
#include <QDragMoveEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "controls/src/support.h"
#include "controls/tests/widget_events.h"

namespace {

using namespace hlv::testing;

// A list that records its drags and beeps instead of handing them to the desktop.
class RecordingListBox : public HlvListBox {
  public:
    std::vector<QString> drags;
    int beeps = 0;

  protected:
    // Deletes the mime data because no real drag runs. It also checks that every drag offers both
    // copy and move.
    void startRowDrag(QMimeData* data, Qt::DropActions actions) override {
        EXPECT_EQ(actions, Qt::CopyAction | Qt::MoveAction);
        drags.push_back(data->text());
        delete data;
    }
    // Counts beeps, so tests can assert exactly when a key is refused.
    void beep() override { ++beeps; }
};

class ListBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        list.setObjectName(QStringLiteral("lstTracks"));
        // rowPixels serves as the row height in pixels throughout, so resizing to five of them
        // shows five rows.
        rowPixels = list.fontMetrics().lineSpacing();
        list.resize(200, 5 * rowPixels);
    }

    // Rows whose first text column holds these texts.
    void fill(const std::vector<QString>& texts) {
        list.setColumns(2);
        // AppendRow returns the new row's number, and the text goes into column 1.
        for (const QString& text : texts) list.ItemData(list.AppendRow(), 1, text);
    }
    std::vector<QString> firstColumn() const {
        std::vector<QString> texts;
        for (int row = 1; row <= list.Rows(); ++row)
            texts.push_back(list.CellData(row, 1).toString());
        return texts;
    }
    // keyClick sends a press followed by a release.
    void key(int key) { QTest::keyClick(&list, Qt::Key(key)); }

    RecordingListBox list;
    int rowPixels = 0;
};

TEST_F(ListBoxTest, InterfaceMembersFollowTheirOrder) {
    // propertyOffset and methodOffset skip members inherited from QWidget. The lists are compared
    // in order, so adding or reordering a declared property or invokable method changes what is
    // expected.
    const QMetaObject& meta = HlvListBox::staticMetaObject;
    QStringList properties;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
        properties << meta.property(i).name();
    EXPECT_EQ(properties, (QStringList{"VisibleRow", "VisibleRows", "Rows", "Row", "HighlightColor",
                                       "ForeColor", "Font", "DragColor", "Columns", "BorderStyle",
                                       "BackgroundTiled", "BackgroundPicture", "BackColor"}));
    QStringList methods;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        // Only plain invokable methods are collected; signals and slots have other method types.
        if (meta.method(i).methodType() == QMetaMethod::Method) methods << meta.method(i).name();
    }
    EXPECT_EQ(methods, (QStringList{"CellPicture", "CellData", "AppendColumn", "AppendRow",
                                    "InsertRowAfter", "InsertRowBefore", "ItemData", "ItemPicture",
                                    "RemoveRow", "SwapRows", "TextWidth"}));
}

TEST_F(ListBoxTest, AppendingToAndEmptyingAList) {
    // Scroll's first argument is the new current row: 1 after the append, then 0 once the list is
    // empty.
    QSignalSpy scroll(&list, &HlvListBox::Scroll);
    EXPECT_EQ(list.Row(), 0);
    EXPECT_EQ(list.AppendRow(), 1);
    ASSERT_EQ(scroll.size(), 1);
    EXPECT_EQ(scroll[0][0].toInt(), 1);
    list.RemoveRow(1);
    EXPECT_EQ(list.Rows(), 0);
    EXPECT_EQ(list.Row(), 0);
    ASSERT_EQ(scroll.size(), 2);
    EXPECT_EQ(scroll[1][0].toInt(), 0);
}

TEST_F(ListBoxTest, RemovingARowMovesTheCurrentRowUpWhicheverRowWentAway) {
    struct Case {
        int current;
        int removed;
        int expectedRow;
    };
    // The current row drops by one whichever row is removed, but never below 1. For example,
    // current 2 with row 5 removed gives 1, current 1 with row 3 removed stays 1, and current 4
    // with row 1 removed gives 3.
    const Case cases[] = {{2, 5, 1}, {1, 3, 1}, {5, 5, 4}, {4, 1, 3}};
    for (const Case& c : cases) {
        RecordingListBox list;
        list.setColumns(1);
        std::vector<int> expected;
        for (int i = 1; i <= 6; ++i) {
            list.ItemData(list.AppendRow(), 1, i);
            // expected keeps the values of the surviving rows, which checks that the cells below
            // the removed row shift up.
            if (i != c.removed) expected.push_back(i);
        }
        list.setRow(c.current);
        list.RemoveRow(c.removed);
        EXPECT_EQ(list.Row(), c.expectedRow) << c.current << " " << c.removed;
        std::vector<int> left;
        for (int row = 1; row <= list.Rows(); ++row) left.push_back(list.CellData(row, 1).toInt());
        EXPECT_EQ(left, expected);
    }
}

TEST_F(ListBoxTest, ColumnsOnlyGrow) {
    // Five appended columns; setColumns(3) then asks for fewer than that.
    for (int i = 0; i < 5; ++i) list.AppendColumn(hlvlbPicture, hlvlbRight, 500);
    list.setColumns(3);
    EXPECT_EQ(list.Columns(), 5);
    list.setColumns(7);
    EXPECT_EQ(list.Columns(), 7);
    // After setColumns(7) the next appended column is number 8.
    EXPECT_EQ(list.AppendColumn(hlvlbString, hlvlbLeft, 100), 8);
}

TEST_F(ListBoxTest, AColumnAddedToRowsGivesEveryRowAnEmptyCell) {
    list.setColumns(2);
    for (int row = 1; row <= 3; ++row) {
        list.AppendRow();
        list.ItemData(row, 1, QStringLiteral("r%1c1").arg(row));
        list.ItemData(row, 2, QStringLiteral("r%1c2").arg(row));
    }
    list.AppendColumn(hlvlbString, hlvlbRight, 300);
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(list.CellData(row, 1).toString(), QStringLiteral("r%1c1").arg(row));
        EXPECT_EQ(list.CellData(row, 2).toString(), QStringLiteral("r%1c2").arg(row));
        // The new column's cells hold an invalid QVariant rather than an empty string.
        EXPECT_FALSE(list.CellData(row, 3).isValid());
    }
}

TEST_F(ListBoxTest, InsertedRowsBecomeCurrentAndShiftTheRowsBelow) {
    QSignalSpy scroll(&list, &HlvListBox::Scroll);
    list.setColumns(1);
    // Each successful insert or append makes the new row current and raises Scroll. With three
    // rows the list ends with four rows and four Scroll events.
    EXPECT_EQ(list.InsertRowBefore(7), 1) << "an empty list appends";
    list.ItemData(1, 1, "a");
    list.ItemData(list.AppendRow(), 1, "c");
    EXPECT_EQ(list.InsertRowAfter(1), 2);
    list.ItemData(2, 1, "b");
    EXPECT_EQ(list.InsertRowBefore(1), 1);
    list.ItemData(1, 1, "top");
    // InsertRowAfter(9) is beyond the list, so it returns 0, adds no row and raises no Scroll.
    EXPECT_EQ(list.InsertRowAfter(9), 0) << "beyond the list";
    EXPECT_EQ(firstColumn(), (std::vector<QString>{"top", "a", "b", "c"}));
    EXPECT_EQ(list.Row(), 1);
    EXPECT_EQ(scroll.size(), 4);
}

TEST_F(ListBoxTest, SwappingRowsExchangesTheirCellsWithoutAnEvent) {
    fill({"one", "two", "three"});
    list.ItemData(1, 2, 11);
    QSignalSpy scroll(&list, &HlvListBox::Scroll);
    // The swap moves whole rows, so column 2's 11 goes from row 1 to row 3. It raises no Scroll.
    list.SwapRows(1, 3);
    EXPECT_EQ(firstColumn(), (std::vector<QString>{"three", "two", "one"}));
    EXPECT_EQ(list.CellData(3, 2).toInt(), 11);
    EXPECT_EQ(scroll.size(), 0);
}

TEST_F(ListBoxTest, ShrinkingTheRowsKeepsTheLeadingCellsAndLowersTheCurrentRow) {
    fill({"a", "b", "c", "d"});
    QSignalSpy scroll(&list, &HlvListBox::Scroll);
    // fill leaves row 4 current. Shrinking to two rows lowers it to 2 with one Scroll, while
    // growing to three neither moves it nor scrolls.
    list.setRows(2);
    EXPECT_EQ(firstColumn(), (std::vector<QString>{"a", "b"}));
    EXPECT_EQ(list.Row(), 2);
    ASSERT_EQ(scroll.size(), 1);
    list.setRows(3);
    EXPECT_EQ(list.Row(), 2);
    EXPECT_EQ(scroll.size(), 1);
    // A current row beyond Rows is ignored.
    list.setRow(4);
    EXPECT_EQ(list.Row(), 2) << "beyond the rows";
    list.setRow(3);
    EXPECT_EQ(list.Row(), 3);
}

TEST_F(ListBoxTest, APictureIsKeptOnceHoweverManyCellsShowIt) {
    list.AppendColumn(hlvlbPicture, hlvlbLeft, 240);
    list.AppendRow();
    list.AppendRow();
    QPixmap note(16, 16);
    note.fill(Qt::blue);
    // Both cells show the same picture. Its cell data holds the cacheKey as text, so the pixels
    // are kept once however many cells use them.
    list.ItemPicture(1, 1, note);
    list.ItemPicture(2, 1, note);
    EXPECT_EQ(list.Row(), 2);
    EXPECT_EQ(list.CellData(1, 1).toString(), QString::number(note.cacheKey()));
    EXPECT_EQ(list.CellPicture(2, 1).cacheKey(), note.cacheKey());
    // Asking for a picture beyond the rows gives a null pixmap.
    EXPECT_TRUE(list.CellPicture(3, 1).isNull());
}

TEST_F(ListBoxTest, TheCurrentRowIsKeptInView) {
    // Each append makes its row current and keeps it in view. With 20 rows and 5 shown, row 20 is
    // last, so the top row is 20 - 5 + 1 = 16.
    fill(std::vector<QString>(20, "x"));
    EXPECT_EQ(list.VisibleRows(), 5);
    EXPECT_EQ(list.VisibleRow(), 16) << "the last row appended is the last one shown";
    list.setRow(3);
    EXPECT_EQ(list.VisibleRow(), 3);
    // Row 9 lies below rows 3 to 7, so the view scrolls just far enough to put it last: 9 - 5 + 1
    // = 5.
    list.setRow(9);
    EXPECT_EQ(list.VisibleRow(), 5);
    // The top row may be any row up to Rows, even if that leaves rows below it empty. Row 21 is
    // ignored.
    list.setVisibleRow(20);
    EXPECT_EQ(list.VisibleRow(), 20);
    list.setVisibleRow(21);
    EXPECT_EQ(list.VisibleRow(), 20);
}

TEST_F(ListBoxTest, VisibleRowsRoundsHalvesToEvenAndStopsAtTheRowCount) {
    fill(std::vector<QString>(9, "x"));
    // With an even row height the first two heights are exact halves of rows.
    struct Case {
        int height;
        int visible;
    };
    // The height divided by the row height is rounded half to even. 2.5 gives 2, 3.5 gives 4 and
    // 4.33 gives 4. Twelve rows' height is capped at the 9 rows that exist.
    const Case cases[] = {{2 * rowPixels + rowPixels / 2, 2},
                          {3 * rowPixels + (rowPixels + 1) / 2, 4},
                          {4 * rowPixels + rowPixels / 3, 4},
                          {12 * rowPixels, 9}};
    for (const Case& c : cases) {
        list.resize(200, c.height);
        EXPECT_EQ(list.VisibleRows(), c.visible) << c.height;
    }
}

TEST_F(ListBoxTest, TextsWiderThanTheirColumnAreShortened) {
    struct Case {
        const char* text;
        int width;
        const char* shown;
    };
    // Every character is 10 wide.
    const Case cases[] = {
        {"Hello", 50, "Hello"},  // fits exactly
        {"Hello world", 80, "Hello..."},
        {"Hello world", 60, "Hel..."},
        {"Hello", 49, "H"},  // "He..." is too wide; one character is left, without "..."
        {"Hello", 20, "H"},
        {"W", 5, "W"},  // a single character that does not fit
    };
    // The fake measure makes every character 10 wide. "W" in 5 keeps its single character, because
    // trimming stops at one character and "..." is added only above one.
    for (const Case& c : cases) {
        const QString shown =
            hlv::fitText(QString::fromLatin1(c.text), c.width,
                         [](const QString& text) { return 10 * int(text.size()); });
        EXPECT_EQ(shown, QString::fromLatin1(c.shown)) << c.text << " in " << c.width;
    }
}

TEST_F(ListBoxTest, ALetterFindsTheNextRowBeginningWithItAndWrapsRound) {
    // Letter search starts after the current row, ignores case and wraps. From row 2, B finds
    // "Beta" at row 3, and pressing it again wraps past row 1 to "bravo".
    fill({"Alpha", "bravo", "Beta"});
    list.setRow(2);
    key(Qt::Key_B);
    EXPECT_EQ(list.Row(), 3);
    key(Qt::Key_B);
    EXPECT_EQ(list.Row(), 2);
    EXPECT_EQ(list.beeps, 0);
    // No row starts with C, so the row stays and one beep sounds.
    key(Qt::Key_C);
    EXPECT_EQ(list.Row(), 2);
    EXPECT_EQ(list.beeps, 1);
    key(Qt::Key_A);
    EXPECT_EQ(list.Row(), 1);
}

TEST_F(ListBoxTest, NavigationKeysMoveTheCurrentRowOrBeep) {
    struct Case {
        int rows;
        int from;
        int key;
        int to;
        bool beep;
    };
    // The list shows five rows: a page is four.
    const Case cases[] = {
        {10, 5, Qt::Key_Up, 4, false},       {10, 1, Qt::Key_Up, 1, true},
        {10, 5, Qt::Key_Down, 6, false},     {10, 10, Qt::Key_Down, 10, true},
        {10, 7, Qt::Key_PageUp, 3, false},   {10, 2, Qt::Key_PageUp, 1, false},
        {10, 3, Qt::Key_PageDown, 7, false}, {10, 9, Qt::Key_PageDown, 10, false},
        {10, 6, Qt::Key_Home, 1, false},     {10, 6, Qt::Key_End, 10, false},
        {0, 0, Qt::Key_Down, 0, true},       {0, 0, Qt::Key_End, 0, true},
        {0, 0, Qt::Key_X, 0, true},
    };
    for (const Case& c : cases) {
        RecordingListBox list;
        list.resize(200, 5 * rowPixels);
        list.setColumns(1);
        for (int i = 0; i < c.rows; ++i) list.ItemData(list.AppendRow(), 1, "x");
        list.setRow(c.from);
        // The spy starts after setRow, so it counts only the Scroll caused by the key.
        QSignalSpy scroll(&list, &HlvListBox::Scroll);
        QTest::keyClick(&list, Qt::Key(c.key));
        EXPECT_EQ(list.Row(), c.to) << c.from << " key " << c.key;
        EXPECT_EQ(list.beeps, c.beep ? 1 : 0) << c.from << " key " << c.key;
        EXPECT_EQ(scroll.size(), c.beep ? 0 : 1) << c.from << " key " << c.key;
    }
}

TEST_F(ListBoxTest, ALetterWithoutATextColumnBeeps) {
    // The only column holds pictures, so no text can match the letter, and the list beeps.
    list.AppendColumn(hlvlbPicture, hlvlbLeft, 240);
    list.AppendRow();
    key(Qt::Key_B);
    EXPECT_EQ(list.beeps, 1);
}

TEST_F(ListBoxTest, HoldingTheButtonAQuarterSecondDragsTheRow) {
    fill({"a", "b", "c", "d", "e"});
    list.setRow(1);
    QSignalSpy scroll(&list, &HlvListBox::Scroll);
    // 3.5 rows down is the middle of row 4. The press selects it at once and raises one Scroll.
    const QPointF onRow4(20, 3.5 * rowPixels);
    press(&list, onRow4);
    EXPECT_EQ(list.Row(), 4);
    EXPECT_EQ(scroll.size(), 1);
    // No drag starts before the hold time. One starts by 400 ms, and its text is the object name
    // and the row, separated by a semicolon.
    QTest::qWait(150);
    EXPECT_TRUE(list.drags.empty());
    QTest::qWait(250);
    EXPECT_EQ(list.drags, (std::vector<QString>{"lstTracks;4"}));
    release(&list, onRow4);

    // With an array index the name gains the index in parentheses, giving "lstTracks(2);2" for the
    // drag of row 2.
    list.setArrayIndex(2);
    press(&list, QPointF(20, 1.5 * rowPixels));
    QTest::qWait(300);
    EXPECT_EQ(list.drags.back(), "lstTracks(2);2");
}

TEST_F(ListBoxTest, AReleaseBeforeAQuarterSecondStartsNoDrag) {
    fill({"a", "b", "c", "d"});
    const QPointF onRow4(20, 3.5 * rowPixels);
    // Releasing at 100 ms cancels the pending drag, but the press has already made row 4 current.
    press(&list, onRow4);
    QTest::qWait(100);
    release(&list, onRow4);
    QTest::qWait(300);
    EXPECT_TRUE(list.drags.empty());
    EXPECT_EQ(list.Row(), 4);
}

// Qt hands drag moves and drops only to the widget a drag entered.
void enterDrag(QWidget* widget, const QMimeData* data) {
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &enter);
}

// The row, upper half and state last reported by a handler. The -1 values mark "not yet reported".
struct DragOver {
    int row = -1;
    bool upper = false;
    int state = -1;
};

TEST_F(ListBoxTest, DraggingOverTheListGivesTheRowAndHalfAndShowsTheIndicator) {
    fill({"a", "b", "c", "d", "e", "f", "g", "h"});
    // Row 3 is now at the top, so y in rows maps to row 3 + floor(y).
    list.setVisibleRow(3);  // the surface is scrolled up by two rows
    list.setDragColor(Qt::red);
    DragOver seen;
    int hostEffect = hlvDropEffectMove;
    // Checks that the offered effect is copy plus move, then writes back the host's effect. A move
    // effect makes the list accept the drag with MoveAction.
    QObject::connect(&list, &HlvListBox::OLEDragOver,
                     [&](const QMimeData*, int* effect, int, int, double, double, int state,
                         int row, bool before) {
                         EXPECT_EQ(*effect, hlvDropEffectCopy | hlvDropEffectMove);
                         *effect = hostEffect;
                         seen = {row, before, state};
                     });
    struct Case {
        double y;  // in rows from the control's top
        int row;
        bool upper;
        int indicatorTop;  // in rows from the control's top, less one pixel in the lower half
    };
    // 0.1 is the upper half of row 3, with the indicator on its top edge. 0.9 is the lower half,
    // with the indicator on the next edge less one pixel. 2.2 is row 5 upper and 4.7 is row 7
    // lower.
    const Case cases[] = {
        {0.1, 3, true, 0},
        {0.9, 3, false, 1},
        {2.2, 5, true, 2},
        {4.7, 7, false, 5},
    };
    QMimeData data;
    data.setText(QStringLiteral("lstOther;1"));
    QWidget* indicator = list.findChild<QWidget*>(QStringLiteral("dropIndicator"));
    ASSERT_NE(indicator, nullptr);
    enterDrag(&list, &data);
    EXPECT_EQ(seen.state, hlvEnter);
    for (const Case& c : cases) {
        // The added pixel is the top border, matching the 1 + in the expected indicator top.
        QDragMoveEvent move(QPoint(30, int(c.y * rowPixels) + 1), Qt::CopyAction | Qt::MoveAction,
                            &data, Qt::LeftButton, {});
        QApplication::sendEvent(&list, &move);
        EXPECT_EQ(seen.row, c.row) << c.y;
        EXPECT_EQ(seen.upper, c.upper) << c.y;
        EXPECT_EQ(seen.state, hlvOver);
        EXPECT_TRUE(move.isAccepted());
        EXPECT_EQ(move.dropAction(), Qt::MoveAction);
        EXPECT_TRUE(indicator->isVisibleTo(&list));
        const int top = 1 + c.indicatorTop * rowPixels - (c.upper ? 0 : 1);  // inside the border
        // The indicator is a 3-pixel bar, 20 wide at x 4, painted in DragColor.
        EXPECT_EQ(indicator->geometry(), QRect(4, top, 20, 3)) << c.y;
        EXPECT_EQ(indicator->palette().color(QPalette::Window), QColor(Qt::red));
    }

    // A host answer of none hides the indicator and leaves the move unaccepted.
    hostEffect = hlvDropEffectNone;
    QDragMoveEvent refused(QPoint(30, 10), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                           {});
    QApplication::sendEvent(&list, &refused);
    EXPECT_FALSE(indicator->isVisibleTo(&list));
    EXPECT_FALSE(refused.isAccepted());
}

TEST_F(ListBoxTest, BelowTheLastRowCountsAsItsLowerHalfAndAnEmptyListAsRowZero) {
    fill({"a", "b"});
    DragOver seen;
    QObject::connect(
        &list, &HlvListBox::OLEDragDrop,
        [&](const QMimeData* data, int*, int, int, double, double, int row, bool before) {
            EXPECT_EQ(data->text(), "x");
            seen = {row, before, 0};
        });
    QMimeData data;
    data.setText(QStringLiteral("x"));
    // Each drop first sends an enter event, because Qt delivers drops only to the widget a drag
    // entered. The added pixel skips the top border.
    auto drop = [&](double rows) {
        enterDrag(&list, &data);
        QDropEvent event(QPointF(30, rows * rowPixels + 1), Qt::CopyAction, &data, Qt::LeftButton,
                         {});
        QApplication::sendEvent(&list, &event);
    };
    // 4.1 rows is below the last of two rows, so it counts as row 2's lower half.
    drop(4.1);
    EXPECT_EQ(seen.row, 2);
    EXPECT_FALSE(seen.upper);
    drop(1.2);
    EXPECT_EQ(seen.row, 2);
    EXPECT_TRUE(seen.upper);
    list.setRows(0);
    drop(0.2);
    // An empty list reports row 0.
    EXPECT_EQ(seen.row, 0);
}

TEST_F(ListBoxTest, ColoursAndOptionsAreStoredWhenTheyDifferFromTheirDefaults) {
    // A new list is still at every default, so nothing is written.
    EXPECT_TRUE(list.writeProperties().isEmpty());
    QFont font = list.font();
    font.setPointSize(font.pointSize() + 6);
    font.setBold(true);
    list.setFont(font);
    list.setForeColor(QColor(224, 224, 224));
    list.setBackgroundTiled(false);
    list.setBorderStyle(0);
    const HlvPropertyBag bag = list.writeProperties();
    EXPECT_EQ(bag.keys(), (QStringList{"BackgroundTiled", "BorderStyle", "Font", "ForeColor"}));
    // The larger font raises rowHeight, and readProperties must reproduce the same value.
    EXPECT_GT(list.rowHeight(), rowPixels * 15);

    RecordingListBox read;
    QSignalSpy changed(&read, &HlvListBox::propertyChanged);
    read.readProperties(bag);
    EXPECT_EQ(read.ForeColor(), QColor(224, 224, 224));
    EXPECT_FALSE(read.BackgroundTiled());
    EXPECT_EQ(read.BorderStyle(), 0);
    EXPECT_TRUE(read.font().bold());
    EXPECT_EQ(read.rowHeight(), list.rowHeight());
    EXPECT_EQ(read.HighlightColor(), list.HighlightColor());
    // Reading a bag sets the properties without raising propertyChanged.
    EXPECT_EQ(changed.size(), 0) << "reading is not a change";
}

TEST_F(ListBoxTest, TheCurrentRowIsHighlightedOverTheBackground) {
    QPixmap tile(8, 8);
    tile.fill(Qt::darkGreen);
    list.setBackgroundPicture(tile);
    list.setHighlightColor(Qt::yellow);
    // With no border, row 1 starts at pixel 0, so rows sit at multiples of rowPixels.
    list.setBorderStyle(0);
    fill({"", "", ""});
    list.setRow(2);
    const QImage image = list.grab().toImage();
    // Row 1 shows the tile, row 2 is current and painted in the highlight colour, and y = 4 rows
    // lies below the three rows, on the background again.
    EXPECT_EQ(image.pixelColor(150, rowPixels / 2), QColor(Qt::darkGreen));
    EXPECT_EQ(image.pixelColor(150, rowPixels + rowPixels / 2), QColor(Qt::yellow));
    EXPECT_EQ(image.pixelColor(150, 4 * rowPixels), QColor(Qt::darkGreen));
}

TEST_F(ListBoxTest, TheBackgroundIsTiledOrStretchedOverTheSurface) {
    // Left half red, right half blue: at x = 60 a tile shows its blue half (60 mod 8 = 4) and
    // the picture stretched over 200 pixels its red half.
    QImage halves(8, 8, QImage::Format_RGB32);
    halves.fill(Qt::red);
    for (int y = 0; y < 8; ++y) {
        for (int x = 4; x < 8; ++x) halves.setPixelColor(x, y, Qt::blue);
    }
    struct Case {
        bool tiled;
        QColor at60;
    };
    const Case cases[] = {{true, Qt::blue}, {false, Qt::red}};
    for (const Case& c : cases) {
        // With no border, the image's x matches the surface's x used in the comment above.
        list.setBorderStyle(0);
        list.setBackgroundPicture(QPixmap::fromImage(halves));
        list.setBackgroundTiled(c.tiled);
        const QImage image = list.grab().toImage();
        EXPECT_EQ(image.pixelColor(60, 2), c.at60) << c.tiled;
    }
}

}  // namespace
