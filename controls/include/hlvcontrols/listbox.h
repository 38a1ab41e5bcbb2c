// An owner-drawn, multi-column list for skinned windows.
//
// Rows of cells hold text or pictures; an optional background picture is tiled or stretched
// under them; the current row is highlighted. The list draws on an inner drawing surface as
// tall as all its rows (at least the visible area, plus 16 pixels) that slides up and down
// inside the control; the host scrolls it with VisibleRow. Rows and columns are counted from 1;
// widths are in twips (1440 an inch).
//
// Keys: Up, Down, Page Up, Page Down, Home, End, and a letter or digit that finds the next row
// whose first text column begins with it. Holding the left button on a row for 250 ms drags it
// out as the text "name;row" ("name(index);row" in a control array); anything dragged over the
// list is offered to the host with the row and half under the pointer.
#pragma once

#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QTimer>
#include <QVariant>
#include <QVector>
#include <QWidget>

#include "controls/include/hlvcontrols/common.h"

class QMimeData;

enum HlvColumnType : int { hlvlbString = 0, hlvlbPicture = 1 };
enum HlvColumnAlignment : int { hlvlbLeft = 0, hlvlbRight = 1 };
// OLEDragOver states.
enum HlvDragState : int { hlvEnter = 0, hlvLeave = 1, hlvOver = 2 };
// Drop effects (Qt::CopyAction and Qt::MoveAction have the same values).
enum HlvDropEffect : int { hlvDropEffectNone = 0, hlvDropEffectCopy = 1, hlvDropEffectMove = 2 };

