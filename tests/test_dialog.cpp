// The interval dialog: what the field shows, what a typed text stores, what is refused,
// and the platform's modal dialog around it (template, keys, handles, nested loop).
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dialog.h"
#include "fixtures.h"
#include "handles.h"
#include "layout.h"
#include "queue.h"
#include "reading.h"
#include "settings.h"
#include "vantro.h"

namespace {

constexpr USHORT WM_STEP = WM_USER + 50;    // the test's turn, inside the dialog's loop
constexpr USHORT WM_TICK = WM_USER + 1;     // stands for the sampler's posts to the client
constexpr USHORT STILL_OPEN = 7;            // the test's own dismissal of a dialog left open

std::vector<MPARAM> ticks;  // what reached the client while the dialog was open

int reposts = 0;  // ticks the client posts itself again, so the queue never empties

MRESULT ClientProc(HWND hwnd, USHORT msg, MPARAM mp1, MPARAM) {
    if (msg != WM_TICK) return 0;
    ticks.push_back(mp1);
    if (reposts > 0 && --reposts > 0) WinPostMsg(hwnd, WM_TICK, mp1, MPVOID);
    return 0;
}

// The test's procedure: EntryProc for everything, plus one turn (WM_STEP) posted at
// WM_INITDLG, which runs once the dialog is shown and its loop is running.
std::string shown;                 // the field's text after WM_INITDLG
std::function<void(HWND)> step;    // the test's turn

MRESULT ScriptProc(HWND dialog, USHORT msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_STEP) {
        step(dialog);
        return 0;
    }
    MRESULT result = EntryProc(dialog, msg, mp1, mp2);
    if (msg == WM_INITDLG) {
        char text[64];
        WinQueryWindowText(WinWindowFromID(dialog, IDE_INTERVAL), sizeof text, text);
        shown = text;
        WinPostMsg(dialog, WM_STEP, MPVOID, MPVOID);
    }
    return result;
}

QLineEdit* Field(HWND dialog) { return qobject_cast<QLineEdit*>(WidgetFromHandle(WinWindowFromID(dialog, IDE_INTERVAL))); }
bool Open(HWND dialog) { return WidgetFromHandle(dialog) && WidgetFromHandle(dialog)->isVisible(); }

// Types `text` (UTF-8) into the field over what it shows, then presses `key` there. A
// dialog still open afterwards is dismissed with STILL_OPEN, keeping the text it
// showed and the line under the field.
std::string left_text, left_reason;
void LeaveOpenDialog(HWND dialog) {
    if (!Open(dialog)) return;
    left_text = Field(dialog)->text().toStdString();
    char reason[64];
    WinQueryWindowText(WinWindowFromID(dialog, ID_REFUSAL), sizeof reason, reason);
    left_reason = reason;
    WinDismissDlg(dialog, STILL_OPEN);
}
void TypeAndPress(HWND dialog, const std::string& text, int key, bool as_keys = false) {
    QLineEdit* field = Field(dialog);
    ASSERT_NE(field, nullptr);
    if (as_keys) {
        field->clear();
        QTest::keyClicks(field, QString::fromUtf8(text.c_str()));
    } else {
        field->setText(QString::fromUtf8(text.c_str()));
    }
    QTest::keyClick(field, Qt::Key(key));
    LeaveOpenDialog(dialog);
}

class Dialog : public FrameWindow {
protected:
    static void SetUpTestSuite() { OpenFrameClass(ClientProc); }
    void SetUp() override {
        FrameWindow::SetUp();
        Reset();
    }

    // Each row of a table starts from the same settings.
    void Reset() {
        std::memset(&init, 0, sizeof init);
        init.background = CLR_WHITE;
        init.line_color = CLR_BLUE;
        init.interval = 300;
        ticks.clear();
        shown.clear();
        left_text.clear();
        left_reason.clear();
    }

    USHORT Run() { return WinDlgBox(HWND_DESKTOP, frame, ScriptProc, 0, IDD_INTERVAL, nullptr); }
};

constexpr ULONG REFUSED = INTERVAL_REFUSED;

