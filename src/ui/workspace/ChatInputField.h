#pragma once

#include <QPlainTextEdit>

// The chat's input: a small multi-line field one line high that grows with
// its text up to maximumLines lines and then scrolls. Return submits;
// Shift+Return starts a new line.
class ChatInputField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int maximumLines = 3;

    explicit ChatInputField(QWidget* parent = nullptr);

    // The height that shows `lines` lines of text.
    int heightForLines(int lines) const;
    // Lines the text takes at the current width, wrapped lines counted.
    int visualLineCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();
};
