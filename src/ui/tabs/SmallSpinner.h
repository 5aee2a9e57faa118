#pragma once

#include <QLabel>

class BusyIndicator;

// A small indeterminate progress indicator that turns only while shown.
class SmallSpinner : public QLabel {
    Q_OBJECT
public:
    static constexpr int size = 14;

    explicit SmallSpinner(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void paintFrame();

    BusyIndicator* m_busy;
};