// The reading itself, without the dialog around it.
TEST(IntervalRead, ReadsEachTextAsTheIntervalOrRefusesItWithItsReason) {
    struct Row {
        const char* typed;
        ULONG stored;  // REFUSED unless `why` is READ_OK
        REFUSAL why;
    };
    const Row rows[] = {
        {"300", 300, READ_OK}, {"0", 0, READ_OK}, {"  42", 42, READ_OK}, {"+7", 7, READ_OK}, {"42 ", 42, READ_OK},
        // Every unit word, with and without a space, in either case.
        {"5ms", 5, READ_OK}, {"5 ms", 5, READ_OK}, {"300 msec", 300, READ_OK}, {"300msec", 300, READ_OK},
        {"7 millisecond", 7, READ_OK}, {"7 milliseconds", 7, READ_OK}, {"7 MS", 7, READ_OK}, {"7 mSec", 7, READ_OK},
        {"5s", 5000, READ_OK}, {"5 s", 5000, READ_OK}, {"5 sec", 5000, READ_OK}, {"5 Sec", 5000, READ_OK},
        {"5sec", 5000, READ_OK}, {"1 second", 1000, READ_OK}, {"90 seconds", 90000, READ_OK},
        {"5 S", 5000, READ_OK}, {"5 SECONDS", 5000, READ_OK},
        {"2m", 120000, READ_OK}, {"2M", 120000, READ_OK}, {"2 min", 120000, READ_OK}, {"2min", 120000, READ_OK},
        {"1 minute", 60000, READ_OK}, {"3 minutes", 180000, READ_OK}, {"2 MIN", 120000, READ_OK},
        {"\t5 s\t ", 5000, READ_OK},
        // The texts vantro itself prints: the caption's values and the field's opening texts.
        {"300 msec", 300, READ_OK}, {"1.5 sec", 1500, READ_OK}, {"60.0 sec", 60000, READ_OK},
        {"1.0 min", 60000, READ_OK}, {"71582.7 min", 4294962000u, READ_OK}, {"59.999 sec", 59999, READ_OK},
        {"4294967.294 sec", 4294967294u, READ_OK},
        // Decimals, exact to the millisecond in each unit.
        {"1.5 s", 1500, READ_OK}, {"2.5 sec", 2500, READ_OK}, {"0.5 min", 30000, READ_OK},
        {".5 s", 500, READ_OK}, {"5.", 5, READ_OK}, {"5.s", 5000, READ_OK}, {"1.0", 1, READ_OK},
        {"1.0 ms", 1, READ_OK}, {"0.001 s", 1, READ_OK}, {"0.00005 min", 3, READ_OK}, {"0.000050 min", 3, READ_OK},
        {"1.5", REFUSED, READ_FINER}, {"1.5 ms", REFUSED, READ_FINER}, {"0.0005 s", REFUSED, READ_FINER},
        {"0.00001 min", REFUSED, READ_FINER},    // 0.6 ms
        {"0.000001 min", REFUSED, READ_FINER},
        // No number at all.
        {"", REFUSED, READ_NO_NUMBER}, {"abc", REFUSED, READ_NO_NUMBER}, {"\xe9", REFUSED, READ_NO_NUMBER},
        {"+ 5", REFUSED, READ_NO_NUMBER}, {"- 5", REFUSED, READ_NO_NUMBER}, {".", REFUSED, READ_NO_NUMBER},
        {"? s", REFUSED, READ_NO_NUMBER},        // a fullwidth digit as the field hands it over
        {"s 5", REFUSED, READ_NO_NUMBER},
        // Anything after the number but one unit word: no two-character guess any more.
        {"2h", REFUSED, READ_NO_UNIT}, {"2 h", REFUSED, READ_NO_UNIT}, {"3e2", REFUSED, READ_NO_UNIT},
        {"5xs", REFUSED, READ_NO_UNIT}, {"5 xs", REFUSED, READ_NO_UNIT}, {"5 xyz min", REFUSED, READ_NO_UNIT},
        {"5 mss", REFUSED, READ_NO_UNIT}, {"5 secs", REFUSED, READ_NO_UNIT}, {"5 sec s", REFUSED, READ_NO_UNIT},
        {"5 s 5", REFUSED, READ_NO_UNIT}, {"5s5", REFUSED, READ_NO_UNIT}, {"5 mi", REFUSED, READ_NO_UNIT},
        {"5 s.", REFUSED, READ_NO_UNIT}, {"5.5.5 s", REFUSED, READ_NO_UNIT}, {"5 \xe9", REFUSED, READ_NO_UNIT},
        {"1, 5 s", REFUSED, READ_NO_UNIT},
        // A decimal comma is refused with its own reason: vantro writes a point.
        {"1,5 s", REFUSED, READ_COMMA}, {"1,5", REFUSED, READ_COMMA}, {"1,500 min", REFUSED, READ_COMMA},
        // The largest interval that fits in each unit, and one past it: nothing wraps.
        {"4294967294", 4294967294u, READ_OK}, {"4294967295", REFUSED, READ_TOO_LONG},
        {"4294967294 ms", 4294967294u, READ_OK}, {"4294967295 msec", REFUSED, READ_TOO_LONG},
        {"4294967 s", 4294967000u, READ_OK}, {"4294968 s", REFUSED, READ_TOO_LONG},
        {"4294967.294 s", 4294967294u, READ_OK}, {"4294967.295 s", REFUSED, READ_TOO_LONG},
        {"71582 min", 4294920000u, READ_OK}, {"71583 min", REFUSED, READ_TOO_LONG},
        {"71582.7882 min", 4294967292u, READ_OK}, {"71582.7883 min", REFUSED, READ_TOO_LONG},
        {"71582.8 min", REFUSED, READ_TOO_LONG},
        {"5000000s", REFUSED, READ_TOO_LONG}, {"99999999999", REFUSED, READ_TOO_LONG},
        {"99999999999s", REFUSED, READ_TOO_LONG}, {"99999999999 min", REFUSED, READ_TOO_LONG},
        {"000000000000000000004294967294", 4294967294u, READ_OK},
        // A number with a minus sign is no interval, whatever it reads as.
        {"-5", REFUSED, READ_BELOW_ZERO}, {"-5s", REFUSED, READ_BELOW_ZERO}, {"-0", REFUSED, READ_BELOW_ZERO},
        {" -1 min", REFUSED, READ_BELOW_ZERO}, {"-1.5 s", REFUSED, READ_BELOW_ZERO},
        {"-99999999999s", REFUSED, READ_BELOW_ZERO}, {"-1,5 s", REFUSED, READ_BELOW_ZERO},
    };
    for (const Row& row : rows) {
        READING read = IntervalRead(row.typed);
        EXPECT_EQ(read.msec, row.stored) << "typed \"" << row.typed << "\"";
        EXPECT_EQ(read.why, row.why) << "typed \"" << row.typed << "\"";
    }
    const std::string many_x(10000, 'x');
    EXPECT_EQ(IntervalRead(many_x.c_str()).why, READ_NO_NUMBER);
}

