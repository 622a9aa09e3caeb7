// The notification window: a small frameless window that stays on top of all
// others near a corner of the board's display.
//
// The classic styles show a pale-yellow bubble with curved corners, an
// optional icon and a word-wrapped message; the bubble fades in, stays for its
// time-out and fades out. The panel style is a fixed grey panel with a title,
// a message, a detail line and the buttons "Later" and "Update now"; it does
// not fade. A click on a classic bubble, or "Update now", calls the click
// callback and closes the window; "Later" only closes it. A closed bubble is
// hidden, not deleted: its owner deletes it.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QVector>
#include <QWidget>

class ClickableQLabel;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;

// Called on a click with the bubble id, the board number and the extra value.
typedef void (*BubbleClickCallbackFunction)(int bubbleId, int boardNumber, int extraValue);

// The description of one bubble; a zero or empty field keeps the bubble's default.
struct BubbleInfoType {
    BubbleClickCallbackFunction pfnClickCallback;  // null: no callback
    int iX;           // screen position of the top-left corner; x and y both 0: placed automatically
    int iY;
    int iWidth;       // used by the panel style; the classic style computes its own width
    int iHeight;      // window height in pixels
    int iTimeOut;     // seconds between fade-in and fade-out; kBubbleNoTimeOut: none
    int iBubbleId;    // BUBBLE_ID
    int iBoardNumber; // the board the bubble belongs to (0: the current board)
    int iExtraValue;  // handed to the click callback
    QString qsTitle;    // panel style only
    QString qsMessage;  // the main text
    QString qsDetail;   // panel style only
    QString qsIconPath; // a resource path such as ":/Images/warning_32x32.png"
};

// The time-out that keeps a bubble until it is clicked or deleted.
const int kBubbleNoTimeOut = 2147483647;

enum BUBBLE_STYLE {
    eBubbleStyleIconLeft = 0,   // classic, icon left of the text
    eBubbleStyleTextAbove = 1,  // classic, text above the icon
    eBubbleStylePanel = 2,      // the update panel
};

class CGenericBubble : public QWidget {
    Q_OBJECT
public:
    // Interval of the fade timers and the opacity step per tick.
    static const int kFadeTickMs = 15;

    CGenericBubble(const BubbleInfoType& info, int style);
    explicit CGenericBubble(int style);
    CGenericBubble(const QString& message, int style);

    // Builds the window for its style, places it (r1 to r4: the board's
    // display rectangle in the order the SDK reports it; count: the number of
    // connected boards) and shows it. An automatically placed bubble keeps
    // clear of the screen rectangles in `keepClear` (see StackedPosition).
    void showBubble(int r1, int r2, int r3, int r4, int count, const QVector<QRect>& keepClear = QVector<QRect>());

    // Shows a later report in this bubble while it is showing, in place of
    // a new bubble: the message, icon, size, time-out, extra value and
    // callback become those a new bubble of `info` would have (id and board
    // stay). The fade-in is not started again: a bubble fading in goes on
    // from where it is, one that holds starts its time-out again, and one
    // fading out turns and fades in again from its present opacity. False,
    // with nothing changed, for a bubble that is not showing (never shown,
    // or closed) and for the panel style: make a new one then. An
    // automatically placed bubble that now meets one of the screen
    // rectangles in `keepClear` moves clear of them (StackedPosition from
    // where it is), and, where no place is free, is raised above them.
    bool refreshBubble(const BubbleInfoType& info, const QVector<QRect>& keepClear = QVector<QRect>());

    int getWidth() const { return m_iWidth; }
    int getBubbleId() const { return m_iBubbleId; }
    int getBubbleBoardNumber() const { return m_iBoardNumber; }

    // Each value multiplied by the factor and truncated.
    static QRect GetScaledRect(double factor, int x, int y, int width, int height);
    // The automatic top-left position of a bubble of the given width, from
    // the available desktop area (left, top, right, bottom inclusive) and the
    // board's display rectangle; r3 is not used.
    static QPoint GetTaskbarRect(const QRect& available, int r1, int r2, int r3, int r4, int count, int width);
    // Where a window that wants the rectangle `wanted` goes so that it
    // overlaps none of `occupied`: below the ones in its way, kStackGap
    // pixels apart; when that runs past the bottom of `available`, a column
    // further left, from the wanted top again. The wanted place when no
    // column inside `available` has room.
    static QPoint StackedPosition(const QRect& wanted, const QVector<QRect>& occupied, const QRect& available);
    // Pixels between stacked bubbles.
    static const int kStackGap = 5;

signals:
    // Declared for the window's users; never emitted.
    void clickedSignal();

public slots:
    // One tick of the fade timers. The name hides QWidget::update(): it never
    // means "repaint" here.
    void update();
    void startFade();
    void onBubbleClickSlot();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void SetDefaults();
    // The record's values over the defaults (the constructor's rule).
    void TakeRecord(const BubbleInfoType& info);
    void BuildClassic(int r1, int r2, int r3, int r4, int count);
    void BuildPanel(int r1, int r2, int r3, int r4, int count);
    void SetupBubblePosition(int r1, int r2, int r3, int r4, int count);
    // A bubble showing that meets one of `occupied` moves clear of them, or,
    // with no free place, is raised above them.
    void KeepClearOf(const QVector<QRect>& occupied);
    // Shows the message and the icon in the labels and sets the width that
    // lets the message wrap into the lines the height leaves.
    void FillClassic();
    QPixmap IconPixmap() const;
    // Starts the hold for the time-out (none for kBubbleNoTimeOut).
    void StartHoldTimer();

    QVector<QRect> m_keepClear;

    QIcon m_icon;
    ClickableQLabel* m_pMessageLabel = nullptr;
    ClickableQLabel* m_pIconLabel = nullptr;
    BubbleClickCallbackFunction m_pfnClickCallback = nullptr;
    QTimer* m_pHoldTimer = nullptr;
    QTimer* m_pFadeOutTimer = nullptr;
    QTimer* m_pFadeInTimer = nullptr;
    QLabel* m_pTitleLabel = nullptr;
    QLabel* m_pPanelMessageLabel = nullptr;
    QLabel* m_pDetailLabel = nullptr;
    QPushButton* m_pLaterButton = nullptr;
    QPushButton* m_pUpdateButton = nullptr;
    QString m_qsTitle;
    QString m_qsMessage;
    QString m_qsDetail;
    int m_iX = 0;
    int m_iY = 0;
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iTimeOut = 0;
    int m_iBubbleId = 0;
    int m_iBoardNumber = 0;
    int m_iExtraValue = 0;
    int m_iStyle = 0;
    int m_iIconKind = 0;  // 4 when an icon path was given
    double m_dOpacity = 0.0;
    bool m_bFading = false;
    bool m_bFadeIn = true;
};
