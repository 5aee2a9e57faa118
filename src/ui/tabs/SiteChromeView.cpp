/*
 * Lays out the site chrome editor as a stack of two pages: a placeholder while no project is open,
 * otherwise a splitter with a scrollable form on the left and a live preview column on the right.
 * The form is built again from the model's settings after every load. Each control writes through
 * edit or through the model's link methods, so the model delays and merges the saves. A load
 * starts when the splitter is shown, or when the active project's name changes while it is
 * showing. The preview web view exists only while the server runs, and its address follows the
 * model's reload id.
 */
#include "ui/tabs/SiteChromeView.h"

#include "state/AppState.h"
#include "state/ServerFlow.h"
#include "ui/common/ContentUnavailableWidget.h"
#include "ui/common/Divider.h"
#include "ui/common/TextStyle.h"
#include "ui/common/SymbolIcon.h"
#include "ui/common/WheelGuard.h"
#include "ui/preview/PreviewWebView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Each pane keeps at least this width; the form pane and its column are capped at
// formMaximumWidth, and a text field at fieldMaximumWidth unless the caller passes another limit.
constexpr int paneMinimumWidth = 380;
constexpr int formMaximumWidth = 560;
constexpr int fieldMaximumWidth = 280;

// Example: factor 0.85 on a 13 pt font gives 11.05 pt. When bold is set it wins over weight, and
// weight is applied only when it differs from Normal.
QFont scaled(QFont font, double factor, bool bold = false, QFont::Weight weight = QFont::Normal)
{
    font.setPointSizeF(font.pointSizeF() * factor);
    if (bold)
        font.setBold(true);
    else if (weight != QFont::Normal)
        font.setWeight(weight);
    return font;
}

QLabel* headline(const QString& text)
{
    auto* label = new QLabel(text);
    label->setFont(scaled(label->font(), 1.15, true));
    return label;
}

QLineEdit* textField(const QString& placeholder, const QString& text, int maximumWidth = fieldMaximumWidth)
{
    auto* field = new QLineEdit(text);
    field->setPlaceholderText(placeholder);
    field->setMaximumWidth(maximumWidth);
    return field;
}

// Example: 48 gives "48 px".
QString logoSizeText(qint64 size) { return QStringLiteral("%1 px").arg(size); }

}  // namespace