// Every text vantro prints for an interval reads back: the field's opening text as
// that interval, the caption's value as the value it names, which is the interval
// rounded to the caption's tenth (printf's rounding of the exact quotient), never more
// than half a tenth away, and never past the longest interval.
TEST(IntervalRead, EveryTextVantroPrintsReadsBack) {
    std::vector<ULONG> intervals;
    for (ULONG v = 0; v <= 200000; ++v) intervals.push_back(v);  // every ms across each unit's change
    for (ULONG v = 0; v < 100000; ++v) intervals.push_back(INTERVAL_MAX - v);  // the top, where rounding could pass it
    std::uint64_t x = 88172645463325252ull;  // xorshift: a spread over the whole range
    for (int k = 0; k < 200000; ++k) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        intervals.push_back(ULONG(x));
    }
    intervals.push_back(0xFFFFFFFFu);
    for (ULONG interval : intervals) {
        char szAnswer[ANSWER_SIZE];
        IntervalFormat(interval, szAnswer);
        const READING opened = IntervalRead(szAnswer);
        ASSERT_EQ(opened.why, READ_OK) << interval << " opens as \"" << szAnswer << "\"";
        ASSERT_EQ(opened.msec, std::min(interval, INTERVAL_MAX)) << interval << " opens as \"" << szAnswer << "\"";

        char caption[64];
        CaptionValue(interval, caption, sizeof caption);
        const READING named = IntervalRead(caption);
        ASSERT_EQ(named.why, READ_OK) << interval << " captioned \"" << caption << "\"";
        const ULONG unit = interval < 1000 ? 1 : interval < 60000 ? 100 : 6000;  // ms per shown step
        const std::int64_t off = std::int64_t(named.msec) - std::int64_t(interval);
        if (std::abs(off) * 2 > std::int64_t(unit)) {  // only where rounding would pass the longest interval
            ASSERT_EQ(named.msec, INTERVAL_MAX / unit * unit) << interval << " captioned \"" << caption << "\"";
            ASSERT_GT(std::uint64_t(named.msec) + unit, interval);
        }
        if (interval < 1000) {
            ASSERT_EQ(named.msec, interval);
        }
        ASSERT_EQ(named.msec % unit, 0u) << caption;
        if (interval <= INTERVAL_MAX - unit / 2) {  // elsewhere the tenth is cut, not rounded
            char printed[64];
            std::snprintf(printed, sizeof printed, unit == 100 ? "%.1f sec" : "%.1f min",
                          double(interval) / (unit == 100 ? 1000.0 : 60000.0));
            if (unit > 1) {
                ASSERT_STREQ(caption, printed) << interval << ": printf's digits, the C locale's point";
            }
        }
    }
}

