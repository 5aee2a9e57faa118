/*
 * Shows the database tab: a placeholder with a Connect button while the state has no MySQL source,
 * and otherwise a live page with a source header and the schema's tables split into included and
 * not-included lists. A new source or schema rebuilds the whole page and re-points m_spinner,
 * m_refresh and m_result at the new widgets. updateBusy and updateResult then read the state
 * afresh and skip widgets the current page lacks. User actions go to DatabaseViewModel. The
 * connect sheet is shown by a SheetPresenter that follows m_isShowingConnectSheet, which only
 * setShowingConnectSheet and the sheet's reset change.
 */
#include "ui/tabs/DatabaseView.h"

#include "state/AppState.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/Divider.h"
#include "ui/common/OneLineLabel.h"
#include "ui/common/SheetPresenter.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/TabStyle.h"
#include "ui/tabs/ContextMenu.h"
#include "ui/tabs/MySQLConnectSheet.h"
#include "ui/tabs/RoundedPanel.h"
#include "ui/tabs/SmallSpinner.h"

#include <QCheckBox>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int headerSymbolSize = 20;

QLabel* makeText(const QString& text, const QString& name, TabStyle::Kind kind, bool secondary,
                 QFont::Weight weight = QFont::Normal)
{
    // Made without a parent; the layout it is added to takes ownership.
    auto* label = new QLabel(text);
    label->setObjectName(name);
    // Plain text, so table names and messages containing angle brackets are never read as markup.
    label->setTextFormat(Qt::PlainText);
    TabStyle::apply(label, kind, weight);
    if (secondary)
        TabStyle::makeSecondary(label);
    return label;
}

// A table name: monospaced at the callout size.
OneLineLabel* makeTableName(const QString& name, QFont::Weight weight)
{
    auto* label = new OneLineLabel(name);
    label->setObjectName(QStringLiteral("tableName"));
    // The system's fixed-pitch family, at the callout style's point size so it matches the text
    // around it.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(TabStyle::font(TabStyle::Kind::callout, label->font()).pointSizeF());
    mono.setWeight(weight);
    label->setFont(mono);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return label;
}

QToolButton* makeHeaderButton(const QString& name, const QString& symbol, const QString& tooltip)
{
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setIconSize(QSize(16, 16));
    SymbolIcon::apply(button, symbol);
    return button;
}

}  // namespace

