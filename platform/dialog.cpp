// Dialogs from templates over Qt Widgets: WinDlgBox builds a modal QDialog from its
// template in dialog units and runs its own loop over the platform's queue.
// Not honoured: WinDlgBox's parent and module, styles beyond WS_VISIBLE, WS_TABSTOP,
// ES_MARGIN and BS_DEFAULT (Qt's controls align and scroll so anyway), text limits.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>

#include <algorithm>
#include <cstring>

#include "handles.h"
#include "layout.h"
#include "placement.h"
#include "queue.h"
#include "resources.h"

namespace {

constexpr USHORT CMDSRC_PUSHBUTTON = 1;
// On a static text right after an entry field: that field, whose accessible
// description the text is (a reason under the field, say why it was refused).
constexpr char DESCRIBES[] = "vantro_describes";

// That static text for assistive tools: an alert, told as it appears.
class AlertAccessible : public QAccessibleWidget {
public:
    explicit AlertAccessible(QWidget* label) : QAccessibleWidget(label, QAccessible::AlertMessage) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return static_cast<QLabel*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* alert_accessible(const QString&, QObject* object) {
    auto* label = qobject_cast<QLabel*>(object);
    return label && label->property(DESCRIBES).isValid() ? new AlertAccessible(label) : nullptr;
}

// A describing text's new words: the field's description, and, when there are any, an
// alert, which assistive tools hear as the alert appearing (named first, so that a
// reader's cached name is the new one). Without words it is hidden: an empty alert
// showing with the dialog would be heard as one.
void describe_field(QLabel* label, const QString& text) {
    auto* field = qobject_cast<QWidget*>(label->property(DESCRIBES).value<QObject*>());
    if (field) field->setAccessibleDescription(text);
    if (text.isEmpty()) {
        label->hide();
        return;
    }
    if (QAccessible::isActive()) {
        QAccessibleEvent named(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&named);
    }
    if (!label->isVisible()) {
        label->show();  // the toolkit tells it as shown
    } else if (QAccessible::isActive()) {
        QAccessibleEvent shown(label, QAccessible::ObjectShow);  // a new refusal, heard again
        QAccessible::updateAccessibility(&shown);
    }
}
constexpr USHORT CMDSRC_OTHER = 0;

class DialogWidget : public QDialog {
public:
    using QDialog::QDialog;
    HWND hwnd = 0;
    bool dismissed = false;
    USHORT result = DID_ERROR;