// The same reading through the dialog: what Enter stores, and what keeps it open and
// says why on the line under the field.
TEST_F(Dialog, ReadsEachTypedTextAsTheIntervalOrRefusesItAndSaysWhy) {
    struct Row {
        std::string typed;  // UTF-8
        ULONG stored;       // REFUSED: the dialog stays open with the text, init unchanged
        const char* reason;
    };
    const Row rows[] = {
        {"300", 300, ""}, {"5 s", 5000, ""}, {"2 min", 120000, ""}, {"1.5 s", 1500, ""},
        {"300 msec", 300, ""}, {"5ms", 5, ""},
        {"", REFUSED, "Not a number"}, {"abc", REFUSED, "Not a number"},
        {"\xc3\xa9", REFUSED, "Not a number"},              // é
        {"\xef\xbc\x95 s", REFUSED, "Not a number"},        // a fullwidth 5
        {std::string(10000, 'x'), REFUSED, "More than 29 characters"},
        {"-5", REFUSED, "Below zero"},
        {"2h", REFUSED, "Unknown unit: use ms, s or min"}, {"2 h", REFUSED, "Unknown unit: use ms, s or min"},
        {"1,5 s", REFUSED, "Write a decimal point: 1.5"},
        {"1.5", REFUSED, "Finer than 1 msec"},
        {"4294967295", REFUSED, "Longer than 4294967294 msec"},
        {"71583 min", REFUSED, "Longer than 4294967294 msec"},
        {"99999999999 min", REFUSED, "Longer than 4294967294 msec"},
    };
    std::string described, alert_role_name;  // what assistive tools read after the key
    bool alert_role = false;
    for (const Row& row : rows) {
        SCOPED_TRACE("typed \"" + row.typed.substr(0, 40) + "\"");
        Reset();
        INITDATA before = init;
        step = [&](HWND dialog) {
            Field(dialog)->setText(QString::fromUtf8(row.typed.c_str()));
            QTest::keyClick(Field(dialog), Qt::Key_Return);
            if (Open(dialog)) {
                described = QAccessible::queryAccessibleInterface(Field(dialog))->text(QAccessible::Description).toStdString();
                QAccessibleInterface* line =
                    QAccessible::queryAccessibleInterface(WidgetFromHandle(WinWindowFromID(dialog, ID_REFUSAL)));
                alert_role = line->role() == QAccessible::AlertMessage;
                alert_role_name = line->text(QAccessible::Name).toStdString();
            }
            LeaveOpenDialog(dialog);
        };
        USHORT result = Run();
        if (row.stored == REFUSED) {
            EXPECT_EQ(result, STILL_OPEN) << "a refused text keeps the dialog open";
            EXPECT_EQ(left_text, QString::fromUtf8(row.typed.c_str()).toStdString()) << "with the text as typed";
            EXPECT_EQ(left_reason, row.reason) << "and says why under the field";
            EXPECT_EQ(described, row.reason) << "the field's accessible description says it too";
            EXPECT_TRUE(alert_role) << "the line is an alert for assistive tools";
            EXPECT_EQ(alert_role_name, row.reason);
            EXPECT_EQ(std::memcmp(&before, &init, sizeof init), 0) << "and changes nothing";
        } else {
            EXPECT_EQ(result, TRUE);
            EXPECT_EQ(IntervalLoad(), row.stored);
        }
    }
}

TEST_F(Dialog, OpensWithTheIntervalInForceAndEnterKeepsIt) {
    struct Row {
        ULONG interval;
        const char* shown;
        ULONG stored;  // after Enter without editing; REFUSED: the dialog stays open
    };
    const Row rows[] = {
        {0, "0", 0},
        {999, "999", 999},
        {1000, "1 sec", 1000},
        {1500, "1.5 sec", 1500},
        {1050, "1.05 sec", 1050},
        {59999, "59.999 sec", 59999},
        {60000, "1 min", 60000},
        {90000, "1.5 min", 90000},
        {61000, "61 sec", 61000},
        {60060, "60.06 sec", 60060},
        {4294967294, "4294967.294 sec", 4294967294},
        {4294967295, "4294967.294 sec", 4294967294},  // stored so, it opens as the longest one
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.interval);
        Reset();
        init.interval = row.interval;
        step = [](HWND dialog) {
            QTest::keyClick(Field(dialog), Qt::Key_Return);
            LeaveOpenDialog(dialog);
        };
        USHORT result = Run();
        EXPECT_EQ(shown, row.shown);
        EXPECT_EQ(init.interval, row.stored == REFUSED ? row.interval : row.stored);
        EXPECT_EQ(result, row.stored == REFUSED ? STILL_OPEN : TRUE);
    }
}