SiteChromeView::SiteChromeView(AppState& state, const QString& which, QWidget* parent)
    : QWidget(parent), m_state(state), m_model(state, which)
{
    setObjectName(QStringLiteral("SiteChromeView"));
    // The placeholder is added first and the splitter second; activeProjectChanged and the
    // constructor switch between these two pages.
    m_pages = new QStackedLayout(this);
    m_pages->setContentsMargins(0, 0, 0, 0);

    m_noProject = new ContentUnavailableWidget(
        QStringLiteral("No project selected"),
        m_model.editsHeader() ? QStringLiteral("menubar.rectangle") : QStringLiteral("rectangle.dock"),
        noProjectDescription(which));
    m_pages->addWidget(m_noProject);

    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->setChildrenCollapsible(false);
    // The filter sees the splitter's show events, which start the load in eventFilter.
    m_splitter->installEventFilter(this);

    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("chromeForm"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setMinimumWidth(paneMinimumWidth);
    m_scroll->setMaximumWidth(formMaximumWidth);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    WheelGuard::protect(m_scroll);
    auto* column = new QWidget;
    column->setMaximumWidth(formMaximumWidth);
    m_formColumn = new QVBoxLayout(column);
    m_formColumn->setContentsMargins(20, 20, 20, 20);
    m_formColumn->setSpacing(20);
    m_saveError = new QLabel;
    m_saveError->setObjectName(QStringLiteral("saveError"));
    m_saveError->setWordWrap(true);
    m_saveError->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_saveError->setFont(scaled(m_saveError->font(), 0.85));
    // Wraps within the column; a long file path never widens the form.
    m_saveError->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_saveError->hide();
    m_formColumn->addWidget(m_saveError);
    // The stretch keeps the error label at the top; buildForm inserts each form at index 0, above
    // it.
    m_formColumn->addStretch(1);
    m_scroll->setWidget(column);
    m_splitter->addWidget(m_scroll);

    auto* right = new QWidget;
    right->setMinimumWidth(paneMinimumWidth);
    m_previewColumn = new QVBoxLayout(right);
    m_previewColumn->setContentsMargins(0, 0, 0, 0);
    m_previewColumn->setSpacing(0);
    auto* strip = new QWidget;
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(12, 6, 12, 6);
    stripLayout->setSpacing(8);
    auto* stripLabel = new QLabel(QStringLiteral("Live preview"));
    stripLabel->setObjectName(QStringLiteral("livePreviewLabel"));
    stripLabel->setFont(scaled(stripLabel->font(), 0.85, false, QFont::DemiBold));
    stripLabel->setForegroundRole(QPalette::PlaceholderText);
    stripLayout->addWidget(stripLabel);
    stripLayout->addStretch(1);
    m_previewColumn->addWidget(strip);
    m_previewColumn->addWidget(makeDivider());
    m_serverOffline = new ContentUnavailableWidget(
        QStringLiteral("Server offline"), QStringLiteral("play.rectangle"),
        QStringLiteral("Start the server (Preview tab) to see the live header or footer."));
    // Stretch 1 gives the offline notice, or later the web view, the rest of the column's height.
    m_previewColumn->addWidget(m_serverOffline, 1);
    m_splitter->addWidget(right);
    // When the window widens only the preview grows; the form keeps its width.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // The form starts at its widest, where a link row fits whole; the
    // preview takes the rest and the divider can move either way.
    m_splitter->setSizes({formMaximumWidth, 4 * formMaximumWidth});
    m_pages->addWidget(m_splitter);

    // The model calls these synchronously; each one captures this, and the destructor clears them
    // before the widgets go away.
    m_model.onSettingsReplaced = [this] { buildForm(); };
    m_model.onReloadIDChanged = [this] {
        // m_preview is null while the server is stopped; the signal still tells listeners about
        // the new id.
        if (m_preview)
            m_preview->updateWebView(previewConfig());
        emit chromeReloadIDChanged();
    };
    m_model.onSaveErrorChanged = [this] { showSaveError(); };
    m_model.onSaved = [this] { emit saved(); };

    connect(&state, &AppState::activeProjectChanged, this, [this] { activeProjectChanged(); });
    connect(&state.server(), &ServerFlow::serverRunningChanged, this, [this] { updatePreviewPane(); });
    connect(&state.server(), &ServerFlow::previewURLChanged, this, [this] { updatePreviewPane(); });

    applyErrorPalette();
    // This first build shows the model's unloaded default settings; the real values arrive with
    // the load, whose onSettingsReplaced builds the form again.
    buildForm();
    m_pages->setCurrentWidget(state.activeProject() ? static_cast<QWidget*>(m_splitter) : m_noProject);
    updatePreviewPane();
}

SiteChromeView::~SiteChromeView()
{
    // The model outlives the widgets' handlers only here: stop it calling into them.
    m_model.onSettingsReplaced = nullptr;
    m_model.onReloadIDChanged = nullptr;
    m_model.onSaveErrorChanged = nullptr;
    m_model.onSaved = nullptr;
}

QString SiteChromeView::noProjectDescription(const QString& which)
{
    // Example: which "footer" gives "Create or select a project to edit its site footer."
    return QStringLiteral("Create or select a project to edit its site ") + which + QLatin1Char('.');
}

bool SiteChromeView::eventFilter(QObject* watched, QEvent* event)
{
    // The split coming into view loads; a window returning from the dock does not.
    if (watched == m_splitter && event->type() == QEvent::Show && !event->spontaneous()
        && m_state.activeProject()) {
        // Records which project was loaded, so activeProjectChanged can tell whether a later
        // change names a different project.
        m_observedName = m_state.activeProject()->name;
        m_model.loadSettings();
    }
    return QWidget::eventFilter(watched, event);
}

void SiteChromeView::changeEvent(QEvent* event)
{
    // A palette change can alter the destructive colour derived from it, so that colour is worked
    // out again.
    if (event->type() == QEvent::PaletteChange)
        applyErrorPalette();
    QWidget::changeEvent(event);
}

void SiteChromeView::activeProjectChanged()
{
    const std::optional<AppProject>& project = m_state.activeProject();
    if (!project) {
        // Clearing the name means the next project is loaded by the splitter's show event, not by
        // the name comparison below.
        m_observedName.reset();
        m_pages->setCurrentWidget(m_noProject);
        return;
    }
    if (m_pages->currentWidget() != m_splitter) {
        m_pages->setCurrentWidget(m_splitter);  // its show event loads
        return;
    }
    // While the splitter is showing, only a different name loads again; a change that keeps the
    // same name does nothing here.
    if (m_observedName && *m_observedName != project->name) {
        m_observedName = project->name;
        m_model.loadSettings();
    }
}

void SiteChromeView::edit(const std::function<void(SiteChromeSettings&)>& change)
{
    // Each scalar edit copies the whole settings, applies the change and hands the copy back, so
    // the model's equality check sees one complete value.
    SiteChromeSettings next = m_model.settings();
    change(next);
    m_model.setSettings(next);
}

void SiteChromeView::buildForm()
{
    if (m_form) {
        // The old form is hidden at once and deleted once control returns to the event loop.
        m_form->hide();
        m_form->deleteLater();
    }
    // The old link layout goes with the old form; clearing the pointer keeps rebuildLinkRows away
    // from it until buildLinksEditor sets a new one.
    m_linkRows = nullptr;
    // The page list is captured once per build; the page menus and Add link use this copy until
    // the next build.
    m_formPages = m_state.pages();
    const bool header = m_model.editsHeader();
    const SiteChromeSettings& settings = m_model.settings();

    m_form = new QWidget;
    m_form->setObjectName(header ? QStringLiteral("headerForm") : QStringLiteral("footerForm"));
    auto* layout = new QVBoxLayout(m_form);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->setSpacing(16);
    layout->addWidget(headline(header ? QStringLiteral("Header") : QStringLiteral("Footer")));

    auto* toggle = new QCheckBox(header ? QStringLiteral("Show header on all pages") : QStringLiteral("Show footer on all pages"));
    toggle->setObjectName(QStringLiteral("enabledToggle"));
    // The checkbox and the visibility of the fields start from the same stored flag.
    const bool enabled = header ? settings.headerEnabled : settings.footerEnabled;
    toggle->setChecked(enabled);
    layout->addWidget(toggle);

    // Turning a part off hides its fields; their values stay and are saved as they are.
    auto* fields = new QWidget;
    fields->setObjectName(QStringLiteral("chromeFields"));
    auto* fieldsLayout = new QVBoxLayout(fields);
    fieldsLayout->setContentsMargins(0, 0, 0, 0);
    fieldsLayout->setSpacing(16);
    auto* rows = new QFormLayout;
    rows->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rows->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    rows->setHorizontalSpacing(12);
    rows->setVerticalSpacing(16);
    if (header)
        addHeaderRows(rows);
    else
        rows->addRow(QStringLiteral("Text"), boundField(QStringLiteral("© 2026 · Project"), settings.footerText,
                                                        "footerTextField", &SiteChromeSettings::footerText));
    fieldsLayout->addLayout(rows);
    fieldsLayout->addWidget(buildLinksEditor(header ? QStringLiteral("Navigation links") : QStringLiteral("Footer links")));
    layout->addWidget(fields);
    fields->setVisible(enabled);
    connect(toggle, &QCheckBox::toggled, this, [this, header, fields](bool on) {
        // header was captured when the form was built, so the toggle writes the enabled flag of
        // the part this view edits.
        edit([&](auto& s) { (header ? s.headerEnabled : s.footerEnabled) = on; });
        fields->setVisible(on);
    });
    // Index 0 puts the form above the error label and the stretch.
    m_formColumn->insertWidget(0, m_form);
}

// The pointer to member lets one helper bind any string field. textEdited fires only for user
// typing, so setting the initial text writes nothing back.
QLineEdit* SiteChromeView::boundField(const QString& placeholder, const QString& text, const char* name,
                                      QString SiteChromeSettings::*field)
{
    QLineEdit* edit = textField(placeholder, text);
    edit->setObjectName(QString::fromLatin1(name));
    // The minimum matches textField's default maximum, so every bound field is a fixed 280 pixels
    // wide.
    edit->setMinimumWidth(fieldMaximumWidth);
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString& value) {
        // this->edit names the member function, because the local QLineEdit is also called edit.
        this->edit([&](SiteChromeSettings& s) { s.*field = value; });
    });
    return edit;
}

