#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// What a place shows when it has nothing to show: a large symbol, a title and
// a one-line description, centred in all the space it is given.
class ContentUnavailableWidget : public QWidget {
    Q_OBJECT
public:
    ContentUnavailableWidget(const QString& title, const QString& symbol, const QString& description,
                             QWidget* parent = nullptr);

    QString title() const;
    QString symbolName() const { return m_symbolName; }
    QString description() const;

    static constexpr int symbolSize = 44;

    // Shows `widget` under the description, centred with the rest.
    void addAccessory(QWidget* widget);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyPalette();

    QString m_symbolName;
    QLabel* m_symbol;
    QLabel* m_title;
    QLabel* m_description;
};
