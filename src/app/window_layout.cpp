// The window's widgets, top to bottom: title, source panel, target panel,
// status row with the log link, on-screen log, start and close buttons.
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "app/fonts.h"
#include "app/press_label.h"
#include "app/run_messages.h"
#include "app/velmora_app.h"
#include "runlog/log_opener.h"

namespace velmora::app {

namespace {

// Empty space in pixels on each side of a padded widget, in the order QLayout::setContentsMargins
// takes it.
struct Padding {
    int left;
    int top;
    int right;
    int bottom;
};

// Puts `widget` into `column` with empty space around it.
void add_padded(QBoxLayout* column, QWidget* widget, Padding pad, Qt::Alignment alignment = {}) {
    // Each widget gets its own one-item column so its margins stay its own; `column` takes
    // ownership of the cell, and a non-empty alignment keeps the widget at its hinted width
    // instead of stretching it across the cell.
    auto* cell = new QVBoxLayout;
    cell->setContentsMargins(pad.left, pad.top, pad.right, pad.bottom);
    cell->setSpacing(0);
    cell->addWidget(widget, 0, alignment);
    column->addLayout(cell);
}

// A panel-less widget whose children sit side by side.
QHBoxLayout* make_row(QWidget*& row) {
    // The row widget comes back through `row`; the layout, made with `row` as its parent, is
    // installed on it, with no margins or spacing, so callers add their own gaps.
    row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

struct PathPanel {
    QFrame* panel;
    QLineEdit* entry;
    QPushButton* browse;
};

// A caption above a path field with its browse button.
PathPanel make_path_panel(const QString& caption, const QString& path) {
    // The caption and the field row each go through add_padded, so both sit 10 px in from the
    // panel's sides.
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("panel"));
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* label = new QLabel(caption);
    label->setFont(ui_font(13, true));
    add_padded(column, label, {10, 5, 10, 2}, Qt::AlignLeft);

    QWidget* row = nullptr;
    QHBoxLayout* row_layout = make_row(row);
    auto* entry = new QLineEdit(path);
    entry->setFont(mono_font(13));
    entry->setFixedHeight(32);
    // Stretch 1 gives the field all the width that the fixed 90 px button and the 10 px spacing
    // leave.
    row_layout->addWidget(entry, 1);
    row_layout->addSpacing(10);
    auto* browse = new QPushButton(QStringLiteral("参照..."));
    browse->setObjectName(QStringLiteral("browse"));
    browse->setFont(ui_font(13, true));
    browse->setFixedSize(90, 32);
    row_layout->addWidget(browse);
    add_padded(column, row, {10, 0, 10, 5});

    return {panel, entry, browse};
}

// A button with its own fill and hover colours.
QPushButton* make_action_button(const QString& text, const QString& fill, const QString& hover) {
    auto* button = new QPushButton(text);
    button->setFont(ui_font(15, true));
    button->setFixedHeight(44);
    // %1 fills the button and %2 fills it under the pointer; a disabled button keeps its fill but
    // draws its text at about half opacity.
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                         " border-radius: 6px; padding: 0px 12px; }"
                                         "QPushButton:hover { background-color: %2; }"
                                         "QPushButton:disabled { color: rgba(255, 255, 255, 130); }")
                              .arg(fill, hover));
    return button;
}

// Widens the two buttons of a row `row_width` wide, with `gap` between them,
// each by an equal share of the width they leave over (an odd pixel goes to
// the first). The window's size is fixed, so once is enough.
void share_spare_width(QPushButton* first, QPushButton* second, int row_width, int gap) {
    // Example: row 580, gap 10, hints 200 and 149: spare 221, the first gets 200 + 221 - 110 =
    // 311, the second 149 + 110 = 259, and 311 + 10 + 259 = 580.
    const int spare = row_width - gap - first->sizeHint().width() - second->sizeHint().width();
    first->setFixedWidth(first->sizeHint().width() + spare - spare / 2);
    second->setFixedWidth(second->sizeHint().width() + spare / 2);
}

// Labels draw their text in the WindowText role, so changing that role in the widget's own palette
// recolours only this widget.
void set_text_colour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

}  // namespace