// 29 characters are read whole; a longer text is refused, never read cut short as
// another value, however it came into the field.
TEST_F(Dialog, ReadsTextsOf29CharactersAndRefusesLongerOnes) {
    const std::string zeros(27, '0');
    struct Row {
        std::string typed;
        ULONG stored;  // REFUSED: "More than 29 characters" under the field
    };
    const Row rows[] = {
        {zeros + "42", 42},              // 29 digits end at the buffer's end
        {zeros + "4s", 4000},            // the 29th character is still seen
        {zeros + "42s", REFUSED},        // 30: read cut, it would be 42 ms
        {"1.0000000000000000000000000000 min", REFUSED},  // would be 1 ms
        {std::string(30, '0') + "5 s", REFUSED},           // would be 0 ms
        {zeros + "42" + std::string(40, 's'), REFUSED},
    };
    for (const Row& row : rows) {
        for (bool as_keys : {true, false}) {  // typed, or pasted whole
            SCOPED_TRACE(row.typed + (as_keys ? " typed" : " pasted"));
            Reset();
            step = [&](HWND dialog) { TypeAndPress(dialog, row.typed, Qt::Key_Return, as_keys); };
            USHORT result = Run();
            if (row.stored == REFUSED) {
                EXPECT_EQ(result, STILL_OPEN);
                EXPECT_EQ(left_reason, "More than 29 characters");
                EXPECT_EQ(left_text, row.typed) << "the text stays as typed";
                EXPECT_EQ(init.interval, 300u);
            } else {
                EXPECT_EQ(result, TRUE);
                EXPECT_EQ(init.interval, row.stored);
            }
        }
    }
}

TEST_F(Dialog, CancelEscAndTheWindowManagersCloseChangeNothing) {
    const struct {
        const char* what;
        std::function<void(HWND)> close;
    } ways[] = {
        {"the Cancel button",
         [](HWND dialog) {
             Field(dialog)->setText("2 min");
             auto* cancel = qobject_cast<QPushButton*>(WidgetFromHandle(WinWindowFromID(dialog, DID_CANCEL)));
             QTest::mouseClick(cancel, Qt::LeftButton);
         }},
        {"Esc in the field", [](HWND dialog) { TypeAndPress(dialog, "2 min", Qt::Key_Escape); }},
        {"the window manager's close",
         [](HWND dialog) {
             Field(dialog)->setText("2 min");
             WidgetFromHandle(dialog)->close();
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        Reset();
        init.interval = 1234;
        INITDATA before = init;
        step = way.close;
        EXPECT_EQ(Run(), TRUE) << "Cancel dismisses with the same result as Enter";
        EXPECT_EQ(std::memcmp(&before, &init, sizeof init), 0);
    }
}

TEST_F(Dialog, OtherCommandsLeaveTheDialogOpen) {
    step = [](HWND dialog) {
        Field(dialog)->setText("2 min");
        EXPECT_EQ(EntryProc(dialog, WM_COMMAND, MPFROMSHORT(77), MPVOID), 0u);
        EXPECT_TRUE(Open(dialog));
        WinDismissDlg(dialog, STILL_OPEN);
    };
    EXPECT_EQ(Run(), STILL_OPEN);
    EXPECT_EQ(init.interval, 300u);
}

TEST_F(Dialog, IsBuiltFromTemplate201) {
    // The pixel sizes below are this font's; the set-up's packages bring it.
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    ASSERT_EQ(QFontInfo(font).family(), "DejaVu Sans") << "the expected sizes are DejaVu Sans's";
    const QFont before = QApplication::font();
    QApplication::setFont(font);
    step = [this](HWND dialog) {
        auto* box = qobject_cast<QDialog*>(WidgetFromHandle(dialog));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowTitle(), "VANTRO Configuration");
        Qt::WindowFlags flags = box->windowFlags();
        EXPECT_TRUE(flags & Qt::WindowTitleHint);
        EXPECT_FALSE(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)) << "title bar only";
        EXPECT_TRUE(box->isModal());

        auto* label = qobject_cast<QLabel*>(WidgetFromHandle(WinWindowFromID(dialog, USHORT(-1))));
        auto* field = Field(dialog);
        auto* enter = qobject_cast<QPushButton*>(WidgetFromHandle(WinWindowFromID(dialog, DID_OK)));
        auto* cancel = qobject_cast<QPushButton*>(WidgetFromHandle(WinWindowFromID(dialog, DID_CANCEL)));
        ASSERT_TRUE(label && field && enter && cancel);
        EXPECT_EQ(label->text(), "Enter the New Interval value (in msec)");
        EXPECT_EQ(label->buddy(), field);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), label->text())
            << "assistive tools name the field by its prompt";
        EXPECT_EQ(field->maxLength(), QLineEdit().maxLength()) << "the toolkit's default limit";
        EXPECT_EQ(enter->text(), "Enter");
        EXPECT_TRUE(enter->isDefault());
        EXPECT_FALSE(cancel->isDefault());

        EXPECT_EQ(box->focusWidget(), field) << "the first tab stop has the first focus";
        std::vector<QWidget*> stops;  // the tab chain from the field round to it
        for (QWidget* w = field->nextInFocusChain(); w != field; w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus) stops.push_back(w);
        EXPECT_EQ(stops, std::vector<QWidget*>{enter});
        auto* refusal = qobject_cast<QLabel*>(WidgetFromHandle(WinWindowFromID(dialog, ID_REFUSAL)));
        ASSERT_NE(refusal, nullptr);
        EXPECT_EQ(refusal->text(), "") << "nothing to say until a text is refused";

        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width()) << "the prompt fits";

        // DejaVu Sans at 12 px: letters 8 px wide on average and lines 14 px high, so a
        // dialog x unit is 2 px and a y unit 1.75 px, rounded at each edge, bottom-up
        // in a dialog 38 units (67 px) high. Controls shorter than their size hint grow,
        // downwards and to the right.
        EXPECT_GE(box->width(), 462);
        EXPECT_GE(box->height(), 67);
        EXPECT_EQ(label->geometry(), QRect(10, 13, 240, 17));  // units (5, 21) to (125, 31)
        EXPECT_EQ(enter->x(), 62);                            // units 31 to 101
        EXPECT_EQ(enter->width(), 140);
        EXPECT_GE(enter->y(), 42);                            // top at 14 units
        EXPECT_GE(enter->height(), 18);                       // 4 to 14 units
        EXPECT_EQ(cancel->x(), 260);                          // 130 units
        EXPECT_GT(enter->geometry().top(), field->geometry().bottom()) << "buttons below the field";
        EXPECT_TRUE(field->geometry().contains(QRect(314, 14, 100, 14)));  // units (157, 22) to (207, 30)

        // Placed from the owner frame's bottom-left: 11 units right, 5 up.
        QRect owner = WidgetFromHandle(frame)->geometry();
        EXPECT_EQ(box->geometry().left(), owner.left() + 22);
        EXPECT_EQ(box->geometry().bottom(), owner.bottom() - 9);
        WinDismissDlg(dialog, STILL_OPEN);
    };
    EXPECT_EQ(Run(), STILL_OPEN);
    QApplication::setFont(before);
}

