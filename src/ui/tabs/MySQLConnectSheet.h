#pragma once

#include "ui/common/Binding.h"
#include "ui/tabs/DatabaseViewModel.h"

#include <QWidget>

class AppState;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;

// The content of the database tab's connect sheet. It keeps nothing of its
// own: the five texts and the presentation flag belong to the tab, so they
// outlive the sheet.
class MySQLConnectSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 420;
    static constexpr int inset = 24;
    static constexpr int spacing = 14;
    static constexpr int fieldWidth = 240;

    MySQLConnectSheet(AppState& state, DatabaseViewModel& model, Binding<DatabaseViewModel::ConnectFields> fields,
                      Binding<bool> isShowing, QWidget* parent = nullptr);

    QLineEdit* field(const QString& name) const;
    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* testButton() const { return m_test; }
    QPushButton* connectButton() const { return m_connect; }
    // The status line's two faces; both hidden when there is nothing to say.
    QWidget* connectingRow() const { return m_connecting; }
    QLabel* resultLabel() const { return m_result; }
    // The driver's own words under a failure's sentence.
    QLabel* resultDetailLabel() const { return m_detail; }
    // Why the typed port is refused; hidden while it is fine.
    QLabel* portProblemLabel() const { return m_portProblem; }

private:
    QLineEdit* addField(const QString& label, const QString& name, const QString& placeholder, const QString& text);
    void storeField(const QString& name, const QString& text);
    void updateStatus();
    void updateButtons();

    AppState& m_state;
    DatabaseViewModel& m_model;
    Binding<DatabaseViewModel::ConnectFields> m_fields;
    Binding<bool> m_isShowing;
    QGridLayout* m_grid = nullptr;
    QWidget* m_connecting = nullptr;
    QLabel* m_result = nullptr;
    QLabel* m_detail = nullptr;
    QLabel* m_portProblem = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_test = nullptr;
    QPushButton* m_connect = nullptr;
};
