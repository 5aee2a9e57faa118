/*
 * Builds a scrolling form of titled sections whose widgets write straight into the bound design
 * record and then tell the change engine (fieldsWritten, rowCommitted, the accent calls). Each
 * picker, corner pop-up and colour row registers a refresher closure; refresh reruns them all and
 * syncs the accent field and swatches, so after a write the widgets show the record again. The
 * accent well is left out of refresh and is set from the engine after each engine step that can
 * move it. Engine settle requests are posted to the event loop. Object names built from section
 * and title let the lookup helpers find widgets.
 */
#include "ui/tabs/DesignSystemView.h"

#include "ui/common/ColorHex.h"
#include "ui/common/WheelGuard.h"
#include "ui/tabs/AccentSwatchGrid.h"
#include "ui/tabs/ColorWell.h"
#include "ui/tabs/DesignColorRow.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

const QString brand = QStringLiteral("Brand");
const QString lookAndFeel = QStringLiteral("Look & feel");
const QString header = QStringLiteral("Header");
const QString primary = QStringLiteral("Primary button");
const QString secondary = QStringLiteral("Secondary button");
const QString surfaces = QStringLiteral("Surfaces & text");

const QStringList buttonCornerLabels = {QStringLiteral("Inherit"), QStringLiteral("Small"), QStringLiteral("Medium"),
                                        QStringLiteral("Large"), QStringLiteral("Pill")};

QString fixed(const char* text) { return QString::fromUtf8(text); }

}  // namespace