DatabaseView::DatabaseView(AppState& state, const DatabaseSchema& schema,
                           std::function<void(const QString&, bool)> onGenerate, QWidget* parent)
    : QWidget(parent), m_state(state), m_schema(schema), m_onGenerate(std::move(onGenerate)), m_model(state)
{
    setObjectName(QStringLiteral("DatabaseView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("databaseScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(m_scroll);

    SheetPresenter::Presentation sheet;
    sheet.name = QStringLiteral("mysqlConnectDialog");
    // The presenter reads this flag to decide whether the sheet should be shown, so the flag is
    // the single record of that.
    sheet.isPresented = [this] { return m_isShowingConnectSheet; };
    sheet.makeDialog = [this](QWidget* parent) {
        // The form's fields are bound to m_fields, which belongs to the view rather than the
        // sheet.
        Binding<DatabaseViewModel::ConnectFields> fields = Binding<DatabaseViewModel::ConnectFields>::over(m_fields);
        // Writes go through setShowingConnectSheet, so the sheet closing itself also updates the
        // presenter and the result line.
        Binding<bool> showing{[this] { return m_isShowingConnectSheet; },
                              [this](const bool& value) { setShowingConnectSheet(value); }};
        auto* content = new MySQLConnectSheet(m_state, m_model, fields, showing);
        QDialog* dialog = SheetPresenter::framedSheet(
            parent, {MySQLConnectSheet::spacing, MySQLConnectSheet::inset, MySQLConnectSheet::width}, content);
        dialog->setWindowTitle(QStringLiteral("Connect your data"));
        return dialog;
    };
    // Escape and the window's close button count as "Cancel".
    sheet.reset = [this] {
        m_isShowingConnectSheet = false;
        updateResult();
    };
    // Parented to the view, and also deleted explicitly in the destructor so it goes before the
    // model and the fields.
    m_sheet = new SheetPresenter(this, std::move(sheet), this);

    connect(&m_state, &AppState::mysqlSourceChanged, this, [this] {
        // A source arriving (never its value when the tab was built, nor its
        // removal) closes the sheet: the connect it started succeeded.
        if (m_state.mysqlSource())
            setShowingConnectSheet(false);
        rebuild();
    });
    // Only the spinner and the refresh button depend on the connecting state, so no rebuild is
    // needed.
    connect(&m_state, &AppState::isConnectingMySQLChanged, this, &DatabaseView::updateBusy);
    connect(&m_state, &AppState::mysqlTestResultChanged, this, &DatabaseView::updateResult);
    rebuild();
}

DatabaseView::~DatabaseView()
{
    // The sheet's widgets call into the model and the form: they go first.
    delete m_sheet;
}

void DatabaseView::setSchema(const DatabaseSchema& schema)
{
    // An equal schema changes nothing. Skipping it keeps the page, and so its scroll position,
    // from being rebuilt needlessly.
    if (schema == m_schema)
        return;
    m_schema = schema;
    rebuild();
}

QDialog* DatabaseView::connectDialog() const { return m_sheet->dialog(); }

MySQLConnectSheet* DatabaseView::connectSheet() const
{
    // The sheet exists only while its dialog does, so this is null whenever the sheet is closed.
    return connectDialog() ? connectDialog()->findChild<MySQLConnectSheet*>() : nullptr;
}

void DatabaseView::setShowingConnectSheet(bool showing)
{
    // The flag is set first so that the presenter's update and updateResult both see the new
    // value.
    m_isShowingConnectSheet = showing;
    m_sheet->update();
    updateResult();
}

void DatabaseView::rebuild()
{
    // The old page goes later: one of its boxes may be running the handler
    // that changed the schema.
    if (QWidget* old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // These point into the old page. Clearing them keeps updateBusy and updateResult off widgets
    // the new page may not have: the no-source page sets only m_result.
    m_spinner = nullptr;
    m_refresh = nullptr;
    m_result = nullptr;
    const std::optional<MySQLConnectionConfig>& source = m_state.mysqlSource();
    m_scroll->setWidget(source ? makeLivePage(*source) : makeNoSource());
    // A scroll area already on screen does not show a widget handed to it.
    m_scroll->widget()->show();
    updateBusy();
    updateResult();
}

void DatabaseView::updateBusy()
{
    const bool connecting = m_state.isConnectingMySQL();
    if (m_spinner)
        m_spinner->setVisible(connecting);
    if (m_refresh)
        m_refresh->setEnabled(m_model.canRefresh());
}

void DatabaseView::updateResult()
{
    if (!m_result)
        return;
    const std::optional<QString>& result = m_state.mysqlTestResult();
    // The sentence and its optional detail share the label, with the detail on a second line.
    const DatabaseViewModel::ResultText shown = DatabaseViewModel::resultText(result.value_or(QString()));
    m_result->setText(shown.detail.isEmpty() ? shown.sentence : shown.sentence + QLatin1Char('\n') + shown.detail);
    // The open sheet says it already; the page behind it would say it twice.
    m_result->setVisible(result.has_value() && !m_isShowingConnectSheet);
}

QWidget* DatabaseView::makeNoSource()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("noSource"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch(1);

    auto* placeholder = new ContentUnavailableWidget(
        QStringLiteral("No database connected"), QStringLiteral("cylinder"),
        QStringLiteral("Connect any MySQL database, local or remote, dashboards are generated from it and read it "
                       "live."));
    // Maximum height keeps the placeholder at its hint, so the stretches above and below centre
    // the whole group.
    placeholder->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    placeholder->layout()->setContentsMargins(24, 24, 24, 0);
    layout->addWidget(placeholder);
    // The placeholder's own gap before its actions, then 4 more above the button.
    layout->addSpacing(10 + 4);

    auto* connectButton = new QPushButton(QStringLiteral("Connect MySQL…"));
    connectButton->setObjectName(QStringLiteral("connectMySQLButton"));
    TabStyle::makeProminent(connectButton);
    SymbolIcon::apply(connectButton, QStringLiteral("cylinder.fill"),
                      connectButton->palette().color(QPalette::Active, QPalette::ButtonText));
    connect(connectButton, &QPushButton::clicked, this, [this] {
        // The model gets a binding whose writes go through setShowingConnectSheet, the same path
        // the sheet uses.
        m_model.openConnectSheet({[this] { return m_isShowingConnectSheet; },
                                  [this](const bool& value) { setShowingConnectSheet(value); }});
    });
    layout->addWidget(connectButton, 0, Qt::AlignHCenter);

    // What the last disconnect or failed connect said, until the sheet opens again.
    m_result = makeText({}, QStringLiteral("resultText"), TabStyle::Kind::caption, true);
    m_result->setAlignment(Qt::AlignHCenter);
    m_result->setWordWrap(true);
    layout->addSpacing(10);
    layout->addWidget(m_result);
    layout->addStretch(1);
    return page;
}

QWidget* DatabaseView::makeLivePage(const MySQLConnectionConfig& source)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("liveSource"));
    auto* centring = new QHBoxLayout(page);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->setSpacing(0);
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("liveColumn"));
    column->setMaximumWidth(pageMaxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The column takes the width up to its maximum; the stretches share the rest.
    centring->addStretch(1);
    // Stretch 1000 against 1 and 1 gives the column nearly all the width up to its maximum. Beyond
    // that, the two side stretches share the rest equally, which centres the column.
    centring->addWidget(column, 1000);
    centring->addStretch(1);

    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(pageInset, pageInset, pageInset, pageInset);
    layout->setSpacing(pageSpacing);
    layout->addWidget(makeHeader(source));

    // The note is shown in addition to whatever lists tableLists returns for the schema.
    if (m_schema.tables.isEmpty())
        layout->addWidget(makeText(QStringLiteral("No tables in this source."), QStringLiteral("noTables"),
                                   TabStyle::Kind::callout, true));
    const DatabaseViewModel::TableLists lists = DatabaseViewModel::tableLists(m_schema);
    if (!lists.included.isEmpty())
        layout->addWidget(makeIncludedList(lists.included));
    if (!lists.notIncluded.isEmpty()) {
        layout->addWidget(makeText(QStringLiteral("Not included"), QStringLiteral("notIncludedHeading"),
                                   TabStyle::Kind::caption, true, QFont::DemiBold));
        // Not-included rows sit directly in the column, with no panel and no dividers.
        for (const DatabaseSchema::Table& table : lists.notIncluded)
            layout->addWidget(makeTableRow(table, false));
    }
    m_result = makeText({}, QStringLiteral("resultText"), TabStyle::Kind::caption, true);
    m_result->setWordWrap(true);
    layout->addWidget(m_result);
    layout->addStretch(1);
    return page;
}

QWidget* DatabaseView::makeHeader(const MySQLConnectionConfig& source)
{
    auto* header = new RoundedPanel(true);
    header->setObjectName(QStringLiteral("sourceHeader"));
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);

    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("sourceSymbol"));
    SymbolIcon::apply(symbol, QStringLiteral("cylinder"), headerSymbolSize, palette().color(QPalette::Highlight));
    layout->addWidget(symbol, 0, Qt::AlignVCenter);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(1);
    lines->addWidget(makeText(QStringLiteral("MySQL — live"), QStringLiteral("sourceTitle"), TabStyle::Kind::callout,
                              false, QFont::DemiBold));
    auto* connection = new OneLineLabel(DatabaseViewModel::connectionLine(source));
    connection->setObjectName(QStringLiteral("connectionLine"));
    TabStyle::apply(connection, TabStyle::Kind::caption);
    TabStyle::makeSecondary(connection);
    lines->addWidget(connection);
    layout->addLayout(lines, 1);

    // updateBusy, run after every rebuild, sets the spinner's visibility.
    m_spinner = new SmallSpinner;
    layout->addWidget(m_spinner, 0, Qt::AlignVCenter);
    auto* refresh = makeHeaderButton(QStringLiteral("refreshButton"), QStringLiteral("arrow.triangle.2.circlepath"),
                                     QStringLiteral("Refresh the source's tables and dashboards"));
    connect(refresh, &QToolButton::clicked, this, [this] { m_model.refresh(); });
    // Kept so updateBusy can enable the button according to the model's canRefresh.
    m_refresh = refresh;
    layout->addWidget(refresh, 0, Qt::AlignVCenter);
    auto* disconnect = makeHeaderButton(QStringLiteral("disconnectButton"), QStringLiteral("bolt.slash"),
                                        QStringLiteral("Disconnect this database"));
    connect(disconnect, &QToolButton::clicked, this, [this] { m_model.disconnect(); });
    layout->addWidget(disconnect, 0, Qt::AlignVCenter);
    return header;
}