// At the font in use, on the offscreen platform at scale 1 and again at scale 2: every
// control at least its own size hint with its text inside, in the template's order
// and relative placement, none overlapping, all inside the dialog.
class DialogFont : public Dialog, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("QT_SCALE_FACTOR") == "2") {
            ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
        }
        before = QApplication::font();
        QFont font = before;
        font.setPointSize(GetParam());
        QApplication::setFont(font);
        Dialog::SetUp();
    }
    void TearDown() override {
        Dialog::TearDown();
        QApplication::setFont(before);
    }
    QFont before;
};

TEST_P(DialogFont, EveryControlFitsItsTextInTheTemplatesPlaces) {
    step = [](HWND dialog) {
        QWidget* box = WidgetFromHandle(dialog);
        auto* label = qobject_cast<QLabel*>(WidgetFromHandle(WinWindowFromID(dialog, USHORT(-1))));
        QLineEdit* field = Field(dialog);
        auto* enter = qobject_cast<QPushButton*>(WidgetFromHandle(WinWindowFromID(dialog, DID_OK)));
        auto* cancel = qobject_cast<QPushButton*>(WidgetFromHandle(WinWindowFromID(dialog, DID_CANCEL)));
        auto* refusal = qobject_cast<QLabel*>(WidgetFromHandle(WinWindowFromID(dialog, ID_REFUSAL)));
        ASSERT_TRUE(box && label && field && enter && cancel && refusal);
        ASSERT_EQ(label->font().pointSize(), GetParam());
        const QWidget* controls[] = {label, field, refusal, enter, cancel};
        for (const QWidget* c : controls) {
            SCOPED_TRACE(c->metaObject()->className());
            EXPECT_GE(c->width(), c->sizeHint().width());
            EXPECT_GE(c->height(), c->sizeHint().height());
            EXPECT_TRUE(box->rect().contains(c->geometry())) << "inside the dialog";
            for (const QWidget* other : controls)
                EXPECT_TRUE(other == c || !c->geometry().intersects(other->geometry())) << "overlaps";
        }
        QFontMetrics fm = label->fontMetrics();
        EXPECT_LE(fm.horizontalAdvance(label->text()), label->contentsRect().width()) << "the prompt is not cut";
        EXPECT_LE(fm.height(), label->contentsRect().height());
        for (const QPushButton* b : {enter, cancel})
            EXPECT_LE(fm.horizontalAdvance(b->text()), b->contentsRect().width());
        for (REFUSAL why : {READ_NO_NUMBER, READ_BELOW_ZERO, READ_COMMA, READ_NO_UNIT, READ_FINER, READ_TOO_LONG,
                            READ_CUT}) {
            WinSetDlgItemText(dialog, ID_REFUSAL, RefusalText(why));
            EXPECT_LE(fm.horizontalAdvance(refusal->text()), refusal->contentsRect().width())
                << "the reason is not cut: " << RefusalText(why);
        }
        EXPECT_LE(fm.height(), refusal->contentsRect().height());
        EXPECT_LT(label->geometry().bottom(), refusal->geometry().top()) << "the reason on a line under the prompt";
        EXPECT_GT(refusal->geometry().top(), field->geometry().center().y()) << "and under the field's line";
        EXPECT_LT(refusal->geometry().bottom(), enter->geometry().top()) << "and above the buttons";
        EXPECT_LT(label->geometry().right(), field->geometry().left()) << "the prompt left of the field";
        EXPECT_LT(enter->geometry().right(), cancel->geometry().left()) << "Enter left of Cancel";
        EXPECT_EQ(enter->y(), cancel->y()) << "on one line";
        EXPECT_LT(std::max(label->geometry().bottom(), field->geometry().bottom()),
                  std::min(enter->geometry().top(), cancel->geometry().top()))
            << "the buttons below the prompt and the field";
        WinDismissDlg(dialog, STILL_OPEN);
    };
    EXPECT_EQ(Run(), STILL_OPEN);
}