class HlvListBox : public QWidget {
    Q_OBJECT
    // The control's interface, in its order (CellPicture and CellData take a row and a column
    // and are invokable members below).
    Q_PROPERTY(int VisibleRow READ VisibleRow WRITE setVisibleRow)
    Q_PROPERTY(int VisibleRows READ VisibleRows)
    Q_PROPERTY(int Rows READ Rows WRITE setRows)
    Q_PROPERTY(int Row READ Row WRITE setRow)
    Q_PROPERTY(QColor HighlightColor READ HighlightColor WRITE setHighlightColor)
    Q_PROPERTY(QColor ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(QFont Font READ font WRITE setFont)
    Q_PROPERTY(QColor DragColor READ DragColor WRITE setDragColor)
    Q_PROPERTY(int Columns READ Columns WRITE setColumns)
    Q_PROPERTY(int BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_PROPERTY(bool BackgroundTiled READ BackgroundTiled WRITE setBackgroundTiled)
    Q_PROPERTY(QPixmap BackgroundPicture READ BackgroundPicture WRITE setBackgroundPicture)
    Q_PROPERTY(QColor BackColor READ BackColor WRITE setBackColor)

  public:
    explicit HlvListBox(QWidget* parent = nullptr);

    // The first visible row: 1 + the surface's scroll distance in rows, halves to even (0 for an
    // empty list). Writing a row from 1 to Rows scrolls it to the top; other values are ignored.
    int VisibleRow() const;
    void setVisibleRow(int row);
    // Rows that fit the control's height, halves to even, at most Rows.
    int VisibleRows() const;
    int Rows() const { return rows_; }
    // Resizes the list keeping its leading rows; a current row beyond the new end moves to it.
    void setRows(int rows);
    // The current row, 0 when there is none.
    int Row() const { return row_; }
    // Accepted from 0 to Rows; makes the row current, scrolls it into view, raises Scroll.
    void setRow(int row);
    QColor HighlightColor() const { return highlightColor_; }
    void setHighlightColor(const QColor& color);
    QColor ForeColor() const { return foreColor_; }
    void setForeColor(const QColor& color);
    QColor DragColor() const { return dragColor_; }
    void setDragColor(const QColor& color);
    int Columns() const { return int(columns_.size()); }
    // Appends text columns, left-aligned and 200 twips wide, until there are this many.
    void setColumns(int columns);
    Q_INVOKABLE QPixmap CellPicture(int row, int column) const;
    Q_INVOKABLE QVariant CellData(int row, int column) const;
    // 0: none; 1: a single border around the drawing surface.
    int BorderStyle() const { return borderStyle_; }
    void setBorderStyle(int style);
    bool BackgroundTiled() const { return backgroundTiled_; }
    void setBackgroundTiled(bool tiled);
    QPixmap BackgroundPicture() const { return backgroundPicture_; }
    void setBackgroundPicture(const QPixmap& picture);
    QColor BackColor() const { return backColor_; }
    void setBackColor(const QColor& color);

    // Adds a column at the right end (an empty cell in every row); answers the column count.
    Q_INVOKABLE int AppendColumn(int columnType, int columnAlignment, int columnWidth);
    // Adds an empty row at the end and makes it current; answers the row count.
    Q_INVOKABLE int AppendRow();
    // Inserts an empty row after the row (0: at the top) and makes it current; answers its
    // number, or 0 for a row beyond the list. On an empty list it appends.
    Q_INVOKABLE int InsertRowAfter(int row);
    Q_INVOKABLE int InsertRowBefore(int row);
    // Stores the value in the cell and makes the row current, without an event.
    Q_INVOKABLE void ItemData(int row, int column, const QVariant& data);
    // Stores the picture's key in the cell (the picture joins the list's collection once) and
    // makes the row current, without an event.
    Q_INVOKABLE void ItemPicture(int row, int column, const QPixmap& data);
    // Removes the row; the current row moves up by one (never below 1, 0 once the list is
    // empty).
    Q_INVOKABLE void RemoveRow(int row);
    Q_INVOKABLE void SwapRows(int row1, int row2);
    // The text's width in the control's font, in twips.
    Q_INVOKABLE int TextWidth(const QString& text) const;

    // The row height in twips: the line height of the control's font.
    int rowHeight() const;
    // The control's index in a control array, or -1 when it belongs to none.
    int arrayIndex() const { return arrayIndex_; }
    void setArrayIndex(int index) { arrayIndex_ = index; }

    // Persistence of the colours and options in the host's form.
    void readProperties(const HlvPropertyBag& bag);
    HlvPropertyBag writeProperties() const;

    QSize sizeHint() const override;

  signals:
    // The current row changed (by the user or by a row operation).
    void Scroll(int Row);
    // Something is dragged over the list. Effect holds the allowed effects (HlvDropEffect sum);
    // the host leaves the effect it accepts, or 0 to refuse. X and Y are in twips on the
    // drawing surface.
    void OLEDragOver(const QMimeData* Data, int* Effect, int Button, int Shift, double X, double Y,
                     int State, int Row, bool BeforeOrAfter);
    // Something was dropped on the list; the host moves or copies it.
    void OLEDragDrop(const QMimeData* Data, int* Effect, int Button, int Shift, double X, double Y,
                     int Row, bool BeforeOrAfter);
    // A property was written: the host's form has changed.
    void propertyChanged(const QString& name);

  protected:
    // Starts the system's drag with the row's text; runs until the drag ends.
    virtual void startRowDrag(QMimeData* data, Qt::DropActions actions);
    // Sounds the system beep for a key that cannot move.
    virtual void beep();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    struct Column {
        int type;
        int alignment;
        int width;  // twips
    };
    struct DropPlace {
        int row;
        bool upperHalf;
    };

    int cellIndex(int row, int column) const;
    bool validCell(int row, int column) const;
    void makeCurrent(int row);
    void keepCurrentInView();
    void scrollTo(int pixels);
    int surfaceHeight() const;
    int border() const { return borderStyle_ == 1 ? 1 : 0; }
    QPoint toSurface(QPointF point) const;
    DropPlace dropPlace(int surfaceY) const;
    void offerDrag(QDropEvent* event, int state);
    void showDropIndicator(const DropPlace& place);
    void startDragOfCurrentRow();
    void searchByFirstLetter(QChar letter);
    void paintSurface(class QPainter& painter) const;
    void paintRow(QPainter& painter, int row) const;
    void changed(const char* name);

    QVector<Column> columns_;
    QVector<QVariant> cells_;  // rows x columns, row-major
    QHash<QString, QPixmap> pictures_;
    int rows_ = 0;
    int row_ = 0;
    int scroll_ = 0;  // pixels the surface is scrolled up
    int rowHeightPixels_ = 1;
    QColor foreColor_;
    QColor backColor_;
    QColor highlightColor_;
    QColor dragColor_;
    QPixmap backgroundPicture_;
    bool backgroundTiled_ = true;
    int borderStyle_ = 1;
    QFont defaultFont_;
    int arrayIndex_ = -1;
    QTimer dragTimer_;
    QWidget* dropIndicator_;
    DropPlace lastDropPlace_{0, false};
    QPointF lastDropTwips_;
};