void SiteChromeView::addHeaderRows(QFormLayout* rows)
{
    const SiteChromeSettings& settings = m_model.settings();
    rows->addRow(QStringLiteral("Brand"),
                 boundField(QStringLiteral("Project name"), settings.brand, "brandField", &SiteChromeSettings::brand));
    rows->addRow(QStringLiteral("Logo URL"), boundField(QStringLiteral("/assets/logo.png or https://…"), settings.logoUrl,
                                                        "logoUrlField", &SiteChromeSettings::logoUrl));

    auto* stepper = new QWidget;
    auto* stepperLayout = new QHBoxLayout(stepper);
    stepperLayout->setContentsMargins(0, 0, 0, 0);
    stepperLayout->setSpacing(6);
    auto* value = new QLabel(logoSizeText(settings.logoSize));
    value->setObjectName(QStringLiteral("logoSizeValue"));
    // The label is sized for "96 px", the widest text the clamp allows, so the buttons do not
    // shift as the value changes.
    value->setMinimumWidth(value->fontMetrics().horizontalAdvance(QStringLiteral("96 px")) + 4);
    value->setAlignment(Qt::AlignCenter);
    auto* minus = new QToolButton;
    minus->setObjectName(QStringLiteral("logoSizeDown"));
    minus->setText(QStringLiteral("−"));
    auto* plus = new QToolButton;
    plus->setObjectName(QStringLiteral("logoSizeUp"));
    plus->setText(QStringLiteral("+"));
    for (QToolButton* button : {minus, plus})
        button->setFixedSize(26, 24);
    // The lambda captures the three widgets by copy. Each button turns off at its own end: at 96
    // only minus is enabled, and at 16 only plus.
    const auto showSize = [=](qint64 size) {
        value->setText(logoSizeText(size));
        minus->setEnabled(size > SiteChromeModel::minimumLogoSize);
        plus->setEnabled(size < SiteChromeModel::maximumLogoSize);
    };
    showSize(settings.logoSize);
    for (auto [button, direction] : {std::pair{minus, -1}, std::pair{plus, 1}}) {
        // direction = direction gives the lambda its own copy of the loop's structured binding.
        connect(button, &QToolButton::clicked, this, [this, showSize, direction = direction] {
            // Steps from the model's stored size, not from the label's text, then shows the
            // clamped result.
            const qint64 size = SiteChromeModel::steppedLogoSize(m_model.settings().logoSize, direction);
            edit([&](auto& s) { s.logoSize = size; });
            showSize(size);
        });
    }
    stepperLayout->addWidget(minus);
    stepperLayout->addWidget(value);
    stepperLayout->addWidget(plus);
    rows->addRow(QStringLiteral("Logo size"), stepper);
}