INSTANTIATE_TEST_SUITE_P(Points, DialogFont, ::testing::ValuesIn(FITTED_POINTS));

TEST_F(Dialog, FreesItsHandlesWhenDismissed) {
    std::vector<HWND> handles;
    step = [&](HWND dialog) {
        handles = {dialog, WinWindowFromID(dialog, IDE_INTERVAL), WinWindowFromID(dialog, DID_OK),
                   WinWindowFromID(dialog, DID_CANCEL)};
        WinDismissDlg(dialog, STILL_OPEN);
    };
    Run();
    ASSERT_EQ(handles.size(), 4u);
    for (HWND h : handles) {
        EXPECT_NE(h, 0u);
        EXPECT_EQ(WindowFromHandle(h), nullptr);
    }
    EXPECT_EQ(Run(), STILL_OPEN) << "and opens again afresh";
}

TEST_F(Dialog, PostedMessagesKeepReachingTheirWindowsWhileItIsOpen) {
    constexpr int TICKS = 40;  // fit the queue
    std::thread sampler;
    step = [&](HWND dialog) {
        sampler = std::thread([&] {
            for (int k = 0; k < TICKS; ++k) WinPostMsg(client, WM_TICK, MPARAM(k), MPVOID);
        });
        sampler.join();
        EXPECT_TRUE(ticks.empty()) << "delivered by the dialog's loop, not at once";
        step = [&](HWND d) {
            EXPECT_EQ(ticks.size(), size_t(TICKS)) << "everything posted before this turn has arrived";
            for (int k = 0; k < int(ticks.size()); ++k) EXPECT_EQ(ticks[k], MPARAM(k));
            WinDismissDlg(d, STILL_OPEN);
        };
        WinPostMsg(dialog, WM_STEP, MPVOID, MPVOID);
    };
    EXPECT_EQ(Run(), STILL_OPEN);
}

TEST_F(Dialog, TheToolkitGetsItsTurnWhenPostsNeverStop) {
    constexpr int LIMIT = 100000;  // a loop that starves the toolkit ends here, failing
    bool timer_fired = false;
    step = [&](HWND dialog) {
        reposts = LIMIT;
        WinPostMsg(client, WM_TICK, MPVOID, MPVOID);
        QTimer::singleShot(0, [&, dialog] {
            timer_fired = true;
            WinDismissDlg(dialog, STILL_OPEN);
        });
    };
    EXPECT_EQ(Run(), STILL_OPEN);
    EXPECT_TRUE(timer_fired);
    EXPECT_GT(reposts, 0) << "the toolkit waited for the queue to empty";
    reposts = 0;
}

TEST_F(Dialog, AQuitEndsItAndIsLeftForTheMainLoop) {
    step = [](HWND) { WinPostMsg(0, WM_QUIT, MPVOID, MPVOID); };
    EXPECT_EQ(Run(), DID_ERROR);
    QMSG q;
    ASSERT_TRUE(QueueTake(&q)) << "the main loop still sees WM_QUIT";
    EXPECT_EQ(q.msg, WM_QUIT);
}

TEST_F(Dialog, QueryWindowTextCopiesAtMostOneLessThanAsked) {
    struct Row {
        SHORT cch;
        const char* expected;
    };
    const Row rows[] = {{30, "abcdefghijklmnopqrstuvwxyz012"}, {5, "abcd"}, {1, ""}};
    step = [&](HWND dialog) {
        WinSetDlgItemText(dialog, IDE_INTERVAL, "abcdefghijklmnopqrstuvwxyz0123456789\xe9");
        for (const Row& row : rows) {
            char buffer[64];
            std::memset(buffer, 'X', sizeof buffer);
            SHORT n = WinQueryWindowText(WinWindowFromID(dialog, IDE_INTERVAL), row.cch, buffer);
            EXPECT_STREQ(buffer, row.expected);
            EXPECT_EQ(n, SHORT(std::strlen(row.expected)));
        }
        char buffer[64];
        EXPECT_EQ(WinQueryWindowText(WinWindowFromID(dialog, IDE_INTERVAL), 64, buffer), 37);
        EXPECT_EQ(buffer[36], '\xe9') << "one Latin-1 byte per character";
        EXPECT_EQ(WinQueryWindowTextLength(WinWindowFromID(dialog, IDE_INTERVAL)), 37) << "all of it";
        EXPECT_EQ(WinQueryWindowTextLength(0x7FFF0000), 0);
        WinDismissDlg(dialog, STILL_OPEN);
    };
    EXPECT_EQ(Run(), STILL_OPEN);
}