DesignSystemView::DesignSystemView(Mode mode, DesignSystem& design, std::function<void(const DesignSystem&)> onChange,
                                   QWidget* parent)
    : QWidget(parent), m_mode(mode), m_design(design), m_engine(design, std::move(onChange))
{
    setObjectName(QStringLiteral("DesignSystemView"));
    // The queued call runs settle on a later event-loop turn, so the engine never re-enters itself
    // from inside the call that asked for settling, and the view's refresh follows it.
    m_engine.setSettleRequest([this] { QMetaObject::invokeMethod(this, [this] { settle(); }, Qt::QueuedConnection); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Resizable with the horizontal bar off: the column takes the viewport's width, so long
    // footers wrap instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    WheelGuard::protect(scroll);
    outer->addWidget(scroll);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("DesignSystemForm"));
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(20, 16, 20, 20);
    column->setSpacing(6);
    scroll->setWidget(m_column);

    m_title = new QLabel(mode == Mode::globalDefaults ? QStringLiteral("Default Design System")
                                                      : QStringLiteral("Design System"));
    m_title->setObjectName(QStringLiteral("DesignSystemTitle"));
    QFont titleFont = m_title->font();
    // Scales the inherited size, e.g. a 13pt base font becomes a 16.9pt title.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    column->addWidget(m_title);

    // section has already appended headline, box and footer to the column, so sections appear in
    // the order they are built here.
    buildBrand(section(brand, fixed("The accent family (hover, strong, soft) derives automatically, in light and dark.")));
    buildLookAndFeel(section(
        lookAndFeel,
        mode == Mode::globalDefaults
            ? fixed("Defaults for every new project. Existing projects keep their own design — change it in the "
                    "project's Design tab.")
            : fixed("Applied to this project's pages. The preview reloads automatically.")));

    QWidget* box = section(header, fixed("Colors for the site header on every page. Empty means the Corvanelle default — "
                                         "for a dark background pick a light text color."));
    // fixedColor makes a fallback that always returns the same text; accent reads m_design.accent
    // at each call, so rows falling back to it follow later accent edits.
    const auto fixedColor = [](const char* text) { return [color = QString::fromUtf8(text)] { return color; }; };
    const auto accent = [this] { return m_design.accent; };
    // Each row holds a reference to a QString inside m_design, so the host's record must outlive
    // this view.
    addColorRow(box, header, QStringLiteral("Header background"), m_design.headerBackground, fixedColor("#FFFFFF"));
    addColorRow(box, header, QStringLiteral("Header text"), m_design.headerText, fixedColor("#1D1D1F"));

    box = section(primary, fixed("Defaults to the accent color with automatic hover."));
    addColorRow(box, primary, QStringLiteral("Background"), m_design.primaryButton.background, accent);
    addColorRow(box, primary, QStringLiteral("Label color"), m_design.primaryButton.text, fixedColor("#FFFFFF"));
    addButtonCorners(box, primary, m_design.primaryButton);

    box = section(secondary, fixed("Leave empty to use the library's neutral button with its hairline border."));
    addColorRow(box, secondary, QStringLiteral("Background"), m_design.secondaryButton.background,
                fixedColor("#8E8E93"));
    addColorRow(box, secondary, QStringLiteral("Label color"), m_design.secondaryButton.text, fixedColor("#1D1D1F"));
    // true gives this row a "none" choice, shown under the label that follows.
    addColorRow(box, secondary, QStringLiteral("Border"), m_design.secondaryButton.border, fixedColor("#D2D2D7"), true,
                QStringLiteral("Library hairline"));
    addButtonCorners(box, secondary, m_design.secondaryButton);

    box = section(surfaces, fixed("Applies to every page. Empty means the Corvanelle default; hover colors derive "
                                  "automatically."));
    addColorRow(box, surfaces, QStringLiteral("Page background"), m_design.pageBackground, fixedColor("#F5F5F7"));
    addColorRow(box, surfaces, QStringLiteral("Card background"), m_design.cardBackground, fixedColor("#FFFFFF"));
    addColorRow(box, surfaces, QStringLiteral("Link color"), m_design.linkColor, accent);
    addColorRow(box, surfaces, QStringLiteral("Heading color"), m_design.headingColor, fixedColor("#1D1D1F"));

    auto* resetRow = new QHBoxLayout;
    auto* reset = new QPushButton(QStringLiteral("Reset to defaults"));
    reset->setObjectName(QStringLiteral("ResetDesign"));
    resetRow->addWidget(reset);
    resetRow->addStretch(1);
    column->addSpacing(10);
    column->addLayout(resetRow);
    column->addStretch(1);
    // Reset goes to the engine first; the well is then set explicitly because refresh never
    // touches it.
    connect(reset, &QPushButton::clicked, this, [this] {
        m_engine.resetToDefaults();
        m_accentWell->setColor(m_engine.accentColor());
        refresh();
    });
    // Picker buttons and corner pop-ups start unselected; this first refresh marks the record's
    // current values.
    refresh();
}

QWidget* DesignSystemView::section(const QString& headerText, const QString& footerText)
{
    // Assumes m_column already has the QVBoxLayout made in the constructor, so section must only
    // run after that.
    auto* column = static_cast<QVBoxLayout*>(m_column->layout());
    column->addSpacing(10);
    auto* headline = new QLabel(headerText);
    // The "header:", "section:" and "footer:" names carry the section title; footer() finds its
    // label by this exact string.
    headline->setObjectName(QStringLiteral("header:") + headerText);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    column->addWidget(headline);

    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("section:") + headerText);
    box->setFrameShape(QFrame::StyledPanel);
    // Filled with the Base role so the box stands apart from the window colour around it.
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Base);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(8);
    column->addWidget(box);

    auto* foot = new QLabel(footerText);
    foot->setObjectName(QStringLiteral("footer:") + headerText);
    foot->setWordWrap(true);
    foot->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(foot);
    return box;
}