QWidget* DatabaseView::makeIncludedList(const QList<DatabaseSchema::Table>& tables)
{
    auto* list = new RoundedPanel(false);
    list->setObjectName(QStringLiteral("includedList"));
    auto* layout = new QVBoxLayout(list);
    // Margins equal to the panel's border keep the rows from painting over it.
    const int border = RoundedPanel::borderWidth;
    layout->setContentsMargins(border, border, border, border);
    layout->setSpacing(0);
    for (const DatabaseSchema::Table& table : tables) {
        layout->addWidget(makeTableRow(table, true));
        // A divider indented 12 px follows every row, including the last one.
        auto* inset = new QWidget;
        inset->setObjectName(QStringLiteral("rowDivider"));
        auto* insetLayout = new QHBoxLayout(inset);
        insetLayout->setContentsMargins(12, 0, 0, 0);
        insetLayout->addWidget(makeDivider());
        layout->addWidget(inset);
    }
    return list;
}

QWidget* DatabaseView::makeTableRow(const DatabaseSchema::Table& table, bool included)
{
    auto* row = new QWidget;
    // The prefix tells the two lists apart; the property carries the bare table name.
    row->setObjectName((included ? QStringLiteral("table:") : QStringLiteral("excluded:")) + table.name);
    row->setProperty("tableName", table.name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, included ? 8 : 6, 12, included ? 8 : 6);
    layout->setSpacing(10);

    auto* box = new QCheckBox;
    box->setObjectName(QStringLiteral("includeBox"));
    if (included)
        box->setToolTip(QStringLiteral("Include this table in the dashboard"));
    box->setChecked(included);
    const QString name = table.name;
    connect(box, &QCheckBox::clicked, this, [this, box, name, included](bool checked) {
        // Which model call runs depends on the list the box sits in, not on the new check state
        // alone.
        if (included)
            m_model.setIncludedFromList(name, checked);
        else
            m_model.includeFromNotIncluded(name, checked);
        // The list says where a table is, and its box shows that list's
        // state: when the table stays (no project, or no fields), so does
        // the box.
        const QSignalBlocker blocker(box);
        box->setChecked(included);
    });
    layout->addWidget(box, 0, Qt::AlignVCenter);
    layout->addWidget(makeTableName(table.name, included ? QFont::Medium : QFont::Normal), 0, Qt::AlignVCenter);
    // Not-included rows end here, with no field count and no context menu.
    if (!included) {
        layout->addStretch(1);
        return row;
    }
    auto* count = makeText(DatabaseViewModel::fieldCountText(table), QStringLiteral("fieldCount"),
                           TabStyle::Kind::caption2, true);
    layout->addWidget(count, 0, Qt::AlignVCenter);
    layout->addStretch(1);

    row->setContextMenuPolicy(Qt::CustomContextMenu);
    // The table is copied into the handler, and a fresh menu is built on each request.
    connect(row, &QWidget::customContextMenuRequested, this, [this, row, table](const QPoint& at) {
        QMenu* menu = makeRowMenu(table, row);
        // The menu deletes itself on close, so repeated right-clicks do not pile menus up under
        // the row.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(row->mapToGlobal(at));
    });
    return row;
}

QMenu* DatabaseView::makeRowMenu(const DatabaseSchema::Table& table, QWidget* parent)
{
    // Parented to the row, so a rebuild that deletes the row takes the menu with it.
    auto* menu = new ContextMenu(parent);
    menu->setObjectName(QStringLiteral("tableMenu"));
    const QString name = table.name;
    connect(menu->addAction(QStringLiteral("Open in Preview tab")), &QAction::triggered, this,
            [this, name] { m_model.openInPreview(name); });
    // Regenerate is handed the whole table; the other actions need only its name.
    connect(menu->addAction(QStringLiteral("Regenerate")), &QAction::triggered, this,
            [this, table] { m_model.regenerate(table); });
    menu->addSeparator();
    QAction* exclude = menu->addAction(QStringLiteral("Exclude from dashboard"));
    // Marked so ContextMenu paints it red while it is enabled.
    ContextMenu::markDestructive(exclude);
    connect(exclude, &QAction::triggered, this, [this, name] { m_model.exclude(name); });
    return menu;
}