QWidget* SiteChromeView::buildLinksEditor(const QString& title)
{
    auto* editor = new QWidget;
    editor->setObjectName(QStringLiteral("linksEditor"));
    auto* layout = new QVBoxLayout(editor);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* heading = new QLabel(title);
    heading->setFont(scaled(heading->font(), 0.93));
    heading->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(heading);

    auto* rows = new QWidget;
    // The layout is kept in m_linkRows, so rebuildLinkRows can fill it again after adds and
    // removals.
    m_linkRows = new QVBoxLayout(rows);
    m_linkRows->setContentsMargins(0, 0, 0, 0);
    m_linkRows->setSpacing(8);
    layout->addWidget(rows);
    rebuildLinkRows();

    auto* add = new QToolButton;
    add->setObjectName(QStringLiteral("addLinkButton"));
    add->setText(QStringLiteral("Add link"));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setIconSize(QSize(14, 14));
    SymbolIcon::apply(add, QStringLiteral("plus"));
    connect(add, &QToolButton::clicked, this, [this] {
        // The model appends the link; the rows are then built again, so the new link shows at the
        // end.
        m_model.addLink(m_formPages);
        rebuildLinkRows();
    });
    layout->addWidget(add, 0, Qt::AlignLeft);
    return editor;
}

void SiteChromeView::rebuildLinkRows()
{
    if (!m_linkRows)
        return;
    // takeAt(0) runs until it returns null, which empties the layout; each item is deleted at
    // once, while its widget is only scheduled for deletion.
    while (QLayoutItem* item = m_linkRows->takeAt(0)) {
        if (QWidget* row = item->widget()) {
            row->hide();
            row->deleteLater();  // its own button may be what called us
        }
        delete item;
    }
    // There is one row per link, in the model's current order, taken from the part this view
    // edits.
    for (const SiteChromeModel::Link& link : m_model.links())
        m_linkRows->addWidget(buildLinkRow(link));
}