void DesignSystemView::buildBrand(QWidget* box)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    m_accentWell = new ColorWell(QStringLiteral("Accent color"));
    m_accentWell->setObjectName(QStringLiteral("AccentWell"));
    // The well starts from the engine's accent colour, not from the raw field text, which may be
    // empty or half-typed.
    m_accentWell->setColor(m_engine.accentColor());
    auto* label = new QLabel(QStringLiteral("Accent color"));
    // The field shows the accent text as stored; the placeholder appears only while it is empty.
    m_accentField = new QLineEdit(m_design.accent);
    m_accentField->setObjectName(QStringLiteral("AccentField"));
    m_accentField->setPlaceholderText(QStringLiteral("#5b5cf0"));
    m_accentField->setMaximumWidth(110);
    DesignColorRow::frameOnBase(m_accentField);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(12);
    m_accentField->setFont(mono);
    row->addWidget(label);
    row->addWidget(m_accentWell);
    row->addWidget(m_accentField);
    row->addStretch(1);
    static_cast<QBoxLayout*>(box->layout())->addLayout(row);

    // The grid gets a getter for the current accent instead of a copied value; refresh calls
    // update so it repaints after accent changes.
    m_swatches = new AccentSwatchGrid(DesignChangeEngine::accentPresets(), [this] { return m_design.accent; });
    box->layout()->addWidget(m_swatches);

    // A pick in the well goes only to the engine; the field and other widgets are not refreshed on
    // this path, unlike typing and swatch taps.
    connect(m_accentWell, &ColorWell::colorPicked, this, [this](DesignColor color) { m_engine.pickAccent(color); });
    // textEdited fires for user typing only, not for setText, so refresh writing the field does
    // not loop back into the engine.
    connect(m_accentField, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_engine.accentTyped(text);
        m_accentWell->setColor(m_engine.accentColor());
        refresh();
    });
    // editingFinished comes on Return or when the field loses focus.
    connect(m_accentField, &QLineEdit::editingFinished, this, [this] { m_engine.accentEditingFinished(); });
    connect(m_swatches, &AccentSwatchGrid::tapped, this, [this](const QString& preset) {
        m_engine.tapSwatch(preset);
        m_accentWell->setColor(m_engine.accentColor());
        refresh();
    });
}

void DesignSystemView::buildLookAndFeel(QWidget* box)
{
    addSegmented(box, QStringLiteral("Material"), m_design.material, DesignSystem::allMaterials,
                 {QStringLiteral("Solid"), QStringLiteral("Liquid"), QStringLiteral("Minimal"), QStringLiteral("Relief")});
    addSegmented(box, QStringLiteral("Appearance"), m_design.appearance, DesignSystem::allAppearances,
                 {QStringLiteral("Automatic"), QStringLiteral("Light"), QStringLiteral("Dark")});
    addSegmented(box, QStringLiteral("Corners"), m_design.corners, DesignSystem::allCorners,
                 {QStringLiteral("Small"), QStringLiteral("Medium"), QStringLiteral("Large")});
    addSegmented(box, QStringLiteral("Density"), m_design.density, DesignSystem::allDensities,
                 {QStringLiteral("Compact"), QStringLiteral("Standard"), QStringLiteral("Comfortable")});
    addSegmented(box, QStringLiteral("Font"), m_design.font, DesignSystem::allFonts,
                 {QStringLiteral("System"), QStringLiteral("Rounded"), QStringLiteral("Serif")});
}

template <typename Enum, std::size_t N>
void DesignSystemView::addSegmented(QWidget* box, const QString& title, Enum& field, const std::array<Enum, N>& values,
                                    const QStringList& labels)
{
    auto* picker = new QWidget;
    picker->setObjectName(QStringLiteral("picker:") + title);
    auto* row = new QHBoxLayout(picker);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new QLabel(title));
    row->addStretch(1);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    // labels.value gives an empty QString past the list's end, so fewer labels than values yields
    // blank buttons rather than an out-of-range access.
    for (std::size_t i = 0; i < N; ++i) {
        auto* button = new QPushButton(labels.value(qsizetype(i)));
        button->setCheckable(true);
        button->setMinimumWidth(84);
        // The style's own checked look is faint in a dark palette.
        button->setStyleSheet(QStringLiteral(
            "QPushButton:checked { background: palette(highlight); color: palette(highlighted-text);"
            " border: 1px solid palette(highlight); border-radius: 3px; padding: 3px 8px; }"));
        // The button id is the index into values, which the click handler maps back to the enum.
        group->addButton(button, int(i));
        segments->addWidget(button);
    }
    row->addLayout(segments);
    box->layout()->addWidget(picker);

    // values is copied into the closure but field is a reference into m_design, so clicks write
    // the record directly.
    connect(group, &QButtonGroup::idClicked, this, [this, &field, values](int id) {
        field = values[std::size_t(id)];
        m_engine.fieldsWritten();
        refresh();
    });
    // Checking one button in the exclusive group unchecks the others; setChecked does not emit
    // idClicked, so no write results. A field matching no value leaves the old check in place.
    m_refreshers.append([group, &field, values] {
        for (std::size_t i = 0; i < N; ++i)
            if (values[i] == field)
                group->button(int(i))->setChecked(true);
    });
}