// Needs initial_paths_ and window_width set first, as the constructor does, and stores the
// entries, labels, log and buttons in the public members that the actions use afterwards.
void VelmoraApp::setup_ui() {
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* title = new QLabel(with_pictograph(QStringLiteral("\U0001F680"), QStringLiteral("Velmora")));
    title->setFont(ui_font(20, true));
    add_padded(column, title, {0, 15, 0, 5}, Qt::AlignHCenter);

    // The entry starts with the source path read at start-up, and its browse button is wired to
    // browse_source.
    const PathPanel source = make_path_panel(QStringLiteral("\u2460 コピー元（バックアップ元）:"), initial_paths_.source);
    src_entry = source.entry;
    connect(source.browse, &QPushButton::clicked, this, &VelmoraApp::browse_source);
    add_padded(column, source.panel, {20, 5, 20, 5});

    const PathPanel target =
        make_path_panel(QStringLiteral("\u2461 コピー先（元にないファイルは自動削除）:"), initial_paths_.target);
    tgt_entry = target.entry;
    connect(target.browse, &QPushButton::clicked, this, &VelmoraApp::browse_target);
    add_padded(column, target.panel, {20, 5, 20, 5});

    QWidget* header = nullptr;
    QHBoxLayout* header_layout = make_row(header);
    // status_label must exist before set_status, which writes its text and colour through it.
    status_label = new QLabel;
    status_label->setFont(ui_font(13, true));
    set_status(status_idle());
    header_layout->addWidget(status_label);
    header_layout->addStretch(1);
    auto* link =
        new PressLabel(with_pictograph(QStringLiteral("\U0001F4CB"), QStringLiteral("ログを開く (kiroku.txt)")));
    QFont link_font = ui_font(12);
    link_font.setUnderline(true);
    link->setFont(link_font);
    set_text_colour(link, QColor(0x2b, 0x6c, 0xb0));
    link->setCursor(Qt::PointingHandCursor);
    connect(link, &PressLabel::pressed, this, [this] { runlog::open_log_file(this); });
    log_link = link;
    header_layout->addWidget(log_link);
    add_padded(column, header, {20, 10, 20, 0});

    log_textbox = new QPlainTextEdit;
    log_textbox->setFont(mono_font(13));
    // 580 is the window's 620 px width less the 20 px padding on each side.
    log_textbox->setFixedSize(580, 130);
    add_padded(column, log_textbox, {20, 5, 20, 10}, Qt::AlignHCenter);
    // Written only after log_textbox exists, since log_message appends to its document.
    log_message(QStringLiteral("Velmora が起動しました。\u300CF9\u300Dキーで実行できます。"));

    QWidget* buttons = nullptr;
    QHBoxLayout* buttons_layout = make_row(buttons);
    // This spacing is also the gap that share_spare_width accounts for below.
    buttons_layout->setSpacing(10);
    btn_start = make_action_button(with_pictograph(QStringLiteral("\U0001F4C1"), QStringLiteral("バックアップ開始 (F9)")),
                                   QStringLiteral("#2b6cb0"), QStringLiteral("#2c5282"));
    connect(btn_start, &QPushButton::clicked, this, &VelmoraApp::start_backup_thread);
    buttons_layout->addWidget(btn_start);
    btn_close = make_action_button(with_pictograph(QStringLiteral("\u274C"), QStringLiteral("閉じる (Ctrl+Q)")),
                                   QStringLiteral("#718096"), QStringLiteral("#4a5568"));
    connect(btn_close, &QPushButton::clicked, this, [this] { exit_app(); });
    buttons_layout->addWidget(btn_close);
    // Called after both buttons have their text and font, on which their size hints depend; the
    // row is window_width less the 20 px padding on each side.
    share_spare_width(btn_start, btn_close, window_width - 2 * 20, buttons_layout->spacing());
    add_padded(column, buttons, {20, 5, 20, 15});
}

void VelmoraApp::set_status(const StatusState& state) {
    status_label->setText(state.text);
    set_text_colour(status_label, state.colour);
}

}  // namespace velmora::app