    void reject() override {  // Esc
        WindowSend(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    }

protected:
    // The window manager's close goes to the procedure, whose default is Cancel.
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        WindowSend(hwnd, WM_CLOSE, MPVOID, MPVOID);
    }
};

DialogWidget* dialog_from_handle(HWND hwnd) { return dynamic_cast<DialogWidget*>(WidgetFromHandle(hwnd)); }

// Dialog units: an x unit is a quarter of the font's average character width, a y
// unit an eighth of its height. Edges are mapped, not sizes, so items that abut in
// units abut in pixels.
struct UNITS {
    // The average is taken over the 52 Latin letters and rounded up, as dialog base
    // units usually are: the font's own figure leaves out the wide capitals and is
    // too narrow for the templates' texts (the interval prompt would be cut off).
    static UNITS of(const QFontMetrics& metrics) {
        const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        int width = (metrics.horizontalAdvance(letters) + 51) / 52;
        return UNITS{std::max(width, 1), std::max(metrics.height(), 1)};
    }
    int char_width;   // pixels
    int char_height;  // pixels
    int x(int units) const { return (units * char_width + 2) / 4; }
    int y(int units) const { return (units * char_height + 4) / 8; }
};

// An item's rectangle inside a parent `height` pixels high, in Qt's top-down pixels.
QRect item_rect(const UNITS& u, const DLGITEM& item, int height) {
    int left = u.x(item.x), right = u.x(item.x + item.cx);
    int bottom = u.y(item.y), top = u.y(item.y + item.cy);
    return QRect(left, height - top, right - left, top - bottom);
}

QWidget* make_control(const DLGITEM& item, DialogWidget* dialog) {
    switch (item.wclass) {
    case WC_STATIC: {
        auto* label = new QLabel(MnemonicText(item.text), dialog);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setTextFormat(Qt::PlainText);
        return label;
    }
    case WC_ENTRYFIELD: {
        auto* edit = new QLineEdit(QString::fromLatin1(item.text ? item.text : ""), dialog);
        edit->setAlignment(Qt::AlignLeft);  // the text limit stays the toolkit's default
        return edit;
    }
    case WC_BUTTON: {
        auto* button = new QPushButton(MnemonicText(item.text), dialog);
        button->setAutoDefault(false);  // Enter always means the template's default button
        button->setDefault((item.style & BS_DEFAULT) != 0);
        USHORT id = USHORT(item.id);
        QObject::connect(button, &QPushButton::clicked, dialog, [dialog, id] {
            WindowSend(dialog->hwnd, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        });
        return button;
    }
    default:
        return new QWidget(dialog);
    }
}

// The frame item's x, y are its offset from the owner's bottom-left, bottom-up;
// `size` is the template's, grown where the controls needed more.
void place_dialog(DialogWidget* dialog, const UNITS& u, const DLGITEM& frame, QSize size, QWidget* owner) {
    const QRect base = owner ? owner->geometry() : PrimaryScreen();
    int left = base.left() + u.x(frame.x);
    int bottom = base.bottom() - u.y(frame.y);
    dialog->setGeometry(QRect(QPoint(left, bottom - size.height() + 1), size));
    dialog->setFixedSize(size);  // a dialog border does not size
}

// Builds the items, handing each a window handle, and fits them to the font; false
// when the table is full. `size` in: the template's dialog size, out: the fitted one.
bool build_items(DialogWidget* dialog, const DLGTEMPLATE* tmpl, const UNITS& u, HWND* handles, int* count,
                 QSize* size) {
    const int height = size->height();
    QWidget* controls[MAX_DIALOG_ITEMS];
    QRect rects[MAX_DIALOG_ITEMS];
    QWidget* previous_stop = nullptr;
    QLabel* prompt = nullptr;  // a static text names the entry field right after it
    QWidget* field = nullptr;  // and one right after an entry field describes it
    *count = 0;
    for (USHORT k = 1; k < tmpl->count && *count < MAX_DIALOG_ITEMS; ++k) {
        const DLGITEM& item = tmpl->items[k];
        QWidget* control = make_control(item, dialog);
        if (prompt && item.wclass == WC_ENTRYFIELD) prompt->setBuddy(control);
        if (field && item.wclass == WC_STATIC) control->setProperty(DESCRIBES, QVariant::fromValue<QObject*>(field));
        prompt = item.wclass == WC_STATIC ? static_cast<QLabel*>(control) : nullptr;
        field = item.wclass == WC_ENTRYFIELD ? control : nullptr;
        QRect rect = item_rect(u, item, height);
        if (item.wclass == WC_ENTRYFIELD && (item.style & ES_MARGIN)) {
            int margin = control->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 1;  // pixels
            rect.adjust(-margin, -margin, margin, margin);  // the border lies around the text
        }
        controls[*count] = control;
        rects[*count] = rect;
        const bool describing = control->property(DESCRIBES).isValid() && !(item.text && *item.text);
        control->setVisible((item.style & WS_VISIBLE) != 0 && !describing);  // shown once it has words
        bool stop = (item.style & WS_TABSTOP) != 0;
        control->setFocusPolicy(item.wclass == WC_STATIC ? Qt::NoFocus : stop ? Qt::StrongFocus : Qt::ClickFocus);
        if (stop) {
            if (previous_stop)
                QWidget::setTabOrder(previous_stop, control);
            else
                control->setFocus();  // the first tab stop has the first focus
            previous_stop = control;
        }
        HWND hwnd = WindowAdd(control, nullptr, dialog->hwnd, USHORT(item.id));
        if (!hwnd) return false;
        handles[(*count)++] = hwnd;
    }
    QSize hints[MAX_DIALOG_ITEMS];
    for (int k = 0; k < *count; ++k) hints[k] = controls[k]->sizeHint();  // at the font in use
    *size = DialogFit(rects, hints, *count, *size);
    for (int k = 0; k < *count; ++k) controls[k]->setGeometry(rects[k]);
    return true;
}

// Until dismissed: posted messages go to their windows, the toolkit's events are
// handled in between. A WM_QUIT ends the dialog and stays for the main loop.
void run_dialog(QPointer<DialogWidget>& dialog) {
    while (dialog && !dialog->dismissed) {
        QMSG qmsg;
        if (!QueueStep(&qmsg)) continue;
        if (qmsg.msg == WM_QUIT) {
            QueuePutBack(&qmsg);
            return;
        }
        WinDispatchMsg(0, &qmsg);
    }
}

QString window_text(QWidget* widget) {
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    return widget->windowTitle();
}

}  // namespace

USHORT WinDlgBox(HWND, HWND owner, PFNWP proc, HMODULE, USHORT id, void* create_params) {
    const auto* tmpl = static_cast<const DLGTEMPLATE*>(ResourceFind(RT_DIALOG, id));
    if (!tmpl || !tmpl->count || !proc || !qApp) return DID_ERROR;
    const DLGITEM& frame = tmpl->items[0];
    QWidget* owner_widget = WidgetFromHandle(owner);

    QAccessible::installFactory(alert_accessible);  // once: a second install is ignored
    QPointer<DialogWidget> dialog = new DialogWidget(owner_widget, FrameFlags(frame.frame_flags, Qt::Dialog));
    dialog->setWindowTitle(QString::fromLatin1(frame.text ? frame.text : ""));
    dialog->setWindowModality(owner_widget ? Qt::WindowModal : Qt::ApplicationModal);
    const UNITS units = UNITS::of(dialog->fontMetrics());

    HWND items[MAX_DIALOG_ITEMS];
    int count = 0;
    const HWND hwnd = WindowAdd(dialog, proc, owner, id);
    dialog->hwnd = hwnd;
    QSize size(units.x(frame.cx), units.y(frame.cy));
    bool built = hwnd && build_items(dialog, tmpl, units, items, &count, &size);
    place_dialog(dialog, units, frame, size, owner_widget);
    USHORT result = DID_ERROR;
    if (built) {
        WindowSend(hwnd, WM_INITDLG, MPARAM(count ? items[0] : 0), MPARAM(create_params));
        if (dialog && !dialog->dismissed && (frame.style & WS_VISIBLE)) {
            dialog->show();
            dialog->raise();
            dialog->activateWindow();
        }
        run_dialog(dialog);
        if (dialog) result = dialog->result;
    }

    for (int k = 0; k < count; ++k) WindowRemove(items[k]);
    WindowRemove(hwnd);  // also when the owner took the dialog with it
    delete dialog.data();
    if (owner_widget) owner_widget->activateWindow();
    return result;
}

BOOL WinDismissDlg(HWND hwnd, USHORT result) {
    DialogWidget* dialog = dialog_from_handle(hwnd);
    if (!dialog) return FALSE;
    dialog->dismissed = true;
    dialog->result = result;
    dialog->hide();
    return TRUE;
}

MRESULT WinDefDlgProc(HWND dialog, USHORT msg, MPARAM mp1, MPARAM) {
    switch (msg) {
    case WM_CLOSE:
        return WindowSend(dialog, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    case WM_COMMAND:  // a command the procedure left alone ends the dialog with its id
        WinDismissDlg(dialog, SHORT1FROMMP(mp1));
        return 0;
    default:
        return 0;
    }
}

HWND WinWindowFromID(HWND parent, USHORT id) {
    QWidget* widget = WidgetFromHandle(parent);
    if (!widget) return 0;
    for (QObject* child : widget->children()) {
        auto* control = qobject_cast<QWidget*>(child);
        WINDOW* w = control ? WindowFromHandle(WindowFromWidget(control)) : nullptr;
        if (w && w->parent == parent && w->id == id) return w->hwnd;
    }
    return 0;
}

// One byte per character (Latin-1); at most cch - 1 of them and the terminator.
SHORT WinQueryWindowText(HWND hwnd, SHORT cch, char* buffer) {
    if (cch <= 0 || !buffer) return 0;
    buffer[0] = '\0';
    QWidget* widget = WidgetFromHandle(hwnd);
    if (!widget) return 0;
    QByteArray bytes = window_text(widget).toLatin1();
    int n = std::min<int>(int(bytes.size()), cch - 1);
    std::memcpy(buffer, bytes.constData(), std::size_t(n));
    buffer[n] = '\0';
    return SHORT(n);
}

LONG WinQueryWindowTextLength(HWND hwnd) {
    QWidget* widget = WidgetFromHandle(hwnd);
    return widget ? LONG(window_text(widget).size()) : 0;
}

BOOL WinSetDlgItemText(HWND dialog, USHORT id, const char* text) {
    QWidget* widget = WidgetFromHandle(WinWindowFromID(dialog, id));
    if (!widget) return FALSE;
    QString s = QString::fromLatin1(text ? text : "");
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(s);
    else if (auto* label = qobject_cast<QLabel*>(widget)) {
        label->setText(s);
        if (label->property(DESCRIBES).isValid()) describe_field(label, s);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(s);
    else
        widget->setWindowTitle(s);
    return TRUE;
}