void DesignSystemView::addButtonCorners(QWidget* box, const QString& sectionName, ButtonDesign& button)
{
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Corners")));
    row->addStretch(1);
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("corners:") + sectionName);
    combo->addItems(buttonCornerLabels);
    row->addWidget(combo);
    static_cast<QBoxLayout*>(box->layout())->addLayout(row);
    connect(combo, &QComboBox::activated, this, [this, &button](int index) {
        // The combo's labels match allCorners only by position; the guard drops any index the enum
        // list does not cover.
        if (index < 0 || index >= int(ButtonDesign::allCorners.size()))
            return;
        button.corners = ButtonDesign::allCorners[std::size_t(index)];
        m_engine.fieldsWritten();
        refresh();
    });
    m_refreshers.append([combo, &button] {
        // Keeps setCurrentIndex from emitting signals while the pop-up is brought in line with the
        // record.
        const QSignalBlocker quiet(combo);
        for (std::size_t i = 0; i < ButtonDesign::allCorners.size(); ++i)
            if (ButtonDesign::allCorners[i] == button.corners)
                combo->setCurrentIndex(int(i));
    });
}

void DesignSystemView::addColorRow(QWidget* box, const QString& sectionName, const QString& title, QString& hex,
                                   std::function<QString()> fallback, bool allowsNone, const QString& noneTitle)
{
    // The row writes into hex itself; the view only forwards its commits to the engine.
    auto* row = new DesignColorRow(title, hex, std::move(fallback), allowsNone, noneTitle,
                                   [this] { m_engine.rowCommitted(); });
    // Gives names such as "row:Header/Header text", which colorRow rebuilds to look the row up.
    row->setObjectName(QStringLiteral("row:") + sectionName + QLatin1Char('/') + title);
    box->layout()->addWidget(row);
    m_refreshers.append([row] { row->refresh(); });
}

QAbstractButton* DesignSystemView::option(const QString& picker, const QString& label) const
{
    // Finds the picker by its "picker:" name, then matches buttons on their visible text; either
    // miss returns nullptr.
    auto* group = findChild<QWidget*>(QStringLiteral("picker:") + picker);
    if (!group)
        return nullptr;
    for (QAbstractButton* button : group->findChildren<QAbstractButton*>())
        if (button->text() == label)
            return button;
    return nullptr;
}

QComboBox* DesignSystemView::buttonCorners(const QString& sectionName) const
{
    return findChild<QComboBox*>(QStringLiteral("corners:") + sectionName);
}

DesignColorRow* DesignSystemView::colorRow(const QString& sectionName, const QString& title) const
{
    return findChild<DesignColorRow*>(QStringLiteral("row:") + sectionName + QLatin1Char('/') + title);
}

QLabel* DesignSystemView::footer(const QString& sectionName) const
{
    return findChild<QLabel*>(QStringLiteral("footer:") + sectionName);
}

void DesignSystemView::designReplaced()
{
    // The widgets show the new record before the engine is told its fields were written.
    refresh();
    m_engine.fieldsWritten();
}

void DesignSystemView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A minimised window coming back is not the form coming into view.
    if (event->spontaneous())
        return;
    // Only non-spontaneous shows reach the engine; the well then takes whatever accent colour the
    // engine reports.
    m_engine.shown();
    m_accentWell->setColor(m_engine.accentColor());
}

void DesignSystemView::changeEvent(QEvent* event)
{
    // The null check covers a palette change arriving before buildBrand has made the field; the
    // frame is reapplied so it tracks the new palette.
    if (event->type() == QEvent::PaletteChange && m_accentField)
        DesignColorRow::frameOnBase(m_accentField);
    QWidget::changeEvent(event);
}

void DesignSystemView::settle()
{
    m_engine.settle();
    // Settling can move the accent colour, so the well and all refreshers follow it.
    m_accentWell->setColor(m_engine.accentColor());
    refresh();
}

void DesignSystemView::refresh()
{
    // Sets the text only when it differs, because setText moves the cursor and would disturb
    // someone typing in the field.
    if (m_accentField->text() != m_design.accent)
        m_accentField->setText(m_design.accent);
    m_swatches->update();
    // Refreshers run in the order their widgets were added.
    for (const auto& refresher : m_refreshers)
        refresher();
}
