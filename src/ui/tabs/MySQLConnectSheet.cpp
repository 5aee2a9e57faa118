/*
 * Builds the MySQL connection form: five labelled fields, a port warning, a connecting row, result
 * texts and three buttons. The typed values live outside the widget in the fields binding; every
 * keystroke rewrites the whole ConnectFields through storeField and re-checks the buttons. Test
 * and Connect hand the current fields to the view model, and the sheet follows progress through
 * AppState's connecting and test-result signals, redrawing status and buttons from that state.
 * Cancel only sets the showing binding to false.
 */
#include "ui/tabs/MySQLConnectSheet.h"

#include "state/AppState.h"
#include "ui/common/TabStyle.h"
#include "ui/tabs/SmallSpinner.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

MySQLConnectSheet::MySQLConnectSheet(AppState& state, DatabaseViewModel& model,
                                     Binding<DatabaseViewModel::ConnectFields> fields, Binding<bool> isShowing,
                                     QWidget* parent)
    : QWidget(parent), m_state(state), m_model(model), m_fields(std::move(fields)), m_isShowing(std::move(isShowing))
{
    setObjectName(QStringLiteral("mysqlConnectSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);

    auto* headline = new QLabel(QStringLiteral("Connect your data"));
    headline->setObjectName(QStringLiteral("sheetHeadline"));
    TabStyle::apply(headline, TabStyle::Kind::headline, QFont::DemiBold);
    layout->addWidget(headline);

    auto* caption = new QLabel(
        QStringLiteral("Enter the information of your database to get live dashboards (MySQL or MariaDB)."));
    caption->setObjectName(QStringLiteral("sheetCaption"));
    caption->setWordWrap(true);
    TabStyle::apply(caption, TabStyle::Kind::caption);
    TabStyle::makeSecondary(caption);
    layout->addWidget(caption);

    auto* grid = new QWidget;
    m_grid = new QGridLayout(grid);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(10);
    m_grid->setVerticalSpacing(8);
    m_grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Read once to seed the line edits; from here on the fields only write into the binding.
    const DatabaseViewModel::ConnectFields typed = m_fields();
    // The second argument is both the object name and the key storeField matches on, so the two
    // must stay in step.
    addField(QStringLiteral("Host"), QStringLiteral("host"), QStringLiteral("127.0.0.1"), typed.host);
    addField(QStringLiteral("Port"), QStringLiteral("port"), QStringLiteral("3306"), typed.port);
    addField(QStringLiteral("Database"), QStringLiteral("database"), QStringLiteral("name"), typed.database);
    addField(QStringLiteral("User"), QStringLiteral("user"), QStringLiteral("user"), typed.user);
    QLineEdit* password =
        addField(QStringLiteral("Password"), QStringLiteral("password"), QStringLiteral("••••••••"), typed.password);
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(grid);

    m_portProblem = new QLabel;
    m_portProblem->setObjectName(QStringLiteral("portProblem"));
    m_portProblem->setWordWrap(true);
    TabStyle::apply(m_portProblem, TabStyle::Kind::caption);
    layout->addWidget(m_portProblem);

    m_connecting = new QWidget;
    m_connecting->setObjectName(QStringLiteral("connectingRow"));
    auto* connectingLayout = new QHBoxLayout(m_connecting);
    connectingLayout->setContentsMargins(0, 0, 0, 0);
    connectingLayout->setSpacing(8);
    connectingLayout->addWidget(new SmallSpinner);
    auto* connectingText = new QLabel(QStringLiteral("Connecting…"));
    connectingText->setObjectName(QStringLiteral("connectingText"));
    TabStyle::apply(connectingText, TabStyle::Kind::callout);
    TabStyle::makeSecondary(connectingText);
    connectingLayout->addWidget(connectingText);
    connectingLayout->addStretch(1);
    layout->addWidget(m_connecting);

    // Server and runner texts are shown as they are, never as markup.
    m_result = new QLabel;
    m_result->setObjectName(QStringLiteral("resultText"));
    m_result->setTextFormat(Qt::PlainText);
    m_result->setWordWrap(true);
    // Selectable so the user can copy a server message.
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TabStyle::apply(m_result, TabStyle::Kind::caption);
    TabStyle::makeSecondary(m_result);
    m_detail = new QLabel;
    m_detail->setObjectName(QStringLiteral("resultDetail"));
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TabStyle::apply(m_detail, TabStyle::Kind::caption2);
    TabStyle::makeSecondary(m_detail);
    auto* resultBox = new QVBoxLayout;
    resultBox->setSpacing(4);
    resultBox->addWidget(m_result);
    resultBox->addWidget(m_detail);
    layout->addLayout(resultBox);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_test = new QPushButton(QStringLiteral("Test Connection"));
    m_test->setObjectName(QStringLiteral("testButton"));
    m_connect = new QPushButton(QStringLiteral("Connect"));
    m_connect->setObjectName(QStringLiteral("connectButton"));
    TabStyle::makeProminent(m_connect);
    // A dialog's buttons take Return by default; here Return in a field must
    // neither test nor connect.
    for (QPushButton* button : {m_cancel, m_test, m_connect}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    // Test and Connect read m_fields() at click time, so they always send what is typed at that
    // moment.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_isShowing.set(false); });
    connect(m_test, &QPushButton::clicked, this, [this] { m_model.testConnection(m_fields()); });
    connect(m_connect, &QPushButton::clicked, this, [this] { m_model.connect(m_fields()); });
    // A change in connecting affects both status and buttons; a new test result only the status.
    connect(&m_state, &AppState::isConnectingMySQLChanged, this, [this] {
        updateStatus();
        updateButtons();
    });
    connect(&m_state, &AppState::mysqlTestResultChanged, this, &MySQLConnectSheet::updateStatus);
    // Run once so the sheet opens in step with the current state rather than waiting for a signal.
    updateStatus();
    updateButtons();
}

QLineEdit* MySQLConnectSheet::addField(const QString& label, const QString& name, const QString& placeholder,
                                       const QString& text)
{
    // Each call uses the grid's current row count as its row, so fields stack in the order they
    // are added.
    const int row = m_grid->rowCount();
    auto* title = new QLabel(label);
    TabStyle::apply(title, TabStyle::Kind::callout);
    auto* field = new QLineEdit(text);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    field->setFixedWidth(fieldWidth);
    title->setBuddy(field);
    m_grid->addWidget(title, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    m_grid->addWidget(field, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
    // name is captured by value; textChanged also fires on programmatic setText, which would write
    // into the binding too.
    connect(field, &QLineEdit::textChanged, this, [this, name](const QString& typed) { storeField(name, typed); });
    return field;
}

QLineEdit* MySQLConnectSheet::field(const QString& name) const { return findChild<QLineEdit*>(name); }

void MySQLConnectSheet::storeField(const QString& name, const QString& text)
{
    DatabaseViewModel::ConnectFields fields = m_fields();
    // Names are compared exactly; any name other than the first four lands in password.
    QString* target = name == QLatin1String("host")       ? &fields.host
        : name == QLatin1String("port")                   ? &fields.port
        : name == QLatin1String("database")               ? &fields.database
        : name == QLatin1String("user")                   ? &fields.user
                                                          : &fields.password;
    *target = text;
    // The whole struct is read, one member changed and written back, so the binding always carries
    // all five values together.
    m_fields.set(fields);
    updateButtons();
}

void MySQLConnectSheet::updateStatus()
{
    const bool connecting = m_state.isConnectingMySQL();
    const std::optional<QString>& result = m_state.mysqlTestResult();
    m_connecting->setVisible(connecting);
    const DatabaseViewModel::ResultText shown =
        DatabaseViewModel::resultText(connecting || !result ? QString() : *result);
    m_result->setText(connecting || !result ? QString() : shown.sentence);
    m_result->setVisible(!connecting && result.has_value());
    m_detail->setText(connecting || !result ? QString() : shown.detail);
    // The detail line is hidden when connecting, when there is no result, or when resultText gives
    // no detail.
    m_detail->setVisible(!connecting && result.has_value() && !shown.detail.isEmpty());
}

void MySQLConnectSheet::updateButtons()
{
    // Rechecked on every keystroke; the warning label hides whenever portProblem returns empty.
    const QString portProblem = DatabaseViewModel::portProblem(m_fields().port);
    m_portProblem->setText(portProblem);
    m_portProblem->setVisible(!portProblem.isEmpty());
    // Test and Connect share one enable rule from canSubmit; Cancel is never disabled here.
    const bool enabled = m_model.canSubmit(m_fields());
    m_test->setEnabled(enabled);
    m_connect->setEnabled(enabled);
}