QWidget* SiteChromeView::buildLinkRow(const SiteChromeModel::Link& link)
{
    const QUuid id = link.id;
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("linkRow"));
    // The row is tagged with its link's id, in upper case without braces.
    row->setProperty("linkId", id.toString(QUuid::WithoutBraces).toUpper());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    QLineEdit* label = textField(QStringLiteral("Label"), link.label);
    label->setObjectName(QStringLiteral("linkLabel"));
    label->setFixedWidth(110);
    connect(label, &QLineEdit::textEdited, this,
            [this, id](const QString& text) { m_model.editLink(id, [&](auto& l) { l.label = text; }); });
    layout->addWidget(label);

    auto* kind = new QComboBox;
    kind->setObjectName(QStringLiteral("linkKind"));
    kind->setFixedWidth(100);
    kind->setToolTip(QStringLiteral("Page link opens one of your pages; External opens a full URL"));
    kind->addItem(QStringLiteral("Page"), QStringLiteral("page"));
    kind->addItem(QStringLiteral("External"), QStringLiteral("external"));
    // findData returns -1 for a kind that is not in the menu, which leaves the box with no
    // selection.
    kind->setCurrentIndex(kind->findData(link.kind));
    layout->addWidget(kind);

    auto* page = new QComboBox;
    page->setObjectName(QStringLiteral("linkPage"));
    page->setFixedWidth(130);
    page->setToolTip(QStringLiteral("Which page to open"));
    for (const QString& slug : m_formPages)
        page->addItem(slug, slug);
    // A page missing from m_formPages likewise leaves the page box empty, so no other page is
    // chosen in its place.
    page->setCurrentIndex(page->findData(link.page));
    // activated fires only on a user's choice, so setting the index above writes nothing back.
    connect(page, &QComboBox::activated, this, [this, id, page](int index) {
        const QString slug = page->itemData(index).toString();
        m_model.editLink(id, [&](auto& l) { l.page = slug; });
    });
    layout->addWidget(page);

    QLineEdit* href = textField(QStringLiteral("https://example.com/page"), link.href, 200);
    href->setObjectName(QStringLiteral("linkHref"));
    connect(href, &QLineEdit::textEdited, this,
            [this, id](const QString& text) { m_model.editLink(id, [&](auto& l) { l.href = text; }); });
    layout->addWidget(href, 1);
    auto* newTab = new QCheckBox(QStringLiteral("New tab"));
    newTab->setObjectName(QStringLiteral("linkNewTab"));
    newTab->setToolTip(QStringLiteral("Open in a new tab"));
    newTab->setChecked(link.openInNew);
    connect(newTab, &QCheckBox::toggled, this,
            [this, id](bool on) { m_model.editLink(id, [&](auto& l) { l.openInNew = on; }); });
    layout->addWidget(newTab);

    // Page links show the page menu; external links show the address and the new-tab box instead.
    // The hidden fields keep their values in the link.
    const auto showKind = [page, href, newTab](const QString& value) {
        const bool isPage = value == QLatin1String("page");
        page->setVisible(isPage);
        href->setVisible(!isPage);
        newTab->setVisible(!isPage);
    };
    showKind(link.kind);
    // The kind is stored first, then this row alone changes which fields it shows, without
    // building the rows again.
    connect(kind, &QComboBox::activated, this, [this, id, kind, showKind](int index) {
        const QString value = kind->itemData(index).toString();
        m_model.editLink(id, [&](auto& l) { l.kind = value; });
        showKind(value);
    });

    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("linkRemove"));
    remove->setAutoRaise(true);
    remove->setToolTip(QStringLiteral("Remove link"));
    SymbolIcon::apply(remove, QStringLiteral("minus.circle"));
    // Removing builds all the rows again; this button's own row is only scheduled for deletion, so
    // the click handler returns into a live widget.
    connect(remove, &QToolButton::clicked, this, [this, id] {
        m_model.removeLink(id);
        rebuildLinkRows();
    });
    layout->addWidget(remove);
    layout->addStretch(0);
    return row;
}