// The fit on its own, in top-down pixels inside a 200 x 100 dialog: a prompt at the
// top left, a field right of it, two buttons on one line below them.
TEST(DialogFit, GrowsToTheHintsAndPushesTheControlsRightAndBelow) {
    const QRect prompt(10, 10, 80, 20), field(100, 10, 60, 20), left(20, 60, 60, 20), right(110, 60, 60, 20);
    struct Row {
        const char* what;
        QSize hints[4];  // prompt, field, left button, right button; empty: fits already
        QRect fitted[4];
        QSize dialog;
    } rows[] = {
        {"everything fits: nothing moves", {}, {prompt, field, left, right}, {200, 100}},
        {"a wider prompt pushes the field, not the buttons",
         {{95, 20}, {}, {}, {}},
         {prompt.adjusted(0, 0, 15, 0), field.translated(15, 0), left, right}, {215, 100}},
        {"a taller field pushes the button below it, and the other stays on its line",
         {{}, {60, 50}, {}, {}},
         {prompt, field.adjusted(0, 0, 0, 30), left.translated(0, 30), right.translated(0, 30)}, {200, 130}},
        {"a wider field pushes nothing but widens the dialog",
         {{}, {90, 20}, {}, {}},
         {prompt, field.adjusted(0, 0, 30, 0), left, right}, {230, 100}},
        {"pushes add up along a row",
         {{95, 20}, {70, 20}, {}, {}},
         {prompt.adjusted(0, 0, 15, 0), QRect(115, 10, 70, 20), left, right}, {225, 100}},
        {"a prompt grown over the right button's columns pushes it down",
         {{120, 40}, {}, {}, {}},
         {QRect(10, 10, 120, 40), field.translated(40, 0), left.translated(0, 20), right.translated(0, 20)},
         {240, 120}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QRect rects[] = {prompt, field, left, right};
        EXPECT_EQ(DialogFit(rects, row.hints, 4, QSize(200, 100)), row.dialog);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(rects[k], row.fitted[k]) << k;
    }
}

// The number's inner parts, which the dialog's result alone does not show.
TEST(NumberRead, EndsWhereTheNumberEndsOrAtTheStartWithoutIt) {
    constexpr std::uint64_t PAST_32_BITS = 1ull << 32;  // stands for any whole beyond 2^32 - 1
    struct Row {
        const char* text;
        std::uint64_t whole;
        ULONG fraction;
        USHORT places;
        bool minus;
        int pztemp;  // offset into text
    };
    const Row rows[] = {
        {"42", 42, 0, 0, false, 2},
        {" \t\n\v\f\r9x", 9, 0, 0, false, 7},     // the whole white space set
        {"\xa0" "9", 0, 0, 0, false, 0},            // no-break space is not white space
        {"  + 5", 0, 0, 0, false, 0},               // the sign must touch the number
        {"  -", 0, 0, 0, false, 0},
        {"++5", 0, 0, 0, false, 0},
        {".", 0, 0, 0, false, 0},
        {"-7s", 7, 0, 0, true, 2},
        {"1.50s", 1, 5, 1, false, 4},               // trailing zeros of the fraction dropped
        {".25", 0, 25, 2, false, 3},
        {"5.", 5, 0, 0, false, 2},
        {"5.5.5", 5, 5, 1, false, 3},               // one point only
        {"0.00001", 0, 1, 5, false, 7},
        {"0.000001", 0, 0, FRACTION_PLACES + 1, false, 8},  // finer than any unit's millisecond
        {"0.0000010000000000000000", 0, 0, FRACTION_PLACES + 1, false, 24},
        {"184467440737095516160 min", PAST_32_BITS, 0, 0, false, 21},  // beyond 64 bits as well
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        DECIMAL number;
        const char* pztemp = NumberRead(row.text, &number);
        EXPECT_EQ(pztemp - row.text, row.pztemp);
        if (row.whole == PAST_32_BITS)
            EXPECT_GT(number.whole, 0xFFFFFFFFull);
        else
            EXPECT_EQ(number.whole, row.whole);
        EXPECT_EQ(number.fraction, row.fraction);
        EXPECT_EQ(number.places, row.places);
        EXPECT_EQ(number.minus, row.minus);
    }
}

}  // namespace