PreviewWebView::Config SiteChromeView::previewConfig() const
{
    // Only the address and its reload: no selection, no expectations, zoom 1.
    PreviewWebView::Config config;
    config.url = m_model.chromePreviewURL();
    config.reloadID = m_model.chromeReloadID();
    return config;
}

void SiteChromeView::updatePreviewPane()
{
    const bool running = m_state.server().serverRunning();
    // There are three cases: a running server with no view creates one, a running server with a
    // view updates its address, and a stopped server removes the view.
    if (running && !m_preview) {
        m_preview = new PreviewWebView(previewConfig());
        m_preview->setObjectName(QStringLiteral("chromePreview"));
        m_previewColumn->addWidget(m_preview, 1);
    } else if (running) {
        m_preview->updateWebView(previewConfig());
    } else if (m_preview) {
        m_preview->hide();
        // The pointer is cleared at once, so the next start of the server creates a new view.
        m_preview->deleteLater();
        m_preview = nullptr;
    }
    // The offline notice shows exactly while no server runs.
    m_serverOffline->setVisible(!running);
}

void SiteChromeView::showSaveError()
{
    const std::optional<QString>& error = m_model.saveError();
    // With no error the label's text is empty and the label is hidden.
    m_saveError->setText(error.value_or(QString()));
    m_saveError->setVisible(error.has_value());
}

void SiteChromeView::applyErrorPalette()
{
    QPalette red = m_saveError->palette();
    // The destructive colour comes from the view's palette and is set only on the error label's
    // WindowText role.
    red.setColor(QPalette::WindowText, TextStyle::destructiveColor(palette()));
    m_saveError->setPalette(red);
}
